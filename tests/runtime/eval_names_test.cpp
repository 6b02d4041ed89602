// The names a string eval and a pattern object reach by their keys: the
// eval's "_<(eval N)" file glob, made for the eval and gone after it, and the
// Regexp stash that pp_qr blesses into, whatever the main symbol table holds
// under those keys at the time.
#include "support/eval_fixture.h"

#include "ds/src/prxperl.h"

namespace {

class EvalNames : public prxtest::StartedEvalTest {};

TEST_F(EvalNames, PatternObjectsAreBlessedIntoRegexpWhateverTheTableHolds)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        // The stash made by the first pattern object, and found by the next.
        {"my $had = exists $::{'Regexp::'} ? 1 : 0; my $r = qr/a/; my $s = qr/b/;"
         "join ' ', $had, ref $r, ref $s, exists $::{'Regexp::'} ? 1 : 0, ref \\$::{'Regexp::'}",
         "0 Regexp Regexp 1 GLOB"},
        // A plain value under the key becomes the stash's glob.
        {"$::{'Regexp::'} = 5; my $r = qr/c/; join ' ', ref $r, ref \\$::{'Regexp::'}", "Regexp GLOB"},
        // An emptied stash, and one deleted from the table, are made again.
        {"my $r = qr/d/; undef %Regexp::; my $s = qr/e/; delete $::{'Regexp::'}; my $t = qr/f/;"
         "join ' ', ref $s, ref $t, \"$t\"",
         "Regexp Regexp (?-xism:f)"},
        // Methods defined in Regexp before the first object serve it.
        {"package Regexp; sub twice { my $x = \"$_[0]\"; \"$x$x\" } package main; qr/g/i->twice",
         "(?i-xsm:g)(?i-xsm:g)"},
        // The stash's own name is the package's.
        {"my $r = qr/h/; my $n = ''; for my $k (keys %::) { $n = $k if $k =~ /^Regexp/ } $n . ' ' . ref bless {}, 'Regexp'",
         "Regexp:: Regexp"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

TEST_F(EvalNames, TheEvalsFileGlobIsNamedByItsNumberAndGoesAfterIt)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        // Inside the eval its file glob exists and holds the name; outside
        // neither it nor an inner eval's is left (the text itself runs as
        // an eval, whose glob stays while it runs).
        {"my $n; my $v = eval q{ $n = __FILE__; my ($k) = grep { $_ eq \"_<$n\" } keys %::;"
         "join '|', $n, $k, ${$::{$k}}, scalar eval q{ __FILE__ } };"
         "my @left = grep { /^_<\\(eval/ && $_ ne '_<' . __FILE__ } keys %::; $v =~ s/\\d+/N/g;"
         "\"$v \" . scalar @left",
         "(eval N)|_<(eval N)|(eval N)|(eval N) 0"},
        // Consecutive evals take consecutive numbers.
        {"my ($a) = (eval q{ __FILE__ }) =~ /(\\d+)/; my ($b) = (eval q{ __FILE__ }) =~ /(\\d+)/; $b - $a", "1"},
        // A value already under the next eval's key becomes its glob, and the
        // key goes with the eval all the same.
        {"my ($a) = (eval q{ __FILE__ }) =~ /(\\d+)/; my $k = '_<(eval ' . ($a + 1) . ')'; $::{$k} = 'x';"
         "my $f = eval q{ ref \\$::{\"_<\" . __FILE__} }; join ' ', $f, exists $::{$k} ? 1 : 0",
         "GLOB 0"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

}  // namespace
