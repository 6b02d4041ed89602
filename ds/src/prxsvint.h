// Helpers shared by the value family's files: the inline head allocator,
// the flag steps of the setters, the modify check's fast test, temporaries,
// and switching to a further stack level around a call of interpreter code.
#pragma once

#include <cstring>
#include <utility>

#include "prxav.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxrun.h"
#include "prxsv.h"

// Head arenas: 1008 bytes, slot 0 the header.
constexpr uint32_t SV_ARENA_BYTES = 1008;

// A walk over the head slots of every arena, newest arena first. An arena's
// header (slot 0) holds the next arena and its count of slots. Arenas go
// only with all the values, and a new one goes in front of the chain: a
// walk may run code between two steps and goes on where it stopped (the
// heads of arenas made meanwhile are not met).
struct ArenaWalk {
    SV* arena;      // the arena being walked; null once the walk is over
    uint32_t slot;  // its next slot
};
inline ArenaWalk arena_walk_start(PERLGCB* gcb) { return ArenaWalk{gcb->sv_arena_chain, 1}; }  // [nojump]
// The next head slot, free or not; null at the end.
inline SV* arena_walk_next(ArenaWalk* w)  // [nojump]
{
    while (w->arena) {
        if (w->slot < w->arena->refcnt)
            return &w->arena[w->slot++];
        w->arena = static_cast<SV*>(w->arena->any);
        w->slot = 1;
    }
    return nullptr;
}

// Takes a free head, carving a new arena when the list is empty; the head
// has no body, count 1 and flags 0.
SV* sv_take_head_slow(PERLGCB* gcb);  // [oom]
inline SV* take_head(PERLGCB* gcb)  // [oom]
{
    SV* sv = gcb->sv_free_heads;
    if (!sv)
        return sv_take_head_slow(gcb);
    gcb->sv_free_heads = static_cast<SV*>(sv->any);
    gcb->sv_live_count++;
    sv->any = nullptr;
    sv->refcnt = 1;
    sv->flags = 0;
    return sv;
}

#if PRX_POISON_FREED_HEADS
// Poisons a freed head and holds it back from reuse (prxsv.h).
void sv_quarantine_head(PERLGCB* gcb, SV* sv);
#endif

// Puts a head whose contents are gone back on the free list (in the
// sanitizer builds, into the quarantine first).
inline void free_head(PERLGCB* gcb, SV* sv)  // [nojump]
{
#if PRX_POISON_FREED_HEADS
    sv->flags = SVt_FREED;
    gcb->sv_live_count--;
    sv_quarantine_head(gcb, sv);
#else
    sv->any = gcb->sv_free_heads;
    sv->flags = SVt_FREED;
    gcb->sv_free_heads = sv;
    gcb->sv_live_count--;
#endif
}

// Zeroes the N bytes at p with 16-byte stores that the compiler keeps as
// such: a body is too short for a string instruction's start-up to pay.
// A cell taken from a free list holds what its last user left, padding
// included: a record whose padding must read the same in every run (the
// start-up image compares whole words) is cleared this way before its
// fields are written.
template <size_t N>
inline void zero_fixed(void* p)  // [nojump]
{
    static_assert(N % 8 == 0, "bodies are whole words");
    char* c = static_cast<char*>(p);
    [&]<size_t... I>(std::index_sequence<I...>) {  // [nojump]
        (std::memset(c + I * 16, 0, 16), ...);
    }(std::make_index_sequence<N / 16>{});
    if constexpr (N % 16 != 0)
        std::memset(c + N / 16 * 16, 0, 8);
}

// Copies n bytes, n below 24, from src to dst without the library call,
// whose set-up costs more than a short name's bytes: overlapping word
// copies that read and write only the n bytes. Names and keys are mostly
// that short.
inline void copy_short(char* dst, const char* src, size_t n)  // [nojump]
{
    if (n >= 8) {
        uint64_t a, b, c;
        std::memcpy(&a, src, 8);
        std::memcpy(&c, src + n - 8, 8);
        if (n > 16) {
            std::memcpy(&b, src + 8, 8);
            std::memcpy(dst + 8, &b, 8);
        }
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &c, 8);
    } else if (n >= 4) {
        uint32_t a, c;
        std::memcpy(&a, src, 4);
        std::memcpy(&c, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &c, 4);
    } else if (n) {
        // One to three bytes: the first, the last and the middle one.
        char a = src[0], b = src[n / 2], c = src[n - 1];
        dst[0] = a;
        dst[n / 2] = b;
        dst[n - 1] = c;
    }
}

// Body cells of types 1 to 12 (the reference cell of a temporary reference).
void* body_take(PERLGCB* gcb, uint32_t type);  // [oom]
// A cell back at the head of its kind's free list.
inline void body_give(PERLGCB* gcb, uint32_t type, void* cell)  // [nojump]
{
    *static_cast<void**>(cell) = gcb->body_free_list[type];
    gcb->body_free_list[type] = cell;
}
// How far a body pointer of types 0 to 13 stands before its cell: the
// integer and double bodies point so that their one field lands in an
// 8-byte cell (prxsvarena.cpp checks its table of the kinds against this).
inline constexpr uint8_t BODY_CELL_OFFSET[14] = {0, offsetof(PVIV, iv), offsetof(PVNV, nv), 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0};
// The cell size of each body kind kept in chunks (prxsvarena.cpp checks its
// table against this too).
inline constexpr uint32_t BODY_CELL_SIZE[14] = {0, 8, 8, 8, sizeof(PV), sizeof(PVIV), sizeof(PVNV), sizeof(PVMG),
                                               sizeof(PVBM), sizeof(PVLV), sizeof(PVAV), sizeof(PVHV), sizeof(PVCV),
                                               sizeof(PVGV)};
// What follows a kind's first free cell once it is taken, its cells
// cell_bytes apart. A chunk's cells are not linked one by one: the list's
// last cell is the chunk's untaken rest, whose link is the chunk's end with
// the low bit set (cells are word-aligned, so a real link never has it).
// Taking that cell writes the same mark into the next one, or leaves the
// list empty at the chunk's last cell. The one definition of the step:
// prxsvarena.cpp's takes and body_take_of both use it.
[[gnu::always_inline]] inline void* body_next_link(void* cell, size_t cell_bytes)  // [nojump]
{
    uintptr_t link = *static_cast<uintptr_t*>(cell);
    if (!(link & 1u))
        return reinterpret_cast<void*>(link);
    char* next = static_cast<char*>(cell) + cell_bytes;
    if (next + cell_bytes > reinterpret_cast<char*>(link & ~uintptr_t{1}))
        return nullptr;
    *reinterpret_cast<uintptr_t*>(next) = link;
    return next;
}
// body_take for a kind whose cell is its body record B (PV and up, the cell
// sizes of prxsvarena.cpp's table), with the cell's size known where it is
// compiled: only an empty list goes to body_take, to carve a chunk. A
// chunk's last cell is met once a chunk, and a new interpreter (a copy of
// the start-up image) meets it in most kinds it uses.
template <class B, uint32_t Type>
inline void* body_take_of(PERLGCB* gcb)  // [oom]
{
    static_assert(Type >= SVt_PV && Type <= SVt_PVGV);
    void* cell = gcb->body_free_list[Type];
    if (!cell) [[unlikely]]
        return body_take(gcb, Type);
    gcb->body_free_list[Type] = body_next_link(cell, sizeof(B));
    return cell;
}
// Returns a value's body to its free list (types 1 to 13) or to the pool, and
// leaves the body pointer null; the type byte is the caller's.
inline void sv_free_body(PERLGCB* gcb, SV* sv)  // [nojump]
{
    uint32_t type = sv_type(sv);
    void* body = sv->any;
    if (!body || type == SVt_NULL)
        return;
    if (type <= SVt_PVGV)
        body_give(gcb, type, static_cast<char*>(body) + BODY_CELL_OFFSET[type]);
    else
        pool_free(gcb, body);
    sv->any = nullptr;
}

inline bool in_compile_statement(PERLGCB* gcb) { return gcb->current_statement && gcb->current_statement == gcb->compiling_statement; }  // [nojump]
// The byte hint of the current statement: UTF8 flags are ignored.
inline bool bytes_hint(PERLGCB* gcb) { return gcb->current_statement && (gcb->current_statement->op.op_private & HINT_BYTES); }  // [nojump]
// UTF-8 in effect for a value: its UTF8 flag, unless the byte hint is set.
inline bool utf8_in_effect(PERLGCB* gcb, const SV* sv) { return (sv->flags & SVf_UTF8) && !bytes_hint(gcb); }  // [nojump]
// A string that needs no preparation before it is written: POK without
// READONLY, ROK, FAKE and UTF8.
inline bool plain_string(const SV* sv) { return (sv->flags & (SV_THINK_FIRST | SVf_POK)) == SVf_POK; }  // [nojump]

[[noreturn]] void croak_readonly(PERLGCB* gcb);  // [jumps]

// The modify check's fast test: nothing to do unless one of the four is set.
inline void modify_check(PERLGCB* gcb, SV* sv)  // [runs]
{
    if (sv->flags & SV_THINK_FIRST)
        sv_make_modifiable(gcb, sv);
}

inline void clear_value_flags(SV* sv) { sv->flags &= ~SV_VALUE_FLAGS; }  // [nojump]
inline void undo_offset(PERLGCB* gcb, SV* sv)  // [nojump]
{
    if (sv->flags & SVf_OOK)
        sv_undo_offset(gcb, sv);
}
// The string buffer a value owns goes (a length of 0 marks a borrowed
// one), its offset undone first, and the pointer is left null; not for a
// reference below SVt_PV, whose pointer field is its referent.
inline void free_own_string(PERLGCB* gcb, SV* sv)  // [nojump]
{
    undo_offset(gcb, sv);
    if (sv_type(sv) >= SVt_PV && sv_pv(sv) && sv_len(sv) != 0) {
        pool_free(gcb, sv_pv(sv));
        sv_pv(sv) = nullptr;
    }
}
// The taint step of every setter.
inline void taint_step(PERLGCB* gcb, SV* sv)  // [jumps]
{
    if (gcb->tainting && gcb->tainted)
        sv_mark_tainted(gcb, sv);
}

// Pushes a value on the temporaries stack and marks it TEMP.
inline void push_temporary(PERLGCB* gcb, SV* sv)  // [oom]
{
    if (gcb->temps_ix + 1 >= gcb->temps_max)
        tmps_stack_extend(gcb, 1);
    gcb->temps[++gcb->temps_ix] = sv;
    sv->flags |= SVs_TEMP;
}

// Type words of sv_referent_type_name for body types 9 and up.
const char* sv_type_word(uint32_t type, bool rok);  // [nojump]

// The current op's entry in the op name or description table, or null.
inline const char* current_op_name(PERLGCB* gcb)  // [nojump]
{
    return gcb->op && gcb->op_name_table ? gcb->op_name_table[gcb->op->op_type] : nullptr;
}
inline const char* current_op_desc(PERLGCB* gcb)  // [nojump]
{
    return gcb->op && gcb->op_desc_table ? gcb->op_desc_table[gcb->op->op_type] : nullptr;
}

// Pushes a mark and one argument on the current argument stack.
void push_mark_and_arg(PERLGCB* gcb, SV* arg);  // [jumps]

// Reports an uninitialized value: category 41 with " in " and the current
// op's description. Callers test the category.
void report_uninitialized(PERLGCB* gcb);  // [runs]
