// An interpreter that must have started, and the live blocks of its pool,
// for tests that evaluate a text again and again and hold the pool to what
// it was after the first rounds.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ds/src/prxrun.h"
#include "support/eval_fixture.h"

namespace prxtest {

// Runs round (an evaluation and its checks) the given number of times and
// holds what live() measures after each round past settled to what it
// measured after round settled (counted from 0): the first rounds may grow
// tables for good; later ones add nothing.
template <class Round, class Live>
void expect_flat_after(const std::string& what, int rounds, int settled, Round&& round, Live&& live)
{
    std::vector<uint64_t> sizes;
    for (int i = 0; i < rounds; i++) {
        round();
        sizes.push_back(static_cast<uint64_t>(live()));
    }
    const size_t kept = static_cast<size_t>(settled);
    for (size_t i = kept + 1; i < sizes.size(); i++)
        EXPECT_EQ(sizes[i], sizes[kept]) << what << " round " << i;
}

class PoolRoundsTest : public StartedEvalTest {
protected:
    // Live blocks of the interpreter, once the temporaries the evaluations
    // left are gone: its pool's, with the start-up image's blocks counted one
    // by one instead of the one block that holds them.
    uint64_t live()
    {
        tmps_free_to_floor(gcb);
        uint64_t blocks = reinterpret_cast<hostsim::Pool*>(gcb->pool)->live.size();
        if (gcb->image_block)
            blocks += gcb->image_live - 1;
        return blocks;
    }
    // Each case (a text and the value it gives) in an interpreter of its
    // own: that value, no error; then, when given, the value of the text
    // after in the same interpreter.
    template <class Case, size_t N>
    void expect_each(const Case (&cases)[N], const Case* after = nullptr)
    {
        for (const Case& c : cases) {
            TearDown();
            SetUp();
            prxtest::EvalResult r = eval(c.text);
            EXPECT_EQ(r.error, "") << c.text;
            EXPECT_EQ(r.value, c.value) << c.text;
            if (after) {
                EXPECT_EQ(eval(after->text).value, after->value) << c.text;
            }
        }
    }
    // expect_flat_after on this interpreter's live blocks.
    template <class Round>
    void expect_flat_after(const std::string& what, int rounds, int settled, Round&& round)
    {
        prxtest::expect_flat_after(what, rounds, settled, round, [this] { return live(); });
    }
};

}  // namespace prxtest
