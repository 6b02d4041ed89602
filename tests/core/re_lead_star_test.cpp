// Patterns that begin with a greedy unbounded repeat of one byte class: the
// driver tries only the starts after a byte outside the class, and none
// before the run of the class that ends at the literal after the repeat.
// Which patterns take that path, and that every answer through it is the
// one the attempt at every position gives.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// Which programs begin with such a repeat, and the literal after it (whose
// windows the runs before a literal try).
TEST_F(Engine, LeadStarShapes)
{
    struct Shape {
        const char* pattern;
        const char* flags;
        bool lead;
        int32_t min;
        const char* literal;  // "" for none
    };
    const Shape shapes[] = {
        {"[ -~]*ABCDEF$", "", true, 0, "ABCDEF"},
        {"\\s*foo", "", true, 0, "foo"},
        {"[a-z]+\\d", "", true, 1, ""},
        {"x{2,}y", "", true, 2, "y"},
        {"[ab]*(c)d", "", true, 0, ""},
        {"\\w*(?<=a)b", "", true, 0, ""},
        {"[^x]*x|y", "", false, 0, ""},  // two alternatives at the top
        {"[a-z]*?b", "", false, 0, ""},  // minimal
        {"x{0,5}y", "", false, 0, ""},   // bounded
        {"([a-z]*)b", "", false, 0, ""}, // inside a group
        {"[a-z]*\\Gb", "", false, 0, ""},
        {"[a-z]*(?:b|cd)*e", "", false, 0, ""},  // a general repeat
        {".*b", "", false, 0, ""},            // anchored at line starts already
        {"a*b", "u", false, 0, ""},  // a UTF-8 pattern
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern, s.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        bool lead = rx->accel && rx->accel->lead_star;
        EXPECT_EQ(lead, s.lead);
        if (rx->accel && rx->accel->lead_star && s.lead) {
            EXPECT_EQ(rx->accel->lead_min, s.min);
            const re_accel* a = rx->accel;
            std::string literal = a->run_count == 1 ? std::string(a->text + a->run_literal.text,
                                                                  static_cast<size_t>(a->run_literal.length))
                                                    : "";
            EXPECT_EQ(literal, s.literal);
        }
        gcb->re_hook_free(gcb, rx);
    }
}

// The answers through the leading repeat's path against those of the same
// pattern with the shortcuts off, from every start offset: the repeat
// at the subject's start, after a newline, under /m and /s, with groups
// after it, a look-behind reaching before the start, back-references,
// empty runs, a literal that stands more than once or before the end
// anchor's newline, and subjects with UTF-8 bytes.
TEST_F(Engine, LeadStarAnswersAsEveryStart)
{
    const char* patterns[][2] = {
        {"[ -~]*ABC$", ""},
        {"[ -~]*ABC$", "m"},
        {"[ -~]*ABC\\Z", ""},
        {"[ -~]*ABC\\z", ""},
        {"[ -~]*ABC", ""},
        {"[ -~]*\\n$", ""},
        {"[ -~]*ABC.*ABC$", ""},
        {"[ -~]+ABC", ""},
        {"[ -~]{2,}ABC", ""},
        {"\\s*foo", ""},
        {"\\s*foo", "m"},
        {"\\w*(?<=a)b", ""},
        {"\\w*(?<!a)b", ""},
        {"[a-z]*(\\d)(\\d)?\\1", ""},
        {"[a-z]*(x|y)+z", ""},
        {"[a-z]*^b", "m"},
        {"[a-z]*\\bb", ""},
        {"[a-z]*\\Bb", ""},
        {"[^\\n]*\\n", "s"},
        {"[\\x00-\\xff]*b$", "s"},
        {"a*", ""},
        {"a*$", ""},
        {"a+", ""},
        {"[\\x80-\\xbf]*\\xc3", ""},
        {"[^a]*(?=a)", ""},
        {"[^a]*(?!a)c", ""},
        {"\\d*(?:ab|cd)e", ""},
        {"x*(?>xy)z", ""},
        {"\\s+$", ""},
        {"\\s+$", "m"},
        {"[a-z]+$", "m"},
        {"[a-z ]*\\Z", ""},
        {"[a-z ]+\\z", ""},
        {"\\s*$(?<=\\n)", ""},
        {"[0-9]+", ""},
        {"[0-9]{2,}", ""},
        {"[0-9]*[0-9]", ""},
        {"[A-Z]+[a-z]", ""},
        {"(?i)x+", ""},
    };
    const std::string subjects[] = {
        "",
        "ABC",
        "xx\nab ABC",
        "xx\nab ABC\n",
        "ABC\nABC\n",
        "x\n\n",
        "ABC\tABC",
        "zABC ABC",
        "  fo\n foo foo",
        "ab aab ba b",
        "abc12 x22 y33",
        "axyz bxxyz",
        "a\nb\nab",
        "b",
        "aaaa",
        "\xc3\xa9t\xc3\xa9 \xc3",
        "ccac",
        "12ab34cde",
        "xxxyz xyz",
        "ab  \ncd \t\n",
        "ab \n\n",
        "Xx 12 345 Ab6",
    };
    expect_each_same_both_ways(patterns, subjects);
}

// An end anchor right after the repeat ($, \\Z or \\z) bounds the earliest
// start as a literal does, from the first place where it holds.
TEST_F(Engine, LeadStarBeforeAnEndAnchor)
{
    struct Shape {
        const char* pattern;
        uint8_t end;  // RE_END for none
    };
    const Shape shapes[] = {
        {"\\s+$", RE_EOL},    {"[ \\t]*\\Z", RE_SEOL}, {"x+\\z", RE_EOS},
        {"[a-z]+$\\n", RE_EOL}, {"[a-z]+b", RE_END},     {"[a-z]+(?=$)", RE_END},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern, "");
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_TRUE(rx->accel && rx->accel->lead_star);
        EXPECT_EQ(rx->accel->lead_end, s.end);
        gcb->re_hook_free(gcb, rx);
    }
}

// The literal's first hit bounds the earliest start, and the attempts after
// a failed one skip the rest of the class run: a long subject of class runs
// ending in the literal is answered from its last run, at the right place.
TEST_F(Engine, LeadStarLongRuns)
{
    std::string lines;
    for (int i = 0; i < 2000; i++)
        lines += "some words of a line " + std::to_string(i) + "\n";
    struct Case {
        const char* pattern;
        std::string subject;
        std::vector<int32_t> groups;
    };
    const int32_t n = static_cast<int32_t>(lines.size());
    const int32_t at = static_cast<int32_t>(lines.find("1000"));
    const Case cases[] = {
        {"[ -~]*ABCDEFGHIJ$", lines + "xy ABCDEFGHIJ", {n, n + 13}},
        {"[ -~]*ABCDEFGHIJ$", lines + "xy ABCDEFGHIJ\n", {n, n + 13}},
        {"[ -~]*ABCDEFGHIJ$", lines + "xy ABCDEFGHIJ\nz", {}},
        {"[ -~]*ABCDEFGHIJ", "ABCDEFGHIJ" + lines, {0, 10}},
        {"[ -~]*(ABCDEFGHIJ)", lines + "q\tABCDEFGHIJ", {n + 2, n + 12, n + 2, n + 12}},
        {"[a-z ]*\\d{4}", lines, {at - 21, at + 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile(c.pattern, "");
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_TRUE(rx->accel && rx->accel->lead_star);
        expect_groups(rx, match(rx, c.subject), c.groups);
        gcb->re_hook_free(gcb, rx);
    }
}

}  // namespace
