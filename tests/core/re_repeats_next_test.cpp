// A greedy repeat followed directly by a greedy unbounded repeat of a class
// that holds its own (.*.*=): each step back of the first repeats the try
// before it and adds one place where the second stops. Which repeats are
// marked, and that answers, groups and the guard's trips are those of the
// tries made in full.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;
using prxtest::on_thread_with_stack;

// The marks of the repeats of the top chain, in order: "R" for the mark,
// "-" for none.
std::string repeat_marks(re_compiled* rx)
{
    std::string out;
    for (re_program_node* n = reinterpret_cast<re_program_node*>(rx->program) + 1; n; n = re_next_in_program(n))
        if (n->type == RE_STAR || n->type == RE_PLUS || n->type == RE_CURLY)
            out += n->flags == RE_REPEATS_NEXT ? "R" : "-";
    return out;
}

// Clears the marks; returns how many there were.
int32_t clear_marks(re_compiled* rx)
{
    int32_t cleared = 0;
    for (re_program_node* n = reinterpret_cast<re_program_node*>(rx->program) + 1; n; n = re_next_in_program(n))
        if (n->flags == RE_REPEATS_NEXT && (n->type == RE_STAR || n->type == RE_PLUS || n->type == RE_CURLY)) {
            n->flags = RE_NO_FLAGS;
            cleared++;
        }
    return cleared;
}

TEST_F(Engine, RepeatsNextMarks)
{
    struct Shape {
        const char* pattern;
        const char* marks;
    };
    const Shape shapes[] = {
        {".*.*=.*", "R--"},
        {"x.*.*=", "R-"},
        {"a+\\w*=", "R-"},
        {"a{2,5}[a-c]*b", "R-"},
        {".*.*.*=", "RR-"},
        {"\\w*a*=", "--"},        // the second class does not hold the first
        {".*.+=", "--"},          // the second must match
        {".*.{0,9}=", "--"},      // the second is bounded
        {".*.*?=", "--"},         // the second is minimal
        {".*.*$", "--"},          // an end anchor after the second
        {".*.*(?:a|bc)*=", "--"}, // a general repeat in the program
        {".*.*\\G=", "--"},
        {"(.*)(.*)=", "--"},      // a group between
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(repeat_marks(rx), s.marks);
        gcb->re_hook_free(gcb, rx);
    }
}

// The same pattern with the marks and without, from every start of each
// subject: groups after the repeats, look-behinds reading before the stop,
// back-references to earlier groups, newlines that end the dot's run, the
// rest at the very end.
TEST_F(Engine, RepeatsNextAnswersAsFullTries)
{
    const char* patterns[] = {
        ".*.*=.*",   ".*.*=(.)",   "(a)x*\\w*\\1", "a+\\w*=",       ".*.*(?<=b)=", ".*.*(?<!b)=",
        ".*.*.*=",   "x.*.*=",     "[ab]*[a-c]*c(b)?", "a{2,5}[a-c]*b", ".*.*",       ".*.*(?=a)",
        ".*[^\\n]*\\n", "\\d*\\w*\\b",
    };
    const std::string subjects[] = {"",        "=",          "x=",          "a=b=c",  "aab=\n=b",   "b=ab=",
                                    "axaa=a",  "xxx\nx=y",   "abcbcab",     "aaab",   "aaaaaab",   "12ab 3",
                                    "\n\n",    "ab\n=c"};
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        re_compiled* marked = compile(p);
        re_compiled* plain = compile(p);
        ASSERT_NE(marked, nullptr) << err_text();
        ASSERT_NE(plain, nullptr) << err_text();
        EXPECT_GT(clear_marks(plain), 0);
        for (const std::string& s : subjects) {
            SCOPED_TRACE(s);
            for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start++)
                EXPECT_EQ(all_groups(marked, s, start), all_groups(plain, s, start)) << "from " << start;
        }
        gcb->re_hook_free(gcb, marked);
        gcb->re_hook_free(gcb, plain);
    }
}

// Where the rest's look-ahead rules out the one try at many places in a
// row, the step back passes them at once: the answer, the groups and the
// work charged are those of the trace, which makes every try in full. Runs
// of 0 to 40 ruled-out places between the literals, before the first and
// after the last, case-blind literals (two bytes hold), a second repeat
// that reads the same bytes, and a subject of 3000 bytes. (The guard's
// trip in the midst of such a run is RepeatsNextChargesTheGuard's.)
TEST_F(Engine, RepeatsNextPassesRuledOutPlacesAsTheTraceCharges)
{
    const char* patterns[] = {".*.*=.*", ".*.*=(x)", "(?i).*.*q;", "a+\\w*=", "[=x]*.*=x"};
    std::vector<std::string> subjects;
    for (int32_t run : {0, 1, 7, 8, 9, 16, 40})
        for (const char* around : {"x=%y", "=%", "a%", "Q;%Q;", "aq;%;", "x=%=x%"}) {
            std::string s;
            for (const char* c = around; *c; c++)
                s += *c == '%' ? std::string(static_cast<size_t>(run), 'x') : std::string(1, *c);
            subjects.push_back(s);
        }
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        re_compiled* rx = compile(p);
        ASSERT_NE(rx, nullptr) << err_text();
        for (const std::string& s : subjects) {
            SCOPED_TRACE(s);
            match(rx, s);
            for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start++)
                EXPECT_EQ(attempt(rx, start, false), attempt(rx, start, true)) << "from " << start;
        }
        gcb->re_hook_free(gcb, rx);
    }
    // A long subject: literals at random distances of up to 200 places.
    std::string s;
    uint32_t seed = 7;
    while (s.size() < 3000) {
        seed = seed * 1103515245u + 12345u;
        s += std::string((seed >> 16) % 200, 'x') + ((seed >> 8) & 1 ? "=" : "q;");
    }
    for (const char* p : {".*.*=.*", "(?i).*.*Q;", ".*.*=;"}) {
        SCOPED_TRACE(p);
        re_compiled* rx = compile(p);
        ASSERT_NE(rx, nullptr) << err_text();
        match(rx, s);
        for (int32_t start : {0, 1, 1500, 2990})
            EXPECT_EQ(attempt(rx, start, false), attempt(rx, start, true)) << "from " << start;
        gcb->re_hook_free(gcb, rx);
    }
}

// The repeated work is charged: the guard trips at the same subject length
// with the marks as without, one byte past the longest subject that ends.
TEST_F(Engine, RepeatsNextChargesTheGuard)
{
    struct Case {
        const char* pattern;
        int32_t longest;  // longest run of x after "x=" that ends without the guard
    };
    const Case cases[] = {{".*.*=.*;", 3171}, {".*.*=.*", 4499}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* marked = compile(c.pattern);
        re_compiled* plain = compile(c.pattern);
        ASSERT_NE(marked, nullptr) << err_text();
        ASSERT_NE(plain, nullptr) << err_text();
        EXPECT_GT(clear_marks(plain), 0);
        for (int32_t extra : {0, 1}) {
            std::string s = "x=" + std::string(static_cast<size_t>(c.longest + extra), 'x');
            std::vector<int32_t> got = all_groups(marked, s, 0);
            EXPECT_EQ(got, all_groups(plain, s, 0));
            EXPECT_EQ(got[0] == -3, extra == 1);
        }
        gcb->re_hook_free(gcb, marked);
        gcb->re_hook_free(gcb, plain);
    }
}

// The one try made in place of the repeated ones runs at the nesting level
// the second repeat's activation would give it: the nesting guard fires
// for the same length of rest with the marks as without (each x? nests one
// level more). On a large stack, so that only the guard's limit ends the
// nesting.
TEST_F(Engine, RepeatsNextKeepsTheNestingLevel)
{
    bool tripped = false, ended = false;
    for (int32_t k = 1090; k <= 1100; k++) {
        std::string pattern = ".*.*=";
        for (int32_t i = 0; i < k; i++)
            pattern += "x?";
        SCOPED_TRACE(k);
        re_compiled* marked = compile(pattern);
        re_compiled* plain = compile(pattern);
        ASSERT_NE(marked, nullptr) << err_text();
        ASSERT_NE(plain, nullptr) << err_text();
        EXPECT_GT(clear_marks(plain), 0);
        on_thread_with_stack(64 << 20, [&] {
            std::vector<int32_t> got = all_groups(marked, "x=", 0);
            EXPECT_EQ(got, all_groups(plain, "x=", 0));
            (got[0] == -3 ? tripped : ended) = true;
        });
        gcb->re_hook_free(gcb, marked);
        gcb->re_hook_free(gcb, plain);
    }
    EXPECT_TRUE(tripped);
    EXPECT_TRUE(ended);
}

}  // namespace
