// END blocks at the end of a program run: one that exits, dies, makes
// objects or defines another END block ends only itself; the blocks after
// it still run, and an exit's status is the run's.
#include "bridge/life_fixture.h"

#include <string>

namespace {

using prxtest::Life;

struct EndCase {
    const char* program;
    int32_t status;    // interp_run's result
    const char* out;   // standard output after the run and destruction
};

class EndBlocks : public Life {};

TEST_F(EndBlocks, EachEndBlockRunsWhateverTheOnesBeforeItDid)
{
    const EndCase cases[] = {
        {"END { print 'a' } END { exit 3 } END { print 'c' }", 3, "ca"},
        {"END { print 'a' } END { die \"x\\n\" } END { print 'c' }", 255, "ca"},
        {"END { print 'a' } END { eval { exit 4 }; print 'never' } 1", 4, "a"},
        {"END { print 'a'; exit 0 } END { print 'b'; exit 6 } 1", 0, "ba"},
        {"END { print 'a'; eval 'END { print q(n) }' } 1", 0, "an"},
        {"package P; sub DESTROY { print 'D' } package main; END { our $o = bless {}, 'P'; print 'e' } 1", 0, "eD"},
        {"package P; sub DESTROY { print 'D'; exit 2 } package main; END { print 'e'; my $o = bless {}, 'P' } "
         "END { print 'f' }",
         2, "feD"},
    };
    for (const EndCase& c : cases) {
        TearDown();
        SetUp();
        ASSERT_EQ(parse({"", "-e", c.program}), 0) << c.program << err();
        int32_t status = -1;
        ASSERT_EQ(bridge_head_run(gcb, [&] { status = interp_run(gcb); }), 0) << c.program;
        EXPECT_EQ(status, c.status) << c.program;
        ASSERT_EQ(bridge_head_run(gcb, [&] { interp_destruct(gcb); }), 0) << c.program;
        EXPECT_EQ(out(), c.out) << c.program;
        interp_free(gcb);
        gcb = nullptr;
    }
}

}  // namespace
