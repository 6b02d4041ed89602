// The special globs and stashes the interpreter keeps ($@, STDERR, STDIN,
// ARGV, %ENV, @INC, $_, the hint hash, the strict rule's stash) against a
// program that deletes them, clears or undefines the symbol table, or puts a
// read-only or tied value in $@. Each text once crashed the host; each must
// answer and leave the interpreter working, and destruction must still
// leave nothing to the pool.
#include "runtime/goes_on_fixture.h"
#include "support/pool_leftovers.h"

namespace {

class KeptGlobs : public runtime::GoesOnTest {};

// The glob of $@ outlives its name: the die still lands in $@.
TEST_F(KeptGlobs, SymbolTableEmptiedUnderTheErrorGlob)
{
    check({
        {"delete $main::{\"@\"}; eval { die \"x\\n\" }; $@", "x\n", ""},
        {"%main:: = (); eval { die \"x\\n\" }; $@", "x\n", ""},
        {"undef %main::; eval { die \"x\\n\" }; $@", "x\n", ""},
        {"%:: = (); eval { die \"x\\n\" }; eval { die \"y\\n\" }; $@", "y\n", ""},
        {"my $x = \\%main::; %$x = (); eval { die \"y\\n\" }; $@", "y\n", ""},
        {"sub f { undef %main::; 1 } f()", "1", ""},
        {"sub DESTROY { undef %main:: } { my $x = bless [] } eval { die \"z\\n\" }; $@", "z\n", ""},
        {"undef(*@); eval { die \"u\\n\" }; $@", "u\n", ""},
        {"local *@; eval { die \"l\\n\" }; $@", "l\n", ""},
    });
}

// $@ holding a read-only value takes the error all the same, and an eval
// that succeeds empties it, with no die raising the next.
TEST_F(KeptGlobs, ReadOnlyErrorValue)
{
    check({
        {"*@ = \\1; eval { die \"x\\n\" }; $@", "x\n", ""},
        {"*@ = \\1; eval { 1 }; \"[$@]\"", "[]", ""},
        {"*@ = \\1; die \"x\\n\"", "", "x\n"},
        {"*@ = \\1; eval \"1 +\"; $@ =~ /^syntax error/ ? 'compile error' : \"[$@]\"", "compile error", ""},
        {"for $@ (1, 2) { eval { die \"d$@\\n\" } } 'done'", "done", ""},
        {"'a' =~ /(a)/; *@ = \\$1; eval { die \"x\\n\" }; $@", "x\n", ""},
    });
}

// The other kept globs and stashes after the symbol table is gone.
TEST_F(KeptGlobs, OtherKeptGlobsAfterTheSymbolTableIsGone)
{
    check({
        {"%main:: = (); warn \"w\\n\"; 'warned'", "warned", ""},
        {"undef %main::; my $l = <STDIN>; 'read'", "read", ""},
        {"undef %main::; eval \"BEGIN { \\$^H{x} = 1 } 2\"", "2", ""},
        {"undef %main::; for (1, 2) { $s .= $_ } $s", "12", ""},
        {"*{'F'} = *STDIN; my $n = 'F'; my $l = <$n>; delete $main::{F}; eval { die \"x\" }; $@", "x.\n", ""},
        {"*{'F'} = *STDIN; my $n = 'F'; my $l = <$n>; delete $main::{F}; (2 .. 3) ? 'y' : 'n'", "n", ""},
        {"*{'G'} = *STDIN; stat *{'G'}; undef %main::; -r _ ? 'readable' : 'not'", "not", ""},
        {"delete $main::{ENV}; exists $ENV{NOPE} ? 'set' : 'unset'", "unset", ""},
        {"my @x = sort { undef %main::; 0 } 3, 2, 1; join ',', @x", "3,2,1", ""},
        {"package P; @x = sort { delete $P::{a}; delete $P::{b}; $b <=> $a } 1, 2, 3; join ',', @x", "3,2,1", ""},
        {"undef %main::; eval \"use strict; \\$y = 1\"; $@",
         "Can't locate strict.pm in @INC (@INC contains:).\nBEGIN failed--compilation aborted.\n", ""},
    });
}

// A tied $@ whose STORE dies: the die that writes $@ does not raise itself
// again through it; the eval fails and the text goes on.
TEST_F(KeptGlobs, TiedErrorValueWhoseStoreDies)
{
    prxtest::EvalResult r = eval(
        "{ package T; sub TIESCALAR { bless [] } sub FETCH { 'f' } sub STORE { die \"store\\n\" } } "
        "tie $@, 'T'; my $r = eval { die \"x\\n\" }; 'survived'");
    EXPECT_EQ(r.jump, 0);
    EXPECT_EQ(r.value, "survived");
}

// Destruction drops the references it keeps at the right moment: whatever
// the program did to the globs, it leaves nothing to the pool.
TEST(KeptGlobsDestroy, DestructionLeavesNothingToThePool)
{
    const char* const texts[] = {
        "1",
        "delete $main::{\"@\"}; delete $main::{STDERR}; delete $main::{INC}; eval { die \"x\" }; 1",
        "%main:: = (); eval { die \"x\" }; 1",
        "undef %main::; my $x = delete $main::{STDERR}; 1",
        "*@ = \\1; eval { die \"x\" }; 1",
        "delete $main::{\"DB::\"}; delete $main::{\"<none>::\"}; delete $main::{\"CORE::\"}; 1",
    };
    for (const char* text : texts)
        prxtest::expect_nothing_left(text, "1");
}

}  // namespace
