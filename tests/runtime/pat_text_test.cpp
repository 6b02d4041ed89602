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

// A run-time pattern's text is compiled again when its kind changes, not
// only its bytes: the same two bytes are one wide character as UTF-8 text
// and two characters as bytes, and a byte text after a UTF-8 one is read as
// bytes. The same holds where the pattern is a qr object's, an operand of
// split or of s///, and for the empty pattern standing for the last one.
// Nothing is logged (a byte text compiled as UTF-8 would be malformed).
TEST_F(PatText, RunTimeTextOfAnotherKindIsCompiledAgain)
{
    const Case cases[] = {
        {R"(my @r; for my $p ("\xc4\xac", chr(300)) { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")", "2 1"},
        {R"(my @r; for my $p (chr(300), "\xc4\xac") { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")", "1 2"},
        {R"(my @r; for my $p ("\xc4\xac", chr(300)) { push @r, ((chr(300) x 2) =~ /^$p+$/ ? 1 : 0) } "@r")", "0 1"},
        {R"(my @r; for my $p (chr(300), "\xe9") { my $s = "\xe9"; push @r, ($s =~ /$p/ ? 1 : 0) } "@r")", "0 1"},
        {R"(my @r; for my $p (chr(300), "\xe9") { push @r, scalar(my @f = split /$p/, "a\xe9b") } "@r")", "1 2"},
        {R"(my @r; for my $p (chr(300), "\xe9") { (my $s = "a\xe9b") =~ s/$p/-/; push @r, $s } join '|', @r)",
         "a\xe9" "b|a-b"},
        {R"(my @r; for my $p ("\xc4\xac", chr(300)) { chr(300) =~ /$p/; push @r, (chr(300) =~ // ? length($&) : 'no') } "@r")",
         "2 1"},
        {R"(my @r; for my $q (qr/\xc4\xac/, qr/${\ chr(300)}/) { push @r, (chr(300) =~ $q ? length($&) : 'no') } "@r")",
         "2 1"},
        {R"(my @r; for my $p (qr/${\ chr(300)}/, "\xc4\xac") { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")",
         "1 2"},
        // Under `use utf8` every text of the op is UTF-8.
        {R"(BEGIN { $^H |= 0x800000 } my @r; for my $p ("\xc4\xac", chr(300)) { push @r, (chr(300) =~ /$p/ ? length($&) : 'no') } "@r")",
         "1 1"},
    };
    expect_all(cases);
    EXPECT_EQ(err_text(), "");
}

}  // namespace
