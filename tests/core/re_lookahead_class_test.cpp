// The look-ahead of a repeat before a class: the rest is tried only where
// the subject holds a byte of the class that follows (or of the class of a
// repeat that must match once), after each count of greedy and minimal,
// simple, group and fixed-length repeats, with the answers of every count
// tried (the engine's shortcuts off), and the work and the nesting of the
// tries the trace makes one by one (a minimal repeat's scan to the next such
// byte goes no further than its body does).
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;
using prxtest::MatchCase;

TEST_F(Engine, LookAheadClassAnswersAsEveryCount)
{
    const MatchCase cases[] = {
        // A bounded greedy repeat before a class, then a literal class.
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "say \"why?\" now", {4, 10}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "say \"why? no\" now", {}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "'a.b.c.'", {0, 8}},
        {"[\"'][^\"']{0,3}[?!.][\"']", "", "'abcd.'", {}},
        // Unbounded greedy: the class found again one step back, or at the
        // greatest count, or at no count; the end of the subject holds none.
        {"a[a-c]*[bc]d", "", "aabcbd", {0, 6}},
        {"a[a-c]*[bc]d", "", "aabcbe aad", {}},
        {"a*[a]", "", "aaa", {0, 3}},
        {"x[a-z]*[0-9]", "", "xabc", {}},
        {"x[a-z]*[0-9]", "", "xabc9", {0, 5}},
        // Disjoint classes: the greatest count alone (give-back), ruled
        // out at once where the class does not follow.
        {"[a-z]+[0-9]", "", "abc def9", {4, 8}},
        {"[a-z]+[0-9]", "", "abc def", {}},
        // Minimal: the scan to the next byte of the class, within the
        // maximum.
        {"x[a-z]*?[0-9]", "", "xab1c2", {0, 4}},
        {"x.{0,2}?[0-9]", "", "xabc1", {}},
        {"x.{0,2}?[0-9]", "", "xa1", {0, 3}},
        {"x.{1,2}?[0-9]", "", "x1", {}},
        {"x.{1,2}?[0-9]", "", "x11", {0, 3}},
        // The class of a repeat that must match once follows.
        {"a+[0-9]+x", "", "aaa12x", {0, 6}},
        {"a+[0-9]+x", "", "aaa12", {}},
        {"\\w*[xyz]{2,3}q", "", "abxyq", {0, 5}},
        {"\\w*[xyz]{0,3}q", "", "abq", {0, 3}},
        {"[a-z]*[a-c]{1,2}", "", "zzzb", {0, 4}},
        // Group repeats: fixed-length bodies, and a group of one character.
        {"(?:ab)*[ac]x", "", "ababcx", {0, 6}},
        {"(?:ab)*?[ac]x", "", "ababcx", {0, 6}},
        {"(?:ab)*[ac]x", "", "abab", {}},
        {"(a)*[ab]c", "", "aabc", {0, 4, 1, 2}},
        {"(a)*?[ab]c", "", "aabc", {0, 4, 1, 2}},
        // A case-blind class (its bitmap holds both cases), a negated one.
        {"a*[B]c", "i", "aAbC", {0, 4}},
        {"\"[^\"]*[\"]", "", "x\"ab\"c\"", {1, 5}},
        // The next repeat's rest a class (repeats-next).
        {".*.*[=]x", "", "a=b=xc", {0, 5}},
        {".*.*[=]x", "", "a=b=c", {}},
        // Steps back over windows of 24 places and more: the class's last
        // byte near the window's end, further back, at its first place,
        // and nowhere.
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "'aaaaaaaaaaaaaaaaaaaa.bbbbb!'", {0, 29}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "\"aaaaaaaaaaaaaaaaaaaaaaaaa?\"", {0, 28}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "'.aaaaaaaaaaaaaaaaaaaaaaaaa'", {}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "\"!aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", {}},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", "'a!aaaaaaaaaaaaaaaaaaaaaaaaa.'", {0, 30}},
        {"a[a-c]*[bc]d", "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabd", {0, 36}},
        {"a[a-c]*[bc]d", "", "abaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaad", {}},
        {"a[a-c]*[bc]d", "", "acdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {0, 3}},
        // Two ranges, and a class that has more than three (byte by byte).
        {".*[^A-Z]x", "", "AAAAAAAAAAAAAAAAAAAAbx", {0, 22}},
        {".*[^A-Z]x", "", "aBBBBBBBBBBBBBBBBBBBBBBBBBcxDDDDDDDDDDDDDDDDDDDDD", {0, 28}},
        {".*[^A-Z]x", "", "aBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", {}},
        {".*[0-9a-fA-F_]x", "", "zzzzzzzzzzzzzzzzzzzz_xzzzzzzzzzzzzzzzzzzzzzzzz", {0, 22}},
    };
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
        gcb->re_shortcuts_off = off;
        expect_cases(cases);
    }
}

// Each attempt at every start spends the work the traced attempt spends,
// which tries the rest after every count: a try the class rules out is
// charged as the activation it would have been.
TEST_F(Engine, LookAheadClassSpendsAsEveryTry)
{
    struct Case {
        const char* pattern;
        const char* subject;
    };
    const Case cases[] = {
        {"[\"'][^\"']{0,30}[?!.][\"']", "say \"why? no\" 'a.b.c.' \"x!\""},
        {"a[a-c]*[bc]d", "aabcbe aad aabcbd"},
        {"x[a-z]*[0-9]", "xabc xab9"},
        {"[a-z]+[0-9]", "abc def9"},
        {"(?:ab)*[ac]x", "ababab ababcx"},
        {"(?:ab)*?[ac]x", "ababab ababcx"},
        {"a+[0-9]+x", "aaa12 aaa12x"},
        {"\\w*[xyz]{2,3}q", "abxyz abxyq"},
        {".*.*[=]x", "a=b=c=xc"},
        {"x[a-z]*?[0-9]", "xab1c2 xabc xa"},
        {"\\w+a+?[\\d ]", "aHaHaaH aaa1"},
        {"(a)*?[ 1]", "aab aa1 a"},
        {"x.{0,2}?[0-9]", "xabc1 xa1x"},
        {"x[ab]{2,}?[0-9]+", "xababa9 xab"},
        {"[\"'][^\"']{0,30}[?!.][\"']", "'aaaaaaaaaaaaaaaaaaaa.bbbbb!b' '.aaaaaaaaaaaaaaaaaaaaaaaaa' x'?'"},
        {".*[^A-Z]x", "aBBBBBBBBBBBBBBBBBBBBBBBBBcxDDDDDDDDDDDDDDDDDDDDD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        match(rx, c.subject);
        for (int32_t start = 0; start <= static_cast<int32_t>(subj.size()); start++) {
            SCOPED_TRACE(start);
            EXPECT_EQ(attempt(rx, start, false), attempt(rx, start, true));
        }
        pregfree(gcb, rx);
    }
}

// A minimal repeat whose body stops long before the subject holds a byte of
// the class after it (there is none here): its scan ends where the body
// does, as the tries one by one would, so that over words of thousands of
// bytes the match answers within the work guard as every try made does.
TEST_F(Engine, MinimalScanEndsWhereItsBodyDoes)
{
    std::string pairs;
    for (int i = 0; i < 1000; i++)
        pairs += "aH";
    std::string lines;
    for (int i = 0; i < 300; i++)
        lines += "aaab\naa\n";
    const prxtest::MatchCase cases[] = {
        {"\\B\\w+a+?[\\d ]", "", pairs, {}},
        {".\\w+a+?[\\d ]", "", pairs, {}},
        {"[a-z]\\w+a*?[ 1]", "", pairs, {}},
        {"[a-z]\\w+a*?[ 1]", "", pairs + " ", {0, 2001}},
        {"\\w+a{2,}?[\\d ]", "", pairs, {}},
        {"\\w+(a)+?[\\d ]", "", pairs, {}},
        {"\\w+a+?q", "", pairs, {}},
        {"[a-z]([^a])*?[ 1]", "m", lines, {}},
        {"\\B(?:.[a-z]){3}(?:\\S[a-c])*?[a-c]{2,}?[0-9]+", "", lines, {}},
    };
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
        gcb->re_shortcuts_off = off;
        for (const prxtest::MatchCase& c : cases) {
            SCOPED_TRACE(c.pattern);
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            int32_t code = 0;
            int32_t r = match(rx, c.subject, &code);
            EXPECT_EQ(code, 0) << err_text();
            expect_groups(rx, r, c.groups);
            clear_err();
            pregfree(gcb, rx);
        }
    }
}

}  // namespace
