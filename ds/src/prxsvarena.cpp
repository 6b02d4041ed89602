// Value heads and their arenas, body cells and their chunks, the upgrade of
// a body to a richer type, and the sweep of all values at destruction.
#include "prxgv.h"
#include "prxio.h"
#include "prxlibc.h"
#include "prxmg.h"
#include "prxnum.h"
#include "prxpad.h"
#include "prxsvint.h"

#include <utility>

#if PRX_POISON_FREED_HEADS
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Body cell geometry of types 1 to 13. Integer, double and reference cells
// are 8 bytes after a chunk head of `head` bytes; the others are bodies
// whose first cell in a chunk holds only the chunk link. `offset` is how far
// the body pointer stands before the cell.
struct BodyKind {
    uint32_t cell;      // cell size
    uint32_t head;      // bytes before the first usable cell
    uint32_t chunk;     // chunk size
    uint32_t offset;    // body pointer = cell - offset
};

constexpr uint32_t CHUNK_LIMIT = 1008;
constexpr uint32_t chunk_of(uint32_t cell) { return CHUNK_LIMIT / cell * cell; }

constexpr BodyKind BODY_KINDS[14] = {
    {0, 0, 0, 0},
    {8, offsetof(PVIV, iv), CHUNK_LIMIT, offsetof(PVIV, iv)},     // IV
    {8, offsetof(PVNV, nv), CHUNK_LIMIT, offsetof(PVNV, nv)},     // NV
    {8, 24, CHUNK_LIMIT, offsetof(PV, pv)},                       // RV
    {sizeof(PV), sizeof(PV), chunk_of(sizeof(PV)), 0},
    {sizeof(PVIV), sizeof(PVIV), chunk_of(sizeof(PVIV)), 0},
    {sizeof(PVNV), sizeof(PVNV), chunk_of(sizeof(PVNV)), 0},
    {sizeof(PVMG), sizeof(PVMG), chunk_of(sizeof(PVMG)), 0},
    {sizeof(PVBM), sizeof(PVBM), chunk_of(sizeof(PVBM)), 0},
    {sizeof(PVLV), sizeof(PVLV), chunk_of(sizeof(PVLV)), 0},
    {sizeof(PVAV), sizeof(PVAV), chunk_of(sizeof(PVAV)), 0},
    {sizeof(PVHV), sizeof(PVHV), chunk_of(sizeof(PVHV)), 0},
    {sizeof(PVCV), sizeof(PVCV), chunk_of(sizeof(PVCV)), 0},
    {sizeof(PVGV), sizeof(PVGV), chunk_of(sizeof(PVGV)), 0},
};
static_assert(chunk_of(sizeof(PV)) == 1008 && chunk_of(sizeof(PVIV)) == 992);
static_assert(chunk_of(sizeof(PVNV)) == 1000 && chunk_of(sizeof(PVMG)) == 1008);
static_assert(chunk_of(sizeof(PVHV)) == 968 && chunk_of(sizeof(PVCV)) == 1008 && chunk_of(sizeof(PVGV)) == 960);
static_assert(SVt_PVGV == SVt_PVCV + 1, "glob bodies are the last kind kept in chunks");
// body_take_of (prxsvint.h) steps through a chunk by the body record's size,
// next_link by this table's.
static_assert(BODY_KINDS[SVt_PV].cell == sizeof(PV) && BODY_KINDS[SVt_PVMG].cell == sizeof(PVMG) &&
              BODY_KINDS[SVt_PVGV].cell == sizeof(PVGV));
static_assert(sizeof(SV) * 63 == SV_ARENA_BYTES);
// sv_free_body (prxsvint.h) finds the cells by the same offsets, and the
// start-up image the free cells by the same sizes.
static_assert([] {
    for (uint32_t t = 0; t < 14; t++)
        if (BODY_KINDS[t].offset != BODY_CELL_OFFSET[t] || BODY_KINDS[t].cell != BODY_CELL_SIZE[t])
            return false;
    return true;
}());

// Reserve blocks: a copy of the start-up image starts with the body chunks
// the start-up left, and most kinds it uses run out at once (each needs a
// chunk in every copy); their chunks share pool blocks of this size instead
// of taking one each. The start-up itself takes its chunks from the pool,
// so that the image holds no reserve's untaken room.
constexpr uint64_t RESERVE_BYTES = 8 * 1024;
constexpr uint64_t RESERVE_HEAD = 16;  // the chain link, padded: chunks keep the pool's alignment
static_assert(RESERVE_HEAD + CHUNK_LIMIT <= RESERVE_BYTES);

// A chunk of `bytes` (rounded to 16) from the newest reserve block, or from
// a new one when it has no room left (the rest of the old one is not used).
char* reserve_chunk(PERLGCB* gcb, uint32_t bytes)
{
    uint64_t size = (bytes + uint64_t{15}) & ~uint64_t{15};
    char* chunk = gcb->body_reserve;
    if (!chunk || static_cast<uint64_t>(gcb->body_reserve_end - chunk) < size) {
        char* block = static_cast<char*>(pool_malloc(gcb, RESERVE_BYTES));
        *reinterpret_cast<void**>(block) = gcb->body_reserve_chain;
        gcb->body_reserve_chain = block;
        gcb->body_reserve_end = block + RESERVE_BYTES;
        chunk = block + RESERVE_HEAD;
    }
    gcb->body_reserve = chunk + size;
    return chunk;
}

// A new chunk of the body kind becomes the free list; answers its first cell
// (the list's head), whose link marks the whole chunk as its untaken rest
// (body_next_link, prxsvint.h, steps through it). A chunk of its own pool
// block is linked on its kind's chain, which frees it; one of a reserve
// block goes with that block.
[[gnu::noinline]] void* carve_chunk(PERLGCB* gcb, uint32_t type)
{
    const BodyKind& k = BODY_KINDS[type];
    char* chunk;
    if (gcb->image_block) {
        chunk = reserve_chunk(gcb, k.chunk);
    } else {
        chunk = static_cast<char*>(pool_malloc(gcb, k.chunk));
        *reinterpret_cast<void**>(chunk) = gcb->body_chunk_chain[type];
        gcb->body_chunk_chain[type] = chunk;
    }
    char* first = chunk + k.head;
    *reinterpret_cast<uintptr_t*>(first) = reinterpret_cast<uintptr_t>(chunk + k.chunk) | 1u;
    gcb->body_free_list[type] = first;
    return first;
}

// Links a zeroed block as the newest arena and its slots 1 to the last as
// free heads ahead of the free list.
void link_arena(PERLGCB* gcb, void* block, uint32_t size, uint32_t flags)
{
    std::memset(block, 0, size);
    SV* arena = static_cast<SV*>(block);
    uint32_t slots = size / sizeof(SV);
    arena->any = gcb->sv_arena_chain;
    arena->refcnt = slots;
    arena->flags = flags;
    gcb->sv_arena_chain = arena;
    if (slots < 2)
        return;
    gcb->sv_arena_slots += slots - 1;
    for (uint32_t i = 1; i < slots - 1; i++) {
        arena[i].any = &arena[i + 1];
        arena[i].flags = SVt_FREED;
    }
    arena[slots - 1].any = gcb->sv_free_heads;
    arena[slots - 1].flags = SVt_FREED;
    gcb->sv_free_heads = &arena[1];
}

// Walks every live head (type byte not 0xFF, count not 0) of every arena.
// A freed head may be held poisoned: only its flags are read.
template <class Fn>
void for_each_live(PERLGCB* gcb, Fn&& fn)
{
    ArenaWalk walk = arena_walk_start(gcb);
    while (SV* sv = arena_walk_next(&walk))
        if (!sv_head_freed(sv) && sv->refcnt != 0)
            fn(sv);
}

void* body_pointer(void* cell, uint32_t type) { return static_cast<char*>(cell) - BODY_KINDS[type].offset; }

// What follows the free list's first cell once it is taken.
inline void* next_link(void* cell, uint32_t type) { return body_next_link(cell, BODY_KINDS[type].cell); }

// A cell of the body kind from its free list, carving a chunk when the list
// is empty.
inline void* take_cell(PERLGCB* gcb, uint32_t type)
{
    void* cell = gcb->body_free_list[type];
    if (!cell)
        cell = carve_chunk(gcb, type);
    gcb->body_free_list[type] = next_link(cell, type);
    return cell;
}

}  // namespace

void* body_take(PERLGCB* gcb, uint32_t type) { return take_cell(gcb, type); }

namespace {

template <class T>
T* new_single_body(PERLGCB* gcb)
{
    T* body = static_cast<T*>(pool_malloc(gcb, sizeof(T)));
    zero_fixed<sizeof(T)>(body);
    return body;
}

// A cell of a chunk kind made the body of a value that had none: every
// field zero, an array's fill and max -1. Answers the body pointer. The
// general upgrade starts every chunk body it carries contents into from
// this (fresh_body), so that an undef's first body and a carried one
// differ only by what is carried.
[[gnu::always_inline]] inline void* init_cell(void* cell, uint32_t type)
{
    switch (type) {
    case SVt_PV: zero_fixed<sizeof(PV)>(cell); return cell;
    case SVt_PVIV: zero_fixed<sizeof(PVIV)>(cell); return cell;
    case SVt_PVNV: zero_fixed<sizeof(PVNV)>(cell); return cell;
    case SVt_PVMG: zero_fixed<sizeof(PVMG)>(cell); return cell;
    case SVt_PVBM: zero_fixed<sizeof(PVBM)>(cell); return cell;
    case SVt_PVLV: zero_fixed<sizeof(PVLV)>(cell); return cell;
    case SVt_PVAV: {
        zero_fixed<sizeof(PVAV)>(cell);
        PVAV* b = static_cast<PVAV*>(cell);
        b->fill = -1;
        b->max = -1;
        return b;
    }
    case SVt_PVHV: zero_fixed<sizeof(PVHV)>(cell); return cell;
    case SVt_PVCV: zero_fixed<sizeof(PVCV)>(cell); return cell;
    case SVt_PVGV: zero_fixed<sizeof(PVGV)>(cell); return cell;
    default:  // the 8-byte cells of IV, NV and RV
        *static_cast<uint64_t*>(cell) = 0;
        return body_pointer(cell, type);
    }
}

// A fresh body of the chunk kind B, as an undef's first body is made.
template <class B>
B* fresh_body(PERLGCB* gcb, uint32_t type)
{
    return static_cast<B*>(init_cell(take_cell(gcb, type), type));
}

// The flags of an undef that got its first body: those the general path
// leaves.
inline uint32_t first_body_flags(uint32_t flags, uint32_t type)
{
    flags = (flags & ~0xFFu) | type;
    if (type == SVt_PVIV) {
        if (flags & (SVf_IOK | SVf_NOK))
            flags |= SVf_IOK | SVp_IOK;
        flags &= ~(SVf_NOK | SVp_NOK);
    }
    return flags;
}

// The body of a value that had none; a handle's page length is 60. Null for
// a type out of range.
void* first_body(PERLGCB* gcb, uint32_t type)
{
    if (type - 1 < SVt_PVGV)
        return init_cell(take_cell(gcb, type), type);
    if (type == SVt_PVFM)
        return new_single_body<PVFM>(gcb);
    if (type == SVt_PVIO) {
        PVIO* b = new_single_body<PVIO>(gcb);
        b->page_len = 60;
        return b;
    }
    return nullptr;
}

// An undef's first body of a chunk kind whose free list is empty. A failure
// to get the chunk leaves the value as it was.
[[gnu::noinline]] int32_t first_body_in_new_chunk(PERLGCB* gcb, SV* sv, uint32_t type)
{
    void* cell = carve_chunk(gcb, type);
    gcb->body_free_list[type] = next_link(cell, type);
    sv->any = init_cell(cell, type);
    sv->flags = first_body_flags(sv->flags, type);
    return 1;
}

// Every upgrade but an undef's first body from a free list: mostly the old
// contents carried over.
[[gnu::noinline]] int32_t upgrade_carrying(PERLGCB* gcb, SV* sv, uint32_t type);

}  // namespace


#if PRX_POISON_FREED_HEADS
namespace {
void quarantine_release_oldest(PERLGCB* gcb);
}
#endif

SV* sv_take_head_slow(PERLGCB* gcb)
{
#if PRX_POISON_FREED_HEADS
    // The quarantine never makes the arenas grow: with the free list empty
    // the oldest held head is taken before a spare block or a new arena, so
    // the pool holds what the other builds hold.
    if (!gcb->sv_free_heads && gcb->sv_quarantine_oldest)
        quarantine_release_oldest(gcb);
#endif
    if (!gcb->sv_free_heads) {
        if (gcb->sv_spare_block) {
            void* block = gcb->sv_spare_block;
            uint32_t size = gcb->sv_spare_size;
            gcb->sv_spare_block = nullptr;
            gcb->sv_spare_size = 0;
            link_arena(gcb, block, size, 0);
        }
        if (!gcb->sv_free_heads)
            link_arena(gcb, pool_malloc(gcb, SV_ARENA_BYTES), SV_ARENA_BYTES, 0);
    }
    return take_head(gcb);
}

SV* sv_new_head(PERLGCB* gcb) { return take_head(gcb); }

namespace {

// A release that gives back at least this many heads, and at least a
// quarter of the arenas' slots, has the free list put in the arenas' order.
constexpr uint32_t REORDER_MIN_HEADS = 4096;
constexpr uint64_t REORDER_SLOT_SHARE = 4;

// The free list relinked in the arenas' order, oldest arena first and each
// one's slots upward: the heads handed out next lie side by side. Every
// head on the list is of the freed type, and one of that type is off it
// only on its way there (a head being freed, or one held back in the
// sanitizer builds). When the arenas hold as many heads of the list's
// flags as the list holds heads (the slots less the live and the held
// heads), they are the list, and a pass in the arenas' order counts them
// without the walk down the list, whose heads lie apart. Else the heads on
// the list are marked first, with flags no other head has (the freed type
// and an integer), for as long as this runs.
void relink_free_heads(PERLGCB* gcb)
{
    uint64_t freed = 0;
    for (SV* arena = gcb->sv_arena_chain; arena; arena = static_cast<SV*>(arena->any))
        for (uint32_t i = 1; i < arena->refcnt; i++)
            freed += sv_head_flags(&arena[i]) == SVt_FREED;
    uint32_t listed_flags = SVt_FREED;
    if (freed != gcb->sv_arena_slots - gcb->sv_live_count - gcb->sv_quarantine_count) {
        listed_flags = uint32_t{SVt_FREED} | SVf_IOK;
        for (SV* sv = gcb->sv_free_heads; sv; sv = static_cast<SV*>(sv->any))
            sv->flags = listed_flags;
    }
    SV* list = nullptr;
    for (SV* arena = gcb->sv_arena_chain; arena; arena = static_cast<SV*>(arena->any)) {
        for (uint32_t i = arena->refcnt; i-- > 1;) {
            SV* sv = &arena[i];
            if (sv_head_flags(sv) != listed_flags)
                continue;
            sv->flags = SVt_FREED;
            sv->any = list;
            list = sv;
        }
    }
    gcb->sv_free_heads = list;
}

// Whether the heads the free list hands out next lie apart, each about a
// cache line of its own: of the first few, three in four a line or more
// from the one before. They were freed last, and are read from the cache.
// Heads two or three to a line are not worth the walk.
bool next_heads_apart(PERLGCB* gcb)
{
    constexpr uintptr_t LINE = 64;
    constexpr int32_t LOOK = 256;
    int32_t far = 0, n = 0;
    SV* prev = gcb->sv_free_heads;
    for (SV* sv = prev ? static_cast<SV*>(prev->any) : nullptr; sv && n < LOOK;
         prev = sv, sv = static_cast<SV*>(sv->any), n++)
        far += reinterpret_cast<uintptr_t>(sv) - reinterpret_cast<uintptr_t>(prev) + LINE > 2 * LINE;
    return far >= LOOK / 4 * 3;
}

}  // namespace

void sv_heads_released(PERLGCB* gcb, uint32_t live_before)
{
    uint32_t live = gcb->sv_live_count;
    if (live >= live_before)
        return;
    uint32_t freed = live_before - live;
    if (freed >= REORDER_MIN_HEADS && freed * REORDER_SLOT_SHARE >= gcb->sv_arena_slots && next_heads_apart(gcb))
        relink_free_heads(gcb);
}

#if PRX_POISON_FREED_HEADS

namespace {

// Freed heads held back from reuse: enough that a value freed by mistake is
// not taken again by the time its holder touches it (a statement, a call,
// a loop's round), few enough that memory stays flat. The arenas' own free
// heads go first: the held ones are taken only when those run out.
constexpr uint32_t QUARANTINE_HEADS = 4096;

// The oldest held head goes back on the free list, unpoisoned.
void quarantine_release_oldest(PERLGCB* gcb)
{
    SV* sv = gcb->sv_quarantine_oldest;
    ASAN_UNPOISON_MEMORY_REGION(sv, sizeof(SV));
    gcb->sv_quarantine_oldest = static_cast<SV*>(sv->any);
    if (!gcb->sv_quarantine_oldest)
        gcb->sv_quarantine_newest = nullptr;
    gcb->sv_quarantine_count--;
    sv->any = gcb->sv_free_heads;
    gcb->sv_free_heads = sv;
}

}  // namespace

// Reads a head that may be held poisoned.
__attribute__((no_sanitize_address)) uint32_t sv_head_flags(const SV* sv) { return sv->flags; }

// A head freed once global destruction is under way (dirty) is held but not
// poisoned: its sweeps let go of globs that hold objects once more than
// their owners did, and the last one releases every value once, those an
// aggregate still holds among them; the owner's own release then meets
// them freed, by design (a value at 0 that the last sweep meets again is
// passed over).
void sv_quarantine_head(PERLGCB* gcb, SV* sv)
{
    sv->any = nullptr;
    if (SV* newest = gcb->sv_quarantine_newest) {
        bool poisoned = __asan_address_is_poisoned(newest);
        ASAN_UNPOISON_MEMORY_REGION(newest, sizeof(SV));
        newest->any = sv;
        if (poisoned)
            ASAN_POISON_MEMORY_REGION(newest, sizeof(SV));
    } else {
        gcb->sv_quarantine_oldest = sv;
    }
    gcb->sv_quarantine_newest = sv;
    if (!gcb->dirty && !gcb->sv_clean_all)
        ASAN_POISON_MEMORY_REGION(sv, sizeof(SV));
    if (++gcb->sv_quarantine_count > QUARANTINE_HEADS)
        quarantine_release_oldest(gcb);
}

void sv_quarantine_empty(PERLGCB* gcb)
{
    while (gcb->sv_quarantine_oldest)
        quarantine_release_oldest(gcb);
    gcb->sv_quarantine_count = 0;
}

#endif

namespace {

// A new undef with a string body of room for size bytes and the nul.
[[gnu::noinline]] SV* new_undef_with_room(PERLGCB* gcb, uint64_t size)
{
    SV* sv = take_head(gcb);
    sv_upgrade_body(gcb, sv, SVt_PV);
    sv_grow_buffer(gcb, sv, size + 1);
    return sv;
}

}  // namespace

SV* sv_new_undef(PERLGCB* gcb, uint64_t size)
{
    if (size)
        return new_undef_with_room(gcb, size);
    return take_head(gcb);
}

void sv_arena_add_block(PERLGCB* gcb, void* block, uint32_t size, uint32_t flags)
{
    link_arena(gcb, block, size, flags);
}

int32_t sv_upgrade_body(PERLGCB* gcb, SV* sv, uint32_t type)
{
    // Most upgrades give an undef its first body from a chunk kind's free
    // list: nothing to carry over, nothing to allocate.
    uint32_t flags = sv->flags;
    if ((flags & (0xFFu | SVf_OOK)) == SVt_NULL && type - 1 < SVt_PVGV) {
        void* cell = gcb->body_free_list[type];
        if (!cell) [[unlikely]]
            return first_body_in_new_chunk(gcb, sv, type);
        gcb->body_free_list[type] = next_link(cell, type);
        sv->any = init_cell(cell, type);
        sv->flags = first_body_flags(flags, type);
        return 1;
    }
    return upgrade_carrying(gcb, sv, type);
}

namespace {

// A new body of type, as upgrade_carrying fills it: a cell of the small
// kinds, a fresh body of the chunk kinds, a body of its own for a format or
// a handle.
void* take_body_of(PERLGCB* gcb, uint32_t type)
{
    switch (type) {
    case SVt_IV:
    case SVt_NV:
    case SVt_RV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        return body_take(gcb, type);
    case SVt_PVBM:
        return fresh_body<PVBM>(gcb, type);
    case SVt_PVLV:
        return fresh_body<PVLV>(gcb, type);
    case SVt_PVAV:
        return fresh_body<PVAV>(gcb, type);
    case SVt_PVHV:
        return fresh_body<PVHV>(gcb, type);
    case SVt_PVCV:
        return fresh_body<PVCV>(gcb, type);
    case SVt_PVGV:
        return fresh_body<PVGV>(gcb, type);
    case SVt_PVFM:
        return new_single_body<PVFM>(gcb);
    case SVt_PVIO:
        return new_single_body<PVIO>(gcb);
    default:
        return nullptr;
    }
}

int32_t upgrade_carrying(PERLGCB* gcb, SV* sv, uint32_t type)
{
    uint32_t old = sv_type(sv);
    if (old == type)
        return 1;
    if (old > SVt_PVMG)
        fatal_error(gcb, "Can't upgrade that kind of scalar");
    // An undef's first body that needs an allocation (a new chunk, a format
    // or a handle). Until the body is in place the value is a bare undef.
    if (old == SVt_NULL && type - 1 < SVt_PVIO && !(sv->flags & SVf_OOK)) {
        uint32_t kept_flags = sv->flags;
        sv->flags &= ~(0xFFu | SV_VALUE_FLAGS | SVf_OOK | SV_MAGIC_FLAGS | SVs_OBJECT);
        sv->any = first_body(gcb, type);
        sv->flags = first_body_flags(kept_flags, type);
        return 1;
    }
    if (type < SVt_PVIV && (sv->flags & SVf_OOK))
        sv_undo_offset(gcb, sv);

    char* pv = nullptr;
    uint64_t cur = 0, len = 0;
    int64_t iv = 0;
    double nv = 0.0;
    MAGIC* magic = nullptr;
    HV* stash = nullptr;
    switch (old) {
    case SVt_NULL:
        break;
    case SVt_IV:
        iv = sv_iv(sv);
        nv = static_cast<double>(iv);
        if (type == SVt_NV)
            type = SVt_PVNV;
        else if (type < SVt_PVIV)
            type = SVt_PVIV;
        break;
    case SVt_NV:
        nv = sv_nv(sv);
        iv = nv_to_iv(gcb, nv);
        if (type < SVt_PVNV)
            type = SVt_PVNV;
        break;
    case SVt_RV:
        pv = reinterpret_cast<char*>(sv_rv(sv));
        iv = static_cast<int64_t>(reinterpret_cast<uintptr_t>(pv));
        nv = static_cast<double>(static_cast<uint64_t>(iv));
        break;
    default: {
        PVMG* b = sv_body(sv);
        pv = b->pv;
        // Carried as unsigned 32-bit quantities.
        cur = static_cast<uint32_t>(b->cur);
        len = static_cast<uint32_t>(b->len);
        if (old >= SVt_PVIV)
            iv = b->iv;
        if (old >= SVt_PVNV)
            nv = b->nv;
        if (old >= SVt_PVMG) {
            magic = b->magic;
            stash = b->stash;
        }
        // A value with a string is never cut down to a bare number, whose
        // cell has no room for the string (it would be lost with its
        // buffer): the body that holds the number keeps the string too, and
        // a value past that body keeps its own.
        if (type == SVt_IV || type == SVt_NV) {
            uint32_t holds = type == SVt_IV ? SVt_PVIV : SVt_PVNV;
            type = old > holds ? old : holds;
        }
        break;
    }
    }
    // A target of 0 can only remain for types 3, 5, 6 and 7; refuse it while
    // the value is still intact.
    if (type == SVt_NULL)
        fatal_error(gcb, "Can't upgrade to undef");
    if (type == old)
        return 1;
    // The new body is taken while the value is still whole: a failure to
    // take it unwinds with the old body and its buffer in place.
    void* taken = take_body_of(gcb, type);
    uint32_t kept_flags = sv->flags;
    sv_free_body(gcb, sv);
    sv->flags &= ~(0xFFu | SV_VALUE_FLAGS | SVf_OOK | SV_MAGIC_FLAGS | SVs_OBJECT);

    // A string buffer the value owns; a referent or a borrowed buffer is
    // not one.
    bool owns_buffer = old >= SVt_PV && pv && len != 0;
    // The bodies of the magic kinds begin with the fields of PVMG: the old
    // contents go there, and the body becomes the value's.
    auto carry_common = [&](auto* b) {
        b->pv = pv, b->cur = cur, b->len = len, b->iv = iv, b->nv = nv, b->magic = magic, b->stash = stash;
        sv->any = b;
    };
    switch (type) {
    case SVt_IV:
        *static_cast<int64_t*>(taken) = iv;
        sv->any = body_pointer(taken, type);
        break;
    case SVt_NV:
        *static_cast<double*>(taken) = nv;
        sv->any = body_pointer(taken, type);
        break;
    case SVt_RV:
        *static_cast<char**>(taken) = pv;
        sv->any = body_pointer(taken, type);
        break;
    case SVt_PV:
        *static_cast<PV*>(taken) = PV{pv, cur, len};
        sv->any = taken;
        break;
    case SVt_PVIV:
        *static_cast<PVIV*>(taken) = PVIV{pv, cur, len, iv};
        sv->any = taken;
        break;
    case SVt_PVNV:
        *static_cast<PVNV*>(taken) = PVNV{pv, cur, len, iv, nv};
        sv->any = taken;
        break;
    case SVt_PVMG:
        *static_cast<PVMG*>(taken) = PVMG{pv, cur, len, iv, nv, magic, stash};
        sv->any = taken;
        break;
    case SVt_PVBM:
        carry_common(static_cast<PVBM*>(taken));
        break;
    case SVt_PVLV:
        carry_common(static_cast<PVLV*>(taken));
        break;
    case SVt_PVAV: {
        if (owns_buffer)
            pool_free(gcb, pv);
        PVAV* b = static_cast<PVAV*>(taken);
        b->magic = magic;
        b->stash = stash;
        sv->any = b;
        break;
    }
    case SVt_PVHV: {
        if (owns_buffer)
            pool_free(gcb, pv);
        PVHV* b = static_cast<PVHV*>(taken);
        b->magic = magic;
        b->stash = stash;
        sv->any = b;
        break;
    }
    case SVt_PVCV:
        carry_common(static_cast<PVCV*>(taken));
        break;
    case SVt_PVGV:
        carry_common(static_cast<PVGV*>(taken));
        break;
    case SVt_PVFM:
        carry_common(static_cast<PVFM*>(taken));
        break;
    case SVt_PVIO: {
        PVIO* b = static_cast<PVIO*>(taken);
        carry_common(b);
        b->page_len = 60;
        break;
    }
    default:
        break;
    }
    sv->flags = (kept_flags & ~0xFFu) | type;
    if (type == SVt_PVIV) {
        if (sv->flags & (SVf_IOK | SVf_NOK)) {
            if (sv->flags & SVf_OOK)
                sv_undo_offset(gcb, sv);
            sv->flags |= SVf_IOK | SVp_IOK;
        }
        sv->flags &= ~(SVf_NOK | SVp_NOK);
    }
    return 1;
}

// The object sweep's pass over references: each reference to an object lets
// go of it. Answers how many it found.
int32_t release_object_refs_pass(PERLGCB* gcb)
{
    int32_t found = 0;
    for_each_live(gcb, [&](SV* sv) {
        if ((sv->flags & SVf_ROK) && sv_rv(sv) && (sv_rv(sv)->flags & SVs_OBJECT)) {
            found++;
            sv_release_object_ref(gcb, sv);
        }
    });
    return found;
}

}  // namespace

int32_t sv_release_later_object_refs(PERLGCB* gcb)
{
    gcb->sv_in_clean_objs = 1;
    int32_t found = release_object_refs_pass(gcb);
    gcb->sv_in_clean_objs = 0;
    return found;
}

void sv_release_object_refs(PERLGCB* gcb)
{
    gcb->sv_in_clean_objs = 1;
    release_object_refs_pass(gcb);
    // Globs whose slots hold objects are released once, so that the objects
    // go while the rest of the interpreter still stands.
    for_each_live(gcb, [&](SV* sv) {
        if (sv_type(sv) != SVt_PVGV)
            return;
        GP* gp = static_cast<PVGV*>(sv->any)->gp;
        if (!gp)
            return;
        SV* slots[5] = {gp->gp_sv, as_sv(gp->gp_av), as_sv(gp->gp_hv), as_sv(gp->gp_io), as_sv(gp->gp_cv)};
        for (SV* s : slots)
            if (s && (s->flags & SVs_OBJECT)) {
                sv_release(gcb, sv);
                return;
            }
    });
    gcb->sv_in_clean_objs = 0;
}

int32_t sv_release_all(PERLGCB* gcb)
{
    gcb->sv_clean_all = 1;
    int32_t visited = 0;
    for_each_live(gcb, [&](SV* sv) {
        sv->flags |= SVf_SWEPT;
        sv_release(gcb, sv);
        visited++;
    });
    gcb->sv_clean_all = 0;
    return visited;
}

void sv_arena_free_all(PERLGCB* gcb)
{
    sv_quarantine_empty(gcb);
    for (SV* arena = gcb->sv_arena_chain; arena;) {
        SV* next = static_cast<SV*>(arena->any);
        if (!(arena->flags & SVf_FAKE))
            pool_free(gcb, arena);
        arena = next;
    }
    static constexpr uint32_t order[] = {SVt_IV,   SVt_NV,   SVt_RV,   SVt_PV,   SVt_PVIV, SVt_PVNV,
                                         SVt_PVCV, SVt_PVAV, SVt_PVHV, SVt_PVMG, SVt_PVLV, SVt_PVBM,
                                         SVt_PVGV};
    for (uint32_t type : order) {
        for (void* chunk = gcb->body_chunk_chain[type]; chunk;) {
            void* next = *static_cast<void**>(chunk);
            pool_free(gcb, chunk);
            chunk = next;
        }
        gcb->body_chunk_chain[type] = nullptr;
        gcb->body_free_list[type] = nullptr;
    }
    for (void* block = gcb->body_reserve_chain; block;) {
        void* next = *static_cast<void**>(block);
        pool_free(gcb, block);
        block = next;
    }
    gcb->body_reserve_chain = nullptr;
    gcb->body_reserve = nullptr;
    gcb->body_reserve_end = nullptr;
    for (void* chunk = gcb->hash_entry_arena_chain; chunk;) {
        void* next = *static_cast<void**>(chunk);
        pool_free(gcb, chunk);
        chunk = next;
    }
    gcb->hash_entry_arena_chain = nullptr;
    if (gcb->sv_spare_block)
        pool_free(gcb, gcb->sv_spare_block);
    gcb->sv_spare_block = nullptr;
    gcb->sv_spare_size = 0;
    gcb->sv_arena_chain = nullptr;
    gcb->sv_arena_slots = 0;
    gcb->sv_free_heads = nullptr;
}

void sv_forget_glob(PERLGCB* gcb, GV* gv)
{
    for_each_live(gcb, [&](SV* sv) {
        uint32_t type = sv_type(sv);
        if (type == SVt_PVCV || type == SVt_PVFM) {
            if (cv_body(sv_as<CV>(sv))->gv == gv)
                cv_body(sv_as<CV>(sv))->gv = nullptr;
        } else if (type == SVt_PVIO) {
            // A source filter's data holds its parts in these fields with
            // references: none of them is a glob that goes.
            PVIO* b = io_body(sv_as<IO>(sv));
            for (GV** slot : {&b->top_gv, &b->fmt_gv, &b->bottom_gv})
                if (*slot == gv)
                    *slot = nullptr;
        }
    });
}

void sv_dump_live_values(PERLGCB* gcb)
{
    for_each_live(gcb, [&](SV* sv) {
        prx_fprintf(PRX_STDOUT, "****\n");
        dump_value(gcb, sv);
    });
}
