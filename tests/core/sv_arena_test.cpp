// Value heads, arenas, body chunks, upgrade and the destruction sweep.
#include <cstring>
#include <vector>

#include "fixture.h"

#include "ds/src/prxsvint.h"

#if PRX_POISON_FREED_HEADS
#include <sanitizer/asan_interface.h>
#endif

namespace {

using prxtest::Interp;
using SvArena = Interp;

int arena_count(PERLGCB* gcb)
{
    int n = 0;
    for (SV* a = gcb->sv_arena_chain; a; a = static_cast<SV*>(a->any))
        n++;
    return n;
}

int chunk_count(PERLGCB* gcb, uint32_t type)
{
    int n = 0;
    for (void* c = gcb->body_chunk_chain[type]; c; c = *static_cast<void**>(c))
        n++;
    return n;
}

TEST_F(SvArena, SixtyThirdHeadTakesASecondArena)
{
    ASSERT_EQ(gcb->sv_arena_chain, nullptr);
    std::vector<SV*> heads;
    for (int i = 0; i < 62; i++)
        heads.push_back(sv_new_head(gcb));
    EXPECT_EQ(arena_count(gcb), 1);
    EXPECT_EQ(gcb->sv_arena_chain->refcnt, 63u);
    EXPECT_EQ(gcb->sv_free_heads, nullptr);
    SV* h63 = sv_new_head(gcb);
    EXPECT_EQ(arena_count(gcb), 2);
    EXPECT_EQ(gcb->sv_live_count, 63u);
    EXPECT_EQ(h63->refcnt, 1u);
    EXPECT_EQ(h63->flags, 0u);
    EXPECT_EQ(h63->any, nullptr);
    // A released head goes back on the free list and is taken first (once
    // the sanitizer builds let go of the heads they hold back).
    sv_release(gcb, heads[5]);
    EXPECT_EQ(sv_head_flags(heads[5]), SVt_FREED);
    sv_quarantine_empty(gcb);
    EXPECT_EQ(sv_new_head(gcb), heads[5]);
}

TEST_F(SvArena, SpareBlockIsCarvedOnce)
{
    gcb->sv_spare_block = pool_malloc(gcb, 160);
    gcb->sv_spare_size = 160;
    for (int i = 0; i < 9; i++)
        sv_new_head(gcb);
    EXPECT_EQ(gcb->sv_spare_block, nullptr);
    EXPECT_EQ(arena_count(gcb), 1);
    EXPECT_EQ(gcb->sv_arena_chain->refcnt, 10u);
    sv_new_head(gcb);
    EXPECT_EQ(arena_count(gcb), 2);
    EXPECT_EQ(gcb->sv_arena_chain->refcnt, 63u);
}

TEST_F(SvArena, BodyChunksHoldTheirCellCounts)
{
    struct Case {
        uint32_t type;
        int per_chunk;
    } cases[] = {{SVt_IV, 123}, {SVt_NV, 122}, {SVt_RV, 123}, {SVt_PV, 41}, {SVt_PVIV, 30},
                 {SVt_PVNV, 24}, {SVt_PVMG, 17}, {SVt_PVHV, 10}, {SVt_PVCV, 6}};
    for (const Case& c : cases) {
        while (gcb->body_free_list[c.type])
            sv_upgrade_body(gcb, sv_new_head(gcb), c.type);
        int before = chunk_count(gcb, c.type);
        for (int i = 0; i < c.per_chunk; i++)
            sv_upgrade_body(gcb, sv_new_head(gcb), c.type);
        EXPECT_EQ(chunk_count(gcb, c.type), before + 1) << c.type;
        EXPECT_EQ(gcb->body_free_list[c.type], nullptr) << c.type;
        sv_upgrade_body(gcb, sv_new_head(gcb), c.type);
        EXPECT_EQ(chunk_count(gcb, c.type), before + 2) << c.type;
    }
}

// body_take_of, the in-line take of key, magic and glob cells, hands out
// every cell of a chunk in order, its last one too, which leaves the list
// empty; the take after it carves the next chunk. Each cell is filled whole,
// so that a cell past the chunk's end shows (the pools of the tests give
// every block an allocation of its own).
template <class B, uint32_t Type>
void take_two_chunks_in_line(PERLGCB* gcb, int per_chunk)
{
    while (gcb->body_free_list[Type])
        body_take_of<B, Type>(gcb);
    for (int round = 0; round < 2; round++) {
        int chunks = chunk_count(gcb, Type);
        char* first = static_cast<char*>(body_take_of<B, Type>(gcb));
        EXPECT_EQ(chunk_count(gcb, Type), chunks + 1) << Type;
        EXPECT_EQ(first, static_cast<char*>(gcb->body_chunk_chain[Type]) + sizeof(B)) << Type;
        std::memset(first, 0xEE, sizeof(B));
        for (int i = 1; i < per_chunk; i++) {
            char* cell = static_cast<char*>(body_take_of<B, Type>(gcb));
            EXPECT_EQ(cell, first + i * sizeof(B)) << Type << " cell " << i;
            std::memset(cell, 0xEE, sizeof(B));
        }
        EXPECT_EQ(gcb->body_free_list[Type], nullptr) << Type;
        EXPECT_EQ(chunk_count(gcb, Type), chunks + 1) << Type;
    }
}

TEST_F(SvArena, InLineTakesUseEveryCellOfAChunk)
{
    take_two_chunks_in_line<PV, SVt_PV>(gcb, 41);
    take_two_chunks_in_line<PVMG, SVt_PVMG>(gcb, 17);
    take_two_chunks_in_line<PVGV, SVt_PVGV>(gcb, 9);
}

// The cells of a chunk are handed out in address order, one cell apart, and
// a cell given back is taken first, ahead of the chunk's untaken rest.
TEST_F(SvArena, ChunkCellsComeInOrderAndGivenBackFirst)
{
    struct Case {
        uint32_t type;
        size_t step;
    } cases[] = {{SVt_IV, 8}, {SVt_PV, sizeof(PV)}, {SVt_PVMG, sizeof(PVMG)}, {SVt_PVGV, sizeof(PVGV)}};
    for (const Case& c : cases) {
        while (gcb->body_free_list[c.type])
            sv_upgrade_body(gcb, sv_new_head(gcb), c.type);
        SV* a = sv_new_head(gcb);
        SV* b = sv_new_head(gcb);
        SV* d = sv_new_head(gcb);
        sv_upgrade_body(gcb, a, c.type);
        sv_upgrade_body(gcb, b, c.type);
        EXPECT_EQ(static_cast<char*>(b->any) - static_cast<char*>(a->any), static_cast<ptrdiff_t>(c.step)) << c.type;
        void* given = b->any;
        sv_free_body(gcb, b);
        sv_upgrade_body(gcb, d, c.type);
        EXPECT_EQ(d->any, given) << c.type;
        SV* e = sv_new_head(gcb);
        sv_upgrade_body(gcb, e, c.type);
        EXPECT_EQ(static_cast<char*>(e->any) - static_cast<char*>(a->any), static_cast<ptrdiff_t>(2 * c.step)) << c.type;
    }
}

// A plain value (undef, number, string) that goes gives back its buffer
// (from its start when an offset moved it), its body cell and its head; a
// borrowed buffer (length 0) is not its own.
TEST_F(SvArena, ReleasedPlainValuesGiveBackBufferBodyAndHead)
{
    static char borrowed[] = "borrowed";
    struct Case {
        const char* what;
        uint32_t type;
    } cases[] = {{"undef", SVt_NULL}, {"integer", SVt_IV}, {"double", SVt_NV}, {"string", SVt_PV},
                 {"string and integer", SVt_PVIV}, {"string and double", SVt_PVNV}, {"borrowed buffer", SVt_PV},
                 {"offset string", SVt_PVIV}};
    auto make = [&](const Case& c) {
        SV* sv = sv_new_head(gcb);
        if (c.type == SVt_IV)
            sv_set_int(gcb, sv, 7);
        else if (c.type == SVt_NV)
            sv_set_double(gcb, sv, 0.5);
        else if (c.type != SVt_NULL)
            sv_set_cstring(gcb, sv, "a string of some length");
        if (c.type == SVt_PVIV)
            sv_upgrade_body(gcb, sv, SVt_PVIV);
        if (c.type == SVt_PVNV)
            sv_upgrade_body(gcb, sv, SVt_PVNV);
        if (std::strcmp(c.what, "borrowed buffer") == 0) {
            pool_free(gcb, sv_pv(sv));
            sv_pv(sv) = borrowed;
            sv_len(sv) = 0;
        }
        if (std::strcmp(c.what, "offset string") == 0) {
            sv_chop_front(gcb, sv, sv_pv(sv) + 9);
            EXPECT_TRUE(sv->flags & SVf_OOK);
        }
        return sv;
    };
    auto* pool = reinterpret_cast<hostsim::Pool*>(gcb->pool);
    for (const Case& c : cases) {
        sv_release(gcb, make(c));  // the arena and the body chunk are made once
        uint64_t bytes = pool->live_bytes;
        uint32_t live = gcb->sv_live_count;
        SV* sv = make(c);
        ASSERT_EQ(sv_type(sv), c.type) << c.what;
        void* body = sv->any;
        sv_release(gcb, sv);
        EXPECT_EQ(sv_head_flags(sv), SVt_FREED) << c.what;
        sv_quarantine_empty(gcb);
        EXPECT_EQ(gcb->sv_free_heads, sv) << c.what;
        EXPECT_EQ(gcb->sv_live_count, live) << c.what;
        EXPECT_EQ(pool->live_bytes, bytes) << c.what;
        if (c.type != SVt_NULL) {
            SV* again = sv_new_head(gcb);
            sv_upgrade_body(gcb, again, c.type);
            EXPECT_EQ(again->any, body) << c.what;
            sv_release(gcb, again);
        }
    }
    EXPECT_STREQ(borrowed, "borrowed");
}

TEST_F(SvArena, UpgradeRaisesTargetsAndCarriesFields)
{
    struct Case {
        const char* what;
        uint32_t from;
        uint32_t to;
        uint32_t got;
    } cases[] = {
        {"PV to IV", SVt_PV, SVt_IV, SVt_PVIV},     {"PV to NV", SVt_PV, SVt_NV, SVt_PVNV},
        {"IV to NV", SVt_IV, SVt_NV, SVt_PVNV},     {"IV to RV", SVt_IV, SVt_RV, SVt_PVIV},
        {"NV to PV", SVt_NV, SVt_PV, SVt_PVNV},     {"NV to PVIV", SVt_NV, SVt_PVIV, SVt_PVNV},
        {"NULL to RV", SVt_NULL, SVt_RV, SVt_RV},   {"PVIV to PVMG", SVt_PVIV, SVt_PVMG, SVt_PVMG},
        {"PV to PV", SVt_PV, SVt_PV, SVt_PV},       {"PVMG to PVGV", SVt_PVMG, SVt_PVGV, SVt_PVGV},
        // A value that may hold a string is never cut down to a bare number.
        {"PVIV to NV", SVt_PVIV, SVt_NV, SVt_PVNV}, {"PVIV to IV", SVt_PVIV, SVt_IV, SVt_PVIV},
        {"PVNV to IV", SVt_PVNV, SVt_IV, SVt_PVNV}, {"PVMG to NV", SVt_PVMG, SVt_NV, SVt_PVMG},
    };
    for (const Case& c : cases) {
        SV* sv = sv_new_head(gcb);
        if (c.from != SVt_NULL)
            sv_upgrade_body(gcb, sv, c.from);
        EXPECT_EQ(sv_upgrade_body(gcb, sv, c.to), 1) << c.what;
        EXPECT_EQ(sv_type(sv), c.got) << c.what;
    }

    // The string of a string-and-integer value asked to hold a double stays
    // with it, buffer and all.
    SV* siv = sv_new_from_bytes(gcb, "abc", 3);
    sv_upgrade_body(gcb, siv, SVt_PVIV);
    char* buffer = sv_pv(siv);
    sv_upgrade_body(gcb, siv, SVt_NV);
    EXPECT_EQ(sv_type(siv), SVt_PVNV);
    EXPECT_EQ(sv_pv(siv), buffer);
    EXPECT_EQ(str(siv), "abc");

    SV* iv = sv_new_from_int(gcb, -7);
    sv_upgrade_body(gcb, iv, SVt_PVIV);
    EXPECT_EQ(sv_type(iv), SVt_PVIV);
    EXPECT_EQ(iv->flags & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK), SVf_IOK | SVp_IOK);
    EXPECT_EQ(sv_iv(iv), -7);

    SV* iv2 = sv_new_from_int(gcb, 42);
    sv_upgrade_body(gcb, iv2, SVt_NV);
    EXPECT_EQ(sv_type(iv2), SVt_PVNV);
    EXPECT_EQ(sv_nv(iv2), 42.0);
    EXPECT_EQ(sv_iv(iv2), 42);

    SV* nv = sv_new_from_double(gcb, 3e9);
    sv_upgrade_body(gcb, nv, SVt_PVMG);
    EXPECT_EQ(sv_iv(nv), 3000000000);   // saturating conversion of the carried double
    EXPECT_EQ(sv_nv(nv), 3e9);

    SV* pv = sv_new_from_bytes(gcb, "hello", 5);
    char* buf = sv_pv(pv);
    sv_upgrade_body(gcb, pv, SVt_PVMG);
    EXPECT_EQ(sv_pv(pv), buf);
    EXPECT_EQ(str(pv), "hello");
    EXPECT_EQ(sv_magic_chain(pv), nullptr);
}

TEST_F(SvArena, AggregatesAndHandlesByUpgrade)
{
    SV* av = sv_new_from_bytes(gcb, "text", 4);
    sv_upgrade_body(gcb, av, SVt_PVAV);
    EXPECT_EQ(av_body(sv_as<AV>(av))->fill, -1);
    EXPECT_EQ(av_body(sv_as<AV>(av))->max, -1);
    EXPECT_EQ(av_body(sv_as<AV>(av))->array, nullptr);

    SV* io = sv_new_head(gcb);
    sv_upgrade_body(gcb, io, SVt_PVIO);
    EXPECT_EQ(static_cast<PVIO*>(io->any)->page_len, 60);
    EXPECT_EQ(static_cast<PVIO*>(io->any)->lines, 0);

    SV* gv = sv_new_from_int(gcb, 9);
    sv_upgrade_body(gcb, gv, SVt_PVGV);
    EXPECT_EQ(sv_iv(gv), 9);
    EXPECT_EQ(static_cast<PVGV*>(gv->any)->gp, nullptr);
}

TEST_F(SvArena, UpgradeOfAnOffsetStringRestoresTheBuffer)
{
    SV* sv = sv_new_from_bytes(gcb, "abcdef", 6);
    char* start = sv_pv(sv);
    uint64_t len = sv_len(sv);
    sv_chop_front(gcb, sv, start + 2);
    ASSERT_TRUE(sv->flags & SVf_OOK);
    EXPECT_EQ(sv_pv(sv), start + 2);
    sv_upgrade_body(gcb, sv, SVt_PV);
    EXPECT_EQ(sv_type(sv), SVt_PV);
    EXPECT_FALSE(sv->flags & SVf_OOK);
    EXPECT_EQ(sv_pv(sv), start);
    EXPECT_EQ(sv_len(sv), len);
    EXPECT_EQ(str(sv), "cdef");
}

TEST_F(SvArena, SweepLeavesImmortalsAndFreesEverything)
{
    SV* a = sv_new_from_bytes(gcb, "x", 1);
    SV* b = sv_new_from_int(gcb, 3);
    SV* r = sv_new_reference(gcb, a);   // a now counted twice
    sv_new_head(gcb);
    (void)b;
    (void)r;
    uint32_t live = gcb->sv_live_count;
    int32_t visited = sv_release_all(gcb);
    EXPECT_GE(visited, 3);
    EXPECT_LE(static_cast<uint32_t>(visited), live);
    EXPECT_EQ(gcb->sv_live_count, 0u);
    EXPECT_EQ(gcb->sv_clean_all, 0);
    for (SV* imm : {&gcb->sv_undef, &gcb->sv_yes, &gcb->sv_no}) {
        EXPECT_EQ(imm->refcnt, 0x7FFFFFFFu);
        EXPECT_NE(sv_type(imm), SVt_FREED);
    }
    sv_arena_free_all(gcb);
    EXPECT_EQ(gcb->sv_arena_chain, nullptr);
    EXPECT_EQ(gcb->sv_free_heads, nullptr);
    for (uint32_t t = 1; t <= SVt_PVCV; t++)
        EXPECT_EQ(gcb->body_chunk_chain[t], nullptr);
    EXPECT_EQ(sv_release_all(gcb), 0);
}

// The sanitizer and fuzz builds poison a freed head and hold it back from
// reuse while 4096 later heads are freed, so that a touch of a freed value
// is reported where it happens; then it is the first head taken again.
// Emptying the held heads (before arenas go) makes them plain memory again.
TEST_F(SvArena, FreedHeadsAreHeldBackPoisoned)
{
#if !PRX_POISON_FREED_HEADS
    GTEST_SKIP() << "only the sanitizer and fuzz builds poison freed heads";
#else
    // Free heads enough for the rounds below, so that the arenas' own free
    // heads serve them all.
    std::vector<SV*> grown;
    for (int i = 0; i < 8192; i++)
        grown.push_back(sv_new_head(gcb));
    for (SV* sv : grown)
        sv_release(gcb, sv);
    sv_quarantine_empty(gcb);
    SV* first = sv_new_from_int(gcb, 7);
    sv_release(gcb, first);
    EXPECT_EQ(sv_head_flags(first), SVt_FREED);
    EXPECT_TRUE(__asan_address_is_poisoned(first));
    EXPECT_TRUE(__asan_address_is_poisoned(&first->flags));
    EXPECT_DEATH(sv_release(gcb, first), "use-after-poison");
    for (int i = 1; i < 4096; i++) {
        SV* sv = sv_new_head(gcb);
        ASSERT_NE(sv, first) << i;
        sv_release(gcb, sv);
    }
    EXPECT_EQ(gcb->sv_quarantine_count, 4096u);
    EXPECT_TRUE(__asan_address_is_poisoned(first));
    sv_release(gcb, sv_new_head(gcb));
    EXPECT_FALSE(__asan_address_is_poisoned(first));
    EXPECT_EQ(sv_new_head(gcb), first);
    SV* last = sv_new_head(gcb);
    sv_release(gcb, last);
    EXPECT_TRUE(__asan_address_is_poisoned(last));
    sv_quarantine_empty(gcb);
    EXPECT_EQ(gcb->sv_quarantine_count, 0u);
    EXPECT_FALSE(__asan_address_is_poisoned(last));
    EXPECT_EQ(gcb->sv_free_heads, last);
    // With the free list empty the oldest held head is taken, unpoisoned,
    // before the arenas grow.
    for (int i = 0; i < 10; i++)
        sv_release(gcb, sv_new_head(gcb));
    SV* oldest = gcb->sv_quarantine_oldest;
    std::vector<SV*> taken;
    while (gcb->sv_free_heads)
        taken.push_back(sv_new_head(gcb));
    SV* next = sv_new_head(gcb);
    EXPECT_EQ(next, oldest);
    EXPECT_FALSE(__asan_address_is_poisoned(next));
    EXPECT_EQ(gcb->sv_quarantine_count, 9u);
    sv_release(gcb, next);
    for (SV* sv : taken)
        sv_release(gcb, sv);
#endif
}

TEST_F(SvArena, CallerArenaIsNeverFreed)
{
    alignas(16) static SV block[8];
    sv_arena_add_block(gcb, block, sizeof block, SVf_FAKE);
    SV* sv = sv_new_head(gcb);
    EXPECT_TRUE(sv >= block && sv < block + 8);
    EXPECT_EQ(block[0].refcnt, 8u);
    sv_arena_free_all(gcb);   // must not hand the static block to the pool
    EXPECT_EQ(gcb->sv_arena_chain, nullptr);
}

}  // namespace
