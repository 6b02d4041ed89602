// What the match entry keeps and uses per call: its copy of the subject at
// every length (the caller's buffer is sized to the subject, so that a read
// past its end shows in the sanitizer build) and from a source within that
// copy; and, on a thread other than the one that made the interpreter, the
// calling thread's guard counter and stack floor.
#include <memory>
#include <thread>

#include "bridge_fixture.h"
#include "ds/src/prxre.h"

namespace {

using bridgetest::BridgeInterp;

// An interpreter and one compiled pattern.
class MatchState : public BridgeInterp {
protected:
    re_compiled* rx = nullptr;

    void TearDown() override
    {
        if (rx)
            rexhost_regfree(gcb, task(), rx, nullptr);
        BridgeInterp::TearDown();
    }
    void compile(const std::string& text)
    {
        ReplaceNode* tree = nullptr;
        ASSERT_EQ(rexhost_parse(gcb, task(), text.data(), text.data() + text.size(), &rx, &tree), 0u) << text;
        ASSERT_NE(rx, nullptr);
    }
    std::string kept() { return std::string(sv_pv(gcb->subject), sv_cur(gcb->subject)); }
};

TEST_F(MatchState, EveryLengthIsKeptExactly)
{
    // /q/ where the subject holds a q, and /x*/ (no literal for the finder
    // to rule a subject out by, so that every subject reaches the copy),
    // whose match at the start is empty.
    compile("/x*/");
    re_compiled* every = rx;
    rx = nullptr;
    compile("/q/");
    // Lengths in turn up and down, so that the kept copy is overwritten by
    // longer and shorter subjects.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; n++)
        lengths.push_back(n);
    for (size_t n : {4096, 17, 1000, 3, 257, 256, 255, 16, 15, 8, 7, 0})
        lengths.push_back(n);
    for (size_t n : lengths) {
        std::unique_ptr<char[]> buffer(new char[n ? n : 1]);
        std::string want;
        for (size_t i = 0; i < n; i++) {
            buffer[i] = static_cast<char>('a' + (i * 7 + n) % 26);
            want += buffer[i];
        }
        size_t q = want.find('q');
        uint32_t status = rexhost_match(gcb, task(), rx, buffer.get(), buffer.get() + n, buffer.get(), 0, 0);
        EXPECT_EQ(status, q == std::string::npos ? 0x8017113Bu : 0u) << n;
        if (q != std::string::npos) {
            EXPECT_EQ(rx->start_offsets[0], static_cast<int32_t>(q)) << n;
            EXPECT_EQ(kept(), want) << n;
            EXPECT_EQ(sv_pv(gcb->subject)[n], '\0') << n;
        }
        EXPECT_EQ(rexhost_match(gcb, task(), every, buffer.get(), buffer.get() + n, buffer.get(), 0, 0), 0u) << n;
        EXPECT_EQ(every->start_offsets[0], 0) << n;
        EXPECT_EQ(kept(), want) << n;
        EXPECT_EQ(sv_pv(gcb->subject)[n], '\0') << n;
    }
    rexhost_regfree(gcb, task(), every, nullptr);
}

TEST_F(MatchState, SourceWithinTheKeptCopy)
{
    compile("/q/");
    // The caller hands bytes of the interpreter's own copy back as the
    // subject: the copy moves them and the match sees them as they were.
    // A subject without a q is ruled out by the finder over those bytes,
    // in place, and copies nothing.
    struct Case {
        const char* first;
        size_t from, n;
        const char* kept;
        int32_t at;
    } cases[] = {
        {"abcqefghijklmnopqrstuvwxyz0123456789", 1, 30, "bcqefghijklmnopqrstuvwxyz01234", 2},
        {"abcqefghijklmnopqrstuvwxyz0123456789", 0, 36, "abcqefghijklmnopqrstuvwxyz0123456789", 3},
        {"xxxxxxxxxxxxxxxxxxxxq", 20, 1, "q", 0},
        {"q123456789abcdefghij", 5, 9, "q123456789abcdefghij", -1},
        {"q123456789abcdefghqj", 5, 14, "56789abcdefghq", 13},
    };
    for (const Case& c : cases) {
        std::string first = c.first;
        rexhost_match(gcb, task(), rx, first.data(), first.data() + first.size(), first.data(), 0, 0);
        ASSERT_EQ(kept(), first);
        const char* own = sv_pv(gcb->subject) + c.from;
        uint32_t status = rexhost_match(gcb, task(), rx, own, own + c.n, own, 0, 0);
        EXPECT_EQ(status, c.at < 0 ? 0x8017113Bu : 0u) << c.kept;
        if (c.at >= 0) {
            EXPECT_EQ(rx->start_offsets[0], c.at) << c.kept;
        }
        EXPECT_EQ(kept(), c.kept);
    }
}

TEST_F(MatchState, GuardAndStackAreTheCallingThreads)
{
    // Subjects that run the matcher itself (no literal for the finder, and
    // a back-reference, which keeps the pattern to the backtracking
    // matcher): a match, a miss, and a trip of the nesting guard.
    compile("/^(a|bc)*\\1$/");
    struct Case {
        std::string subject;
        uint32_t status;
    };
    const Case cases[] = {
        {"aabcbc", 0u},
        {"aabx", 0x8017113Bu},
        {std::string(2000, 'a') + "x", 4u},
    };
    // A first match here points the interpreter at this thread's counter.
    const char* one = "aa";
    EXPECT_EQ(rexhost_match(gcb, task(), rx, one, one + 2, one, 0, 0), 0u);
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
