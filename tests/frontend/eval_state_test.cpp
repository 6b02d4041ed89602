// String evals nested in the text being read, in interpolations, in s///e
// and in one another: the reader's place, the line numbers and the compile
// state of the enclosing code come back after each, also after one that
// failed to compile.
#include "support/eval_fixture.h"

namespace {

class EvalState : public prxtest::StartedEvalTest {};

TEST_F(EvalState, EnclosingTextAndCodeComeBack)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        // Each eval's file is named by its number, past one digit.
        {"my $s = ''; for (1..11) { $s .= eval '__FILE__' } $s",
         "(eval 2)(eval 3)(eval 4)(eval 5)(eval 6)(eval 7)(eval 8)(eval 9)(eval 10)(eval 11)(eval 12)"},
        // An eval inside an interpolation inside an eval.
        {"\"a${\\ eval q{ 'b' . qq{c@{[ 1 + 1 ]}} }}d\"", "abc2d"},
        // A failed compile leaves the enclosing text, its lexicals and its
        // line where they were.
        {"my $x = eval '1 +'; 'after' . (defined $x ? 'def' : 'undef')", "afterundef"},
        {"my $z = 7; eval 'my $q = ;'; $z . __LINE__", "71"},
        {"eval q{ \"unterminated }; \"still \" . __LINE__ . ($@ =~ /terminator/ ? \" ok\" : \" bad\")", "still 1 ok"},
        // Lexicals of the enclosing code and of an enclosing eval.
        {"my $a1 = 1; eval q{ my $b1 = 2; eval q{ $a1 + $b1 } }", "3"},
        {"my $v = 5; sub { (eval q{ my $w = $v + 1; $w }) . $v }->()", "65"},
        // An eval in a substitution's replacement code.
        {"my $t = 'xax'; $t =~ s/a/eval q{ \"<\" . uc(\"a\") . \">\" }/e; $t . __LINE__", "x<A>x1"},
        // A here-document after an eval on the same line.
        {"eval \"1\"; <<E . 'x'\nhi\nE\n", "hi\nx"},
        // Lines inside the eval count from its own first line.
        {"my $l = eval \"\\n\\n__LINE__\"; $l . __LINE__", "31"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// A compile reads with "\n" as its record separator whatever $/ holds; a
// BEGIN block that sets $/ reads with the new one from there on, and so
// does the code after the eval.
TEST_F(EvalState, CompileRecordSeparator)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"my $c; eval q{ BEGIN { $c = \"a\\n\"; chomp $c } 1 }; my $d = \"b\\n\"; chomp $d; \"$c|$d\"", "a|b"},
        {"$/ = ':'; my $c; eval q{ BEGIN { $c = \"a\\n:\"; chomp $c; chop $c } 1 }; my $d = \"b:\"; chomp $d; \"$c|$d\"",
         "a|b"},
        {"my $c; eval q{ BEGIN { $/ = ':'; $c = \"a\\n\"; chomp $c } 1 }; my $d = \"b\\n:\"; chomp $d; "
         "\"$c|\" . length($d) . '|' . $/",
         "a\n|2|:"},
        {"$/ = \"\\n\"; my $n = 0; for (1..3) { eval q{ BEGIN { my $c = \"x\\n\"; $n += chomp $c } 1 } } $n . $/", "3\n"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// What a string eval changes around its compile comes back when it ends,
// whether it ran, failed to compile, or died in a BEGIN block midway: the
// package, the file and line of the enclosing statement, its file glob
// (gone from the symbol table: only the running text's own is left), and
// the compile state of an enclosing eval.
TEST_F(EvalState, EntryStateComesBackAfterEachOutcome)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"package P1; my $r = eval q{ BEGIN { our $x = 4 } __PACKAGE__ . $x }; package main; $r . __PACKAGE__ . __LINE__",
         "P14main1"},
        {"package P2; eval q{ BEGIN { die \"no\\n\" } 1 }; my $e = $@; __PACKAGE__ . ':' . $e . __FILE__ . __LINE__",
         "P2:no\nBEGIN failed--compilation aborted.\n(eval 3)1"},
        {"my $n = eval q{ my $k = eval q{ BEGIN { die } }; __FILE__ . __LINE__ }; $n", "(eval 6)1"},
        {"eval q{ 1 }; my @k = grep { /^_<\\(eval/ } keys %main::; scalar(@k)", "1"},
        {"eval q{ BEGIN { die } }; eval q{ 1 +}; my @k = grep { /^_<\\(eval/ } keys %main::; scalar(@k)", "1"},
        {"my $w = eval q{ (eval q{ package Q; BEGIN { 1 } __PACKAGE__ }) . __PACKAGE__ }; $w", "Qmain"},
        {"my $c = 0; for (1 .. 3) { eval q{ BEGIN { $c++ } BEGIN { $c++ } } } $c", "6"},
        // The compile hints: the eval's own, then the enclosing code's again,
        // plain or with the hint hash.
        {"BEGIN { $^H |= 1 } my $a = eval q{ BEGIN { $^H &= ~1 } -7 / 2 }; $a . ':' . (-7 / 2)", "-3.5:-3"},
        {"BEGIN { $^H |= 0x20001; $^H{k} = 1 } my $a = eval q{ BEGIN { $^H &= ~1 } -7 / 2 }; $a . ':' . (-7 / 2)",
         "-3.5:-3"},
        {"my $a = eval q{ BEGIN { $^H |= 1 } -7 / 2 }; $a . ':' . (-7 / 2)", "-3:-3.5"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// A text's bracket and case-modifier stacks are made by their first push:
// texts and sub-lexed pieces that open none, one, or more than the first
// block holds, one after another and nested.
TEST_F(EvalState, LexerStacksMadeOnFirstUse)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"my $a = eval q{ 1 }; my $b = eval q{ (1 + (2 * [3]->[0])) }; $a . $b", "17"},
        {"\"\\Lab\\UcD\\Ee\" . \"\\Uf\" . \"g\"", "abCDeFg"},
        {"my $t = 'xax'; $t =~ s/a/\\U$&\\Ey/; $t =~ s/x/\\L\\uqQ/; $t", "QqAyx"},
        {"my $s = 'ab'; \"${\\ uc $s}\\U${s}\\E-${\\ join '', map { $_ * 2 } 1 .. 2}\"", "ABAB-24"},
        {"my $d = '(' x 130 . '1' . ')' x 130; eval $d", "1"},
        {"my $q = '\\\\U' x 20 . 'a'; eval qq{\"$q\"}", "A"},
        {"(eval q{ \"\\\\Ua\" }) . (eval q{ { 2 } }) . (eval q{ 'b' })", "A2b"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// An evaluation keeps no save entry of its own once it returns, whatever
// its outcome: a caller that opens no scope around it (as this fixture
// does not) finds the save stack where it left it, evaluation after
// evaluation.
TEST_F(EvalState, EvaluationLeavesTheSaveStackAsItFoundIt)
{
    const char* texts[] = {
        "1",
        "qr/Holmes/",
        "my $x = 2; local $main::y = 3; $x + $main::y",
        "1 +",
        "die \"late\\n\"",
        "eval q{ die 1 }; eval q{ 2 +}; 3",
        "BEGIN { die \"early\\n\" }",
        "sub f { $_[0] ? f($_[0] - 1) : eval q{ 4 } } f(3)",
    };
    for (const char* text : texts) {
        int32_t saves = gcb->savestack_ix;
        int32_t scopes = gcb->scope_ix;
        for (int i = 0; i < 3; i++)
            eval(text);
        EXPECT_EQ(gcb->savestack_ix, saves) << text;
        EXPECT_EQ(gcb->scope_ix, scopes) << text;
    }
}

// A warning of the pass over a finished compile (exec followed by a
// statement) is given at the statement the pass stands at, and its handler
// may die, which ends that compile; the enclosing code goes on at its own
// statement, and so does a later compile whose pass warns of nothing.
TEST_F(EvalState, HandlerOfAWarningFromTheFinishedCompile)
{
    prxtest::EvalResult r = eval(
        "my $w = ''; my $r = eval q{ BEGIN { $^W = 1; $SIG{__WARN__} = sub { $w .= (caller(0))[2] . ':' . $_[0];"
        " die \"W\\n\" if $_[0] =~ /Maybe/ } }\n1;\nexec 'nothing-here';\nmy $x = 1;\n2 };\n"
        "my $e = $@; $SIG{__WARN__} = 'DEFAULT'; $^W = 0;\n"
        "(defined $r ? 'def' : 'undef') . \"|$e|$w|\" . __LINE__ . '|'"
        " . (eval q{ BEGIN { $^W = 1 } my $q = 3; exec 'x' if 0; $q } || 'u') . '|' . __LINE__");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value,
              "undef|W\n|4:Statement unlikely to be reached.\n4:\t(Maybe you meant system() when you said exec()?)\n"
              "|7|3|7");
}

// A format's argument lines belong to the text they are read in: a string
// eval compiled while they are open (from a BEGIN block among them) reads
// its own text from the start, and the format goes on after it; a text
// whose format was left open by an error leaves nothing to the next one.
TEST_F(EvalState, FormatArgumentLinesStayWithTheirText)
{
    const prxtest::TextCase cases[] = {
        {"format F1 =\n@<<\ndo { BEGIN { $r1 = eval q{ 1 + 4 } } 1 }\n.\n\"r=$r1 e=$@\"", "r=5 e="},
        {"format F2 =\n@<<\ndo { BEGIN { $r2 = eval q{ my $h = { a => 7 }; $h->{a} } } 1 }\n.\n\"r=$r2 e=$@\"",
         "r=7 e="},
    };
    expect_values(cases);
    const char* left_open[] = {
        "format G1 =\n@<<<\n{ $a\n.\n",
        "format G2 =\n@<<<\n$x{\n.\n1",
        "format G3 =\n@<<<\n\"@{[ \n.\n1",
    };
    for (const char* text : left_open) {
        EXPECT_NE(eval(text).error, "") << text;
        prxtest::EvalResult r = eval("eval \"format H =\\n@<<\\n\\$x\\n.\\n\"; \"r=[$@]\"");
        EXPECT_EQ(r.error, "") << "after " << text;
        EXPECT_EQ(r.value, "r=[]") << "after " << text;
        r = eval("format K =\n@<<\n$x\n.\n'ok'");
        EXPECT_EQ(r.error, "") << "after " << text;
        EXPECT_EQ(r.value, "ok") << "after " << text;
    }
}

}  // namespace
