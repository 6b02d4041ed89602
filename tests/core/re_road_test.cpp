// The linear road (prxredfa.h): which patterns take it, and that it answers
// as the matcher with its shortcuts off answers (over long subjects, with
// its other shortcuts): the leftmost start, the end of the match taken from
// there (for a caller that reads the whole match alone) and, through the
// one attempt at that start, every group; and where the guard stops the
// matcher, an answer.
#include "re_fixture.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ds/src/prxredfa.h"

namespace {

using prxtest::Engine;

class LinearRoad : public Engine {
protected:
    // The pattern compiled, its road made at its first search however
    // short the subject.
    re_compiled* compile_due(const std::string& pattern, const char* flags = "")
    {
        re_compiled* rx = compile(pattern, flags);
        if (rx)
            rx->analysis_flags |= REA_ROAD_DUE;
        return rx;
    }
    // The whole match of rx over subj from start, as {start, end}: by the
    // road alone (start_only: the caller reads group 0 alone), or {-2} for
    // none, {-3, code} after a jump.
    std::vector<int32_t> whole_match(re_compiled* rx, const std::string& s, int32_t start, uint32_t flags)
    {
        subj = s;
        int32_t r = 0;
        int32_t code = guarded([&] {
            r = gcb->re_hook_exec(gcb, rx, subj.data() + start, subj.data() + subj.size(), subj.data(), 0, nullptr,
                                  nullptr, flags);
        });
        if (code)
            return {-3, code};
        if (r != 1)
            return {-2};
        return {rx->start_offsets[0], rx->end_offsets[0]};
    }
    // The road's answer and the matcher's with its shortcuts off (the
    // plain road: every start, every count) over s from start, for the
    // whole match and for every group; a match the guard stops without the
    // shortcuts is the documented difference, left out.
    void expect_as_the_matcher(re_compiled* rx, const std::string& s, int32_t start, bool multiline,
                               bool long_subject = false)
    {
        gcb->multiline = multiline;
        std::vector<int32_t> groups;
        if (long_subject) {
            // Over a long subject the matcher with its other shortcuts (the
            // road left out) answers for the tries one by one, which would
            // take the square of its length for some of these patterns.
            const uint32_t chosen = rx->analysis_flags & REA_ROAD;
            rx->analysis_flags &= ~REA_ROAD;
            groups = all_groups(rx, s, start);
            rx->analysis_flags |= chosen;
        } else {
            gcb->re_shortcuts_off = true;
            groups = all_groups(rx, s, start);
            gcb->re_shortcuts_off = false;
        }
        std::vector<int32_t> road_groups = all_groups(rx, s, start);
        std::vector<int32_t> road_whole = whole_match(rx, s, start, REXEC_START_ONLY);
        gcb->multiline = 0;
        if (groups.size() == 2 && groups[0] == -3 && groups[1] == JUMP_GUARD)
            return;
        std::vector<int32_t> whole = groups.size() >= 2 ? std::vector<int32_t>{groups[0], groups[1]} : groups;
        EXPECT_EQ(road_groups, groups) << "from " << start;
        EXPECT_EQ(road_whole, whole) << "from " << start << " (the whole match alone)";
    }
};

// The road is chosen at the compile for a byte pattern with a general
// repeat whose nodes it takes; made at the first match; and left for good
// when the program holds a node it does not take.
TEST_F(LinearRoad, Shapes)
{
    struct Shape {
        const char* pattern;
        const char* flags;
        bool chosen;  // REA_ROAD after the compile
        bool kept;    // REA_ROAD and the road after a match
    };
    const Shape shapes[] = {
        {"(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])", "", true, true},
        {"(?:[A-Z][a-z]+\\s*){10,100}", "", true, true},
        {"(.*?,){13}z", "", true, true},
        {"(?:a+)+[bc]", "", true, true},
        {"(\\w+\\s?)*\\d", "i", true, true},
        {"^(?:a|b)+$", "m", true, true},
        {"\\b(?:ab)+\\b", "", true, true},
        {"(?:ab)*c", "s", true, true},
        {"a+b", "", false, false},          // no general repeat
        {"Holmes", "", false, false},
        {"(a+)\\1", "", false, false},      // a back-reference
        {"(?:a(?=b))+", "", false, false},  // a lookaround
        {"(?>a+)+b", "", false, false},     // an independent group
        {"\\G(?:ab)+", "", false, false},
        {"(?:ab)+", "u", false, false},     // a UTF-8 pattern
        {"(?:x|y)+\\x{100}", "", false, false},
        {"(?:ab)+z|(?:cd)+z", "", true, true},
        {"(?:ab){9000}", "", true, false},  // a program too large
        {"(?:ab|c){2,0}x", "", true, true},   // a general loop of its minimum alone
        {"(?:ab|c){1,0}x", "", false, false},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern, s.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ((rx->analysis_flags & REA_ROAD) != 0, s.chosen);
        EXPECT_EQ(rx->road, nullptr);
        const std::string subject = "abc ab 10.20.30.40 x Cc,,,,,,,,,,,,,z";
        const char* at = nullptr;
        const char* stop = nullptr;
        // A short subject at the first search is the matcher's; the next
        // search makes the road.
        for (int search = 0; search < 2; search++) {
            re_road_answer answer =
                re_road_find(gcb, rx, subject.data(), subject.data(), subject.data() + subject.size(), &at, &stop);
            if (search == 0) {
                EXPECT_NE(answer, re_road_answer::found);
                EXPECT_EQ(rx->road, nullptr);
            }
        }
        EXPECT_EQ((rx->analysis_flags & REA_ROAD) != 0 && rx->road != nullptr, s.kept);
        // A long subject makes it at the first search.
        pregfree(gcb, rx);
        rx = compile(s.pattern, s.flags);
        std::string long_subject;
        while (long_subject.size() < RE_ROAD_SHORT_SUBJECT)
            long_subject += subject;
        re_road_find(gcb, rx, long_subject.data(), long_subject.data(), long_subject.data() + long_subject.size(),
                     &at, &stop);
        EXPECT_EQ((rx->analysis_flags & REA_ROAD) != 0 && rx->road != nullptr, s.kept);
        pregfree(gcb, rx);
    }
}

// A maximum written as 0 below its minimum ({2,0}) leaves a general loop
// its minimum count alone, which the road takes as {2,2}, and every other
// repeat no count at all: the road, made to take such a repeat, refuses it,
// and the matcher answers; greedy or minimal.
TEST_F(LinearRoad, CountBelowItsMinimum)
{
    struct Case {
        const char* pattern;
        bool taken;
    };
    const Case cases[] = {
        {"(?:ab|c){2,0}d", true},   {"(a*){2,0}?$", true},      {"(?:a*){3,0}", true},
        {"(a|bc){1,0}?b", true},    {"x|(?:a|){3,0}\\Z", true}, {"((?:ab|c){2,0}x)+", true},
        {"a{2,0}?b*?\\Z", false}, {"(?:a){1,0}", false},        {"(?:a){2,0}b", false},
        {".{1,0}?a", false},        {"(a){2,0}b", false},         {"[ab]{3,0}$", false},
        {"(?:ab){2,0}", false},     {"(?:ab|c)+(?:ab){2,0}", false},
    };
    const std::vector<std::string> subjects = {"aaab\n", "abcd",      "ababcd", "aabcbcd",
                                               "aaaa",    "xabababcd", "aab",    "cabxababxcx"};
    std::string filler;
    for (int i = 0; i < 3000; i++)
        filler += "ab c,a\n"[i % 7];
    const std::vector<std::string> longs = {filler + "abcd", std::string(3000, 'a') + "b\n"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile_due(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        for (const std::string& s : subjects) {
            SCOPED_TRACE("subject " + s);
            rx->analysis_flags |= REA_ROAD;
            for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start++)
                expect_as_the_matcher(rx, s, start, false);
        }
        for (const std::string& s : longs) {
            SCOPED_TRACE("long subject of " + std::to_string(s.size()));
            rx->analysis_flags |= REA_ROAD;
            expect_as_the_matcher(rx, s, 0, false, true);
        }
        // Asked itself, over a subject of a match or none: the road is made
        // and kept, or it finds nothing and none is made.
        rx->analysis_flags |= REA_ROAD;
        for (const std::string& s : subjects) {
            const char* at = nullptr;
            const char* stop = nullptr;
            re_road_answer answer = re_road_find(gcb, rx, s.data(), s.data(), s.data() + s.size(), &at, &stop);
            if (!c.taken) {
                EXPECT_NE(answer, re_road_answer::found);
            }
        }
        EXPECT_EQ((rx->analysis_flags & REA_ROAD) != 0 && rx->road != nullptr, c.taken);
        pregfree(gcb, rx);
    }
}

// No pattern with \G has the road; one made to take it (as the fuzz target
// does) leaves the match to the matcher, whose \G is this match's anchor,
// not the one the last match left.
TEST_F(LinearRoad, MadeToTakeAnAnchorAtPosLeavesItsMatch)
{
    re_compiled* rx = compile_due("\\Ga|\\bx\\B");
    ASSERT_NE(rx, nullptr) << err_text();
    EXPECT_FALSE(rx->analysis_flags & REA_ROAD);
    const std::string subject = "axy";
    for (uint32_t flags : {0u, static_cast<uint32_t>(REXEC_START_ONLY)}) {
        gcb->re_g_anchor = subject.data() + 2;  // as a match elsewhere left it
        rx->analysis_flags |= REA_ROAD;
        EXPECT_EQ(whole_match(rx, subject, 0, flags), (std::vector<int32_t>{0, 1})) << flags;
        rx->analysis_flags &= ~REA_ROAD;
    }
    pregfree(gcb, rx);
}

// Patterns of every node the road takes, over short subjects from most
// starts and over long ones: alternation priority, greedy and minimal
// repeats of one byte, of fixed and of general bodies, counted ones, empty
// repetitions, nested repeats, /i /m /s, the anchors, \b and \B, a final
// newline, empty matches.
TEST_F(LinearRoad, AnswersAsTheMatcher)
{
    struct Case {
        const char* pattern;
        const char* flags;
    };
    const Case cases[] = {
        {"(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])", ""},
        {"(?:[A-Z][a-z]+\\s*){2,4}", ""},
        {"(.*?,){3}z", ""},
        {"(.*?,){2}z", "s"},
        {"(?:a+)+[bc]", ""},
        {"(\\w+\\s?)*\\d", ""},
        {"(a|ab)(c|bcd)(d*)", ""},
        {"(?:a|ab)+?c", ""},
        {"(?:|a)*", ""},
        {"(?:a|)*", ""},
        {"(?:a|)*?b", ""},
        {"(?:(a)|b)*?c", ""},
        {"(a*)*b", ""},
        {"(a*)+$", ""},
        {"(?:a*?)*?x", ""},
        {"(?:(?:a?)*){2,}\\Z", ""},
        {"(?:ab){2,}c", ""},
        {"(?:ab){0,2}?b", ""},
        {"(ab|a)(?:bc|c){1,3}", ""},
        {"(?:x[ab]{1,3}?)+y", ""},
        {"(?:a.c)+", "s"},
        {"(?:a.c)+", ""},
        {"^(?:ab|a)+$", "m"},
        {"^(?:ab|a)+$", ""},
        {"(?:^a|b$)+", "m"},
        {"(?:a|b)+$", ""},
        {"(?:a|b)+\\Z", ""},
        {"(?:a|b)+\\z", ""},
        {"\\A(?:a|b\\n)+", ""},
        {"(?:\\n|a)+$", ""},
        {"(?:\\ba\\w*\\b\\s*)+", ""},
        {"(?:\\Ba)+", ""},
        {"(?:\\b|a)+c", ""},
        {"(?:HeLLo|wORld)+", "i"},
        {"(?:[a-c]x)+", "i"},
        {"(?:[^a-c]x)+Q", "i"},
        {"(?:\\W\\S)+", ""},
        {"(?:\\D\\s?)+\\d", ""},
        {"(?:a{2}|b{3,}|c{1,2}?)+d", ""},
        {"(?:.*?a){2}", ""},
        {"(?:(?:ab)+|c)*d", ""},
        {"(?:(?:a|b)(?:c|d))*e", ""},
        {"x(?:y(?:z|)*)*w", ""},
        {"(?:a|b|)+?b", ""},
        {"(?:(a)|(b)|(c))+", ""},
        {"(?:a(b)?)+", ""},
        {"((a)|b)+", ""},
        {"(?:(a+)|(b))*c", ""},
        {"(?:.|\\n)+?x", ""},
    };
    const std::vector<std::string> shorts = {
        "", "a", "b", "ab", "aab", "abc", "abcd", "ababc", "abababc", "a,b,c,z", "a,b,c,d,z", "x,y\n,z,w,z",
        "10.20.30.40", "1.2.3.4 250.1.199.255", "The Quick Brown fox", "A B Cc Dd", "aaab", "aaa\n", "a\nb\n",
        "b\na\nab\n", "hello world 42", " a ab abc ", "xayzzzw", "xaby", "HELLO world", "ac bx CX", "aaxb",
        "\n", "ab\n\n", "c", "ba", "abcabc", "aabbcc", "a.c", "a\nc", "xa aa b",
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " /" + c.flags);
        re_compiled* rx = compile_due(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        // Every pattern here takes the road, chosen or not: what is tested
        // is its answer.
        rx->analysis_flags |= REA_ROAD;
        for (bool ml : {false, true}) {
            // (A pattern under /m runs with the multi-line flag set, as every
            // caller sets it; the flag is read by ^ and $ alone.)
            const std::string p = c.pattern;
            if ((!ml && std::string(c.flags).find('m') != std::string::npos) ||
                (ml && p.find('^') == std::string::npos && p.find('$') == std::string::npos))
                continue;
            for (const std::string& s : shorts) {
                SCOPED_TRACE("subject " + s + (ml ? " (multi-line)" : ""));
                for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start += start < 3 ? 1 : 2)
                    expect_as_the_matcher(rx, s, start, ml);
            }
        }
        // Long subjects: thousands of bytes, the match late or nowhere.
        std::string filler;
        for (int i = 0; i < 3000; i++)
            filler += "ab c,D\n"[i % 7];
        const std::vector<std::string> longs = {
            filler + "1.2.3.4", "xx" + filler + "A Bb Cc Dd abcd,e,f,z", std::string(3000, 'a') + "b\n",
        };
        for (const std::string& s : longs) {
            SCOPED_TRACE("long subject of " + std::to_string(s.size()));
            for (int32_t start : {0, static_cast<int32_t>(s.size()) / 2})
                expect_as_the_matcher(rx, s, start, false, true);
        }
        // The road was made and kept: the answers were its own.
        EXPECT_TRUE(rx->analysis_flags & REA_ROAD);
        EXPECT_NE(rx->road, nullptr);
        pregfree(gcb, rx);
    }
}

// Generated patterns over a small alphabet against generated subjects, the
// road's answers against the matcher's without its shortcuts.
TEST_F(LinearRoad, GeneratedPatternsAnswerAsTheMatcher)
{
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const char* const classes[] = {"[ab]", "[^a]", "\\w", "\\d", "\\s", "\\W", "[a-c\\n]"};
    const char* const tests[] = {"^", "$", "\\b", "\\B", "\\A", "\\z", "\\Z", "\\n"};
    std::function<std::string(int)> alternation;
    auto atom = [&](int depth) -> std::string {
        switch (pick(depth > 2 ? 9 : 12)) {
        case 0: case 1: case 2: return std::string(1, "abc"[pick(3)]);
        case 3: return ".";
        case 4: return classes[pick(7)];
        case 5: return tests[pick(8)];
        case 6: return "A";
        case 7: return "1";
        case 8: return " ";
        case 9: case 10: return "(?:" + alternation(depth + 1) + ")";
        default: return "(" + alternation(depth + 1) + ")";
        }
    };
    auto piece = [&](int depth) {
        std::string a = atom(depth);
        switch (pick(8)) {
        case 0: a += "*"; break;
        case 1: a += "+"; break;
        case 2: a += "?"; break;
        case 3: a += "{" + std::to_string(pick(3)) + "," + std::to_string(2 + pick(3)) + "}"; break;
        case 4: a += "{" + std::to_string(1 + pick(2)) + ",}"; break;
        default: return a;
        }
        if (pick(3) == 0)
            a += "?";
        return a;
    };
    alternation = [&](int depth) {
        std::string r;
        int alts = 1 + (pick(3) == 0 ? pick(3) : 0);
        for (int i = 0; i < alts; i++) {
            if (i)
                r += "|";
            for (int n = pick(4); n >= 0; n--)
                r += piece(depth);
        }
        return r;
    };
    const char* flag_sets[] = {"", "i", "m", "s", "ms", "im"};
    int tried = 0;
    for (int i = 0; i < 600; i++) {
        std::string p = "(?:" + alternation(0) + ")+" + (pick(2) ? alternation(1) : "");
        const char* flags = flag_sets[pick(6)];
        re_compiled* rx = compile_due(p, flags);
        if (!rx)
            continue;
        SCOPED_TRACE(p + " /" + flags);
        rx->analysis_flags |= REA_ROAD;
        bool ml = pick(2) || std::string(flags).find('m') != std::string::npos;
        for (int k = 0; k < 4; k++) {
            std::string s;
            for (int n = pick(12); n > 0; n--)
                s += "abcA1 \n"[pick(7)];
            SCOPED_TRACE("subject " + s);
            for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start += 1 + pick(3))
                expect_as_the_matcher(rx, s, start, ml);
        }
        if (rx->road)
            tried++;
        pregfree(gcb, rx);
        if (HasFailure())
            break;
    }
    EXPECT_GT(tried, 250);
}

// Where the matcher's depth guard stops it, the road answers: the guard is
// a limit on work, and the road's work is linear. The answers stand.
TEST_F(LinearRoad, AnswersWhereTheGuardStops)
{
    struct Case {
        const char* pattern;
        std::string subject;
        std::vector<int32_t> whole;  // {start, end} or {-2}
        bool stops;                  // the matcher without its shortcuts stops at the guard
    };
    const std::string as(30000, 'a');
    std::string words;
    while (words.size() < 30000)
        words += "word ";
    std::string ab;
    for (int32_t i = 0; i < 3000; i++)
        ab += "ab";
    const Case cases[] = {
        {"(?:a+)+[bc]", as, {-2}, true},
        {"(\\w+\\s?)*\\d", as, {-2}, true},
        {"(\\w+\\s?)*\\d", words, {-2}, true},
        {"(.*?,){13}z", std::string(20000, ',') + "y", {-2}, true},
        // (These stop at the work guard, after seconds of work without the
        // shortcuts: Safety.WorkGuardEndsWideBacktracking has the matcher's
        // side.)
        {"(x+x+)+y", std::string(4096, 'x'), {-2}, false},
        {"^(a+)+$", std::string(80000, 'a') + "!", {-2}, false},
        {"(a+)*[b-z]", std::string(1000000, 'a'), {-2}, false},
        {"(?:a+|b)*\\d", ab, {-2}, true},
        {"(?:a+)+[bc]", as + "c", {0, 30001}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile_due(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_TRUE(rx->analysis_flags & REA_ROAD);
        gcb->re_shortcuts_off = true;
        if (c.stops) {
            EXPECT_EQ(whole_match(rx, c.subject, 0, REXEC_START_ONLY), (std::vector<int32_t>{-3, JUMP_GUARD}));
        }
        gcb->re_shortcuts_off = false;
        EXPECT_EQ(whole_match(rx, c.subject, 0, REXEC_START_ONLY), c.whole);
        pregfree(gcb, rx);
    }
}

// The road answers in a frame of its own, however deep the matcher would
// nest: on a thread whose stack ends before the nesting guard's limit, a
// pattern without groups is answered whole, and one with groups has the
// matcher's one attempt, which the stack's bound ends as a guard trip.
TEST_F(LinearRoad, AnswersOnASmallStack)
{
    struct Case {
        const char* pattern;
        std::vector<int32_t> whole;  // the answer on the small stack
    };
    const Case cases[] = {
        {"^(?:a|b(?:c|d(?:e|f)))*$", {0, 1002}},
        {"^(?:a|b(?:c|d(?:e|f)))*x", {-2}},
        {"^(a|b(?:c|d(?:e|f)))*$", {-3, JUMP_GUARD}},
    };
    const std::string subject = std::string(999, 'a') + "bdf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile_due(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_TRUE(rx->analysis_flags & REA_ROAD);
        std::vector<int32_t> got;
        prxtest::on_thread_with_stack(192 << 10, [&] { got = whole_match(rx, subject, 0, 0); });
        EXPECT_EQ(got, c.whole);
        clear_err();
        pregfree(gcb, rx);
    }
}

}  // namespace
