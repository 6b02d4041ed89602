// A greedy repeat of one byte before a literal steps back straight to the
// next place that holds the literal's first byte: the answers, groups and
// the backtracking guard's trips are those of the steps made one by one.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;
using prxtest::MatchCase;

TEST_F(Engine, StepBackMatches)
{
    const MatchCase cases[] = {
        {".*.*=.*", "", "x=xxxx", {0, 6}},
        {"(.*)(.*)=(.*)", "", "ab=cd=ef", {0, 8, 0, 5, 5, 5, 6, 8}},
        {"(.*?)(.*)=(.*)", "", "ab=cd=ef", {0, 8, 0, 0, 0, 5, 6, 8}},
        {"(x*)(x*)=", "", "xx=xxx", {0, 3, 0, 2, 2, 2}},
        {"([a-z]*)A", "i", "bcaxd", {0, 3, 0, 2}},
        {"([a-z]*)A", "i", "bcAxd", {0, 3, 0, 2}},
        {"[a-z]*Ab", "i", "aAxab", {0, 5}},
        {"(a)*ab", "", "aaaab", {0, 5, 2, 3}},
        {"a{2,}ab", "", "aaab", {0, 4}},
        {"a{2,}ab", "", "aab", {}},
        {"[ab]{1,3}b", "", "xabbb", {1, 5}},
        {"(.+)=$", "", "a=b=", {0, 4, 0, 3}},
        {"(.*)=\\n", "", "==\n", {0, 3, 0, 1}},
        {"(.*)=", "", "abc", {}},
        {"\\s*=", "", "   x", {}},
        {".*\xe9", "", "a\xe9" "b\xe9" "c", {0, 4}},
    };
    expect_cases(cases);
}

// The steps passed over are charged one unit each: the guard trips at the
// same subject length as when each step was taken, one byte more than the
// longest subject that still matches.
TEST_F(Engine, StepBackChargesTheGuard)
{
    struct Case {
        const char* pattern;
        const char* prefix;
        int32_t longest;  // longest run of 'x' after the prefix that still matches
    };
    const Case cases[] = {
        {".*.*=.*", "x=", 4499},
        {"(.*)(.*)=(.*)", "x=", 3174},
        {".*.*=.*;", "x=", 3171},
        {"[a-z=]*[a-z]*=x", "x=", 4500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        for (int32_t extra : {0, 1}) {
            std::string subject = c.prefix + std::string(static_cast<size_t>(c.longest + extra), 'x');
            int32_t code = 0;
            int32_t r = match(rx, subject, &code);
            bool has_end = std::string(c.pattern).back() != ';';
            if (extra == 0) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(r, has_end ? 1 : 0);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(code, 4);
            }
        }
        pregfree(gcb, rx);
    }
}

}  // namespace
