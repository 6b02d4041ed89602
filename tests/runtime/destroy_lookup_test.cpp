// The destructor lookup of a freed object follows every change that can give
// its class a DESTROY or an AUTOLOAD after objects of the class were freed
// without one: the method caches left by the earlier lookups never hide a
// destructor defined later, nor keep calling one that is gone.
#include "support/eval_fixture.h"

#include <cstring>
#include <string>

#include "ds/src/prxperl.h"
#include "support/pool_leftovers.h"

namespace {

class DestroyLookup : public prxtest::StartedEvalTest {};

TEST_F(DestroyLookup, DestructorsDefinedAndRemovedAfterObjectsWereFreed)
{
    struct Case {
        const char* text;
        const char* value;  // the log: one letter per destructor call, "|" between phases
    } cases[] = {
        // In the class itself, by a string eval, then deleted.
        {"package C1; sub new { bless {}, shift } package main; $main::log = '';"
         "{ my $o = C1->new } $main::log .= '|';"
         "eval 'sub C1::DESTROY { $main::log .= \"d\" } 1' or die $@; { my $o = C1->new } $main::log .= '|';"
         "delete $C1::{DESTROY}; { my $o = C1->new } $main::log",
         "|d|"},
        // In a parent that @ISA gains and loses.
        {"package P2; sub DESTROY { $main::log .= 'p' } package C2; sub new { bless {}, shift } package main;"
         "$main::log = ''; { my $o = C2->new } $main::log .= '|';"
         "push @C2::ISA, 'P2'; { my $o = C2->new } $main::log .= '|';"
         "@C2::ISA = (); { my $o = C2->new } $main::log",
         "|p|"},
        // In a parent already inherited from, by glob assignment.
        {"package P3; package C3; @C3::ISA = ('P3'); sub new { bless {}, shift } package main;"
         "$main::log = ''; { my $o = C3->new } $main::log .= '|';"
         "*P3::DESTROY = sub { $main::log .= 'g' }; { my $o = C3->new } { my $o = C3->new } $main::log .= '|';"
         "delete $P3::{DESTROY}; { my $o = C3->new } $main::log",
         "|gg|"},
        // In UNIVERSAL.
        {"package C4; sub new { bless {}, shift } package main; $main::log = '';"
         "{ my $o = C4->new } $main::log .= '|';"
         "*UNIVERSAL::DESTROY = sub { $main::log .= 'u' . ref $_[0] if ref $_[0] eq 'C4' };"
         "{ my $o = C4->new } $main::log .= '|';"
         "delete $UNIVERSAL::{DESTROY}; { my $o = C4->new } $main::log",
         "|uC4|"},
        // An AUTOLOAD of the class stands for the missing DESTROY.
        {"package C5; sub new { bless {}, shift } package main; $main::log = '';"
         "{ my $o = C5->new } $main::log .= '|';"
         "eval 'sub C5::AUTOLOAD { $main::log .= \"a:$C5::AUTOLOAD\" } 1' or die $@;"
         "{ my $o = C5->new } $main::log .= '|';"
         "delete $C5::{AUTOLOAD}; { my $o = C5->new } $main::log",
         "|a:C5::DESTROY|"},
        // An AUTOLOAD of a parent, and then a DESTROY of the class itself,
        // which comes first.
        {"package P6; package C6; @C6::ISA = ('P6'); sub new { bless {}, shift } package main;"
         "$main::log = ''; { my $o = C6->new } $main::log .= '|';"
         "eval 'sub P6::AUTOLOAD { $main::log .= \"A:$P6::AUTOLOAD\" } 1' or die $@;"
         "{ my $o = C6->new } $main::log .= '|';"
         "*C6::DESTROY = sub { $main::log .= 'c' }; { my $o = C6->new } $main::log",
         "|A:C6::DESTROY|c"},
        // A named sub assigned to the class's glob, then the glob's code
        // slot emptied.
        {"package C7; sub new { bless {}, shift } sub d7 { $main::log .= 'n' } package main;"
         "$main::log = ''; { my $o = C7->new } $main::log .= '|';"
         "*C7::DESTROY = \\&C7::d7; { my $o = C7->new } $main::log .= '|';"
         "undef *C7::DESTROY; { my $o = C7->new } $main::log",
         "|n|"},
        // The patterns' own class.
        {"$main::log = ''; { my $r = qr/a/ } $main::log .= '|';"
         "*Regexp::DESTROY = sub { $main::log .= 'r' }; { my $r = qr/b/ } $main::log .= '|';"
         "delete $Regexp::{DESTROY}; { my $r = qr/c/ } $main::log",
         "|r|"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// The magic records of pattern objects are cells of the same chunks as the
// globs' magic records: patterns freed among new globs and made again keep
// their own programs and texts, and the globs theirs.
TEST_F(DestroyLookup, PatternAndGlobRecordsTakeEachOthersCells)
{
    prxtest::EvalResult r = eval(
        "my @r = map { qr/x${_}y/ } 1..30; ${\"main::g$_\"} = $_ for 1..30; $r[2 * $_] = undef for 0..14;"
        "my @s = map { qr/z$_/i } 1..30; ${\"main::h$_\"} = -$_ for 1..30; my $ok = 0;"
        "for my $i (1..30) { my $p = $r[$i - 1]; $ok++ if defined $p ? \"x${i}y\" =~ $p && \"a${i}y\" !~ $p"
        " && \"$p\" eq \"(?-xism:x${i}y)\" : $i % 2 }"
        "for my $i (1..30) { $ok++ if \"Z$i\" =~ $s[$i - 1] && \"$s[$i - 1]\" eq \"(?i-xsm:z$i)\" }"
        "for my $i (1..30) { $ok++ if ${\"main::g$i\"} == $i && ${\"main::h$i\"} == -$i }"
        "$ok . ' ' . scalar(grep { defined } @r) . ' ' . ref($s[0])");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, "90 15 Regexp");
}

// A lookup that found no destructor leaves entries in the symbol tables it
// searched, as any method lookup does.
TEST_F(DestroyLookup, MissLeavesTheSearchedEntries)
{
    prxtest::EvalResult r = eval(
        "package C8; sub new { bless {}, shift } package main; my $before = join ',', map { exists $C8::{$_} ? 1 : 0 } "
        "qw(DESTROY AUTOLOAD); { my $o = C8->new } $before . ';' . join ',', map { exists $C8::{$_} ? 1 : 0 } "
        "qw(DESTROY AUTOLOAD)");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, "0,0;1,1");
}


// A freed pattern object's destructor lookup, in an interpreter that has
// made none before, leaves in Regexp:: and UNIVERSAL:: the globs DESTROY and
// AUTOLOAD, empty: no code, no array or hash, an undefined scalar.
TEST_F(DestroyLookup, FreedPatternLeavesEmptyGlobs)
{
    // The interpreter is a copy of the start-up image, as a bridge call's
    // is: the globs the start-up made (their bodies, magic and names reused
    // cells) agreed word for word between the image's two records.
    EXPECT_TRUE(interp_image_ready());
    EXPECT_NE(gcb->image_size, 0u);
    prxtest::EvalResult r = eval(
        "my $before = join ',', sort keys %Regexp::; { my $r = qr/Holmes/ } my @seen;"
        "for my $pkg ('Regexp', 'UNIVERSAL') { for my $name (qw(DESTROY AUTOLOAD)) {"
        "my $g = ${\"${pkg}::\"}{$name}; my $c = *{$g}{CODE}; my $a = *{$g}{ARRAY}; my $h = *{$g}{HASH};"
        "my $s = *{$g}{SCALAR}; push @seen, join ':', $pkg, $name, ref \\$g, defined $c ? 'code' : '-',"
        "defined $a ? 'array' : '-', defined $h ? 'hash' : '-', defined $$s ? 'set' : '-' } }"
        "\"[$before] \" . join(',', sort keys %Regexp::) . ' ' . join ' ', @seen");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value,
              "[] AUTOLOAD,DESTROY Regexp:DESTROY:GLOB:-:-:-:- Regexp:AUTOLOAD:GLOB:-:-:-:- "
              "UNIVERSAL:DESTROY:GLOB:-:-:-:- UNIVERSAL:AUTOLOAD:GLOB:-:-:-:-");
}


// The AUTOLOAD search that follows a destructor not found looks in the same
// stashes the destructor's search did: a parent's AUTOLOAD serves the first
// object freed in a new interpreter; UNIVERSAL's AUTOLOAD stands in for a
// class without @ISA; a "P::SUPER" class inherits P's @ISA; and @ISA or
// UNIVERSAL gained later are followed.
TEST_F(DestroyLookup, AutoloadAfterAMissFollowsTheSameClasses)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        // First in the interpreter: the destructor's search makes every glob
        // it looks at, and the class's @ISA still leads to the parent's AUTOLOAD.
        {"package P0; sub AUTOLOAD { $main::log .= 'p0:' . $P0::AUTOLOAD } package K0; @K0::ISA = ('P0');"
         "sub new { bless {}, shift } package main; $main::log = ''; { my $o = K0->new } $main::log",
         "p0:K0::DESTROY"},
        {"*UNIVERSAL::AUTOLOAD = sub { $main::log .= 'u:' . $main::AUTOLOAD . ';' if ref $_[0] eq 'K1' };"
         "package K1; sub new { bless {}, shift } package main; $main::log = '';"
         "{ my $o = K1->new } { my $o = K1->new } $main::log",
         "u:K1::DESTROY;u:K1::DESTROY;"},
        {"package K2; sub new { bless {}, shift } package main; $main::log = '';"
         "{ my $o = K2->new } $main::log .= '|';"
         "package P2; sub DESTROY { $main::log .= 'p' } package main; @K2::ISA = ('P2');"
         "{ my $o = K2->new } $main::log .= '|'; @K2::ISA = ();"
         "*UNIVERSAL::AUTOLOAD = sub { $main::log .= 'a:' . $main::AUTOLOAD if ref $_[0] eq 'K2' };"
         "{ my $o = K2->new } $main::log",
         "|p|a:K2::DESTROY"},
        {"package R3; sub DESTROY { $main::log .= 'r:' . ref $_[0] } package Q3; @Q3::ISA = ('R3');"
         "package main; $main::log = ''; { my $o = bless {}, 'Q3::SUPER' } $main::log",
         "r:Q3::SUPER"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// A destructor lookup that dies (an @ISA that leads back to its own class)
// dies where the object's last reference went, once: the object then goes
// without a destructor, and is never looked up again, neither by the
// statements after it nor by destruction (each such look-up died again).
TEST_F(DestroyLookup, LookupThatDiesIsNotTriedAgain)
{
    const std::string cls = "package Rec; our @ISA = ('Rec'); package main; ";
    struct Case {
        std::string text;
        const char* value;
        const char* error;  // the beginning of $@ afterwards
    } cases[] = {
        {cls + "my $x = bless {}, 'Rec'; eval { undef $x; 1 }; my $e = $@ =~ /^Recursive/ ? 'rec' : 'none'; "
               "my $r = eval { my $y = [1]; undef $y; 2 }; \"$e|$r|$@\"",
         "rec|2|", ""},
        {cls + "my @o = map { bless {}, 'Rec' } 1 .. 5; my $n = 0; for (1 .. 5) { eval { pop @o; 1 } or $n++ } "
               "\"$n|\" . scalar(@o)",
         "5|0", ""},
        {cls + "{ my $x = bless [], 'Rec'; } 'not reached'", "",
         "Recursive inheritance detected while looking for method 'DESTROY' in package 'Rec'"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_EQ(r.error.substr(0, std::strlen(c.error)), c.error) << c.text;
        EXPECT_EQ(eval("my $t = [1, 2]; undef $t; 'next'").value, "next") << c.text;
    }
}

// Objects of such a class still alive at destruction: each look-up dies
// once, and destruction frees them all.
TEST(DestroyLookupAtDestruction, LookupThatDiesIsNotTriedAgain)
{
    prxtest::TextsDestroyed d = prxtest::evaluate_texts_and_destroy(
        {"package Rec; our @ISA = ('Rec'); package main; our @keep = map { bless {}, 'Rec' } 1 .. 3; "
         "my $x = bless [], 'Rec'; 'made'"});
    EXPECT_EQ(d.values, std::vector<std::string>{"made"});
    EXPECT_EQ(d.left, 0u);
    const std::string message = "Recursive inheritance detected while looking for method 'DESTROY' in package 'Rec'";
    const std::string global = message + " during global destruction.\n";
    EXPECT_EQ(d.err, message + ".\n" + global + global + global);
}

}  // namespace
