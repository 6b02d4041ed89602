// Values that stand for a part of another (an array's $#, a substr, an
// element read through its container's magic, the fresh value of an
// element's local) used after running code has freed, emptied or moved what
// they stand for. Each text once crashed or read freed memory; it must
// answer as a container that is gone would, and leave the interpreter
// working.
#include <string>

#include "runtime/goes_on_fixture.h"

namespace {

class OutlivedTargets : public runtime::GoesOnTest {
protected:
    void SetUp() override
    {
        GoesOnTest::SetUp();
        // Ties whose methods first run $main::run once (then forget it), and
        // a scalar tie whose fetch runs the code it was given.
        prxtest::EvalResult r = eval(
            "package main; our $run; sub once { my $f = $run; $run = undef; $f->() if $f } "
            "package TS; sub TIESCALAR { bless [], $_[0] } sub FETCH { main::once(); $_[0][0] } "
            "sub STORE { main::once(); $_[0][0] = $_[1] } "
            "package TA; sub TIEARRAY { bless [], $_[0] } sub FETCH { main::once(); $_[0][$_[1]] } "
            "sub STORE { main::once(); $_[0][$_[1]] = $_[2] } sub FETCHSIZE { main::once(); 3 } sub STORESIZE {} "
            "sub EXTEND {} "
            "package TH; sub TIEHASH { bless {}, $_[0] } sub FETCH { main::once(); $_[0]{$_[1]} } "
            "sub STORE { main::once(); $_[0]{$_[1]} = $_[2] } sub EXISTS { 1 } "
            "package T; sub TIESCALAR { bless [$_[1]], $_[0] } sub FETCH { $_[0][0]->() } package main; 1");
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.value, "1");
    }
};

// The $# value holds no reference on its array. When the array goes (freed,
// or a lexical's at its scope's end, which the pad keeps for its next run),
// every $# value still alive reads the highest index as it stood then, be
// it held by a reference, an alias, an argument, a loop, or an op that took
// it off a stack and reads it after running code that freed the array; and
// a store into it goes nowhere. `undef @a` keeps the array, and the $#
// value with it.
TEST_F(OutlivedTargets, ArrayLengthOutlivesItsArray)
{
    check({
        {"my $l = \\$#{[1, 2]}; $$l", "1", ""},
        {"my $r = [5, 6]; my $l = \\$#$r; undef $r; $$l", "1", ""},
        {"my $r = [1]; my $l = \\$#$r; undef $r; $$l = 9; $$l", "0", ""},
        {"our $r = [5, 6]; sub g { undef $r; 1 } sub f2 { my $q = g(); $_[0] } my $v = f2($#$r); $v", "1", ""},
        {"our $r = [5, 6]; tie my $t, 'T', sub { undef $r; 1000 }; $#$r = $t; defined $r ? 'kept' : 'gone'", "gone",
         ""},
        {"our $r = [5, 6]; sub g { undef $r; 1 } my $v = $#$r + g(); $v", "2", ""},
        {"our $r = [5, 6, 7]; sub g { undef $r; 1 } join ',', sort { $a <=> $b } $#$r, g()", "1,2", ""},
        {"our $r = [5, 6]; sub g { undef $r; 1 } my @l = \\($#$r, g()); ${$l[0]}", "1", ""},
        {"our $r = [5, 6]; my $s; for ($#$r) { undef $r; $_ = 5; $s = $_ } (defined $r ? 'kept' : 'gone') . $s",
         "gone1", ""},
        // Read in code that runs while an op holds it, the array freed there.
        {"our $r = [5, 6, 7]; tie my $t, 'T', sub { undef $r; 1 }; my $x = $#$r + $t; $x", "3", ""},
        {"our $r = [5, 6, 7]; tie my $t, 'T', sub { undef $r; 1 }; my $x = $#$r * $t; $x", "2", ""},
        {"our $r = [1, 2, 3]; my @x = sort { undef $r; $a <=> $b } $#$r, 5, 1; \"@x\"", "1 2 5", ""},
        {"our $r = [1, 2, 3]; my @x = map { undef $r; $_ } $#$r; \"@x\"", "2", ""},
        {"our $r = [1, 2, 3]; my @x = grep { undef $r; 1 } $#$r; \"@x\"", "2", ""},
        {"our $r = [1, 2, 3]; my @x; for ($#$r) { undef $r; push @x, $_ } \"@x\"", "2", ""},
        {"our $r = [1, 2, 3]; sub h { undef $r; $_[0] } h($#$r)", "2", ""},
        {"our $r = [1, 2, 3]; sub h2 { undef $r; $_[0] = 7; $_[0] } h2($#$r)", "2", ""},
        // Read by the array's own elements' destructors as it goes.
        {"our ($l, $got); sub D::DESTROY { $got = defined $$l ? $$l : 'undef' } our $r = [bless([], 'D'), 2]; "
         "$l = \\$#$r; undef $r; $got",
         "1", ""},
        // A tied array whose size method frees it while $# is read.
        {"our $r = []; tie @$r, 'TA'; $run = sub { untie @$r; undef $r }; my $v = $#$r; $v", "2", ""},
        // An alias of $# made local while its array goes: the local value's
        // store grew the array, which then went.
        {"our $r = [1, 2, 3]; our $x; *x = \\$#$r; my $s; { local $x = 7; undef $r; $s = defined $x ? $x : 'u'; } "
         "$s . (defined $x ? $x : 'u')",
         "77", ""},
        // A lexical array goes at its scope's end: its $# reads the index it
        // had, and a store into it leaves the next run's array empty.
        {"sub la { my @a = (1 .. $_[0]); \\$#a } my $p = la(2); my $q = la(3); $$p = 9; my $e = la(0); "
         "\"$$p $$q $$e\"",
         "1 2 -1", ""},
        {"sub lb { my @a; my $n = @a; push @a, 1; ($n, \\$#a) } my ($n, $l) = lb(); $$l = 9; my ($m) = lb(); \"$m $$l\"",
         "0 0", ""},
        {"my @r; for my $i (1 .. 3) { my @a = (1) x $i; push @r, \\$#a } join ',', map { $$_ } @r", "0,1,2", ""},
        // So does a call's @_, which the pad keeps too: at the call's end, at
        // a goto's, and at the end of a sort whose comparator takes @_.
        {"sub fa { \\$#_ } my $l = fa(1, 2, 3); my $m = fa(1); $$m = 4; my $n = fa(); \"$$l $$m $$n\"", "2 0 -1", ""},
        {"sub ta { push @L, \\$#_; 1 } our @L; sub ga { push @L, \\$#_; goto &ta } ga(1, 2, 3); ga(1); "
         "join ',', map { $$_ } @L",
         "2,2,0,0", ""},
        {"our @S; sub ca ($$) { push @S, \\$#_; $_[0] <=> $_[1] } my @s = sort ca 3, 1, 2; my @t = sort ca 1, 2; "
         "join ',', map { $$_ } @S[0, -1]",
         "1,1", ""},
        {"my @a = (1, 2); my $l = \\$#a; undef @a; push @a, 1, 2, 3; $$l", "2", ""},
        {"my @a = (1, 2); my $l = \\$#a; undef @a; $$l = 3; scalar @a", "4", ""},
        // Kept past the program: destruction meets them.
        {"our $kept = \\$#{[1, 2, 3]}; our @kept = (1); our $kept2 = \\$#kept; $$kept2 . $$kept", "02", ""},
    });
    // Stored a value whose conversion to a number frees the array.
    const std::string number = "sub overload::nil {} package O; $OVERLOAD{dummy}++; *{'O::()'} = \\&overload::nil; "
                               "${'O::()'} = undef; *{'O::(0+'} = sub { main::once(); 1 }; package main; "
                               "our $o = bless [], 'O'; ";
    check({
        {(number + "our $r = [1, 2, 3]; $run = sub { undef $r }; $#$r = $o; defined $r ? 'kept' : 'gone'").c_str(),
         "gone", ""},
        {(number + "our $r = [1, 2, 3]; my $l = \\$#$r; $run = sub { undef $r }; $$l = $o; $$l").c_str(), "2", ""},
        {(number + "my @a = (1, 2, 3); $run = sub { @a = (7) }; $#a = $o; scalar @a").c_str(), "2", ""},
    });
}

// A tied value whose fetch ties it again or unties it: the fetch's record
// is gone when the fetch returns. The read that tied the value again may go
// on to the new tie's fetch (a new record that took the old one's place is
// taken for it); the reads after it fetch through the new tie.
TEST_F(OutlivedTargets, TiedValuesWhoseFetchTiesThemAgain)
{
    check({
        {"our $s; tie $s, 'T', sub { tie $main::s, 'T', sub { 'g' }; 'f' }; my $v = $s; "
         "($v =~ /^[fg]$/ ? 'read' : $v) . \"|$s\"",
         "read|g", ""},
        {"our $s; tie $s, 'T', sub { untie $main::s; 'f' }; my $v = $s; \"$v|$s\"", "f|f", ""},
        {"our %h; tie $h{a}, 'T', sub { tie $main::h{a}, 'T', sub { 'g' }; 'f' }; my $v = $h{a}; "
         "($v =~ /^[fg]$/ ? 'read' : $v) . \"|$h{a}\"",
         "read|g", ""},
        {"our @a; tie @a, 'TA'; $a[1] = 'x'; $run = sub { untie @a }; my $v = $a[1]; "
         "(defined $v ? $v : 'u') . '|' . scalar(@a)",
         "x|0", ""},
    });
}

// The glob that %SIG, %ENV or @ISA names without a reference may be gone
// when an element is made through the container's magic: the element's
// record holds no object then.
TEST_F(OutlivedTargets, ElementMagicOfAContainerWhoseGlobIsGone)
{
    check({
        {"my $n = 'IS' . 'A'; my $i = \\@{\"Foo::$n\"}; delete $Foo::{$n}; tie @$i, 'TA'; $$i[0] = 3; "
         "my $v = $$i[0]; $v",
         "3", ""},
    });
}

// An element read from its container, or made fresh by a local, is used by
// the op after magic has run code that moved the container's storage,
// emptied it, or fetched another element of a tied container (whose fetches
// share one cell).
TEST_F(OutlivedTargets, ElementsUsedAfterTheirContainerChanged)
{
    check({
        {"our @a = (1); tie $a[0], 'TS'; $a[0] = 3; $run = sub { push @a, (1) x 1000 }; my $in; "
         "{ local $a[0] = 5; $in = $a[0]; } join ',', $in, $a[0], scalar @a",
         "5,3,1001", ""},
        {"our @a = (1); tie $a[0], 'TS'; $run = sub { push @a, (1) x 1000 }; my $v = $a[0][1]; "
         "ref($a[0]) . ' ' . scalar @a",
         "ARRAY 1001", ""},
        {"our @a = (1); tie $a[0], 'TS'; $run = sub { push @a, (1) x 1000 }; $a[0][1] = 4; ref $a[0]", "ARRAY", ""},
        {"our @a = (1); tie $a[0], 'TS'; $a[0] = 3; $run = sub { @a = () }; my $in; "
         "{ local $a[0] = 5; $in = $a[0]; } join ',', $in, $a[0], scalar @a",
         ",3,1", ""},
        {"our %h; tie $h{a}, 'TS'; $h{a} = 3; $run = sub { %h = () }; my $in; "
         "{ local $h{a} = 5; $in = $h{a}; } join ',', $in, $h{a}, scalar keys %h",
         ",3,1", ""},
        {"our $x; tie $x, 'TS'; $x = 3; $run = sub { undef *x }; my $in; { local $x = 5; $in = $x; } "
         "$in . ',' . (defined $x ? $x : 'u')",
         ",3", ""},
        {"our @t; tie @t, 'TA'; @t[0, 1, 2] = (7, 8, 9); $run = sub { my $y = $t[2] }; my $in; "
         "{ local $t[0] = 4; $in = $t[0]; } join ',', $in, $t[0], $t[2]",
         "4,7,9", ""},
        {"our %t; tie %t, 'TH'; @t{'a', 'b'} = (7, 8); $run = sub { my $y = $t{b} }; my $in; "
         "{ local $t{a} = 4; $in = $t{a}; } join ',', $in, $t{a}, $t{b}",
         "4,7,8", ""},
        {"our %t; tie %t, 'TH'; @t{'a', 'b', 'c'} = (7, 8, 9); $run = sub { my $y = $t{c} }; my $in; "
         "{ local @t{'a', 'b'} = (4, 5); $in = \"$t{a}$t{b}\"; } join ',', $in, $t{a}, $t{b}",
         "45,7,8", ""},
        {"our @t; tie @t, 'TA'; $run = sub { my $y = $t[2] }; my $v = $t[0][1]; ref tied(@t)->[0]", "ARRAY", ""},
        {"our %t; tie %t, 'TH'; $run = sub { my $y = $t{b} }; my $v = $t{a}{x}; ref tied(%t)->{a}", "HASH", ""},
    });
}

// A substr value whose target's fetch runs code: the target is read once
// for a read, and a store puts in the value's text as it stood when it
// began (a store into the substr value from that code changes nothing
// more: its magic is off while its own store runs).
TEST_F(OutlivedTargets, SubstrOfATargetWhoseReadRunsCode)
{
    check({
        {"package TG; sub TIESCALAR { bless [$_[1]], $_[0] } sub FETCH { $_[0][0] .= \"\\x{101}\" x 50; $_[0][0] } "
         "package main; tie my $s, 'TG', \"\\x{100}bc\"; my $r = \\substr($s, 1, 2); my $v = $$r; $v",
         "bc", ""},
        {"our $s; tie $s, 'TS'; $s = \"\\x{100}bcdef\"; our $r = \\substr($s, 1, 2); "
         "$run = sub { $$r = \"\\x{101}\" x 200 }; $$r = \"\\x{102}yz\"; join ',', map { ord } split //, $s",
         "256,258,121,122,100,101,102", ""},
    });
}

// A store into a vec or pos value reads the value first: its numification
// (overloaded here) may run code that changes the target or frees its
// buffer, and the store then goes into the target as that code left it.
TEST_F(OutlivedTargets, VecAndPosStoresReadTheirValueFirst)
{
    const std::string number = "sub overload::nil {} package O; $OVERLOAD{dummy}++; *{'O::()'} = \\&overload::nil; "
                               "${'O::()'} = undef; *{'O::(0+'} = sub { main::once(); 65 }; package main; "
                               "our $o = bless [], 'O'; our $s = 'abcdefgh'; ";
    check({
        {(number + "my $r = \\vec($s, 6, 8); $run = sub { undef $s }; $$r = $o; "
                   "join ',', map { ord } split //, $s").c_str(),
         "0,0,0,0,0,0,65", ""},
        {(number + "$run = sub { undef $s }; vec($s, 6, 8) = $o; length $s").c_str(), "7", ""},
        {(number + "$run = sub { $s = 'ab' }; pos($s) = $o; pos $s").c_str(), "2", ""},
    });
}

}  // namespace
