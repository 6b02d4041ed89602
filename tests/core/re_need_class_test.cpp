// A pattern of nested repeats whose top chain needs a byte of some class
// after its start: a subject without one is ruled out before any attempt.
// Which patterns get such a class, and that answers through it are those
// of the attempts.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

std::string ranges_text(const ByteRanges& r)
{
    std::string t;
    for (int32_t i = 0; i < r.count; i++) {
        t += static_cast<char>(r.lo[i]);
        t += '-';
        t += static_cast<char>(r.lo[i] + r.span[i]);
    }
    return t;
}

TEST_F(Engine, NeededClassShapes)
{
    struct Shape {
        const char* pattern;
        const char* ranges;  // "" for none
    };
    const Shape shapes[] = {
        {"(a+)*[b-z]", "b-z"},
        {"(?:a+|b)*\\d", "0-9"},
        {"(?:a*)*[xy]+(?:\\w)", "x-y"},    // the narrower of two
        {"(a+)*(?=q)[b-z]", "b-z"},        // a lookahead on the chain is passed over
        {"(a+)*[b-z]|q", ""},              // an alternation at the top
        {"(a+)*b", ""},                    // a literal: the substrings do it
        {"[b-z](a+)*", ""},                // at the start: the start class does it
        {"(a+)*.", ""},                    // nearly every byte
        {"(a+)*[^b]", ""},
        {"a*[b-z]", ""},                   // no nested repeats
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        std::string got = rx->accel ? ranges_text(rx->accel->need_ranges) : "";
        EXPECT_EQ(got, s.ranges);
        gcb->re_hook_free(gcb, rx);
    }
}

// Every match from every start offset, with the class and without it; the
// class byte standing before the start does not count.
TEST_F(Engine, NeededClassAnswersAsAttempts)
{
    const char* patterns[] = {"(a+)*[b-z]", "(?:a+|b)*\\d", "(?:a*)*[xy]+(?:\\w)", "(a+)*(?=q)[b-z]", "(\\w+\\s?)*\\d"};
    const std::string subjects[] = {"", "aaaa", "aaab", "baaaa", "ab1aa", "1aaaa", "aaxq", "aaqz", "x y 2", "aa\n3"};
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        re_compiled* rx = compile(p);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_TRUE(rx->accel && rx->accel->need_ranges.count);
        ByteRanges kept = rx->accel->need_ranges;
        for (const std::string& s : subjects) {
            SCOPED_TRACE(s);
            for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start++) {
                subj = s;
                std::vector<int32_t> with = exec_from(rx, start, nullptr, 0);
                rx->accel->need_ranges.count = 0;
                std::vector<int32_t> without = exec_from(rx, start, nullptr, 0);
                rx->accel->need_ranges = kept;
                EXPECT_EQ(with, without) << "from " << start;
            }
        }
        gcb->re_hook_free(gcb, rx);
    }
}

// The reproducer: a run of a with no byte of the class is refused at once,
// where each start's attempt would spend work on every way to split the
// run. A subject long enough that an attempt could reach the nesting guard
// is left to the attempts: the guard's verdict stays the answer there.
TEST_F(Engine, NeededClassRefusesShortRunsOnly)
{
    re_compiled* rx = compile("(a+)*[b-z]");
    ASSERT_NE(rx, nullptr) << err_text();
    ASSERT_TRUE(rx->accel && rx->accel->need_ranges.count);
    // The attempts and their guard: the linear road, which answers these
    // general repeats in linear time, is left out
    // (LinearRoad.AnswersWhereTheGuardStops).
    rx->analysis_flags &= ~REA_ROAD;
    EXPECT_GE(rx->accel->need_max_length, 20);
    EXPECT_LT(rx->accel->need_max_length, 1100);
    int32_t code = 0;
    EXPECT_EQ(match(rx, std::string(20, 'a'), &code), 0);
    EXPECT_EQ(code, 0);
    expect_groups(rx, match(rx, std::string(19, 'a') + "c"), {0, 20, 0, 19});
    EXPECT_EQ(match(rx, std::string(1000000, 'a'), &code), -1);
    EXPECT_EQ(code, 4);
    gcb->re_hook_free(gcb, rx);

    // Each iteration of the repeat nests: thousands of them trip the
    // nesting guard, with the class or without it.
    rx = compile("(?:a+|b)*\\d");
    ASSERT_NE(rx, nullptr) << err_text();
    ASSERT_TRUE(rx->accel && rx->accel->need_ranges.count);
    rx->analysis_flags &= ~REA_ROAD;
    std::string ab;
    for (int32_t i = 0; i < 3000; i++)
        ab += "ab";
    EXPECT_EQ(match(rx, ab, &code), -1);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(*re_depth_counter(), 0);
    gcb->re_hook_free(gcb, rx);
}

}  // namespace
