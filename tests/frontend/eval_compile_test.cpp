// What a string eval's compile makes of its text: the BEGIN blocks of each
// compile, in a queue of its own made by its first BEGIN block, run in order
// and gone with the eval, also when one fails or when evals nest inside
// BEGIN blocks; and pattern literals whose body is one constant run beside
// those the sub-lexer reads piece by piece, giving the same patterns,
// values, lines and messages.
#include "support/eval_fixture.h"

namespace {

struct CompileCase {
    const char* text;
    const char* value;
};

class EvalCompile : public prxtest::StartedEvalTest {
protected:
    template <size_t N>
    void expect_values(const CompileCase (&cases)[N])
    {
        for (const CompileCase& c : cases) {
            prxtest::EvalResult r = eval(c.text);
            EXPECT_EQ(r.error, "") << c.text;
            EXPECT_EQ(r.value, c.value) << c.text;
        }
    }
};

TEST_F(EvalCompile, BeginQueuesOfNestedCompiles)
{
    const CompileCase cases[] = {
        {"$main::o = ''; eval 'BEGIN { $main::o .= 1 } BEGIN { $main::o .= 2 } $main::o .= 3'; $main::o", "123"},
        // An eval inside a BEGIN block of an eval, with BEGIN blocks of its own.
        {"$main::o = ''; eval q{BEGIN { $main::o .= 'a'; eval q{BEGIN { $main::o .= 'b' } $main::o .= 'c'} }"
         " BEGIN { $main::o .= 'd' } $main::o .= 'e'}; $main::o",
         "abcde"},
        // A failing BEGIN ends its compile; the next eval has a queue of its own.
        {"$main::o = ''; eval 'BEGIN { $main::o .= 1 } BEGIN { die \"x\\n\" } BEGIN { $main::o .= 2 }';"
         " my $e = $@; eval 'BEGIN { $main::o .= 3 } 1'; \"$main::o|$e\"",
         "13|x\nBEGIN failed--compilation aborted.\n"},
        // A compile without BEGIN blocks inside one with them.
        {"$main::o = ''; eval q{BEGIN { $main::o .= eval '6 * 7' } BEGIN { $main::o .= '!' }}; $main::o", "42!"},
    };
    expect_values(cases);
}

TEST_F(EvalCompile, ConstantAndInterpolatedPatternBodies)
{
    const CompileCase cases[] = {
        {"my $r = qr/ab+c/i; join ',', map { $_ =~ $r ? 1 : 0 } qw(ABBC ac)", "1,0"},
        {"my $n = () = \"aXbXc\" =~ /X/g; $n", "2"},
        // A body over two lines: the line after it counts them.
        {"my $r = qr/a\n  b/x;\n__LINE__ . ('ab' =~ $r ? 'y' : 'n') . \"$r\"", "3y(?x-ism:a\n  b)"},
        {"join '|', grep { /b/ } qw(abc def bcd)", "abc|bcd"},
        {"('a(b' =~ /a\\(b/ ? 1 : 0) . qr/x(?i)y/", "1(?-xism:x(?i)y)"},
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
    expect_values(cases);
}

// Bodies with backslashes and signs: those whose escapes a pattern keeps as
// written and whose signs interpolate nothing are taken as they were scanned;
// the others (an escape the lexer rewrites, a variable) go through the
// sub-lexer. Both give the pattern text, the matches and the warnings the
// reading of the body gives.
TEST_F(EvalCompile, PatternBodiesWithEscapesAndSigns)
{
    const CompileCase cases[] = {
        {"my $r = qr/\\d{1,2}(st|nd)? [A-Z][a-z]+,? \\d{4}/; \"$r|\" . ('on 2nd May, 1999' =~ $r ? \"$&\" : 'n')",
         "(?-xism:\\d{1,2}(st|nd)? [A-Z][a-z]+,? \\d{4})|2nd May, 1999"},
        {"my $r = qr/\\w+@\\w+\\.\\w+/; \"$r|\" . ('to a@b.cd' =~ $r ? $& : 'n')", "(?-xism:\\w+@\\w+\\.\\w+)|a@b.cd"},
        {"qr/(\\w)\\1\\$\\@\\\\\\/\\(?x\\n\\x41\\t/ . ''", "(?-xism:(\\w)\\1\\$\\@\\\\/\\(?x\\n\\x41\\t)"},
        // "$" at the end or before ")" or "|", "@" before no name: no variable.
        {"join ',', qr/a$/, qr/(b$)|c$|d/, qr/e@ f/, qr/g@/, ('xa' =~ /a$/ ? 1 : 0)",
         "(?-xism:a$),(?-xism:(b$)|c$|d),(?-xism:e@ f),(?-xism:g@),1"},
        // Variables and escapes the lexer rewrites, in the same bodies.
        {"our @a = (1, 2); my $v = 'q'; join ',', qr/\\d$v/, qr/\\d@a/, qr/\\d\\Ux\\E/, qr/\\d\\Qa.b/",
         "(?-xism:\\dq),(?-xism:\\d1 2),(?-xism:\\dX),(?-xism:\\da\\.b)"},
        {"my $w = ''; local $SIG{__WARN__} = sub { $w .= shift }; $^W = 1; my $r = eval 'qr/\\d\\y/'; $^W = 0; \"$r|$w\"",
         "(?-xism:\\dy)|Unrecognized escape \\y passed through.\n"},
        // Two lines with an escape: the line after the body counts them.
        {"my $r = qr/\\d\n\\d/x;\n__LINE__ . ('12' =~ $r ? 'y' : 'n')", "3y"},
    };
    expect_values(cases);
}

// The same bodies taken as they were scanned and read by the sub-lexer: a
// leading "(?:)" sends a body to the sub-lexer and leaves its pattern as it
// was, so the two patterns' texts differ only by it. Each body is one the
// scan keeps as a constant run: each kind of escape a pattern keeps as
// written, and signs that interpolate nothing.
TEST_F(EvalCompile, ConstantBodiesReadAsTheSubLexerReadsThem)
{
    const char* bodies[] = {
        "abc",     "\\d{1,2}\\w+",  "\\$\\@",  "a\\\\b",  "a\\/b",  "\\(x\\)", "(\\w)\\1",
        "\\n\\t\\x41\\e", "\\Z\\z\\A\\b\\B", "a$",  "(b$)|c$|d", "e@ f",  "g@",      "a|$",
        "a{2}[-.]", "\\.\\*\\+\\?\\|", "\\S\\D\\W\\G",
    };
    for (const char* body : bodies) {
        std::string text = std::string("my $a = '' . qr/") + body + "/; my $b = '' . qr/(?:)" + body +
                           "/; substr($b, 0, 12) = '(?-xism:'; $a eq $b ? 'same' : \"$a|$b\"";
        prxtest::EvalResult r = eval(text);
        EXPECT_EQ(r.error, "") << body;
        EXPECT_EQ(r.value, "same") << body;
    }
}

// An operator that reads its operands as scalars takes one item from a
// parenthesised declaration, which its declaring gave list context: the
// last item of a list, the count of an array, none more and never what lies
// under it. A list assignment to a declaration keeps its list.
TEST_F(EvalCompile, DeclaredListsAsScalarOperands)
{
    const CompileCase cases[] = {
        {"my @r = (1, my ($x, $y) + 5); scalar(@r)", "2"},
        {"our ($p, $q) = (3, 4); my @r = (1, our ($p, $q) + 5); join ',', @r", "1,9"},
        {"my $v = my (@a) + 1; $v", "1"},
        {"my @r = (7, -my (@a)); join ',', @r", "7,0"},
        {"my @r = (7, my ($s, $t) . 'x'); join ',', @r", "7,x"},
        {"my $n = (my ($x, $y) = (4, 5)) + 0; $n", "2"},
        {"my $w = 'a'; $w .= my ($u, $v); defined $w ? $w : 'u'", "a"},
        {"my @r = (my ($x, $y) = (4, 5)); scalar(@r)", "2"},
    };
    expect_values(cases);
}

}  // namespace
