// The start-up image: the state every bridge interpreter starts in, recorded
// once per host, and the copy of it that a new interpreter is given.
//
// Every interpreter the bridge makes starts the same way: its tables,
// construction and the parse of "-e 0" give the same values every time but
// for where its blocks lie. The host's first interpreter starts itself (a
// host whose call sites keep their patterns never makes another); the
// second start-up in a host is recorded twice,
// each time with all its blocks taken from an arena of its own (one range of
// memory, zero-filled, each block behind a head of its own). The two records
// agree word for word but for the words that hold addresses inside their
// arena, which differ by the distance between the arenas: that tells every
// such address apart from every other value, with no knowledge of the
// records' layouts. A later interpreter is then a copy of the record at its
// own addresses: its control block, and one pool block that holds every
// other block of the start-up, with each address moved there. A start-up
// whose two records differ in any other way (a value that depends on where
// memory lies) leaves no image, and every interpreter starts itself.
//
// A copy takes none of the record's bytes that no code reads (stacks above
// their tops, scratch, freed blocks, untaken cells, the control block's
// unused jump buffer and the error capture's own room), nor the record's
// copies of the module's constant tables, which no code writes: its fields
// name the constant tables themselves. The bridge's compile takes only the working
// part of the rest at once (the stacks' used parts, the free lists, the
// case-fold table), which is all a compile of a constant pattern, its
// matches and its release read; the settled part (the values the start-up
// made) follows when anything may read it (interp_image_complete).
//
// What a copy does not take from the record, it sets as the start-up would:
// its pool and stack floor (interp_alloc), the start time (the host's clock,
// read as the parse reads it) and the case-fold table (made from the host's
// tables, which may change within a host).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "prxbridge.h"
#include "prxhv.h"
#include "prxlibc.h"
#include "prxop.h"
#include "prxperl.h"
#include "prxpool.h"
#include "prxrun.h"
#include "prxscope.h"
#include "prxsv.h"
#include "prxsvint.h"
#include "prxtbl.h"

#if PRX_POISON_PENDING_IMAGE
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The head before every block of a recorded start-up, and so before every
// block inside a copy's image.
struct ImageHead {
    uint64_t size;    // bytes asked for
    uint64_t state;   // BLOCK_LIVE while in use
};
static_assert(sizeof(ImageHead) == 16, "blocks keep the pool's 16-byte alignment");
constexpr uint64_t BLOCK_LIVE = 0x4556494C4B434F4Cull;   // "LOCKLIVE"
constexpr uint64_t BLOCK_FREED = 0x444545524B434F4Cull;  // "LOCKREED"

ImageHead* head_of(void* block) { return static_cast<ImageHead*>(block) - 1; }

constexpr uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t{15}; }

// The start-up takes about 90 KB of blocks; an arena has room for several
// times that. A start-up that does not fit leaves no image.
constexpr uint64_t ARENA_CAPACITY = 512 * 1024;

// Where the control block and the other blocks lie in an arena: the control
// block is its first block.
constexpr uint64_t GCB_AT = sizeof(ImageHead);
constexpr uint64_t GCB_END = GCB_AT + sizeof(PERLGCB);
constexpr uint64_t REST_AT = GCB_AT + round16(sizeof(PERLGCB));

// A recording arena, standing in for the interpreter's pool.
struct Arena {
    host_pool ops;    // first: the funnel calls through it
    uint8_t* base;    // from the host's own pool
    uint64_t used;
    uint64_t capacity;
    bool name_refused;  // the host would not name the record's block, or not name real again after
    bool kept;          // the host kept the name on the record's block: the arena stays (its block's
                        // image_base), freed by the task's next block (interp_image_free_record)
};

void* arena_alloc(host_pool* pool, uint64_t size, uint32_t)
{
    Arena* a = reinterpret_cast<Arena*>(pool);
    uint64_t need = sizeof(ImageHead) + round16(size ? size : 1);
    if (size > a->capacity || need > a->capacity - a->used)
        return nullptr;
    ImageHead* h = reinterpret_cast<ImageHead*>(a->base + a->used);
    h->size = size;
    h->state = BLOCK_LIVE;
    a->used += need;
    return h + 1;  // the arena is zero-filled and never reused
}

int32_t arena_free(host_pool*, void* block, uint64_t, uint32_t)
{
    if (block)
        head_of(block)->state = BLOCK_FREED;
    return 0;
}

// The two regions of a record and of a copy.
enum Region : int { IN_GCB = 0, IN_REST = 1 };

// The two parts of the other blocks of a record: the working part, which a
// copy takes at once, and the settled part, which it may leave out until
// something may read it (find_working says which is which).
enum Part : int { WORKING = 0, SETTLED = 1 };

// The image: the record's bytes with every address word holding its offset
// in the region it points into, and where those words are. One block of the
// host's own pool: this record, the control block's bytes, the other
// blocks' bytes, then the address words of the control block, of the
// working part and of the settled part, each in the order of its place, as
// place * 2 + the region it points into; then the pieces of the working
// part and of the settled part.
struct alignas(16) StartImage {
    uint64_t rest_size;        // bytes of the other blocks, heads included
    uint32_t live;             // of them, blocks alive when the start-up ended
    uint32_t moves[3];         // address words: of the control block, then of each part
    uint32_t pieces[2];        // ranges of the other blocks a copy takes, by part
    // The last copy made of the control block and the working part, its
    // addresses already in place for the regions at last_at: the next copy
    // whose regions lie at the same places (as a pool that reuses its memory
    // gives them) takes it as it is. One copy at a time uses it; others
    // meanwhile copy the image.
    uint8_t* last;             // control block's bytes, then the others'; null until the first copy
    uintptr_t last_at[2];
    bool last_busy;            // taken with an atomic exchange
    const uint8_t* gcb_bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    const uint8_t* rest_bytes() const { return gcb_bytes() + round16(sizeof(PERLGCB)); }
    // The address words of the control block (list 0) or of a part (1 + part).
    const uint32_t* moves_of(int list) const
    {
        const uint32_t* p = reinterpret_cast<const uint32_t*>(rest_bytes() + rest_size);
        for (int i = 0; i < list; i++)
            p += moves[i];
        return p;
    }
    // Each piece of a part as its offset and length, in order.
    const uint32_t* pieces_of(int part) const
    {
        const uint32_t* p = moves_of(3);
        return part == WORKING ? p : p + 2 * pieces[WORKING];
    }
};
static_assert(sizeof(StartImage) % 16 == 0 && std::is_trivially_copyable_v<StartImage>);

// The image of the host the module was last given. The host's first
// interpreter starts itself: a host that keeps one interpreter for all its
// calls never pays for the records. The next one that finds no image records
// it. Recording runs on one thread; others meanwhile start themselves.
enum : int { IMAGE_NONE, IMAGE_WAITING, IMAGE_RECORDING, IMAGE_READY, IMAGE_REFUSED };
constinit std::atomic<int> image_state{IMAGE_NONE};
constinit const StartImage* image = nullptr;

host_pool* host_own_pool() { return g_host_vector ? g_host_vector->allocator : nullptr; }

// A record's control block leaves out what every copy sets for itself.
void clear_own_fields(PERLGCB* gcb)
{
    gcb->pool = nullptr;
    gcb->stack_floor = 0;
    gcb->start_time = 0;
    gcb->image_base = nullptr;
    gcb->image_size = 0;
    gcb->image_live = 0;
    gcb->image_block = nullptr;
}

// Runs a record's work with the arena's control block gcb as the task's
// interpreter (code that runs without an interpreter argument finds it
// under the task), and names real again after. True when the work ran to its
// end and wrote nothing to the captured streams. A name the host would not
// move makes no record (name_refused): where it kept the name on the
// arena's block, that block is marked taken down and its arena stays, for
// the task's next block to replace (interp_alloc, then
// interp_image_free_record). The heads held poisoned in the sanitizer builds
// go back on the free list: the record is read and copied whole, and a copy
// starts with none held.
template <class Work>
bool run_recorded(Arena* a, PERLGCB* gcb, host_task* task, PERLGCB* real, Work&& work)
{
    if (xkNamedBlockSet(task, NAMED_BLOCK_SET, "PERLGCB", 7, gcb) != 0) {
        a->name_refused = true;
        return false;
    }
    bool ok = false;
    try {
        ok = work();
    } catch (const JumpUnwind&) {
        ok = false;
    }
    if (xkNamedBlockSet(task, NAMED_BLOCK_SET, "PERLGCB", 7, real) != 0) {
        a->name_refused = true;
        a->kept = true;
        gcb->name_kept = 1;
        gcb->pool = nullptr;
        gcb->image_base = a->base;  // what interp_image_free_record frees
        return false;
    }
    sv_quarantine_empty(gcb);
    return ok && gcb->out.len == 0 && gcb->err.len == 0 && !gcb->out.buf && !gcb->err.buf;
}

// One start-up with every block from the arena. True when the start-up ran
// to its end and wrote nothing; a name the host would not move makes no
// record, and the next interpreter tries again (run_recorded).
bool record_start(Arena* a, interp_start_fn start, host_task* task, PERLGCB* real)
{
    a->ops = host_pool{&arena_alloc, &arena_free};
    PERLGCB* gcb = static_cast<PERLGCB*>(arena_alloc(&a->ops, sizeof(PERLGCB), POOL_ALLOC_ZERO));
    if (!gcb)
        return false;
    gcb->pool = &a->ops;
    gcb->stack_floor = prx_stack_floor();
    // Every block is the arena's: the funnel frees none to a pool.
    gcb->image_base = a->base;
    gcb->image_size = a->capacity;
    bool ok = run_recorded(a, gcb, task, real, [&] { return start(gcb); });
    if (a->name_refused)
        return false;
    ok = ok && gcb->started;
    clear_own_fields(gcb);
    return ok;
}

uint64_t word_at(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The region an arena offset of a word lies in, or -1 for a head or padding.
int region_of_word(uint64_t at, uint64_t used)
{
    if (at >= GCB_AT && at < GCB_END)
        return IN_GCB;
    if (at >= REST_AT && at < used)
        return IN_REST;
    return -1;
}

// The region an address word points into (its end included), or -1.
int region_of_target(uint64_t off, uint64_t used)
{
    if (off >= GCB_AT && off <= GCB_END)
        return IN_GCB;
    if (off >= REST_AT && off <= used)
        return IN_REST;
    return -1;
}

uint64_t region_start(int region) { return region == IN_GCB ? GCB_AT : REST_AT; }

// The parts of the start-up's blocks that are copies of the module's
// constant tables, which no code writes once the start-up has made them:
// the op and signal tables of the table block (not its case-fold table,
// which rexhost_build_fold writes again). A copy reads the constant tables
// themselves, shared like the rest of the module's static data, and takes
// none of their bytes.
struct SharedTable {
    uint64_t field;     // offset in the control block of the field naming the part
    const void* table;  // the constant table it is a copy of
    uint64_t bytes;
};
constinit const SharedTable shared_tables[] = {
    {offsetof(PERLGCB, op_run_function_table), op_run_function_defaults, sizeof op_run_function_defaults},
    {offsetof(PERLGCB, op_check_table), op_check_defaults, sizeof op_check_defaults},
    {offsetof(PERLGCB, op_name_table), op_name_defaults, sizeof op_name_defaults},
    {offsetof(PERLGCB, op_desc_table), op_desc_defaults, sizeof op_desc_defaults},
    {offsetof(PERLGCB, signal_name_table), signal_name_defaults, sizeof signal_name_defaults},
    {offsetof(PERLGCB, op_args_table), op_args_defaults, sizeof op_args_defaults},
    {offsetof(PERLGCB, signal_number_table), signal_number_defaults, sizeof signal_number_defaults},
};
constexpr int SHARED_COUNT = static_cast<int>(std::size(shared_tables));
static_assert(SHARED_COUNT <= 32);

// The arena offset of the part a shared table's field names in a record.
uint64_t shared_at(const Arena& a, int i)
{
    return word_at(a.base + GCB_AT + shared_tables[i].field) - reinterpret_cast<uintptr_t>(a.base);
}

// The shared tables (bits by index) whose parts a record holds whole, as
// the constant tables' bytes, in its other blocks.
uint32_t shared_parts(const Arena& a)
{
    uint32_t bits = 0;
    for (int i = 0; i < SHARED_COUNT; i++) {
        const SharedTable& t = shared_tables[i];
        uint64_t at = shared_at(a, i);
        if (at >= REST_AT && at < a.used && t.bytes <= a.used - at && std::memcmp(a.base + at, t.table, t.bytes) == 0)
            bits |= uint32_t{1} << i;
    }
    return bits;
}

// The shared tables into whose part the address word at an arena offset
// points (its target off), unless it is that table's own field: such a
// part is read through another address, and is copied after all.
uint32_t pointed_into(const Arena& a, uint32_t shared, uint64_t word, uint64_t off)
{
    uint32_t bits = 0;
    for (int i = 0; i < SHARED_COUNT; i++) {
        if (!(shared >> i & 1) || word == GCB_AT + shared_tables[i].field)
            continue;
        uint64_t at = shared_at(a, i);
        if (off >= at && off < at + shared_tables[i].bytes)
            bits |= uint32_t{1} << i;
    }
    return bits;
}

// The shared table whose field is the control block's word at an arena
// offset, or -1.
int shared_field(uint32_t shared, uint64_t word)
{
    for (int i = 0; i < SHARED_COUNT; i++)
        if ((shared >> i & 1) && word == GCB_AT + shared_tables[i].field)
            return i;
    return -1;
}

// The untaken rest of a chunk at the end of a free list: its first cell
// (the list's last, whose link is the chunk's end with the low bit set) and
// that end; false when the list has no such cell.
bool untaken_rest(const void* list, const uint8_t** cell, const uint8_t** end)
{
    for (uintptr_t link = reinterpret_cast<uintptr_t>(list); link; link = *reinterpret_cast<const uintptr_t*>(link)) {
        uintptr_t next = *reinterpret_cast<const uintptr_t*>(link);
        if (next & 1u) {
            *cell = reinterpret_cast<const uint8_t*>(link);
            *end = reinterpret_cast<const uint8_t*>(next & ~uintptr_t{1});
            return true;
        }
    }
    return false;
}

// Ranges of a record's other blocks that no code reads before it writes
// them: each stack above its top, the op registry's scratch and its
// entries above the top, the untaken rest of each body chunk and a spare
// block for heads, the case-fold table's whole words (the copy makes the
// table, as interp_image_copy says), and the blocks the start-up freed (the funnel
// never hands an image block out again); and the shared tables' parts,
// which a copy does not read. A copy leaves them as its pool gave them, as
// the start-up's own blocks come from the pool unfilled. At most this many;
// a range past them is copied.
constexpr int HOLES_MAX = 48;
// A freed block smaller than this is copied with its neighbours.
constexpr uint64_t FREED_HOLE_MIN = 64;
struct Range {
    uint64_t at, end;  // arena offsets
};

// Sorts ranges and joins those that meet; answers how many are left.
int join_ranges(Range* ranges, int n)
{
    std::sort(ranges, ranges + n, [](const Range& x, const Range& y) { return x.at < y.at; });
    int kept = 0;
    for (int i = 0; i < n; i++) {
        if (kept > 0 && ranges[i].at <= ranges[kept - 1].end) {
            if (ranges[i].end > ranges[kept - 1].end)
                ranges[kept - 1].end = ranges[i].end;
        } else {
            ranges[kept++] = ranges[i];
        }
    }
    return kept;
}

int find_holes(const Arena& a, uint32_t shared, Range* holes)
{
    const PERLGCB* g = reinterpret_cast<const PERLGCB*>(a.base + GCB_AT);
    const uintptr_t base = reinterpret_cast<uintptr_t>(a.base);
    int n = 0;
    auto add_range = [&](uint64_t at, uint64_t end) {
        at = (at + 7) & ~uint64_t{7};
        end &= ~uint64_t{7};
        if (at >= REST_AT && at < end && end <= a.used && n < HOLES_MAX)
            holes[n++] = Range{at, end};
    };
    auto add = [&](const void* from, const void* to) {
        add_range(reinterpret_cast<uintptr_t>(from) - base, reinterpret_cast<uintptr_t>(to) - base);
    };
    if (const stack_level* si = g->current_level)
        add(si->si_cxstack + si->si_cxix + 1, si->si_cxstack + si->si_cxmax + 1);
    add(g->arg_sp + 1, g->arg_max + 1);
    add(g->mark_sp + 1, g->mark_max);
    add(g->scope_stack + g->scope_ix, g->scope_stack + g->scope_max);
    add(g->savestack + g->savestack_ix, g->savestack + g->savestack_max);
    add(g->temps + g->temps_ix + 1, g->temps + g->temps_max);
    add(g->return_stack + g->return_ix, g->return_stack + g->return_max);
    add(g->op_registry + g->op_registry_top, g->op_registry + g->op_registry_cap);
    add(g->op_registry_walk, g->op_registry_walk + g->op_registry_cap);
    if (g->fold_table)
        add(g->fold_table, g->fold_table + 256);
    for (int i = 0; i < SHARED_COUNT; i++)
        if (shared >> i & 1)
            add_range(shared_at(a, i), shared_at(a, i) + shared_tables[i].bytes);
    // The untaken rest of a chunk but for its first cell's link, and the
    // spare block that the head arena will be carved from (which
    // link_arena fills whole).
    for (const void* list : g->body_free_list)
        if (const uint8_t *cell, *end; untaken_rest(list, &cell, &end))
            add(cell + sizeof(uintptr_t), end);
    if (g->sv_spare_block)
        add(g->sv_spare_block, static_cast<const uint8_t*>(g->sv_spare_block) + g->sv_spare_size);
    // The untaken room of the newest reserve block, which carve_chunk
    // writes before anything reads it.
    if (g->body_reserve)
        add(g->body_reserve, g->body_reserve_end);
    // A freed block's bytes, not its head.
    for (uint64_t at = REST_AT; at < a.used;) {
        const ImageHead* h = reinterpret_cast<const ImageHead*>(a.base + at);
        uint64_t start = at + sizeof(ImageHead), size = round16(h->size ? h->size : 1);
        if (h->state != BLOCK_LIVE && size >= FREED_HOLE_MIN)
            add_range(start, start + size);
        at = start + size;
    }
    return join_ranges(holes, n);
}

// The working part of a record's other blocks: what the compile of a
// constant pattern, a match and the release read or write there, in whole
// words. Each stack below its top, the current stack level and its frames
// up to the top one, the op registry's entries, the case-fold table (a hole
// but for the words it shares with the rest of its block, as it need not
// start or end on a word), and the free lists: a free head, hash entry or body cell whole, a chunk's
// untaken rest and the spare block for heads (holes both, but for the
// rest's first link, where the holes have room for them). Everything else
// there is the settled part: the values the start-up made and what they
// own, and the heads of the blocks, which only a free or a move of an image
// block reads. Nothing may be written there before it is in place, which
// would undo the write.
// Answers the ranges (arena offsets, sorted and joined) in a block of the
// host's own pool, or null when memory is short; *count their number.
Range* find_working(const Arena& a, host_pool* hp, const Range* extra, int extra_count, int* count)
{
    const PERLGCB* g = reinterpret_cast<const PERLGCB*>(a.base + GCB_AT);
    const uintptr_t base = reinterpret_cast<uintptr_t>(a.base);
    uint64_t links = 0;
    for (const SV* h = g->sv_free_heads; h; h = static_cast<const SV*>(h->any))
        links++;
    for (const hash_entry* e = g->hash_entry_free_list; e; e = e->next)
        links++;
    for (const void* cell : g->body_free_list)
        for (uintptr_t link = reinterpret_cast<uintptr_t>(cell); link; link = *reinterpret_cast<const uintptr_t*>(link)) {
            links++;
            if (*reinterpret_cast<const uintptr_t*>(link) & 1u)
                break;
        }
    constexpr int FIXED = 12;  // the stacks, the level and its frames, the registry, the fold table, the spare block
    if (links > static_cast<uint64_t>(INT32_MAX - FIXED - extra_count))
        return nullptr;
    const int most = static_cast<int>(links) + FIXED + extra_count;
    Range* ranges = static_cast<Range*>(hp->alloc(hp, static_cast<uint64_t>(most) * sizeof(Range), POOL_ALLOC));
    if (!ranges)
        return nullptr;
    int n = 0;
    auto add = [&](const void* from, const void* to) {
        uint64_t at = (reinterpret_cast<uintptr_t>(from) - base) & ~uint64_t{7};
        uint64_t end = (reinterpret_cast<uintptr_t>(to) - base + 7) & ~uint64_t{7};
        if (at >= REST_AT && at < end && end <= a.used)
            ranges[n++] = Range{at, end};
    };
    if (const stack_level* si = g->current_level) {
        add(si, si + 1);
        add(si->si_cxstack, si->si_cxstack + si->si_cxix + 1);
    }
    add(g->arg_base, g->arg_sp + 1);
    add(g->mark_stack, g->mark_sp + 1);
    add(g->scope_stack, g->scope_stack + g->scope_ix);
    add(g->savestack, g->savestack + g->savestack_ix);
    add(g->temps, g->temps + g->temps_ix + 1);
    add(g->return_stack, g->return_stack + g->return_ix);
    add(g->op_registry, g->op_registry + g->op_registry_top);
    if (g->fold_table)
        add(g->fold_table, g->fold_table + 256);
    for (const SV* h = g->sv_free_heads; h; h = static_cast<const SV*>(h->any))
        add(h, h + 1);
    for (const hash_entry* e = g->hash_entry_free_list; e; e = e->next)
        add(e, e + 1);
    for (uint32_t type = 0; type < std::size(g->body_free_list); type++)
        for (uintptr_t link = reinterpret_cast<uintptr_t>(g->body_free_list[type]); link;
             link = *reinterpret_cast<const uintptr_t*>(link)) {
            const uint8_t* cell = reinterpret_cast<const uint8_t*>(link);
            uintptr_t next = *reinterpret_cast<const uintptr_t*>(link);
            add(cell, next & 1u ? reinterpret_cast<const uint8_t*>(next & ~uintptr_t{1}) : cell + BODY_CELL_SIZE[type]);
            if (next & 1u)
                break;
        }
    if (g->sv_spare_block)
        add(g->sv_spare_block, static_cast<const uint8_t*>(g->sv_spare_block) + g->sv_spare_size);
    for (int i = 0; i < extra_count; i++)
        ranges[n++] = extra[i];
    *count = join_ranges(ranges, n);
    return ranges;
}

// Whether an arena offset lies in one of the sorted ranges.
bool in_ranges(const Range* ranges, int n, uint64_t at)
{
    const Range* r = std::upper_bound(ranges, ranges + n, at, [](uint64_t x, const Range& h) { return x < h.at; });
    return r != ranges && at < (r - 1)->end;
}

// How the word at an arena offset compares between the two records: alike,
// or an address of the same place inside each arena (the region that holds
// the word is answered), or neither.
constexpr int WORD_ALIKE = -2;
constexpr int WORD_DISAGREES = -1;

int compare_word(const Arena& a, const Arena& b, uint64_t at, uint64_t used)
{
    uint64_t wa = word_at(a.base + at), wb = word_at(b.base + at);
    if (wa == wb)
        return WORD_ALIKE;
    uint64_t off = wa - reinterpret_cast<uintptr_t>(a.base);
    if (wb - reinterpret_cast<uintptr_t>(b.base) != off)
        return WORD_DISAGREES;
    int from = region_of_word(at, used), to = region_of_target(off, used);
    return from < 0 || to < 0 ? WORD_DISAGREES : from;
}

// Where the last recording's two records first disagreed, for tests.
constinit ImageDifference image_difference{};
constinit bool image_differed = false;

// Notes the first byte that differs in the word at an arena offset, and the
// block it lies in: the first record's blocks, or the second's past the
// first's end.
void note_difference(const Arena& a, const Arena& b, uint64_t at)
{
    while (a.base[at] == b.base[at])
        at++;
    ImageDifference d{};
    d.first = a.base[at];
    d.second = b.base[at];
    uint64_t start = GCB_AT, size = sizeof(PERLGCB), next = REST_AT;
    for (uint64_t h = REST_AT; at >= next; h = next) {
        const Arena& r = h < a.used ? a : b;
        const ImageHead* head = reinterpret_cast<const ImageHead*>(r.base + h);
        d.block++;
        d.freed = head->state != BLOCK_LIVE;
        start = h + sizeof(ImageHead);
        size = head->size;
        next = start + round16(size ? size : 1);
    }
    d.size = size;
    d.offset = static_cast<int64_t>(at) - static_cast<int64_t>(start);
    image_difference = d;
    image_differed = true;
}

// Notes the first word of two records of different lengths that tells them
// apart.
void note_first_difference(const Arena& a, const Arena& b)
{
    uint64_t end = a.used > b.used ? a.used : b.used;
    for (uint64_t at = 0; at < end; at += 8)
        if (compare_word(a, b, at, a.used) == WORD_DISAGREES) {
            note_difference(a, b, at);
            return;
        }
}

// Each piece of the other blocks a copy takes, in order: the stretches
// between the holes, each cut into its working and its settled stretches;
// fn(part, at, end) with arena offsets.
template <class Fn>
void for_each_piece(const Range* holes, int hole_count, uint64_t used, const Range* working, int working_count, Fn&& fn)
{
    uint64_t from_at = REST_AT;
    int w = 0;
    for (int i = 0; i <= hole_count; i++) {
        uint64_t to_at = i < hole_count ? holes[i].at : used;
        for (uint64_t at = from_at; at < to_at;) {
            while (w < working_count && working[w].end <= at)
                w++;
            if (w == working_count || working[w].at >= to_at) {
                fn(SETTLED, at, to_at);
                break;
            }
            if (working[w].at > at) {
                fn(SETTLED, at, working[w].at);
                at = working[w].at;
            }
            uint64_t end = working[w].end < to_at ? working[w].end : to_at;
            fn(WORKING, at, end);
            at = end;
        }
        if (i < hole_count)
            from_at = holes[i].end;
    }
}

// Compares the two records and makes the image from them; null when they
// differ in anything but the addresses inside their arenas (the first
// difference is noted), or when memory is short (*short_of_memory then set).
const StartImage* make_image(const Arena& a, const Arena& b, host_pool* hp, bool* short_of_memory,
                             const Range* extra = nullptr, int extra_count = 0)
{
    uint64_t used = a.used;
    if (b.used != used) {
        note_first_difference(a, b);
        return nullptr;
    }
    if (used % 8 != 0 || used - REST_AT > UINT32_MAX)
        return nullptr;
    // First pass: every differing word must be an address of the same place
    // in both arenas.
    uint32_t moved_gcb = 0;
    uint32_t shared = shared_parts(a);
    for (uint64_t at = 0; at < used; at += 8) {
        int from = compare_word(a, b, at, used);
        if (from == WORD_ALIKE)
            continue;
        if (from == WORD_DISAGREES) {
            note_difference(a, b, at);
            return nullptr;
        }
        moved_gcb += from == IN_GCB;
        if (shared)
            shared &= ~pointed_into(a, shared, at, word_at(a.base + at) - reinterpret_cast<uintptr_t>(a.base));
    }
    // A shared table's field holds the constant table's address: no move.
    moved_gcb -= static_cast<uint32_t>(std::popcount(shared));
    uint64_t rest_size = used - REST_AT;
    if (rest_size > INT32_MAX)
        return nullptr;
    Range holes[HOLES_MAX];
    int hole_count = find_holes(a, shared, holes);
    int working_count = 0;
    Range* working = find_working(a, hp, extra, extra_count, &working_count);
    if (!working) {
        *short_of_memory = true;
        return nullptr;
    }
    // The address words of the other blocks that a copy takes, by part.
    uint32_t moves[3] = {moved_gcb, 0, 0};
    for (uint64_t at = REST_AT; at < used; at += 8)
        if (word_at(a.base + at) != word_at(b.base + at) && !in_ranges(holes, hole_count, at))
            moves[1 + (in_ranges(working, working_count, at) ? WORKING : SETTLED)]++;
    uint32_t pieces[2] = {};
    for_each_piece(holes, hole_count, used, working, working_count, [&](int part, uint64_t, uint64_t) { pieces[part]++; });
    uint64_t size = sizeof(StartImage) + round16(sizeof(PERLGCB)) + rest_size +
                    (uint64_t{moves[0]} + moves[1] + moves[2] + 2 * (uint64_t{pieces[0]} + pieces[1])) * sizeof(uint32_t);
    auto* img = static_cast<StartImage*>(hp->alloc(hp, size, POOL_ALLOC));
    if (!img) {
        hp->free(hp, working, 0, POOL_FREE);
        *short_of_memory = true;
        return nullptr;
    }
    img->rest_size = rest_size;
    std::memcpy(img->moves, moves, sizeof moves);
    std::memcpy(img->pieces, pieces, sizeof pieces);
    img->last = static_cast<uint8_t*>(hp->alloc(hp, round16(sizeof(PERLGCB)) + rest_size, POOL_ALLOC));
    img->last_at[0] = img->last_at[1] = 0;
    img->last_busy = img->last == nullptr;
    uint8_t* gcb_bytes = const_cast<uint8_t*>(img->gcb_bytes());
    uint8_t* rest_bytes = const_cast<uint8_t*>(img->rest_bytes());
    std::memcpy(gcb_bytes, a.base + GCB_AT, sizeof(PERLGCB));
    std::memset(gcb_bytes + sizeof(PERLGCB), 0, round16(sizeof(PERLGCB)) - sizeof(PERLGCB));
    std::memcpy(rest_bytes, a.base + REST_AT, rest_size);
    // Second pass: each address becomes its offset in its region, and its
    // place is listed.
    uint32_t* lists[3] = {const_cast<uint32_t*>(img->moves_of(0)), const_cast<uint32_t*>(img->moves_of(1)),
                          const_cast<uint32_t*>(img->moves_of(2))};
    for (uint64_t at = 0; at < used; at += 8) {
        uint64_t wa = word_at(a.base + at);
        if (wa == word_at(b.base + at))
            continue;
        uint64_t off = wa - reinterpret_cast<uintptr_t>(a.base);
        int from = region_of_word(at, used), to = region_of_target(off, used);
        if (from == IN_REST && in_ranges(holes, hole_count, at))
            continue;
        if (int t = from == IN_GCB ? shared_field(shared, at) : -1; t >= 0) {
            uint64_t table = reinterpret_cast<uintptr_t>(shared_tables[t].table);
            std::memcpy(gcb_bytes + (at - GCB_AT), &table, sizeof table);
            continue;
        }
        uint64_t value = off - region_start(to);
        uint64_t place = at - region_start(from);
        std::memcpy((from == IN_GCB ? gcb_bytes : rest_bytes) + place, &value, sizeof value);
        int list = from == IN_GCB ? 0 : 1 + (in_ranges(working, working_count, at) ? WORKING : SETTLED);
        *lists[list]++ = static_cast<uint32_t>(place * 2 + static_cast<uint64_t>(to));
    }
    // The pieces, in the other blocks' offsets.
    uint32_t* piece[2] = {const_cast<uint32_t*>(img->pieces_of(WORKING)), const_cast<uint32_t*>(img->pieces_of(SETTLED))};
    for_each_piece(holes, hole_count, used, working, working_count, [&](int part, uint64_t at, uint64_t end) {
        *piece[part]++ = static_cast<uint32_t>(at - REST_AT);
        *piece[part]++ = static_cast<uint32_t>(end - at);
    });
    hp->free(hp, working, 0, POOL_FREE);
    // The blocks alive at the end, but for the control block.
    uint32_t live = 0;
    for (uint64_t at = REST_AT; at < used;) {
        const ImageHead* h = reinterpret_cast<const ImageHead*>(a.base + at);
        live += h->state == BLOCK_LIVE;
        at += sizeof(ImageHead) + round16(h->size ? h->size : 1);
    }
    img->live = live;
    return img;
}

// Records the start-up twice and makes the image; the state it leaves:
// ready, refused (the records differ or do not fit), or waiting (memory was
// short, or the host would not move the task's name: the next interpreter
// tries again).
int record_image(interp_start_fn start, PERLGCB* real)
{
    host_pool* hp = host_own_pool();
    host_task* task = host_current_task_handle();
    if (!hp || !task)
        return IMAGE_WAITING;
    image_differed = false;
    Arena arenas[2] = {};
    int outcome = IMAGE_REFUSED;
    bool short_of_memory = false;
    for (Arena& a : arenas) {
        a.capacity = ARENA_CAPACITY;
        a.base = static_cast<uint8_t*>(hp->alloc(hp, ARENA_CAPACITY, POOL_ALLOC_ZERO));
        if (!a.base) {
            short_of_memory = true;
            break;
        }
        if (!record_start(&a, start, task, real)) {
            short_of_memory = a.name_refused;
            break;
        }
    }
    if (arenas[1].base && arenas[0].base && !short_of_memory) {
        image = make_image(arenas[0], arenas[1], hp, &short_of_memory);
        if (image)
            outcome = IMAGE_READY;
    }
    if (short_of_memory)
        outcome = IMAGE_WAITING;
    for (Arena& a : arenas)
        if (a.base && !a.kept)
            hp->free(hp, a.base, 0, POOL_FREE);
    return outcome;
}

// The image, recorded first when there is none; null when there is none to
// be had now (and for the host's first interpreter).
const StartImage* image_for_copy(interp_start_fn start, PERLGCB* real)
{
    int state = image_state.load(std::memory_order_acquire);
    if (state == IMAGE_READY)
        return image;
    if (state == IMAGE_NONE) {
        image_state.compare_exchange_strong(state, IMAGE_WAITING, std::memory_order_acq_rel);
        return nullptr;
    }
    if (state != IMAGE_WAITING || !image_state.compare_exchange_strong(state, IMAGE_RECORDING, std::memory_order_acquire))
        return nullptr;
    int outcome = record_image(start, real);
    image_state.store(outcome, std::memory_order_release);
    return outcome == IMAGE_READY ? image : nullptr;
}

// The pieces of the control block a copy takes (offset, length): all of it
// but two ranges that no code reads before it writes them. Of the head's
// jump buffer only its first bytes are used, as the bridge's JumpEnv
// (bridge_head_run); the rest is room the host's layout gives it. The error
// capture's own room, the block's last field, is reached only through the
// capture's buffer, once the pool had none, and every byte of it is written
// (from "%1z" on) before that buffer is read up to its length; the record's
// capture has no buffer (record_start).
constexpr uint32_t GCB_HEAD_USED = sizeof(JumpEnv);
constexpr uint32_t GCB_AFTER_JMPBUF = offsetof(PERLGCB, pool);
constexpr uint32_t GCB_ERR_ROOM = offsetof(PERLGCB, err_room);
constexpr uint32_t gcb_pieces[] = {0, GCB_HEAD_USED, GCB_AFTER_JMPBUF, GCB_ERR_ROOM - GCB_AFTER_JMPBUF};
constexpr uint32_t GCB_PIECE_COUNT = std::size(gcb_pieces) / 2;
static_assert(offsetof(PERLGCB, jmpbuf) == 0 && GCB_HEAD_USED <= sizeof(PERLGCB::jmpbuf) &&
                  GCB_AFTER_JMPBUF == sizeof(PERLGCB::jmpbuf),
              "the jump buffer leads the control block, the head's other fields right after it");
static_assert(sizeof(PERLGCB) - (GCB_ERR_ROOM + sizeof(PERLGCB::err_room)) < alignof(PERLGCB),
              "the error room is the control block's last field");
static_assert(GCB_HEAD_USED % 8 == 0 && GCB_AFTER_JMPBUF % 8 == 0 && GCB_ERR_ROOM % 8 == 0, "pieces are whole words");

// Pieces are whole words; up to this many bytes they are copied in line.
constexpr uint32_t SMALL_PIECE = 64;

// n bytes from src to dst, where n is 8 to 2 * N: a run of N bytes from the
// start and one to the end, which overlap where n is less.
template <uint32_t N>
inline void copy_two_runs(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    uint8_t head[N], tail[N];
    std::memcpy(head, src, N);
    std::memcpy(tail, src + n - N, N);
    std::memcpy(dst, head, N);
    std::memcpy(dst + n - N, tail, N);
}

// A small piece (up to SMALL_PIECE bytes, whole words): a few fixed-size
// moves, with no loop over its words.
inline void copy_small_piece(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    static_assert(SMALL_PIECE == 64, "two runs of 32 bytes cover the largest small piece");
    if (n >= 32)
        copy_two_runs<32>(dst, src, n);
    else if (n >= 16)
        copy_two_runs<16>(dst, src, n);
    else if (n >= 8)
        copy_two_runs<8>(dst, src, n);
    else
        std::memcpy(dst, src, n);
}

// Copies the pieces of one region of the image, or of the last copy, to dst
// and adds to each address word the distance from where the source's
// addresses point to where the copy's regions lie (nothing when they lie at
// the same places).
void copy_moving(uint8_t* dst, const uint8_t* src, const uint32_t* pieces, uint32_t piece_count,
                 const uint32_t* moves, uint32_t count, const uintptr_t delta[2])
{
    for (const uint32_t* end = pieces + 2 * piece_count; pieces != end; pieces += 2) {
        // Most pieces of the working part are a few words (a free cell, a
        // stack's bottom): copied in line.
        if (pieces[1] > SMALL_PIECE) {
            std::memcpy(dst + pieces[0], src + pieces[0], pieces[1]);
            continue;
        }
        copy_small_piece(dst + pieces[0], src + pieces[0], pieces[1]);
    }
    if (!delta[0] && !delta[1])
        return;
    for (const uint32_t* end = moves + count; moves != end; moves++) {
        uint8_t* p = dst + (*moves >> 1);
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        w += delta[*moves & 1];
        std::memcpy(p, &w, sizeof w);
    }
}

// Gives a new interpreter's two regions the control block and the working
// part at their places: from the last copy when no other copy is using it
// (then it becomes this copy), else from the image.
void copy_working(const StartImage* img, uint8_t* g, uint8_t* rest)
{
    const uintptr_t at[2] = {reinterpret_cast<uintptr_t>(g), reinterpret_cast<uintptr_t>(rest)};
    StartImage* own = const_cast<StartImage*>(img);
    bool mine = !std::atomic_ref<bool>(own->last_busy).exchange(true, std::memory_order_acquire);
    const uint8_t* src_gcb = img->gcb_bytes();
    const uint8_t* src_rest = img->rest_bytes();
    uintptr_t delta[2] = {at[0], at[1]};
    if (mine && img->last_at[0]) {
        src_gcb = img->last;
        src_rest = img->last + round16(sizeof(PERLGCB));
        delta[0] = at[0] - img->last_at[0];
        delta[1] = at[1] - img->last_at[1];
    }
    copy_moving(g, src_gcb, gcb_pieces, GCB_PIECE_COUNT, img->moves_of(0), img->moves[0], delta);
    copy_moving(rest, src_rest, img->pieces_of(WORKING), img->pieces[WORKING], img->moves_of(1 + WORKING),
                img->moves[1 + WORKING], delta);
    if (!mine)
        return;
    if (delta[0] || delta[1]) {
        for (uint32_t i = 0; i < GCB_PIECE_COUNT; i++)
            std::memcpy(own->last + gcb_pieces[2 * i], g + gcb_pieces[2 * i], gcb_pieces[2 * i + 1]);
        const uint32_t* p = img->pieces_of(WORKING);
        for (uint32_t i = 0; i < img->pieces[WORKING]; i++, p += 2)
            std::memcpy(own->last + round16(sizeof(PERLGCB)) + p[0], rest + p[0], p[1]);
        own->last_at[0] = at[0];
        own->last_at[1] = at[1];
    }
    std::atomic_ref<bool>(own->last_busy).store(false, std::memory_order_release);
}

// Puts the settled part of the image in place in the other blocks at rest
// of the copy whose control block is g: always from the image, whose
// addresses are offsets.
void copy_settled(const StartImage* img, uint8_t* g, uint8_t* rest)
{
    const uintptr_t at[2] = {reinterpret_cast<uintptr_t>(g), reinterpret_cast<uintptr_t>(rest)};
    copy_moving(rest, img->rest_bytes(), img->pieces_of(SETTLED), img->pieces[SETTLED], img->moves_of(1 + SETTLED),
                img->moves[1 + SETTLED], at);
}

// The settled part's ranges in a copy waiting for it are poisoned in the
// sanitizer and fuzz builds: a read or write of it before it is in place is
// reported where it happens.
void poison_settled(const StartImage* img, uint8_t* rest, bool poison)
{
#if PRX_POISON_PENDING_IMAGE
    const uint32_t* p = img->pieces_of(SETTLED);
    for (uint32_t i = 0; i < img->pieces[SETTLED]; i++, p += 2) {
        if (poison)
            ASAN_POISON_MEMORY_REGION(rest + p[0], p[1]);
        else
            ASAN_UNPOISON_MEMORY_REGION(rest + p[0], p[1]);
    }
#else
    (void)img;
    (void)rest;
    (void)poison;
#endif
}

// Gives gcb the state of an image, its other blocks at rest: the control
// block and the working part at once, the settled part too unless
// working_only (then it waits for interp_image_complete). What the image
// does not hold, the copy sets as a start-up would: its pool and stack floor
// (kept from gcb), the start time and the case-fold table.
[[gnu::always_inline]] inline void copy_image(PERLGCB* gcb, const StartImage* img, uint8_t* rest, bool working_only)
{
    host_pool* pool = gcb->pool;
    uintptr_t floor = gcb->stack_floor;
    copy_working(img, reinterpret_cast<uint8_t*>(gcb), rest);
    if (working_only)
        poison_settled(img, rest, true);
    else
        copy_settled(img, reinterpret_cast<uint8_t*>(gcb), rest);
    gcb->image_pending = working_only ? img : nullptr;
    gcb->pool = pool;
    gcb->stack_floor = floor;
    gcb->image_base = rest;
    gcb->image_size = img->rest_size;
    gcb->image_live = img->live;
    gcb->image_block = rest;
    gcb->start_time = prx_time(nullptr);
    // The case-fold table is made from the host's tables as they are now, as
    // the start-up made it from them then (the host may change them within
    // a host): the copy takes none of the record's.
    rexhost_build_fold(gcb);
}

}  // namespace

bool interp_image_ready() { return image_state.load(std::memory_order_acquire) == IMAGE_READY; }

uint64_t interp_image_room() { return interp_image_ready() ? image->rest_size : 0; }

static_assert(PERLGCB_ROOM_AT == round16(sizeof(PERLGCB)) && PERLGCB_ROOM_AT % 16 == 0,
              "the other blocks of a copy keep their distance from the control block in the record");

bool interp_image_copy(PERLGCB* gcb, interp_start_fn start, uint64_t room, bool working_only)
{
    const StartImage* img = image_for_copy(start, gcb);
    uint8_t* rest = nullptr;
    if (img)
        rest = room == img->rest_size ? reinterpret_cast<uint8_t*>(gcb) + PERLGCB_ROOM_AT
                                      : static_cast<uint8_t*>(pool_try_malloc(gcb, img->rest_size));
    if (!rest) {
        host_pool* pool = gcb->pool;
        uintptr_t floor = gcb->stack_floor;
        std::memset(static_cast<void*>(gcb), 0, sizeof(PERLGCB));
        gcb->pool = pool;
        gcb->stack_floor = floor;
        return false;
    }
    copy_image(gcb, img, rest, working_only);
    return true;
}

void interp_image_complete_now(PERLGCB* gcb)
{
    const StartImage* img = static_cast<const StartImage*>(gcb->image_pending);
    gcb->image_pending = nullptr;
    poison_settled(img, gcb->image_base, false);
    copy_settled(img, reinterpret_cast<uint8_t*>(gcb), gcb->image_base);
}

void interp_image_free(PERLGCB* gcb, void* block)
{
    // The block's head is in the settled part.
    interp_image_complete(gcb);
    ImageHead* h = head_of(block);
    if (h->state != BLOCK_LIVE)
        return;
    h->state = BLOCK_FREED;
    if (!gcb->image_block || --gcb->image_live != 0)
        return;
    // The last of the image's blocks: the image goes back to the pool, but
    // for one that lies in the control block's own block (the room of
    // interp_alloc_with_room), which goes with the control block.
    void* whole = gcb->image_block;
    gcb->image_block = nullptr;
    gcb->image_base = nullptr;
    gcb->image_size = 0;
    if (whole != reinterpret_cast<uint8_t*>(gcb) + PERLGCB_ROOM_AT)
        gcb->pool->free(gcb->pool, whole, POOL_UNKNOWN_SIZE, POOL_FREE);
}

void* interp_image_realloc(PERLGCB* gcb, void* block, uint64_t size)
{
    interp_image_complete(gcb);
    uint64_t old = head_of(block)->size;
    void* moved = pool_malloc(gcb, size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, old < size ? old : size);
    interp_image_free(gcb, block);
    return moved;
}

const ImageDifference* interp_image_difference() { return image_differed ? &image_difference : nullptr; }

void interp_image_free_record(PERLGCB* gcb)
{
    host_pool* hp = host_own_pool();
    if (hp && gcb->image_base)
        hp->free(hp, gcb->image_base, 0, POOL_FREE);
}

namespace {
void pattern_images_drop();
}

void interp_image_refuse()
{
    pattern_images_drop();
    image = nullptr;
    image_state.store(IMAGE_REFUSED, std::memory_order_release);
}

void interp_image_forget()
{
    // The image lives in the pool of the host it was made in, which goes
    // with that host.
    pattern_images_drop();
    image = nullptr;
    image_differed = false;
    image_state.store(IMAGE_NONE, std::memory_order_release);
}

// ---- compiled-pattern images -------------------------------------------------
//
// A releasing call site compiles its pattern in a new interpreter on every
// call, and its text is most often the same from call to call. The second
// time a text compiles cleanly in a new interpreter, the start-up image and
// the bridge's compile of that text are recorded as one more image, the way
// the start-up is (two records in two arenas, every address told by their
// distance): a later new interpreter for the same text, with the host's
// case tables as they were, is a copy of it, the compiled pattern already
// in its blocks, in place of a copy of the start-up image and the compile.
//
// The working part of such an image is the start-up's (as the state after
// the compile has it) with everything the compile wrote: the words of the
// start-up's blocks it changed and every block it made. A compile that
// wrote anything, reported anything, left a replacement tree (freed with
// the pool, not the funnel) or gives records that differ leaves no image;
// the text then compiles each time as before.

struct PatternImage {
    const StartImage* image;   // the start-up, then the compile
    uint64_t pattern_at;       // the compiled pattern's offset in the other blocks
    uint8_t tables[3][256];    // the host's upper-case, lower-case and class tables the compile read
    uint32_t length;           // of the text, which follows
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};

namespace {

// A host keeps at most this many; the texts that come later compile each
// time. Each takes about as much of the host's pool as the start-up image
// (some 70 KB of record, and the few KB of its last copy it touches).
constexpr int PATTERN_IMAGES = 32;
// The images by the hash of their text's length and ends (place_of), in
// open slots; twice as many slots as images.
constexpr uint32_t IMAGE_SLOTS = 2 * PATTERN_IMAGES;
constinit std::atomic<const PatternImage*> image_slots[IMAGE_SLOTS]{};
constinit std::atomic<int> pattern_image_count{0};

// Texts seen once, and texts whose records made no image, by the hash of
// the whole text (text_hash), each in the slot its hash picks, over the
// one before. A text that meets another's hash there is taken for it: at
// worst it is recorded the first time it comes again, or never, as that
// one would be.
constexpr uint32_t SEEN_SLOTS = 64;
constinit std::atomic<uint64_t> seen_texts[SEEN_SLOTS]{};
constinit std::atomic<uint64_t> refused_texts[SEEN_SLOTS]{};
// One recording at a time, which alone adds images.
constinit std::atomic<bool> pattern_recording{false};

uint64_t mix(uint64_t h)
{
    h ^= h >> 32;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

uint64_t word_of(const char* p) { return word_at(reinterpret_cast<const uint8_t*>(p)); }

// The bytes of a text shorter than a word, in one.
uint64_t short_word(const char* text, uint64_t length)
{
    uint64_t w = 0;
    for (uint64_t i = 0; i < length; i++)
        w |= uint64_t{static_cast<uint8_t>(text[i])} << (8 * i);
    return w;
}

// The first slot of a text's image: from its length and its first and last
// eight bytes (the text is at least one byte).
uint32_t place_of(const char* text, uint64_t length)
{
    const uint64_t first = length < 8 ? short_word(text, length) : word_of(text);
    const uint64_t last = length < 8 ? first : word_of(text + length - 8);
    return static_cast<uint32_t>(mix(first ^ mix(last ^ length)) % IMAGE_SLOTS);
}

// A hash of the whole text, eight bytes at a time (the last word may take
// bytes of the one before it again); never 0.
uint64_t text_hash(const char* text, uint64_t length)
{
    uint64_t h = mix(length + 0x51ED27u);
    if (length < 8)
        return mix(h ^ short_word(text, length)) | 1;
    for (uint64_t i = 0; i + 8 < length; i += 8)
        h = mix(h ^ word_of(text + i));
    return mix(h ^ word_of(text + length - 8)) | 1;
}

bool tables_as_recorded(const PatternImage* pi)
{
    return std::memcmp(pi->tables[0], g_host_vector->upper, 256) == 0 &&
           std::memcmp(pi->tables[1], g_host_vector->lower, 256) == 0 &&
           std::memcmp(pi->tables[2], g_host_vector->cclass, 256) == 0;
}

// One record of the start-up image's copy and the compile, every block from
// the arena: the copy's other blocks in the room right after the control
// block, as a copy lies, and the compile's blocks after them. before, when
// not null, takes the other blocks as the copy left them. The compile runs
// as the task's interpreter (run_recorded).
bool record_compile(Arena* a, const StartImage* start, host_task* task, PERLGCB* real, interp_compile_fn compile,
                    const char* text, int64_t length, uint8_t* before, uint64_t* pattern_at)
{
    a->ops = host_pool{&arena_alloc, &arena_free};
    PERLGCB* gcb = static_cast<PERLGCB*>(arena_alloc(&a->ops, sizeof(PERLGCB), POOL_ALLOC_ZERO));
    if (!gcb || a->used != REST_AT || start->rest_size > a->capacity - a->used)
        return false;
    a->used += start->rest_size;
    gcb->pool = &a->ops;
    gcb->stack_floor = prx_stack_floor();
    uint8_t* rest = a->base + REST_AT;
    copy_image(gcb, start, rest, false);
    // Every block of the arena is the image's, as in record_start: the
    // funnel frees or moves none through a pool, and the last free leaves
    // the count it keeps well above 0 (the image counts its blocks anew).
    gcb->image_base = a->base;
    gcb->image_size = a->capacity;
    gcb->image_live = UINT32_MAX;
    if (before)
        std::memcpy(before, rest, start->rest_size);
    re_compiled* pattern = nullptr;
    // The record tells the host nothing: a compile that would report an
    // unsupported function (held back meanwhile) leaves no image, as the
    // copies would not report it.
    const int32_t outer_hold = prx_unsupported_hold();
    bool ok = run_recorded(a, gcb, task, real, [&] { return compile(gcb, task, text, length, &pattern); });
    ok = prx_unsupported_release(outer_hold) == 0 && ok;
    if (a->name_refused)
        return false;
    const uint64_t at = reinterpret_cast<uintptr_t>(pattern) - reinterpret_cast<uintptr_t>(rest);
    ok = ok && pattern && at < a->used - REST_AT && !gcb->image_pending;
    *pattern_at = at;
    clear_own_fields(gcb);
    return ok;
}

// The ranges of the record's other blocks that the compile wrote: the words
// of the start-up image's copy that differ from before, and every block made
// after it. In the host's pool; null when they are too many to be worth an
// image, or memory is short.
Range* written_ranges(const Arena& a, const uint8_t* before, uint64_t start_size, host_pool* hp, int* count)
{
    constexpr int MOST = 1024;
    Range* ranges = static_cast<Range*>(hp->alloc(hp, MOST * sizeof(Range), POOL_ALLOC));
    if (!ranges)
        return nullptr;
    int n = 0;
    const uint8_t* now = a.base + REST_AT;
    for (uint64_t at = 0; at < start_size; at += 8) {
        if (word_at(now + at) == word_at(before + at))
            continue;
        if (n > 0 && ranges[n - 1].end == REST_AT + at) {
            ranges[n - 1].end += 8;
            continue;
        }
        if (n == MOST - 1) {
            hp->free(hp, ranges, 0, POOL_FREE);
            return nullptr;
        }
        ranges[n++] = Range{REST_AT + at, REST_AT + at + 8};
    }
    if (a.used > REST_AT + start_size)
        ranges[n++] = Range{REST_AT + start_size, a.used};
    *count = n;
    return ranges;
}

// The room a record gives the compile's blocks after the start-up's: a
// compile that takes more (a pattern text of tens of KB) leaves no image.
constexpr uint64_t COMPILE_ROOM = 192 * 1024;

// Records the text's image twice over and makes it; null when the records
// leave none.
const PatternImage* record_pattern(const StartImage* start, PERLGCB* real, interp_compile_fn compile,
                                   const char* text, int64_t length)
{
    host_pool* hp = host_own_pool();
    host_task* task = host_current_task_handle();
    if (!hp || !task || length < 0 || static_cast<uint64_t>(length) > UINT32_MAX)
        return nullptr;
    // The start-up's own recording keeps its difference for the tests.
    const ImageDifference kept_difference = image_difference;
    const bool kept_differed = image_differed;
    Arena arenas[2] = {};
    uint64_t pattern_at[2] = {};
    uint8_t* before = static_cast<uint8_t*>(hp->alloc(hp, start->rest_size, POOL_ALLOC));
    bool ok = before != nullptr;
    for (int i = 0; ok && i < 2; i++) {
        Arena& a = arenas[i];
        a.capacity = REST_AT + start->rest_size + COMPILE_ROOM;
        a.base = static_cast<uint8_t*>(hp->alloc(hp, a.capacity, POOL_ALLOC_ZERO));
        ok = a.base && record_compile(&a, start, task, real, compile, text, length, i == 0 ? before : nullptr,
                                      &pattern_at[i]);
    }
    const PatternImage* made = nullptr;
    if (ok && pattern_at[0] == pattern_at[1]) {
        int written_count = 0;
        bool short_of_memory = false;
        if (Range* written = written_ranges(arenas[0], before, start->rest_size, hp, &written_count)) {
            const StartImage* img = make_image(arenas[0], arenas[1], hp, &short_of_memory, written, written_count);
            hp->free(hp, written, 0, POOL_FREE);
            auto* pi = img ? static_cast<PatternImage*>(hp->alloc(hp, sizeof(PatternImage) + static_cast<uint64_t>(length),
                                                                  POOL_ALLOC))
                           : nullptr;
            if (pi) {
                pi->image = img;
                pi->pattern_at = pattern_at[0];
                std::memcpy(pi->tables[0], g_host_vector->upper, 256);
                std::memcpy(pi->tables[1], g_host_vector->lower, 256);
                std::memcpy(pi->tables[2], g_host_vector->cclass, 256);
                pi->length = static_cast<uint32_t>(length);
                std::memcpy(const_cast<char*>(pi->text()), text, static_cast<uint64_t>(length));
                made = pi;
            }
        }
    }
    if (before)
        hp->free(hp, before, 0, POOL_FREE);
    for (Arena& a : arenas)
        if (a.base && !a.kept)
            hp->free(hp, a.base, 0, POOL_FREE);
    image_difference = kept_difference;
    image_differed = kept_differed;
    return made;
}

// The host's images go with it (they lie in its pool), or are refused with
// the start-up image. Nothing copies one meanwhile.
void pattern_images_drop()
{
    pattern_image_count.store(0, std::memory_order_relaxed);
    for (auto& slot : image_slots)
        slot.store(nullptr, std::memory_order_relaxed);
    for (uint32_t i = 0; i < SEEN_SLOTS; i++) {
        seen_texts[i].store(0, std::memory_order_relaxed);
        refused_texts[i].store(0, std::memory_order_relaxed);
    }
}

}  // namespace

const PatternImage* interp_pattern_image_find(const char* text, int64_t length)
{
    if (length <= 0 || pattern_image_count.load(std::memory_order_relaxed) == 0)
        return nullptr;
    const uint64_t len = static_cast<uint64_t>(length);
    uint32_t at = place_of(text, len);
    for (uint32_t probes = 0; probes < IMAGE_SLOTS; probes++, at = (at + 1) % IMAGE_SLOTS) {
        const PatternImage* pi = image_slots[at].load(std::memory_order_acquire);
        if (!pi)
            return nullptr;
        if (pi->length == len && std::memcmp(pi->text(), text, len) == 0)
            return tables_as_recorded(pi) ? pi : nullptr;
    }
    return nullptr;
}

uint64_t interp_pattern_image_room(const PatternImage* pi) { return pi->image->rest_size; }

void interp_pattern_image_copy(PERLGCB* gcb, const PatternImage* pi)
{
    copy_image(gcb, pi->image, reinterpret_cast<uint8_t*>(gcb) + PERLGCB_ROOM_AT, true);
}

re_compiled* interp_pattern_image_pattern(PERLGCB* gcb, const PatternImage* pi)
{
    if (!pi || gcb->image_block != reinterpret_cast<uint8_t*>(gcb) + PERLGCB_ROOM_AT ||
        gcb->image_size != pi->image->rest_size)
        return nullptr;
    return reinterpret_cast<re_compiled*>(static_cast<uint8_t*>(gcb->image_block) + pi->pattern_at);
}

bool interp_pattern_image_wanted(const char* text, int64_t length)
{
    if (!interp_image_ready() || length <= 0 || pattern_image_count.load(std::memory_order_relaxed) >= PATTERN_IMAGES)
        return false;
    const uint64_t hash = text_hash(text, static_cast<uint64_t>(length));
    std::atomic<uint64_t>& seen = seen_texts[hash % SEEN_SLOTS];
    if (refused_texts[hash % SEEN_SLOTS].load(std::memory_order_relaxed) == hash)
        return false;
    if (seen.load(std::memory_order_relaxed) == hash)
        return true;
    seen.store(hash, std::memory_order_relaxed);
    return false;
}

void interp_pattern_image_record(PERLGCB* real, interp_compile_fn compile, const char* text, int64_t length)
{
    if (length <= 0 || pattern_recording.exchange(true, std::memory_order_acquire))
        return;
    const uint64_t len = static_cast<uint64_t>(length);
    const uint64_t hash = text_hash(text, len);
    seen_texts[hash % SEEN_SLOTS].store(0, std::memory_order_relaxed);
    const int count = pattern_image_count.load(std::memory_order_relaxed);
    const PatternImage* pi = interp_image_ready() && count < PATTERN_IMAGES && !interp_pattern_image_find(text, length)
                                 ? record_pattern(image, real, compile, text, length)
                                 : nullptr;
    if (pi) {
        uint32_t at = place_of(text, len);
        while (image_slots[at].load(std::memory_order_relaxed))
            at = (at + 1) % IMAGE_SLOTS;
        image_slots[at].store(pi, std::memory_order_release);
        pattern_image_count.store(count + 1, std::memory_order_relaxed);
    } else {
        refused_texts[hash % SEEN_SLOTS].store(hash, std::memory_order_relaxed);
    }
    pattern_recording.store(false, std::memory_order_release);
}
