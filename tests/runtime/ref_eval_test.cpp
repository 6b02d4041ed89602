// Program texts of references, ref, bless, defined, undef and the
// increments evaluated whole.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class RefText : public runtime::TextTable {};

TEST_F(RefText, RefAndBless)
{
    const Case cases[] = {
        {"ref \\1", "SCALAR"},
        {"ref []", "ARRAY"},
        {"ref {}", "HASH"},
        {"ref \\\\1", "REF"},
        {"ref 'text'", ""},
        {"defined(ref 'text') ? 'd' : 'u'", "d"},
        {"ref bless {}, 'Foo'", "Foo"},
        {"package Bar; ref bless []", "Bar"},
        {"my $x = 5; my $r = \\$x; $$r = 6; $x", "6"},
    };
    expect_all(cases);
}

TEST_F(RefText, DefinedUndefAndSteps)
{
    const Case cases[] = {
        {"my $x; defined $x ? 'd' : 'u'", "u"},
        {"my $x = ''; defined $x ? 'd' : 'u'", "d"},
        {"my $x = 1; undef $x; defined $x ? 'd' : 'u'", "u"},
        {"my @a = (1); undef @a; scalar @a", "0"},
        {"my $x; my $old = $x++; $old . ',' . $x", "0,1"},
        {"my $x; my $old = $x--; (defined $old ? 'd' : 'u') . ',' . $x", "u,-1"},
        {"my $i = -2147483648; --$i", "-2147483649"},
        {"my $s = 'az'; $s++; $s", "ba"},
    };
    expect_all(cases);
}

// The last reference to go lets its referent go at once, through a chain of
// references too; a reference whose referent is held elsewhere only gives
// back its count. D's destructor logs each object as it goes.
TEST_F(RefText, TheLastReferenceLetsItsReferentGo)
{
#define D_CLASS "package D; our @log = (); sub DESTROY { push @log, 'd' . $_[0][0] } package main; "
    const Case cases[] = {
        // An array lets go of its elements from the last.
        {D_CLASS "my @a = (bless([1], 'D'), bless([2], 'D')); push @D::log, 'a'; @a = (); push @D::log, 'b'; "
                 "join ',', @D::log",
         "a,d2,d1,b"},
        // A reference to an anonymous reference to the object.
        {D_CLASS "my $r = \\ \\ bless([3], 'D'); push @D::log, 'a'; undef $r; push @D::log, 'b'; join ',', @D::log",
         "a,d3,b"},
        // Every reference held elsewhere: counts only.
        {D_CLASS "my $o = bless [4], 'D'; my @a = (\\$o, \\$o, $o, \\ \\$o); @a = (); push @D::log, 'kept' . $$o[0]; "
                 "undef $o; join ',', @D::log",
         "kept4,d4"},
        // A link in the middle of a chain held by a variable.
        {D_CLASS "my $m = \\ bless([5], 'D'); my $r = \\ \\$m; undef $r; push @D::log, 'mid' . ${$m}->[0]; undef $m; "
                 "push @D::log, 'b'; join ',', @D::log",
         "mid5,d5,b"},
        // References made for a statement and gone at its end, a loop's worth.
        {D_CLASS "my @k; for my $i (1 .. 4) { push @k, \\$i if $i % 2 } my $s = join ',', map { $$_ } @k; @k = (); "
                 "$s",
         "1,3"},
        {D_CLASS "for my $i (6, 7) { my $o = bless [$i], 'D'; my $r = \\ \\ \\$o; push @D::log, 'i' . $$$$r->[0] } "
                 "join ',', @D::log",
         "i6,d6,i7,d7"},
    };
#undef D_CLASS
    expect_all(cases);
}

// Cycles of plain references that the program leaves behind go with the
// interpreter: the final sweep releases each, and what a release reaches
// leads back to where it began.
TEST_F(RefText, CyclesOfReferencesGoAtTheEnd)
{
    const Case cases[] = {
        {"{ my $x; $x = \\$x; my ($a, $b); $a = \\$b; $b = \\$a; my ($p, $q, $r); $p = \\$q; $q = \\$r; $r = \\$p; "
         "my @l; $l[0] = \\ \\ \\@l; } 'left'",
         "left"},
    };
    expect_all(cases);
}

}  // namespace
