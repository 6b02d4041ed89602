// The start finder's cases that the match entry runs before any jump
// environment, against the matcher's answers, and a floating check
// substring's usefulness count over very many calls.
#include <climits>

#include "bridge_fixture.h"
#include "ds/src/prxre.h"

namespace {

using bridgetest::Bridge;

class MatchPlan : public Bridge {
protected:
    PERLGCB* gcb = nullptr;
    std::vector<re_compiled*> patterns;

    void SetUp() override
    {
        Bridge::SetUp();
        gcb = rexhost_interp_create(task());
        ASSERT_NE(gcb, nullptr);
    }
    void TearDown() override
    {
        for (re_compiled* rx : patterns)
            rexhost_regfree(gcb, task(), rx, nullptr);
        rexhost_interp_destroy(gcb, task());
        Bridge::TearDown();
    }
    re_compiled* compile(const std::string& text)
    {
        re_compiled* rx = nullptr;
        ReplaceNode* tree = nullptr;
        EXPECT_EQ(rexhost_parse(gcb, task(), text.data(), text.data() + text.size(), &rx, &tree), 0u) << text;
        if (rx)
            patterns.push_back(rx);
        return rx;
    }
    // The start of the match in subject from `from` on, or -1.
    int32_t at(re_compiled* rx, const std::string& subject, size_t from = 0)
    {
        const char* b = subject.data();
        uint32_t st = rexhost_match(gcb, task(), rx, b + from, b + subject.size(), b, 0, 0);
        if (st == 0x8017113Bu)
            return -1;
        EXPECT_EQ(st, 0u);
        return rx->start_offsets[0];
    }
};

// Each pattern and subject, matched twice: the first match makes the
// interpreter's subject value (through the environment), the second copies
// into it in place and lets the finder's plan decide where it can.
TEST_F(MatchPlan, PlannedCasesAgreeWithTheMatcher)
{
    struct Case {
        const char* pattern;
        const char* subject;
        size_t from;
        int32_t want;
    } cases[] = {
        {"/^The /", "The cat", 0, 0},
        {"/^The /", "Then", 0, -1},
        {"/^The /", "Th", 0, -1},
        {"/^The /", "x\nThe cat", 0, -1},
        {"/^The /", "xThe cat", 1, -1},         // a start after the subject's beginning is no start
        {"/^The /m", "x\nThe cat", 0, 2},       // under /m every line start is one
        {"/\\AThe /m", "x\nThe cat", 0, -1},
        {"/^.{2}e /", "The cat", 0, 0},
        {"/^The$/", "The\n", 0, 0},             // the tail mark: before a final newline
        {"/^The$/", "The", 0, 0},
        {"/^The$/", "The\nx", 0, -1},
        {"/Holmes/", "Sherlock Holmes", 0, 9},
        {"/Holmes/", "Sherlock Holme", 0, -1},
        {"/Holmes/", "Holmes and Holmes", 1, 11},
        {"/zqxjk/", "no such thing", 0, -1},
        {"/Holmes$/", "Sherlock Holmes\n", 0, 9},
        {"/H.*?s/", "Sherlock Holmes", 0, 9},
        {"/x/", "", 0, -1},
        {"//", "", 0, 0},
    };
    for (const Case& c : cases) {
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << c.pattern;
        std::string subject = c.subject;
        for (int round = 0; round < 2; round++)
            EXPECT_EQ(at(rx, subject, c.from), c.want) << c.pattern << " against '" << c.subject << "', round " << round;
    }
}

// A floating check substring that keeps moving the start or ruling the
// subject out earns credit on every call; through billions of calls its
// count stops at the top instead of overflowing into a negative count.
TEST_F(MatchPlan, FloatingCheckCountStopsAtItsTop)
{
    re_compiled* rx = compile("/a.*bcd/");
    ASSERT_NE(rx, nullptr);
    SV* check = rx->substrings[RE_SUBSTR_CHECK].substr;
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check, rx->substrings[RE_SUBSTR_FLOATING].substr);
    int32_t& count = static_cast<PVBM*>(check->any)->useful;
    std::string subject = "a line without the check substring";
    EXPECT_EQ(at(rx, subject), -1);
    count = INT_MAX - 2;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(at(rx, subject), -1);
    EXPECT_GE(count, INT_MAX - 2);
    EXPECT_EQ(at(rx, "xx abcd"), 3);
}

}  // namespace
