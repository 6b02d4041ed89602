// Values, subs and containers that running code frees or replaces under
// itself: a sub dropping the last reference to itself, sort's comparator
// replacing *a and *b, containers changed while a loop, map, grep or a
// call still works through their elements. Each text must answer its value
// and leave the interpreter working, with no reference count gone wrong.
#include <string>
#include <vector>

#include "runtime/goes_on_fixture.h"
#include "support/pool_leftovers.h"

namespace {

class FreedWhileRunning : public runtime::GoesOnTest {
protected:
    void TearDown() override
    {
        // A count gone wrong shows as this warning when the value is freed again.
        EXPECT_EQ(err_text().find("Attempt to free unreferenced"), std::string::npos) << err_text();
        runtime::GoesOnTest::TearDown();
    }
};

// The outermost call of a sub holds it until its scope is left, after its
// pad is cleared, however the call ends.
TEST_F(FreedWhileRunning, ASubThatDropsTheLastReferenceToItself)
{
    check({
        {"my $f; $f = sub { $f = undef; my $y = 1; $y }; $f->()", "1", ""},
        {"sub fa { *fa = sub { 3 }; my $y = 1; $y } fa() . fa()", "13", ""},
        {"my $f; $f = sub { $f = undef; my @y = (1, 2); my %h = (a => 1); @y }; join ',', $f->()", "1,2", ""},
        {"my $f; $f = sub { $f = undef; my $y = 1; die \"x\\n\" }; eval { $f->() }; $@", "x\n", ""},
        {"my $f; $f = sub { $f = undef; my $y = 1; return $y + 1 }; $f->()", "2", ""},
        // Recursion: the inner calls drop the outer closure.
        {"my $f; $f = sub { my $n = shift; my $y = $n; if ($n < 3) { $f->($n + 1) } else { $f = undef } $y }; "
         "$f->(0)",
         "0", ""},
        // goto to a sub that frees itself, from a sub that has a pad.
        {"sub gb { undef *gb; my $y = 5; $y } sub fb { my $x = 1; goto &gb } fb()", "5", ""},
        {"my $g; $g = sub { $g = undef; my $y = 6; $y }; sub fc { my $x = 1; goto &$g } fc()", "6", ""},
        // The sub left by goto is the one that dropped itself: the new sub
        // starts while the current statement is still in the old one.
        {"sub AUTOLOAD { undef *AUTOLOAD; *fd = sub { my $z = 2; $z }; my $y = 1; goto &fd } fd() . fd()", "22", ""},
        {"sub fe { undef *fe; my $y = 1; goto &UNIVERSAL::isa } fe([], 'ARRAY') ? 'isa' : 'not'", "isa", ""},
        // Leaving through a loop exit.
        {"my $f; $f = sub { $f = undef; my $y = 1; next }; my $n = 0; for (1, 2) { $n++; $f->() if $f } $n", "2", ""},
        // Calls the interpreter makes: a destructor, a tie method, a warning hook.
        {"package O1; sub new { bless {}, shift } sub DESTROY { *O1::DESTROY = sub { 1 }; my $y = 1; $y } "
         "package main; { my $o = O1->new; } 7",
         "7", ""},
        {"package T1; sub TIESCALAR { bless {}, shift } sub FETCH { *T1::FETCH = sub { 2 }; my $y = 5; $y } "
         "package main; tie my $x, 'T1'; my $v = $x; $v . $x",
         "52", ""},
        {"$SIG{__WARN__} = sub { $SIG{__WARN__} = undef; my $y = 1; $y }; warn 'x'; 3", "3", ""},
        // A format that undefines itself with its handle: the write fails.
        {"format FF =\n@<<<<\ndo { undef *FF; 'x' }\n.\nopen(FF, '>/dev/null'); my $r = write FF; $r ? 1 : 0", "0",
         ""},
        // A comparator that drops itself.
        {"sub cu { undef *cu; my $y = 1; $b <=> $a } join ',', sort cu 1, 3, 2", "3,2,1", ""},
        {"my $c; $c = sub { $c = undef; my $y = 1; $a <=> $b }; join ',', sort $c 3, 1, 2", "1,2,3", ""},
    });
}

// A sub's glob is not counted by the sub: when the glob goes (its package
// entry deleted) while the sub lives on, in a reference or as the sort's
// comparator, the sub no longer names it. caller then gives no name, and a
// call or goto of the sub once undefined dies for want of one.
TEST_F(FreedWhileRunning, ASubOutlivesItsGlob)
{
    check({
        {"sub cg1 { delete $main::{cg1}; my @c = caller(0); $main::n1 = $c[3]; $a <=> $b } "
         "my @r = sort cg1 3, 1, 2; my @j = map { [$_] } 1 .. 50; \"@r [$main::n1]\"",
         "1 2 3 []", ""},
        {"eval q{sub cg2 { my @c = caller(0); $c[3] }}; my $r = \\&{'cg2'}; delete $main::{cg2}; "
         "my @j = map { [$_] } 1 .. 50; '[' . $r->() . ']'",
         "[]", ""},
        {"my $r = sub { my @c = caller(0); $c[3] }; delete $main::{__ANON__}; my @j = map { [$_] } 1 .. 50; "
         "'[' . $r->() . ']'",
         "[]", ""},
        {"eval q{sub cg3 { 1 }}; my $r = \\&{'cg3'}; undef &$r; delete $main::{cg3}; my @j = map { [$_] } 1 .. 50; "
         "eval { $r->() }; $@ =~ /^Undefined subroutine called/ ? 'died' : $@",
         "died", ""},
        {"eval q{sub cg4 { 1 }}; my $r = \\&{'cg4'}; undef &$r; delete $main::{cg4}; my @j = map { [$_] } 1 .. 50; "
         "sub cg5 { goto &$r } eval { cg5() }; $@ =~ /^Goto undefined subroutine/ ? 'died' : $@",
         "died", ""},
        // The glob counts the code that names it: closures of one sub, a
        // sub held by another glob and a sub defined again outlive the glob
        // of their name; a glob whose body another glob shares stays.
        {"my @r = map { my $i = $_; sub { my @c = caller(0); $c[3] . $i } } 1 .. 3; delete $main::{__ANON__}; "
         "my @j = map { [$_] } 1 .. 50; join ',', map { $_->() } @r",
         "1,2,3", ""},
        {"eval q{sub cg6 { my @c = caller(0); $c[3] }}; *cg7 = \\&{'cg6'}; delete $main::{cg6}; "
         "my @j = map { [$_] } 1 .. 50; '[' . cg7() . ']'",
         "[]", ""},
        {"eval q{sub cg8 { my @c = caller(0); $c[3] }}; *cg9 = *cg8; delete $main::{cg8}; "
         "my @j = map { [$_] } 1 .. 50; '[' . &{'cg9'}() . ']'",
         "[main::cg8]", ""},
        {"eval q{sub cga { my @c = caller(0); $c[3] }}; my $r = \\&{'cga'}; { local $^W = 0; eval q{sub cga { 2 }} } "
         "delete $main::{cga}; my @j = map { [$_] } 1 .. 50; '[' . $r->() . ']'",
         "[]", ""},
        // A sub that its undefining leaves with its name, whose pad held
        // the last reference to an object whose destructor deletes that
        // name.
        {"package UfK; sub DESTROY { delete $main::{cgb} } package main; "
         "eval q{{ my $o = bless [], 'UfK'; sub cgb { $o } }}; my $r = \\&{'cgb'}; undef &$r; "
         "my @j = map { [$_] } 1 .. 50; eval { $r->() }; $@ =~ /^Undefined subroutine called/ ? 'died' : $@",
         "died", ""},
        // An AUTOLOAD found through another glob sets that glob's package's
        // $AUTOLOAD once its own glob has gone.
        {"eval q{sub CgB::AUTOLOAD { 'al:' . $CgF::AUTOLOAD }}; *CgF::AUTOLOAD = \\&{'CgB::AUTOLOAD'}; "
         "delete $CgB::{AUTOLOAD}; my @j = map { [$_] } 1 .. 50; CgF::zz()",
         "al:CgF::zz", ""},
    });
}

// A handle names its top-of-page and format globs ($^, $~, the NAME_TOP
// write finds) without counting them: when such a glob goes, the handle
// forgets it, and write looks the format up again or pages no more.
TEST_F(FreedWhileRunning, AHandleOutlivesItsFormatGlobs)
{
    check({
        {"format HT1_TOP =\ntop\n.\nformat HT1B =\nbody\n.\nopen(HT1, '>/dev/null'); select HT1; $~ = 'HT1B'; "
         "$= = 3; write HT1; write HT1; delete $main::{HT1_TOP}; my @j = map { [$_] } 1 .. 50; "
         "my $ok = eval { write HT1; write HT1; write HT1; 1 }; select STDOUT; $ok ? 'wrote' : $@",
         "wrote", ""},
        {"open(HT2, '>/dev/null'); select HT2; $~ = 'HT2F'; select STDOUT; delete $main::{HT2F}; "
         "my @j = map { [$_] } 1 .. 50; eval { write HT2 }; $@ =~ /^Undefined format \"HT2\" called/ ? 'died' : $@",
         "died", ""},
    });
}

// caller from the DB package puts a frame's arguments in @DB::args, which
// holds them: read after the frame has gone they are still the values, and
// they go when @DB::args is filled again or emptied.
TEST_F(FreedWhileRunning, DebuggerArgumentsOutliveTheirFrame)
{
    check({
        {"sub da1 { package DB; my @c = caller(1); 1 } sub da2 { da1() } da2(map { \"z$_\" } 1 .. 3); "
         "my @j = map { [$_] } 1 .. 50; \"@DB::args\"",
         "z1 z2 z3", ""},
        {"sub da3 { package DB; my @c = caller(1); 1 } sub da4 { my $x = shift; da3() } da4('a', 'b'); "
         "my @j = map { [$_] } 1 .. 50; \"@DB::args\"",
         "a b", ""},
        {"package DaO; sub DESTROY { $main::dd .= \"D$_[0][0]\" } package main; "
         "sub da5 { package DB; my @c = caller(1); 1 } sub da6 { da5() } da6(bless [1], 'DaO'); "
         "my $k = ($main::dd || '') . '|'; da6(bless [2], 'DaO'); $k .= $main::dd . '|'; @DB::args = (); "
         "$k . $main::dd",
         "|D1|D1D2", ""},
    });
}

// $a and $b hold their items with references, and sort puts *a and *b
// back as they were, whatever the comparator does to them.
TEST_F(FreedWhileRunning, SortComparatorReplacesItsVariables)
{
    check({
        {"join ',', sort { undef *a; 0 } 3, 2, 1", "3,2,1", ""},
        // A tied item made a string before the sort empties the array
        // that holds the other items.
        {"package T9; sub TIESCALAR { bless {}, shift } sub FETCH { @main::ts = (); 'm' } package main; "
         "our @ts = map { [$_] } 1 .. 5; tie my $t, 'T9'; my @r = sort($t, @ts); "
         "scalar(@r) . ',' . scalar(grep { ref } @r) . ',' . scalar(@ts)",
         "6,5,0", ""},
        {"$a = 'A'; $b = 'B'; my @x = sort { undef *a; undef *b; 0 } 3, 2, 1; join ',', @x, $a, $b",
         "3,2,1,A,B", ""},
        {"$a = 'A'; my @x = sort { *a = \\1; 0 } 3, 2, 1; join ',', @x, $a", "3,2,1,A", ""},
        {"$a = 'A'; my @x = sort { *a = *b; 0 } 3, 2, 1; join ',', @x, $a", "3,2,1,A", ""},
        {"my @x = (3, 2, 1); join ',', (sort { local *b; $a <=> 1 } @x), @x", "3,2,1,3,2,1", ""},
        {"my @x = (3, 2, 1); join ',', (sort { $a = 5; 0 } @x), @x", "3,5,5,3,5,5", ""},
        {"$a = 'A'; my @x = (3, 2, 1); my @y = sort { undef $a; 0 } @x; join ',', @y, @x, $a", "3,,,3,,,A", ""},
        {"sub cw { undef *a; $b <=> 1 } my @x = sort cw 3, 2, 1; join ',', @x", "3,2,1", ""},
        {"$a = 'A'; my @r = eval { sort { die \"d\\n\" } 3, 2, 1 }; join ',', scalar(@r), $a, $@", "0,A,d\n", ""},
        // A "$$" comparator whose @_ came to own its elements or was replaced.
        {"sub cp ($$) { my $r = \\@_; push @_, 1; $_[0] <=> $_[1] } join ',', sort cp 3, 2, 1", "1,2,3", ""},
        {"sub cq ($$) { my $r = \\@_; undef @_; 0 } join ',', sort cq 3, 2, 1", "3,2,1", ""},
        {"sub cr ($$) { *_ = [9]; 0 } join ',', sort cr 3, 2, 1", "3,2,1", ""},
        {"my @k; sub cs ($$) { push @k, \\@_; $_[0] <=> $_[1] } join ',', (sort cs 3, 2, 1), scalar(@k)",
         "1,2,3,3", ""},
        // goto would leave the sort's own scope, which the comparisons need.
        {"sub g2 { $a <=> $b } sub c2 { goto &g2 } my @r = eval { sort c2 3, 1, 2 }; $@",
         "Can't goto subroutine from a sort sub (or similar callback).\n", ""},
        {"sub g3 { 1 } sub f3 { goto &g3 } sub c3 { my @x = f3(); $a <=> $b } join ',', sort c3 3, 1, 2", "1,2,3", ""},
    });
}

// grep's and map's $_ holds each item with a reference, and *_ and its
// scalar are put back as they were, whatever the block does to them (it
// replaces or undefines *_, itself or through a sub; in nested blocks).
TEST_F(FreedWhileRunning, GrepAndMapBlocksReplaceTheirVariable)
{
    check({
        {"join ',', map { *_ = 1; 'x' } 1, 2", "x,x", ""},
        {"join ',', grep { *_ = 1; 1 } 1, 2", "1,2", ""},
        {"$_ = 'U'; my @x = map { undef *_; 0 } 3, 2, 1; join ',', @x, $_", "0,0,0,U", ""},
        {"$_ = 'U'; my $n = grep { undef *_; 1 } 3, 2, 1; join ',', $n, $_", "3,U", ""},
        // What *_ came to share is left alone: the next item goes into the
        // body kept, not into *y's (nor into $1's, which a match reads).
        {"$_ = 'U'; our $y = 'Y'; my @x = map { *_ = *y; $_ } 1, 2; join ',', @x, $_, $y", "Y,Y,U,Y", ""},
        {"sub g { *_ = *z } our $z = 'Z'; join ',', (map { g(); $_ } 1, 2), $z", "Z,Z,Z", ""},
        {"our $z = 'Z'; join ',', (map { my $o = $_; map { *_ = *z; $o . $_ } 1, 2 } 'a', 'b'), $z",
         "aZ,aZ,bZ,bZ,Z", ""},
        {"my @r = map { *_ = 1; 0 } 1, 2; 'abc' =~ /(b)/; $1", "b", ""},
        {"my @a = (1, 2, 3); my @b = map { $_ * 2 } grep { undef *_ if $_ == 2; 1 } @a; join ',', @b, @a",
         "2,4,6,1,2,3", ""},
    });
}

// A foreach over a global whose body lets the glob's body go (undef *_,
// *_ = [], *_ = *z; directly, from a sub, a string eval or an inner loop;
// the loop ending normally, by last or by die): the loop goes on putting
// its items into the body it started with, and its saved value goes back
// there; the glob keeps what the block gave it.
TEST_F(FreedWhileRunning, ForeachBodyReplacesTheGlobOfItsVariable)
{
    check({
        {"for (1) { undef *_ } 1", "1", ""},
        {"our @a = (1, 2); for (@a) { undef *_; $_ = 4 } \"@a\"", "1 2", ""},
        {"our $y = 'Y'; my $s = ''; for $y (1, 2) { $s .= $y; undef *y } $s . (defined $y ? 'd' : 'u')", "1u", ""},
        {"my $n = 0; for (1 .. 3) { *_ = []; $n++ } $n", "3", ""},
        {"our $z = 'Z'; my $s = ''; for (1, 2) { $s .= $_; *_ = *z } $s . '|' . $_ . $z", "1Z|ZZ", ""},
        {"eval { for (1, 2) { undef *_; die \"x\\n\" } }; $@", "x\n", ""},
        {"my $n = 0; for (1, 2) { undef *_; $n++; last } $n", "1", ""},
        {"sub u { undef *_ } my $s = ''; for (1, 2) { $s .= $_; u() } $s", "1", ""},
        {"my $s = ''; for ('a', 'b') { $s .= $_; eval 'undef *_' } $s", "a", ""},
        {"our @g = (1, 2, 3); my $s = ''; for (@g) { $s .= $_; undef *g } $s", "123", ""},
        {"our $q = 'Q'; my $s = ''; for our $q (1, 2) { $s .= $q; *q = \\'k' } $s . $q", "12Q", ""},
        {"my $s = ''; for (1, 2) { $s .= $_; for (3) { undef *_ } } $s", "1", ""},
        // Glob bodies made after the loops reuse what they freed.
        {"undef *i; undef *j; for my $i (1) { undef *i } 1", "1", ""},
    });
}

// A loop, map, grep or call whose container is emptied, freed or grown
// under it.
TEST_F(FreedWhileRunning, ContainersChangedWhileIterated)
{
    check({
        {"my @a = map { [$_] } 1 .. 5; my $s = ''; for (@a) { @a = (); $s .= $_->[0] } $s", "1", ""},
        {"my $r = [map { [$_] } 1 .. 3]; my $s = ''; for my $x (@$r) { undef $r; $s .= $x->[0] } $s", "123", ""},
        {"my $s = ''; for (@{[map { [$_] } 1, 2]}) { $s .= $_->[0] } $s", "12", ""},
        {"my @a = map { [$_] } 1 .. 5; join ',', map { @a = (); $_->[0] } @a", "1,2,3,4,5", ""},
        {"my @a = map { [$_] } 1 .. 5; join ',', map { $_->[0] } grep { undef @a; 1 } @a", "1,2,3,4,5", ""},
        {"my %h = map { $_ => [$_] } 1 .. 5; my $n = 0; while (my ($k, $v) = each %h) { %h = (); $n += ref $v ? 1 : 0 } "
         "$n",
         "1", ""},
        {"my %h = map { $_ => [$_] } 1 .. 5; my $s = 0; for (keys %h) { delete $h{$_}; $s++ } $s . scalar(keys %h)",
         "50", ""},
        {"our @ga = map { [$_] } 1 .. 2; sub fa1 { @ga = (); $_[0][0] } fa1($ga[0])", "1", ""},
        {"our %gh = (x => [5]); sub fh1 { %gh = (); $_[0][0] } fh1($gh{x})", "5", ""},
        {"my $r = [[7]]; sub fr1 { undef $r; $_[0][0] } fr1($$r[0])", "7", ""},
        {"my @a = map { [$_] } 1 .. 5; my $s = ''; for (@a) { splice @a, 0, 3; $s .= $_->[0] } $s", "15", ""},
        {"our @gl = map { [$_] } 1 .. 3; my $s = ''; for (@gl) { local @gl = (9); $s .= $_->[0] } $s", "123", ""},
        {"my @a = map { [$_] } 1 .. 3; my @b = sort { @a = (); $a->[0] <=> $b->[0] } @a; "
         "join ',', map { $_->[0] } @b",
         "1,2,3", ""},
        // The loop reads the array's size at each step: growth and
        // shrinking are both seen.
        {"my @a = (1 .. 3); my $n = 0; for (@a) { push @a, $_ if $n++ < 10 } scalar @a", "13", ""},
        {"my @a = (1 .. 5); my $s = ''; for (@a) { pop @a; $s .= $_ } $s", "123", ""},
        {"my @a = (1 .. 3); my $s = ''; for (@a) { $s .= $_; @a = (7, 8, 9, 10) if $_ == 1 } $s", "18910", ""},
    });
}

// A die, an undefined sub, a method on undef or a loop exit out of a grep
// or map block inside a foreach over a global: the block's $_ stands in the
// loop variable's slot, without a reference, until the block's scope is
// undone, and the loop lets go of its own value, not the block's.
TEST_F(FreedWhileRunning, JumpsOutOfBlocksInsideALoopOverAGlobal)
{
    check({
        {"for (1) { map { die \"x\\n\" } 1 } 1", "", "x\n"},
        {"for (\"a\") { grep { die \"x\\n\" } 1 } 1", "", "x\n"},
        {"our $y = 'v'; for ($y) { map { nosuch() } 1 } 1", "", "Undefined subroutine &main::nosuch called.\n"},
        {"for (1) { grep { undef->m } 2 } 1", "", "Can't call method \"m\" on an undefined value.\n"},
        {"for our $v (1) { map { die \"v\\n\" } $v } 1", "", "v\n"},
        {"local $_ = 'o'; eval { for (1) { for (2) { grep { die \"x\\n\" } 3 } } }; $@ . $_", "x\no", ""},
        {"local $_ = 'o'; for (1) { local $_ = 5; map { die \"y\\n\" } 1 } 1", "", "y\n"},
        {"my $d = 0; sub DD::DESTROY { $d++ } eval { for (bless [], 'DD') { map { die \"x\\n\" } 1 } }; $d", "1",
         ""},
        // Loop exits out of the block take the same way.
        {"local $_ = 'g'; my $s = ''; for (1, 2) { $s .= $_; map { last } 3; $s .= 'no' } \"$s|$_\"", "1|g", ""},
        {"local $_ = 'o'; my $s = ''; for (1, 2) { map { $s .= $_; next } 5, 6; $s .= 'no' } \"$s|$_\"", "55|o", ""},
        {"local $_ = 'o'; my $s = ''; OUT: for (1, 2) { for (3) { map { $s .= $_; last OUT } 4 } } \"$s|$_\"", "4|o",
         ""},
    });
}

// A local of @_ or *_ in a sub called with arguments, or another array or
// glob body put in *_: the caller's @_ comes back after the body's entries
// are undone, whichever way the call ends (a return, the end of the body,
// goto, a loop exit, a die), for a sort's comparator as for a call.
TEST_F(FreedWhileRunning, LocalsOfTheArgumentsInsideACall)
{
    check({
        {"sub f1 { local @_ = (7); 1 } f1(5); \"[@_]\"", "[]", ""},
        {"sub f2 { local *_ = [7]; 1 } f2(5); \"[@_]\"", "[]", ""},
        {"sub f4 { local *_ = [7]; return 2 } f4(5) . \"[@_]\"", "2[]", ""},
        {"sub h5 { \"h@_\" } sub f5 { local @_ = (7); goto &h5 } my $x = f5(5); \"$x [@_]\"", "h5 []", ""},
        {"sub f6 { local @_ = (7); for (1) { last } return \"r@_\" } f6(5) . \"[@_]\"", "r7[]", ""},
        {"sub in8 { local @_ = (2); 0 } sub out8 { in8(1); \"@_\" } out8(8, 9)", "8 9", ""},
        {"sub r1 { *_ = [7]; return 1 } sub r2 { undef *_; 2 } r1(5) . r2(6) . \"[@_]\"", "12[]", ""},
        {"sub h3 { \"h@_\" } sub g3 { local *_ = [7]; goto &h3 } my $x = g3(5); \"$x [@_]\"", "h5 []", ""},
        // Dies, caught in the caller or further out.
        {"sub d1 { local @_ = (7); die \"x\\n\" } eval { d1(5) }; \"[@_]$@\"", "[]x\n", ""},
        {"sub d2 { local *_ = [7]; die \"x\\n\" } eval { d2(5) }; \"[@_]$@\"", "[]x\n", ""},
        {"sub d3 { *_ = [7]; die \"x\\n\" } sub d4 { undef *_; die \"y\\n\" } eval { d3(5) }; eval { d4(6) }; "
         "\"[@_]$@\"",
         "[]y\n", ""},
        {"sub in5 { local *_ = [2]; die \"x\\n\" } sub out5 { eval { in5(1) }; \"@_|$@\" } out5(8, 9)", "8 9|x\n", ""},
        {"sub in6 { local @_ = (2); local *_ = [3]; die \"x\\n\" } sub mid6 { in6(1) } sub out6 { eval { mid6(4) }; "
         "\"@_|$@\" } out6(8, 9)",
         "8 9|x\n", ""},
        {"sub h7 { local *_ = [1]; die \"x\\n\" } sub g7 { local @_ = (2); goto &h7 } eval { g7(5) }; \"[@_]$@\"", "[]x\n",
         ""},
        {"for (1) { sub l8 { local *_ = [7]; last } l8(5) } \"[@_]\"", "[]", ""},
        // Comparators called with their two items in @_.
        {"sub c1 ($$) { my ($x, $y) = @_; local *_ = [7]; $x <=> $y } sub s1 { join(',', sort c1 @_) . \"|@_\" } "
         "s1(3, 1, 2) . \"[@_]\"",
         "1,2,3|3 1 2[]", ""},
        {"sub c2 ($$) { local @_ = (7); die \"x\\n\" } sub s2 { eval { my @s = sort c2 @_ }; \"@_|$@\" } s2(3, 1, 2)",
         "3 1 2|x\n", ""},
        {"sub c3 ($$) { local *_ = [7]; die \"x\\n\" } eval { my @s = sort c3 3, 1, 2 }; \"[@_]$@\"", "[]x\n", ""},
        {"sub c4 ($$) { undef *_; 0 } eval { my @s = sort c4 3, 1, 2 }; \"[@_]\"", "[]", ""},
    });
}

// The same texts through the evaluation entry, each followed by another
// whose entry frees the first one's temporaries: nothing is released twice
// and nothing is left to the pool.
TEST(FreedWhileRunningDestroy, FramesLetGoOfWhatTheyHoldOnce)
{
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"for (1) { map { die \"x\\n\" } 1 } 1", ""},
        {"for ('a') { grep { die \"x\\n\" } 1 } 1", ""},
        {"our $y = 'v'; for ($y) { map { nosuch() } 1 } 1", ""},
        {"for (1) { grep { undef->m } 2 } 1", ""},
        {"for (1) { for (2) { grep { die \"x\\n\" } 3 } } 1", ""},
        {"for (1, 2) { map { last } 3 } 1", "1"},
        {"sub f1 { local @_ = (7); 1 } f1(5); 1", "1"},
        {"sub f2 { local *_ = [7]; 1 } f2(5); 1", "1"},
        // Out of every eval: a die, an exit, the backtracking guard's stop
        // (of a pattern the back-reference keeps to the matcher).
        {"sub d1 { local @_ = (7); die \"x\\n\" } d1(5); 1", ""},
        {"sub d2 { local *_ = [7]; die \"x\\n\" } d2(5); 1", ""},
        {"sub e1 { local *_ = [7]; exit 0 } e1(5); 1", ""},
        {"sub g1 { local *_ = [7]; ('a' x 5000 . 'b') =~ /^(a|aa)*\\1$/ } g1(5); 1", ""},
        {"sub c1 ($$) { local *_ = [7]; exit 0 } my @s = sort c1 3, 1, 2; 1", ""},
    };
    for (const Case& c : cases) {
        prxtest::TextsDestroyed d = prxtest::evaluate_texts_and_destroy({c.text, "2", "3"});
        EXPECT_EQ(d.values, (std::vector<std::string>{c.value, "2", "3"})) << c.text;
        EXPECT_EQ(d.err, "") << c.text;
        EXPECT_EQ(d.left, 0u) << c.text;
    }
}

// Destructors that run while a hash or an array lets its values go, and
// change or free the container under the release.
TEST_F(FreedWhileRunning, DestructorsChangeTheContainerThatReleasesThem)
{
    check({
        {"our %h1; my $n = 0; sub D1::DESTROY { %h1 = () } %h1 = map { $_ => bless([], 'D1') } 1 .. 9; "
         "while (my ($k, $v) = each %h1) { delete $h1{$k}; $n++; last if $n > 50 } $n",
         "1", ""},
        {"our %h2; my $n = 0; sub E1::DESTROY { delete $h2{2}; delete $h2{3} } "
         "%h2 = map { $_ => bless([], 'E1') } 1 .. 9; "
         "while (my ($k) = each %h2) { delete $h2{$k}; $n++; last if $n > 50 } "
         "join ',', $n <= 9 ? 'ended' : $n, scalar(keys %h2)",
         "ended,0", ""},
        // Deleting the iterator's next entry after the current one.
        {"my %h = map { $_ => 1 } 1 .. 50; my @all = keys %h; my $n = 0; "
         "while (my ($k) = each %h) { delete $h{$k}; delete $h{$_} for @all; $n++; last if $n > 100 } $n",
         "1", ""},
        {"our %h3; sub F1::DESTROY { %h3 = () } %h3 = (a => bless([], 'F1'), b => 1, c => 2); delete $h3{a}; "
         "scalar(keys %h3)",
         "0", ""},
        {"my $r; sub K1::DESTROY { undef $r } $r = {map { $_ => bless([], 'K1') } 1 .. 5}; my $n = 0; "
         "while (my ($k) = each %$r) { delete $r->{$k}; $n++; last if $n > 20 } 'done'",
         "done", ""},
        {"my $r; sub L1::DESTROY { undef $r } $r = {map { $_ => bless([], 'L1') } 1 .. 5}; "
         "for (keys %$r) { delete $r->{$_} } 'done'",
         "done", ""},
        {"our %h4; sub H1::DESTROY { $h4{\"n$_[0][0]\"} = bless([$_[0][0] + 1], 'H1') if $_[0][0] < 20 } "
         "%h4 = (a => bless([0], 'H1')); %h4 = (); scalar(keys %h4)",
         "0", ""},
        // The clear itself releases every entry: those its destructors store
        // meanwhile, a thousand spread over the buckets with half deleted,
        // the lazily deleted current one of an iteration, and a hash freed
        // with its last reference.
        {"our %h5; our $d5 = 0; sub J1::DESTROY { $d5++; $h5{\"n$_[0][0]\"} = bless([$_[0][0] + 1], 'J1') "
         "if $_[0][0] < 20 } %h5 = (a => bless([0], 'J1')); %h5 = (); join ',', $d5, scalar(keys %h5)",
         "21,0", ""},
        {"our $d6 = 0; sub M1::DESTROY { $d6++ } my %h = map { $_ => bless([], 'M1') } 1 .. 1000; "
         "delete $h{$_} for 1 .. 500; my $half = $d6; %h = (); join ',', $half, $d6, scalar(keys %h)",
         "500,1000,0", ""},
        {"our $d7 = 0; sub M2::DESTROY { $d7++ } my %h = map { $_ => bless([], 'M2') } 1 .. 10; "
         "my ($k) = each %h; delete $h{$k}; my $before = $d7; %h = (); join ',', $before, $d7",
         "0,10", ""},
        {"our $d8 = 0; sub M3::DESTROY { $d8++ } my $r = {map { $_ => bless([], 'M3') } 1 .. 100}; undef $r; $d8",
         "100", ""},
        {"our @a1; sub I1::DESTROY { splice @a1, 0, 3 } @a1 = map { bless([], 'I1') } 1 .. 9; @a1 = (); scalar @a1",
         "0", ""},
        {"our @a2; sub P1::DESTROY { push @a2, bless([], 'Q1') } @a2 = map { bless([], 'P1') } 1 .. 9; $#a2 = 2; "
         "scalar @a2",
         "3", ""},
        {"my $r; sub V1::DESTROY { undef $r } $r = [map { bless([], 'V1') } 1 .. 9]; $#$r = 1; "
         "defined $r ? 'kept' : 'gone'",
         "gone", ""},
        {"my $r; sub G1::DESTROY { undef $r } $r = [map { bless([], 'G1') } 1 .. 9]; @$r = (); "
         "defined $r ? 'kept' : 'gone'",
         "gone", ""},
        {"our @a3; sub N1::DESTROY { @a3 = () } @a3 = map { bless([], 'N1') } 1 .. 9; splice @a3, 2, 4; scalar @a3",
         "0", ""},
        {"our @a4; sub Z1::DESTROY { unshift @a4, 1 } @a4 = map { bless([], 'Z1') } 1 .. 9; "
         "my $x = splice @a4, 1, 3, 7; scalar @a4",
         "9", ""},
        {"our @a5; sub W1::DESTROY { @a5 = () } @a5 = map { bless([], 'W1') } 1 .. 9; $a5[2] = 1; scalar @a5",
         "0", ""},
    });
}

// A byte pattern matched against a wide subject compiles its wide form,
// with the statement's warnings off meanwhile. A case-insensitive one needs
// a table that cannot be loaded here: the compile dies, and its eval's
// unwinding frees the statement it ran in when that statement is the eval's
// own (a string eval); the warnings came back into the freed statement.
// They now come back with a scope of the compile's own, before the
// statement goes; a statement that stays has its warnings again.
TEST_F(FreedWhileRunning, StatementsWhosePatternCompilesItsWideFormAndDies)
{
    const std::string wide = "my $s = 'a' . chr(300); my $p = \"\\xe9(?i)\\xc4\\xac\"; ";
    check({
        {(wide + "my $r = eval q{ $s =~ /$p/ ? 'match' : 'none' }; "
                 "defined $r ? $r : $@ =~ /^Can't locate utf8.pm/ ? 'no table' : $@").c_str(),
         "no table", ""},
        {(wide + "my @r; for my $q ($p, qr/${\\ chr(300)}/, $p) { my $m = eval { $s =~ /$q/ ? 1 : 0 }; push @r, defined $m ? $m : 'd' } "
                 "\"@r\"").c_str(),
         "d 1 d", ""},
        {(wide + "BEGIN { $^W = 1 } my $w = ''; local $SIG{__WARN__} = sub { $w .= 'w' }; "
                 "my $u; my $r = eval { my $t = \"$u\"; $s =~ /$p/ }; my $t = \"$u\"; $w").c_str(),
         "ww", ""},
    });
}

// The last steps of a string eval's compile (the peephole pass, the walks
// that give its statements their context) may warn, and a warning's handler
// may evaluate a text of its own while the first eval has not yet begun to
// run: the second compile's start op, freed when it ends, was the one the
// first eval ran. Each eval, and a required file, runs its own code.
TEST_F(FreedWhileRunning, AnEvalWhoseCompileEvaluatesAnotherText)
{
    const std::string handler = "our @w = (); local $SIG{__WARN__} = sub { push @w, $_[0]; eval '1' }; ";
    const std::string early = "BEGIN { $^W = 1 } if ($c) { f(1) } sub f ($) { 1 } ";
    check({
        {(handler + "my $r = eval q{" + early + "2}; \"$r:\" . @w").c_str(), "2:1", ""},
        {(handler + "my @r = eval q{" + early + "(3, 4)}; \"@r:\" . @w").c_str(), "3 4:1", ""},
        {(handler + "eval q{BEGIN { $^W = 1 } 'a'}; 'void:' . @w").c_str(), "void:1", ""},
        {(handler + "@INC = (sub { my @l = (q{" + early + "5;}); sub { $_ = shift @l; defined $_ ? 1 : 0 } }); "
                    "my $r = require 'w.pl'; \"$r:\" . @w").c_str(),
         "5:1", ""},
    });
}

}  // namespace
