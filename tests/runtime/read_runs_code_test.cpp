// Operands whose reading runs program text (a tied value's fetch, an
// overloaded conversion) that changes, empties or frees another operand of
// the same op, the container it works on, or the frame it returns from: each
// op ends in a result or an error an eval traps, and the interpreter goes on.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

// C ties a scalar to a code value run by each fetch; O and P carry objects
// whose conversions (O: string and number; P: cmp) run the code value they
// hold.
const std::string classes =
    "package C; sub TIESCALAR { bless [$_[1]], $_[0] } sub FETCH { $_[0][0]->() } "
    "package O; *{'O::()'} = sub {}; ${'O::()'} = 1; *{'O::(\"\"'} = *{'O::(0+'} = sub { $_[0][0]->() }; "
    "$O::OVERLOAD{x} = 1; "
    "package P; *{'P::()'} = sub {}; *{'P::(cmp'} = sub { $_[0][0]->() }; $P::OVERLOAD{x} = 1; "
    "package main; ";

class ReadRunsCode : public runtime::TextTable {
protected:
    // Each case's text after the given one.
    template <size_t N>
    void expect_after(const std::string& head, const Case (&cases)[N])
    {
        for (const Case& c : cases) {
            prxtest::EvalResult r = eval(head + c.text);
            EXPECT_EQ(r.error, "") << c.text;
            EXPECT_EQ(r.value, c.want) << c.text;
        }
    }
    template <size_t N>
    void expect_with_classes(const Case (&cases)[N])
    {
        expect_after(classes, cases);
    }
};

// The searched or compared string is read before the other operand, whose
// fetch or conversion replaces it: the op reads the text as it was (it read
// the freed buffer).
TEST_F(ReadRunsCode, OperandReplacedByTheNextOnesReading)
{
    const Case cases[] = {
        {"our $s = 'hello world'; tie my $t, 'C', sub { $s = 'z' x 100; 'wor' }; index($s, $t)", "6"},
        {"our $s = 'hello world'; tie my $t, 'C', sub { $s = 'z' x 100; 'o' }; rindex($s, $t)", "7"},
        {"our $s = 'hello world'; my $o = bless [sub { $s = 'z' x 100; 'wor' }], 'O'; index($s, $o)", "6"},
        {"our $s = 'abc'; my $o = bless [sub { $s = 'z' x 100; 'abd' }], 'O'; ($s cmp $o) . ($s eq $o ? 'y' : 'n')",
         "-1n"},
        {"our $f = '%s-%s'; my $o = bless [sub { $f = 'z' x 100; 'v' }], 'O'; sprintf($f, $o, $o)", "v-v"},
        {"our $p = 'A2A2'; my $o = bless [sub { $p = 'z' x 100; 'v' }], 'O'; pack($p, $o, $o)", "v v "},
        {"our $d = 'abcd'; my $o = bless [sub { $d = 'z' x 100; 'a2' }], 'O'; join ',', unpack($o, $d)", "ab"},
        // substr reads its replacement first, and once.
        {"our $s = 'abcdef'; tie my $t, 'C', sub { $s = 'z' x 4; 'XY' }; substr($s, 1, 2, $t); $s", "zXYz"},
        {"our $s = 'abcdef'; our $u = 'QQ'; tie my $t, 'C', sub { $u = 'z' x 100; 2 }; substr($s, 1, $t, $u); $s",
         "aQQdef"},
    };
    expect_with_classes(cases);
}

// A subscript or a value whose reading drops the last reference to the hash
// or array the op works on, or empties it: the container lives to the end
// of the statement and the subscripts are read before any element is taken.
TEST_F(ReadRunsCode, ContainerDroppedByASubscriptsReading)
{
    const Case cases[] = {
        {"our $r = {a => 1}; tie my $t, 'C', sub { undef $r; 'a' }; $r->{$t}", "1"},
        {"our $r = {a => 1}; my $o = bless [sub { undef $r; 'a' }], 'O'; $r->{$o}", "1"},
        {"our $r = {a => 1}; tie my $t, 'C', sub { undef $r; 'a' }; exists $r->{$t} ? 'y' : 'n'", "y"},
        {"our $r = {a => 1}; tie my $t, 'C', sub { undef $r; 'a' }; delete $r->{$t}", "1"},
        {"our $r = {a => 1}; my $k = $r; tie my $t, 'C', sub { %$r = (); undef $r; 'b' }; $r->{$t} = 5; "
         "join ',', %$k",
         "b,5"},
        {"our %h = (a => 1, b => 2); tie my $t, 'C', sub { %h = (); 'b' }; "
         "join ',', map { defined($_) ? $_ : 'u' } @h{'a', $t}",
         "u,u"},
        {"our $r = {a => 1}; my $k = $r; tie my $t, 'C', sub { undef $r; 'b' }; @$r{$t, 'a'} = (7, 8); "
         "join ',', map { \"$_=$k->{$_}\" } sort keys %$k",
         "a=8,b=7"},
        {"our $r = {a => 1, b => 2}; tie my $t, 'C', sub { undef $r; 'a' }; join ',', delete @$r{$t, 'b'}", "1,2"},
        {"our @a = (1, 2, 3); tie my $t, 'C', sub { @a = (); 1 }; "
         "join ',', map { defined($_) ? $_ : 'u' } @a[0, $t]",
         "u,u"},
        {"our $r = [1, 2]; my $k = $r; tie my $t, 'C', sub { undef $r; 1 }; @$r[$t, 0] = (7, 8); \"@$k\"", "8 7"},
        {"our $r = [5, 6]; tie my $t, 'C', sub { undef $r; 1 }; $r->[$t]", "6"},
        {"our $r = [5, 6]; my $o = bless [sub { undef $r; 1 }], 'O'; $r->[$o]", "6"},
        {"our $r = [5, 6]; tie my $t, 'C', sub { undef $r; 1 }; exists $r->[$t] ? 'y' : 'n'", "y"},
        {"our $r = [5, 6]; tie my $t, 'C', sub { undef $r; 1 }; delete $r->[$t]", "6"},
        {"our $r = [1, 2]; my $k = $r; tie my $t, 'C', sub { undef $r; 3 }; push @$r, $t, $t; \"@$k\"", "1 2 3 3"},
        {"our $r = [1, 2]; my $k = $r; tie my $t, 'C', sub { undef $r; 3 }; unshift @$r, $t; \"@$k\"", "3 1 2"},
        {"our $r = [1, 2, 3]; my $k = $r; tie my $t, 'C', sub { undef $r; 1 }; splice @$r, $t, 1, $t; \"@$k\"",
         "1 1 3"},
    };
    expect_with_classes(cases);
}

// A localized element whose container loses its last other reference during
// the scope: the element is put back before the container goes (it was put
// back into the freed container).
TEST_F(ReadRunsCode, LocalizedElementOfAContainerDroppedMeanwhile)
{
    const Case cases[] = {
        {"our $r = [1]; tie my $t, 'C', sub { undef $r; 'x' }; { local $r->[0] = $t; } defined($r) ? 'd' : 'u'", "u"},
        {"our $r = {a => 1}; tie my $t, 'C', sub { undef $r; 'x' }; { local $r->{a} = $t; } defined($r) ? 'd' : 'u'",
         "u"},
        {"our $r = [1, 2]; { local $r->[1] = 5; undef $r; } defined($r) ? 'd' : 'u'", "u"},
        {"our $r = [1, 2]; my $k = $r; { local $r->[1] = 5; undef $r; } \"@$k\"", "1 2"},
    };
    expect_with_classes(cases);
}

// An overloaded comparison that answers no number (nothing, a string) is
// read as one by sort (a null body was read as an integer).
TEST_F(ReadRunsCode, OverloadedComparisonAnsweringNoNumber)
{
    const Case cases[] = {
        {"my @a = map { bless [sub { () }], 'P' } 1 .. 5; scalar(my @s = sort @a)", "5"},
        {"my @a = map { my $n = $_; bless [sub { 'x' }], 'P' } 1 .. 5; scalar(my @s = sort @a)", "5"},
        {"my $i = 0; my @a = map { bless [sub { $i++ % 2 ? '1e0' : '-1' }], 'P' } 1 .. 9; scalar(my @s = sort @a)",
         "9"},
    };
    expect_with_classes(cases);
}

// A sub's result whose fetch dies: the die unwinds the sub's whole frame, so
// that its depth and pad are put back and a later call starts afresh.
TEST_F(ReadRunsCode, ResultWhoseFetchDies)
{
    const Case cases[] = {
        {"our $die = 1; tie my $t, 'C', sub { die \"fetched\\n\" if $die; 'ok' }; "
         "sub f { my $n = @_; my @l = (1) x 3; $t } my $e = ''; "
         "for (1 .. 3) { eval { my $r = f(1) }; $e .= $@ } "
         "$die = 0; $e . f() . scalar(() = f())",
         "fetched\nfetched\nfetched\nok1"},
        {"our $die = 1; tie my $t, 'C', sub { die \"fetched\\n\" if $die; 'ok' }; "
         "sub g { return ($t, $t) } my @r = eval { g() }; $die = 0; $@ . join ',', g()",
         "fetched\nok,ok"},
        {"tie my $t, 'C', sub { die \"fetched\\n\" }; sub h { my $d = shift; $d ? h($d - 1) : $t } "
         "eval { h(5) }; my $v = eval { h(2) }; $@ . (defined($v) ? $v : 'u')",
         "fetched\nu"},
    };
    expect_with_classes(cases);
}

// A tied array whose size lies past the 32-bit range: reading it whole asks
// for more than can be had and dies with a message an eval traps (the
// highest index wrapped around).
TEST_F(ReadRunsCode, TiedArraySizePastTheIndexRange)
{
    const std::string tie = "package A; sub TIEARRAY { bless [] } sub FETCH { 1 } ";
    const Case cases[] = {
        {"sub A::FETCHSIZE { 2**31 } package main; tie my @t, 'A'; eval { my @r = @t }; $@",
         "Out of memory during array extend.\n"},
        {"sub A::FETCHSIZE { 9**9**9 } package main; tie my @t, 'A'; eval { my @r = @t }; $@",
         "Out of memory during array extend.\n"},
        {"sub A::FETCHSIZE { -2**31 } package main; tie my @t, 'A'; my @r = @t; scalar(@r) . ':' . $#t",
         "0:-2147483648"},
    };
    expect_after(tie, cases);
}

// A tied scalar whose fetch drops the last reference to the scalar itself:
// it lives to the end of the statement (the fetch wrote into it freed).
TEST_F(ReadRunsCode, TiedScalarDroppedByItsOwnFetch)
{
    const Case cases[] = {
        {"our $t; tie $t, 'C', sub { undef *t; 4 }; $t + $t", "8"},
        {"our $t; tie $t, 'C', sub { *t = \\ 5; 4 }; $t . $t", "44"},
    };
    expect_with_classes(cases);
}

// A tied hash's iteration left before its end (last, a die in NEXTKEY) and
// started anew: the new one starts at the first key.
TEST_F(ReadRunsCode, TiedHashIterationLeftBeforeItsEnd)
{
    const std::string tie = "package H; sub TIEHASH { bless [] } sub FIRSTKEY { 'a' } sub FETCH { 1 } ";
    const Case cases[] = {
        {"sub H::NEXTKEY { $_[1] eq 'a' ? 'b' : undef } package main; tie my %h, 'H'; my $n = 0; "
         "for (1 .. 3) { while (my ($k) = each %h) { $n++; last } } $n . ':' . join(',', keys %h)",
         "2:a,b"},
        {"sub H::NEXTKEY { die \"next\\n\" } package main; tie my %h, 'H'; my $e = ''; "
         "for (1 .. 3) { eval { my @k = keys %h }; $e .= $@ } $e",
         "next\nnext\nnext\n"},
    };
    expect_after(tie, cases);
}

// The other operand of a binary op, an assignment's left side or vec's
// string waits on the stack while a tied or overloaded operand is read; the
// reading drops the last reference to it (the op then wrote into it freed).
TEST_F(ReadRunsCode, OperandDroppedByTheOthersReading)
{
    const Case cases[] = {
        {"our $r = [5, 6]; my $k = $r; tie my $t, 'C', sub { undef $r; 1 }; $r->[0] += $t; \"@$k\"", "6 6"},
        {"our $r = [5, 6]; tie my $t, 'C', sub { undef $r; 2 }; $r->[0] * $t", "10"},
        {"our $r = ['ab', 6]; tie my $t, 'C', sub { undef $r; 'cd' }; $r->[0] | $t", "cf"},
        {"our $r = ['ab', 6]; my $o = bless [sub { undef $r; 'cd' }], 'O'; $r->[0] . $o", "abcd"},
        {"our $r = [5, 6]; my $k = $r; tie my $t, 'C', sub { undef $r; 1 }; ($r->[0], $r->[1]) = ($t, $t); "
         "\"@$k\"",
         "1 1"},
        {"our %h = (a => 1); my $o = bless [sub { %h = (); 'k' }], 'O'; %h = ($o, 2, b => 3); "
         "join ',', map { \"$_=$h{$_}\" } sort keys %h",
         "b=3,k=2"},
        {"our $r = ['abc']; my $k = $r; tie my $t, 'C', sub { undef $r; 1 }; vec($r->[0], $t, 8) = 65; $k->[0]",
         "aAc"},
        {"our $r = ['abc']; tie my $t, 'C', sub { undef $r; 1 }; vec($r->[0], $t, 8)", "98"},
        {"our $r = ['abc', 6]; tie my $t, 'C', sub { undef $r; 1 }; substr($r->[0], $t, 1)", "b"},
        {"our $r = ['abc', 6]; tie my $t, 'C', sub { undef $r; 1 }; my $x = \\ substr($r->[0], 0, $t); "
         "$$x = 'Q'; $$x",
         "Q"},
        {"our $r = ['a,b,c', 6]; tie my $t, 'C', sub { undef $r; 2 }; join '|', split /,/, $r->[0], $t", "a|b,c"},
    };
    expect_with_classes(cases);
}

// A tied array whose own methods drop the last reference to it: it lives to
// the end of the statement (the op went on with it freed).
TEST_F(ReadRunsCode, TiedArrayDroppedByItsOwnMethods)
{
    const std::string tie =
        "package A; sub TIEARRAY { bless [] } sub FETCH { $_[1] } sub POP { undef $main::r; 7 } "
        "sub FETCHSIZE { undef $main::r if $main::drop; 3 } package main; our $r = []; tie @$r, 'A'; ";
    const Case cases[] = {
        {"our $drop = 1; my @c = @$r; join ',', @c", "0,1,2"},
        {"our $drop = 1; $#$r", "2"},
        {"our $drop = 1; join ',', @$r[0, -1]", "0,2"},
        {"our $drop = 0; pop @$r", "7"},
    };
    expect_after(tie, cases);
}

// untie, or a tie over a tie, lets the old tie object go; its destructor
// drops the last reference to the variable, which the op goes on with.
TEST_F(ReadRunsCode, TiedVariableDroppedByTheOldTiesDestructor)
{
    const std::string tie =
        "package D; sub TIESCALAR { bless [] } sub TIEARRAY { bless [] } sub TIEHASH { bless [] } "
        "sub FETCH { 1 } sub FETCHSIZE { 0 } sub DESTROY { undef *main::t } package main; our ($t, @t, %t); ";
    const Case cases[] = {
        {"tie $t, 'D'; untie $t; 'ok'", "ok"},
        {"tie $t, 'D'; tie $t, 'D'; untie $t; 'ok'", "ok"},
        {"tie @t, 'D'; untie @t; 'ok'", "ok"},
        {"tie %t, 'D'; tie %t, 'D'; 'ok'", "ok"},
    };
    expect_after(tie, cases);
}

// An untie in a method that runs on the variable itself (a scalar's FETCH
// and STORE, an array's FETCHSIZE and CLEAR, a hash's CLEAR) ends the tie
// (it was let go, the variable tied on). The op goes on with the plain
// variable: the size the method gave stands, and counts no elements that
// are not there (a copy read past the array's end, a pop took an element of
// none).
TEST_F(ReadRunsCode, TieEndedByItsOwnMethod)
{
    const std::string tie =
        "package U; sub TIESCALAR { bless [], $_[0] } sub TIEARRAY { bless [], $_[0] } "
        "sub TIEHASH { bless [], $_[0] } sub FETCH { untie $main::s; 'f' } sub STORE { untie $main::s } "
        "sub FETCHSIZE { untie @main::a; 3 } sub CLEAR { untie @main::a; untie %main::h } sub EXTEND {} "
        "package main; our ($s, @a, %h); ";
    const std::string state = "my $tied = sub { $_[0] ? 'tied' : 'untied' }; ";
    const Case cases[] = {
        {"tie $s, 'U'; my $v = $s; join ',', $v, $tied->(tied $s), $s", "f,untied,f"},
        {"tie $s, 'U'; $s = 5; join ',', $tied->(tied $s), $s", "untied,5"},
        {"tie @a, 'U'; my $n = @a; join ',', $n, $tied->(tied @a), scalar(@a)", "3,untied,0"},
        {"tie @a, 'U'; my @c = @a; join ',', scalar(@c), (map { defined $_ ? $_ : 'u' } @c), $tied->(tied @a)",
         "3,u,u,u,untied"},
        {"tie @a, 'U'; my $x = pop @a; join ',', (defined $x ? $x : 'u'), $tied->(tied @a)", "u,untied"},
        {"tie @a, 'U'; my $x = shift @a; join ',', (defined $x ? $x : 'u'), $tied->(tied @a)", "u,untied"},
        {"tie @a, 'U'; @a = (1, 2); join ',', $tied->(tied @a), @a", "untied,1,2"},
        {"tie %h, 'U'; %h = (k => 2); join ',', $tied->(tied %h), %h", "untied,k,2"},
        // Untied, @ISA keeps its own magic.
        {"tie @Foo::ISA, 'U'; *a = \\@Foo::ISA; my $x = pop @Foo::ISA; my @c = @Foo::ISA; "
         "join ',', (defined $x ? $x : 'u'), scalar(@c), $tied->(tied @Foo::ISA)",
         "u,0,untied"},
    };
    expect_after(tie + state, cases);
}

}  // namespace
