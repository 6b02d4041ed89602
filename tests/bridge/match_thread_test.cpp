// The match entry on a thread other than the one that made the interpreter:
// the backtracking guard counts in the calling thread's counter and the
// matcher's depth is bounded by the calling thread's stack.
#include <thread>

#include "bridge_fixture.h"
#include "ds/src/prxre.h"

namespace {

using bridgetest::Bridge;

class MatchThread : public Bridge {
protected:
    PERLGCB* gcb = nullptr;
    re_compiled* rx = nullptr;

    void SetUp() override
    {
        Bridge::SetUp();
        gcb = rexhost_interp_create(task());
        ASSERT_NE(gcb, nullptr);
    }
    void TearDown() override
    {
        if (rx)
            rexhost_regfree(gcb, task(), rx, nullptr);
        rexhost_interp_destroy(gcb, task());
        Bridge::TearDown();
    }
    void compile(const std::string& text)
    {
        ReplaceNode* tree = nullptr;
        ASSERT_EQ(rexhost_parse(gcb, task(), text.data(), text.data() + text.size(), &rx, &tree), 0u) << text;
        ASSERT_NE(rx, nullptr);
    }
};

TEST_F(MatchThread, GuardAndStackAreTheCallingThreads)
{
    // Subjects that run the matcher itself (no literal for the finder):
    // a match, a miss, and a trip of the nesting guard.
    compile("/^(?:a|bc)*$/");
    struct Case {
        std::string subject;
        uint32_t status;
    };
    const Case cases[] = {
        {"aabca", 0u},
        {"aabx", 0x8017113Bu},
        {std::string(2000, 'a') + "x", 4u},
    };
    // A first match here points the interpreter at this thread's counter.
    EXPECT_EQ(rexhost_match(gcb, task(), rx, "a", "a" + 1, "a", 0, 0), 0u);
    EXPECT_EQ(gcb->re_depth, re_depth_counter());
    int32_t* main_counter = re_depth_counter();

    std::thread worker([&] {
        int32_t* counter = re_depth_counter();
        char here = 0;
        uintptr_t frame = reinterpret_cast<uintptr_t>(&here);
        for (const Case& c : cases) {
            const char* b = c.subject.data();
            EXPECT_EQ(rexhost_match(gcb, task(), rx, b, b + c.subject.size(), b, 0, 0), c.status)
                << c.subject.size();
            EXPECT_EQ(gcb->re_depth, counter);
            EXPECT_EQ(*counter, 0);
            // The floor lies below this thread's frame, within its stack.
            EXPECT_LT(gcb->stack_floor, frame);
            EXPECT_GT(gcb->stack_floor + (64u << 20), frame);
        }
    });
    worker.join();
    EXPECT_EQ(*main_counter, 0);

    // Back on this thread the entry takes this thread's counter and floor again.
    const std::string& s = cases[2].subject;
    EXPECT_EQ(rexhost_match(gcb, task(), rx, s.data(), s.data() + s.size(), s.data(), 0, 0), 4u);
    EXPECT_EQ(gcb->re_depth, main_counter);
    char here = 0;
    EXPECT_LT(gcb->stack_floor, reinterpret_cast<uintptr_t>(&here));
    EXPECT_EQ(*main_counter, 0);
}

}  // namespace
