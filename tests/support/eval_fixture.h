// Fixture of the tests that run interpreter code: a fresh stand-in host,
// rexhost's module entry and one interpreter made through the bridge's own
// construction and parse (an empty program name, -e and 0), in which tests
// evaluate program text and read the result and $@.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ds/src/prx.h"
#include "hostsim/hostsim.h"

namespace prxtest {

// What one evaluation gave.
struct EvalResult {
    std::string value;    // the result's string ("" when undefined)
    bool defined = false; // the result was defined
    std::string error;    // $@ afterwards
    int32_t jump = 0;     // nonzero when the evaluation left by a jump (-1 the bridge's last resort)
};

// A program text and what its evaluation gives: the result's string, or
// (where a table checks errors) the beginning of the error it raises.
struct TextCase {
    const char* text;
    const char* want;
};

// n copies of piece end to end: the long texts of the limit tests.
inline std::string repeat(const std::string& piece, int n)
{
    std::string s;
    s.reserve(piece.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        s += piece;
    return s;
}

class EvalTest : public ::testing::Test {
protected:
    hostsim::Host* host = nullptr;
    PERLGCB* gcb = nullptr;

    void SetUp() override;
    void TearDown() override;

    host_task* task() { return &host->main_task()->handle; }
    // Evaluates text as a string eval in scalar context (the call flags of
    // the eval entry: 0), under an environment of the test's own.
    EvalResult eval(const std::string& text);
    // Evaluates each case's text and expects its value and no error; a
    // failure says whether the engine's shortcuts were off.
    // Each text follows prefix, when one is given, in its evaluation.
    void expect_values(const TextCase* cases, size_t count, const char* prefix = "");
    template <size_t N>
    void expect_values(const TextCase (&cases)[N])
    {
        expect_values(cases, N);
    }
    // The same, each text able to call ords(STRING), which gives
    // "length:ord,ord,..." of the string's characters: a malformed string
    // would not give its characters back.
    template <size_t N>
    void expect_values_with_ords(const TextCase (&cases)[N])
    {
        expect_values(cases, N,
                      "sub ords { my $s = shift; length($s) . ':' . join(',', map { ord(substr($s, $_, 1)) } "
                      "0 .. length($s) - 1) } ");
    }
    // The same with the engine's shortcuts on, then off (re_shortcuts_off):
    // the answers must not change.
    template <size_t N>
    void expect_values_both_ways(const TextCase (&cases)[N])
    {
        for (bool off : {false, true}) {
            gcb->re_shortcuts_off = off;
            expect_values(cases, N);
        }
    }
    // The captured standard error and standard output, decoded.
    std::string err_text() const;
    std::string out_text() const;
    void clear_captures();
    // Whether the interpreter started (its start-up wrote no error text).
    bool started() const { return started_; }

private:
    bool started_ = false;
};

// An EvalTest whose tests all need the interpreter started: one that did
// not start fails at the set-up, with the start-up's error text.
class StartedEvalTest : public EvalTest {
protected:
    void SetUp() override
    {
        EvalTest::SetUp();
        ASSERT_TRUE(started()) << err_text();
    }
};

}  // namespace prxtest
