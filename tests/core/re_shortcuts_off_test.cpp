// The engine with its shortcuts off (re_shortcuts_off): every start tried
// in turn, every count of a repeat tried, every group saved before a try
// and nothing cached, with the answers the shortcuts give. ctest runs the
// engine's tables, the differential test and the fuzz replays this way too
// (PRX_NO_SHORTCUTS); these cases name one shortcut each.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// Each pattern leans on one shortcut: the finder's planned cases (at the
// start, one search, a start class of ranges, the other substring), the
// check taken as the whole match (with the tail mark), a literal set (one
// literal held twice held once, a literal every alternative holds), a
// case-blind lead looked for before the attempts, the class runs of a
// leading repeat (before a literal, or where its start class holds), runs
// of classes before a literal (one that ends a word before a \b),
// give-back, step-back, repeats-next, the needed class, word starts, the
// run rule of a leading x+, the anchors and the minimum length; and in the
// matcher the back-off before an end anchor, the super-linear cache, the
// look-ahead byte of a repeat before a literal or a class, a minimal
// repeat's scan to that byte, and the capture saves left out where no try
// can close a group again (an alternative, a lookaround's body).
TEST_F(Engine, ShortcutsOffAnswerAsTheShortcuts)
{
    const prxtest::MatchCase cases[] = {
        {"^The ", "", "The cat", {0, 4}},
        {"^The ", "", "xThe cat", {}},
        {"Holmes", "", "Sherlock Holmes", {9, 15}},
        {"abc$", "", "xabc\n", {1, 4}},
        {"abc$", "", "xabc\nx", {}},
        {"[A-Z][a-z]+ Holmes", "", "said Sherlock Holmes", {5, 20}},
        {"H.*?s", "", "Hello, Holmes", {0, 13}},
        {"sherlock|watson", "i", "Dr. Watson", {4, 10}},
        {"(?:ab|cd)+x", "", "abcdcx abx", {7, 10}},
        {"[ -~]*ABC$", "", "xx ABC", {0, 6}},
        {"[0-9]+", "", "abc 123 4", {4, 7}},
        {"[0-9]*[0-9]", "", "ab12", {2, 4}},
        {"a+b", "", "aaac aab", {5, 8}},
        {".*=", "", "a=b=c", {0, 4}},
        {".*.*=.*;", "", "x=y;z", {0, 4}},
        {"(a+)*[b-z]", "", "aaab", {0, 4, 0, 3}},
        {"\\bcat", "", "concat cat", {7, 10}},
        {"x+y", "", "xxz xxy", {4, 7}},
        {"^b", "m", "a\nb", {2, 3}},
        {".*b", "", "a\nxb", {2, 4}},
        {"\\Gab", "", "abab", {0, 2}},
        {"(\\w+) (\\w+)", "", "  hello world", {2, 13, 2, 7, 8, 13}},
        {"abcd", "", "abc", {}},
        {"(?i)x+", "", "abXxc", {2, 4}},
        {"\\s+$", "", "a b  ", {3, 5}},
        {"\\n+\\Z\\n", "", "\n\n", {0, 2}},
        {"(?:(?:a?)*){2,}\\Z", "", "aac", {3, 3}},
        {"(?:ab)*abc", "", "ababab abc", {7, 10}},
        {"x[a-c]*?c", "", "xabbbcc", {0, 6}},
        {"^(?:(a)b|ac)", "", "ac", {0, 2, -1, -1}},
        {"(?!(a)b)a", "", "ac", {0, 1, -1, -1}},
        {"^ab|ab$", "m", "xab\nab", {1, 3}},
        {"Holmes.{0,5}Watson|Watson.{0,5}Holmes", "", "Dr Watson, Holmes", {3, 17}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "say \"why?\" now", {4, 10}},
        {"(?i)holmes", "", "Mr HOLMES", {3, 9}},
        {"\\w+\\s+Holmes\\s+\\w+", "", "Holmes said Sherlock Holmes to", {12, 30}},
        {"\\b\\w+n\\b", "", "n a inn", {4, 7}},
    };
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
        gcb->re_shortcuts_off = off;
        for (const prxtest::MatchCase& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            gcb->multiline = std::string(c.flags).find('m') != std::string::npos;
            expect_groups(rx, match(rx, c.subject), c.groups);
            gcb->multiline = 0;
            pregfree(gcb, rx);
        }
    }
}

// With the shortcuts off the finder refuses nothing: an attempt at each
// start of a run of a nests once per byte, and the guard stops the match
// that the missing "c" refuses at once with the shortcuts on.
TEST_F(Engine, ShortcutsOffLeaveNothingToTheFinder)
{
    re_compiled* rx = compile("(a|ab)*c");
    ASSERT_NE(rx, nullptr);
    for (bool off : {false, true}) {
        gcb->re_shortcuts_off = off;
        int32_t code = 0;
        EXPECT_EQ(match(rx, std::string(5000, 'a'), &code), off ? -1 : 0);
        EXPECT_EQ(code, off ? 4 : 0);
    }
    pregfree(gcb, rx);
}

}  // namespace
