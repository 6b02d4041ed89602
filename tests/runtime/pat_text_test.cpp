// Program texts of the pattern ops whose match starts after the subject's
// beginning (a pos value, //g, s///g, split), and of back-references after
// failed tries: the answers are those of a match from the beginning.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class PatText : public runtime::TextTable {};

// ^, \A and \b inside a lookbehind see the subject from its beginning,
// whether the op's own start or the finder's moved on.
TEST_F(PatText, LookbehindsFromALaterStart)
{
    const Case cases[] = {
        {"$_ = 'abc'; pos($_) = 1; /(?<=^a)b/g ? pos($_) : -1", "2"},
        {"$_ = 'abc'; pos($_) = 1; /(?<!^a)b/g ? pos($_) : -1", "-1"},
        {"$_ = 'abc'; pos($_) = 1; /(?<=\\Aa)b/g ? pos($_) : -1", "2"},
        {"$_ = 'abc'; pos($_) = 1; /(?<=\\ba)b/g ? pos($_) : -1", "2"},
        {"$_ = 'abc'; pos($_) = 1; /(?<=\\Ba)b/g ? pos($_) : -1", "-1"},
        {"my $x = 'aXaX'; $x =~ s/(?<=^a)X/Y/g; $x", "aYaX"},
        {"my $x = 'aXaX'; $x =~ s/(?<!^a)X/Y/g; $x", "aXaY"},
        {"my $x = 'a b'; $x =~ s/(?<=\\ba) /_/g; $x", "a_b"},
        {"join ',', 'aXaX' =~ /(?<=^a)X/g", "X"},
        {"join '|', split /(?<=^a)X/, 'aXaX'", "a|aX"},
        {"join '|', split /(?<=\\ba)X/, 'aXaX'", "a|aX"},
    };
    expect_all(cases);
}

TEST_F(PatText, BackReferencesAfterFailedTries)
{
    const Case cases[] = {
        {"'aaaa' =~ /(?:(a+)\\1){2}/ ? \"$&|$1\" : 'none'", "aaaa|a"},
        {"'axay' =~ /(?:(a)x|.)+/ ? \"$&|$1|\" . $-[1] : 'none'", "axay|a|0"},
        {"'abxabd' =~ /(?:(ab)*[x]|\\1d)+/ ? \"$&|$1\" : 'none'", "abxabd|ab"},
        {"'caa' =~ /(?:(a)b|(.))+\\1/ ? $& : 'none'", "none"},
        {"'aa' =~ /(?!(a)b)a\\1/ ? $& : 'none'", "none"},
    };
    expect_all(cases);
}

}  // namespace
