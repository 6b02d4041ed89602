// The stand-in host's short paths: a failure knob set after the programs'
// set-up still reaches a lean task pool's allocation and reallocation, and
// a task's names stay right when one is deleted and another set.
#include <gtest/gtest.h>

#include <cstring>

#include "host/hostcall.h"
#include "host/modrec.h"
#include "hostsim/hostsim.h"

extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

class ShortPath : public ::testing::Test {
protected:
    hostsim::Host* h = nullptr;
    hostsim::Pool* p = nullptr;

    void SetUp() override
    {
        h = &hostsim::reset();
        mcn_main(&h->vec, nullptr);
        h->lean();
        p = h->new_pool("T", 0x4004);
        ASSERT_TRUE(p->lean);
    }
    void TearDown() override { h->destroy_pool(p); }

    void* alloc(uint64_t n) { return p->ops.alloc(&p->ops, n, POOL_ALLOC); }
};

TEST_F(ShortPath, KnobsSetAfterSetUpReachLeanPools)
{
    enum Knob { NEXT, AFTER, ONCE_AFTER, LIMIT };
    const Knob knobs[] = {NEXT, AFTER, ONCE_AFTER, LIMIT};
    for (Knob k : knobs) {
        // Blocks of the classes the test asks for next, freed, so that both
        // the free lists and the chunk could answer.
        void* warm = alloc(48);
        ASSERT_NE(warm, nullptr) << k;
        p->ops.free(&p->ops, warm, POOL_UNKNOWN_SIZE, POOL_FREE);
        void* held = alloc(24);
        ASSERT_NE(held, nullptr) << k;
        uint64_t failures = h->fail.failures;
        switch (k) {
        case NEXT: h->fail.fail_next = true; break;
        case AFTER: h->fail.fail_after = 0; break;
        case ONCE_AFTER: h->fail.fail_once_after = 0; break;
        case LIMIT: h->fail.byte_limit = 1; break;
        }
        EXPECT_EQ(alloc(48), nullptr) << k;
        EXPECT_EQ(h->fail.failures, failures + 1) << k;
        if (k == AFTER || k == LIMIT) {
            // These hold: a reallocation that grows fails as well.
            EXPECT_EQ(xkPoolRealloc(&p->ops, held, POOL_UNKNOWN_SIZE, 600, 0), nullptr) << k;
            EXPECT_EQ(h->fail.failures, failures + 2) << k;
        }
        h->fail.fail_next = false;
        h->fail.fail_after = -1;
        h->fail.fail_once_after = -1;
        h->fail.byte_limit = 0;
        void* again = alloc(48);
        EXPECT_NE(again, nullptr) << k;
        p->ops.free(&p->ops, again, POOL_UNKNOWN_SIZE, POOL_FREE);
        p->ops.free(&p->ops, held, POOL_UNKNOWN_SIZE, POOL_FREE);
        EXPECT_EQ(p->live.size(), 0u) << k;
        EXPECT_EQ(p->live_bytes, 0u) << k;
    }
}

TEST_F(ShortPath, NameDeletedThenAnotherSet)
{
    hostsim::Task* t = h->main_task();
    int a = 0, b = 0;
    void* found = nullptr;
    ASSERT_EQ(xkNamedBlockSet(&t->handle, 1, "PERLGCB", 7, &a), 0);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, 1, "PERLGCB", 7, nullptr), 0);
    EXPECT_EQ(t->named.count("PERLGCB"), 0u);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, 1, "PRXGCB", 6, &b), 0);
    EXPECT_NE(xkNamedBlockGet(&t->handle, 2, "PERLGCB", 7, &found, 0), 0);
    ASSERT_EQ(xkNamedBlockGet(&t->handle, 2, "PRXGCB", 6, &found, 0), 0);
    EXPECT_EQ(found, &b);
    ASSERT_EQ(t->named.size(), 1u);
    EXPECT_EQ(t->named.begin()->first, "PRXGCB");
    // A longer name than the deleted one, set beside one that stays.
    ASSERT_EQ(xkNamedBlockSet(&t->handle, 1, "PRXGCB", 6, nullptr), 0);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, 1, "A_MUCH_LONGER_BLOCK_NAME", 24, &a), 0);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, 1, "B", 1, &b), 0);
    ASSERT_EQ(xkNamedBlockGet(&t->handle, 2, "A_MUCH_LONGER_BLOCK_NAME", 24, &found, 0), 0);
    EXPECT_EQ(found, &a);
    ASSERT_EQ(xkNamedBlockGet(&t->handle, 2, "B", 1, &found, 0), 0);
    EXPECT_EQ(found, &b);
    EXPECT_NE(xkNamedBlockGet(&t->handle, 2, "PRXGCB", 6, &found, 0), 0);
}

}  // namespace
