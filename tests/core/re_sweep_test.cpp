// Allocation failures swept over the engine's compile and match: the first
// allocation fails (and every later one), then from the second on, and so
// on until the operation runs without meeting a failure. Every run ends
// with the operation's own outcome or the no-memory exit (JUMP_EXIT),
// leaves no block of its own in the pool, and leaves the interpreter whole:
// with memory back, the next compile or match gives the right answer.
#include "re_fixture.h"

#include "ds/src/prxrun.h"
#include "support/alloc_sweep.h"

namespace {

using prxtest::Engine;
using prxtest::Failing;

struct Case {
    const char* pattern;
    const char* flags;
    std::string subject;
    int32_t start;  // the first match, -1 for none
    int32_t end;
};

const Case cases[] = {
    {"abc", "", "xxabcxx", 2, 5},
    {"(a|b)*c", "", "ababc", 0, 5},
    {"[a-z]+@[a-z]+\\.com", "i", "mail TO@X.COM now", 5, 13},
    {"^(\\w+)\\s+\\1$", "m", "x\nhello hello\n", 2, 13},
    {"(?:(a)|b)(?(1)c|d)", "", "bd", 0, 2},
    {"(?<=a)b(?!c)", "", "abcab", 4, 5},
    {"((a+)*)*b", "", "aaab", 0, 4},
    {"(?>x+)y|[[:alpha:]]{2,}?z", "x", "xxq abz", 4, 7},
    {"(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)(.)\\11", "s", "abcdefghijkk", 0, 12},
    {"(?:a|ab)(?:c|bcd)(d*)", "", "abcd", 0, 4},
    {"(x+x+)+y", "", std::string(18, 'x'), -1, -1},
    {"\\x{263A}.\\z", "u", "a\xE2\x98\xBA\xC3\xA9", 1, 6},
    {"(.)\\1+", "u", "\xC3\xA9\xC3\xA9\xC3", 0, 4},
    {"\xE9\\x{263A}|\\400", "", "\xC4\x80", 0, 2},
};

class Sweep : public Engine {
protected:
    hostsim::Pool* pool() { return reinterpret_cast<hostsim::Pool*>(gcb->pool); }
    // Blocks of the pool less the interpreter's scratch: the optimiser's
    // literal buffers (kept until its next run) and the captured error text.
    size_t blocks()
    {
        auto* p = pool();
        size_t n = p->live.size();
        for (int i = 0; i < 3; i++)
            if (gcb->re_opt_text[i] && p->live.count(gcb->re_opt_text[i]))
                n--;
        if (gcb->re_opt_piece && p->live.count(gcb->re_opt_piece))
            n--;
        if (gcb->err.buf && p->live.count(gcb->err.buf))
            n--;
        return n;
    }
    // The first match as {start, end}, {-1, -1} for none; {-2, -2} after a jump.
    std::pair<int32_t, int32_t> first(re_compiled* rx, const std::string& subject, int32_t* code)
    {
        int32_t r = match(rx, subject, code);
        if (r < 0)
            return {-2, -2};
        if (r == 0)
            return {-1, -1};
        return {rx->start_offsets[0], rx->end_offsets[0]};
    }
};

TEST_F(Sweep, CompileFailsCleanlyAtEveryAllocation)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A first compile and match make what stays with the interpreter:
        // its stacks and the matcher's scratch.
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        int32_t code = 0;
        first(rx, c.subject, &code);
        pregfree(gcb, rx);
        clear_err();
        const size_t before = blocks();
        prxtest::sweep_allocations(prxtest::Failing::AndOn, 2000, [&](prxtest::FailingRun& attempt) {
            int32_t saved = gcb->savestack_ix;
            if (!attempt([&] { rx = compile(c.pattern, c.flags, &code); })) {
                ASSERT_NE(rx, nullptr) << err_text();
                EXPECT_EQ(first(rx, c.subject, &code), std::make_pair(c.start, c.end));
                pregfree(gcb, rx);
                EXPECT_EQ(blocks(), before);
                return;
            }
            // The no-memory exit, or (when the failure met an allocation
            // whose caller answers it) the compile's own outcome.
            if (rx) {
                EXPECT_EQ(first(rx, c.subject, &code), std::make_pair(c.start, c.end));
                pregfree(gcb, rx);
            } else
                EXPECT_EQ(code, JUMP_EXIT) << err_text();
            EXPECT_EQ(gcb->savestack_ix, saved);
            tmps_free_to_floor(gcb);
            clear_err();
            EXPECT_EQ(blocks(), before);
            // The interpreter is whole: the next compile and match succeed.
            rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            EXPECT_EQ(first(rx, c.subject, &code), std::make_pair(c.start, c.end));
            pregfree(gcb, rx);
        });
    }
}

TEST_F(Sweep, MatchFailsCleanlyAtEveryAllocation)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        prxtest::sweep_allocations(prxtest::Failing::AndOn, 2000, [&](prxtest::FailingRun& attempt) {
            // A fresh interpreter each time, so that the match has its
            // scratch to allocate.
            TearDown();
            SetUp();
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            const size_t before = blocks();
            int32_t code = 0;
            std::pair<int32_t, int32_t> got;
            if (!attempt([&] { got = first(rx, c.subject, &code); })) {
                EXPECT_EQ(got, std::make_pair(c.start, c.end));
                pregfree(gcb, rx);
                return;
            }
            if (got.first == -2)
                EXPECT_EQ(code, JUMP_EXIT) << err_text();
            else
                EXPECT_EQ(got, std::make_pair(c.start, c.end));
            clear_err();
            // With memory back the same match, and another, answer rightly;
            // what the failed match took is scratch the next one reuses.
            EXPECT_EQ(first(rx, c.subject, &code), std::make_pair(c.start, c.end));
            size_t after = blocks();
            EXPECT_EQ(first(rx, c.subject, &code), std::make_pair(c.start, c.end));
            EXPECT_EQ(blocks(), after);
            EXPECT_GE(after, before);
            pregfree(gcb, rx);
        });
    }
}

// The linear road keeps its automaton, and the states it has built, on the
// pattern from match to match. One allocation fails, alone or with every
// later one, anywhere in four matches from different starts of a long
// subject (the automaton made at the first, states added at each): each
// match answers rightly or takes the no-memory exit, and with memory back
// the same four answer rightly.
TEST_F(Sweep, RoadAnswersRightlyAfterAFailureAnywhere)
{
    struct RoadCase {
        const char* pattern;
        const char* flags;
    };
    const RoadCase road_cases[] = {
        {"(?:[A-Z][a-z]+\\s*){2,4}", ""},
        {"(?:a+)+[bc]", ""},
        {"(\\w+\\s?)*\\d", "i"},
        {"^(?:ab|a)+$", "m"},
        {"\\b(?:ab)+\\b", ""},
        {"(?:x[ab]{1,3}?)+y", ""},
        {"(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])", ""},
        {"(?:ab)+z|(?:cd)+z", ""},
        {"(?:a|b)+$", ""},
    };
    std::string subject;
    for (int i = 0; subject.size() < 3000; i++)
        subject += i % 7 ? "ab ba abc, zz Qx a1 bcd\n" : "Holmes Watson, 12.34.56.78 abab cdcdz xaby 192.168.1.1 aaab\n";
    const int32_t starts[] = {0, 700, 1500, 2900};
    for (const RoadCase& c : road_cases) {
        SCOPED_TRACE(c.pattern);
        const bool multiline = std::string(c.flags).find('m') != std::string::npos;
        std::vector<std::vector<int32_t>> want;
        // The road is one of the shortcuts: on here whatever the run asks.
        gcb->re_shortcuts_off = false;
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        gcb->multiline = multiline;
        for (int32_t start : starts)
            want.push_back(all_groups(rx, subject, start));
        ASSERT_NE(rx->road, nullptr) << "the pattern does not take the road";
        pregfree(gcb, rx);
        for (Failing how : {Failing::Alone, Failing::AndOn}) {
            prxtest::sweep_allocations(how, 2000, [&](prxtest::FailingRun& attempt) {
                // A fresh interpreter each time, so that the matches have
                // their scratch to allocate.
                TearDown();
                SetUp();
                gcb->re_shortcuts_off = false;
                gcb->multiline = multiline;
                re_compiled* r = compile(c.pattern, c.flags);
                ASSERT_NE(r, nullptr) << err_text();
                std::vector<std::vector<int32_t>> got;
                attempt([&] {
                    for (int32_t start : starts)
                        got.push_back(all_groups(r, subject, start));
                });
                const std::vector<int32_t> no_memory = {-3, JUMP_EXIT};
                for (size_t i = 0; i < got.size(); i++) {
                    if (got[i] != no_memory) {
                        EXPECT_EQ(got[i], want[i]) << "match from " << starts[i];
                    }
                }
                clear_err();
                for (size_t i = 0; i < want.size(); i++)
                    EXPECT_EQ(all_groups(r, subject, starts[i]), want[i]) << "again from " << starts[i];
                pregfree(gcb, r);
            });
        }
        gcb->multiline = 0;
    }
}

}  // namespace
