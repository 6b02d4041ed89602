// Program texts that match, substitute and split where the match op's
// finder settles the match or narrows it: the values are those the matcher
// gives, with the engine's shortcuts and with them off (re_shortcuts_off).
#include "support/eval_fixture.h"

namespace {

class MatchText : public prxtest::StartedEvalTest {};

// A pattern that is one literal is taken where the finder finds it. In a
// UTF-8 pattern matched against a UTF-8 subject its least length counts
// characters, not the bytes the match spans: the match is the matcher's
// (it once ended inside a character, and //g in list context died with
// "unaligned end"). The offsets of @- and @+ count characters, as pos()
// does. No case reads $&, which would have every later match of the
// interpreter run by the matcher.
TEST_F(MatchText, FinderAnswersAsTheMatcher)
{
    const prxtest::TextCase cases[] = {
        {"\"Sherlock Holmes\" =~ /Holmes/; join ',', $-[0], $+[0]", "9,15"},
        {"my $p = chr(0x263A) . 'b'; my $s = 'x' . chr(0x263A) . 'by'; $s =~ /$p/; join ',', $-[0], $+[0]", "1,3"},
        {"my $p = chr(0x263A); my $s = 'x' . chr(0x263A) . 'y'; $s =~ /$p/; join ',', $-[0], $+[0]", "1,2"},
        {"my $p = chr(0x263A) . 'b'; my $s = 'x' . chr(0x263A) . 'b' . chr(0x263A) . 'b'; "
         "join ',', map { length } ($s =~ /$p/g)",
         "2,2"},
        {"my $p = chr(0x263A) . 'b'; my $s = chr(0x263A) . 'bx' . chr(0x263A) . 'b'; my $n = 0; "
         "$n .= pos($s) while $s =~ /$p/g; $n",
         "025"},
        {"\"abc\\n\" =~ /abc$/; join ',', $-[0], $+[0]", "0,3"},
        {"join ',', 'aXbXc' =~ /X/g", "X,X"},
        {"my $x = 'aXbXc'; my $n = 0; $n .= pos($x) while $x =~ /X/g; $n", "024"},
        {"'Holmes' =~ /^Holmes/ ? 'yes' : 'no'", "yes"},
        {"'x Holmes' =~ /^Holmes/ ? 'yes' : 'no'", "no"},
        {"my $x = 'aaa'; $x =~ s/a/b/g; $x", "bbb"},
        {"my $x = 'a,b,,c'; join '|', split /,/, $x", "a|b||c"},
        {"join '|', split /ab/, 'xabyabz'", "x|y|z"},
        {"join '|', split /ab$/, \"xyab\\n\"", "xy|\n"},
        {"my @f = split /\\d+/, 'a12b3c'; scalar(@f)", "3"},
        {"'ab' =~ /abc/ ? 'yes' : 'no'", "no"},
    };
    expect_values_both_ways(cases);
}

}  // namespace
