// What the compile builds besides the program: the parts kept in the
// record's own block, and the search strings of the substrings.
#include "re_fixture.h"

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
// that byte stands.
TEST_F(Engine, FoldedLiteralSetNeedsEveryCaseOfItsBytesCovered)
{
    struct Case {
        int moved;   // a byte the table folds elsewhere, or -1
        int to;      // where it goes
        int32_t set_count;
    };
    const Case cases[] = {
        {-1, 0, 2},  {0xE7, 'a', 0}, {0xE0, 'c', 0}, {0xE5, 'x', 2}, {0x01, 'd', 0},
        {0xFF, 'b', 0}, {0x80, '~', 2}, {'q', 'a', 0},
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
