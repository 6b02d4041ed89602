// Patterns that begin with runs of byte classes before a literal, as
// \w+\s+Holmes: the driver looks for the literal and tries only the starts
// that the walk back over the runs leaves before each hit. Which patterns
// take that road, that every answer through it is the one the attempt at
// every position gives, and that long runs are walked over once.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// Which programs begin with such runs: their counts, the literal, and what
// a \b or \B after the literal asks of the byte after it.
TEST_F(Engine, LiteralRunsShapes)
{
    struct Shape {
        const char* pattern;
        const char* flags;
        int32_t count;  // 0: not such a program
        const char* literal;
        int8_t after;
        std::vector<int32_t> counts;  // least and greatest count of each run
    };
    const int32_t inf = RE_INFTY;
    const Shape shapes[] = {
        {"\\w+\\s+Holmes\\s+\\w+", "", 2, "Holmes", -1, {1, inf, 1, inf}},
        {"[\\w]+://[^/\\s?#]+", "", 1, "://", -1, {1, inf}},
        {"\\b\\w+n\\b", "", 1, "n", 0, {1, inf}},
        {"\\B\\w+x\\B", "", 1, "x", 1, {1, inf}},
        {"\\s+-\\b", "", 1, "-", 1, {1, inf}},
        {"\\s+-\\B", "", 1, "-", 0, {1, inf}},
        {"[a-z]*?ing", "", 1, "ing", -1, {0, inf}},
        {"\\d{2,3}[a-z]x", "", 2, "x", -1, {2, 3, 1, 1}},
        {"\\w\\s\\w\\sxy", "", 4, "xy", -1, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"a+b+?a", "", 2, "a", -1, {1, inf, 1, inf}},
        {"(?i:[a-z]+)ING", "", 1, "ING", -1, {1, inf}},
        {"\\w+\\w+x", "", 0, "", -1, {}},       // the second class shares bytes with the first
        {"[a-y]+z+x", "", 2, "x", -1, {1, inf, 1, inf}},
        {"[a-z]+[0-9z]+x", "", 0, "", -1, {}},   // one byte shared, in the bitmap's second word
        {"[\\xe9a]+[\\xe9b]+x", "", 0, "", -1, {}},  // and in its last
        {"\\w+\\s*x", "", 0, "", -1, {}},       // a run after the first may be empty
        {"\\s*\\w+x", "", 0, "", -1, {}},       // so may the first, before another
        {"^\\w+x", "", 0, "", -1, {}},          // anchored
        {".*x", "", 0, "", -1, {}},             // anchored at line starts
        {"(\\w+)x", "", 0, "", -1, {}},         // a group
        {"\\w+x", "i", 0, "", -1, {}},          // a case-blind literal
        {"\\w+x", "u", 0, "", -1, {}},          // a UTF-8 pattern
        {"\\w+\\s+\\w+\\s+\\w+x", "", 0, "", -1, {}},  // more runs than are kept
        {"a\\w+x", "", 0, "", -1, {}},          // a literal first
        {"\\w+\\bx", "", 0, "", -1, {}},        // an assertion between
        {"\\w+(?=x)x", "", 0, "", -1, {}},
        {"\\w+(?:x|y)", "", 0, "", -1, {}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern, s.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        const re_accel* a = rx->accel;
        int32_t count = a ? a->run_count : 0;
        EXPECT_EQ(count, s.count);
        if (count && count == s.count) {
            EXPECT_EQ(std::string(a->text + a->run_literal.text, static_cast<size_t>(a->run_literal.length)),
                      s.literal);
            EXPECT_EQ(a->run_after, s.after);
            std::vector<int32_t> counts;
            int32_t prefix = 0;
            for (int32_t i = 0; i < count; i++) {
                counts.push_back(a->run_min[i]);
                counts.push_back(a->run_max[i]);
                prefix += a->run_min[i];
            }
            EXPECT_EQ(counts, s.counts);
            EXPECT_EQ(a->run_prefix, prefix);
        }
        gcb->re_hook_free(gcb, rx);
    }
}

// The answers through the road against those of the same pattern with the
// shortcuts off, with every group, from every start offset: windows at the
// subject's start and end, literals that stand inside the classes' runs
// and overlap each other, hits that no start can reach, runs longer than
// their greatest count, a \b or \B after the literal, /m and a case-blind
// class, groups after the literal, and subjects with UTF-8 bytes.
TEST_F(Engine, LiteralRunsAnswerAsEveryStart)
{
    struct Pattern {
        const char* pattern;
        const char* flags;
        bool road;  // the pattern takes the road
    };
    const Pattern patterns[] = {
        {"\\w+\\s+Holmes\\s+\\w+", "", true},
        {"\\w+\\s+Holmes", "", true},
        {"\\b\\w+n\\b", "", true},
        {"\\b\\w+n\\b", "i", false},
        {"\\B\\w+n\\B", "", true},
        {"\\s+-\\b", "", true},
        {"\\W+a\\B", "", true},
        {"[\\w]+://[^/\\s?#]+[^\\s?#]+(?:\\?[^\\s#]*)?(?:#[^\\s]*)?", "", true},
        {"[a-z]+ing", "", true},
        {"[a-z]*?ing", "", true},
        {"(?i:[a-z]+)ING", "", true},
        {"\\d{2,3}[a-z]x", "", true},
        {"x{0,2}[ab]+c", "", false},
        {"[ab]+c+aa", "", true},
        {"a+b+a", "", true},
        {"a+b+?ab", "", true},
        {"[a-c]+\\d+[a-c]+x", "", true},
        {"\\w\\s\\w\\sxy", "", true},
        {"[a-z]+ +x(\\w)(\\w)?", "", true},
        {"\\w+\\s+x$", "m", true},
        {"\\w+\\s+x$", "", true},
        {"[^\\n]+\\n", "", true},
        {".+x", "", true},
        {".+x", "s", true},
        {"\\b[A-Z][a-z]+ Holmes", "", true},
        {"[\\x80-\\xff]+\\xc3\\xa9", "", true},
        {"\\w+(?<=n)\\s+x", "", false},
    };
    const std::string subjects[] = {
        "",
        "Holmes",
        "Sherlock Holmes said",
        "  Holmes x",
        "a Holmes Holmes b",
        "said Sherlock  Holmes\nto Watson",
        "Holmes Holmes Holmes Holmes",
        "ab\tHolmes",
        "an inn in London",
        "n nn",
        "begin",
        "run, run!",
        "win\n",
        "http://x.org/a https://y.com/b?q=1#top",
        "://x a:// a:/ b://c",
        "singing in the rain",
        "ing xing kinging SING",
        "12ax 123bx 1234cx 12345dx",
        "aab ccaaa aaaa",
        "abbaba aaba ab",
        "x\nax\nay ax",
        "abc - def -x -",
        "12 34 5x x5",
        "ab12ab x 1a12bx",
        "a b c xy a b cxy",
        "ab  x\ncd x",
        "caf\xc3\xa9 \xc3\xa9t\xc3\xa9 x",
        "\xc3\xa9\xc3\xa9\xc3\xa9",
        "xxabc xabbc abab",
    };
    for (const Pattern& p : patterns) {
        SCOPED_TRACE(p.pattern);
        re_compiled* rx = compile(p.pattern, p.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(rx->accel && rx->accel->run_count, p.road);
        expect_same_both_ways(rx, p.flags, subjects);
        gcb->re_hook_free(gcb, rx);
    }
}

// Every hit of the literal walks back over the same long run: each class
// keeps the run it was walked over, so the subject is walked once, and the
// match is found at the right place or refused.
TEST_F(Engine, LiteralRunsWalkEachRunOnce)
{
    const std::string bs(200000, 'b');
    const std::string words = [] {
        std::string w;
        for (int i = 0; i < 20000; i++)
            w += "word ";
        return w;
    }();
    const int32_t n = static_cast<int32_t>(bs.size());
    const int32_t wn = static_cast<int32_t>(words.size());
    const prxtest::MatchCase cases[] = {
        {"[xy]+[ab]+b", "", "x " + bs, {}},
        {"[xy]+[ab]+b", "", "x " + bs + " y" + bs, {n + 3, 2 * n + 4}},
        {"[xy]+[ab]+c+b", "", "x " + bs, {}},
        {"\\w+\\s+Holmes", "", words + "Holmes", {wn - 5, wn + 6}},
        {"\\w+\\s+Holmes", "", std::string(100000, ' ') + "Holmes", {}},
    };
    expect_cases(cases);
}

}  // namespace
