// What the compile builds besides the program: the parts kept in the
// record's own block, and the search strings of the substrings.
#include "re_fixture.h"

#include <vector>

#include "hostsim/hostsim.h"

namespace {

using prxtest::Engine;

hostsim::Pool* pool_of(PERLGCB* gcb) { return reinterpret_cast<hostsim::Pool*>(gcb->pool); }

// Whether [p, p + n) lies inside the live block that begins at block.
bool inside(hostsim::Pool* pool, const void* block, const void* p, size_t n)
{
    const char* b = static_cast<const char*>(block);
    const char* q = static_cast<const char*>(p);
    return q >= b && q + n <= b + pool->live.at(block);
}

TEST_F(Engine, TextSubstringSlotsAndOffsetsLiveInTheRecord)
{
    const char* const patterns[] = {
        "Holmes", "", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "\\d{1,2}(st|nd|rd|th)? [A-Z][a-z]+,? \\d{4}",
        "sherlock|watson", "(\\w)\\1", "x{300}abcdefghijklmnopqrstuvwxyz(y)+z",
    };
    hostsim::Pool* pool = pool_of(gcb);
    // The value heads and bodies come from arenas that stay: one round
    // first, so that the blocks counted below are the patterns' own.
    for (const char* pattern : patterns)
        pregfree(gcb, compile(pattern));
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        size_t blocks = pool->live.size();
        re_compiled* rx = compile(pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        size_t len = std::strlen(pattern);
        EXPECT_EQ(rx->pattern_length, static_cast<int32_t>(len));
        EXPECT_EQ(std::string(rx->pattern_text, len), pattern);
        EXPECT_EQ(rx->pattern_text[len], 0);
        size_t groups = rx->group_count + 1;
        EXPECT_TRUE(inside(pool, rx, rx->pattern_text, len + 1));
        EXPECT_TRUE(inside(pool, rx, rx->substrings, 3 * sizeof(re_substr_info)));
        EXPECT_TRUE(inside(pool, rx, rx->start_offsets, groups * sizeof(int32_t)));
        EXPECT_TRUE(inside(pool, rx, rx->end_offsets, groups * sizeof(int32_t)));
        // None of the parts overlaps the program (the magic unit and the
        // units the size pass counted) or another part.
        const char* program_end = reinterpret_cast<const char*>(rx->program + gcb->re_size + 1);
        EXPECT_GE(reinterpret_cast<const char*>(rx->substrings), program_end);
        EXPECT_GE(reinterpret_cast<const char*>(rx->start_offsets),
                  reinterpret_cast<const char*>(rx->substrings + 3));
        EXPECT_GE(rx->end_offsets, rx->start_offsets + groups);
        EXPECT_GE(rx->pattern_text, reinterpret_cast<const char*>(rx->end_offsets + groups));
        for (size_t g = 0; g < groups; g++) {
            EXPECT_EQ(rx->start_offsets[g], 0);
            EXPECT_EQ(rx->end_offsets[g], 0);
        }
        pregfree(gcb, rx);
        EXPECT_EQ(pool->live.size(), blocks);
    }
}

// The optimiser collects literal runs of any length, in pieces repeated a
// fixed number of times too, whether they are short or long: the whole
// run becomes the anchored substring.
TEST_F(Engine, LiteralRunsOfEveryLengthBecomeTheSubstring)
{
    for (int k : {1, 40, 110, 111, 112, 113, 200, 300}) {
        std::string piece(static_cast<size_t>(k), 'a');
        piece += 'b';
        for (const std::string& pattern : {"x" + piece + "y", "x(?:" + piece + "){3}y", "(?:" + piece + "){2,}y"}) {
            SCOPED_TRACE(pattern);
            re_compiled* rx = compile(pattern);
            ASSERT_NE(rx, nullptr) << err_text();
            std::string want = pattern[0] == 'x' ? "x" : "";
            want += pattern[1] == '(' ? piece + piece + piece : pattern[0] == 'x' ? piece : "";
            want += pattern[0] == 'x' ? "y" : "";
            SV* anchored = rx->substrings[RE_SUBSTR_ANCHORED].substr;
            if (pattern[0] == 'x') {
                ASSERT_NE(anchored, nullptr);
                EXPECT_EQ(std::string(sv_pv(anchored), sv_cur(anchored)), want);
            } else {
                // The last copy of the piece runs on into the y.
                SV* floating = rx->substrings[RE_SUBSTR_FLOATING].substr;
                ASSERT_NE(floating, nullptr);
                EXPECT_EQ(std::string(sv_pv(floating), sv_cur(floating)), piece + "y");
                EXPECT_EQ(rx->substrings[RE_SUBSTR_FLOATING].min_offset, k + 1);
            }
            pregfree(gcb, rx);
        }
    }
}

// A case-blind alternation of literals gets a literal set only while the
// search's two bytes for each of its bytes (itself and its fold) are all
// the bytes the matcher takes for it: a fold table that maps a third byte
// onto one of the literals' bytes rules the set out, wherever in the table
// that byte stands. The answer is the table's own however the tables
// before it went (the process keeps the first table's answer).
TEST_F(Engine, FoldedLiteralSetNeedsEveryCaseOfItsBytesCovered)
{
    struct Case {
        int moved;   // a byte the table folds elsewhere, or -1
        int to;      // where it goes
        int32_t set_count;
    };
    const Case cases[] = {
        {-1, 0, 2},  {0xE7, 'a', 0}, {0xE0, 'c', 0}, {0xE5, 'x', 2}, {0x01, 'd', 0},
        {0xFF, 'b', 0}, {0x80, '~', 2}, {'q', 'a', 0},  {-1, 0, 2},     {0xE7, 'a', 0}, {-1, 0, 2},
        {'q', 'a', 0},
    };
    uint8_t* saved = gcb->fold_table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        uint8_t table[256];
        std::memcpy(table, saved, sizeof table);
        if (c.moved >= 0)
            table[c.moved] = static_cast<uint8_t>(c.to);
        gcb->fold_table = table;
        re_compiled* rx = compile("ab|cd", "i");
        gcb->fold_table = saved;
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(rx->accel ? rx->accel->set_count : 0, c.set_count);
        pregfree(gcb, rx);
    }
}

// A byte pattern's size pass writes its program while it fits, and the
// record takes it when the emit pass would add nothing: the compile keeps
// every outcome of the two passes. The zero-width count of a pattern that
// starts with ^ (no "isall" check substring); the bytes after a literal's
// text, zero as in a record; the loop count in each WHILEM; warnings of the
// emit pass and of an escape's number (read in both passes); references
// to groups that come later or never; a program past the scratch.
TEST_F(Engine, OnePassCompileKeepsWhatTwoPassesBuild)
{
    // ^ counts in both passes: never the whole match.
    re_compiled* rx = compile("^The ");
    ASSERT_NE(rx, nullptr) << err_text();
    EXPECT_EQ(rx->analysis_flags & REA_CHECK_ALL, 0u);
    EXPECT_EQ(match(rx, "xThe "), 0);
    pregfree(gcb, rx);
    rx = compile("The ");
    ASSERT_NE(rx, nullptr);
    EXPECT_NE(rx->analysis_flags & REA_CHECK_ALL, 0u);
    EXPECT_EQ(match(rx, "xThe "), 1);
    EXPECT_EQ(rx->start_offsets[0], 1);
    pregfree(gcb, rx);

    // A literal's text and zero bytes after it to the end of its unit.
    for (std::string text : {"a", "ab", "abc", "abcd", "abcde", "abcdefg"}) {
        rx = compile(text);
        ASSERT_NE(rx, nullptr);
        const re_program_node* lit = reinterpret_cast<const re_program_node*>(rx->program) + 1;
        ASSERT_EQ(lit->type, RE_EXACT);
        ASSERT_EQ(lit->flags, text.size());
        size_t whole = (text.size() + 3) / 4 * 4;
        EXPECT_EQ(std::string(re_text(lit), whole), text + std::string(whole - text.size(), '\0'));
        pregfree(gcb, rx);
    }

    // Two general loops: each WHILEM holds its index and the count, 2.
    rx = compile("(?:a|bc)*(?:d|ef)*x");
    ASSERT_NE(rx, nullptr);
    std::vector<uint8_t> whilem;
    for (re_program_node* n = reinterpret_cast<re_program_node*>(rx->program) + 1; n && n->type != RE_END;
         n = re_next_in_program(n))
        if (n->type == RE_CURLYX)
            whilem.push_back((n + n->next - 1)->flags);
    EXPECT_EQ(whilem, (std::vector<uint8_t>{0x21, 0x22}));
    pregfree(gcb, rx);

    struct Told {
        const char* pattern;
        bool compiles;
        const char* text;  // what the compile says, warnings on
    };
    const Told told[] = {
        {"\\q", true, "Unrecognized escape \\q passed through before HERE mark in regex m/\\q << HERE /.\n"},
        {"\\x{4g}", true, "Illegal hexadecimal digit 'g' ignored.\nIllegal hexadecimal digit 'g' ignored.\n"},
        {"[\\xg]", true, "Illegal hexadecimal digit 'g' ignored.\nIllegal hexadecimal digit 'g' ignored.\n"},
        {"\\08", true, "Illegal octal digit '8' ignored.\nIllegal octal digit '8' ignored.\n"},
        {"\\x{4g}a{40000}", false,
         "Illegal hexadecimal digit 'g' ignored.\nQuantifier in {,} bigger than 32766 before HERE mark in regex "
         "m/\\x{4g}a{ << HERE 40000}/\n"},
        {"\\q{40000}", false,
         "Quantifier in {,} bigger than 32766 before HERE mark in regex m/\\q{ << HERE 40000}/\n"},
        {"\\1(a)", true, ""},
        // Raised by the emit pass, whose error text ends otherwise.
        {"(a)\\2", false, "Reference to nonexistent group before HERE mark in regex m/(a)\\2 << HERE /.\n"},
        {"\\2(a)", false, "Reference to nonexistent group before HERE mark in regex m/\\2 << HERE (a)/.\n"},
    };
    gcb->warn_switch = 1;
    for (const Told& t : told) {
        SCOPED_TRACE(t.pattern);
        clear_err();
        int32_t code = 0;
        rx = compile(t.pattern, "", &code);
        EXPECT_EQ(rx != nullptr, t.compiles);
        EXPECT_EQ(err_text(), t.text);
        pregfree(gcb, rx);
    }
    gcb->warn_switch = 0;

    // Programs past the scratch, and the matches of one just inside it.
    for (int n : {90, 100, 110, 200, 2000}) {
        std::string big;
        for (int i = 0; i < n; i++)
            big += "[ab]";
        SCOPED_TRACE(n);
        rx = compile(big + "c");
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(gcb->re_size, n * (1 + RE_BITMAP_UNITS) + 2 + 1);
        EXPECT_EQ(match(rx, "x" + std::string(static_cast<size_t>(n), 'b') + "c"), 1);
        EXPECT_EQ(rx->start_offsets[0], 1);
        EXPECT_EQ(match(rx, std::string(static_cast<size_t>(n), 'b') + "d"), 0);
        pregfree(gcb, rx);
    }
}

// The search aids' block holds the literal set, the leading repeat's class,
// the runs before a literal and their texts only for a pattern that has
// one of them, and the table of a leading alternation's alternatives by
// byte, past the rest, only for a pattern that begins with one.
TEST_F(Engine, SearchAidsBlockSizedToWhatThePatternHas)
{
    struct Case {
        const char* pattern;
        const char* flags;
        bool full;
        size_t texts;  // bytes of the literals kept
        bool alternation;
    };
    const Case cases[] = {
        {"Holmes", "", false, 0, false},
        {"^The ", "", false, 0, false},
        {"[A-Z][a-z]+ Holmes", "", true, 7, false},
        {"sherlock|watson", "i", true, 14, false},
        {"ab|cd", "", true, 4, true},
        {"[a-z]*xyz", "", true, 3, false},
        {"\\w+@\\w+", "", true, 1, false},
        {"\\s*\\d", "", true, 0, false},
        {">.*\\n|\\n", "", false, 0, true},
    };
    hostsim::Pool* pool = pool_of(gcb);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->accel, nullptr);
        size_t size = c.full ? sizeof(re_accel) + c.texts : RE_ACCEL_SHORT;
        if (c.alternation)
            size = ((size + 1) & ~size_t{1}) + 256 * sizeof(uint16_t);
        EXPECT_EQ(pool->live.at(rx->accel), size);
        EXPECT_EQ(re_lead_alt(rx->accel) != nullptr, c.alternation);
        EXPECT_EQ(rx->accel->set_count > 0 || rx->accel->lead_star || rx->accel->run_count > 0, c.full);
        pregfree(gcb, rx);
    }
}

// A record made outside the compiler owns its text apart; the free gives
// it back too.
TEST_F(Engine, RecordMadeElsewhereFreesItsOwnText)
{
    hostsim::Pool* pool = pool_of(gcb);
    size_t blocks = pool->live.size();
    auto* rx = static_cast<re_compiled*>(pool_malloc(gcb, sizeof(re_compiled) + 4));
    std::memset(rx, 0, sizeof(re_compiled) + 4);
    rx->ref_count = 1;
    rx->pattern_text = pool_strdup(gcb, "abc");
    rx->pattern_length = 3;
    pregfree(gcb, rx);
    EXPECT_EQ(pool->live.size(), blocks);
}

}  // namespace
