// Destructors that store a new object into the object they destroy: the new
// object goes with the old one's body, after the call, so the chain does not
// nest and the depth bound does not end it. One outermost destruction runs
// destructors while those it ran have made fewer than 2^20 live objects;
// then the rest are freed without their destructors, and the interpreter
// goes on as before.
#include "support/pool_rounds.h"

#include <string>

namespace {

class DestroyChain : public prxtest::PoolRoundsTest {};

struct Case {
    const char* text;
    const char* value;
};

TEST_F(DestroyChain, ChainsEnd)
{
    const Case cases[] = {
        // Into an array element, a hash value, a scalar's referent.
        {"package D; sub DESTROY { $main::n++; $_[0][0] = bless [], 'D' } "
         "package main; { my $x = bless [], 'D'; } $main::n",
         "1048576"},
        {"package D; sub DESTROY { $main::n++; $_[0]{k} = bless {}, 'D' } "
         "package main; { my $x = bless {}, 'D'; } $main::n",
         "1048576"},
        {"package D; sub DESTROY { $main::n++; ${$_[0]} = bless \\(my $s), 'D' } "
         "package main; { my $x = bless \\(my $t), 'D'; } $main::n",
         "1048576"},
        // A destructor that makes one object that it keeps, and one that
        // it stores into its own: both count.
        {"package D; sub DESTROY { $main::n++; push @main::kept, bless [], 'K'; $_[0][0] = bless [], 'D' } "
         "package main; { my $x = bless [], 'D'; } $main::n . ' ' . @main::kept",
         "524288 524288"},
        // Destructors that make nothing run, however many.
        {"package D; sub DESTROY { $main::n++ } package main; { my @a = map { bless [], 'D' } 1..1000; } $main::n",
         "1000"},
        // Held by a global: the chain starts when the interpreter is
        // destroyed (the next case's set-up), and ends there.
        {"package D; sub DESTROY { $_[0][0] = bless [], 'D' } package main; our $g = bless [], 'D'; 1", "1"},
        // The next destruction starts its count afresh.
        {"package D; sub DESTROY { $main::n++; $_[0][0] = bless [], 'D' if $main::n < 10 } "
         "package main; { my $x = bless [], 'D'; } { my $y = bless [], 'D'; } $main::n",
         "11"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_EQ(eval("package E; sub DESTROY { $main::e++ } package main; { my $z = bless [], 'E'; } $main::e").value,
                  "1")
            << c.text;
    }
}

}  // namespace
