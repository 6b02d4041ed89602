// Differential test of the pattern engine against PCRE2 (the interpreter,
// no JIT): generated patterns over a small alphabet, from the syntax both
// engines share, compared on the first match's start and end. Each match
// runs twice: through the matcher alone, and through the match entry that
// PRXMATCH calls, which asks the start finder first and may take its
// answer as the match.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../core/re_fixture.h"
#include "ds/src/prxbridge.h"
#include "tests/support/repeat_relatives.h"
#include "pattern_gen.h"

#ifdef PRX_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace {

// Patterns whose defined behaviour here differs from PCRE2's, each with the
// reason: a counted group of one character repeated zero times is unset,
// and an empty repetition of a general repeat ends it.
struct KnownDifference {
    const char* pattern;
    const char* reason;
};
constexpr KnownDifference known_differences[] = {
    {"(?>(?:(?:(\\S)?)+)+(?(1)c){1,3})(?:(\\1?)*){3}",
     "a counted group of one character that repeats zero times leaves its group unset, even after an earlier "
     "repetition of the loop around it set the group: the second repetition of (?:(\\S)?)+ unsets group 1, so the "
     "condition takes its empty branch and the independent group keeps the character"},
};

[[maybe_unused]] bool is_known(const std::string& p)
{
    for (const KnownDifference& k : known_differences)
        if (*k.pattern && p == k.pattern)
            return true;
    return false;
}

using prxtest::Gen;

std::string shown(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// A first match as {start, end}: {-1, -1} for none, {-2, -2} when PCRE2
// refuses the pattern, {-3, -3} when our match jumped (the guard, or an
// error).
using Span = std::pair<int32_t, int32_t>;
constexpr Span no_match{-1, -1};
constexpr Span jumped{-3, -3};

class Differential : public prxtest::Engine {
protected:
    // The matcher alone, from offset start of subject, with /m as the match
    // entry and the pattern ops set it (a switch at the top of the pattern
    // counts); a later start takes \G there, as PCRE2 does.
    Span engine_match(re_compiled* rx, const std::string& subject, size_t start)
    {
        subj = subject;
        gcb->multiline = (rx->line_flags & PMf_MULTILINE) != 0;
        int32_t r = 0;
        int32_t code = guarded([&] {
            r = gcb->re_hook_exec(gcb, rx, subj.data() + start, subj.data() + subj.size(), subj.data(), 0, nullptr,
                                  nullptr, start ? uint32_t{REXEC_IGNORE_POS} : 0u);
        });
        gcb->multiline = 0;
        guard_stopped |= code == 4;
        if (code)
            return jumped;
        return r == 1 ? Span{rx->start_offsets[0], rx->end_offsets[0]} : no_match;
    }
    // The match entry of PRXMATCH: the start finder first, then the matcher.
    Span entry_match(re_compiled* rx, const std::string& subject, size_t start)
    {
        subj = subject;
        const char* b = subj.data();
        uint32_t status = rexhost_match(gcb, &h->task(0)->handle, rx, b + start, b + subj.size(), b, 0, 0);
        guard_stopped |= status == 4;
        if (status == 0)
            return {rx->start_offsets[0], rx->end_offsets[0]};
        return status == ST_NO_MATCH ? no_match : jumped;
    }
#ifdef PRX_HAVE_PCRE2
    int compare_generated(Gen& gen, int patterns, FILE* log, const char* name);
    int compare_sequence(uint32_t default_seed, bool edge_shapes, int default_patterns, const char* log_mode,
                         const char* name, int* patterns, bool runs = false);
#endif
    // Whether the depth guard or the work budget stopped a match since the
    // last compare.
    bool guard_stopped = false;
    // Compares both ways of matching with PCRE2's span; the text of the
    // first difference, or empty. With the engine's shortcuts off a match
    // may need more work than the guard allows where the shortcuts saved
    // it (a super-linear cache, say): a way the guard stopped is no
    // difference then, and *stopped is set.
    std::string compare(re_compiled* rx, const std::string& pattern, const std::string& flags,
                        const std::string& subject, size_t start, Span expected, bool* stopped = nullptr)
    {
        guard_stopped = false;
        Span e = engine_match(rx, subject, start);
        bool e_stopped = guard_stopped;
        guard_stopped = false;
        Span m = entry_match(rx, subject, start);
        bool m_stopped = guard_stopped;
        if (e == expected && m == expected)
            return "";
        if (gcb->re_shortcuts_off && (e == expected || e_stopped) && (m == expected || m_stopped)) {
            if (stopped)
                *stopped = true;
            return "";
        }
        auto text = [](Span x) {
            return x == jumped ? std::string("a jump") : std::to_string(x.first) + ".." + std::to_string(x.second);
        };
        std::string where = start ? " from " + std::to_string(start) : "";
        return "/" + pattern + "/" + flags + " on \"" + shown(subject) + "\"" + where + ": matcher " + text(e) +
               ", match entry " + text(m) + ", PCRE2 " + text(expected) + (e == jumped ? " " + err_text() : "");
    }
};

#ifdef PRX_HAVE_PCRE2
// PCRE2 gave up on the match (its match limit): nothing to compare.
constexpr Span pcre2_gave_up{-4, -4};

// PCRE2's first match of a compiled pattern on subject from offset start.
Span pcre2_match_span(pcre2_code* pc, pcre2_match_data* md, const std::string& subject, size_t start)
{
    int pr = pcre2_match(pc, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md, nullptr);
    if (pr == PCRE2_ERROR_NOMATCH)
        return no_match;
    if (pr < 0)
        return pcre2_gave_up;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    return {static_cast<int32_t>(ov[0]), static_cast<int32_t>(ov[1])};
}

// PCRE2's first match of pattern with the flag letters on subject.
Span pcre2_first(const std::string& pattern, const std::string& flags, const std::string& subject, size_t start = 0)
{
    int err = 0;
    PCRE2_SIZE erroff = 0;
    pcre2_code* pc = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   prxtest::pcre2_options(flags), &err, &erroff, nullptr);
    if (!pc)
        return {-2, -2};
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(pc, nullptr);
    Span r = pcre2_match_span(pc, md, subject, start);
    pcre2_match_data_free(md);
    pcre2_code_free(pc);
    return r;
}
#endif

// Cases that once differed: repeats of groups that match the empty string,
// at the end of the subject and below a counted outer repeat (where every
// inner count used to be tried), and repeats of zero-width groups; a
// conditional whose lookahead condition once narrowed the start class;
// \Z with more pattern after it, once taken for a match when the check
// substring was found; a \B start class scanned from the finder's answer,
// once as if a newline stood before it; an empty-able loop in a counted
// loop, whose position cache once refused a position that a later
// repetition of the outer loop needed; searches from a later start (a \B
// start class, a leading .* under /s that the finder once refused); and a
// leading .* that may match empty, once never tried after a final newline;
// an empty substring before /m's $, once placed after the repeat that
// follows the $; a (?m) at the top of the pattern, which the match entry
// once left out of the search for the check substring's line end; ^ and \b
// in a lookbehind from a later start, once read before the start as if it
// were the subject's beginning, and before the subject; groups that a
// failed repetition, alternative or lookaround body once left set; a
// repeat before /m's $ without the multi-line flag, once tried at its
// greatest count only; and a switch inside a conditional, once still in
// force for the token after the conditional's ")"; a repeat of no copies
// of a body that could grow, once taken to make the literal before its
// group float; and groups whose body reads the group itself, once set only
// after the count.
TEST_F(Differential, ChosenCasesAgreeWithPcre2)
{
#ifndef PRX_HAVE_PCRE2
    GTEST_SKIP() << "PCRE2 is not installed: the differential test is skipped";
#else
    struct Case {
        const char* pattern;
        const char* flags;
        const char* subject;
        size_t start = 0;
    } cases[] = {
        {"(?:()*){2}\\d", "", "A"},     {"(()*){2}\\d", "", "ab"},  {"(()*){2}\\d", "", "a1"},   {"(){1}", "", ""},
        {"(?:a(?:)+)+", "", "a"},        {"(?:\\b)+", "", "B"},      {"(?:\\b)+", "", ""},      {"(?:^)+", "", ""},
        {"(?:$)+a", "", "a"},            {"(?:\\B)*?b", "", "ab"},  {"a(?:\\z){2}", "", "ba"}, {"(?:()+?)*c", "", "abc"},
        {"(()*?){3}b", "", "ab"},        {"(?:(a)|())+b", "", "aab"}, {"((?:)*)+x", "", "yx"},
        {"(?:(){0,5}?a){2}", "", "aa"},
        {"(?(?=a)b|c)", "", "c"},        {"(?(?=a)ab|c)", "", "xab"}, {"(?(?!a)c|ab)", "", "ab"},
        {"x*(?(?=a)b|c)", "", "c"},      {"(?(?<=a)b|c)", "", "ab"},
        {"\\Z1", "", "1"},               {"a\\Z1", "", "a1"},        {"1\\Z", "m", "1\n2"},
        {"1\\Z", "m", "2\n1\n"},         {"1\\z", "m", "1\n"},       {"\\Z\\n", "", "a\n"},
        {"\\B(?>a)+b", "", "aab"},       {"\\B(?>a)+b", "", "xaab"}, {"\\b(?>a)+b", "", "x aab"},
        {"\\Ba+b", "", "aab"},
        {"(?:(?:a?)*){2,}\\Z", "", "ac"}, {"(?:(?:a?)*){2,}\\Z", "", "aac"}, {"(?:(a?)*){2,3}c", "", "aaac"},
        {"\\Bb", "", "\n1bab \n", 2},  {"\\Ba{0,2}$", "i", "ba", 1},  {".*b", "s", "c 1b", 3},
        {"a*(?>(?>b)*).", "", "a"},        {".*\\z", "", "\n"},       {".*\\z", "m", "ab\n"},
        {"\\B$\\s+", "m", "\nb"},      {"(?m)a$", "", "a\nb"},       {"(?m)a$", "", "ab"},
        {"(?m:a$)", "", "a\nb"},         {"a$(?-m)", "m", "a\nb"},
        {"(?<=^a)b", "", "abc"},         {"(?<!^a)b", "", "abc"},     {"(?<=^a)b", "", "abc", 1},
        {"(?<=\\ba)b", "", "abc", 1},    {"(?<=\\Ba)b", "", "abc"},   {"(?<=^a)b", "m", "x\nab", 3},
        {"(?:(a+)\\1){2}", "", "aaaa"},  {"c{2,3}a|((bc?)|\\2.*){2,}", "", "bccabcc"},
        {"(?:(a)b|(.))+\\1", "", "caa"}, {"(?!(a)b)a\\1", "", "aa"},  {"((a)(?:b|by)(?(1)x|y))z", "", "abyyz"},
        {".*(?m:$)\\nb", "s", "a\nb"},  {"[\\s\\S]*(?m:$)\\nb", "", "a\nb\nc"}, {"a.*(?m:$)\\n", "s", "a\nb\nc"},
        {"(.)+(?m:$)\\n", "s", "ab\ncd\n"}, {"\\n+\\Z\\n", "", "\n\n"}, {"[\\s\\S]*$\\nb", "", "a\nb"},
        {"(?:(?(?=a)|(?-x))#\n)", "x", "a"}, {"(?(?=a)(?-x))#\nb", "x", "ab"}, {"(?:(?(?=a)|(?x))# )", "", "a# "},
        {"a(?:(?:x*){0}b){2}", "", "abb"}, {"za(?:(x*){0}bc){2,3}", "", "yzabcbcbc"},
        {"(\\S(?(1)B|1)x){2}", "", "b1xb1x"}, {"(\\S(?(1)B|1)x){2}", "", "b1xbBx"},
        {"(a(?(1)B|1)x)*$", "", "a1xaBx"}, {"((?!\\1).)*$", "", "xxaBxBaxxB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags + " on \"" + shown(c.subject) + "\"");
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(compare(rx, c.pattern, c.flags, c.subject, c.start,
                          pcre2_first(c.pattern, c.flags, c.subject, c.start)),
                  "");
        pregfree(gcb, rx);
    }
#endif
}

#ifdef PRX_HAVE_PCRE2
// Compares the first matches of patterns generated by gen, six subjects
// each (one in four also from a later start), with PCRE2's; adds a failure
// for each of the first 30 differences, writes each to log, and prints the
// counts under name. Returns the comparisons made.
int Differential::compare_generated(Gen& gen, int patterns, FILE* log, const char* name)
{
    int compared = 0, differences = 0, given_up = 0, stopped_by_guard = 0;
    for (int i = 0; i < patterns; i++) {
        std::string pattern = gen.pattern();
        std::string flags = gen.flags();
        int err = 0;
        PCRE2_SIZE erroff = 0;
        pcre2_code* pc = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       prxtest::pcre2_options(flags), &err, &erroff, nullptr);
        int32_t code = 0;
        re_compiled* rx = compile(pattern, flags.c_str(), &code);
        if (!rx || !pc) {
            if ((rx == nullptr) != (pc == nullptr) && !is_known(pattern)) {
                ADD_FAILURE() << "compile differs for /" << pattern << "/" << flags << ": engine "
                              << (rx ? std::string("compiles") : err_text()) << ", PCRE2 " << (pc ? "compiles" : "refuses");
                differences++;
            }
            clear_err();
            if (rx)
                pregfree(gcb, rx);
            if (pc)
                pcre2_code_free(pc);
            if (code) {
                TearDown();
                SetUp();
            }
            continue;
        }
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(pc, nullptr);
        for (int j = 0; j < 6; j++) {
            std::string subject = gen.subject();
            // One subject in four is matched from a later start as well.
            size_t later = gen.pick(4) == 0 ? static_cast<size_t>(gen.pick(static_cast<int>(subject.size()) + 1)) : 0;
            std::vector<size_t> starts{0};
            if (later)
                starts.push_back(later);
            for (size_t from : starts) {
                Span expected = pcre2_match_span(pc, md, subject, from);
                if (expected == pcre2_gave_up) {
                    given_up++;
                    continue;
                }
                bool stopped = false;
                std::string diff = compare(rx, pattern, flags, subject, from, expected, &stopped);
                compared++;
                stopped_by_guard += stopped;
                if (!diff.empty() && !is_known(pattern)) {
                    differences++;
                    if (differences <= 30)
                        ADD_FAILURE() << diff;
                    if (log)
                        std::fprintf(log, "%s\n", diff.c_str());
                }
                clear_err();
            }
        }
        pcre2_match_data_free(md);
        pcre2_code_free(pc);
        pregfree(gcb, rx);
    }
    std::printf("%s: %d comparisons, %d differences, %d left by PCRE2 at its match limit", name, compared,
                differences, given_up);
    if (gcb->re_shortcuts_off)
        std::printf(", %d stopped by the guard with the shortcuts off", stopped_by_guard);
    std::printf("\n");
    return compared;
}
#endif

#ifdef PRX_HAVE_PCRE2
// One generated sequence compared with PCRE2. PRX_DIFF_SEED and
// PRX_DIFF_PATTERNS run another sequence, or a longer one; PRX_DIFF_LOG
// names a file that receives every difference, one a line (opened with
// log_mode: the first sequence starts it, the next ones add to it).
int Differential::compare_sequence(uint32_t default_seed, bool edge_shapes, int default_patterns,
                                   const char* log_mode, const char* name, int* patterns, bool runs)
{
    const char* seed = std::getenv("PRX_DIFF_SEED");
    const char* count = std::getenv("PRX_DIFF_PATTERNS");
    const char* log_name = std::getenv("PRX_DIFF_LOG");
    FILE* log = log_name ? std::fopen(log_name, log_mode) : nullptr;
    Gen gen(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : default_seed, edge_shapes, runs);
    *patterns = count ? std::atoi(count) : default_patterns;
    int compared = compare_generated(gen, *patterns, log, name);
    if (log)
        std::fclose(log);
    return compared;
}
#endif

TEST_F(Differential, FirstMatchAgreesWithPcre2)
{
#ifndef PRX_HAVE_PCRE2
    GTEST_SKIP() << "PCRE2 is not installed: the differential test is skipped";
#else
    int patterns = 0;
    int compared = compare_sequence(20261210u, false, 4000, "w", "differential", &patterns);
    EXPECT_GT(compared, patterns * 5 / 2);
#endif
}

// The generator's edge shapes: tests of the beginning and of word
// boundaries inside lookbehinds (a match from a later start, and the match
// entry's from the finder's start, must see them as a match from the
// beginning does), and groups repeated with their own back-reference (a
// failed repetition, alternative or count must leave no capture behind).
// The same variables as above choose the sequence, its length and the log.
TEST_F(Differential, EdgeShapesAgreeWithPcre2)
{
#ifndef PRX_HAVE_PCRE2
    GTEST_SKIP() << "PCRE2 is not installed: the differential test is skipped";
#else
    int patterns = 0;
    int compared = compare_sequence(20261212u, true, 2000, "a", "differential, edge shapes", &patterns);
    EXPECT_GT(compared, patterns * 5 / 2);
#endif
}

// Runs of classes before a literal: patterns that the driver tries at the
// windows its walk back from each hit of the literal leaves, beside their
// neighbours that share bytes between classes, may be empty or are
// case-blind, under the generator's flags. The same variables as above
// choose the sequence, its length and the log.
TEST_F(Differential, RunsBeforeALiteralAgreeWithPcre2)
{
#ifndef PRX_HAVE_PCRE2
    GTEST_SKIP() << "PCRE2 is not installed: the differential test is skipped";
#else
    int patterns = 0;
    int compared = compare_sequence(20261220u, false, 2000, "a", "differential, runs before a literal", &patterns,
                                    true);
    EXPECT_GT(compared, patterns * 5 / 2);
#endif
}

// Relatives of a counted group whose body can grow, after a literal (the
// generator of tests/support/repeat_relatives.h, whose subjects hold a
// match): the first match as PCRE2 finds it. A pattern that repeats a group
// whose body may match empty is left out: an empty repetition ends a
// general repeat here, and PCRE2 goes on from it. PRX_RELATIVES_SEED and
// PRX_RELATIVES_PATTERNS run another sequence, or a longer one.
TEST_F(Differential, RepeatedGroupRelativesAgreeWithPcre2)
{
#ifndef PRX_HAVE_PCRE2
    GTEST_SKIP() << "PCRE2 is not installed: the differential test is skipped";
#else
    const char* seed = std::getenv("PRX_RELATIVES_SEED");
    const char* count = std::getenv("PRX_RELATIVES_PATTERNS");
    prxtest::RepeatRelatives gen(seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 20261218u);
    int patterns = count ? std::atoi(count) : 3000;
    int differences = 0, compared = 0, taken = 0;
    for (int i = 0; i < patterns; i++) {
        prxtest::SampledPattern p = gen.pattern();
        if (p.empty_body_repeated)
            continue;
        taken++;
        int err = 0;
        PCRE2_SIZE erroff = 0;
        pcre2_code* pc = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.pattern.data()), p.pattern.size(),
                                       prxtest::pcre2_options(""), &err, &erroff, nullptr);
        ASSERT_NE(pc, nullptr) << p.pattern;
        re_compiled* rx = compile(p.pattern);
        ASSERT_NE(rx, nullptr) << p.pattern << ": " << err_text();
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(pc, nullptr);
        for (int j = 0; j < 4; j++) {
            std::string subject = gen.subject(p);
            Span expected = pcre2_match_span(pc, md, subject, 0);
            if (expected == pcre2_gave_up)
                continue;
            std::string diff = compare(rx, p.pattern, "", subject, 0, expected);
            compared++;
            if (!diff.empty() && ++differences <= 30)
                ADD_FAILURE() << diff;
            clear_err();
        }
        pcre2_match_data_free(md);
        pcre2_code_free(pc);
        pregfree(gcb, rx);
    }
    std::printf("repeated group relatives: %d patterns of %d, %d comparisons, %d differences\n", taken, patterns,
                compared, differences);
    EXPECT_GT(taken, patterns / 4);
    EXPECT_GT(compared, taken * 3);
#endif
}

}  // namespace
