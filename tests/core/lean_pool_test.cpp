// The stand-in host's lean pools through the host service the modules call:
// reallocation of a task pool's small blocks keeps the bytes and the
// accounting, reuses what it leaves, and still honours the failure knobs
// and a test's override of the service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

}  // namespace
