// PRXMATCH end to end through both modules as the host loads them: the
// callback, the entry slots, the bridge, the interpreter and the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "host/xkfunc.h"
#include "support/entry_table.h"

namespace {

struct Outcome {
    uint32_t status;
    double result;
    bool missing() const
    {
        uint64_t bits;
        std::memcpy(&bits, &result, sizeof bits);
        return ((bits >> 52) & 0x7FF) == 0x7FF;
    }
};

class Road : public ::testing::Test {
protected:
    hostsim::Host* host = nullptr;
    xk_func_callback prxmatch = nullptr;

    void SetUp() override
    {
        host = &hostsim::reset();
        hostsim::FunctionModule fm = host->load_function_module("MATCHMOD");
        ASSERT_EQ(fm.count, 1);
        prxmatch = fm.callbacks[0];
        host->clear_records();
    }

    // One call site.
    struct Site {
        XkFuncCall call{};
        XkValue pattern{};
        XkValue source{};
        std::string text;
    };
    Site site(const std::string& pattern, uint8_t kind, bool constant = false)
    {
        Site s;
        s.text = pattern;
        s.call.task = task();
        s.call.kind = kind;
        s.call.arg_flags = constant ? XKARG_CONSTANT : 0;
        return s;
    }
    Outcome call(Site& s, const std::string& source)
    {
        s.pattern.text = s.text.data();
        s.pattern.length = static_cast<int64_t>(s.text.size());
        s.source.text = source.data();
        s.source.length = static_cast<int64_t>(source.size());
        s.call.arg1 = &s.pattern;
        s.call.arg2 = &s.source;
        s.call.err_flags = 0;
        Outcome o{0, 0};
        o.status = prxmatch(&s.call, &o.result, nullptr, nullptr);
        return o;
    }
    // A pattern, a source and the position the call answers.
    struct Case {
        const char* pattern;
        std::string source;
        double result;
    };
    // Each case at a site of its own of the kind: no error, that position.
    void expect_results(std::span<const Case> cases, uint8_t kind, bool constant = false)
    {
        for (const Case& c : cases) {
            Site s = site(c.pattern, kind, constant);
            Outcome o = call(s, c.source);
            EXPECT_EQ(o.status, 0u) << c.pattern << " on " << c.source;
            EXPECT_EQ(o.result, c.result) << c.pattern << " on " << c.source << (constant ? " (cached)" : "");
        }
    }
    host_task* task() { return &host->main_task()->handle; }
    bool named(const char* name)
    {
        void* b = nullptr;
        return host->main_task()->named.count(name) && host->main_task()->named[name] != b;
    }
    size_t messages(int32_t number) const
    {
        size_t n = 0;
        for (const auto& m : host->messages)
            n += m.number == number;
        return n;
    }
    std::string lines() const
    {
        std::string t;
        for (const auto& l : host->lines)
            t += l.text;
        return t;
    }
};

TEST_F(Road, MatchesAndNoMatches)
{
    const Case cases[] = {
        {"/b/", "abc", 2}, {"/z/", "abc", 0}, {"m{a+}ix", "xAAy", 2}, {"  m /a/  ", "ba", 2}, {"//", "", 1},
        {"/a$/", "cba", 3}, {"'a$'", "cba", 3}, {"s/(b)/[$1]/", "abc", 2},
    };
    for (const Case& c : cases) {
        Site s = site(c.pattern, 'D');
        Outcome o = call(s, c.source);
        EXPECT_EQ(o.status, 0u) << c.pattern;
        EXPECT_EQ(o.result, c.result) << c.pattern;
        // A releasing site leaves nothing on the task.
        EXPECT_EQ(s.call.cached, nullptr) << c.pattern;
        EXPECT_FALSE(named("PRXGCB")) << c.pattern;
        EXPECT_FALSE(named("PERLGCB")) << c.pattern;
    }
    EXPECT_TRUE(host->reports.empty());
    EXPECT_TRUE(host->messages.empty());
}

// Whatever start the finder chose for the matcher, the tests inside a
// lookbehind see the subject from its beginning, and nothing before it: ^
// and \A hold there, \b sees a non-word character. At a caching site and
// at a releasing one.
TEST_F(Road, LookbehindsSeeTheSubjectFromItsBeginning)
{
    const Case cases[] = {
        {"/(?<=^a)b/", "abc", 2},     {"/(?<!^a)b/", "abc", 0},    {"/(?<=^a)bc/", "abc", 2},
        {"/(?<=\\Aa)b/", "abc", 2},   {"/(?<=^a)b/m", "abc", 2},   {"/(?<=^a)b/m", "x\nab", 4},
        {"/(?<=^a)b/m", "xab", 0},    {"/(?<=\\ba)b/", "abc", 2},  {"/(?<!\\ba)b/", "abc", 0},
        {"/(?<=\\Ba)b/", "abc", 0},   {"/(?<=\\Ba)b/", "xabc", 3},
    };
    for (bool constant : {false, true})
        expect_results(cases, 'X', constant);
}

// A failed repetition, alternative, count or lookaround body leaves no
// capture behind for a back-reference or a condition to read.
TEST_F(Road, FailedTriesLeaveNoCaptureBehind)
{
    const Case cases[] = {
        {"/(?:(a+)\\1){2}/", "aaaa", 1},
        {"/(?:(a+)\\1){2}b/", "aaaab", 1},
        {"/c{2,3}a|((bc?)|\\2.*){2,}/", "bccabcc", 2},
        {"/(?:(a)b|(.))+\\1/", "caa", 0},
        {"/(?:(a)*[x]|\\1d)+\\z/", "axad", 1},
        {"/((a)(?:b|by)(?(1)x|y))z/", "abyyz", 1},
        {"/(?!(a)b)a\\1/", "aa", 0},
        {"/(?(?=(a)b)x|a)\\1/", "aa", 0},
    };
    expect_results(cases, 'D');
}

// A repeat before /m's $ tries every count (before a newline it holds
// whatever the multi-line flag), and before $, \Z and \z the counts that
// end where they hold.
TEST_F(Road, RepeatsBeforeAnEndAnchor)
{
    const Case cases[] = {
        {"/.*(?m:$)\\nb/s", "a\nb", 1},   {"/[\\s\\S]*(?m:$)\\nb/", "a\nb\nc", 1},
        {"m'x.*$\\nb'ms", "ax\nb", 2},    {"/(.)*(?m:$)\\nb/s", "a\nb", 1},
        {"'[\\s\\S]*$\\nb'", "a\nb", 0}, {"/\\n+\\Z\\n/", "\n\n", 1},
        {"/[\\s\\S]+\\z/", "a\n\n", 1},
    };
    expect_results(cases, 'D');
}

// Repeated groups, with the engine's shortcuts and then without them: a
// repeat of no copies of a body that could grow adds no length, so the
// literal before the group keeps its place; and a group whose body tests
// or reads back the group sees it as the repetition before set it.
TEST_F(Road, RepeatedGroupsAnswerBothWays)
{
    const Case cases[] = {
        {"/a(?:(?:x*){0}b){2}/", "abb", 1},         {"/a(?:(?:x*){0}b){2}/", "xabbb", 2},
        {"/za(?:(x*){0}bc){2,3}/", "zabcbcbc", 1},  {"/a(?:b(?:\\w*){0}){2}c/", "xabbc", 2},
        {"/(\\S(?(1)B|1)x){2}/", "b1xb1x", 0},      {"/(\\S(?(1)B|1)x){2}/", "b1xbBx", 1},
        {"/^(a(?(1)B|1)x)*$/", "a1xaBx", 1},        {"/^(a(?(1)B|1)x)*$/", "a1xa1x", 0},
        {"/^((?!\\1).)*$/", "xyx", 1},              {"/^((?!\\1).)*$/", "xxy", 0},
    };
    expect_results(cases, 'D');
    ASSERT_TRUE(hostsim::bind_rexhost_without_shortcuts(*host));
    expect_results(cases, 'D');
}

// A pattern whose escape names a character above 0xFF is a UTF-8 pattern;
// the sources are bytes, each a Latin-1 character, so it matches by its
// other alternatives and optional parts, at the positions of those bytes,
// whatever start its finder would have chosen over UTF-8 text. With the
// shortcuts and without, at a caching site and at a releasing one.
TEST_F(Road, WideCharacterPatternsOverByteSources)
{
    const Case cases[] = {
        {"/\\x{100}/", "ab\xE9" "c", 0},          {"/b\\x{e9}|\\x{100}/", "ab\xE9" "c", 2},
        {"/[\\x{e9}\\x{100}]c/", "ab\xE9" "c", 3}, {"/\\xe9\\x{100}?c/", "ab\xE9" "c", 3},
        {"/\\xe9\\x{100}?/", "ab\xE9" "c", 3},     {"/^a.\\xe9\\x{100}?c$/", "ab\xE9" "c", 1},
        {"/\\400|c/", "ab\xE9" "c", 4},             {"/[\\x{100}-\\x{200}]/", "\xC4\x80", 0},
    };
    for (bool constant : {false, true})
        expect_results(cases, 'X', constant);
    ASSERT_TRUE(hostsim::bind_rexhost_without_shortcuts(*host));
    expect_results(cases, 'X');
}

// A literal at a fixed offset from \A before /m's $ (the flag, or a switch
// at the top level): the line end holds before any newline, so the finder's
// test of the literal in place takes a newline after it anywhere, as the
// matcher does. With the shortcuts and without, at both kinds of site.
TEST_F(Road, LineEndAfterAnAnchoredLiteral)
{
    const std::string filler(3000, 'x');
    const Case cases[] = {
        {"/\\Aab$/m", "ab\nx", 1},          {"/\\A.b$/m", "ab\nx", 1},          {"/\\A(?:a|b)b$/m", "ab\nx", 1},
        {"/\\Aab\\b$/m", "ab\nx", 1},        {"/\\Aab(?m)$/", "ab\nx", 1},       {"/\\Aab$/m", "ab\n" + filler, 1},
        {"/\\Aab$/m", "abx\n", 0},          {"/\\Aab$/", "ab\nx", 0},           {"/\\Aab$/m", "ab", 1},
        {"/\\A\\n?ab$/m", "\nab\n\n", 1},    {"m'\\Aab$\\n?'m", "ab\nab\n", 1},   {"/\\Ax?ab$/ms", "xab\nx", 1},
        {"/\\Aab$/m", "xab\n", 0},          {"/\\Aab\\Z/m", "ab\nx", 0},        {"/\\Aab\\z/m", "ab\n", 0},
    };
    for (bool constant : {false, true})
        expect_results(cases, 'X', constant);
    ASSERT_TRUE(hostsim::bind_rexhost_without_shortcuts(*host));
    for (bool constant : {false, true})
        expect_results(cases, 'X', constant);
}

// A try may start inside a word of hundreds of bytes, where a greedy class
// repeat and then a minimal one are followed by a class that the word never
// holds: every try fails early, and the call answers 0 within the guard's
// work, with the shortcuts as without them.
TEST_F(Road, MinimalRepeatBeforeAClassOverALongWord)
{
    std::string word;
    for (int i = 0; i < 300; i++)
        word += "aH";
    const Case cases[] = {
        {"/\\B\\w+a+?[\\d ]/", word, 0},
        {"/.\\w+a+?[\\d ]/", word, 0},
        {"/[a-z]\\w+a*?[ 1]/", word, 0},
        {"/[a-z]\\w+a*?[ 1]/", word + "1", 1},
    };
    expect_results(cases, 'X');
    ASSERT_TRUE(hostsim::bind_rexhost_without_shortcuts(*host));
    expect_results(cases, 'X');
    EXPECT_TRUE(host->log.empty());
}

// A switch at the top level of the pattern, wherever it stands, sets the
// multi-line mode of the match as the pattern's flag would: ^ and $ of the
// text before it hold at line boundaries after (?m). Inside a group it sets
// nothing beyond its group.
TEST_F(Road, TopLevelSwitchesSetTheLineMode)
{
    const Case cases[] = {
        {"/^b(?m)/", "a\nb", 3},     {"'b$(?m)'", "b\na", 1},     {"'b$(?m)'", "ba", 0},
        {"/^b(?m)(?-m)/", "a\nb", 0}, {"/(?:^b(?m))/", "a\nb", 0}, {"/(?m)^b/", "a\nb", 3},
    };
    for (bool constant : {false, true})
        expect_results(cases, 'X', constant);
}

// An inline switch inside a conditional, a group or a lookaround ends with
// it, before what follows its ")" is read: under /x a "#" there begins a
// comment.
TEST_F(Road, FlagSwitchesEndWithTheirConstruct)
{
    const Case cases[] = {
        {"/(?:(?(?=a)|(?-x))#\n)/x", "a", 1},  {"/(?:(?:|(?-x))#\n)/x", "a", 1},
        {"/(?(?=a)(?-x))#\nb/x", "ab", 2},     {"/(?(?=a)a|(?-x)b) c/x", "bc", 1},
        {"/(?=(?-x))#\na/x", "a", 1},          {"/(?:(?(?=a)|(?x))# )/", "a# ", 2},
    };
    expect_results(cases, 'D');
    EXPECT_TRUE(host->reports.empty());
    EXPECT_TRUE(host->messages.empty());
}

TEST_F(Road, RefusalsAndCompileFailures)
{
    Site empty = site("", 'D');
    Outcome o = call(empty, "x");
    EXPECT_EQ(o.status, 0x0001D804u);
    EXPECT_TRUE(o.missing());
    EXPECT_EQ(empty.call.err_flags & XKERR_FLAGGED, XKERR_FLAGGED);
    ASSERT_EQ(host->reports.size(), 1u);
    EXPECT_EQ(host->reports[0].status, 0x80171001u);
    EXPECT_EQ(messages(105), 1u);

    host->clear_records();
    Site delim = site("1abc1", 'D');
    o = call(delim, "x");
    EXPECT_EQ(o.status, 0x0001D804u);
    ASSERT_EQ(host->reports.size(), 1u);
    EXPECT_EQ(host->reports[0].status, 0x8017112Cu);
    int32_t len = 5;
    std::vector<std::string> want = {"1", std::string(reinterpret_cast<char*>(&len), 4), "1abc1"};
    EXPECT_EQ(host->reports[0].inserts, want);

    host->clear_records();
    Site bad = site("/(/", 'D');
    o = call(bad, "x");
    EXPECT_EQ(o.status, 0x0001D804u);
    EXPECT_TRUE(host->reports.empty());
    EXPECT_EQ(messages(105), 1u);
    EXPECT_NE(lines().find("Unmatched ("), std::string::npos) << lines();
    EXPECT_FALSE(named("PERLGCB"));
}

// What reaches the host for each refusal and compile failure, byte for byte:
// the status report with its inserts, the captured error text as handed over,
// the catalogue messages, and the call's own outcome.
TEST_F(Road, CompileFailureOutcomesByteForByte)
{
    auto le = [](int32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); };
    struct Case {
        const char* pattern;
        uint32_t report;                   // 0: no status report
        std::vector<std::string> inserts;  // of the report
        const char* raw;                   // the captured text handed over, or null
    };
    const Case cases[] = {
        {"", 0x80171001u, {}, nullptr},
        {"   ", 0x80171001u, {}, nullptr},
        {"1abc1", 0x8017112Cu, {"1", le(5), "1abc1"}, nullptr},
        {"/ab", 0x8017112Du, {"/", le(3), "/ab"}, nullptr},
        {"/a/g", 0x8017112Eu, {"g", le(4), "/a/g"}, nullptr},
        {"/a/z", 0x8017112Fu, {"z", le(4), "/a/z"}, nullptr},
        {"/a/zq", 0x8017113Au, {le(2), "zq", "/", le(5), "/a/zq"}, nullptr},
        {"/a$b/", 0x80171133u, {le(5), "/a$b/"}, nullptr},
        {"/@a/", 0x80171134u, {le(4), "/@a/"}, nullptr},
        {"s/a/$x/", 0x80171135u, {le(7), "s/a/$x/"}, nullptr},
        {"s/a/b@c/ ", 0x80171136u, {le(8), "s/a/b@c/"}, nullptr},
        {"s/a/${1/", 0x80171137u, {le(8), "s/a/${1/"}, nullptr},
        {"/(?{ 1 })/", 0x80171138u, {"(?{})", le(10), "/(?{ 1 })/"}, nullptr},
        {"/\\N{x}/", 0x80171139u, {le(7), "/\\N{x}/"}, nullptr},
        {"/(/", 0, {}, "%1zUnmatched ( in regex m/(/.%n"},
        {"/a{2,1}/", 0, {}, "%1zCan't do {n,m} with n > m before HERE mark in regex m/a{2,1} << HERE /.%n"},
    };
    for (const Case& c : cases) {
        host->clear_records();
        Site s = site(c.pattern, 'D');
        Outcome o = call(s, "ab");
        EXPECT_EQ(o.status, 0x0001D804u) << c.pattern;
        EXPECT_TRUE(o.missing()) << c.pattern;
        EXPECT_EQ(s.call.err_flags & XKERR_FLAGGED, XKERR_FLAGGED) << c.pattern;
        if (c.report) {
            ASSERT_EQ(host->reports.size(), 1u) << c.pattern;
            EXPECT_EQ(host->reports[0].status, c.report) << c.pattern;
            EXPECT_EQ(host->reports[0].inserts, c.inserts) << c.pattern;
        } else {
            EXPECT_TRUE(host->reports.empty()) << c.pattern;
        }
        if (c.raw) {
            ASSERT_EQ(host->lines.size(), 1u) << c.pattern;
            EXPECT_EQ(host->lines[0].raw, c.raw) << c.pattern;
            EXPECT_TRUE(host->lines[0].error) << c.pattern;
        } else {
            EXPECT_TRUE(host->lines.empty()) << c.pattern;
        }
        ASSERT_EQ(host->messages.size(), 1u) << c.pattern;
        EXPECT_EQ(host->messages[0].table, 738) << c.pattern;
        EXPECT_EQ(host->messages[0].number, 105) << c.pattern;
        EXPECT_EQ(host->messages[0].text,
                  "ERROR: The regular expression passed to the function PRXMATCH did not compile.")
            << c.pattern;
        // The failed compile held the only reference: nothing is left.
        EXPECT_FALSE(named("PRXGCB")) << c.pattern;
        EXPECT_FALSE(named("PERLGCB")) << c.pattern;
    }
}

// Short pattern texts stay short: nested \Q modifiers may quote 16 times
// the text's length plus 8192 bytes, past which the compile fails with the
// quoting refusal, and a compile error quotes the pattern by at most 117
// bytes on either side of its HERE mark. Each text here once came to
// megabytes: the first two fold 22 \Q modifiers over "{ ", the third mixes
// \Q, \U, \L and \u as the parse fuzz target's inputs did (10 MB).
TEST_F(Road, ShortPatternTextsStayShort)
{
    auto rep = [](const std::string& s, int n) {
        std::string t;
        for (int i = 0; i < n; i++)
            t += s;
        return t;
    };
    struct Case {
        std::string pattern;
        std::string raw;  // the captured text handed over; empty when the pattern compiled
    };
    const Case cases[] = {
        {"/?" + rep("\\Q", 22) + "{ /", "%1z\\Q nested 22 deep would quote more than 8944 bytes.%n"},
        {"/" + rep("\\Q", 22) + "{ /", "%1z\\Q nested 22 deep would quote more than 8928 bytes.%n"},
        {"/?\\l.{00\\Q0\\Q\\Q\\Q\\Q\\Q\\Q0 \\Q\\Q\\Q.\\U\\Q\\Q(?\\l\\Q  \\Q \\Q{.\\Q\\Q.\\E\\Q(?0\\U\\u\\LU\\E{ "
         ".U\\U.\\Qx\\Q\\lx {\\Q \\QU(?\\ux\\QU\\u\\L\\E\\Q(?.\\QU0\\Q{ \\Q {\\Q\\L\\Q .\\Q0\\Q\\Q\\Q\\l \\Q{ { /",
         "%1z\\Q nested 13 deep would quote more than 10640 bytes.%n"},
        // Within the bound: nine deep over 20 dots and 96 letters, exactly it.
        {"/" + rep("\\Q", 9) + rep(".", 20) + rep("a", 96) + "/", ""},
        {"/" + std::string(300, 'a') + "**" + std::string(300, 'b') + "/",
         "%1zNested quantifiers before HERE mark in regex m/..." + std::string(115, 'a') + "** << HERE " +
             std::string(117, 'b') + ".../.%n"},
    };
    for (const Case& c : cases) {
        host->clear_records();
        Site s = site(c.pattern, 'D');
        Outcome o = call(s, "abc");
        size_t logged = 0;
        for (const auto& l : host->lines)
            logged += l.raw.size();
        for (const auto& m : host->messages)
            logged += m.text.size();
        for (const auto& l : host->log)
            logged += l.size();
        EXPECT_LE(logged, 1024u) << c.pattern;
        if (c.raw.empty()) {
            EXPECT_EQ(o.status, 0u) << c.pattern;
            EXPECT_EQ(o.result, 0) << c.pattern;
            EXPECT_TRUE(host->lines.empty()) << c.pattern;
            continue;
        }
        EXPECT_EQ(o.status, 0x0001D804u) << c.pattern;
        EXPECT_TRUE(o.missing()) << c.pattern;
        EXPECT_TRUE(host->reports.empty()) << c.pattern;
        ASSERT_EQ(host->lines.size(), 1u) << c.pattern;
        EXPECT_EQ(host->lines[0].raw, c.raw) << c.pattern;
        EXPECT_EQ(messages(105), 1u) << c.pattern;
    }
}

// Two call sites of one task share one interpreter; a refused or failing
// compile at a third site leaves it to them, and the last release takes it
// down.
TEST_F(Road, TwoSitesShareTheTaskInterpreter)
{
    Site a = site("/a/", 'X', true);
    Site b = site("/b/o", 'h');
    EXPECT_EQ(call(a, "xa").result, 2);
    EXPECT_EQ(call(b, "bb").result, 1);
    ASSERT_NE(a.call.cached, nullptr);
    ASSERT_NE(b.call.cached, nullptr);
    auto* ra = static_cast<PrxCompiled*>(a.call.cached);
    auto* rb = static_cast<PrxCompiled*>(b.call.cached);
    ASSERT_NE(ra->bridge, nullptr);
    EXPECT_EQ(ra->bridge, rb->bridge);
    EXPECT_EQ(ra->bridge->refcnt, 2);
    PERLGCB* interp = ra->bridge->interp;
    Site bad = site("/(/", 'D');
    EXPECT_EQ(call(bad, "x").status, 0x0001D804u);
    Site refused = site("1x1", 'D');
    EXPECT_EQ(call(refused, "x").status, 0x0001D804u);
    Site other = site("/c/", 'D');
    EXPECT_EQ(call(other, "abc").result, 3);
    EXPECT_EQ(ra->bridge->refcnt, 2);
    EXPECT_EQ(ra->bridge->interp, interp);
    // Matches at the kept sites go on in the same interpreter.
    EXPECT_EQ(call(a, "aaa").result, 1);
    EXPECT_EQ(call(b, "ab").result, 2);

    const rexhost_entry_table* table = prxtest::bound_entry_table(*host);
    ASSERT_NE(table, nullptr);
    table->release(task(), ra);
    a.call.cached = nullptr;
    EXPECT_TRUE(named("PRXGCB"));
    EXPECT_TRUE(named("PERLGCB"));
    EXPECT_EQ(rb->bridge->refcnt, 1);
    table->release(task(), rb);
    b.call.cached = nullptr;
    EXPECT_FALSE(named("PRXGCB"));
    EXPECT_FALSE(named("PERLGCB"));
}

// (The back-reference keeps the pattern to the backtracking matcher, whose
// guard stops it; the linear road answers such patterns without one.)
TEST_F(Road, BacktrackingGuardThenTheNextCall)
{
    Site s = site("/^(a|bc)*\\1$/", 'X');
    Outcome o = call(s, std::string(2000, 'a') + "x");
    EXPECT_EQ(o.status, 0x8001D84Au);
    EXPECT_TRUE(o.missing());
    size_t guard_lines = 0;
    for (const std::string& l : host->log)
        guard_lines += l == "ERROR: Catastrophic backtracking detected.";
    EXPECT_EQ(guard_lines, 1u);
    // No captured text and no status report on the guard's path; the
    // failure is counted.
    EXPECT_TRUE(host->lines.empty());
    EXPECT_TRUE(host->reports.empty());
    EXPECT_TRUE(host->messages.empty());
    Site next = site("/b/", 'X');
    o = call(next, "abc");
    EXPECT_EQ(o.status, 0u);
    EXPECT_EQ(o.result, 2);
    // A kept pattern whose match the guard ends counts each failure and
    // matches again afterwards in the same interpreter.
    host->clear_records();
    Site kept = site("/^(a|bc)*\\1$/", 'X', true);
    for (int i = 1; i <= 5; i++) {
        o = call(kept, std::string(2000, 'a') + "x");
        EXPECT_EQ(o.status, 0x8001D84Au) << i;
        EXPECT_TRUE(o.missing()) << i;
    }
    ASSERT_NE(kept.call.cached, nullptr);
    EXPECT_EQ(static_cast<PrxCompiled*>(kept.call.cached)->failures, 5);
    EXPECT_EQ(messages(204), 1u);
    EXPECT_EQ(host->log.size(), 5u);
    o = call(kept, "abcbc");
    EXPECT_EQ(o.status, 0u);
    EXPECT_EQ(o.result, 1);
}

// A host matching record after record against a catastrophic pattern at a
// kept site: each guard stop answers as the first did and leaves nothing in
// the task's interpreter, whose pool never grows past what the first stops
// left. (The back-reference keeps the pattern to the matcher.)
TEST_F(Road, GuardStopsAtAKeptSiteKeepNothing)
{
    Site kept = site("/^(a|aa)*\\1$/", 'X', true);
    const std::string record = std::string(5000, 'a') + "b";
    hostsim::Pool* pool = nullptr;
    size_t blocks = 0;
    uint64_t bytes = 0;
    for (int i = 1; i <= 300; i++) {
        Outcome o = call(kept, record);
        ASSERT_EQ(o.status, 0x8001D84Au) << i;
        ASSERT_TRUE(o.missing()) << i;
        ASSERT_EQ(host->log.back(), "ERROR: Catastrophic backtracking detected.") << i;
        if (i == 2) {
            auto* interp = static_cast<PRXGCB*>(host->main_task()->named["PRXGCB"])->interp;
            pool = reinterpret_cast<hostsim::Pool*>(reinterpret_cast<PrxGcbHead*>(interp)->pool);
            blocks = pool->live.size();
            bytes = pool->live_bytes;
        } else if (i > 2) {
            ASSERT_LE(pool->live.size(), blocks) << i;
            ASSERT_LE(pool->live_bytes, bytes) << i;
        }
    }
    EXPECT_EQ(host->log.size(), 300u);
    EXPECT_TRUE(host->lines.empty());
    EXPECT_EQ(call(kept, "aaa").result, 1);
}

// The o flag keeps the record at a caching kind: one compile, one load.
TEST_F(Road, OnceFlagCachesAtKindXNotAtKindD)
{
    Site x = site("/b/o", 'X');
    EXPECT_EQ(call(x, "abc").result, 2);
    ASSERT_NE(x.call.cached, nullptr);
    void* first = x.call.cached;
    EXPECT_EQ(call(x, "bcd").result, 1);
    EXPECT_EQ(x.call.cached, first);
    EXPECT_EQ(host->loads.size(), 1u);
    EXPECT_TRUE(named("PRXGCB"));

    host->clear_records();
    Site d = site("/b/o", 'D');
    EXPECT_EQ(call(d, "abc").result, 2);
    EXPECT_EQ(call(d, "abc").result, 2);
    EXPECT_EQ(d.call.cached, nullptr);
    EXPECT_EQ(host->loads.size(), 2u);

    host->clear_records();
    Site plain = site("/b/", 'X');  // no o flag, not constant: released
    EXPECT_EQ(call(plain, "abc").result, 2);
    EXPECT_EQ(plain.call.cached, nullptr);
}

// Failures of a caching site are counted; the fifth issues message 204 and
// then the site goes quiet.
TEST_F(Road, FifthFailureOfACachingSite)
{
    Site s = site("/(/", 'X', true);
    for (int i = 1; i <= 5; i++) {
        Outcome o = call(s, "x");
        EXPECT_EQ(o.status, 0x0001D804u) << i;
        EXPECT_EQ(messages(204), i == 5 ? 1u : 0u) << i;
        EXPECT_EQ(messages(105), static_cast<size_t>(i)) << i;
    }
    ASSERT_NE(s.call.cached, nullptr);
    EXPECT_EQ(static_cast<PrxCompiled*>(s.call.cached)->failures, 5);
    host->clear_records();
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(call(s, "x").status, 0x0001D804u);
    EXPECT_TRUE(host->messages.empty());
    EXPECT_TRUE(host->reports.empty());
    EXPECT_TRUE(host->lines.empty());
    EXPECT_EQ(host->loads.size(), 3u);  // asked before every compile
}

// Argument shapes a host should not give, end to end: a missing source, one
// without text or of negative length is an empty source; a pattern text
// whose 32-bit length is negative holds no bytes and is refused as empty.
// None reads outside what was given, and nothing is left on the task.
TEST_F(Road, OddArgumentShapesAreEmptyTexts)
{
    std::string abc = "abc";
    XkValue no_text{0, 3, nullptr};
    XkValue negative{0, -1, abc.data() + 1};
    XkValue most_negative{0, INT64_MIN, abc.data() + 1};
    struct Row {
        const char* what;
        std::string pattern;
        int64_t pattern_length;     // as the host's record holds it
        XkValue* source;            // null: no source argument
        uint32_t status;
        double result;              // NAN: missing
        uint32_t report;            // the compile's status report, or 0
    } rows[] = {
        {"no source, empty pattern", "//", 2, nullptr, 0, 1, 0},
        {"no source", "/b/", 3, nullptr, 0, 0, 0},
        {"source without text", "//", 2, &no_text, 0, 1, 0},
        {"source of length -1", "//", 2, &negative, 0, 1, 0},
        {"source of length -1, anchored", "/\\z/", 4, &negative, 0, 1, 0},
        {"source of the least length", "/b/", 3, &most_negative, 0, 0, 0},
        {"pattern of length -1", "/b/", -1, &negative, 0x0001D804u, NAN, 0x80171001u},
        {"pattern of length 2^31 + 3", "/b/", 0x80000003LL, &negative, 0x0001D804u, NAN, 0x80171001u},
        {"pattern of length 2^32 + 3", "/b/", 0x100000003LL, nullptr, 0, 0, 0},
    };
    for (const Row& r : rows) {
        host->clear_records();
        Site s = site(r.pattern, 'D');
        s.pattern.text = s.text.data();
        s.pattern.length = r.pattern_length;
        s.call.arg1 = &s.pattern;
        s.call.arg2 = r.source;
        Outcome o{0, 0};
        o.status = prxmatch(&s.call, &o.result, nullptr, nullptr);
        EXPECT_EQ(o.status, r.status) << r.what;
        if (std::isnan(r.result))
            EXPECT_TRUE(o.missing()) << r.what;
        else
            EXPECT_EQ(o.result, r.result) << r.what;
        if (r.report) {
            ASSERT_EQ(host->reports.size(), 1u) << r.what;
            EXPECT_EQ(host->reports[0].status, r.report) << r.what;
            EXPECT_EQ(messages(105), 1u) << r.what;
        } else {
            EXPECT_TRUE(host->reports.empty()) << r.what;
        }
        EXPECT_FALSE(named("PRXGCB")) << r.what;
        EXPECT_FALSE(named("PERLGCB")) << r.what;
    }
}

}  // namespace
