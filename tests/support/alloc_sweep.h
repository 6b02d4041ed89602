// Allocation failures swept over an operation: a run with the first
// allocation failing, then one with the second failing, and so on until a
// run meets no failure. The failing allocation fails alone, or with every
// later one of its run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hostsim/hostsim.h"

namespace prxtest {

enum class Failing {
    Alone,  // the later allocations of the run succeed
    AndOn,  // every later allocation of the run fails too
};

// One run of a sweep. run(op) calls op with allocation n of the current host
// (counted from 0 at the call) failing as the sweep asks, and gives memory
// back after it; true when op met the failure.
struct FailingRun {
    int64_t n;           // the allocation that fails
    Failing how;
    bool met = false;    // the last op run met its failure

    template <class Op>
    bool operator()(Op&& op)
    {
        hostsim::Host& h = hostsim::host();
        h.fail = hostsim::FailPolicy{};
        if (how == Failing::Alone)
            h.fail.fail_once_after = n;
        else
            h.fail.fail_after = n;
        op();
        met = h.fail.failures > 0;
        h.fail = hostsim::FailPolicy{};
        return met;
    }
};

// The sweep: for n = 0, 1, ..., body(run) sets the operation up, runs it
// through run and checks what it did. It ends after the first run whose
// operation met no failure, or at the first failed check; an operation that
// still meets its failure at allocation limit fails the test. Returns the n
// it ended at: for a whole sweep, the allocations the operation makes.
template <class Body>
int64_t sweep_allocations(Failing how, int64_t limit, Body&& body)
{
    for (int64_t n = 0; n < limit; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + (how == Failing::AndOn ? " and on" : "") + " failing");
        FailingRun run{n, how};
        body(run);
        if (!run.met || ::testing::Test::HasFailure())
            return n;
    }
    ADD_FAILURE() << "the operation still meets a failure at allocation " << limit;
    return limit;
}

}  // namespace prxtest
