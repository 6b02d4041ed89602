// Program texts of the array and hash built-ins evaluated whole.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class AggText : public runtime::TextTable {};

// Texts end in "L(@list)": the items joined by commas with concatenation.
#define L(list) "my $s = ''; for (" list ") { $s .= (defined $_ ? $_ : 'u') . ',' } $s"

TEST_F(AggText, PushPopShiftUnshiftSplice)
{
    const Case cases[] = {
        {"my @a = (1, 2); push @a, 3, 4; " L("@a"), "1,2,3,4,"},
        {"my @a = (1, 2); push(@a, 3)", "3"},
        {"my @a = (3); unshift @a, 1, 2; " L("@a"), "1,2,3,"},
        {"my @a = (1, 2, 3); pop @a", "3"},
        {"my @a = (1, 2, 3); shift @a; " L("@a"), "2,3,"},
        {"my @a; defined(shift @a) ? 'd' : 'u'", "u"},
        {"my @a = (1..5); my @r = splice(@a, 1, 2); " L("@r, '|', @a"), "2,3,|,1,4,5,"},
        {"my @a = (1..5); splice(@a, 1, 2, 'x', 'y', 'z'); " L("@a"), "1,x,y,z,4,5,"},
        {"my @a = (1..5); splice(@a, 10, 0, 'n'); " L("@a"), "1,2,3,4,5,n,"},
        {"my @a = (1..5); splice(@a, 1, -1); " L("@a"), "1,5,"},
        {"my @a = (1..5); splice(@a, 2); " L("@a"), "1,2,"},
        {"my @a = (1..5); scalar splice(@a, 1, 2)", "3"},
    };
    expect_all(cases);
}

// A push or unshift answers the new element count wherever the count is
// read: assigned, in a list, as a sub's last statement or a do block's, and
// through a tied array's PUSH; the pushes of statements of their own around
// them still store every item, and onto a tied array still ask its size.
TEST_F(AggText, PushAndUnshiftCountWhereItIsRead)
{
#define TIED "package T; sub TIEARRAY { bless [] } sub PUSH { my $s = shift; push @$s, @_ } " \
             "sub UNSHIFT { my $s = shift; unshift @$s, @_ } sub FETCHSIZE { scalar @{$_[0]} } " \
             "sub FETCH { $_[0][$_[1]] } package main; "
    const Case cases[] = {
        {"my @a = (1); push @a, 2; my $n = push @a, 3, 4; push @a, 5; \"$n,\" . scalar(@a)", "4,5"},
        {"my @a; unshift @a, 2; my $n = unshift @a, 0, 1; unshift @a, -1; \"$n,@a\"", "3,-1 0 1 2"},
        {"my @a; my @r = (push(@a, 1, 2), unshift(@a, 0), push(@a, 3)); \"@r|@a\"", "2 3 4|0 1 2 3"},
        {"my @a = (1); sub f { push @a, 2, 3 } my $n = f(); f(); \"$n,\" . scalar(@a)", "3,5"},
        {"my @a; sub g { unshift @a, 9 } my @r = g(); g(); \"@r|@a\"", "1|9 9"},
        {"my @a; my $n = do { push @a, 7; push @a, 8 }; \"$n,@a\"", "2,7 8"},
        {"my @a; my $n = 0; for my $i (1 .. 10) { push @a, $i if $i % 2; $n += push @a, 0 } \"$n,\" . scalar(@a)",
         "85,15"},
        {TIED "tie my @t, 'T'; push @t, 1; my $n = push @t, 2, 3; unshift @t, 0; my $m = unshift @t, -1; "
              "\"$n,$m,\" . join(' ', @{tied @t})",
         "3,5,-1 0 1 2 3"},
        {"package U; sub TIEARRAY { bless [] } sub PUSH { my $s = shift; push @$s, @_ } "
         "sub UNSHIFT { my $s = shift; unshift @$s, @_ } sub FETCHSIZE { $main::asked++; scalar @{$_[0]} } "
         "package main; $main::asked = 0; tie my @t, 'U'; push @t, 1; unshift @t, 0; push @t, 2 for 1 .. 3; "
         "my $n = push @t, 3; \"$main::asked,$n,\" . join(' ', @{tied @t})",
         "6,6,0 1 2 2 2 3"},
    };
#undef TIED
    expect_all(cases);
}

// The values a splice removes go at the end of its statement, the returned
// one of a scalar splice last; one that the array held twice (an argument
// passed twice, the arguments made real by the store) goes once, with its
// last reference.
TEST_F(AggText, SpliceRemovedValuesGoAtTheStatementsEnd)
{
#define D "package D; sub DESTROY { $main::log .= $_[0][0] } package main; $main::log = ''; "
#define OBJECTS(n) "my @a = map { bless [$_], 'D' } 1 .. " #n "; "
    const Case cases[] = {
        {D OBJECTS(5) "splice(@a, 1, 3, 'x'); $main::log .= '|' . scalar(@a); $main::log", "324|3"},
        {D OBJECTS(5) "() = splice(@a, 1, 2, 'x', 'y', 'z'); $main::log .= '|' . scalar(@a); $main::log", "32|6"},
        {D OBJECTS(3) "my $c = () = splice(@a, 0, 2, 7, 8, 9); $main::log .= \"|$c|\" . scalar(@a); $main::log",
         "21|2|4"},
        {D OBJECTS(3) "my $r = splice(@a, 0, 2); $main::log .= '|' . $r->[0]; undef $r; $main::log", "1|22"},
        {D "my $x = bless ['x'], 'D'; sub f { splice(@_, 0, 2, 'n'); $main::log .= '<' . scalar(@_) } f($x, $x); "
           "$main::log .= '>'; undef $x; $main::log",
         "<1>x"},
    };
#undef OBJECTS
#undef D
    expect_all(cases);
}

TEST_F(AggText, HashBuiltins)
{
    const Case cases[] = {
        {"my %h = (a => 1, b => 2); " L("sort keys %h"), "a,b,"},
        {"my %h = (a => 1, b => 2); scalar keys %h", "2"},
        {"my %h = (a => 1); my ($k, $v) = each %h; $k . '=' . $v", "a=1"},
        {"my %h = (a => 1); each %h; defined(each %h) ? 'd' : 'u'", "u"},
        {"my %h = (a => 1, b => 2); delete $h{a}", "1"},
        {"my %h = (a => 1, b => 2); delete $h{a}; exists $h{a} ? 'y' : 'n'", "n"},
        {"my %h = (a => 1, b => 2, c => 3); " L("delete @h{qw(a c)}"), "1,3,"},
        {"my %h = (a => 1); exists $h{a} ? 'y' : 'n'", "y"},
        {"my %h = (a => 1, b => 2); " L("@h{'b', 'a', 'x'}"), "2,1,u,"},
        {"my %h; scalar(%h)", "0"},
        {"my %h = (1); exists $h{1} && !defined $h{1} ? 'y' : 'n'", "y"},
    };
    expect_all(cases);
}

TEST_F(AggText, SlicesListsAndReverse)
{
    const Case cases[] = {
        {"my @a = qw(a b c); " L("@a[0, 2, 5]"), "a,c,u,"},
        {"" L("(qw(a b c))[1, -1]"), "b,c,"},
        {"my @e = (qw(a b c))[5, 9]; scalar @e", "0"},
        {"scalar((4, 5, 6)[1])", "5"},
        {"" L("reverse 1, 2, 3"), "3,2,1,"},
        {"scalar reverse 'abc', 'de'", "edcba"},
        {"my $r = [1, 2, 3]; scalar @$r", "3"},
        {"my $r = {a => 1}; $$r{a}", "1"},
    };
    expect_all(cases);
}

}  // namespace
