// Patterns that end a literal at a line or string end (\A, ^, $, \Z, \z,
// \b, /m as a flag, a switch or the multi-line flag of the interpreter), over
// subjects with newlines in different places: the finder's decisions, which
// read the check substring's tail mark, answer as every start tried in turn.
#include "re_fixture.h"

#include <string>
#include <vector>

namespace {

using prxtest::Engine;

// The generated patterns: a start anchor, something between, a literal at a
// fixed offset (or nearly), an end, and the flags; '*' in the flags stands
// for the interpreter's multi-line flag set without /m.
struct LineEndPattern {
    std::string text;
    std::string flags;
};

std::vector<LineEndPattern> line_end_patterns()
{
    const char* starts[] = {"\\A", "^", "", "(?m)^", "\\A\\n?", "\\Ax?"};
    const char* middles[] = {"", ".{0,2}"};
    const char* bodies[] = {"ab", ".b", "(?:a|b)b", "ab\\b", "a(b)", "a[b]"};
    const char* ends[] = {"$", "\\Z", "\\z", "(?m)$", "(?m:$)", "$\\n", "$\\n?", "$(?=\\n)", "(?:$|x)", "$\\s*x"};
    const char* flag_sets[] = {"", "m", "s", "ms", "*"};
    std::vector<LineEndPattern> out;
    for (const char* st : starts)
        for (const char* mid : middles)
            for (const char* body : bodies)
                for (const char* end : ends)
                    for (const char* flags : flag_sets)
                        out.push_back({std::string(st) + mid + body + end, flags});
    return out;
}

// Every pattern over short subjects from every start, and every seventh over
// long ones (thousands of bytes, the newlines near either end and in the
// middle) from their first places and their last, with the engine's shortcuts
// and without them.
TEST_F(Engine, LineEndsAnswerAsEveryStart)
{
    const std::vector<std::string> short_subjects = {
        "",        "ab",       "ab\n",      "ab\nx",    "xab\n",   "ab\n\n",   "\nab",     "\nab\nx",
        "x\nab",   "ab\nab",   "aab\nb\n",  "ab\nx\nab\n", "b\n",  "a\nb",     "\n",       "ab x",
        "ab\nxab", "bb\nab\n", "\nab\n\nx", "xx\nab",   "ab\n x",  "abab\n",   "\n\nab\n", "ab\nx\n",
    };
    const std::string filler(3000, 'x');
    const std::vector<std::string> long_subjects = {
        "ab\n" + filler,
        filler + "\nab\nx",
        filler + "\nab",
        "ab\n" + filler + "\nab\n" + filler,
        filler + "ab\n\n" + filler + " x",
    };
    const std::vector<LineEndPattern> patterns = line_end_patterns();
    size_t index = 0;
    for (const LineEndPattern& p : patterns) {
        SCOPED_TRACE(p.text + " /" + p.flags);
        bool star = p.flags == "*";
        re_compiled* rx = compile(p.text, star ? "" : p.flags.c_str());
        ASSERT_NE(rx, nullptr) << err_text();
        // The line mode as the pattern ops and the match entry set it: the
        // pattern's own (a flag, or a switch at its top level), or the
        // interpreter's flag.
        int32_t multiline = star || (rx->line_flags & PMf_MULTILINE) ? 1 : 0;
        auto both_ways = [&](const std::string& s, int32_t start) {
            gcb->multiline = multiline;
            std::vector<int32_t> with = all_groups(rx, s, start);
            gcb->re_shortcuts_off = true;
            std::vector<int32_t> without = all_groups(rx, s, start);
            gcb->re_shortcuts_off = false;
            gcb->multiline = 0;
            EXPECT_EQ(with, without) << "from " << start << " of \"" << (s.size() > 40 ? s.substr(0, 40) + "..." : s)
                                     << "\" (" << s.size() << " bytes)";
        };
        for (const std::string& s : short_subjects)
            for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start++)
                both_ways(s, start);
        if (index++ % 7 == 0) {
            for (const std::string& s : long_subjects) {
                int32_t n = static_cast<int32_t>(s.size());
                for (int32_t start : {0, 1, 3, n - 4, n - 2, n})
                    both_ways(s, start);
            }
        }
        pregfree(gcb, rx);
    }
}

}  // namespace
