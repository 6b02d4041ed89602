// Alternatives led by a literal: an alternative whose first byte the
// subject refuses is passed over without a try, and no choice is left open
// where no later one may start. Every answer, with its groups, is the one
// of every alternative tried in turn (the engine's shortcuts off).
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// From every start: alternatives refused before, between and after the one
// that matches, all of them refused, a choice left open for a later one
// that the rest needs (backtracking into it), groups in passed-over and in
// tried alternatives and read back, case-blind literals, a UTF-8 pattern
// over characters of two bytes, alternatives inside
// groups, repeats, lookarounds, atomic groups and conditionals, and the end
// of the subject.
TEST_F(Engine, AlternativesPassedOverByTheirFirstByte)
{
    const char* patterns[][2] = {
        {">.*\\n|\\n", ""},
        {"ab|cd|ef", ""},
        {"x(?:ab|cd|ef)y", ""},
        {"(a|ab)(c|bcd)(d*)", ""},
        {"(?:(a)|(b)|(c))+\\2", ""},
        {"(?:a(b)|c(d)|e)\\1?", ""},
        {"(?i)ab|CD|ef", ""},
        {"(?i:ab|cd)x", ""},
        {"\\x{e9}a|b|\\x{e8}", "u"},
        {"(?>ab|a)c", ""},
        {"(?<=a|b)c|d", ""},
        {"(?=ab|ac)a.", ""},
        {"(a)?(?(1)b|c)|d", ""},
        {"(?:x|y)*z|w", ""},
        {"a|\\d|b", ""},
        {"(?:a|)b|c", ""},
        {"\\bab|cd\\b|e", ""},
        {"ab$|ac|a", "m"},
    };
    const std::string subjects[] = {
        "",
        "ab",
        "xcdy xefy xaby",
        "abcd abd acd",
        "aabbcc abcb cbc",
        "abd cdb e",
        "AB cd Ef",
        "ABx cdx",
        "\xc3\xa9" "a \xc3\x89" "A b \xc3\xa8",
        "aac acb abcb",
        "bc ac dc",
        "abc aca",
        "ab ac c d",
        "xyxyz w",
        "1 a 2 b",
        "b c ab",
        "ab\nac\n",
        ">ONE\nacgt\n>TWO\n",
    };
    expect_each_same_both_ways(patterns, subjects);
}

}  // namespace
