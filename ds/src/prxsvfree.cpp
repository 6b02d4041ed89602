// Reference counting: dropping a reference, emptying a value whose count
// reached 0 (its destructor, magic, class and body), weak references, and
// one value taking over another's body.
//
// A value lives while its count is at least 1; every owner (a container, a
// reference, a glob, a pad, the temporaries stack, a save entry, a frame)
// holds one reference. Weak references hold none: the referent keeps a list
// of them and clears them when it goes. The immortals (undef, yes, no) are
// never freed: a count that reaches 0 is set back to 0x7FFFFFFF. A value
// whose count reached 0 is destroyed at most once; a destructor that takes a
// new reference keeps it alive, and its head is then not freed.
#include <cstring>

#include "prxav.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxlibc.h"
#include "prxmg.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxsvint.h"

namespace {

constexpr uint32_t IMMORTAL_COUNT = 0x7FFFFFFF;

// Values own values (an array its elements, a reference its referent, code
// its pads, a glob its body), so destroying one releases others, which may
// be destroyed in turn: a nesting as deep as the data. Past this many
// destructions one inside another, or close to the native stack's floor, a
// value whose count reached 0 waits in the pending list instead, and the
// outermost destruction takes the waiting values one after another. Data of
// any depth is freed within a bounded stack; shallow data is freed in the
// order its references go.
constexpr uint32_t FREE_NESTING_MAX = 32;
constexpr uintptr_t FREE_STACK_MARGIN = 64 * 1024;

// A destructor whose own code drops an object with a destructor nests one
// destructor call in another, as deep as the program makes it: through the
// pending list, without the native stack's bound. A class whose destructor
// makes and drops another object every time would nest without end; at
// this depth a value is destroyed without its destructor, which ends it.
constexpr uint32_t DESTRUCTOR_DEPTH_MAX = 1u << 20;
// A destructor that stores a new object into the one it destroys starts a
// chain that does not nest: the new object goes with the old one's body,
// after the call. One outermost destruction runs destructors only while
// those it ran have made fewer live objects than this, which ends a chain.
constexpr uint32_t DESTRUCTOR_MADE_MAX = 1u << 20;

bool must_wait(PERLGCB* gcb)
{
    if (gcb->free_nesting == 0)
        return false;  // the outermost destruction always runs
    if (gcb->free_nesting >= FREE_NESTING_MAX)
        return true;
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < gcb->stack_floor + FREE_STACK_MARGIN;
}

void add_pending(PERLGCB* gcb, SV* sv)
{
    if (gcb->free_pending_count == gcb->free_pending_max) {
        // The values already taken leave their room to the waiting ones,
        // when they are at least half the list: data as deep as a chain of
        // references keeps a list of a few entries, not one per 32 levels
        // of its depth, and its freeing takes no memory.
        int32_t waiting = gcb->free_pending_count - gcb->free_pending_head;
        if (gcb->free_pending_head > 0 && waiting <= gcb->free_pending_max / 2) {
            std::memmove(gcb->free_pending, gcb->free_pending + gcb->free_pending_head,
                         static_cast<size_t>(waiting) * sizeof(PendingValue));
            gcb->free_pending_head = 0;
            gcb->free_pending_count = waiting;
        }
    }
    if (gcb->free_pending_count == gcb->free_pending_max) {
        int32_t cap = gcb->free_pending_max ? gcb->free_pending_max * 2 : 64;
        gcb->free_pending = static_cast<PendingValue*>(
            pool_realloc(gcb, gcb->free_pending, static_cast<uint64_t>(cap) * sizeof(PendingValue)));
        gcb->free_pending_max = cap;
    }
    gcb->free_pending[gcb->free_pending_count++] = PendingValue{sv, gcb->destructor_depth};
}

// A plain scalar (below SVt_PVMG and no reference: no class, no magic, no
// value it holds) owns only its string and its body, whose release runs no
// code and frees no other value.
[[gnu::always_inline]] inline bool plain_scalar(const SV* sv)
{
    return !(sv->flags & SVf_ROK) && sv_type(sv) < SVt_PVMG;
}

// A plain reference (below SVt_PVMG, not weak) owns its referent and its
// body, nothing else: no class, no magic, no string, and no weak reference
// can point at it (those need magic).
[[gnu::always_inline]] inline bool plain_reference(const SV* sv)
{
    return (sv->flags & (SVf_ROK | SVf_WEAKREF)) == SVf_ROK && sv_type(sv) < SVt_PVMG;
}

// Gives back what a value whose count is 0 and which owns no other value
// holds: its string, its body and its head.
[[gnu::always_inline]] inline void free_plain_value(PERLGCB* gcb, SV* sv)
{
    free_own_string(gcb, sv);
    sv_free_body(gcb, sv);
    free_head(gcb, sv);
}

// Empties a value whose count reached 0 and frees its head, unless a
// destructor gave it a new reference.
void empty_and_free(PERLGCB* gcb, SV* sv)
{
    sv_destroy_contents(gcb, sv);
    if (sv->refcnt == 0)
        free_head(gcb, sv);
}

// Takes its class from a blessed value whose destructors have run: the
// stash's reference goes.
[[gnu::always_inline]] inline void drop_class(PERLGCB* gcb, SV* sv)
{
    HV* stash = sv_stash(sv);
    sv_stash(sv) = nullptr;
    sv_release(gcb, as_sv(stash));
    sv->flags &= ~SVs_OBJECT;
    if (sv_type(sv) != SVt_PVIO)
        gcb->sv_objcount--;
}

// empty_and_free, for any value. Releasing what a value owns (the elements
// of an array or a hash, a reference's referent, a glob's class, a sub's
// pads and ops, the objects of its magic records) may run a destructor that
// leaves by a jump (an exit, the guard's stop): the value, still at 0 and
// half emptied (each part is taken off before it goes, and the rest stay
// with it), then waits in the pending list, and the next outermost
// destruction frees the rest of it; one whose body is gone already (a glob
// whose class left last) has only its head to give back. An object whose
// own destructor left keeps the call's count and goes with destruction's
// sweeps. A plain scalar owns nothing that runs code.
void destroy_value(PERLGCB* gcb, SV* sv)
{
    if (plain_scalar(sv)) {
        empty_and_free(gcb, sv);
        return;
    }
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, [&] { empty_and_free(gcb, sv); });
    if (code == JUMP_NONE)
        return;
    if (sv->refcnt == 0) {
        if (sv_type(sv) != SVt_FREED) {
            // Still of its class at 0: its destructor could not be looked
            // up or called (an inheritance that recurses, no memory), and
            // would fail the same way each time the value is taken up
            // again. It goes without it.
            if (sv->flags & SVs_OBJECT)
                drop_class(gcb, sv);
            add_pending(gcb, sv);
        } else {
            free_head(gcb, sv);
        }
    }
    jump_pass_on(gcb, code);
}

// Destroys the waiting values, in the order they began to wait; those that
// their own destructions make wait join the end. A waiting value may have
// been taken up again in the meantime (through a weak reference) and then
// freed: an entry whose value is counted again, or whose head is free, is
// passed over. Each is destroyed at the destructor depth it reached 0 at.
void destroy_pending(PERLGCB* gcb)
{
    uint32_t depth = gcb->destructor_depth;
    while (gcb->free_pending_head < gcb->free_pending_count) {
        PendingValue waiting = gcb->free_pending[gcb->free_pending_head++];
        SV* sv = waiting.sv;
        if (!sv_head_freed(sv) && sv->refcnt == 0) {
            gcb->destructor_depth = waiting.destructor_depth;
            destroy_value(gcb, sv);
        }
    }
    gcb->destructor_depth = depth;
    // The list is kept only while values wait: deep data is rare.
    pool_free(gcb, gcb->free_pending);
    gcb->free_pending = nullptr;
    gcb->free_pending_head = 0;
    gcb->free_pending_count = 0;
    gcb->free_pending_max = 0;
}

// A value whose count just reached 0. A jump out of the destruction (an exit
// in a destructor, no memory) is met by a jump_run that puts free_nesting
// back; the values still waiting go with the next outermost destruction.
[[gnu::always_inline]] inline void release_dead(PERLGCB* gcb, SV* sv)
{
    if (must_wait(gcb)) {
        add_pending(gcb, sv);
        return;
    }
    bool outermost = gcb->free_nesting == 0;
    if (outermost)
        gcb->destructor_made = 0;
    gcb->free_nesting++;
    destroy_value(gcb, sv);
    if (outermost && gcb->free_pending)
        destroy_pending(gcb);
    gcb->free_nesting--;
}

// The referent's back-reference list, or "panic: del_backref".
AV* backref_list(PERLGCB* gcb, SV* referent)
{
    MAGIC* mg = nullptr;
    if (referent && sv_type(referent) >= SVt_PVMG && sv_magic_chain(referent))
        mg = mg_find_by_type(gcb, referent, '<');
    if (!mg)
        fatal_error(gcb, "panic: del_backref");
    return sv_as<AV>(mg->obj);
}


// Runs the DESTROY methods of a blessed value whose count is 0: once for
// each class it is blessed into at the time, on a stack level of its own.
// The destructor is handed a reference of the caller's own (not counted by
// anyone) whose referent gets one count for the call; the count is taken
// back directly afterwards, without a release, so that a count of 0 after
// the call means no one took the value up again. Errors are trapped as in
// an eval and leave the current error text alone.
void call_destructors(PERLGCB* gcb, SV* sv)
{
    // A reference of our own, not from an arena; only its cell is borrowed,
    // when the first destructor is found (a class without one needs none).
    SV tmpref{nullptr, 1, 0};
    HV* stash;
    do {
        stash = sv_stash(sv);
        GV* destructor = gcb->destructor_depth < DESTRUCTOR_DEPTH_MAX && gcb->destructor_made < DESTRUCTOR_MADE_MAX &&
                                 !gcb->dirty_memory_out
                             ? gv_find_destructor(gcb, stash)
                             : nullptr;
        if (destructor) {
            if (!tmpref.any) {
                sv_upgrade_body(gcb, &tmpref, SVt_RV);
                tmpref.flags |= SVf_ROK | SVf_READONLY;
            }
            uint32_t objects = gcb->sv_objcount;
            scope_enter(gcb);
            stack_level_push(gcb, SI_DESTROY);
            sv_rv(&tmpref) = sv;
            sv->refcnt++;
            push_mark_and_arg(gcb, &tmpref);
            gcb->destructor_depth++;
            JumpEnv env;
            JumpCode code = jump_run(gcb, &env, true, [&] {
                interp_call_value(gcb, gv_gp(destructor)->gp_cv, CALL_DISCARD | CALL_EVAL | CALL_KEEPERR);
            });
            gcb->destructor_depth--;
            if (gcb->sv_objcount > objects)
                gcb->destructor_made += gcb->sv_objcount - objects;
            if (code != JUMP_NONE) {
                // An exit or the backtracking guard's stop in the
                // destructor passes through here (the eval traps errors
                // only): the reference lives in this frame, so no temporary
                // may keep it, and its cell goes back; the stacks are the
                // entry's to unwind. After an exit the value keeps the
                // call's count for destruction's sweeps. After the guard's
                // stop the interpreter goes on: the call's count goes back
                // as on a return, and a value no one took up again has had
                // its destructor's run; it loses its class and waits to be
                // freed (destroy_value), without running it again.
                for (int32_t i = gcb->temps_ix; i >= 0; i--) {
                    if (gcb->temps[i] == &tmpref)
                        gcb->temps[i] = nullptr;
                }
                body_give(gcb, SVt_RV, tmpref.any);
                if (code == JUMP_GUARD && --sv->refcnt == 0 && (sv->flags & SVs_OBJECT))
                    drop_class(gcb, sv);
                jump_pass_on(gcb, code);
            }
            sv->refcnt--;
            stack_level_pop_to_mark(gcb);
            scope_leave(gcb);
        }
    } while ((sv->flags & SVs_OBJECT) && sv_stash(sv) != stash);
    if (tmpref.any)
        body_give(gcb, SVt_RV, tmpref.any);
}

// ---- values that wait while an argument stack holds them ---------------------
//
// The argument stack holds no references: an op reads its operands where
// the ops before it left them, and an operand evaluated later may run code
// (a sub, a FETCH, a destructor, a hook) or an op (a list assignment) that
// drops the last reference of a value waiting below it, or of the array or
// hash it belongs to. So a value whose count reaches 0 while a live stack
// (the items of every level from its base to its top) still holds it is not
// destroyed then: it waits, whole, marked SVf_WAITING, in the list
// stack_waiting, and goes once no live stack holds it. The op below it
// reads it as it was, and the statement ends as if its owner had let go of
// it after the statement.
//
// The release looks for the value on the stacks; a stack is a few items
// at most statements. Past STACK_SCAN_MAX items in all (a long list being
// built or consumed) the value waits unscanned instead, and the list is
// swept once those make a share of the stacks' length, so that the look
// costs O(1) per release, amortised. A waiting value leaves the list at a
// sweep: at the ends of statements (sv_release_waiting), of runs and of
// unwindings, when the stacks have dropped below the place of one of them
// or enough of them wait unscanned, and at destruction, all of them.
//
// When memory runs out the list may not grow: a value is then marked only,
// and counted unlisted (it is never destroyed while a stack may hold it).
// No release tries to grow the list again before the next sweep, which
// finds the marked values by a walk over the arenas: after an out of
// memory, the unwinding's releases cost O(1) each, and the walk frees them
// once the stacks are cut.

constexpr int32_t STACK_SCAN_MAX = 1024;
// Unscanned values that make a sweep worth its scan of the stacks: at least
// this many, and at least a sixteenth of the stacks' items.
constexpr int32_t WAITING_SWEEP_MIN = 64;
constexpr int32_t WAITING_SWEEP_SHARE = 16;

// A place on the stacks: a level's depth (the main level 0) and an item's
// index on it. Places compare in the order the stacks were built.
struct StackPlace {
    int32_t depth;
    int32_t index;
};
inline bool place_below(StackPlace a, StackPlace b)
{
    return a.depth < b.depth || (a.depth == b.depth && a.index < b.index);
}

// The items of level si, whose top is index top.
inline SV** level_items(PERLGCB* gcb, const stack_level* si, int32_t* top)
{
    if (si == gcb->current_level) {
        *top = static_cast<int32_t>(gcb->arg_sp - gcb->arg_base);
        return gcb->arg_base;
    }
    PVAV* body = av_body(si->si_stack);
    *top = body->fill;
    return body->array;
}

// The main level, and the current level's depth above it.
inline stack_level* bottom_level(PERLGCB* gcb, int32_t* depth)
{
    stack_level* si = gcb->current_level;
    int32_t d = 0;
    while (si->si_prev) {
        si = si->si_prev;
        d++;
    }
    *depth = d;
    return si;
}

// The live items of every level, in all.
int64_t live_stack_items(PERLGCB* gcb)
{
    int64_t n = 0;
    for (stack_level* si = gcb->current_level; si; si = si->si_prev) {
        int32_t top;
        level_items(gcb, si, &top);
        n += top > 0 ? top : 0;
    }
    return n;
}

// Whether a live stack holds sv; where it does, the lowest place it stands.
bool stack_place_of(PERLGCB* gcb, const SV* sv, StackPlace* place)
{
    int32_t current_depth;
    stack_level* si = bottom_level(gcb, &current_depth);
    for (int32_t depth = 0; depth <= current_depth; depth++, si = si->si_next) {
        int32_t top;
        SV** items = level_items(gcb, si, &top);
        for (int32_t i = 1; i <= top; i++)
            if (items[i] == sv) {
                *place = StackPlace{depth, i};
                return true;
            }
    }
    return false;
}

// The top of the current level.
StackPlace stack_top_place(PERLGCB* gcb)
{
    int32_t depth;
    bottom_level(gcb, &depth);
    return StackPlace{depth, static_cast<int32_t>(gcb->arg_sp - gcb->arg_base)};
}

// Notes that a waiting value stands at place: once the stacks' top is below
// the highest such place, that value has left them.
void note_waiting_place(PERLGCB* gcb, StackPlace place)
{
    StackPlace last{gcb->stack_waiting_depth, gcb->stack_waiting_index};
    if (place_below(last, place)) {
        gcb->stack_waiting_depth = place.depth;
        gcb->stack_waiting_index = place.index;
    }
}

// Doubles the room of the list; false when there is no memory for it.
bool grow_waiting(PERLGCB* gcb)
{
    if (gcb->stack_waiting_max > INT32_MAX / 2)
        return false;
    int32_t cap = gcb->stack_waiting_max ? gcb->stack_waiting_max * 2 : 16;
    void* grown = pool_try_realloc(gcb, gcb->stack_waiting, static_cast<uint64_t>(cap) * sizeof(SV*));
    if (!grown)
        return false;
    gcb->stack_waiting = static_cast<SV**>(grown);
    gcb->stack_waiting_max = cap;
    return true;
}

// Puts sv, whose count reached 0, on the waiting list; marks it only, and
// counts it unlisted, when the list has no room and cannot grow, or could
// not since the last sweep, or while a sweep walks the arenas.
void add_waiting(PERLGCB* gcb, SV* sv)
{
    sv->flags |= SVf_WAITING;
    if (gcb->stack_waiting_unlisted == 0 &&
        (gcb->stack_waiting_count < gcb->stack_waiting_max || grow_waiting(gcb))) {
        gcb->stack_waiting[gcb->stack_waiting_count++] = sv;
        return;
    }
    gcb->stack_waiting_unlisted++;
}

// A value whose count reached 0 stands at place on a stack: it waits. A
// value already waiting keeps its entry. During global destruction nothing
// waits: what stands on the stacks then is left over.
[[gnu::noinline]] bool wait_at(PERLGCB* gcb, SV* sv, StackPlace place)
{
    if (gcb->dirty)
        return false;
    if (!(sv->flags & SVf_WAITING))
        add_waiting(gcb, sv);
    note_waiting_place(gcb, place);
    return true;
}

// Whether the release of sv must wait, for stacks other than a short main
// level: a live stack holds it, or the stacks are too long to look (the
// value waits unseen).
[[gnu::noinline]] bool waits_on_some_stack(PERLGCB* gcb, SV* sv)
{
    if (gcb->dirty)
        return false;
    if (live_stack_items(gcb) > STACK_SCAN_MAX) {
        if (!(sv->flags & SVf_WAITING)) {
            add_waiting(gcb, sv);
            gcb->stack_waiting_unseen++;
        }
        return true;
    }
    StackPlace place;
    return stack_place_of(gcb, sv, &place) && wait_at(gcb, sv, place);
}

// Whether the release of sv, whose count just reached 0, must wait. The
// main level alone, with a few items, is the common case: it is scanned
// here, from its top (any place will do: a sweep finds the lowest).
constexpr int64_t STACK_SCAN_IN_LINE = 8;
[[gnu::always_inline]] inline bool waits_on_a_stack(PERLGCB* gcb, SV* sv)
{
    stack_level* si = gcb->current_level;
    if (!si)
        return false;
    SV** base = gcb->arg_base;
    SV** p = gcb->arg_sp;
    if (si->si_prev || p - base > STACK_SCAN_IN_LINE)
        return waits_on_some_stack(gcb, sv);
    for (; p > base; p--)
        if (*p == sv) [[unlikely]]
            return wait_at(gcb, sv, StackPlace{0, static_cast<int32_t>(p - base)});
    return false;
}

// sv_release of a value whose count is 0 or 1: out of line, so that the
// common drop of one of several references saves no registers. A plain
// reference goes whole before its referent is released, which then runs as
// the release of the referent alone: a chain of references is followed in
// this loop, not nested.
[[gnu::noinline]] void release_last(PERLGCB* gcb, SV* sv)
{
  again:
    if (sv->refcnt == 0) {
        // Already at 0: a value being destroyed (its own parts may point
        // back at it), one swept at destruction, or a count gone wrong.
        if ((sv->flags & SVf_SWEPT) || gcb->sv_clean_all)
            return;
        if ((sv->flags & SVf_READONLY) && sv_is_immortal(gcb, sv)) {
            sv->refcnt = IMMORTAL_COUNT;
            return;
        }
        if (warn_enabled_default(gcb, WARN_INTERNAL))
            category_warning(gcb, WARN_INTERNAL, "Attempt to free unreferenced scalar");
        return;
    }
    if (--sv->refcnt != 0)
        return;
    if ((sv->flags & SVf_READONLY) && sv_is_immortal(gcb, sv)) {
        sv->refcnt = IMMORTAL_COUNT;
        return;
    }
    if (waits_on_a_stack(gcb, sv))
        return;
    // A value taken up again while it waited, and dropped again off every
    // stack: its old entry is passed over.
    sv->flags &= ~SVf_WAITING;
    // A plain scalar nests no destruction: it goes at once, unless values
    // wait for the outermost destruction to take them.
    if (!gcb->free_pending) [[likely]] {
        if (plain_scalar(sv)) {
            free_plain_value(gcb, sv);
            return;
        }
        // Not in the final sweep, which releases every value, counted or
        // not: a cycle of references would lead back to one freed here.
        // The full road keeps each at 0 until its destruction is over.
        if (plain_reference(sv) && !gcb->sv_clean_all) {
            SV* referent = sv_rv(sv);
            sv_free_body(gcb, sv);
            free_head(gcb, sv);
            if (!referent)
                return;
            if (referent->refcnt > 1) {
                referent->refcnt--;
                return;
            }
            sv = referent;
            goto again;
        }
    }
    release_dead(gcb, sv);
}

}  // namespace

namespace {

// The lowest place where a live stack holds each value a sweep looks at,
// by its entry: an open-addressed table from value to entry, with four
// times as many slots as the entries swept, filled by one pass over the
// stacks' items, bottom first (most items are no waiting value, and most
// of their looks end at their first slot, empty). A sweep of n entries over
// m items then costs O(n + m), and one falls due only when the unseen
// entries make a share of the items (WAITING_SWEEP_SHARE). The pass over the entries reads each
// one's place in order, and never looks in the table. A bit per slot tells
// whether some key starts its look there: an item whose start has no bit
// is no key, and its look reads a map a sixty-fourth of the keys' size
// instead of the keys, which lie apart.
struct WaitingTable {
    const SV** keys;     // null: an empty slot
    int32_t* entries;    // of each key, its entry in the list
    StackPlace* places;  // by entry: depth -1 where no live stack holds it
    uint64_t* homes;     // by slot, a bit: some key's look starts there
    uint64_t mask;
    uint32_t shift;      // 64 less the bits of an index
};

// Where the look for sv starts.
inline uint64_t table_home(const WaitingTable& t, const SV* sv)
{
    return (reinterpret_cast<uintptr_t>(sv) * 0x9E3779B97F4A7C15ull) >> t.shift;
}

// The slot of sv, or the empty one where it would go.
inline uint64_t table_slot(const WaitingTable& t, const SV* sv)
{
    uint64_t j = table_home(t, sv);
    for (const SV* key; (key = t.keys[j]) && key != sv;)
        j = (j + 1) & t.mask;
    return j;
}

// The table's slots and the entries' heads are read in no order: each is
// asked for this many steps before it is read.
constexpr int32_t LOOK_AHEAD = 16;

// Builds the table of the entries [0, n), in the room kept from the last
// sweep or in a larger block of the pool; false when there is none to be
// had. An entry that repeats an earlier one's value is emptied. The heads
// are not read: a stale entry's place is never used.
bool waiting_table_build(PERLGCB* gcb, int32_t n, WaitingTable* t)
{
    uint64_t size = 16;
    uint32_t bits = 4;
    while (size < static_cast<uint64_t>(n) * 4) {
        size *= 2;
        bits++;
    }
    // Per slot: a key, an entry, a quarter of a place and a bit (the table
    // has 16 slots or more, a multiple of 64 bits past 64).
    constexpr uint64_t SLOT_BYTES = sizeof(SV*) + sizeof(int32_t) + sizeof(StackPlace) / 4;
    auto table_bytes = [](uint64_t slots) { return slots * SLOT_BYTES + (slots + 63) / 64 * sizeof(uint64_t); };
    if (size > gcb->stack_waiting_table_slots) {
        pool_free(gcb, gcb->stack_waiting_table);
        gcb->stack_waiting_table = pool_try_malloc(gcb, table_bytes(size));
        gcb->stack_waiting_table_slots = gcb->stack_waiting_table ? size : 0;
        if (!gcb->stack_waiting_table)
            return false;
    }
    uint64_t room = gcb->stack_waiting_table_slots;
    t->keys = static_cast<const SV**>(gcb->stack_waiting_table);
    t->places = reinterpret_cast<StackPlace*>(t->keys + room);
    t->entries = reinterpret_cast<int32_t*>(t->places + room / 4);
    t->homes = reinterpret_cast<uint64_t*>(t->entries + room);
    t->mask = size - 1;
    t->shift = 64 - bits;
    std::memset(t->keys, 0, size * sizeof(SV*));
    std::memset(t->homes, 0, (size + 63) / 64 * sizeof(uint64_t));
    for (int32_t r = 0; r < n; r++) {
        SV* sv = gcb->stack_waiting[r];
        if (r + LOOK_AHEAD < n)
            __builtin_prefetch(&t->keys[table_home(*t, gcb->stack_waiting[r + LOOK_AHEAD])]);
        if (!sv)
            continue;
        uint64_t home = table_home(*t, sv);
        t->homes[home / 64] |= uint64_t{1} << (home % 64);
        uint64_t j = table_slot(*t, sv);
        if (t->keys[j]) {
            gcb->stack_waiting[r] = nullptr;
            continue;
        }
        t->keys[j] = sv;
        t->entries[j] = r;
        t->places[r] = StackPlace{-1, 0};
    }
    int32_t current_depth;
    stack_level* si = bottom_level(gcb, &current_depth);
    for (int32_t depth = 0; depth <= current_depth; depth++, si = si->si_next) {
        int32_t top;
        SV** items = level_items(gcb, si, &top);
        for (int32_t i = 1; i <= top; i++) {
            uint64_t home = table_home(*t, items[i]);
            if (!(t->homes[home / 64] & (uint64_t{1} << (home % 64))))
                continue;
            uint64_t j = table_slot(*t, items[i]);
            if (!t->keys[j])
                continue;
            StackPlace& place = t->places[t->entries[j]];
            if (place.depth < 0)
                place = StackPlace{depth, i};
        }
    }
    return true;
}

// Whether a waiting value may have left the stacks since the last sweep:
// the top is below the highest place one was seen at, or enough of them
// wait unscanned (or any, once the stacks are short).
bool waiting_sweep_due(PERLGCB* gcb)
{
    StackPlace last{gcb->stack_waiting_depth, gcb->stack_waiting_index};
    if (place_below(stack_top_place(gcb), last))
        return true;
    int32_t unseen = gcb->stack_waiting_unseen;
    if (unseen == 0)
        return false;
    int64_t items = live_stack_items(gcb);
    return items <= STACK_SCAN_MAX || (unseen >= WAITING_SWEEP_MIN && unseen >= items / WAITING_SWEEP_SHARE);
}

// Drops the emptied entries of the list: those below end that the sweep
// kept stay first, then those added while it ran.
void compact_waiting(PERLGCB* gcb)
{
    int32_t w = 0;
    for (int32_t r = 0; r < gcb->stack_waiting_count; r++)
        if (SV* sv = gcb->stack_waiting[r])
            gcb->stack_waiting[w++] = sv;
    gcb->stack_waiting_count = w;
}

// How a sweep looks for the entries on the stacks: through a table when
// both they and the stacks' items are many, else by scanning the stacks
// for each, which costs at most this many looks in all, or this many per
// entry.
constexpr int64_t SCAN_LOOKS_MAX = 4096;
constexpr int64_t SCAN_ITEMS_MAX = 32;
struct SweepLook {
    WaitingTable table;
    bool use_table;
};

// Sets the look of a sweep of the entries [0, n) up; false when there is no
// memory for it (the values then wait on).
bool sweep_look_start(PERLGCB* gcb, int32_t n, bool all, SweepLook* look)
{
    look->use_table = false;
    if (all)
        return true;
    int64_t items = live_stack_items(gcb);
    if (items <= SCAN_ITEMS_MAX || items * n <= SCAN_LOOKS_MAX)
        return true;
    look->use_table = true;
    return waiting_table_build(gcb, n, &look->table);
}

// One pass of a sweep over the entries [0, n): each that still waits
// either stays, where a live stack still holds it, or goes; an entry whose
// value was taken up again (counted again) or went already (a stale entry,
// its head freed or reused unmarked) is dropped. Destroying a value may run
// a destructor, which may add entries (looked at by the next sweep) or
// leave by a jump: the list is whole at every step, and the pass answers
// the jump's code for its caller to pass on.
JumpCode sweep_entries(PERLGCB* gcb, int32_t n, bool all, SweepLook& look)
{
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, [&] {
        for (int32_t r = 0; r < n; r++) {
            SV* sv = gcb->stack_waiting[r];
            if (r + LOOK_AHEAD < n)
                __builtin_prefetch(gcb->stack_waiting[r + LOOK_AHEAD]);
            if (!sv)
                continue;
            // A stale entry's head may be freed, held poisoned in the
            // sanitizer builds: its flags alone are read.
            uint32_t flags = sv_head_flags(sv);
            if (!(flags & SVf_WAITING) || (flags & SV_TYPE_MASK) == SVt_FREED) {
                gcb->stack_waiting[r] = nullptr;
                continue;
            }
            if (sv->refcnt != 0) {
                sv->flags &= ~SVf_WAITING;
                gcb->stack_waiting[r] = nullptr;
                continue;
            }
            StackPlace place{-1, 0};  // at destruction (all), on no stack
            if (look.use_table)
                place = look.table.places[r];
            else if (!all)
                stack_place_of(gcb, sv, &place);
            if (place.depth >= 0) {
                note_waiting_place(gcb, place);
                continue;
            }
            gcb->stack_waiting[r] = nullptr;
            sv->flags &= ~SVf_WAITING;
            release_dead(gcb, sv);
        }
    });
    compact_waiting(gcb);
    return code;
}

// The sweep when values wait unlisted: the list is dropped and filled
// again from the arenas, where every marked value is met, and swept each
// time it is full. While the walk lasts it counts as one unlisted value, so
// that what comes to wait meanwhile is marked only; a walk that could not
// end (a full list that its pass could not empty, no memory for the look, a
// jump) leaves that count, and the next sweep walks again.
JumpCode walk_waiting(PERLGCB* gcb, bool all)
{
    gcb->stack_waiting_unlisted = 1;
    gcb->stack_waiting_count = 0;
    bool grew = false;
    ArenaWalk walk = arena_walk_start(gcb);
    SV* sv = arena_walk_next(&walk);
    for (;;) {
        if (sv) {
            uint32_t flags = sv_head_flags(sv);
            if (!(flags & SVf_WAITING) || (flags & SV_TYPE_MASK) == SVt_FREED) {
                sv = arena_walk_next(&walk);
                continue;
            }
            if (sv->refcnt != 0) {
                sv->flags &= ~SVf_WAITING;
                sv = arena_walk_next(&walk);
                continue;
            }
            if (gcb->stack_waiting_count == gcb->stack_waiting_max && !grew) {
                grew = true;
                grow_waiting(gcb);
            }
            if (gcb->stack_waiting_count < gcb->stack_waiting_max) {
                gcb->stack_waiting[gcb->stack_waiting_count++] = sv;
                sv = arena_walk_next(&walk);
                continue;
            }
        }
        // The list is full, or the walk is over: a pass over the list.
        SweepLook look;
        if (!sweep_look_start(gcb, gcb->stack_waiting_count, all, &look))
            break;
        JumpCode code = sweep_entries(gcb, gcb->stack_waiting_count, all, look);
        if (code != JUMP_NONE)
            return code;
        if (!sv) {
            gcb->stack_waiting_unlisted--;
            return JUMP_NONE;
        }
        // A pass that emptied less than half the list leaves the rest to
        // the next sweep, so that the walk costs O(1) per value it meets.
        // Otherwise the value that found the list full is looked at again:
        // the pass may have run code that took it up or let it go.
        if (gcb->stack_waiting_count * 2 >= gcb->stack_waiting_max)
            break;
    }
    if (gcb->stack_waiting_unseen == 0)
        gcb->stack_waiting_unseen = 1;
    return JUMP_NONE;
}

// The room of the list and of the look's table is kept from one sweep to
// the next while the stacks are long, so that the sweeps of a long list
// being built or consumed neither take fresh memory nor grow the list again
// each time; a sweep over short stacks gives it back (the list's only when
// no value waits: also after a destructor left the sweep by a jump, since
// no later sweep looks at an empty list), and so does destruction.
void give_back_waiting_room(PERLGCB* gcb)
{
    pool_free(gcb, gcb->stack_waiting_table);
    gcb->stack_waiting_table = nullptr;
    gcb->stack_waiting_table_slots = 0;
    if (gcb->stack_waiting_count == 0 && gcb->stack_waiting) {
        pool_free(gcb, gcb->stack_waiting);
        gcb->stack_waiting = nullptr;
        gcb->stack_waiting_max = 0;
    }
}

// The sweep: a pass over the list, or the walk when values wait unlisted.
void sweep_waiting(PERLGCB* gcb, bool all)
{
    SweepLook look;
    bool walk = gcb->stack_waiting_unlisted != 0;
    if (!walk && !sweep_look_start(gcb, gcb->stack_waiting_count, all, &look))
        return;  // no memory for the look: the values wait on
    gcb->stack_waiting_busy = 1;
    gcb->stack_waiting_unseen = 0;
    gcb->stack_waiting_depth = -1;
    gcb->stack_waiting_index = -1;
    JumpCode code = walk ? walk_waiting(gcb, all) : sweep_entries(gcb, gcb->stack_waiting_count, all, look);
    gcb->stack_waiting_busy = 0;
    if (all || live_stack_items(gcb) <= STACK_SCAN_MAX)
        give_back_waiting_room(gcb);
    if (code != JUMP_NONE)
        jump_pass_on(gcb, code);
}

}  // namespace

void sv_release_waiting(PERLGCB* gcb, bool all)
{
    if (gcb->stack_waiting_busy)
        return;
    all = all || !gcb->current_level || gcb->dirty;
    if (!sv_values_waiting(gcb)) {
        if (all)
            give_back_waiting_room(gcb);
        return;
    }
    if (!all && !waiting_sweep_due(gcb))
        return;
    sweep_waiting(gcb, all);
}

int32_t sv_destroy_stranded(PERLGCB* gcb)
{
    int32_t found = 0;
    ArenaWalk walk = arena_walk_start(gcb);
    while (SV* sv = arena_walk_next(&walk)) {
        if (sv_head_freed(sv) || sv->refcnt != 0)
            continue;
        found++;
        sv->flags &= ~SVf_WAITING;
        release_dead(gcb, sv);
    }
    return found;
}

namespace {

// Whether something that may outlive the glob gv, whose count has gone,
// names it: a handle that ever named it, or a sub or a format other than
// those of its own body that go with it. Those go when the body does (the
// glob its only holder, each of them held by the body alone and not
// running): nothing that could run meanwhile reaches them, so they cannot
// outlive the glob, and they never need to forget it.
bool glob_named_elsewhere(GV* gv)
{
    PVGV* b = gv_body(gv);
    if (b->gvnamed)
        return true;
    uint32_t namers = b->code_namers;
    GP* gp = b->gp;
    if (!namers || !gp || gp->gp_refcnt != 1)
        return namers != 0;
    for (CV* cv : {gp->gp_cv, gp->gp_form}) {
        if (cv && as_sv(cv)->refcnt == 1 && cv_body(cv)->gv == gv && cv_body(cv)->depth == 0)
            namers--;
    }
    return namers != 0;
}

}  // namespace

void sv_release(PERLGCB* gcb, SV* sv)
{
    if (!sv)
        return;
    uint32_t count = sv->refcnt;
    if (count > 1) {
        sv->refcnt = count - 1;
        return;
    }
    release_last(gcb, sv);
}

void sv_release_plain(PERLGCB* gcb, SV* sv)
{
    // A count already at 0 is a value being destroyed or swept: its owner
    // frees it.
    if (!sv || sv->refcnt == 0)
        return;
    if (sv->refcnt > 1) {
        sv->refcnt--;
        return;
    }
    if ((sv->flags & SVf_ROK) || (sv_type(sv) >= SVt_PVMG && (sv_magic_chain(sv) || sv_stash(sv))) ||
        sv_type(sv) > SVt_PVBM)
        fatal_error(gcb, "panic: sv_release_plain of a value that is not plain");
    sv->refcnt = 0;
    free_plain_value(gcb, sv);
}

// The order matters: the destructor first, while the value is whole; then
// its class and magic (whose free methods may still read the body); then
// what the body owns by type; the body itself last. A glob's stash goes
// after its body, which may name it. Every reference the body held is
// dropped exactly once; a reference field is cleared before its referent
// goes, so that a destructor run by the release does not find it again.
void sv_destroy_contents(PERLGCB* gcb, SV* sv)
{
    if (sv->flags & SVs_OBJECT) {
        if (gcb->main_stash)
            call_destructors(gcb, sv);
        if (sv->refcnt != 0) {
            if (gcb->sv_in_clean_objs) {
                // The object sweep does not meet this object again: it loses
                // its class now, so that its destructor has run once, and it
                // goes with the final sweep. The class's reference goes to
                // the temporaries, keeping the name for the message.
                HV* stash = sv_stash(sv);
                sv_stash(sv) = nullptr;
                sv->flags &= ~SVs_OBJECT;
                if (sv_type(sv) != SVt_PVIO)
                    gcb->sv_objcount--;
                const char* name = nullptr;
                if (stash) {
                    sv_make_temporary(gcb, as_sv(stash));
                    name = hv_body(stash)->name;
                }
                fatal_error(gcb, "DESTROY created new reference to dead object '%s'", name ? name : "");
            }
            return;  // a destructor gave the value a new reference: it lives on
        }
        if (sv->flags & SVs_OBJECT)
            drop_class(gcb, sv);
    }
    uint32_t type = sv_type(sv);
    if (type >= SVt_PVMG && sv_magic_chain(sv))
        mg_free_chain(gcb, sv);

    HV* glob_stash = nullptr;
    bool string_part = true;
    switch (type) {
    case SVt_PVIO: {
        PVIO* io = static_cast<PVIO*>(sv->any);
        if (io->ifp && io->ifp != PRX_STDOUT && io->ifp != PRX_STDERR)
            io_close_streams(gcb, sv_as<IO>(sv), 0);
        if (io->dirp && !(io->ioflags & IOf_FILTER_INSTALLED))
            prx_closedir(io->dirp);
        io->dirp = nullptr;
        pool_free(gcb, io->top_name);
        pool_free(gcb, io->fmt_name);
        pool_free(gcb, io->bottom_name);
        io->top_name = io->fmt_name = io->bottom_name = nullptr;
        break;
    }
    case SVt_PVGV: {
        GV* gv = sv_as<GV>(sv);
        // The handles the control block names without a reference forget it.
        if (gcb->last_input_glob == gv)
            gcb->last_input_glob = nullptr;
        if (gcb->stat_glob == gv)
            gcb->stat_glob = nullptr;
        if (gcb->argvout_glob == gv)
            gcb->argvout_glob = nullptr;
        // Only a glob that a handle, or code other than that of its own
        // body, may still name is looked for; the last sweep frees those
        // with their globs.
        if (!gcb->sv_clean_all && glob_named_elsewhere(gv))
            sv_forget_glob(gcb, gv);
        gp_release(gcb, gv);
        PVGV* b = gv_body(gv);
        gv_name_free(gcb, b->name, b->namelen);
        b->name = nullptr;
        glob_stash = b->gvstash;
        b->gvstash = nullptr;
        break;
    }
    case SVt_PVCV:
    case SVt_PVFM:
        cv_undefine(gcb, sv_as<CV>(sv));
        break;
    case SVt_PVHV:
        if (hv_body(sv_as<HV>(sv))->pmroot)
            op_pattern_list_detach(gcb, sv_as<HV>(sv));
        hv_free_storage(gcb, sv_as<HV>(sv));
        string_part = false;
        break;
    case SVt_PVAV:
        magic_arylen_array_gone(gcb, sv_as<AV>(sv));
        av_free_storage(gcb, sv_as<AV>(sv));
        string_part = false;
        break;
    case SVt_PVLV: {
        PVLV* lv = static_cast<PVLV*>(sv->any);
        SV* targ = lv->targ;
        lv->targ = nullptr;
        sv_release(gcb, targ);
        break;
    }
    default:
        break;
    }
    // The string part: a reference's referent (a weak one is only taken off
    // its referent's list), else the buffer when the value owns it (a length
    // of 0 marks a borrowed buffer).
    if (string_part && type != SVt_NULL && type != SVt_IV && type != SVt_NV) {
        if ((sv->flags & (SVf_ROK | SVf_WEAKREF)) == (SVf_ROK | SVf_WEAKREF)) {
            del_backref(gcb, sv);
        } else if (sv->flags & SVf_ROK) {
            SV* referent = sv_rv(sv);
            sv_rv(sv) = nullptr;
            sv_release(gcb, referent);
        } else {
            free_own_string(gcb, sv);
        }
    }
    sv_free_body(gcb, sv);
    sv->flags = SVt_FREED | (sv->flags & SVf_SWEPT);
    sv_release(gcb, as_sv(glob_stash));
}

void del_backref(PERLGCB* gcb, SV* sv)
{
    AV* list = backref_list(gcb, sv_rv(sv));
    PVAV* b = av_body(list);
    for (int32_t i = 0; i <= b->fill; i++)
        if (b->array[i] == sv)
            b->array[i] = &gcb->sv_undef;
}

// The referent keeps living as long as the statement: one whose only
// reference this was becomes a temporary instead of going at once, since the
// caller may still be reading it through the reference's old value.
void sv_drop_reference(PERLGCB* gcb, SV* sv)
{
    if ((sv->flags & (SVf_ROK | SVf_WEAKREF)) == (SVf_ROK | SVf_WEAKREF)) {
        del_backref(gcb, sv);
        sv->flags &= ~(SVf_ROK | SVf_WEAKREF);
        sv_rv(sv) = nullptr;
        return;
    }
    SV* referent = sv_rv(sv);
    sv_rv(sv) = nullptr;
    sv->flags &= ~(SVf_ROK | SVf_OVERLOAD);
    if (!referent)
        return;
    if (referent->refcnt == 1 && !(referent->flags & SVf_READONLY))
        push_temporary(gcb, referent);
    else
        sv_release(gcb, referent);
}

void sv_release_object_ref(PERLGCB* gcb, SV* sv)
{
    if (!(sv->flags & SVf_ROK))
        return;
    SV* referent = sv_rv(sv);
    if (!referent || !(referent->flags & SVs_OBJECT))
        return;
    if (sv->flags & SVf_WEAKREF) {
        del_backref(gcb, sv);
        sv->flags &= ~(SVf_WEAKREF | SVf_ROK);
        sv_rv(sv) = nullptr;
    } else {
        sv->flags &= ~(SVf_ROK | SVf_OVERLOAD);
        sv_rv(sv) = nullptr;
        sv_release(gcb, referent);
    }
}

// sv keeps its head and count (its owners still point at it) and takes
// over nsv's body and flags; nsv's reference (its only one) goes with its
// head. sv's own magic stays with sv: it moves onto the new body.
void sv_replace(PERLGCB* gcb, SV* sv, SV* nsv)
{
    uint32_t refcnt = sv->refcnt;
    sv_make_modifiable(gcb, sv);
    if (nsv->refcnt != 1 && warn_enabled_default(gcb, WARN_INTERNAL))
        category_warning(gcb, WARN_INTERNAL, "Reference miscount in sv_replace()");
    if (sv->flags & SV_MAGIC_FLAGS) {
        if (nsv->flags & SV_MAGIC_FLAGS)
            mg_free_chain(gcb, nsv);
        else
            sv_upgrade_body(gcb, nsv, SVt_PVMG);
        sv_magic_chain(nsv) = sv_magic_chain(sv);
        nsv->flags |= sv->flags & SV_MAGIC_FLAGS;
        sv->flags &= ~SV_MAGIC_FLAGS;
        sv_magic_chain(sv) = nullptr;
    }
    sv->refcnt = 0;
    sv_destroy_contents(gcb, sv);
    sv->any = nsv->any;
    sv->flags = nsv->flags;
    sv->refcnt = refcnt;
    nsv->any = nullptr;
    free_head(gcb, nsv);
}

// ---- the argument of a call on a further stack level ----------------------------

void push_mark_and_arg(PERLGCB* gcb, SV* arg)
{
    SV** sp = gcb->arg_sp;
    if (++gcb->mark_sp == gcb->mark_max)
        mark_stack_extend(gcb);
    *gcb->mark_sp = static_cast<int32_t>(sp - gcb->arg_base);
    if (gcb->arg_max - sp < 1)
        sp = arg_stack_extend(gcb, sp, sp, 1);
    *++sp = arg;
    gcb->arg_sp = sp;
}
