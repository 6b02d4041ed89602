// An interpreter that must have started, and the live blocks of its pool,
// for tests that evaluate a text again and again and hold the pool to what
// it was after the first rounds.
#pragma once

#include <cstdint>

#include "ds/src/prxrun.h"
#include "support/eval_fixture.h"

namespace prxtest {

class PoolRoundsTest : public EvalTest {
protected:
    void SetUp() override
    {
        EvalTest::SetUp();
        ASSERT_TRUE(started()) << err_text();
    }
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
};

}  // namespace prxtest
