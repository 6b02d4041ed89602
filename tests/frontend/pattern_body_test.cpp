// Pattern literals whose body is one constant run and those the sub-lexer
// reads piece by piece: the same patterns, values, lines and messages.
#include "support/eval_fixture.h"

namespace {

class PatternBody : public prxtest::EvalTest {
protected:
    void SetUp() override
    {
        EvalTest::SetUp();
        ASSERT_TRUE(started()) << err_text();
    }
};

TEST_F(PatternBody, ConstantAndInterpolatedBodies)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"my $r = qr/ab+c/i; join ',', map { $_ =~ $r ? 1 : 0 } qw(ABBC ac)", "1,0"},
        {"my $n = () = \"aXbXc\" =~ /X/g; $n", "2"},
        // A body over two lines: the line after it counts them.
        {"my $r = qr/a\n  b/x;\n__LINE__ . ('ab' =~ $r ? 'y' : 'n') . \"$r\"", "3y(?x-ism:a\n  b)"},
        {"join '|', grep { /b/ } qw(abc def bcd)", "abc|bcd"},
        {"('a(b' =~ /a\\(b/ ? 1 : 0) . qr/x(?i)y/", "1(?i-xsm:x(?i)y)"},
        {"my @m = ('k=v; x=y' =~ /(\\w)=(\\w)/g); \"@m \" . __LINE__", "k v x y 1"},
        {"eval 'qr/a(/'; $@ . qr/ab/ . qr'a$b' . qr{x{2}y}ms",
         "Unmatched ( in regex m/a(/.\n(?-xism:ab)(?-xism:a$b)(?ms-xi:x{2}y)"},
        {"my $c = 0; for my $s (qw(ab cd ab)) { $c++ if $s =~ m?a? } $c", "1"},
        {"'abc' =~ /b/; \"$`|$&|$'\"", "a|b|c"},
        {"my $v = 'b'; 'abc' =~ /a${v}c/ ? 'y' : 'n'", "y"},
        {"my $w = ''; local $SIG{__WARN__} = sub { $w .= shift }; $^W = 1; my $u; eval \"\\n\\n\\$u =~ /a/; 1\";"
         " $^W = 0; $w",
         "Use of uninitialized value in pattern match (m//).\n"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

}  // namespace
