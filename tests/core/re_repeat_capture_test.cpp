// A try that fails leaves no capture behind: a repetition of a general
// repeat below its minimum, an alternative, a count of a counted repeat
// and a lookaround's body each put the groups back as they found them, so
// that what follows (a back-reference, a condition, the groups reported)
// reads only the path that matched.
#include "re_fixture.h"

#include <string>

namespace {

using prxtest::Engine;
using prxtest::MatchCase;

TEST_F(Engine, FailedTriesLeaveNoCapture)
{
    const MatchCase cases[] = {
        // A repetition below the minimum: the failed second one opened
        // group 1 again, and the first one's close must not take that start.
        {"(?:(a+)\\1){2}", "", "aaaa", {0, 4, 2, 3}},
        {"(?:(a+)\\1){2,3}", "", "aaaa", {0, 4, 2, 3}},
        {"(?:(a+)\\1){2}b", "", "aaaab", {0, 5, 2, 3}},
        {"c{2,3}a|((bc?)|\\2.*){2,}", "", "bccabcc", {1, 4, -1, -1, -1, -1}},
        // An alternative in a later repetition closed a group the earlier
        // one had set, then failed.
        {"(?:(a)x|.)+", "", "axay", {0, 4, 0, 1}},
        {"(?:(a)b|(.))+\\1", "", "caa", {}},
        // A count of a repeat whose try failed: its own group, and a group
        // the try closed.
        {"(?:(ab)*[x]|\\1d)+", "", "abxabd", {0, 6, 0, 2}},
        {"(?:(a)*[x]|\\1d)+", "", "axad", {0, 4, 0, 1}},
        {"(?:(a)+[x]|\\1d)+", "", "axad", {0, 4, 0, 1}},
        {"(?:(a)*?[x]|\\1d)+", "", "axad", {0, 4, 0, 1}},
        // An alternative closed the group around it, which a condition
        // inside that group reads.
        {"((a)(?:b|by)(?(1)x|y))z", "", "abyyz", {0, 5, 0, 4, 0, 1}},
        // A lookaround's body keeps its groups only when it is positive and
        // matched.
        {"(?!(a)b)a\\1", "", "aa", {}},
        {"(?!(a*?b)[ab])b", "", "aaabb", {4, 5, -1, -1}},
        {"(?(?=(a)b)x|a)\\1", "", "aa", {}},
        {"(?>(a)b|a)\\1", "", "aa", {}},
        {"(?:(?=(a)b)|.)+\\1", "", "aba", {0, 1, 0, 1}},
    };
    expect_cases(cases);
}

// A repeated group whose body reads the group itself (a condition on it, a
// back-reference to it, in a lookaround too) sees it as the repetition
// before set it: a repeat that sets the group only once the count is known
// would leave it as it was before the repeat for every repetition.
TEST_F(Engine, RepeatedGroupReadsItsLastRepetition)
{
    const MatchCase cases[] = {
        {"(\\S(?(1)B|1)x){2}", "", "b1xb1x", {}},
        {"(\\S(?(1)B|1)x){2}", "", "b1xbBx", {0, 6, 3, 6}},
        {"(a(?(1)B|1)x)*", "", "a1xaBx", {0, 6, 3, 6}},
        {"(a(?(1)B|1)x)*", "", "a1xa1x", {0, 3, 0, 3}},
        {"((?!\\1).)*", "", "xxaBxBaxxB", {0, 1, 0, 1}},
        {"(?:((?!\\1).)){3}", "", "abab", {0, 3, 2, 3}},
        {"(a)?((?(?=\\2)B|1)){2}", "", "b1bBB11", {}},
        {"((?(1)\\1)a){2}", "", "aaa", {0, 3, 1, 3}},
        {"((?(1)\\1)a){2}", "", "aa", {}},
        // A condition on another group leaves the repeat as it was.
        {"(?:(a)(?(1)b|c)){2}", "", "abab", {0, 4, 2, 3}},
    };
    expect_cases(cases);
}

// A repeated group is studied again once its open and close are folded
// into the repeat; by then a literal alternative's next already steps over
// the alternation's TAIL to the literal after it. That literal is not
// behind the alternative, and its text must stay where it is: taken in, it
// overwrote the next alternative (C here) and its own head.
TEST_F(Engine, RepeatedGroupKeepsTheLiteralAfterItsAlternation)
{
    const MatchCase cases[] = {
        {"((?:B|C)aaaax){2}", "", "BaaaaxCaaaax", {0, 12, 6, 12}},
        {"((?:B|C)aaaax){2}", "", "zCaaaaxBaaaaxz", {1, 13, 7, 13}},
        {"((?:a|b)cdefg)+", "", "acdefgbcdefg", {0, 12, 6, 12}},
        {"((?:B|C)a){2}", "", "CaBa", {0, 4, 2, 4}},
        {"(x(?:B|C)aaaax)+y", "", "xBaaaaxxCaaaaxy", {0, 15, 7, 14}},
        // The same inside another repeated group, twice in one body, and
        // with the alternation again after the repeat.
        {"(((?:B|C)aaaax){2})+", "", "BaaaaxCaaaaxBaaaaxCaaaax", {0, 24, 12, 24, 18, 24}},
        {"((?:B|C)aaaax(?:D|E)ffffz){2}", "", "BaaaaxDffffzCaaaaxEffffz", {0, 24, 12, 24}},
        {"((?:B|C)aaaax){2}(?:B|C)aaaax", "", "BaaaaxCaaaaxBaaaax", {0, 18, 6, 12}},
    };
    expect_cases(cases);
    gcb->debug_flags |= DEBUG_RE_TRACE;
    re_compiled* rx = compile("((?:B|C)aaaax){2}");
    ASSERT_NE(rx, nullptr) << err_text();
    EXPECT_NE(err_text().find("   6:     EXACT <B>(12)\n   8:   BRANCH(11)\n   9:     EXACT <C>(12)\n"
                              "  11:   TAIL(12)\n  12:   EXACT <aaaax>(17)\n"),
              std::string::npos)
        << err_text();
    pregfree(gcb, rx);
}

// A counted group of one character keeps the group of the count that
// matched when a repeat after it gives back: also for a group whose number
// fills the flags byte the way a mark of the optimiser would.
TEST_F(Engine, CountedGroupAfterManyGroups)
{
    std::string groups;
    for (int i = 0; i < 127; i++)
        groups += "()";
    re_compiled* rx = compile(groups + "(a)*a*ab");
    ASSERT_NE(rx, nullptr) << err_text();
    ASSERT_EQ(match(rx, "aab"), 1) << err_text();
    EXPECT_EQ(rx->start_offsets[0], 0);
    EXPECT_EQ(rx->end_offsets[0], 3);
    EXPECT_EQ(rx->start_offsets[128], 0);
    EXPECT_EQ(rx->end_offsets[128], 1);
    pregfree(gcb, rx);
}

}  // namespace
