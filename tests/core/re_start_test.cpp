// Where the driver starts its attempts: the \b start class before a word
// character (word starts only), a pattern that is one literal taken where
// the finder found it, and the finder's one-substring case.
#include "re_fixture.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using prxtest::Engine;

struct StartCase {
    const char* pattern;
    std::string subject;
    int32_t from;                 // offset where the search begins
    std::vector<int32_t> match;   // start, end; empty: no match
};

void run_cases(const std::vector<StartCase>& cases,
               const std::function<re_compiled*(const char*)>& compile,
               const std::function<std::vector<int32_t>(re_compiled*, int32_t)>& exec, PERLGCB* gcb,
               std::string* subj)
{
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on '" + c.subject + "' from " + std::to_string(c.from));
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr);
        *subj = c.subject;
        EXPECT_EQ(exec(rx, c.from), c.match);
        gcb->re_hook_free(gcb, rx);
    }
}

// A \b start class followed by a node that needs a word character: only
// the starts of words are tried, and every other case keeps every
// boundary. Both the driver's scan and the finder's (with a check
// substring) take the word starts.
TEST_F(Engine, BoundaryBeforeWordStartsAtWords)
{
    struct Shape {
        const char* pattern;
        bool word_start;
    };
    const Shape shapes[] = {
        {"\\b[0-9A-Za-z_]+\\b", true}, {"\\b\\w+n\\b", true},  {"\\bx", true},   {"\\b\\d+", true},
        {"\\ba{2,}", true},           {"\\b[ a-z]", false},   {"\\b\\W", false}, {"\\b\\s", false},
        {"\\b\\w*", false},           {"\\b[a-z]", true},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(rx->accel && rx->accel->word_start, s.word_start);
        gcb->re_hook_free(gcb, rx);
    }
    const std::vector<StartCase> cases = {
        {"\\b[0-9A-Za-z_]+\\b", "  ..abc def", 0, {4, 7}},
        {"\\b[0-9A-Za-z_]+\\b", "abcdef ghi", 2, {7, 10}},
        {"\\b[0-9A-Za-z_]+\\b", "abcdef", 2, {}},
        {"\\b[0-9A-Za-z_]+\\b", "\xE9" "abc", 0, {1, 4}},
        {"\\b[0-9A-Za-z_]+\\b", "", 0, {}},
        {"\\b\\w+n\\b", "xx ab an", 0, {6, 8}},
        {"\\b\\w+n\\b", "nab ran", 0, {4, 7}},
        {"\\bx", "axb x", 0, {4, 5}},
        {"\\bx", "x", 0, {0, 1}},
        {"\\b\\d+", "a12 34", 0, {4, 6}},
        {"\\ba{2,}", "baaa aa", 0, {5, 7}},
        // Boundaries at word ends stay candidates where the next node
        // takes a non-word character.
        {"\\b[ a-z]", "A b", 0, {1, 2}},
        {"\\b\\W", "ab cd", 0, {2, 3}},
        // The finder narrows the check substring's window by the class.
        {"\\b[a-z]+ing\\b", "Ring ping", 0, {5, 9}},
        {"\\b[a-z]+ing\\b", "xing, bringing thing", 0, {0, 4}},
        {"\\b[a-z]+ing\\b", "brings ing", 0, {}},
        {"\\b[a-z]+ing\\b", "singing", 1, {}},
    };
    run_cases(
        cases, [&](const char* p) { return compile(p); },
        [&](re_compiled* rx, int32_t from) { return exec_from(rx, from, nullptr, 0); }, gcb, &subj);
}

// A program that begins with an alternation is tried, at a byte that only
// one alternative may begin with, from that alternative's first node (past
// it, where it is a literal of that one byte), and
// not at all at a byte that none may begin with: the table of those nodes,
// by byte, for a leading alternation whose first alternative is led by a
// literal and where some byte has one alternative of its own, and none
// otherwise.
TEST_F(Engine, LeadingAlternationTriedAtItsAlternative)
{
    struct Shape {
        const char* pattern;
        // byte, units from the program's first node (0: from it, where
        // several alternatives may begin; RE_LEAD_NONE: none may; past: to
        // the node after a literal of that one byte)
        std::vector<std::pair<uint8_t, int32_t>> first;
    };
    const int32_t past = 1 << RE_LEAD_PAST_SHIFT;
    const Shape shapes[] = {
        {">.*\\n|\\n", {{'>', past | 3}, {'\n', past | RE_LEAD_END | 10}, {'x', RE_LEAD_NONE}}},
        {"ab|cd|c", {{'a', 1}, {'c', 0}, {'d', RE_LEAD_NONE}}},
        {"y|x+", {{'x', 4}, {'z', 4}, {'y', 0}}},
        {"x+|y", {}},
        {"a|ab", {}},
        {"(a|b)", {}},
        {"(?i)ab|cd", {}},
        {"abc", {}},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        const uint16_t* table = rx->accel ? re_lead_alt(rx->accel) : nullptr;
        EXPECT_EQ(table != nullptr, !s.first.empty());
        for (auto [byte, units] : s.first) {
            if (table) {
                EXPECT_EQ(table[byte], units) << "byte " << int(byte);
            }
        }
        gcb->re_hook_free(gcb, rx);
    }
}

// A pattern that is one literal is matched where the finder found it; the
// offsets, the least end the caller asks for, the recorded subject and a
// tail-marked literal are as an attempt would leave them.
TEST_F(Engine, WholeLiteralMatchTakenFromFinder)
{
    const std::vector<StartCase> cases = {
        {"Holmes", "Sherlock Holmes", 0, {9, 15}},
        {"ab", "abxab", 1, {3, 5}},
        {"ab", "abxa", 1, {}},
        {"ab$", "xab\n", 0, {1, 3}},
        {"ab$", "ab\nab", 0, {3, 5}},
    };
    run_cases(
        cases, [&](const char* p) { return compile(p); },
        [&](re_compiled* rx, int32_t from) { return exec_from(rx, from, nullptr, 0); }, gcb, &subj);

    re_compiled* rx = compile("ab");
    ASSERT_NE(rx, nullptr);
    subj = "abab";
    // A match must end at 3 or later: the literal at 0 does not do.
    int32_t r = -1;
    ASSERT_EQ(guarded([&] {
                  r = gcb->re_hook_exec(gcb, rx, subj.data(), subj.data() + subj.size(), subj.data(), 3, nullptr,
                                        nullptr, 0);
              }),
              0);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(rx->start_offsets[0], 2);
    EXPECT_EQ(rx->end_offsets[0], 4);
    // A copied subject outlives the caller's string.
    subj = "xxabyy";
    ASSERT_EQ(exec_from(rx, 0, nullptr, REXEC_COPY), (std::vector<int32_t>{2, 4}));
    subj = "zzzzzz";
    EXPECT_EQ(std::string(rx->subject_copy, static_cast<size_t>(rx->subject_copy_length)), "xxabyy");
    gcb->re_hook_free(gcb, rx);
}

// The finder: one substring, an anchored check at an offset or a floating
// one, and two substrings, from several starts; a floating check that never
// moves the start is dropped after enough calls, and the answers stay the
// same.
TEST_F(Engine, FinderSubstrings)
{
    const std::vector<StartCase> cases = {
        {"(?s)..abc", "xyabc", 0, {0, 5}},
        {"(?s)..abc", "xabcyzabc", 0, {4, 9}},
        {"(?s)..abc", "xxabcxxabc", 1, {5, 10}},
        {"(?s)..abc", "xxab", 0, {}},
        {"(?s).{0,3}abc", "xxxxabc", 0, {1, 7}},
        {"(?s).{0,3}abc", "abcxx", 0, {0, 3}},
        {"(?s).{0,3}abc", "xxxxxab", 0, {}},
        // Two substrings: the one that is not the check must stand after
        // the start as well.
        {"H.*?s", "no aitch here, sss", 0, {}},
        {"H.*?s", "xxHas", 0, {2, 5}},
        {"H.*?s", "sHxs", 0, {1, 4}},
        {"H.*?s", "Hxs", 1, {}},
        {"H.*?s", "Hxs Hs", 1, {4, 6}},
        {"ab\\d+cd", "cd cd ab12cd", 0, {6, 12}},
        {"ab\\d+cd", "ab12 cd", 0, {}},
        {"ab\\d+cd", "ab1cd", 1, {}},
        // Anchored at the start: one comparison at the one place.
        {"^The ", "The cat", 0, {0, 4}},
        {"^The ", "A The cat", 0, {}},
        {"^The ", "xThe ", 1, {}},
        {"^.The", "xThe", 0, {0, 4}},
        {"^.The", "xTha", 0, {}},
        {"^a$", "a\n", 0, {0, 1}},
        {"^a$", "a\nb", 0, {}},
        {"^ab", "x\nab", 0, {}},
    };
    run_cases(
        cases, [&](const char* p) { return compile(p); },
        [&](re_compiled* rx, int32_t from) { return exec_from(rx, from, nullptr, 0); }, gcb, &subj);

    // A subject value that begins before the start rules the start out.
    for (const char* flags : {"", "m"}) {
        SCOPED_TRACE(flags);
        re_compiled* rx = compile("^The ", flags);
        ASSERT_NE(rx, nullptr);
        subj = "The xThe ";
        SV* sv = sv_new_from_bytes(gcb, subj.data(), subj.size());
        EXPECT_EQ(exec_from(rx, 0, sv, 0), (std::vector<int32_t>{0, 4}));
        EXPECT_EQ(exec_from(rx, 5, sv, 0), (std::vector<int32_t>{}));
        sv_release(gcb, sv);
        gcb->re_hook_free(gcb, rx);
    }
    re_compiled* rx = compile("(?s).{0,3}abc");
    ASSERT_NE(rx, nullptr);
    ASSERT_TRUE(rx->analysis_flags & REA_USE_FINDER);
    for (int i = 0; i < 150; i++) {
        subj = i % 2 ? "abcxx" : "xabc";
        ASSERT_EQ(exec_from(rx, 0, nullptr, 0), (std::vector<int32_t>{0, i % 2 ? 3 : 4})) << i;
    }
    EXPECT_FALSE(rx->analysis_flags & REA_USE_FINDER);
    subj = "xxxxabc";
    EXPECT_EQ(exec_from(rx, 0, nullptr, 0), (std::vector<int32_t>{1, 7}));
    subj = "xxxxxab";
    EXPECT_EQ(exec_from(rx, 0, nullptr, 0), (std::vector<int32_t>{}));
    gcb->re_hook_free(gcb, rx);
}

}  // namespace

namespace {

// Start classes of fixed bytes in at most three ranges are scanned sixteen
// bytes at a time: the bracket classes and the byte forms of \d, \s and
// their negations; not \w (four ranges).
TEST_F(Engine, ByteClassStartsScannedByRanges)
{
    struct Shape {
        const char* pattern;
        const char* flags;
        int32_t ranges;  // 0: no ranges
    };
    const Shape shapes[] = {
        {"\\d+x", "", 1}, {"\\s+x", "", 2}, {"\\D\\d", "", 2}, {"[A-Z][a-z]", "", 1},
        {"\\w+x", "", 0}, {"\\W\\w", "", 0},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(std::string(s.pattern) + " /" + s.flags);
        re_compiled* rx = compile(s.pattern, s.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(rx->accel ? rx->accel->class_ranges.count : 0, s.ranges);
        gcb->re_hook_free(gcb, rx);
    }
    const std::vector<StartCase> cases = {
        {"\\d{1,2}/\\d", "a1x 12/3", 0, {4, 8}},
        {"\\d{1,2}/\\d", "1234567890123456789/1", 0, {17, 21}},
        {"\\d+x", "12 345y 6789012345678901234x", 0, {8, 28}},
        {"\\s+x", "a  \tx", 0, {1, 5}},
        {"\\s+x", "a  \ty x", 0, {5, 7}},
        {"\\D\\d", "1234567890123456789a1", 0, {19, 21}},
        {"\\D\\d", "12345678901234567890", 0, {}},
        // With a check substring: the finder begins at the first place the
        // class holds, and answers no match without one.
        {"\\d{1,2}/\\d", "abc/def ghi/jkl", 0, {}},
        {"\\d{1,2}/\\d", "a/1 b/2", 0, {}},
        {"\\d{1,2}/\\d", "12/3", 1, {1, 4}},
        {"\\d{1,2}/\\d", "x 123/4 5/6", 0, {3, 7}},
        {"[A-Z][a-z]+ Holmes", "mr. Sherlock Holmes", 0, {4, 19}},
        {"[A-Z][a-z]+ Holmes", "holmes Holmes", 0, {}},
        {"[A-Z][a-z]+ Holmes", "Mr Holmes", 1, {}},
    };
    run_cases(
        cases, [&](const char* p) { return compile(p); },
        [&](re_compiled* rx, int32_t from) { return exec_from(rx, from, nullptr, 0); }, gcb, &subj);
}

// One substring beside a start class (of a few byte ranges, or of another
// kind), or after a leading .*: the planned cases search for it first and
// rule out a subject without it; the general steps go on from the place
// found, through hits that begin no match, to the same answers as every
// start tried in turn, from every start and in both line modes.
TEST_F(Engine, OneSubstringBesideAStartClass)
{
    struct Shape {
        const char* pattern;
        uint8_t kind;  // with the multi-line flag off
    };
    const Shape shapes[] = {
        {"\\w+@\\w+\\.\\w+", RE_PLAN_CLASS}, {"(?i:h)olmes", RE_PLAN_CLASS}, {"\\bc,", RE_PLAN_CLASS},
        {"\\w+ing$", RE_PLAN_CLASS},           {"[A-Z][a-z]+ Holmes", RE_PLAN_RANGED},
        {".*Holmes", RE_PLAN_SEARCH},           {"Holmes", RE_PLAN_SEARCH},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->accel, nullptr);
        EXPECT_EQ(rx->accel->plan.kind[0], s.kind);
        gcb->re_hook_free(gcb, rx);
    }
    const std::vector<std::array<const char*, 2>> patterns = {
        {"\\w+@\\w+\\.\\w+", ""}, {"\\w+ Holmes", ""}, {"\\w+ing$", ""},  {"\\w+ing$", "m"},
        {"(?i:h)olmes", ""},        {"\\bc,", ""},        {".*Holmes", ""},   {"^\\w+,z", "m"},
        {"[A-Z][a-z]+ Holmes", ""}, {"\\w{2,3}@x", ""},
    };
    const std::vector<std::string> subjects = {
        "",
        "@ a@ @b.c x@y.z thing\nsing",
        " Holmes hOLMES, ab,z\ncd,z Sherlock Holmes",
        "c, bc, c,c, !c,",
        "a\nb Holmes\nring\n",
        std::string(70, '@') + " abcd@x " + std::string(40, 'q') + "@x.y",
    };
    expect_each_same_both_ways(patterns, subjects);
    // Long subjects, where the check stands only far from the start (or
    // nowhere), from a few starts: the hit handed on is the one the general
    // steps would find. (Short words: a long run of word bytes before no @
    // would stop every start tried in turn at the work guard. It does stop
    // .* over the line without Holmes, which the shortcuts answer at once:
    // there only the work differs, and the answer is not compared.)
    std::string words, filler;
    for (int i = 0; words.size() < 4000; i++)
        words += "@ w" + std::to_string(i) + "@ Holmes\n";
    while (filler.size() < 5000)
        filler += "ab, ";
    const std::vector<std::string> long_subjects = {words + "x@y.z abcing", filler + "x@y.z cd Holmes thing,z",
                                                    filler, words};
    for (const auto& p : patterns) {
        SCOPED_TRACE(p[0]);
        re_compiled* rx = compile(p[0], p[1]);
        ASSERT_NE(rx, nullptr) << err_text();
        gcb->multiline = p[1][0] == 'm';
        for (const std::string& s : long_subjects)
            for (int32_t start : {0, 1, 2500, static_cast<int32_t>(s.size()) - 12}) {
                std::vector<int32_t> with = all_groups(rx, s, start);
                gcb->re_shortcuts_off = true;
                std::vector<int32_t> without = all_groups(rx, s, start);
                gcb->re_shortcuts_off = false;
                if (without != std::vector<int32_t>{-3, 4}) {  // the work guard
                    EXPECT_EQ(with, without) << s.size() << " bytes from " << start;
                }
            }
        gcb->multiline = 0;
        gcb->re_hook_free(gcb, rx);
    }
}

// A case-blind literal, or a start class of a few byte ranges, that every
// match begins with, in a pattern with neither a check substring nor an
// anchor, is looked for before the attempts' set-up: its first place from
// the start (of the search, not of the subject), none found (or none that
// leaves room for the least length) no match, and the attempts from there.
TEST_F(Engine, LeadClassFoundBeforeTheAttempts)
{
    struct Shape {
        const char* pattern;
        bool lead;    // folded_lead
        bool ranged;  // ranged_lead
    };
    const Shape shapes[] = {
        {"(?i)holmes", true, false},
        {"(?i)holmes\\d", true, false},
        {"(?i)holmes|watson", false, false},
        {"(?i)^holmes", false, false},
        {"holmes", false, false},
        {"(?i:holmes)x+y", false, false},
        {"[0-9]+", false, true},
        {"[A-Z]+[a-z]", false, true},
        {"[a-c]x|[a-c]y", false, false},  // a literal set of x and y
        {"[0-9]+x", false, false},  // a check substring
        {"^[0-9]+", false, false},  // anchored
        {"\\w+", false, false},     // four ranges
        {"[cgt]gggtaaa|tttaccc[acg]", false, false},  // a literal set, looked for instead
        {">.*\\n|\\n", false, true},  // literals of one byte: the class's
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(rx->accel && rx->accel->folded_lead, s.lead);
        EXPECT_EQ(rx->accel && rx->accel->ranged_lead, s.ranged);
        gcb->re_hook_free(gcb, rx);
    }
    const std::string pad(40, '.');
    const std::vector<StartCase> cases = {
        {"(?i)holmes", "Sherlock HOLMES", 0, {9, 15}},
        {"(?i)holmes", "Sherlock HOLME", 0, {}},
        {"(?i)holmes", pad + "hOlMeS", 0, {40, 46}},
        {"(?i)holmes", "holmes holmes", 1, {7, 13}},
        {"(?i)holmes", "holmes", 1, {}},
        {"(?i)holmes\\d", "Holmes Holmes7", 0, {7, 14}},
        {"(?i)holmes\\d", "Holmes Holmes", 0, {}},
        {"(?i)ab", "xAb", 0, {1, 3}},
        {"(?i)ab", "xA", 0, {}},
        {"[0-9]+", "abc 123 4", 0, {4, 7}},
        {"[0-9]+", "abc 123 4", 5, {5, 7}},
        {"[0-9]+", "abc 123 4", 7, {8, 9}},
        {"[0-9]+", "abc def", 0, {}},
        {"[0-9]+", "", 0, {}},
        {"[A-Z]+[a-z]", "ab CD", 0, {}},
        {"[A-Z]+[a-z]", "ab CD Ef", 0, {6, 8}},
        {"[A-Z]+[a-z]", "ab CDe", 0, {3, 6}},
        {"[a-c]x|[a-c]y", "zzzb", 0, {}},
        {"[a-c]x|[a-c]y", "zzzby", 0, {3, 5}},
        {">.*\\n|\\n", "ab>cd\nef\n", 0, {2, 6}},
        {">.*\\n|\\n", "ab>cd\nef\n", 3, {5, 6}},
        {">.*\\n|\\n", "ab>cd", 0, {}},
    };
    run_cases(
        cases, [&](const char* p) { return compile(p); },
        [&](re_compiled* rx, int32_t from) { return exec_from(rx, from, nullptr, 0); }, gcb, &subj);
}

}  // namespace

// A match of bytes that came to the way its pattern alone decides where the
// attempts start (the start class, a literal set, runs before a literal, a
// leading alternation's table) leaves that way to the pattern, and the
// matches after it take it at once: over every subject and from every
// start they answer as a fresh compile's first match does, and with the
// shortcuts off as well. So do those of a pattern that the first match
// found has nothing to look for before its attempts, which go straight to
// them. A way that hangs on where the match starts (a floating substring,
// the needed class, an anchor, \G) is never left (until the finder drops a
// floating substring that does no work, as over a long subject), and
// neither a traced match nor one over a studied subject leaves one.
TEST_F(Engine, WayLeftToThePatternAnswersAsAFirstMatch)
{
    struct Case {
        const char* pattern;
        bool kept;  // the first match leaves the pattern its way
        bool bare;  // and that nothing is looked for before the attempts
    };
    const Case cases[] = {
        {"\\b[0-9A-Za-z_]+\\b", true, true},  // word starts
        {"(\\w)\\1", true, true},              // the start class
        {"[A-Z]+[a-z]", true, false},          // ranges, looked for first
        {"Holmes|Watson", true, false},        // a literal set
        {">.*\\n|\\n", true, false},           // a leading alternation
        {"(?i)holmes", true, false},           // a case-blind lead
        {"[a-z]+ing", false, false},           // a floating substring
        {"x+y", false, false},
        {"^ab", false, false},                 // anchored
        {"\\Gab", false, false},
        {"\\w+\\s+on\\b", false, false},
    };
    const std::string filler(3000, 'z');
    const std::vector<std::string> subjects = {
        "", "a", "aa ab", "Holmes", "xx Watson yy", "ab>cd\nef\n", "sing thing",
        "-- tt 11 aXb", "xxy ABc", "HOLMES holmes", "ab\nab", std::string(300, 'z') + "Watson on",
        // Long ones, from every 97th start (where the finder comes to drop
        // the floating substring of \\w+\\s+on\\b).
        filler + " thing Watson on >x\n 12 Ab", "-- " + filler + "!",
    };
    const size_t long_from = subjects.size() - 2;
    auto step = [](const std::string& s) { return s.size() > 1000 ? 97 : 1; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Each answer of a pattern's first match, by subject and start.
        std::vector<std::vector<std::vector<int32_t>>> first(subjects.size());
        for (size_t k = 0; k < subjects.size(); k++)
            for (int32_t start = 0; start <= static_cast<int32_t>(subjects[k].size()); start += step(subjects[k])) {
                re_compiled* fresh = compile(c.pattern);
                ASSERT_NE(fresh, nullptr) << err_text();
                first[k].push_back(all_groups(fresh, subjects[k], start));
                gcb->re_hook_free(gcb, fresh);
            }
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << err_text();
        // A traced match leaves no way.
        gcb->debug_flags |= DEBUG_RE_TRACE;
        EXPECT_EQ(all_groups(rx, subjects[4], 0), first[4][0]);
        gcb->debug_flags &= ~DEBUG_RE_TRACE;
        gcb->out.len = 0;
        EXPECT_EQ(rx->exec_road, 0);
        for (bool off : {false, true}) {
            SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
            gcb->re_shortcuts_off = off;
            const uint8_t road_before = rx->exec_road;
            for (size_t k = 0; k < subjects.size(); k++) {
                for (int32_t start = 0, i = 0; start <= static_cast<int32_t>(subjects[k].size());
                     start += step(subjects[k]), i++)
                    EXPECT_EQ(all_groups(rx, subjects[k], start), first[k][i]) << subjects[k].size() << " bytes from "
                                                                                  << start;
                // What the short subjects leave. (Over the long ones the
                // finder may drop a floating substring that does no work,
                // which leaves a road where there was none: the answers
                // above hold all the same.)
                if (k == long_from - 1 && !off) {
                    EXPECT_EQ(rx->exec_road != 0, c.kept);
                    EXPECT_EQ(rx->exec_road >= 0x80, c.bare);
                }
            }
            gcb->re_shortcuts_off = false;
            // With the shortcuts off no match leaves a road.
            if (off) {
                EXPECT_EQ(rx->exec_road, road_before);
            }
        }
        gcb->re_hook_free(gcb, rx);
    }
}

namespace {

// n copies of line, one after another.
std::string lines(const std::string& line, size_t n)
{
    std::string s;
    s.reserve(line.size() * n);
    for (size_t i = 0; i < n; i++)
        s += line;
    return s;
}

}  // namespace

// The attempts at line starts (^ under /m, or a leading .*) ask the finder
// again from each next line. Over a megabyte of short lines whose check
// substring stands only at the end (or its other substring only there),
// each of those calls read the subject again up to it: the square of the
// subject's length, outside the work guard, for tens of seconds. The
// finder keeps its searches from one call to the next, so that the lines
// cost what the attempts at them cost. The answers are those of every
// start tried in turn, the guard trips on neither road, and so over UTF-8
// text (its byte offsets) and with a check that is anchored, floating or
// held to a line end.
TEST_F(Engine, LineStartsOverALongSubjectAskTheFinderOnce)
{
    const size_t n = 250000;
    const std::string xs = lines("x\n", 2 * n), abcs = lines("abc\n", n);
    const std::string smile = "\xE2\x98\xBA", smiles = lines("x" + smile + "\n", n);
    const int32_t x = static_cast<int32_t>(xs.size()), a = static_cast<int32_t>(abcs.size()),
                  u = static_cast<int32_t>(smiles.size());
    const struct {
        const char* pattern;
        const char* flags;  // u: a UTF-8 pattern
        std::string subject;
        bool utf8;  // the subject is UTF-8 text
        std::vector<int32_t> groups;  // empty: no match
    } cases[] = {
        {"(?m)^x.*?END", "", xs + "END", false, {}},
        {"(?m)^x.*END$", "", xs + "END", false, {}},
        {"(?m)^x[^\\n]*END", "", xs + "END", false, {}},
        {"(?m)^[a-z]+END", "", xs + "END", false, {}},
        {"(?m)^x.*?END", "", xs + "xEND\n" + xs + "END", false, {x, x + 4}},
        {"(?m)^x.*END$", "", xs + "xEND", false, {x, x + 4}},
        {"(?m)^(x)(.*?)END", "", xs + "xyEND", false, {x, x + 5, x, x + 1, x + 1, x + 2}},
        {".*END", "", xs + "END", false, {x, x + 3}},
        {".*?END", "", xs + "yEND", false, {x, x + 4}},
        {"(?m)^abc.*E", "", abcs + "E", false, {}},
        {"(?m)^(abc).*?(E)$", "", abcs + "abcE", false, {a, a + 4, a, a + 3, a + 3, a + 4}},
        {"(?m)^x.*?END", "", smiles + "END", true, {}},
        {"(?m)^x.*?END", "", smiles + "x" + smile + "END", true, {u, u + 7}},
        {"(?m)^x\xE2\x98\xBA.*E", "u", smiles + "E", true, {}},
        {"(?m)^(x\xE2\x98\xBA).*END$", "u", smiles + "x" + smile + "END", true, {u, u + 7, u, u + 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " over " + std::to_string(c.subject.size()) + " bytes");
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->substrings[RE_SUBSTR_CHECK].substr, nullptr);
        expect_match_both_ways(rx, c.subject, c.utf8, c.groups);
        pregfree(gcb, rx);
    }
}

// Each check hit whose window lacks the other substring restarts the
// check's search past it, and the other substring is searched again over
// the next hit's window, which begins where the last one did (at the
// start, or at the anchored offset past it) when the pattern bounds the
// distance between the two by nothing. Over megabytes of short lines that
// each hold the check, with the other substring only at the end (or
// nowhere), each search read the subject again from the start: the square
// of its length, outside the work guard. The searches go on past what the
// last one read, over a floating check with the anchored substring before
// it, an anchored check with a floating one after it that must end a line,
// at /m line starts and over UTF-8 text, to the answers of every start
// tried in turn; then short subjects from every start, where the hits of
// both substrings overlap the windows and one another.
TEST_F(Engine, OtherSubstringIsReadOnceOverManyCheckHits)
{
    const size_t n = 500000;
    const std::string smile = "\xE2\x98\xBA";
    const std::string ys = lines("yENDQ\n", n), smiles = lines("y" + smile + "ENDQ\n", n);
    const int32_t y = static_cast<int32_t>(ys.size()), u = static_cast<int32_t>(smiles.size());
    const struct {
        const char* pattern;
        const char* flags;  // m: the multi-line flag; u: a UTF-8 pattern
        std::string subject;
        bool utf8;                    // the subject is UTF-8 text
        std::vector<int32_t> groups;  // empty: no match
    } cases[] = {
        {"^x.*?ENDQ", "m", ys + "xENDQ", false, {y, y + 5}},
        {"^x.*?ENDQ", "m", ys, false, {}},
        {"^.x.*?ENDQ", "m", ys + "yxENDQ", false, {y, y + 6}},
        {"^x.*?ENDQ$", "m", ys + "xENDQ", false, {y, y + 5}},
        {"^(x)[^\\n]*?ENDQ", "m", ys + "xyENDQ\n", false, {y, y + 6, y, y + 1}},
        {"^ENDQ.*?x", "m", ys + "x", false, {}},
        {"^ENDQ.*?x$", "m", ys + "x", false, {}},
        {"^ENDQ.*?x$", "m", ys + "ENDQx", false, {y, y + 5}},
        {"^x.*?ENDQ", "m", smiles + "xENDQ", true, {u, u + 5}},
        {"^ENDQ.*?\xE2\x98\xBAx$", "mu", smiles + "ENDQ" + smile + "x\n", true, {u, u + 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " over " + std::to_string(c.subject.size()) + " bytes");
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->substrings[RE_SUBSTR_ANCHORED].substr, nullptr);
        ASSERT_NE(rx->substrings[RE_SUBSTR_FLOATING].substr, nullptr);
        gcb->multiline = std::strchr(c.flags, 'm') != nullptr;
        expect_match_both_ways(rx, c.subject, c.utf8, c.groups);
        gcb->multiline = 0;
        pregfree(gcb, rx);
    }
    const std::vector<std::array<const char*, 2>> patterns = {
        {"^x.*?ENDQ", "m"},   {"^xy.*?EQ", "m"},     {"^.x.*?ENDQ", "m"}, {"^x.*?ENDQ$", "m"},
        {"^ENDQ.*?x", "m"},   {"^ENDQ.*?xy$", "m"}, {"^ENDQ.*?x$", "m"}, {"x.*?ENDQ", ""},
        {"ENDQ.*?xy$", "m"}, {"ab.{0,4}ENDQ", ""},  {"ENDQ.{1,5}ab", ""}, {"^ab.*ENDQ", ""},
        {"^ab.{0,4}ENDQ", "m"}, {"^.ab.{0,9}ENDQ", "m"}, {"^ENDQ.{0,4}ab", "m"}, {"^ENDQ.{0,9}ab$", "m"},
    };
    const std::vector<std::string> subjects = {
        "",
        "yENDQ\nyENDQ\nxENDQ",
        "yENDQ\nxyENDQ\nyxENDQ\nxyEQ\nEQ",
        "ENDQ\nyENDQ x\nENDQ x\nENDQxy\nxy",
        "ENDQ\nyENDQ x\nENDQ yx\nENDQ\nx",
        "ENDQENDQ abENDQ ab ENDQ abab ENDQxENDQ ab\nab",
        "xxENDQENDQ\nxENDQ\n\nENDQxy\n",
        "ENDQ ab\nENDQ ab ENDQ\n abENDQ\nab ab abENDQ ENDQ\nabENDQ\nENDQab",
        "ab ENDQ ab\n ab ENDQ\nENDQ   ab\nxab  ENDQ ab\nENDQab\n",
    };
    expect_each_same_both_ways(patterns, subjects);
}
