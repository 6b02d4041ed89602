// The PRXMATCH callback against a scripted engine: every outcome, the
// compile-status mapping, caching by call-site kind, and the id checks.
#include <cmath>
#include <cstring>

#include "engine.h"
#include "mmfixture.h"

namespace {

using mmtest::ScriptedEngine;
using prxtest::MmTest;

// Drives prxmatch_call through a fixture that binds a scripted engine to the simulated host, then
// checks the returned status, the double result and what engine and host recorded. A test sets the
// engine's answers first, makes the call, and then reads the trace, the releases, the messages and
// the reports. The tables run SetUp again for each row, since records and call state would
// otherwise carry over. Missing results are compared by their exact bit pattern, because a NaN
// never equals itself.
bool is_missing(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b == 0xFFFFD10000000000ull;
}

struct CallTest : MmTest {
    ScriptedEngine e;
    XkValue pat{};
    XkValue src{};
    XkFuncCall call{};
    std::string pattern_text = "/b/";
    std::string source_text = "abc";

    // The engine is replaced before bind, because bind stores pointers into the object and fills
    // its table; a later reset would wipe both. The call keeps the addresses of pat and src, so
    // tests may change those values between calls without touching the arguments.
    void SetUp() override
    {
        e = ScriptedEngine{};
        call = XkFuncCall{};
        pat = XkValue{};
        src = XkValue{};
        MmTest::SetUp();
        e.bind(*h);
        call.task = main_handle();
        call.kind = 'X';
        call.arg1 = &pat;
        call.arg2 = &src;
    }

    // Text pointers and lengths are refreshed on each run, as a test may have assigned a new
    // string since. The call block itself is left alone, so call.cached survives and repeated runs
    // act as one call site.
    uint32_t run(double* result)
    {
        pat.text = pattern_text.c_str();
        pat.length = static_cast<int64_t>(pattern_text.size());
        src.text = source_text.c_str();
        src.length = static_cast<int64_t>(source_text.size());
        return prxmatch_call(&call, result, nullptr, nullptr);
    }

    std::vector<int32_t> message_numbers() const
    {
        std::vector<int32_t> out;
        for (auto& m : h->messages)
            out.push_back(m.number);
        return out;
    }
};

// The outcome table, one row per engine answer.
TEST_F(CallTest, Outcomes)
{
    struct Row {
        const char* what;
        uint32_t match_status;
        int32_t offset;
        // Lengths the scripted match leaves in the interpreter's two buffers. A nonzero one leads
        // to one "notes" or "errors" call, except in the guard row, where both are 2 and neither
        // call is made.
        int32_t out_len, err_len;
        uint32_t want_status;
        // A match gives the zero-based offset plus one, so offset 4 gives 5, and 0 is left to mean
        // no match.
        double want_result;   // NAN: missing
        bool reported, notes, errors, counted;
        const char* log;
    } rows[] = {
        {"match", 0, 1, 0, 0, 0, 2, false, false, false, false, nullptr},
        {"match at the start", 0, 0, 0, 0, 0, 1, false, false, false, false, nullptr},
        {"match with output", 0, 4, 5, 0, 0, 5, false, true, false, false, nullptr},
        {"clean no match", 0x8017113Bu, 0, 0, 0, 0, 0, false, false, false, false, nullptr},
        {"no match with output", 0x8017113Bu, 0, 3, 0, 0, 0, false, true, false, false, nullptr},
        {"no match with error text", 0x8017113Bu, 0, 0, 4, 0x8001D84Au, NAN, false, false, true, true, nullptr},
        {"masked no match", 0x8057113Bu, 0, 0, 0, 0x8057113Bu, 0, false, false, false, false, nullptr},
        {"other failure", 0x8001C80Bu, 0, 0, 0, 0x8001C80Bu, 0, true, false, false, true, nullptr},
        {"other failure with texts", 0x80000803u, 0, 2, 2, 0x8001D84Au, NAN, true, true, true, true, nullptr},
        {"backtracking guard", 4, 0, 2, 2, 0x8001D84Au, NAN, false, false, false, true,
         "ERROR: Catastrophic backtracking detected."},
    };
    for (const Row& r : rows) {
        SetUp();
        e.match_status = r.match_status;
        e.match_offset = r.offset;
        e.out_after_match = r.out_len;
        e.err_after_match = r.err_len;
        // Seeded with a value no row expects, so a call that never writes its result fails the
        // check.
        double result = 123;
        EXPECT_EQ(run(&result), r.want_status) << r.what;
        // NAN in the table is only a marker; the result must hold the host's own missing bits, not
        // just some NaN.
        if (std::isnan(r.want_result))
            EXPECT_TRUE(is_missing(result)) << r.what;
        else
            EXPECT_EQ(result, r.want_result) << r.what;
        EXPECT_EQ(h->reports.size(), r.reported ? 1u : 0u) << r.what;
        if (r.reported) {
            EXPECT_EQ(h->reports[0].status, r.match_status) << r.what;
        }
        EXPECT_EQ(e.count("notes"), r.notes ? 1 : 0) << r.what;
        EXPECT_EQ(e.count("errors"), r.errors ? 1 : 0) << r.what;
        // Kind 'X' without o flag or constant: released after the call.
        ASSERT_EQ(e.released.size(), 1u) << r.what;
        // The engine stub copied this count just before it freed the record, so it shows whether
        // the match outcome was counted as a failure.
        EXPECT_EQ(e.released_failures[0], r.counted ? 1 : 0) << r.what;
        EXPECT_EQ(h->log, r.log ? std::vector<std::string>{r.log} : std::vector<std::string>{}) << r.what;
        EXPECT_EQ(call.err_flags, 0) << r.what;
        EXPECT_EQ(call.cached, nullptr) << r.what;
        // The record came from the task's allocator and went back through release, so no live
        // allocation may remain.
        EXPECT_EQ(h->main_task()->allocator->live.size(), 0u) << r.what;
    }
}

TEST_F(CallTest, MatchSeesTheSourceRangeAndTheInterpreter)
{
    double result;
    source_text = "xxabc";
    ASSERT_EQ(run(&result), 0u);
    EXPECT_EQ(e.match_start, source_text.c_str());
    // Start and beginning are the same pointer, and the end lies one past the last character: five
    // bytes on for "xxabc".
    EXPECT_EQ(e.match_beginning, source_text.c_str());
    EXPECT_EQ(e.match_end, source_text.c_str() + 5);
    EXPECT_EQ(e.match_interp, reinterpret_cast<PERLGCB*>(&e.interp));
    EXPECT_EQ(e.compile_text, "/b/");
    EXPECT_EQ(e.compile_name, "PRXMATCH");
    EXPECT_EQ(e.compile_constant, 0);
    // One load of rexhost right before the compile.
    EXPECT_EQ(e.trace, (std::vector<std::string>{"load", "compile", "match", "release"}));
    // The module name is recorded as exactly eight characters, so REXHOST carries a padding blank
    // and two blanks stand before the mode.
    EXPECT_EQ(e.loads, std::vector<std::string>{"327863 REXHOST  2"});
}

TEST_F(CallTest, CompileStatusMapping)
{
    struct {
        uint32_t compile;
        uint32_t want;
        uint8_t flags;
    } rows[] = {
        {0x80000803u, 0x8001D811u, 0},
        {0x8001C80Bu, 0x8001D84Au, 0},
        {0x8001C803u, 0x0001D804u, 1},
        {0x80171001u, 0x8001D802u, 0},
    };
    for (auto& r : rows) {
        SetUp();
        e.compile_status = r.compile;
        // With no pattern left in the record the match is skipped, which is why the trace goes
        // straight from compile to release.
        e.compile_sets_pattern = false;
        double result = 0;
        EXPECT_EQ(run(&result), r.want) << std::hex << r.compile;
        EXPECT_TRUE(is_missing(result));
        EXPECT_EQ(call.err_flags, r.flags);
        EXPECT_EQ(e.trace, (std::vector<std::string>{"load", "compile", "release"}));
        // The compile counts its own failures.
        EXPECT_EQ(e.released_failures[0], 0);
    }
}

TEST_F(CallTest, NoMemoryForTheRecord)
{
    // Only the next allocation fails. The empty trace below shows that the record is allocated
    // before the module is loaded or anything is compiled.
    h->fail.fail_next = true;
    double result = 0;
    EXPECT_EQ(run(&result), 0x8001D811u);
    EXPECT_TRUE(is_missing(result));
    EXPECT_TRUE(e.trace.empty());
}

TEST_F(CallTest, CachingByKindOnceFlagAndConstant)
{
    struct {
        uint8_t kind;
        // A record is kept when the kind is one of h, H, X or 0x88 and either the once flag or a
        // constant pattern is present. 'D' and 'x' release even then.
        bool once, constant, kept;
    } rows[] = {
        {'h', true, false, true},   {'H', true, false, true},  {'X', true, false, true},
        {0x88, true, false, true},  {'X', false, true, true},  {'h', false, true, true},
        {'X', false, false, false}, {'D', true, false, false}, {'D', false, true, false},
        {'x', true, true, false},
    };
    for (auto& r : rows) {
        SetUp();
        call.kind = r.kind;
        e.once = r.once;
        call.arg_flags = r.constant ? XKARG_CONSTANT : 0;
        double result;
        // Three calls at one site tell the cases apart: a kept record gives one compile and no
        // release, the others three of each.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(run(&result), 0u);
        EXPECT_EQ(e.count("compile"), r.kept ? 1 : 3) << int(r.kind) << r.once << r.constant;
        EXPECT_EQ(e.count("load"), e.count("compile"));
        EXPECT_EQ(e.count("release"), r.kept ? 0 : 3);
        EXPECT_EQ(call.cached != nullptr, r.kept);
        EXPECT_EQ(e.compile_constant, r.constant ? 1 : 0);
    }
}

// A cached record whose matches keep failing: message 204 once, with the
// fifth counted failure.
TEST_F(CallTest, FifthCountedFailureIssues204Once)
{
    call.arg_flags = XKARG_CONSTANT;
    e.match_status = ST_MISSING_ARG;
    double result;
    for (int i = 1; i <= 7; i++) {
        EXPECT_EQ(run(&result), ST_MISSING_ARG);
        // Calls 1 to 4 issue nothing, call 5 issues 204, and calls 6 and 7 must leave the list at
        // that single entry.
        EXPECT_EQ(message_numbers(), i < 5 ? std::vector<int32_t>{} : std::vector<int32_t>{204}) << i;
    }
    EXPECT_EQ(h->messages[0].args, std::vector<std::string>{"PRXMATCH"});
    // The counter runs on past five, so it can't be used as a sign that the message is still due.
    EXPECT_EQ(static_cast<PrxCompiled*>(call.cached)->failures, 7);
    EXPECT_EQ(e.count("compile"), 1);
}

// A cached record whose compile failed is compiled again on the next call.
TEST_F(CallTest, CachedRecordWithoutPatternCompilesAgain)
{
    call.arg_flags = XKARG_CONSTANT;
    e.compile_status = 0x8001C803u;
    e.compile_sets_pattern = false;
    double result;
    EXPECT_EQ(run(&result), 0x0001D804u);
    // The failed compile still leaves its record at the call site; the second call finds it
    // without a pattern and compiles again, with no release in between.
    ASSERT_NE(call.cached, nullptr);
    e.compile_status = 0;
    e.compile_sets_pattern = true;
    EXPECT_EQ(run(&result), 0u);
    EXPECT_EQ(e.count("compile"), 2);
    EXPECT_EQ(e.count("release"), 0);
}

TEST_F(CallTest, MissingPatternId)
{
    // The numeric flag makes the first argument a pattern id, so the call is made directly instead
    // of through run, which would fill in pattern text.
    call.arg_flags = XKARG_NUMERIC;
    pat.number = NAN;
    double result = 0;
    EXPECT_EQ(prxmatch_call(&call, &result, nullptr, nullptr), 0x0001D804u);
    EXPECT_TRUE(is_missing(result));
    EXPECT_EQ(call.err_flags, 1);
    EXPECT_EQ(message_numbers(), (std::vector<int32_t>{103, 104}));
    for (auto& m : h->messages) {
        EXPECT_EQ(m.table, 738);
        EXPECT_EQ(m.args, (std::vector<std::string>{"1", "PRXMATCH"}));
        EXPECT_EQ(m.task, main_handle());
    }
    EXPECT_TRUE(h->sessions.empty());
    // The host's own missing value, and an infinity, count the same.
    uint64_t bits = 0xFFFFD10000000000ull;
    // Copied as raw bits so that the exact NaN payload reaches the call.
    std::memcpy(&pat.number, &bits, 8);
    call.err_flags = 0;
    EXPECT_EQ(prxmatch_call(&call, &result, nullptr, nullptr), 0x0001D804u);
    pat.number = INFINITY;
    EXPECT_EQ(prxmatch_call(&call, &result, nullptr, nullptr), 0x0001D804u);
}

TEST_F(CallTest, OutOfRangeIdsDoNotCreateTheSession)
{
    call.arg_flags = XKARG_NUMERIC;
    // Fractions below 1 are not rounded up to slot 1, and 2147483648 is one more than a signed
    // 32-bit integer can hold.
    for (double id : {0.5, 0.99, -1.0, 0.0, 2147483648.0}) {
        // Drops the previous id's message, so that each pass must see exactly one 104.
        h->clear_records();
        pat.number = id;
        double result = 0;
        EXPECT_EQ(prxmatch_call(&call, &result, nullptr, nullptr), 0x8001D802u) << id;
        EXPECT_TRUE(is_missing(result));
        EXPECT_EQ(message_numbers(), std::vector<int32_t>{104});
        EXPECT_EQ(h->messages[0].args, (std::vector<std::string>{"1", "PRXMATCH"}));
        // Unlike a missing id, an id out of range leaves the error flag clear and issues no 103.
        EXPECT_EQ(call.err_flags, 0);
        EXPECT_TRUE(h->sessions.empty());
    }
    EXPECT_TRUE(e.trace.empty());
}

}  // namespace
