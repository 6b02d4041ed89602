// Repeats over subjects of a thousand bytes, with the engine's shortcuts
// and without them: the same answers, and where the guard stops a match
// with the shortcuts, it stops it without them too (the shortcuts save
// work and nesting, never add to them). Long words and long runs are where
// a shortcut that passes over more than the tries one by one would shows.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// Generated patterns: a lead that lets a try start inside a word, repeats
// that end with a minimal one, and a class or literal after them; the
// subjects: a word of two letters in turn, words of fifty letters, short
// lines.
TEST_F(Engine, LongSubjectsAnswerBothWays)
{
    const char* leads[] = {"", "\\B", ".", "[a-z]"};
    const char* repeats[] = {"\\w+a+?", "\\w+a*?", "\\w+a{2,}?", "\\w+(a)*?", "a+?", ".*?", "\\S*?", "[^ ]{2,}?"};
    const char* tails[] = {"[\\d ]", "[0-9]+", "1"};
    std::string pairs, words, lines;
    for (int i = 0; i < 400; i++)
        pairs += "aH";
    for (int i = 0; i < 16; i++)
        words += std::string(50, 'a') + " ";
    for (int i = 0; i < 200; i++)
        lines += "aaab\n";
    const std::string subjects[] = {pairs, words, lines};
    for (const char* lead : leads)
        for (const char* repeat : repeats)
            for (const char* tail : tails) {
                std::string pattern = std::string(lead) + repeat + tail;
                SCOPED_TRACE(pattern);
                re_compiled* rx = compile(pattern);
                ASSERT_NE(rx, nullptr) << err_text();
                for (const std::string& s : subjects) {
                    SCOPED_TRACE(s.substr(0, 12));
                    std::vector<int32_t> with = all_groups(rx, s, 0);
                    gcb->re_shortcuts_off = true;
                    std::vector<int32_t> without = all_groups(rx, s, 0);
                    gcb->re_shortcuts_off = false;
                    clear_err();
                    // {-3, 4}: the guard stopped the match.
                    if (without != std::vector<int32_t>{-3, 4}) {
                        EXPECT_EQ(with, without);
                    }
                }
                pregfree(gcb, rx);
            }
}

// Work a match does that no step back of a count charges: the scan of a
// count in a lookaround or an independent group whose body held, of a count
// short of its minimum or a minimal repeat's minimum, of the minimum of a
// count whose every try failed, and the comparison of a back-reference.
// Made again from every start of a long run each grows with the square of
// the run (the back-reference with its cube), and the guard stops it on
// both roads; over a short run the same pattern answers. A body that covers
// the text without reading it (.* in single-line mode) is no such work, and
// a fixed count of a thousand from every start of a long run stays within
// the budget.
TEST_F(Engine, WorkNoStepBackChargesIsGuardedOnBothRoads)
{
    const std::vector<int32_t> guard{-3, JUMP_GUARD}, none{-2};
    auto run = [](char c, int n) { return std::string(static_cast<size_t>(n), c); };
    const std::string short_runs = run('x', 29999) + "y" + run('x', 29999) + "y" + run('x', 29999) + "yx";
    const struct {
        const char* pattern;
        std::string subject;
        std::vector<int32_t> groups;
    } cases[] = {
        {"(?>a*)b", run('a', 60000) + "cb", guard},
        {"(?>a*)b", run('a', 2000) + "cb", {2001, 2002}},
        {"(?>[^x]*)y", run('a', 60000) + "y", guard},
        {"(?>[^x]*)y", run('a', 2000) + "y", none},
        {"(?!a*$)", run('a', 60000), guard},
        {"(?!a*$)", run('a', 2000), none},
        {"(?=(a*))\\1b", run('a', 60000) + "cb", guard},
        {"(?=(a*))\\1b", run('a', 2000) + "cb", {2001, 2002, 2001, 2001}},
        {"(a+)\\1b", run('a', 3000) + "cb", guard},
        {"(a+)\\1b", run('a', 200) + "cb", none},
        {"x{30000,}$", short_runs, guard},
        {"x{30000,}$", run('x', 300) + "y", none},
        {"x{30000,}$", run('x', 40000), {0, 40000}},
        {"x{30000}$", run('x', 90000) + "yx", guard},
        {"x{30000,}?$", short_runs, guard},
        {"x{30000,}?$", run('x', 40000), {0, 40000}},
        {"a[a-z]{1000}b", run('a', 200000) + "b", {198999, 200001}},
        {"(?s)(?>.*)x", run('a', 40000) + "x", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " over " + std::to_string(c.subject.size()) + " bytes");
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        for (bool off : {false, true}) {
            SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
            gcb->re_shortcuts_off = off;
            EXPECT_EQ(all_groups(rx, c.subject, 0), c.groups);
            gcb->re_shortcuts_off = false;
            clear_err();
        }
        pregfree(gcb, rx);
    }
}

}  // namespace
