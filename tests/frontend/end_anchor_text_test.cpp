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

}  // namespace
