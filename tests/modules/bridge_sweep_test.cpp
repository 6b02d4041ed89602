// Allocation failures swept over PRXMATCH calls through the real bridge (the
// scripted-engine sweep is tests/matchmod/sweep_test.cpp): for each pattern
// and subject, the first allocation of the compiling call fails, then the
// second, and so on until the call meets no failure; the same for the match
// of a compiled pattern kept on its call site. Every run ends with the call's
// own outcome or with a no-memory outcome of its road, leaves no block behind
// once its records are released, and the next call, with memory back, gets
// the call's own outcome.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "host/xkfunc.h"
#include "support/alloc_sweep.h"
#include "support/service_faults.h"
#include "support/entry_table.h"

namespace {

struct Case {
    const char* pattern;
    std::string subject;
    double result;   // the call's own result
};

// Statuses a call may end with when an allocation fails on its road: no
// memory for the record or the interpreter, a failed start or evaluation
// (error text handed over), a pattern left uncompiled.
const std::set<uint32_t> NO_MEMORY_OUTCOMES = {0x8001D811u, 0x8001D84Au, 0x0001D804u};

class BridgeSweep : public prxtest::EntryTableTest {
protected:
    xk_func_callback prxmatch = nullptr;
    XkFuncCall call{};
    XkValue pat{};
    XkValue src{};
    std::string pattern_text, subject_text;

    // Each run starts a host of its own (start).
    void SetUp() override {}
    void start(const Case& c, uint8_t kind)
    {
        host = &hostsim::reset();
        hostsim::FunctionModule fm = host->load_function_module("MATCHMOD");
        ASSERT_EQ(fm.count, 1);
        prxmatch = fm.callbacks[0];
        load_rexhost();
        pattern_text = c.pattern;
        subject_text = c.subject;
        call = XkFuncCall{};
        call.task = task();
        call.kind = kind;
        pat.text = pattern_text.data();
        pat.length = static_cast<int64_t>(pattern_text.size());
        src.text = subject_text.data();
        src.length = static_cast<int64_t>(subject_text.size());
        call.arg1 = &pat;
        call.arg2 = &src;
    }

    uint32_t once(double* result)
    {
        call.err_flags = 0;
        return prxmatch(&call, result, nullptr, nullptr);
    }

    static bool missing(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return ((bits >> 52) & 0x7FF) == 0x7FF;
    }

    // Releases what the call site keeps, then checks that no pool but the
    // host's own holds a block and no interpreter is registered on the
    // call's task.
    void release_and_check(const std::string& where)
    {
        if (call.cached) {
            table->release(call.task, static_cast<PrxCompiled*>(call.cached));
            call.cached = nullptr;
        }
        hostsim::Task* t = host->find_task(call.task);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->named.count("PRXGCB") ? t->named["PRXGCB"] : nullptr, nullptr) << where;
        EXPECT_EQ(t->named.count("PERLGCB") ? t->named["PERLGCB"] : nullptr, nullptr) << where;
        for (auto& p : host->pools) {
            if (p.get() == host->host_pool_ || p->destroyed)
                continue;
            if (p.get() == reinterpret_cast<hostsim::Pool*>(t->handle.allocator)) {
                // The session record the host keeps may stay; nothing else.
                EXPECT_LE(p->live.size(), 0u) << where << " task allocator";
                continue;
            }
            EXPECT_TRUE(p->live.empty()) << where << ": pool " << p->owner << " keeps " << p->live.size()
                                         << " blocks";
        }
    }

    // A swept compiling call at a releasing site (status st, result result,
    // failed_alloc when an allocation failed under it) answered as it
    // should: its own outcome when nothing failed, else its own result or an
    // outcome of memory run out; with its leftovers checked and memory
    // back, the same call gets its own outcome again.
    void check_swept_compile(const Case& c, bool failed_alloc, uint32_t st, double result, const std::string& where)
    {
        if (!failed_alloc) {
            if (c.result < 0)
                EXPECT_EQ(st, 0x0001D804u) << where;
            else
                EXPECT_EQ(result, c.result) << where;
        } else if (c.result >= 0 && st == 0 && !missing(result)) {
            EXPECT_EQ(result, c.result) << where;
        } else {
            EXPECT_TRUE(NO_MEMORY_OUTCOMES.count(st)) << where << " status " << std::hex << st;
        }
        release_and_check(where);
        double again = 0;
        uint32_t st2 = once(&again);
        if (c.result < 0) {
            EXPECT_EQ(st2, 0x0001D804u) << where;
        } else {
            EXPECT_EQ(st2, 0u) << where;
            EXPECT_EQ(again, c.result) << where;
        }
        release_and_check(where + " (again)");
    }
};

// Records longer than the matcher's short subjects, on which a pattern
// with a general repeat makes its automaton at its first match.
std::string long_records()
{
    std::string s;
    for (int i = 0; i < 6; i++)
        s += "Holmes Watson, 12.34.56.78 abab cdcdz xaby 192.168.1.1 aaab\n";
    return s;
}

// Besides the plain roads, patterns whose compile builds search aids (a
// case-blind literal set, a start class, runs before a literal) or a
// lookaround, and whose match makes the automaton or a back-reference.
const Case CASES[] = {
    {"/b/", "abc", 2},
    {"m{a+}ix", "xAAy", 2},
    {"s/(a)(b)?/\\U$1\\E!/", "ca", 2},
    {"/z/", "abc", 0},
    {"/(/", "x", -1},  // never compiles: -1 stands for the refusal outcome
    {"/sherlock|watson/i", "x Watson", 3},
    {"/[A-Z][a-z]+ Holmes/", "a Mr Holmes", 3},
    {"/(\\w)\\1/", "abccd", 3},
    {"/(?<=a)b(?!x)/", "xaby ab", 3},
    {"/^\\s*$/m", "ab\n\nc", 4},
    {"/(?:[a-z]+\\s*){2,4}z/", long_records(), 28},
    {"/(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])/", long_records(), 16},
    {"/\\bcd(?=cdz)/", long_records(), 33},
    {"/a(?{ 1 })b/", "ab", -1},
};

// Compiling calls at a releasing site, one failing allocation at a time.
TEST_F(BridgeSweep, CompileAndMatchAtAReleasingSite)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.pattern);
        prxtest::sweep_allocations(prxtest::Failing::Alone, 20000, [&](prxtest::FailingRun& attempt) {
            start(c, 'D');
            double result = 0;
            uint32_t st = 0;
            bool failed_alloc = attempt([&] { st = once(&result); });
            check_swept_compile(c, failed_alloc, st, result,
                                std::string(c.pattern) + " failing allocation " + std::to_string(attempt.n));
        });
    }
}

// The match of a pattern kept on its call site, one failing allocation at a
// time: the compile has run with memory, the next call only matches.
TEST_F(BridgeSweep, MatchOfAKeptPattern)
{
    for (const Case& c : CASES) {
        if (c.result < 0)
            continue;
        SCOPED_TRACE(c.pattern);
        prxtest::sweep_allocations(prxtest::Failing::Alone, 20000, [&](prxtest::FailingRun& attempt) {
            start(c, 'X');
            call.arg_flags = XKARG_CONSTANT;
            double first = 0;
            ASSERT_EQ(once(&first), 0u) << c.pattern;
            ASSERT_NE(call.cached, nullptr);
            double result = 0;
            uint32_t st = 0;
            bool failed_alloc = attempt([&] { st = once(&result); });
            std::string where = std::string(c.pattern) + " match failing allocation " + std::to_string(attempt.n);
            if (!failed_alloc) {
                EXPECT_EQ(st, 0u) << where;
                EXPECT_EQ(result, c.result) << where;
            } else if (st == 0 && !missing(result)) {
                EXPECT_EQ(result, c.result) << where;
            } else {
                EXPECT_TRUE(NO_MEMORY_OUTCOMES.count(st) || st == 0x8001C80Bu) << where << " status " << std::hex << st;
            }
            double again = 0;
            EXPECT_EQ(once(&again), 0u) << where;
            EXPECT_EQ(again, c.result) << where;
            release_and_check(where);
        });
    }
}

// Compiling calls at a releasing site that fail one allocation, or every
// allocation from one on, in the host's first interpreter or in a later
// one (a copy of the start-up image, whose settled part comes when
// something reads it, as the text of memory run out does), and with the
// compile's error handed over while memory is gone.
TEST_F(BridgeSweep, CompileInTheFirstOrALaterInterpreter)
{
    const struct {
        prxtest::Failing how;
        bool later;  // a call at the site has made and let go of an interpreter first
    } roads[] = {
        {prxtest::Failing::Alone, true},
        {prxtest::Failing::AndOn, false},
        {prxtest::Failing::AndOn, true},
    };
    for (const auto& road : roads) {
        for (const Case& c : CASES) {
            SCOPED_TRACE(std::string(c.pattern) + (road.how == prxtest::Failing::AndOn ? " and on" : "") +
                         (road.later ? " (a later interpreter)" : ""));
            prxtest::sweep_allocations(road.how, 20000, [&](prxtest::FailingRun& attempt) {
                start(c, 'D');
                double result = 0;
                if (road.later) {
                    once(&result);
                    release_and_check("the first call");
                }
                uint32_t st = 0;
                bool failed_alloc = attempt([&] { st = once(&result); });
                check_swept_compile(c, failed_alloc, st, result,
                                    std::string(c.pattern) + " failing allocation " + std::to_string(attempt.n));
            });
        }
    }
}

// Host services other than memory failing under a call on a task that is
// not the current one (the bridge switches to it and back): a task switch
// refused, a named block not found, a registration, a name's deletion or a
// pool refused, a conversion failed, each at one call or from one call on,
// in the host's first interpreter and in later ones (the start-up image
// recorded, then copied). A run ends with the call's own outcome or a failure, never a
// match the call would not give; the next calls, with the host whole again,
// answer as the call does; once the site is released nothing is left.
TEST_F(BridgeSweep, HostServicesFailingOnAnotherTask)
{
    using prxtest::Service;
    const Case cases[] = {
        CASES[0],                                                // /b/
        CASES[2],                                                // s/(a)(b)?/\U$1\E!/
        CASES[3],                                                // /z/
        CASES[4],                                                // /(/
        {"/^(a|bc)*\\1$/", std::string(2000, 'a') + "x", -1},    // the backtracking guard's stop
    };
    const Service services[] = {Service::TaskSwitch, Service::NamedBlockGet, Service::NamedBlockSet,
                                Service::NamedBlockDelete, Service::PoolCreate, Service::LoadModule,
                                Service::TextToInteger};
    for (const Case& c : cases) {
        for (bool kept : {false, true}) {
            // The call's own outcome, on a host that fails nothing.
            auto prepare = [&](int later) {
                start(c, kept ? 'X' : 'D');
                call.task = &host->task(1)->handle;
                call.arg_flags = kept ? XKARG_CONSTANT : 0;
                for (int i = 0; i < later; i++) {
                    double r = 0;
                    once(&r);
                    release_and_check("an earlier call");
                }
            };
            prepare(0);
            double own = 0;
            const uint32_t own_status = once(&own);
            release_and_check("the call's own outcome");
            auto same = [&](uint32_t st, double r) {
                return st == own_status && std::memcmp(&r, &own, sizeof r) == 0;
            };
            for (int later = 0; later < 3; later++) {
                for (Service service : services) {
                    for (prxtest::Failing how : {prxtest::Failing::Alone, prxtest::Failing::AndOn}) {
                        SCOPED_TRACE(std::string(c.pattern) + (kept ? " kept" : " released") + ", interpreter " +
                                     std::to_string(later));
                        prxtest::sweep_service(service, how, 100, [&](prxtest::ServiceFailingRun& attempt) {
                            prepare(later);
                            double result = 0;
                            uint32_t st = 0;
                            bool failed = attempt([&] { st = once(&result); });
                            if (!failed || (st == 0 && !missing(result))) {
                                EXPECT_TRUE(same(st, result)) << "status " << std::hex << st << std::dec
                                                              << " result " << result;
                            }
                            for (int i = 0; i < 2; i++) {
                                double again = 0;
                                uint32_t st2 = once(&again);
                                EXPECT_TRUE(same(st2, again)) << "again: status " << std::hex << st2 << std::dec
                                                              << " result " << again;
                            }
                            release_and_check("after the failure");
                        });
                    }
                }
            }
        }
    }
}

}  // namespace
