// The buffers the pattern engine keeps in the interpreter between matches
// belong to the interpreter: its destruction frees them with everything
// else, and leaves nothing of them to the pool.
#include <gtest/gtest.h>

#include <string>

#include "support/pool_leftovers.h"

namespace {

// Texts whose matches make the engine grow its buffers: the backtracking
// stack (an alternation that captures), the group starts (many groups),
// the super-linear cache (a loop that revisits its positions), and a
// compile that the optimiser leaves midway.
TEST(EngineBuffers, DestructionFreesWhatMatchesLeft)
{
    const char* const texts[] = {
        "\"b\" =~ /(a)|(b)/",
        "\"abcdefghij\" =~ /(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)|x/",
        "(\"a\" x 40) =~ /^(?:a|aa)*b/",
        "eval { \"x\" =~ /(?:abc){3}\\p{NoSuchProperty}/ }; 1",
        "my @w = (\"ab\" x 200) =~ /((a)|(b))/g; scalar @w",
    };
    for (const char* text : texts) {
        std::string result;
        EXPECT_EQ(prxtest::leftovers_after_eval(text, &result), 0u) << text;
    }
}

}  // namespace
