// Program texts whose patterns hold a greedy repeat before an end anchor:
// before /m's $ every count is tried, whatever the multi-line flag of the
// op, and before $, \Z and \z the counts that end where they hold; the
// values are those the matcher gives, with the engine's shortcuts and with
// them off (re_shortcuts_off).
#include "support/eval_fixture.h"

namespace {

class EndAnchorText : public prxtest::StartedEvalTest {};

TEST_F(EndAnchorText, RepeatsBeforeAnEndAnchor)
{
    const prxtest::TextCase cases[] = {
        {"my $s = \"a\\nb\\nc\"; $s =~ /a.*(?m:$)\\n/s ? \"$+[0]\" : \"no\"", "4"},
        {"my $s = \"a\\nb\"; $s =~ /.*(?m:$)\\nb/s ? \"$-[0],$+[0]\" : \"no\"", "0,3"},
        {"my $s = \"a\\nb\\nc\"; join '|', $s =~ /([\\s\\S]*)(?m:$)\\n/", "a\nb"},
        {"my $s = \"a\\nb\\nc\"; join '|', $s =~ m'(.*)$\\n'ms", "a\nb"},
        {"my $s = \"a\\nb\\nc\"; $s =~ m'[\\s\\S]*$\\nb' ? 'yes' : 'no'", "no"},
        {"my $s = \"ab\\n\"; $s =~ /([\\s\\S]*)\\Z/; length $1", "3"},
        {"my $s = \"a\\nb\\nc\"; $s =~ s/a.*(?m:$)\\n/X/s; $s", "Xc"},
    };
    expect_values_both_ways(cases);
}

// A literal at a fixed offset from \A before /m's $ (the flag, a switch at
// the top level, or $ under the multi-line flag $*): the line end holds
// before any newline, in a match, a studied subject, //g, s///g and split.
TEST_F(EndAnchorText, LineEndAfterAnAnchoredLiteral)
{
    const prxtest::TextCase cases[] = {
        {"my $s = \"ab\\nx\"; $s =~ /\\Aab$/m ? \"$-[0],$+[0]\" : 'no'", "0,2"},
        {"my $s = \"ab\\nx\"; study $s; $s =~ /\\A.b$/m ? \"$-[0],$+[0]\" : 'no'", "0,2"},
        {"my $s = \"ab\\nab\\nx\"; my $n = ''; $n .= pos($s) . ';' while $s =~ /\\Aab$/mg; $n", "2;"},
        {"my $s = \"ab\\nab\\nx\"; $s =~ s/\\A(?:a|b)b$/X/mg; $s", "X\nab\nx"},
        {"join '|', split /\\Aab\\b$/m, \"ab\\nx\"", "|\nx"},
        {"my $s = \"ab\\nx\"; $s =~ /\\Aab(?m)$/ ? 'yes' : 'no'", "yes"},
        {"my $s = \"ab\\nx\"; local $* = 1; $s =~ /\\Aab$/ ? 'yes' : 'no'", "yes"},
        {"my $s = \"ab\\n\" . ('x' x 3000); $s =~ /\\Aab$/m ? 'yes' : 'no'", "yes"},
        {"my $s = \"ab\\nx\"; $s =~ /\\Aab$/ ? 'yes' : 'no'", "no"},
    };
    expect_values_both_ways(cases);
}

}  // namespace
