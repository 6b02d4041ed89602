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
    // Live blocks of the interpreter's pool, once the temporaries the
    // evaluations left are gone.
    uint64_t live()
    {
        tmps_free_to_floor(gcb);
        return reinterpret_cast<hostsim::Pool*>(gcb->pool)->live.size();
    }
};

}  // namespace prxtest
