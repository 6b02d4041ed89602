// A repeated format line ("~~") whose arguments empty the format target
// every time they are evaluated again: the line before is gone, so the
// check that a repeated line makes headway cannot compare it; from the
// 200th line on such a line dies with "Runaway format" instead of running
// for ever. A target emptied between two calls is no such line.
#include "support/pool_rounds.h"

#include <string>

namespace {

class FormatRepeat : public prxtest::PoolRoundsTest {};

struct Case {
    const char* text;
    const char* value;
};

TEST_F(FormatRepeat, TargetEmptiedByTheArguments)
{
    const Case cases[] = {
        {"format STDOUT =\n~~^<<\ndo { $^A = ''; 'abc' }\n.\nmy $r = eval { write; 1 }; \"[$r] $@\"",
         "[] Runaway format.\n"},
        {"format STDOUT =\n~~^<< ^<<\n$^A = '', do { my $s = 'abc' }\n.\nmy $r = eval { write; 1 }; \"[$r] $@\"",
         "[] Runaway format.\n"},
        // Emptied while the field is used up: the line ends by itself (its
        // last run empties the target and gives nothing).
        {"my $x = 'abcdef'; formline(\"~~^<< ^<<\\n\", $^A = '', $x); \"[$^A]\"", "[]"},
        // Emptied between two calls, after more than 200 lines.
        {"my $t = join '', map { sprintf '%03d', $_ } 1..300; formline(\"~~^<<\\n\", $t); "
         "my $n = () = $^A =~ /\\n/g; $^A = ''; my $u = 'abcdef'; formline(\"~~^<<\\n\", $u); \"$n $^A\"",
         "300   abc\n  def\n"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

}  // namespace
