// The stand-in host's lean pools through the host service the modules call:
// reallocation of a task pool's small blocks keeps the bytes and the
// accounting, reuses what it leaves, and still honours a test's override of
// the service; the failure knobs, also when set after the programs' set-up,
// reach every short path; a task's names stay right when one is deleted and
// another set; blocks of a whole chunk; a task's pool destroyed through the
// service waits, with a few chunks, for the task's next pool and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hostcall.h"
#include "host/modrec.h"
#include "hostsim/hostsim.h"

extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

class LeanPool : public ::testing::Test {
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

    char* alloc(uint64_t n) { return static_cast<char*>(p->ops.alloc(&p->ops, n, POOL_ALLOC)); }
    char* realloc(void* b, uint32_t n) { return static_cast<char*>(xkPoolRealloc(&p->ops, b, 0, n, 0)); }
};

TEST_F(LeanPool, ReallocationKeepsBytesAndAccounting)
{
    char* a = alloc(10);
    ASSERT_NE(a, nullptr);
    std::memcpy(a, "0123456789", 10);
    struct Step {
        uint32_t size;
        bool same_block;   // stays where it was
    };
    // Within the 16-byte class, past it, far past it, back to a smaller
    // class, and shrinking within that class.
    const Step steps[] = {{16, true}, {17, false}, {900, false}, {40, false}, {33, true}};
    for (const Step& s : steps) {
        char* before = a;
        a = realloc(a, s.size);
        ASSERT_NE(a, nullptr) << s.size;
        EXPECT_EQ(a == before, s.same_block) << s.size;
        EXPECT_EQ(std::string(a, 10), "0123456789") << s.size;
        EXPECT_EQ(p->live.size(), 1u) << s.size;
        EXPECT_EQ(p->live_bytes, s.size) << s.size;
    }
    // A block the reallocation moved away from is handed out again.
    char* moved_from = a;
    a = realloc(a, 300);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(alloc(40), moved_from);
    EXPECT_EQ(p->live.size(), 2u);
    EXPECT_EQ(p->live_bytes, 340u);
    // Past the small blocks: a block of its own, the bytes kept.
    a = realloc(a, 20000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a, 10), "0123456789");
    EXPECT_EQ(p->live.size(), 2u);
    EXPECT_EQ(p->live_bytes, 20040u);
}

TEST_F(LeanPool, ReallocationHonoursKnobsAndOverrides)
{
    char* a = alloc(10);
    ASSERT_NE(a, nullptr);
    std::memcpy(a, "abcdefghij", 10);
    h->fail.fail_next = true;
    EXPECT_EQ(realloc(a, 100), nullptr);
    EXPECT_EQ(std::string(a, 10), "abcdefghij");
    EXPECT_EQ(p->live_bytes, 10u);

    int called = 0;
    h->over.xkPoolRealloc = [&called](host_pool*, void* b, uint32_t, uint32_t, uint32_t) -> void* {
        called++;
        return b;
    };
    EXPECT_EQ(realloc(a, 100), a);
    EXPECT_EQ(called, 1);
    h->over.xkPoolRealloc = nullptr;
    a = realloc(a, 100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(std::string(a, 10), "abcdefghij");
    EXPECT_EQ(p->live_bytes, 100u);
}

TEST_F(LeanPool, KnobsSetAfterSetUpReachLeanPools)
{
    enum Knob { NEXT, AFTER, ONCE_AFTER, LIMIT };
    const Knob knobs[] = {NEXT, AFTER, ONCE_AFTER, LIMIT};
    for (Knob k : knobs) {
        // Blocks of the classes the test asks for next, freed, so that both
        // the free lists and the chunk could answer.
        char* warm = alloc(48);
        ASSERT_NE(warm, nullptr) << k;
        p->ops.free(&p->ops, warm, POOL_UNKNOWN_SIZE, POOL_FREE);
        char* held = alloc(24);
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
            EXPECT_EQ(realloc(held, 600), nullptr) << k;
            EXPECT_EQ(h->fail.failures, failures + 2) << k;
        }
        h->fail.fail_next = false;
        h->fail.fail_after = -1;
        h->fail.fail_once_after = -1;
        h->fail.byte_limit = 0;
        char* again = alloc(48);
        EXPECT_NE(again, nullptr) << k;
        p->ops.free(&p->ops, again, POOL_UNKNOWN_SIZE, POOL_FREE);
        p->ops.free(&p->ops, held, POOL_UNKNOWN_SIZE, POOL_FREE);
        EXPECT_EQ(p->live.size(), 0u) << k;
        EXPECT_EQ(p->live_bytes, 0u) << k;
    }
}

TEST_F(LeanPool, NameDeletedThenAnotherSet)
{
    hostsim::Task* t = h->main_task();
    int a = 0, b = 0;
    void* found = nullptr;
    ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, "PERLGCB", 7, &a), 0);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, "PERLGCB", 7, nullptr), 0);
    EXPECT_EQ(t->named.count("PERLGCB"), 0u);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, "PRXGCB", 6, &b), 0);
    EXPECT_NE(xkNamedBlockGet(&t->handle, NAMED_BLOCK_GET, "PERLGCB", 7, &found, 0), 0);
    ASSERT_EQ(xkNamedBlockGet(&t->handle, NAMED_BLOCK_GET, "PRXGCB", 6, &found, 0), 0);
    EXPECT_EQ(found, &b);
    ASSERT_EQ(t->named.size(), 1u);
    EXPECT_EQ(t->named.begin()->first, "PRXGCB");
    // A longer name than the deleted one, set beside one that stays.
    ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, "PRXGCB", 6, nullptr), 0);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, "A_MUCH_LONGER_BLOCK_NAME", 24, &a), 0);
    ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, "B", 1, &b), 0);
    ASSERT_EQ(xkNamedBlockGet(&t->handle, NAMED_BLOCK_GET, "A_MUCH_LONGER_BLOCK_NAME", 24, &found, 0), 0);
    EXPECT_EQ(found, &a);
    ASSERT_EQ(xkNamedBlockGet(&t->handle, NAMED_BLOCK_GET, "B", 1, &found, 0), 0);
    EXPECT_EQ(found, &b);
    EXPECT_NE(xkNamedBlockGet(&t->handle, NAMED_BLOCK_GET, "PRXGCB", 6, &found, 0), 0);
}

// Blocks past the small ones that fit a chunk take a whole chunk: they
// overlap nothing carved beside them, grow in place up to the chunk, move
// past it with their bytes, are handed out again once freed (zero-filled
// when asked), and keep the accounting.
TEST_F(LeanPool, BlocksOfAWholeChunk)
{
    struct Held {
        char* block;
        uint32_t size;
        char fill;
    };
    std::vector<Held> held;
    const uint32_t sizes[] = {16384, 16385, 40, 65520, 3000, 20000, 65521, 100};
    uint64_t bytes = 0;
    for (int round = 0; round < 3; round++)
        for (uint32_t n : sizes) {
            char* b = alloc(n);
            ASSERT_NE(b, nullptr) << n;
            char fill = static_cast<char>('a' + held.size() % 26);
            std::memset(b, fill, n);
            held.push_back({b, n, fill});
            bytes += n;
        }
    for (const Held& x : held)
        ASSERT_EQ(std::string(x.block, x.size), std::string(x.size, x.fill)) << x.size;
    EXPECT_EQ(p->live.size(), held.size());
    EXPECT_EQ(p->live_bytes, bytes);

    // Within the chunk in place; past it moved; back to a small block moved.
    char* a = alloc(16385);
    std::memset(a, 'x', 16385);
    EXPECT_EQ(realloc(a, 65520), a);
    EXPECT_EQ(std::string(a, 16385), std::string(16385, 'x'));
    char* moved = realloc(a, 65521);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(std::string(moved, 16385), std::string(16385, 'x'));
    // The chunk the block left is handed out again, zero-filled when asked.
    char* again = static_cast<char*>(p->ops.alloc(&p->ops, 30000, POOL_ALLOC_ZERO));
    EXPECT_EQ(again, a);
    EXPECT_EQ(std::string(again, 30000), std::string(30000, '\0'));
    char* small = realloc(moved, 1000);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(std::string(small, 1000), std::string(1000, 'x'));
    EXPECT_EQ(p->live.size(), held.size() + 2);
    EXPECT_EQ(p->live_bytes, bytes + 31000);
    for (const Held& x : held)
        ASSERT_EQ(std::string(x.block, x.size), std::string(x.size, x.fill)) << x.size;
    for (const Held& x : held)
        p->ops.free(&p->ops, x.block, POOL_UNKNOWN_SIZE, POOL_FREE);
    p->ops.free(&p->ops, again, POOL_UNKNOWN_SIZE, POOL_FREE);
    p->ops.free(&p->ops, small, POOL_UNKNOWN_SIZE, POOL_FREE);
    EXPECT_EQ(p->live.size(), 0u);
    EXPECT_EQ(p->live_bytes, 0u);
}

// A pool its task made and destroyed through the services waits on the task
// for the next one it makes: no other pool takes it, and its next life hands
// out every block once, whatever the last one left freed or alive.
TEST_F(LeanPool, DestroyedTaskPoolServesTheTasksNextPool)
{
    hostsim::Task* t = h->main_task();
    size_t live = h->live_pools();
    host_pool* a = nullptr;
    ASSERT_EQ(xkPoolCreate(&a, 65536, 1024, POOL_CREATE_FLAGS, &t->handle), 0);
    auto* pa = reinterpret_cast<hostsim::Pool*>(a);
    std::vector<char*> blocks;
    for (int i = 0; i < 600; i++)
        blocks.push_back(static_cast<char*>(a->alloc(a, 100, POOL_ALLOC)));
    for (size_t i = 0; i < blocks.size(); i += 2)
        a->free(a, blocks[i], POOL_UNKNOWN_SIZE, POOL_FREE);
    ASSERT_NE(a->alloc(a, 3000, POOL_ALLOC), nullptr);
    ASSERT_NE(a->alloc(a, 70000, POOL_ALLOC), nullptr);
    xkPoolDestroy(a);
    EXPECT_TRUE(pa->destroyed);
    EXPECT_EQ(pa->live.size(), 0u);
    EXPECT_EQ(pa->live_bytes, 0u);
    EXPECT_EQ(h->live_pools(), live);

    hostsim::Pool* other = h->new_pool("T", POOL_CREATE_FLAGS);
    EXPECT_NE(other, pa);
    h->destroy_pool(other);
    // Nor does a pool made while the heavy checks are on.
    h->checks = true;
    host_pool* c = nullptr;
    ASSERT_EQ(xkPoolCreate(&c, 65536, 1024, POOL_CREATE_FLAGS, &t->handle), 0);
    EXPECT_NE(c, a);
    EXPECT_TRUE(reinterpret_cast<hostsim::Pool*>(c)->checked);
    xkPoolDestroy(c);
    h->checks = false;

    host_pool* b = nullptr;
    ASSERT_EQ(xkPoolCreate(&b, 65536, 1024, 0x4000, &t->handle), 0);
    EXPECT_EQ(b, a);
    EXPECT_FALSE(pa->destroyed);
    EXPECT_TRUE(pa->lean);
    EXPECT_EQ(pa->create_flags, 0x4000u);
    EXPECT_EQ(h->live_pools(), live + 1);
    blocks.clear();
    for (int i = 0; i < 1200; i++) {
        char* x = static_cast<char*>(b->alloc(b, 100, POOL_ALLOC));
        ASSERT_NE(x, nullptr);
        std::memset(x, i % 251, 100);
        blocks.push_back(x);
    }
    for (size_t i = 0; i < blocks.size(); i++)
        ASSERT_EQ(std::string(blocks[i], 100), std::string(100, static_cast<char>(i % 251))) << i;
    EXPECT_EQ(pa->live.size(), 1200u);
    EXPECT_EQ(pa->live_bytes, 120000u);
    xkPoolDestroy(b);

    // The host's own destruction of a parked pool takes it off its task.
    ASSERT_EQ(t->parked, pa);
    h->destroy_pool(pa);
    EXPECT_EQ(t->parked, nullptr);
    EXPECT_TRUE(pa->chunks.empty());
}

// Whatever size classes the last life of a parked pool left blocks on the
// free lists of (the fine classes, the coarse ones past 1 KB and a whole
// chunk's), its next life hands out no block twice.
TEST_F(LeanPool, ParkedPoolForgetsEveryFreeList)
{
    hostsim::Task* t = h->main_task();
    const uint64_t sizes[] = {16, 100, 1024, 1100, 3000, 9000, 16000, 30000};
    host_pool* a = nullptr;
    ASSERT_EQ(xkPoolCreate(&a, 65536, 1024, POOL_CREATE_FLAGS, &t->handle), 0);
    for (uint64_t size : sizes)
        for (int i = 0; i < 3; i++)
            a->free(a, a->alloc(a, size, POOL_ALLOC), POOL_UNKNOWN_SIZE, POOL_FREE);
    xkPoolDestroy(a);

    host_pool* b = nullptr;
    ASSERT_EQ(xkPoolCreate(&b, 65536, 1024, POOL_CREATE_FLAGS, &t->handle), 0);
    ASSERT_EQ(b, a);
    std::vector<std::pair<char*, uint64_t>> given;
    for (int round = 0; round < 3; round++)
        for (uint64_t size : sizes) {
            char* x = static_cast<char*>(b->alloc(b, size, POOL_ALLOC));
            ASSERT_NE(x, nullptr);
            std::memset(x, static_cast<int>(given.size() % 251), size);
            given.emplace_back(x, size);
        }
    for (size_t i = 0; i < given.size(); i++)
        ASSERT_EQ(std::string(given[i].first, given[i].second),
                  std::string(given[i].second, static_cast<char>(i % 251)))
            << given[i].second;
    for (auto& [x, size] : given)
        b->free(b, x, POOL_UNKNOWN_SIZE, POOL_FREE);
    xkPoolDestroy(b);
}

// A parked pool keeps a bounded number of chunks; the rest go back to the
// host for any pool.
TEST_F(LeanPool, ParkedPoolKeepsFewChunks)
{
    hostsim::Task* t = h->main_task();
    host_pool* a = nullptr;
    ASSERT_EQ(xkPoolCreate(&a, 65536, 1024, POOL_CREATE_FLAGS, &t->handle), 0);
    auto* pa = reinterpret_cast<hostsim::Pool*>(a);
    for (int i = 0; i < 100; i++)
        ASSERT_NE(a->alloc(a, 16000, POOL_ALLOC), nullptr);
    size_t chunks = pa->chunks.size();
    ASSERT_GT(chunks, hostsim::PARKED_CHUNKS);
    size_t spare = h->spare_chunks.size();
    xkPoolDestroy(a);
    EXPECT_EQ(pa->chunks.size(), hostsim::PARKED_CHUNKS);
    EXPECT_EQ(h->spare_chunks.size(), spare + chunks - hostsim::PARKED_CHUNKS);
}

}  // namespace
