// Values, subs and containers that running code frees or replaces under
// itself: a sub dropping the last reference to itself, sort's comparator
// replacing *a and *b, containers changed while a loop, map, grep or a
// call still works through their elements. Each text must answer its value
// and leave the interpreter working, with no reference count gone wrong.
#include "runtime/goes_on_fixture.h"

namespace {

class FreedWhileRunning : public goeson::GoesOnTest {
protected:
    void TearDown() override
    {
        // A count gone wrong shows as this warning when the value is freed again.
        EXPECT_EQ(err_text().find("Attempt to free unreferenced"), std::string::npos) << err_text();
        goeson::GoesOnTest::TearDown();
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
        // A comparator that drops itself.
        {"sub cu { undef *cu; my $y = 1; $b <=> $a } join ',', sort cu 1, 3, 2", "3,2,1", ""},
        {"my $c; $c = sub { $c = undef; my $y = 1; $a <=> $b }; join ',', sort $c 3, 1, 2", "1,2,3", ""},
    });
}

// $a and $b hold their items with references, and sort puts *a and *b
// back as they were, whatever the comparator does to them.
TEST_F(FreedWhileRunning, SortComparatorReplacesItsVariables)
{
    check({
        {"join ',', sort { undef *a; 0 } 3, 2, 1", "3,2,1", ""},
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
        // Growth: the loop ends at the array's last element at the start;
        // shrinking is seen at each step.
        {"my @a = (1 .. 3); push @a, $_ for @a; join ',', @a", "1,2,3,1,2,3", ""},
        {"my @a = (1 .. 3); my $n = 0; for (@a) { push @a, $_ if $n++ < 10 } scalar @a", "6", ""},
        {"my @a = (1 .. 5); my $s = ''; for (@a) { pop @a; $s .= $_ } $s", "123", ""},
        {"my @a = (1 .. 3); my $s = ''; for (@a) { $s .= $_; @a = (7, 8, 9, 10) if $_ == 1 } $s", "189", ""},
    });
}

}  // namespace
