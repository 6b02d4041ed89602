// Program texts that ran for ever and now end: overloaded conversions and
// dereferences whose methods answer with fresh overloaded objects,
// destructors that store a new object into the one they destroy, repeated
// format lines whose arguments empty the format target. Each dies with a
// message an eval traps, or ends at its bound, and the interpreter goes on.
#include "support/pool_rounds.h"

#include <string>

namespace {

struct EndlessCase {
    std::string text;
    const char* value;
};

class EndlessTexts : public prxtest::PoolRoundsTest {};

// Package O overloads the key K (filled in by each case) with the method
// named M; fallback true, so that the conversions stand in for each other.
std::string with_method(const std::string& key, const std::string& method)
{
    return "package O; *{'O::()'} = sub {}; ${'O::()'} = 1; $O::OVERLOAD{x} = 1; "
           "*{'O::(" + key + "'} = sub { " + method + " }; "
           "package main; my $x = bless [], 'O'; ";
}

TEST_F(EndlessTexts, OverloadEndlessChainsDie)
{
    const std::string conv = "Overloaded conversion did not end after 100 overloaded results.\n";
    const std::string deref = "Overloaded dereference did not end after 100 overloaded results.\n";
    const std::string fresh = "bless [], 'O'";
    const struct {
        std::string key, op;
        std::string error;
    } cases[] = {
        {"\"\"", "\"$x\"", conv},
        {"\"\"", "$x . 'a'", conv},
        {"0+", "$x + 1", conv},
        {"0+", "\"$x\"", conv},
        {"bool", "$x ? 1 : 0", conv},
        {"bool", "!$x", conv},
        {"@{}", "scalar @$x", deref},
        {"@{}", "$x->[0]", deref},
        {"%{}", "keys %$x", deref},
        {"${}", "$$x", deref},
        {"*{}", "*$x", deref},
        {"&{}", "defined &$x", deref},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        const std::string text = with_method(c.key, fresh) + "my $r = eval { " + c.op + " }; $@";
        uint64_t before = 0;
        for (int round = 0; round < 3; round++) {
            prxtest::EvalResult r = eval(text);
            EXPECT_EQ(r.error, "") << text;
            EXPECT_EQ(r.value, c.error) << text;
            if (round == 1)
                before = live();
        }
        EXPECT_EQ(live(), before) << text;
        EXPECT_EQ(eval("1 + 1").value, "2");
    }
}

// A chain of three fresh objects ends in a plain answer, or in an object
// that answers with itself and so reads as its plain form; each method runs
// once for each object of the chain.
TEST_F(EndlessTexts, OverloadChainsThatEndAreFollowed)
{
    const std::string step = "$main::calls++; my $n = $_[0][0] || 0; $n < 3 ? bless([$n + 1], 'O') : ";
    const EndlessCase cases[] = {
        {with_method("\"\"", step + "\"end$n\"") + "my $r = \"$x\"; \"$r $main::calls\"", "end3 4"},
        {with_method("0+", step + "40 + $n") + "my $r = $x + 1; \"$r $main::calls\"", "44 4"},
        {with_method("bool", step + "''") + "my $r = $x ? 't' : 'f'; \"$r $main::calls\"", "f 4"},
        {with_method("\"\"", step + "$_[0]") + "my $r = \"$x\"; ($r =~ /^O=ARRAY\\(0x[0-9a-f]+\\)$/ ? 'plain' : $r) . \" $main::calls\"",
         "plain 4"},
        {with_method("bool", step + "$_[0]") + "my $r = $x ? 't' : 'f'; \"$r $main::calls\"", "t 4"},
        {with_method("@{}", "my $n = ${$_[0]}; $n < 3 ? bless(\\($n + 1), 'O') : [7, 8]") + "$x = bless \\(my $z = 0), 'O'; \"@$x\"",
         "7 8"},
    };
    expect_each(cases);
}

// Destructors that store a new object into the object they destroy: the new
// object goes with the old one's body, after the call, so the chain does not
// nest and the depth bound does not end it. One outermost destruction runs
// destructors while those it ran have made fewer than 2^20 live objects;
// then the rest are freed without their destructors.
TEST_F(EndlessTexts, DestructorChainsEnd)
{
    const EndlessCase cases[] = {
        {"package D; sub DESTROY { $main::n++; $_[0][0] = bless [], 'D' } "
         "package main; { my $x = bless [], 'D'; } $main::n",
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
    // Destructors run again afterwards.
    const EndlessCase after{"package E; sub DESTROY { $main::e++ } package main; { my $z = bless [], 'E'; } $main::e", "1"};
    expect_each(cases, &after);
}

// A repeated format line ("~~") whose arguments empty the format target
// every time they are evaluated again: the check that the line makes
// headway cannot see the line before; from the 200th line on such a line
// dies with "Runaway format". A target emptied between two calls is no
// such line.
TEST_F(EndlessTexts, FormatLineEmptyingItsTarget)
{
    const EndlessCase cases[] = {
        {"format STDOUT =\n~~^<<\ndo { $^A = ''; 'abc' }\n.\nmy $r = eval { write; 1 }; \"[$r] $@\"",
         "[] Runaway format.\n"},
        {"format STDOUT =\n~~^<< ^<<\n$^A = '', do { my $s = 'abc' }\n.\nmy $r = eval { write; 1 }; \"[$r] $@\"",
         "[] Runaway format.\n"},
        // Emptied while the field is used up: the line ends by itself (its
        // last run empties the target and gives nothing).
        {"my $x = 'abcdef'; formline(\"~~^<< ^<<\\n\", $^A = '', $x); \"[$^A]\"", "[]"},
        // Emptied between two calls, after more than 200 lines.
        {"my $t = join '', map { sprintf '%03d', $_ } 1..300; formline(\"~~^<<\\n\", $t); "
         "my $n = () = $^A =~ /\\n/g; $^A = ''; my $u = 'abcdef'; formline(\"~~^<<\\n\", $u); \"$n $^A\"",
         "300   abc\n  def\n"},
    };
    expect_each(cases);
}

}  // namespace
