// The save stack: growth, scopes, the push routines and the unwinding that
// undoes each entry by its kind.
#include "prxscope.h"

#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxmg.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxrun.h"
#include "prxsv.h"

namespace {

// Makes room for need more slots with one general growth step.
inline void room(PERLGCB* gcb, int32_t need)
{
    if (gcb->savestack_ix + need > gcb->savestack_max)
        save_stack_extend(gcb);
}

inline save_entry& pop(PERLGCB* gcb) { return gcb->savestack[--gcb->savestack_ix]; }
inline void* pop_ptr(PERLGCB* gcb) { return pop(gcb).ptr; }
inline int32_t pop_i32(PERLGCB* gcb) { return pop(gcb).i32; }
inline int64_t pop_i64(PERLGCB* gcb) { return pop(gcb).i64; }

inline bool magic_scalar(SV* sv)
{
    return sv_type(sv) >= SVt_PVMG && sv_magic_chain(sv) && sv_type(sv) != SVt_PVGV;
}

// Public IOK, NOK and POK from their private flags.
inline void publish_private_flags(SV* sv) { sv->flags |= (sv->flags & SV_PRIVATE_OK) >> 8; }

// Runs set magic under a localizing state.
void set_magic_localizing(PERLGCB* gcb, SV* sv, int32_t state)
{
    gcb->localizing = state;
    if (sv->flags & SVs_SMG)
        mg_call_set(gcb, sv);
    gcb->localizing = 0;
}

// Moves the magic chain and the magic flags of from to to.
void move_magic(SV* from, SV* to)
{
    sv_magic_chain(to) = sv_magic_chain(from);
    to->flags |= from->flags & SV_MAGIC_FLAGS;
    sv_magic_chain(from) = nullptr;
    from->flags &= ~SV_MAGIC_FLAGS;
}

// Moves a scalar's magic chain and flags from from to to. An array points
// back at the value that carries its '#' record (its $#), with a counted
// reference: the pointer follows the record, so that the array's
// destruction still finds it. The caller holds from too, so its release
// here only counts down.
void move_value_magic(PERLGCB* gcb, SV* from, SV* to)
{
    move_magic(from, to);
    MAGIC* mg = mg_find_by_type(gcb, to, '#');
    if (mg && mg->obj) {
        PVAV* b = av_body(sv_as<AV>(mg->obj));
        if (b->arylen == from) {
            sv_refinc(to);
            b->arylen = to;
            sv_release(gcb, from);
        }
    }
}

// Moves the magic chain of sv to a holder of its own, whose release frees
// it: the caller releases the holder once the chain's free methods, which
// may run code, can run.
SV* chain_aside(PERLGCB* gcb, SV* sv)
{
    SV* holder = sv_new_undef(gcb, 0);
    sv_upgrade_body(gcb, holder, SVt_PVMG);
    move_magic(sv, holder);
    return holder;
}

// Installs sv, a fresh undefined value, in *slot, which takes over the old
// value's magic; the old value stays with the entry the caller pushed. The
// caller makes sv before it pushes the entry: until *slot holds sv, the
// entry would hold a reference the slot never gave it, and running out of
// memory there would have its undo release the old value twice. One
// value owns a chain at a time: the fresh value, while the local lasts,
// frees it should it leave the slot and go, and the restore moves it back
// from whatever value the slot then holds. A get of the old value that dies
// leaves the chain with the old value, its own still: the restore puts it
// back with it (a tie stays). A cell that a container's fetch made for one
// element (cell: a tied hash or array, an offsets array) owns nothing: the
// fresh value then belongs to the temporaries, before its set magic runs
// code. The get and set methods may replace or free what the slot lies in
// (the container's storage, the glob's body, a tied container's shared
// cell): the fresh value is held for the statement then, and the caller
// reads it from the answer, never again from *slot.
[[gnu::always_inline]] inline SV* fresh_value(PERLGCB* gcb, SV** slot, SV* sv, bool cell = false)
{
    SV* osv = *slot;
    *slot = sv;
    if (cell)
        sv_make_temporary(gcb, sv);
    if (osv && magic_scalar(osv)) {
        if (!cell)
            tmps_hold(gcb, &sv, 1);
        sv_upgrade_body(gcb, sv, sv_type(osv));
        if (osv->flags & SVs_GMG) {
            int32_t oldtainted = gcb->tainted;
            mg_call_get(gcb, osv);
            if (gcb->tainting && gcb->tainted) {
                // Keep the taint magic pointing at the old value for the
                // scope; the entry puts its object back.
                MAGIC* mg = mg_find_by_type(gcb, osv, 't');
                if (mg) {
                    save_push_value_ptr(gcb, &mg->obj);
                    mg->obj = osv;
                }
            }
            gcb->tainted = oldtainted;
        }
        publish_private_flags(osv);
        // The get may have given the fresh value magic of its own (it tied
        // the slot's value): the old value's takes its place, and it goes.
        SV* own = sv_type(sv) >= SVt_PVMG && sv_magic_chain(sv) ? chain_aside(gcb, sv) : nullptr;
        move_value_magic(gcb, osv, sv);
        if (own)
            sv_release(gcb, own);
        set_magic_localizing(gcb, sv, 1);
    }
    return sv;
}

// ---- what a restore holds while it runs code ----------------------------------
//
// The parks of prxscope.h: a step that can run code (or allocate) parks the
// references it still holds in the slots of the entry being undone or just
// above them. A step that can run nothing (plain values, a plain container
// that still has the element, releases that only count down) drops its
// references where they stand.

// The slots above its own entry that the undoing of a value's local parks
// in, which its push reserves.
constexpr int32_t PARK_ROOM = 4;

// Whether putting value back into a slot that holds cur can run code or
// allocate: magic on either (set magic, an upgrade), a release of cur that
// may call a destructor, or a drop of the entry's reference to value that
// may be its last.
[[gnu::always_inline]] inline bool restore_runs_code(SV* cur, SV* value)
{
    return (cur && (magic_scalar(cur) || sv_release_may_run_code(cur))) || magic_scalar(value) ||
           value->refcnt < 2;
}

// Puts the saved value back into *slot, taking over the magic of the value
// there, and runs its set magic. The saved value's own magic (kept when the
// local's get of it died, or given to it through a reference during the
// scope) gives way to the slot's, and goes once the slot holds the value
// (its free methods may run code that changes what the slot lies in); with
// no magic there, the saved value keeps its own. The
// entry held two references to the value: one the slot takes back, unless
// the slot is a cell that a fetch made (cell), which owns nothing and
// leaves its value to the temporaries. slot_ref is the park of that
// reference, which the caller parked with the entry's own; or -1 when it
// parked nothing (the restore runs no code), and the entry's reference goes
// here. A slot of its own loses its reference to the value there, after
// the value is back, so that a destructor run by that release finds the
// slot restored.
[[gnu::always_inline]] inline void restore_value(PERLGCB* gcb, SV** slot, SV* value, bool cell, int32_t slot_ref)
{
    SV* sv = *slot;
    SV* own = nullptr;  // takes the saved value's own chain, freed once the slot holds the value
    if (sv && magic_scalar(sv) && sv != value) {
        if (sv_type(sv) > sv_type(value))
            sv_upgrade_body(gcb, value, sv_type(sv));
        if (sv_type(value) >= SVt_PVMG && sv_magic_chain(value))
            own = chain_aside(gcb, value);
        move_value_magic(gcb, sv, value);
    }
    *slot = value;
    if (!cell) {
        if (slot_ref >= 0)
            save_unpark(gcb, slot_ref);
        if (sv)
            sv_release(gcb, sv);
    }
    if (own)
        sv_release(gcb, own);
    set_magic_localizing(gcb, value, 2);
    if (slot_ref < 0)
        sv_release(gcb, value);
}

// Kinds 2 and 3: the old aggregate goes back into the glob's slot and takes
// back the magic the current one carries.
void restore_aggregate(PERLGCB* gcb, SV** slot, SV* old)
{
    SV* cur = *slot;
    *slot = old;
    if (cur) {
        move_magic(cur, old);
        sv_release(gcb, cur);
    }
    if (old->flags & SV_MAGIC_FLAGS)
        set_magic_localizing(gcb, old, 2);
}

// Whether a fetch with creation answers a cell of its own making, which
// owns nothing, rather than the container's slot: a tied hash, a tied or an
// offsets array.
inline bool hash_fetches_cells(PERLGCB* gcb, HV* hv)
{
    return (hv->flags & SVs_RMG) && mg_find_by_type(gcb, as_sv(hv), 'P');
}
inline bool array_fetches_cells(PERLGCB* gcb, AV* av)
{
    return (av->flags & SVs_RMG) &&
           (mg_find_by_type(gcb, as_sv(av), 'P') || mg_find_by_type(gcb, as_sv(av), 'D'));
}

// Kind 18: clears the pad entry at index of the current pad, or replaces it
// when somebody else holds it.
void clear_pad_entry(PERLGCB* gcb, int32_t index)
{
    SV** slot = &gcb->curpad[index];
    SV* sv = *slot;
    if (sv->refcnt <= 1 && !(sv->flags & SVs_OBJECT)) {
        if (sv->flags & SV_THINK_FIRST)
            sv_make_modifiable(gcb, sv);
        if (sv->flags & SV_MAGIC_FLAGS)
            mg_free_chain(gcb, sv);
        uint32_t type = sv_type(sv);
        switch (type) {
        case SVt_NULL:
            break;
        case SVt_PVAV:
            // The array goes for the program, though the pad keeps it: a $#
            // value held elsewhere lets go of it.
            if (SV* len = av_body(sv_as<AV>(sv))->arylen; len && len->refcnt > 1)
                magic_arylen_array_gone(gcb, sv_as<AV>(sv));
            av_remove_all(gcb, sv_as<AV>(sv));
            break;
        case SVt_PVHV:
            hv_remove_all(gcb, sv_as<HV>(sv));
            break;
        case SVt_PVCV:
            fatal_error(gcb, "panic: leave_scope pad code");
        default:
            sv->flags &= ~SV_VALUE_FLAGS;
            if (type >= SVt_PV && type <= SVt_PVLV) {
                if (sv->flags & SVf_OOK)
                    sv_undo_offset(gcb, sv);
                if (sv->flags & SVf_OOK)
                    sv_undo_offset(gcb, sv);
            } else if (type <= SVt_RV && (sv->flags & SVf_OOK)) {
                sv_undo_offset(gcb, sv);
            }
            break;
        }
        return;
    }
    uint32_t padflags = sv->flags & (SVs_PADBUSY | SVs_PADTMP | SVs_PADMY);
    SV* nsv;
    switch (sv_type(sv)) {
    case SVt_PVAV:
        nsv = as_sv(av_new_empty(gcb));
        break;
    case SVt_PVHV:
        nsv = as_sv(hv_new_empty(gcb));
        break;
    default:
        nsv = sv_new_undef(gcb, 0);
        break;
    }
    nsv->flags |= padflags;
    *slot = nsv;
    sv_release(gcb, sv);
}

}  // namespace

// ---- growth ---------------------------------------------------------------

void save_stack_extend(PERLGCB* gcb)
{
    int32_t cap = gcb->savestack_max * 3 / 2 + 4;
    gcb->savestack =
        static_cast<save_entry*>(pool_realloc(gcb, gcb->savestack, static_cast<uint64_t>(cap) * sizeof(save_entry)));
    gcb->savestack_max = cap;
}

bool save_room_for_parks(PERLGCB* gcb, int32_t n)
{
    int32_t cap = gcb->savestack_max;
    while (gcb->savestack_ix + n > cap)
        cap = cap * 3 / 2 + 4;
    if (cap == gcb->savestack_max)
        return true;
    void* grown = pool_try_realloc(gcb, gcb->savestack, static_cast<uint64_t>(cap) * sizeof(save_entry));
    if (!grown)
        return false;
    gcb->savestack = static_cast<save_entry*>(grown);
    gcb->savestack_max = cap;
    return true;
}

void save_release_values(PERLGCB* gcb, SV* const* values, int32_t n)
{
    int32_t base = gcb->savestack_ix;
    if (!save_room_for_parks(gcb, 2 * n)) {
        for (int32_t i = 0; i < n; i++)
            sv_release(gcb, values[i]);
        return;
    }
    for (int32_t i = n; i-- > 0;)
        save_park(gcb, values[i]);  // undone newest first: values[0] goes first
    leave_scope(gcb, base);
}

void save_stack_extend_by(PERLGCB* gcb, int32_t n)
{
    int32_t cap = gcb->savestack_ix + n;
    gcb->savestack =
        static_cast<save_entry*>(pool_realloc(gcb, gcb->savestack, static_cast<uint64_t>(cap) * sizeof(save_entry)));
    gcb->savestack_max = cap;
}

// ---- scopes ---------------------------------------------------------------

void scope_enter(PERLGCB* gcb)
{
    if (gcb->scope_ix == gcb->scope_max) {
        int32_t cap = gcb->scope_max * 3 / 2;
        gcb->scope_stack =
            static_cast<int32_t*>(pool_realloc(gcb, gcb->scope_stack, static_cast<uint64_t>(cap) * sizeof(int32_t)));
        gcb->scope_max = cap;
    }
    gcb->scope_stack[gcb->scope_ix++] = gcb->savestack_ix;
}

void scope_leave(PERLGCB* gcb)
{
    int32_t base = gcb->scope_stack[--gcb->scope_ix];
    leave_scope(gcb, base);
}

namespace {

// The undo steps of the larger kinds. Each is entered with the kind popped
// and pops its own operands, newest first. "Held" below is a reference
// that the entry took when it was pushed and that the step hands on or
// drops.

// SAVE_GLOB_BODY: the glob gets back its old body and string. The entry
// holds the glob and the old body's reference, which goes back into the
// glob as it is; the glob's reference to the current body is dropped after,
// and when it was the last, the body's parts are parked (the push reserves
// no room for them: the stack grows here when it must), so that their
// destructors find the glob restored and a jump out of one leaves the
// others to the unwinding. The glob stays parked until they are through.
void undo_glob_body(PERLGCB* gcb)
{
    GP* gp = static_cast<GP*>(pop_ptr(gcb));
    GV* gv = static_cast<GV*>(pop_ptr(gcb));
    SV* gsv = as_sv(gv);
    char* pv = static_cast<char*>(pop_ptr(gcb));
    int64_t cur = pop_i64(gcb);
    int64_t len = pop_i64(gcb);
    save_park(gcb, gsv);
    // The entry owned the old string (the push set the glob's length to 0);
    // a string the glob got since is its own.
    if (sv_pv(gsv) && sv_len(gsv) > 0)
        pool_free(gcb, sv_pv(gsv));
    sv_pv(gsv) = pv;
    sv_cur(gsv) = static_cast<uint64_t>(cur);
    sv_len(gsv) = static_cast<uint64_t>(len);
    // What the glob was read as during the scope (its name as a string, a
    // number) described the string just freed: the glob goes back without
    // them, as the push left it, and its name is read afresh.
    gsv->flags &= ~(SVf_POK | SVp_POK | SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IsUV);
    GP* local = gv_gp(gv);
    gv_gp(gv) = gp;
    if (gp && gp->gp_cv && !gp->gp_cvgen)
        gcb->method_cache_generation++;  // a method comes back into use
    SV* parts[6];
    int32_t n = gp_drop(gcb, gv, local, parts);
    if (n < 0)
        return;
    gp_give(gcb, local);
    if (!save_room_for_parks(gcb, 2 * n)) {
        for (int32_t i = 0; i < n; i++)
            sv_release(gcb, parts[i]);
        return;
    }
    while (n > 0)
        save_park(gcb, parts[--n]);  // undone newest first: the scalar goes first
}

// SAVE_ARRAY_ELEMENT: the element is fetched (created) again and gets the
// old value back. The entry holds the array and two references to the old
// value (one the slot's it came from; the push takes it when that was a
// cell): the restore hands one to a slot of the array's own. The array is
// dropped after the restore, which writes into its slot: it may hold the
// last reference. With no slot to restore into, the parks drop it all.
void undo_array_element(PERLGCB* gcb)
{
    SV* value = static_cast<SV*>(pop_ptr(gcb));
    int32_t idx = pop_i32(gcb);
    AV* av = static_cast<AV*>(pop_ptr(gcb));
    if (!(av->flags & SV_MAGIC_FLAGS) && !sv_release_may_run_code(as_sv(av))) {
        SV** slot = av_fetch_element(gcb, av, idx, 0);
        if (slot && *slot != &gcb->sv_undef && !restore_runs_code(*slot, value)) {
            restore_value(gcb, slot, value, false, -1);
            sv_release(gcb, as_sv(av));
            return;
        }
    }
    save_park(gcb, as_sv(av));
    save_park(gcb, value);
    int32_t slot_ref = save_park(gcb, value);
    SV** slot = av_fetch_element(gcb, av, idx, 1);
    if (slot && *slot != &gcb->sv_undef)
        restore_value(gcb, slot, value, array_fetches_cells(gcb, av), slot_ref);
}

// SAVE_HASH_ELEMENT: as the array element, with the hash and the key both
// held by the entry.
void undo_hash_element(PERLGCB* gcb)
{
    SV* value = static_cast<SV*>(pop_ptr(gcb));
    SV* key = static_cast<SV*>(pop_ptr(gcb));
    HV* hv = static_cast<HV*>(pop_ptr(gcb));
    if (!(hv->flags & SV_MAGIC_FLAGS) && !sv_runs_code_when_read(key) && !sv_release_may_run_code(as_sv(hv)) &&
        !sv_release_may_run_code(key)) {
        hash_entry* he = hv_fetch_sv(gcb, hv, key, 0, 0);
        if (he && he->value && he->value != &gcb->sv_undef && !restore_runs_code(he->value, value)) {
            restore_value(gcb, &he->value, value, false, -1);
            sv_release(gcb, as_sv(hv));
            sv_release(gcb, key);
            return;
        }
    }
    save_park(gcb, key);
    save_park(gcb, as_sv(hv));
    save_park(gcb, value);
    int32_t slot_ref = save_park(gcb, value);
    hash_entry* he = hv_fetch_sv(gcb, hv, key, 1, 0);
    if (he && he->value && he->value != &gcb->sv_undef)
        restore_value(gcb, &he->value, value, hash_fetches_cells(gcb, hv), slot_ref);
}

// SAVE_ITEM: the target takes over the copy's body; the copy's head is
// freed (the entry held the copy's only reference, parked until then). The
// target was never held: its owner keeps it alive.
void undo_item(PERLGCB* gcb)
{
    SV* copy = static_cast<SV*>(pop_ptr(gcb));
    SV* target = static_cast<SV*>(pop_ptr(gcb));
    int32_t held = save_park(gcb, copy);
    sv_replace(gcb, target, copy);
    save_unpark(gcb, held);
    set_magic_localizing(gcb, target, 2);
}

// SAVE_SCALAR: the glob's scalar slot gets the old scalar, whose two held
// references pass to the slot and go; the local scalar's is dropped. The
// glob goes after the restore, which writes into its body.
void undo_scalar(PERLGCB* gcb)
{
    SV* value = static_cast<SV*>(pop_ptr(gcb));
    GV* gv = static_cast<GV*>(pop_ptr(gcb));
    SV** slot = &gv_gp(gv)->gp_sv;
    if (!restore_runs_code(*slot, value) && !sv_release_may_run_code(as_sv(gv))) {
        restore_value(gcb, slot, value, false, -1);
        sv_release(gcb, as_sv(gv));
        return;
    }
    save_park(gcb, as_sv(gv));
    save_park(gcb, value);
    restore_value(gcb, slot, value, false, save_park(gcb, value));
}

// SAVE_ARRAY and SAVE_HASH: the old aggregate goes back into the glob's
// slot with the slot's reference it had before the local (the entry held
// it, not counted again); the local aggregate's is dropped. The glob is not
// held.
void undo_aggregate(PERLGCB* gcb, SaveKind kind)
{
    SV* old = static_cast<SV*>(pop_ptr(gcb));
    GV* gv = static_cast<GV*>(pop_ptr(gcb));
    SV** slot = kind == SAVE_ARRAY ? reinterpret_cast<SV**>(&gv_gp(gv)->gp_av)
                                   : reinterpret_cast<SV**>(&gv_gp(gv)->gp_hv);
    restore_aggregate(gcb, slot, old);
}

// SAVE_ARGS_ARRAY: the glob's array slot gets the saved array back with the
// reference the entry kept; the array there loses the slot's. A glob whose
// body destruction has freed has no slot: the saved array goes then. The
// glob stays parked while the release may run code.
void undo_args_array(PERLGCB* gcb)
{
    AV* old = static_cast<AV*>(pop_ptr(gcb));
    GV* gv = static_cast<GV*>(pop_ptr(gcb));
    AV* cur = old;
    if (GP* gp = gv_gp(gv)) {
        cur = gp->gp_av;
        gp->gp_av = old;
    }
    if (sv_release_may_run_code(as_sv(cur))) {
        save_park(gcb, as_sv(gv));
        sv_release(gcb, as_sv(cur));
        return;
    }
    if (cur)
        sv_release(gcb, as_sv(cur));
    sv_release(gcb, as_sv(gv));
}

// SAVE_SCALAR_BY_REF: as SAVE_SCALAR, for a slot given by its address.
void undo_scalar_by_ref(PERLGCB* gcb)
{
    SV* value = static_cast<SV*>(pop_ptr(gcb));
    SV** slot = static_cast<SV**>(pop_ptr(gcb));
    if (!restore_runs_code(*slot, value)) {
        restore_value(gcb, slot, value, false, -1);
        return;
    }
    save_park(gcb, value);
    restore_value(gcb, slot, value, false, save_park(gcb, value));
}

// SAVE_VALUE_PTR_BY_REF: the slot gets the old value back. The entry held
// one reference on it besides the slot's own: the slot takes it back
// without a count, the value there now loses the slot's reference, and the
// entry's extra one is dropped, parked while that release may run code.
void undo_value_ptr_by_ref(PERLGCB* gcb)
{
    SV* value = static_cast<SV*>(pop_ptr(gcb));
    SV** slot = static_cast<SV**>(pop_ptr(gcb));
    SV* cur = *slot;
    *slot = value;
    if (!sv_release_may_run_code(cur) && (!value || value->refcnt > 1)) {
        sv_release(gcb, cur);
        sv_release(gcb, value);
        return;
    }
    save_park(gcb, value);
    sv_release(gcb, cur);
}

// Undoes one entry whose kind was just popped: each step pops its own
// operands, newest first. The one switch over the kinds, with no default:
// the compiler checks that it names every kind. The small steps are
// written in it.
void undo_entry(PERLGCB* gcb, SaveKind kind)
{
    switch (kind) {
    // Values put back: a restore may run code (set magic, a tie's STORE, a
    // destructor of the value it replaces) and parks what it holds.
    case SAVE_ITEM:
        undo_item(gcb);
        break;
    case SAVE_SCALAR:
        undo_scalar(gcb);
        break;
    case SAVE_ARRAY:
    case SAVE_HASH:
        undo_aggregate(gcb, kind);
        break;
    case SAVE_ARGS_ARRAY:
        undo_args_array(gcb);
        break;
    case SAVE_SCALAR_BY_REF:
        undo_scalar_by_ref(gcb);
        break;
    case SAVE_VALUE_PTR_BY_REF:
        undo_value_ptr_by_ref(gcb);
        break;
    case SAVE_ARRAY_ELEMENT:
        undo_array_element(gcb);
        break;
    case SAVE_HASH_ELEMENT:
        undo_hash_element(gcb);
        break;
    case SAVE_GLOB_BODY:
        undo_glob_body(gcb);
        break;

    // The plain stores: a field gets its saved value back; no reference
    // moves and no code runs.
    case SAVE_INT:
    case SAVE_LONG:
    case SAVE_I32: {
        int32_t* addr = static_cast<int32_t*>(pop_ptr(gcb));
        *addr = pop_i32(gcb);
        break;
    }
    case SAVE_I16: {
        int16_t* addr = static_cast<int16_t*>(pop_ptr(gcb));
        *addr = static_cast<int16_t>(pop_i32(gcb));
        break;
    }
    case SAVE_I8: {
        int8_t* addr = static_cast<int8_t*>(pop_ptr(gcb));
        *addr = static_cast<int8_t>(pop_i32(gcb));
        break;
    }
    case SAVE_IV: {
        int64_t* addr = static_cast<int64_t*>(pop_ptr(gcb));
        *addr = pop_i64(gcb);
        break;
    }
    case SAVE_VALUE_PTR:
    case SAVE_ARRAY_PTR:
    case SAVE_HASH_PTR:
    case SAVE_STRING_PTR:
    case SAVE_GENERIC_PTR: {
        // The pointer goes back as it was: a value slot saved this way
        // never held a reference of the entry's.
        void** addr = static_cast<void**>(pop_ptr(gcb));
        *addr = pop_ptr(gcb);
        break;
    }
    case SAVE_OP:
        gcb->op = static_cast<OP*>(pop_ptr(gcb));
        break;
    case SAVE_HINTS:
        gcb->compile_hints = static_cast<uint32_t>(pop_i32(gcb));
        break;
    case SAVE_STACK_POS:
        gcb->arg_sp = gcb->arg_base + pop_i32(gcb);
        break;
    case SAVE_COMPILE_PAD: {
        AV* pad = static_cast<AV*>(pop_ptr(gcb));
        gcb->comppad = pad;
        gcb->curpad = pad ? av_body(pad)->array : nullptr;
        break;
    }
    case SAVE_PAD_SLOT: {
        int32_t idx = pop_i32(gcb);
        SV** array = static_cast<SV**>(pop_ptr(gcb));
        SV* value = static_cast<SV*>(pop_ptr(gcb));
        if (array)
            array[idx] = value;
        break;
    }

    // What the entry owns: released, freed or handed on. A release or a
    // free of an op tree may run code (a destructor), a delete a tie's
    // DELETE.
    case SAVE_RELEASE:
        // The entry's reference is dropped.
        sv_release(gcb, static_cast<SV*>(pop_ptr(gcb)));
        break;
    case SAVE_MAKE_TEMPORARY:
        // The entry's reference passes to the temporaries stack.
        sv_make_temporary(gcb, static_cast<SV*>(pop_ptr(gcb)));
        break;
    case SAVE_FREE_OP: {
        OP* op = static_cast<OP*>(pop_ptr(gcb));
        if (gcb->comppad)
            gcb->curpad = av_body(gcb->comppad)->array;
        op_free_tree(gcb, op);
        break;
    }
    case SAVE_FREE_BLOCK:
        pool_free(gcb, pop_ptr(gcb));
        break;
    case SAVE_STRING_PTR_BY_REF: {
        // A string the slot got since the save is the slot's own: freed.
        char* old = static_cast<char*>(pop_ptr(gcb));
        char** slot = static_cast<char**>(pop_ptr(gcb));
        if (*slot != old) {
            pool_free(gcb, *slot);
            *slot = old;
        }
        break;
    }
    case SAVE_DELETE: {
        // The key is deleted (its value discarded, which may run a
        // destructor, or a tie's DELETE); the hash's held reference and the
        // key string, owned by the entry, are parked until then.
        HV* hv = static_cast<HV*>(pop_ptr(gcb));
        char* key = static_cast<char*>(pop_ptr(gcb));
        int32_t klen = pop_i32(gcb);
        save_park_block(gcb, key);
        save_park(gcb, as_sv(hv));
        hv_delete_str(gcb, hv, key, klen, 2);
        break;
    }
    case SAVE_GLOB_CLEAR:
        // The glob is emptied in place; no reference of the entry's.
        sv_destroy_contents(gcb, static_cast<SV*>(pop_ptr(gcb)));
        break;
    case SAVE_CLEAR_PAD:
        clear_pad_entry(gcb, pop_i32(gcb));
        break;

    // The calls and the raw slots: a destructor entry calls its function;
    // raw slots their owner has read already are dropped.
    case SAVE_DESTRUCTOR: {
        void* arg = pop_ptr(gcb);
        pop(gcb).fn(arg);
        break;
    }
    case SAVE_DESTRUCTOR_X: {
        void* arg = pop_ptr(gcb);
        pop(gcb).fn_x(gcb, arg);
        break;
    }
    case SAVE_CAPTURE_CONTEXT:
    case SAVE_ALLOC: {
        int32_t count = pop_i32(gcb);
        gcb->savestack_ix -= count;
        break;
    }
    case SAVE_KIND_COUNT:
        break;  // no kind: leave_scope refuses it before it comes here
    }
}

}  // namespace

void leave_scope(PERLGCB* gcb, int32_t base)
{
    if (base < -1)
        fatal_error(gcb, "panic: corrupt saved stack index");
    // A base of -1 empties the stack and stops there.
    if (base < 0)
        base = 0;
    // The index is read afresh each round: an undo step may push and pop
    // entries of its own (set magic, destructors), and it may leave what it
    // still holds parked above its entry's place. A step that dies has
    // taken its entry off already, so the next unwinding goes on below it,
    // dropping those parks first.
    while (gcb->savestack_ix > base) {
        int32_t kind = pop_i32(gcb);
        if (static_cast<uint32_t>(kind) > SAVE_KIND_MAX)
            fatal_error(gcb, "panic: leave_scope inconsistency");
        undo_entry(gcb, static_cast<SaveKind>(kind));
    }
}

// ---- pushes ---------------------------------------------------------------

SV* save_push_scalar(PERLGCB* gcb, GV* gv)
{
    SV** slot = &gv_gp(gv)->gp_sv;
    room(gcb, 3 + PARK_ROOM);
    SV* sv = sv_new_undef(gcb, 0);
    save_put_ptr(gcb, sv_refinc(as_sv(gv)));
    save_put_ptr(gcb, sv_refinc(*slot));
    save_put_i32(gcb, SAVE_SCALAR);
    return fresh_value(gcb, slot, sv);
}

SV* save_push_scalar_by_ref(PERLGCB* gcb, SV** slot)
{
    room(gcb, 3 + PARK_ROOM);
    SV* sv = sv_new_undef(gcb, 0);
    save_put_ptr(gcb, slot);
    save_put_ptr(gcb, sv_refinc(*slot));
    save_put_i32(gcb, SAVE_SCALAR_BY_REF);
    return fresh_value(gcb, slot, sv);
}

void save_push_value_ptr_by_ref(PERLGCB* gcb, SV** slot)
{
    room(gcb, 3);
    save_put_ptr(gcb, slot);
    save_put_ptr(gcb, sv_refinc(*slot));
    save_put_i32(gcb, SAVE_VALUE_PTR_BY_REF);
}

void save_push_string_ptr_by_ref(PERLGCB* gcb, char** slot)
{
    room(gcb, 3);
    save_put_ptr(gcb, slot);
    save_put_ptr(gcb, *slot);
    save_put_i32(gcb, SAVE_STRING_PTR_BY_REF);
}

void save_push_gp(PERLGCB* gcb, GV* gv, int32_t empty)
{
    if (gcb->savestack_ix + 6 > gcb->savestack_max)
        save_stack_extend_by(gcb, 6);
    // The empty body is made before the entry, whose undo frees the body
    // the glob then has: the old one, were it made after.
    GP* gp = empty ? gp_new(gcb) : nullptr;
    SV* gsv = as_sv(gv);
    save_put_i64(gcb, static_cast<int64_t>(sv_len(gsv)));
    sv_len(gsv) = 0;  // the entry owns the buffer now
    save_put_i64(gcb, static_cast<int64_t>(sv_cur(gsv)));
    save_put_ptr(gcb, sv_pv(gsv));
    gsv->flags &= ~(SVf_POK | SVp_POK | SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IsUV);
    save_put_ptr(gcb, sv_refinc(gsv));
    GP* old = gv_gp(gv);
    save_put_ptr(gcb, old);
    save_put_i32(gcb, SAVE_GLOB_BODY);

    if (!empty) {
        gp_retain(gcb, old);
        gv_body(gv)->gvflags |= GVf_INTRO;
        return;
    }
    if (old && old->gp_cv && !old->gp_cvgen)
        gcb->method_cache_generation++;  // a method goes out of use
    // In place before it gets its parts, which then go with it.
    gv_gp(gv) = gp_retain(gcb, gp);
    if (old && old->gp_io && (io_body(old->gp_io)->ioflags & IOf_ARGV)) {
        gp->gp_io = io_new_body(gcb);
        io_body(gp->gp_io)->ioflags |= IOf_ARGV | IOf_START;
    }
    gp->gp_sv = sv_new_undef(gcb, 0);
    COP* cop = gcb->current_statement;
    gp->gp_line = cop ? cop->cop_line : 0;
    const char* file = gv_statement_file(gcb, cop);
    gp->gp_file = file ? file : "";
    gp->gp_egv = gv;
}

namespace {

// Saves a glob's array or hash slot for the scope (kind SAVE_ARRAY or
// SAVE_HASH) and puts a new empty aggregate there, which takes over the old
// one's magic as localized. The new one is made before the entry, whose
// undo takes the old one's reference from the entry.
template <class T>
T* localize_aggregate(PERLGCB* gcb, GV* gv, T** slot, SaveKind kind, T* (*make)(PERLGCB*))
{
    T* old = *slot;
    room(gcb, 3);
    T* fresh = make(gcb);
    save_put_ptr(gcb, gv);
    save_put_ptr(gcb, old);
    save_put_i32(gcb, kind);
    *slot = fresh;
    if (sv_magic_chain(as_sv(old))) {
        move_magic(as_sv(old), as_sv(fresh));
        set_magic_localizing(gcb, as_sv(fresh), 1);
    }
    return fresh;
}

}  // namespace

AV* save_push_array(PERLGCB* gcb, GV* gv)
{
    if (!gv_gp(gv)->gp_av)
        gv_ensure_array(gcb, gv);
    AV* oav = gv_gp(gv)->gp_av;
    uint8_t avflags = av_body(oav)->avflags;
    if (!(avflags & AVf_REAL) && (avflags & AVf_REIFY))
        av_make_real(gcb, oav);
    return localize_aggregate(gcb, gv, &gv_gp(gv)->gp_av, SAVE_ARRAY, av_new_empty);
}

void save_push_args_array(PERLGCB* gcb, GV* gv, AV* av)
{
    room(gcb, 3);
    GP* gp = gv_gp(gv);
    save_put_ptr(gcb, sv_refinc(as_sv(gv)));
    save_put_ptr(gcb, gp->gp_av);
    save_put_i32(gcb, SAVE_ARGS_ARRAY);
    gp->gp_av = sv_as<AV>(sv_refinc(as_sv(av)));
}

HV* save_push_hash(PERLGCB* gcb, GV* gv)
{
    if (!gv_gp(gv)->gp_hv)
        gv_ensure_hash(gcb, gv);
    return localize_aggregate(gcb, gv, &gv_gp(gv)->gp_hv, SAVE_HASH, hv_new_empty);
}

void save_push_item(PERLGCB* gcb, SV* item)
{
    room(gcb, 3);  // first: the copy would be left to nobody
    SV* copy = sv_new_undef(gcb, 0);
    sv_assign(gcb, copy, item);
    save_put_ptr(gcb, item);
    save_put_ptr(gcb, copy);
    save_put_i32(gcb, SAVE_ITEM);
}

void save_push_list(PERLGCB* gcb, SV** items, int32_t n)
{
    for (int32_t i = 1; i <= n; i++)
        save_push_item(gcb, items[i]);
}

namespace {

void push_i32_at(PERLGCB* gcb, int32_t value, void* addr, SaveKind kind)
{
    room(gcb, 3);
    save_put_i32(gcb, value);
    save_put_ptr(gcb, addr);
    save_put_i32(gcb, kind);
}

void push_ptr_at(PERLGCB* gcb, void* value, void* addr, SaveKind kind)
{
    room(gcb, 3);
    save_put_ptr(gcb, value);
    save_put_ptr(gcb, addr);
    save_put_i32(gcb, kind);
}

void push_one(PERLGCB* gcb, void* operand, SaveKind kind)
{
    room(gcb, 2);
    save_put_ptr(gcb, operand);
    save_put_i32(gcb, kind);
}

}  // namespace

void save_push_int(PERLGCB* gcb, int32_t* addr) { push_i32_at(gcb, *addr, addr, SAVE_INT); }
void save_push_i32(PERLGCB* gcb, int32_t* addr) { push_i32_at(gcb, *addr, addr, SAVE_I32); }

bool save_holds_i32_at(const PERLGCB* gcb, int32_t at, const int32_t* addr)
{
    return at >= 0 && at + 3 <= gcb->savestack_ix && gcb->savestack[at + 1].ptr == addr &&
           gcb->savestack[at + 2].i32 == SAVE_I32;
}
void save_push_i16(PERLGCB* gcb, int16_t* addr) { push_i32_at(gcb, *addr, addr, SAVE_I16); }
void save_push_i8(PERLGCB* gcb, int8_t* addr) { push_i32_at(gcb, *addr, addr, SAVE_I8); }

void save_push_iv(PERLGCB* gcb, int64_t* addr)
{
    room(gcb, 3);
    save_put_i64(gcb, *addr);
    save_put_ptr(gcb, addr);
    save_put_i32(gcb, SAVE_IV);
}

void save_push_value_ptr(PERLGCB* gcb, SV** addr) { push_ptr_at(gcb, *addr, addr, SAVE_VALUE_PTR); }
void save_push_hash_ptr(PERLGCB* gcb, HV** addr) { push_ptr_at(gcb, *addr, addr, SAVE_HASH_PTR); }
void save_push_string_ptr(PERLGCB* gcb, char** addr) { push_ptr_at(gcb, *addr, addr, SAVE_STRING_PTR); }
void save_push_generic_ptr(PERLGCB* gcb, void** addr) { push_ptr_at(gcb, *addr, addr, SAVE_GENERIC_PTR); }

void save_push_release_value(PERLGCB* gcb, SV* sv) { push_one(gcb, sv, SAVE_RELEASE); }
void save_push_make_temporary(PERLGCB* gcb, SV* sv) { push_one(gcb, sv, SAVE_MAKE_TEMPORARY); }
// The entry takes over what it is to free: when the stack cannot grow for
// it, that goes at once, before the failure is reported, since no one else
// holds it. Whether the stack has, or could get, room for such an entry.
namespace {
inline bool room_for_one(PERLGCB* gcb)
{
    return gcb->savestack_ix + 2 <= gcb->savestack_max || save_room_for_parks(gcb, 2);
}
}  // namespace

void save_push_free_op_tree(PERLGCB* gcb, OP* op)
{
    if (!room_for_one(gcb)) [[unlikely]] {
        op_free_tree(gcb, op);
        pool_out_of_memory(gcb);
        return;
    }
    push_one(gcb, op, SAVE_FREE_OP);
}

void save_push_free_block(PERLGCB* gcb, void* block)
{
    if (!room_for_one(gcb)) [[unlikely]] {
        pool_free(gcb, block);
        pool_out_of_memory(gcb);
        return;
    }
    push_one(gcb, block, SAVE_FREE_BLOCK);
}

void save_push_clear_pad_entry(PERLGCB* gcb, SV** slot)
{
    room(gcb, 2);
    save_put_i32(gcb, static_cast<int32_t>(slot - gcb->curpad));
    save_put_i32(gcb, SAVE_CLEAR_PAD);
}

void save_push_delete(PERLGCB* gcb, HV* hv, char* key, int32_t klen)
{
    room(gcb, 4);
    save_put_i32(gcb, klen);
    save_put_ptr(gcb, key);
    save_put_ptr(gcb, sv_refinc(as_sv(hv)));
    save_put_i32(gcb, SAVE_DELETE);
}

void save_push_destructor(PERLGCB* gcb, void (*fn)(PERLGCB* gcb, void* arg), void* arg)
{
    room(gcb, 3);
    gcb->savestack[gcb->savestack_ix++].fn_x = fn;
    save_put_ptr(gcb, arg);
    save_put_i32(gcb, SAVE_DESTRUCTOR_X);
}

namespace {

// An element's old value as the entry holds it: the value keeps the slot's
// reference, which the fresh value does not take over, and gets one for
// the entry. A cell's value has no slot's reference: it gets that one too,
// so that the restore counts alike whatever the fetch answers then.
SV* cell_or_slot_refs(SV* value, bool cell)
{
    sv_refinc(value);
    return cell ? sv_refinc(value) : value;
}

}  // namespace

SV* save_push_aelem(PERLGCB* gcb, AV* av, int32_t idx, SV** slot)
{
    room(gcb, 4 + PARK_ROOM);
    SV* sv = sv_new_undef(gcb, 0);
    save_put_ptr(gcb, sv_refinc(as_sv(av)));
    save_put_i32(gcb, idx);
    bool cell = array_fetches_cells(gcb, av);
    save_put_ptr(gcb, cell_or_slot_refs(*slot, cell));
    save_put_i32(gcb, SAVE_ARRAY_ELEMENT);
    return fresh_value(gcb, slot, sv, cell);
}

SV* save_push_helem(PERLGCB* gcb, HV* hv, SV* key, SV** slot)
{
    room(gcb, 4 + PARK_ROOM);
    SV* sv = sv_new_undef(gcb, 0);
    save_put_ptr(gcb, sv_refinc(as_sv(hv)));
    save_put_ptr(gcb, sv_refinc(key));
    bool cell = hash_fetches_cells(gcb, hv);
    save_put_ptr(gcb, cell_or_slot_refs(*slot, cell));
    save_put_i32(gcb, SAVE_HASH_ELEMENT);
    return fresh_value(gcb, slot, sv, cell);
}

void save_push_op(PERLGCB* gcb) { push_one(gcb, gcb->op, SAVE_OP); }

int32_t save_push_alloc(PERLGCB* gcb, int32_t size, int32_t pad)
{
    int32_t start = pad + 8 * gcb->savestack_ix;
    // The sum is taken on 64 bits and divided without sign, so that a size
    // and a pad of 0 give a count of 0.
    uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(size) + pad - 1);
    int32_t count = static_cast<int32_t>(static_cast<uint32_t>(1 + sum / sizeof(save_entry)));
    while (gcb->savestack_ix + count + 2 > gcb->savestack_max)
        save_stack_extend(gcb);
    gcb->savestack_ix += count;
    save_put_i32(gcb, count);
    save_put_i32(gcb, SAVE_ALLOC);
    return start;
}
