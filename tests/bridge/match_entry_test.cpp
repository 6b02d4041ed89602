// The match entry and the replacement expansion.
#include <climits>
#include <cctype>
#include <cstring>
#include <memory>

#include "bridge_fixture.h"
#include "ds/src/prxre.h"

namespace {

using bridgetest::BridgeInterp;

class MatchEntry : public BridgeInterp {
protected:
    std::vector<re_compiled*> patterns;

    void TearDown() override
    {
        for (re_compiled* rx : patterns)
            rexhost_regfree(gcb, task(), rx, nullptr);
        BridgeInterp::TearDown();
    }
    re_compiled* compile(const std::string& text)
    {
        re_compiled* rx = nullptr;
        ReplaceNode* tree = nullptr;
        EXPECT_EQ(rexhost_parse(gcb, task(), text.data(), text.data() + text.size(), &rx, &tree), 0u) << text;
        if (rx)
            patterns.push_back(rx);
        return rx;
    }
    uint32_t match(re_compiled* rx, const std::string& subject, size_t from = 0)
    {
        const char* b = subject.data();
        return rexhost_match(gcb, task(), rx, b + from, b + subject.size(), b, 0, 0);
    }
    // Matches the first n bytes of text; -1 for no match, else the start.
    int32_t at(re_compiled* rx, const char* text, size_t n)
    {
        uint32_t st = rexhost_match(gcb, task(), rx, text, text + n, text, 0, 0);
        if (st == 0x8017113Bu)
            return -1;
        EXPECT_EQ(st, 0u);
        return rx->start_offsets[0];
    }
    // The start of the match in subject from `from` on, or -1.
    int32_t from_at(re_compiled* rx, const std::string& subject, size_t from = 0)
    {
        uint32_t st = match(rx, subject, from);
        if (st == 0x8017113Bu)
            return -1;
        EXPECT_EQ(st, 0u);
        return rx->start_offsets[0];
    }
    // The interpreter's copy of the last subject, up to its terminator.
    std::string kept() { return std::string(sv_pv(gcb->subject), sv_cur(gcb->subject)); }
};

TEST_F(MatchEntry, OutcomesAndOffsets)
{
    re_compiled* b = compile("/b/");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(match(b, "abc"), 0u);
    EXPECT_EQ(b->start_offsets[0], 1);
    EXPECT_EQ(b->end_offsets[0], 2);
    EXPECT_EQ(match(b, "xyz"), 0x8017113Bu);

    // Offsets count from the beginning, not from the start.
    EXPECT_EQ(match(b, "babab", 2), 0u);
    EXPECT_EQ(b->start_offsets[0], 2);

    // An empty subject still runs the matcher; an empty pattern matches at 0.
    re_compiled* empty = compile("//");
    EXPECT_EQ(match(empty, ""), 0u);
    EXPECT_EQ(empty->start_offsets[0], 0);

    // Groups.
    re_compiled* g = compile("/(a+)(x)?b/");
    EXPECT_EQ(match(g, "zaab"), 0u);
    EXPECT_EQ(g->start_offsets[1], 1);
    EXPECT_EQ(g->end_offsets[1], 3);

    // A start finder that rejects the subject: no match.
    re_compiled* lit = compile("/hello/");
    EXPECT_EQ(match(lit, "help me"), 0x8017113Bu);

    // Missing interpreter or pattern: ST_MISSING_ARG.
    EXPECT_EQ(rexhost_match(nullptr, task(), b, "a", "a", "a", 0, 0), ST_MISSING_ARG);
    EXPECT_EQ(rexhost_match(gcb, task(), nullptr, "a", "a", "a", 0, 0), ST_MISSING_ARG);
}

// The bytes past the caller's end would match if they were read: none is.
TEST_F(MatchEntry, BytesPastTheEndAreNeverRead)
{
    struct Case {
        const char* pattern;
        const char* buffer;  // the caller's subject is its first n bytes
        size_t n;
        int32_t expected;
    } cases[] = {
        {"/abc$/", "abcd", 3, 0},      // $ at the caller's end, not the buffer's
        {"/abcd/", "abcd", 3, -1},     // a literal cut by the end
        {"/c\\z/", "xcz", 2, 1},
        {"/b+$/", "abbbbx", 3, 1},
        {"/^ab$/", "ab\nzz", 2, 0},
        {"/\\bab\\b/", "abc", 2, 0},   // the boundary after the end
        {"/a.*b/", "aaaab", 4, -1},
        {"/x/", "xyz", 0, -1},
    };
    for (const Case& c : cases) {
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << c.pattern;
        EXPECT_EQ(at(rx, c.buffer, c.n), c.expected) << c.pattern << " over " << c.n << " bytes of " << c.buffer;
    }
}

// One interpreter's subjects, long and short in turn: each match sees its
// own subject and the kept copy is exactly it, terminated, after each
// match that reaches the copy (every one of /x*/, which the finder cannot
// rule out; a match the finder rules out copies nothing).
TEST_F(MatchEntry, LongerAndShorterSubjectsInTurn)
{
    re_compiled* end_z = compile("/z$/");
    re_compiled* lit = compile("/needle/");
    re_compiled* every = compile("/x*/");
    ASSERT_NE(end_z, nullptr);
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(every, nullptr);
    std::string long_text = std::string(5000, 'a') + "needle" + std::string(3000, 'z');
    std::string sizes[] = {
        long_text, "z", "needlez", "", std::string(100000, 'q') + "needle", "az", long_text.substr(0, 4999),
    };
    for (const std::string& s : sizes) {
        size_t needle = s.find("needle");
        EXPECT_EQ(at(lit, s.data(), s.size()), needle == std::string::npos ? -1 : static_cast<int32_t>(needle))
            << s.size();
        if (needle != std::string::npos) {
            EXPECT_EQ(kept(), s);
            EXPECT_EQ(sv_pv(gcb->subject)[s.size()], '\0');
        }
        EXPECT_EQ(at(every, s.data(), s.size()), 0) << s.size();
        EXPECT_EQ(kept(), s);
        EXPECT_EQ(sv_pv(gcb->subject)[s.size()], '\0');
        bool ends_z = !s.empty() && s.back() == 'z';
        EXPECT_EQ(at(end_z, s.data(), s.size()), ends_z ? static_cast<int32_t>(s.size() - 1) : -1) << s.size();
    }
}

// Every length up to past the inline copy's reach, from a buffer of
// exactly that many bytes (so that a read past it is a fault under the
// sanitizers), into a kept value that has grown larger before: the copy
// holds the bytes and its terminator, nothing else.
TEST_F(MatchEntry, EveryLengthIsCopiedExactly)
{
    re_compiled* rx = compile("/!/");
    re_compiled* every = compile("/x*/");  // reaches the copy whatever the subject
    ASSERT_NE(rx, nullptr);
    ASSERT_NE(every, nullptr);
    std::string big(300, '#');
    EXPECT_EQ(at(every, big.data(), big.size()), 0);
    for (size_t n = 0; n <= 140; n++) {
        std::unique_ptr<char[]> buffer(new char[n == 0 ? 1 : n]);
        std::string want;
        for (size_t i = 0; i < n; i++)
            want += static_cast<char>('A' + (i * 7) % 53);
        if (n > 0)
            want[n - 1] = '!';
        std::memcpy(buffer.get(), want.data(), n);
        EXPECT_EQ(at(rx, buffer.get(), n), n == 0 ? -1 : static_cast<int32_t>(n - 1)) << n;
        if (n > 0) {
            EXPECT_EQ(kept(), want) << n;
            EXPECT_EQ(sv_pv(gcb->subject)[n], '\0') << n;
        }
        EXPECT_EQ(at(every, buffer.get(), n), 0) << n;
        EXPECT_EQ(kept(), want) << n;
        EXPECT_EQ(sv_pv(gcb->subject)[n], '\0') << n;
    }
}

// A subject that lies in the interpreter's own copy of the last one (a
// caller that matches again within what the last match kept): the new copy
// overlaps the bytes it is made from and still holds them exactly.
TEST_F(MatchEntry, SubjectWithinTheKeptCopy)
{
    re_compiled* rx = compile("/k/");
    re_compiled* every = compile("/x*/");  // reaches the copy whatever the subject
    ASSERT_NE(rx, nullptr);
    ASSERT_NE(every, nullptr);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    struct Case {
        size_t length;  // of the first subject
        size_t skip;    // bytes of the kept copy before the second subject
    } cases[] = {{5, 0}, {5, 2}, {20, 0}, {20, 3}, {40, 1}, {40, 17}, {100, 0}, {100, 9}, {127, 60}};
    for (const Case& c : cases) {
        std::string first;
        while (first.size() < c.length)
            first += alphabet;
        first.resize(c.length);
        for (re_compiled* p : {rx, every}) {
            at(every, first.data(), first.size());
            ASSERT_EQ(kept(), first);
            const char* own = sv_pv(gcb->subject) + c.skip;
            size_t n = c.length - c.skip;
            std::string want = first.substr(c.skip);
            size_t k = p == every ? 0 : want.find('k');
            EXPECT_EQ(at(p, own, n), k == std::string::npos ? -1 : static_cast<int32_t>(k))
                << c.length << "/" << c.skip;
            // (A subject without a k is ruled out in place, uncopied.)
            if (k != std::string::npos) {
                EXPECT_EQ(kept(), want) << c.length << "/" << c.skip;
            }
        }
    }
}

// A NUL inside the subject is an ordinary byte.
TEST_F(MatchEntry, EmbeddedNulIsAByte)
{
    re_compiled* rx = compile("/b\\x00c$/");
    ASSERT_NE(rx, nullptr);
    const char text[] = {'a', 'b', '\0', 'c', 'd'};
    EXPECT_EQ(at(rx, text, 4), 1);
    EXPECT_EQ(kept(), std::string(text, 4));
    EXPECT_EQ(at(rx, text, 5), -1);
}

// Ranges a caller should not give are answered without reading a byte
// outside them: no text or an end before the start is an empty subject (an
// empty pattern matches there), a beginning after the start tries nothing.
TEST_F(MatchEntry, OddRangesReadNothingOutside)
{
    re_compiled* empty = compile("//");
    re_compiled* b = compile("/b/");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(b, nullptr);
    const char text[] = "abc";
    struct Row {
        const char* what;
        const char *start, *end, *beginning;
        uint32_t want_empty, want_b;
    } rows[] = {
        {"end before the start", text + 2, text + 1, text, 0, 0x8017113Bu},
        {"no text at all", nullptr, nullptr, nullptr, 0, 0x8017113Bu},
        {"no beginning", text, text + 3, nullptr, 0, 0x8017113Bu},
        {"beginning after the start", text, text + 3, text + 1, 0x8017113Bu, 0x8017113Bu},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rexhost_match(gcb, task(), empty, r.start, r.end, r.beginning, 0, 0), r.want_empty) << r.what;
        if (r.want_empty == 0) {
            EXPECT_EQ(empty->start_offsets[0], r.start && r.beginning ? r.start - r.beginning : 0) << r.what;
        }
        EXPECT_EQ(rexhost_match(gcb, task(), b, r.start, r.end, r.beginning, 0, 0), r.want_b) << r.what;
    }
    // The interpreter goes on as before.
    EXPECT_EQ(from_at(b, "abc"), 1);
}

// (The back-reference keeps the pattern to the backtracking matcher, whose
// guard stops it.)
TEST_F(MatchEntry, BacktrackingGuardAndTheNextMatch)
{
    re_compiled* bad = compile("/^(a|bc)*\\1$/");
    ASSERT_NE(bad, nullptr);
    std::string subject(2000, 'a');
    subject += 'x';
    EXPECT_EQ(match(bad, subject), 4u);
    EXPECT_EQ(gcb->errno_cell, 0);
    EXPECT_EQ(gcb->err.len, 0);  // the guard writes no text
    EXPECT_EQ(gcb->top_env, &gcb->start_env);
    re_compiled* b = compile("/b/");
    EXPECT_EQ(match(b, "abc"), 0u);
}

// A guard mark left in the error-number cell must not turn the next entry's
// errors into a guard trip.
TEST_F(MatchEntry, StaleGuardMarkIsClearedAtEntry)
{
    re_compiled* b = compile("/b/");
    gcb->errno_cell = GUARD_ERRNO_MARK;
    EXPECT_EQ(match(b, "abc"), 0u);
    EXPECT_EQ(gcb->errno_cell, 0);
    gcb->errno_cell = GUARD_ERRNO_MARK;
    re_compiled* none = nullptr;
    ReplaceNode* tree = nullptr;
    std::string text = "/a(/";
    EXPECT_EQ(rexhost_parse(gcb, task(), text.data(), text.data() + text.size(), &none, &tree), 0u);
    EXPECT_EQ(none, nullptr);
    EXPECT_GT(gcb->err.len, 0);  // the compile error took the eval path and was written
}

// A jump other than the guard's is a failure, never a match.
TEST_F(MatchEntry, OtherJumpsAreFailures)
{
    re_compiled* b = compile("/b/");
    ASSERT_EQ(gcb->subject, nullptr);
    host->fail.fail_next = true;  // the subject value cannot be made
    uint32_t st = match(b, "abc");
    EXPECT_NE(st, 0u);
    EXPECT_EQ(st, 0x80000803u);
    EXPECT_EQ(gcb->top_env, &gcb->start_env);
    rexhost_report_errors(task(), gcb, "PRXMATCH");
    EXPECT_EQ(match(b, "abc"), 0u);
}

TEST_F(MatchEntry, FailedTaskSwitchTouchesNothing)
{
    re_compiled* b = compile("/b/");
    host->add_task("other");
    host->fail_task_switch = true;
    const char* subject = "abc";
    EXPECT_EQ(rexhost_match(gcb, task(1), b, subject, subject + 3, subject, 0, 0), 0x8001C80Bu);
    host->fail_task_switch = false;
}

// Each pattern and subject, matched twice: the first match makes the
// interpreter's subject value (through the environment, as a new
// interpreter's first match does), the second copies into it in place;
// both let the finder's plan decide where it can.
TEST_F(MatchEntry, PlannedFinderCasesAgreeWithTheMatcher)
{
    struct Case {
        const char* pattern;
        const char* subject;
        size_t from;
        int32_t want;
    } cases[] = {
        {"/^The /", "The cat", 0, 0},
        {"/^The /", "Then", 0, -1},
        {"/^The /", "Th", 0, -1},
        {"/^The /", "x\nThe cat", 0, -1},
        {"/^The /", "xThe cat", 1, -1},         // a start after the subject's beginning is no start
        {"/^The /m", "x\nThe cat", 0, 2},       // under /m every line start is one
        {"/\\AThe /m", "x\nThe cat", 0, -1},
        {"/^.{2}e /", "The cat", 0, 0},
        {"/^The$/", "The\n", 0, 0},             // the tail mark: before a final newline
        {"/^The$/", "The", 0, 0},
        {"/^The$/", "The\nx", 0, -1},
        {"/Holmes/", "Sherlock Holmes", 0, 9},
        {"/Holmes/", "Sherlock Holme", 0, -1},
        {"/Holmes/", "Holmes and Holmes", 1, 11},
        {"/zqxjk/", "no such thing", 0, -1},
        {"/..abc/", "xyzabc", 0, 1},            // the check two bytes into the match
        {"/..abc/", "zabc", 0, -1},
        {"/..abc/", "abcxxabc", 3, 3},
        {"/abc.{3}/", "xxabcde", 0, -1},        // three bytes must follow the check
        {"/abc.{3}/", "xxabcdef", 0, 2},
        {"/Holmes$/m", "Holmes\nx", 0, 0},      // the tail mark before a newline under /m
        {"/Holmes$/", "Holmes\nx", 0, -1},
        {"/Holmes$/", "Sherlock Holmes\n", 0, 9},
        {"/H.*?s/", "Sherlock Holmes", 0, 9},
        {"/H.*?s/", "Hello", 0, -1},                              // the other substring is nowhere
        {"/[A-Z][a-z]+ Holmes/", "said Sherlock Holmes", 0, 5},  // a start class of byte ranges
        {"/[A-Z][a-z]+ Holmes/", "said sherlock holmes", 0, -1},
        {"/[A-Z][a-z]+ Holmes/", "SAID Sherlock Holmes", 0, 5},
        {"/(.*?,){3}z/", "a,b,c,\nd,e,f,z", 0, 7},  // at line starts: the check first
        {"/(.*?,){3}z/", "a,b,c,\nd,e,zf", 0, -1},
        {"/(.*?,){3}z/", "a,b,c,z", 1, 1},
        {"/(.*?,){3}z/", "a,b,c,z", 3, -1},
        {"/^\\w+,z/m", "ab,y\ncd,z", 0, 5},
        {"/^\\w+,z/m", "ab,y\ncd,z", 6, -1},
        {"/^\\w+,z/", "ab,y\ncd,z", 0, -1},
        {"/x/", "", 0, -1},
        {"//", "", 0, 0},
    };
    for (const Case& c : cases) {
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << c.pattern;
        std::string subject = c.subject;
        sv_release(gcb, gcb->subject);
        gcb->subject = nullptr;
        for (int round = 0; round < 2; round++)
            EXPECT_EQ(from_at(rx, subject, c.from), c.want)
                << c.pattern << " against '" << c.subject << "', round " << round;
    }
}

// The planned cases read the caller's own bytes before any copy is made,
// the first match of an interpreter's value as the later ones: every
// prefix of each subject, from a buffer of exactly its length (so that a
// read past it is a fault under the sanitizers) and from its beginning or
// a start after it, answers as every start tried in turn (the shortcuts
// off), start and end alike.
TEST_F(MatchEntry, PlannedCasesOverTheCallersBytesAnswerAsEveryStart)
{
    const char* patterns[] = {
        "/^The /", "/^The$/", "/\\AThe /m", "/^The /m", "/Holmes/", "/Holmes$/", "/Holmes$/m", "/H.*?s/",
        "/(H).*?s/", "/[A-Z][a-z]+ Holmes/", "/(.*?,){3}z/", "/..abc/", "/abc.{3}/", "/zqxjk/", "/^\\w+,z/m",
        // A start class of byte ranges with no substring, looked for first.
        "/[A-Z]+[a-z]/", "/[0-9]+/", "/[0-9]{3}/",
        // One substring beside a start class of another kind (or after a
        // leading .*): its first place, searched for before the copy, is
        // where the general steps begin.
        "/\\w+@\\w+\\.\\w+/", "/\\w+ Holmes/", "/\\w+ing$/", "/(?i:h)olmes/", "/.*Holmes/", "/\\bc,/",
    };
    const std::string subjects[] = {
        "The Holmes\nThe cat", "x\nThe\nSherlock Holmes", "a,b,c,\nd,e,f,z Holmes", "xxabcdef abc",
        "Hello Holmes\n", "abc 12 def 345Xy", "@ a@ @b.c x@y.z thing\nsing", " Holmes hOLMES, Holmes",
        // Long enough for the searches' vector steps.
        std::string(150, 'x') + "\nThe Holmes, a,b,c," + std::string(100, 'a') + "abcdef Hello Holmes z\n",
    };
    auto outcome = [&](re_compiled* rx, const char* text, size_t n, size_t from) {
        uint32_t st = rexhost_match(gcb, task(), rx, text + from, text + n, text, 0, 0);
        if (st != 0) {
            EXPECT_EQ(st, 0x8017113Bu);
            return std::vector<int32_t>{-1};
        }
        return std::vector<int32_t>{rx->start_offsets[0], rx->end_offsets[0]};
    };
    for (const char* pattern : patterns) {
        re_compiled* rx = compile(pattern);
        ASSERT_NE(rx, nullptr) << pattern;
        for (const std::string& whole : subjects) {
            for (size_t n = 0; n <= whole.size(); n++) {
                std::unique_ptr<char[]> buffer(new char[n ? n : 1]);
                std::memcpy(buffer.get(), whole.data(), n);
                for (size_t from : {size_t{0}, size_t{1}}) {
                    if (from > n)
                        continue;
                    // A new value for the first subject, then the copy in place.
                    sv_release(gcb, gcb->subject);
                    gcb->subject = nullptr;
                    std::vector<int32_t> got[2];
                    for (int off = 0; off < 2; off++) {
                        gcb->re_shortcuts_off = off;
                        got[off] = outcome(rx, buffer.get(), n, from);
                    }
                    gcb->re_shortcuts_off = 0;
                    EXPECT_EQ(got[0], got[1]) << pattern << " over " << n << " bytes of '" << whole << "' from "
                                              << from;
                    EXPECT_EQ(outcome(rx, buffer.get(), n, from), got[0]) << pattern << ", the copy in place";
                }
            }
        }
    }
}

// A check at the subject's start decides the match alone only when it is
// the whole pattern; either way the offsets of the match and its groups
// are the matcher's, on the first call (through the environment) and on
// the next (the copy in place and the one comparison).
TEST_F(MatchEntry, AtStartCheckLeavesTheMatchOffsets)
{
    struct Case {
        const char* pattern;
        const char* subject;
        int32_t end;          // of the whole match, which starts at 0
        int32_t last_group;
        int32_t group1[2];    // start and end of group 1, when last_group is 1
    } cases[] = {
        {"/^The /", "The cat sat", 4, 0, {0, 0}},
        {"/^The (\\w+)/", "The cat sat", 7, 1, {4, 7}},
        {"/^The \\w*/", "The  sat", 4, 0, {0, 0}},
        {"/\\AThe( )/", "The cat", 4, 1, {3, 4}},
    };
    for (const Case& c : cases) {
        re_compiled* rx = compile(c.pattern);
        ASSERT_NE(rx, nullptr) << c.pattern;
        std::string subject = c.subject;
        for (int round = 0; round < 2; round++) {
            ASSERT_EQ(match(rx, "xx"), 0x8017113Bu) << c.pattern;
            ASSERT_EQ(match(rx, subject), 0u) << c.pattern << ", round " << round;
            EXPECT_EQ(rx->start_offsets[0], 0) << c.pattern;
            EXPECT_EQ(rx->end_offsets[0], c.end) << c.pattern;
            EXPECT_EQ(static_cast<int32_t>(rx->last_group), c.last_group) << c.pattern;
            if (c.last_group == 1) {
                EXPECT_EQ(rx->start_offsets[1], c.group1[0]) << c.pattern;
                EXPECT_EQ(rx->end_offsets[1], c.group1[1]) << c.pattern;
            }
            EXPECT_EQ(kept(), c.subject);
        }
    }
}

// A floating check substring that keeps moving the start or ruling the
// subject out earns credit on every call; through billions of calls its
// count stops at the top instead of overflowing into a negative count.
TEST_F(MatchEntry, FloatingCheckCountStopsAtItsTop)
{
    re_compiled* rx = compile("/a.*bcd/");
    ASSERT_NE(rx, nullptr);
    SV* check = rx->substrings[RE_SUBSTR_CHECK].substr;
    ASSERT_NE(check, nullptr);
    ASSERT_EQ(check, rx->substrings[RE_SUBSTR_FLOATING].substr);
    int32_t& count = static_cast<PVBM*>(check->any)->useful;
    std::string subject = "a line without the check substring";
    EXPECT_EQ(from_at(rx, subject), -1);
    count = INT_MAX - 2;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(from_at(rx, subject), -1);
    EXPECT_GE(count, INT_MAX - 2);
    EXPECT_EQ(from_at(rx, "xx abcd"), 3);
}

// A least end counts from the caller's start, wherever the finder puts
// the first start worth trying: the answer is the one the matcher gives from
// the caller's start, with the engine's shortcuts or without them. A check
// that is the whole match is taken only where it ends late enough.
TEST_F(MatchEntry, LeastEndCountsFromTheCallersStart)
{
    struct Case {
        const char* pattern;
        const char* subject;
        size_t from;
        int32_t min_end;
        int32_t start, end;  // of the match; -1, -1 for none
    } cases[] = {
        {"/ab/", "xxabab", 0, 5, 4, 6},     // the whole-match check at 2 ends too early
        {"/ab/", "xxabab", 0, 4, 2, 4},
        {"/ab/", "xxabab", 0, 7, -1, -1},
        {"/x\\w/", "aax1x2", 0, 3, 2, 4},   // the finder answers 2: the least end stays 3
        {"/x\\w/", "aax1x2", 0, 5, 4, 6},
        {"/x\\w/", "aax1x2", 1, 3, 2, 4},
        {"/\\d+/", "ab12345", 0, 5, 2, 7},
        {"/b*/", "aab", 0, 0, 0, 0},
        {"/b*/", "aab", 0, 1, 1, 1},
    };
    for (bool off : {false, true}) {
        gcb->re_shortcuts_off = off;
        for (const Case& c : cases) {
            re_compiled* rx = compile(c.pattern);
            ASSERT_NE(rx, nullptr) << c.pattern;
            std::string subject = c.subject;
            const char* b = subject.data();
            uint32_t st = rexhost_match(gcb, task(), rx, b + c.from, b + subject.size(), b, c.min_end, 0);
            std::vector<int32_t> got{-1, -1};
            if (st == 0)
                got = {rx->start_offsets[0], rx->end_offsets[0]};
            else
                EXPECT_EQ(st, 0x8017113Bu);
            EXPECT_EQ(got, (std::vector<int32_t>{c.start, c.end}))
                << c.pattern << " against '" << c.subject << "' from " << c.from << ", least end " << c.min_end
                << (off ? ", shortcuts off" : "");
        }
    }
}

// The finder's answer taken as the whole match is recorded as the matcher
// records a match: the subject the offsets count from is the kept copy from
// its beginning, and a copy the pattern owned from an earlier match with
// the copy flag is let go (the pool's checks would see a copy freed that
// is no block of its own, and the test's a block left behind).
TEST_F(MatchEntry, WholeMatchTakenFromTheFinderIsRecordedAsAMatch)
{
    re_compiled* rx = compile("/Holmes/");
    ASSERT_NE(rx, nullptr);
    ASSERT_TRUE(rx->analysis_flags & REA_CHECK_ALL);
    auto* pool = reinterpret_cast<hostsim::Pool*>(gcb->pool);
    std::string subject = "Sherlock Holmes";
    const char* b = subject.data();
    size_t blocks = 0;
    for (int round = 0; round < 4; round++) {
        // A match that keeps a copy of its own (the copy flag), then one
        // the finder settles.
        ASSERT_EQ(rexhost_match(gcb, task(), rx, b, b + subject.size(), b, 0, REXEC_COPY), 0u);
        ASSERT_EQ(rexhost_match(gcb, task(), rx, b + 2, b + subject.size(), b, 0, 0), 0u);
        EXPECT_FALSE(rx->analysis_flags & REA_COPY_DONE);
        EXPECT_EQ(rx->subject_copy, sv_pv(gcb->subject));
        EXPECT_EQ(rx->subject_copy_length, static_cast<int32_t>(subject.size()));
        ASSERT_EQ(rx->start_offsets[0], 9);
        ASSERT_EQ(rx->end_offsets[0], 15);
        EXPECT_EQ(std::string(rx->subject_copy + rx->start_offsets[0], 6), "Holmes");
        EXPECT_EQ(rx->last_group, 0u);
        // The first attempts grow the engine's buffers, which it keeps.
        if (round == 1) {
            blocks = pool->live.size();
        } else if (round > 1) {
            EXPECT_EQ(pool->live.size(), blocks) << "round " << round;
        }
    }
}

// ---- replacement expansion ----------------------------------------------------

class Expand : public ::testing::Test {
protected:
    hostsim::Host* host = nullptr;
    int32_t starts[4] = {0, 1, 5, -1};
    int32_t ends[4] = {3, 3, 4, -1};
    re_compiled rx{};
    std::vector<ReplaceNode*> nodes;
    const char* subject = "aBc.d";

    void SetUp() override
    {
        host = &hostsim::reset();
        mcn_main(&host->vec, nullptr);
        rx.start_offsets = starts;
        rx.end_offsets = ends;
        rx.last_group = 3;
    }
    void TearDown() override
    {
        for (ReplaceNode* n : nodes)
            delete n;
    }
    ReplaceNode* node(uint32_t kind, int32_t number = 0, ReplaceNode* child = nullptr, const char* text = nullptr)
    {
        auto* n = new ReplaceNode{};
        n->kind = kind;
        n->number = number;
        n->child = child;
        n->text = const_cast<char*>(text);
        nodes.push_back(n);
        return n;
    }
    ReplaceNode* lit(const char* text) { return node(RN_LITERAL, static_cast<int32_t>(std::strlen(text)), nullptr, text); }
    ReplaceNode* list(std::initializer_list<ReplaceNode*> elems)
    {
        ReplaceNode* l = node(RN_LIST, static_cast<int32_t>(elems.size()));
        ReplaceNode** tail = &l->child;
        for (ReplaceNode* e : elems) {
            *tail = e;
            tail = &e->next;
        }
        return l;
    }
    std::string expand(ReplaceNode* n, int32_t room, int32_t* overflow)
    {
        std::string out(static_cast<size_t>(room > 0 ? room : 0) + 8, '#');
        *overflow = 0;
        int32_t w = rexhost_expand(n, &rx, out.data(), room, subject, overflow);
        EXPECT_GE(w, 0);
        return out.substr(0, static_cast<size_t>(w));
    }
};

TEST_F(Expand, NodesAndRoom)
{
    struct Case {
        ReplaceNode* tree;
        int32_t room;
        std::string out;
        int32_t overflow;
    };
    const Case cases[] = {
        {lit("xyz"), 10, "xyz", 0},
        {node(RN_GROUP, 1), 10, "Bc", 0},
        {node(RN_BACKREF, 0), 10, "aBc", 0},
        {node(RN_GROUP, 2), 10, "", 0},   // ends before it starts: did not take part
        {node(RN_GROUP, 3), 10, "", 0},   // offsets -1
        {node(RN_GROUP, 4), 10, "", 0},   // beyond the last group
        {node(RN_GROUP, -1), 10, "", 0},  // a number that did not convert
        {list({lit("<"), node(RN_GROUP, 1), lit(">")}), 10, "<Bc>", 0},
        {node(RN_UPPER_FIRST, 0, lit("abc")), 10, "Abc", 0},
        {node(RN_LOWER_FIRST, 0, node(RN_GROUP, 1)), 10, "bc", 0},
        {node(RN_UPPER, 0, list({lit("ab"), node(RN_GROUP, 1)})), 10, "ABBC", 0},
        {node(RN_LOWER, 0, node(RN_BACKREF, 0)), 10, "abc", 0},
        {node(RN_QUOTE, 0, lit("a.b_c d")), 20, "a\\.b_c\\ d", 0},
        {node(RN_QUOTE, 0, lit("a.b")), 3, "a\\.", 1},
        {list({lit("0123456789"), node(RN_GROUP, 1)}), 4, "0123", 1},
        {lit("abc"), 0, "", 0},
        {list({node(RN_UPPER, 0, lit("ab")), lit("-"), node(RN_QUOTE, 0, lit("."))}), 10, "AB-\\.", 0},
    };
    for (const Case& c : cases) {
        int32_t overflow = 0;
        EXPECT_EQ(expand(c.tree, c.room, &overflow), c.out);
        EXPECT_EQ(overflow, c.overflow) << c.out;
    }
}

// Without a compiled pattern or a subject beginning, groups write nothing
// and literals are written as ever; neither is read.
TEST_F(Expand, GroupsWithoutPatternOrSubject)
{
    ReplaceNode* tree = node(RN_UPPER, 0, list({lit("<"), node(RN_GROUP, 1), node(RN_BACKREF, 0), lit(">")}));
    char out[16];
    for (bool no_pattern : {true, false}) {
        int32_t overflow = 0;
        int32_t w = rexhost_expand(tree, no_pattern ? nullptr : &rx, out, sizeof out, no_pattern ? subject : nullptr,
                                   &overflow);
        EXPECT_EQ(std::string(out, static_cast<size_t>(w)), "<>") << no_pattern;
        EXPECT_EQ(overflow, 0);
    }
}

// A large room for \Q leaves no block of the task's allocator behind.
TEST_F(Expand, QuoteWithLargeRoom)
{
    std::string text(1500, '.');
    ReplaceNode* q = node(RN_QUOTE, 0, lit(text.c_str()));
    int32_t overflow = 0;
    std::string out = expand(q, 2000, &overflow);
    EXPECT_EQ(out.size(), 2000u);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(out.substr(0, 4), "\\.\\.");
    hostsim::Pool* pool = reinterpret_cast<hostsim::Pool*>(host->main_task()->handle.allocator);
    EXPECT_TRUE(pool->live.empty());
}

// \Q rewrites its operand whatever the room and whatever memory is left:
// with every allocation failing, the operand comes out quoted in full, or
// cut by the room with the overflow flag set, never dropped as if empty.
TEST_F(Expand, QuoteWhenMemoryRunsOut)
{
    const std::string dots(1500, '.');
    const std::string words = std::string(600, 'w') + " " + std::string(600, 'x');
    auto quote = [](const std::string& s) {
        std::string q;
        for (char c : s) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
                q += '\\';
            q += c;
        }
        return q;
    };
    struct Case {
        const std::string* text;
        int32_t room;
        int32_t overflow;
    };
    const Case cases[] = {
        {&dots, 3000, 0},   // every byte quoted, the room just enough
        {&dots, 2000, 1},   // cut after a whole pair
        {&dots, 2001, 1},   // cut after a lone backslash
        {&words, 1300, 0},  // one byte quoted among many kept
        {&words, 1201, 1},  // cut in the last run
        {&words, 601, 1},   // cut after the backslash before the blank
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.text->size()) + " bytes, room " + std::to_string(c.room));
        ReplaceNode* q = node(RN_QUOTE, 0, lit(c.text->c_str()));
        std::string want = quote(*c.text).substr(0, static_cast<size_t>(c.room));
        host->fail = hostsim::FailPolicy{};
        host->fail.fail_after = 0;
        int32_t overflow = 0;
        std::string out = expand(q, c.room, &overflow);
        host->fail = hostsim::FailPolicy{};
        EXPECT_EQ(out, want);
        EXPECT_EQ(overflow, c.overflow);
    }
}

}  // namespace
