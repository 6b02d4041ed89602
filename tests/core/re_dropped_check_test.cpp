// A floating check substring that keeps answering the start it was given
// stops paying for itself and is dropped after many matches; the pattern
// ops go on asking the finder, which then answers without it. Matches
// after the drop must behave as those before it.
#include <gtest/gtest.h>

#include <string>

#include "support/pool_leftovers.h"

namespace {

TEST(EngineDroppedCheck, MatchesAfterTheCheckIsDroppedStillMatch)
{
    struct Case {
        const char* text;
        const char* value;
    };
    // Each pattern matches at the subject's start, so its floating check
    // ("x") does no work and is dropped well before the last round.
    const Case cases[] = {
        {"my $s = (\"ab\" x 20) . \"x\"; my $n = 0; for my $i (1..1000) { $n++ if $s =~ /(?:ab)+?x/ } $n", "1000"},
        {"my $s = (\"ab\" x 20) . \"x\"; my $n = 0; for my $i (1..1000) { $n++ if $s =~ /(ab)+?x/ } $n", "1000"},
        {"my $s = (\"ab\" x 20) . \"x\"; my $n = 0; for my $i (1..1000) { $n++ if $s =~ /(?:ab)+x/ } $n", "1000"},
        {"my $s = (\"ab\" x 20) . \"x\"; my $n = 0; for my $i (1..1000) { $n++ if $s !~ /(?:ab)+?y/ } $n", "1000"},
    };
    for (const Case& c : cases)
        prxtest::expect_nothing_left(c.text, c.value);
}

}  // namespace
