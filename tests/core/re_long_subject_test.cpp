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

}  // namespace
