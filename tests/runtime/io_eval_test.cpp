// I/O, tie, write and line reading as program texts evaluated in an
// interpreter made through the bridge: the exact results, the captured
// output and the host's unsupported-function reports they cause.
#include <string>
#include <vector>

#include "support/eval_fixture.h"
#include "support/pool_rounds.h"
#include "support/reports.h"

namespace {

using prxtest::EvalResult;
using Reports = std::vector<std::string>;

class IoEval : public prxtest::EvalTest {
protected:
    void SetUp() override
    {
        EvalTest::SetUp();
        host->messages.clear();
    }
    // The names of the unsupported-function reports so far, in order; cleared.
    Reports reports() { return prxtest::take_unsupported_reports(*host); }
};

TEST_F(IoEval, OutputOpenOfDashPrintsToCapturedOutput)
{
    EvalResult r = eval("open(F, \">-\")");
    EXPECT_EQ(r.value, "1");
    EXPECT_EQ(r.error, "");
    EvalResult p = eval("print F \"to F\\n\"; close(F) ? 'closed' : 'not closed'");
    EXPECT_EQ(p.value, "closed");
    EXPECT_EQ(out_text(), "to F\n");
    EXPECT_TRUE(reports().empty());
}

TEST_F(IoEval, ReadOpenOfAFileFailsAfterItsReports)
{
    EvalResult r = eval("open(IN, '<data.txt') ? 'opened' : 'failed'");
    EXPECT_EQ(r.value, "failed");
    EXPECT_EQ(reports(), (Reports{"FILENO", "FSTAT"}));
    EvalResult p = eval("open(P, '| sort') ? 'opened' : 'failed'");
    EXPECT_EQ(p.value, "failed");
    EXPECT_EQ(reports(), Reports{"PIPE"});
}

TEST_F(IoEval, SysseekYieldsUndef)
{
    EvalResult r = eval("defined(sysseek(STDOUT, 0, 0)) ? 'defined' : 'undef'");
    EXPECT_EQ(r.value, "undef");
    EXPECT_EQ(reports(), (Reports{"FILENO", "LSEEK"}));
}

TEST_F(IoEval, PrintfToAHandle)
{
    EvalResult r = eval("printf STDOUT '%s=%03d;', 'n', 7; printf '%.2f', 0.126");
    EXPECT_EQ(r.value, "1");
    EXPECT_EQ(out_text(), "n=007;0.13");
    EXPECT_TRUE(reports().empty());
}

// The output number format ($#) is the program's text: a directive that
// wants another argument, or another kind, than the one number printed
// finds none (as in sprintf) instead of reading or writing through a C
// argument list that holds only the number.
TEST_F(IoEval, NumberFormatWantingOtherArguments)
{
    const prxtest::TextCase cases[] = {
        {"%.2f", "3.50"},
        {"[%s]", "[3.5]"},
        {"%s|%s|%s|%s", "3.5|||"},
        {"%d-%d-%d", "3-0-0"},
        {"%*d", "  0"},
        {"%n%n%hn%ln<", "<"},
        {"%_%c", "%_\x03"},
        {"%ls", "3.5"},
        {"%.0f%%", "4%"},
    };
    for (const auto& c : cases) {
        clear_captures();
        std::string text = std::string("{ local $# = '") + c.text + "'; print 3.5; } 1";
        EvalResult r = eval(text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(out_text(), c.want) << c.text;
    }
    // The interpreter goes on unharmed.
    EXPECT_EQ(eval("$# = undef; my @a = (1) x 100; scalar @a").value, "100");
}

// printf whose formatting dies (a tied value's fetch, here) or whose
// warning's hook dies leaves no value behind: the text it was formatting
// into was kept only by the op, which the die left.
class IoPool : public prxtest::PoolRoundsTest {};

TEST_F(IoPool, PrintfThatDiesLeavesNothing)
{
    ASSERT_EQ(eval("package TD; sub TIESCALAR { bless [], shift } sub FETCH { die \"fetch\\n\" } "
                   "package main; tie $main::t, 'TD'; 1")
                  .error,
              "");
    const char* texts[] = {
        "my $n = 0; for (1 .. 20) { eval { printf STDERR '%s', $main::t }; $n++ if $@ eq \"fetch\\n\" } $n",
        "local $SIG{__WARN__} = sub { die \"warned\\n\" }; local $^W = 1; my $n = 0; "
        "for (1 .. 20) { eval { printf NOPE '%s', 1 }; $n++ if $@ eq \"warned\\n\" } $n",
    };
    for (const char* text : texts) {
        prxtest::expect_flat_after(text, 4, 1, [&] { EXPECT_EQ(eval(text).value, "20") << text; },
                                   [&] { return live(); });
    }
}

TEST_F(IoEval, WriteWithATopOfPageFormat)
{
    EvalResult r = eval("format STDOUT_TOP =\n"
                 "-- page @< --\n"  // a two-character field
                 "$%\n"
                 ".\n"
                 "format STDOUT =\n"
                 "@<<< @>>\n"
                 "$name, $n\n"
                 ".\n"
                 "$= = 4; $^L = \"^L\\n\";\n"
                 "for (1 .. 5) { $name = \"r$_\"; $n = $_ * 10; write }\n"
                 "'done'");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, "done");
    EXPECT_EQ(out_text(),
              "-- page 1  --\n"
              "r1    10\n"
              "r2    20\n"
              "r3    30\n"
              "^L\n"
              "-- page 2  --\n"
              "r4    40\n"
              "r5    50\n");
}

// sysread and syswrite use the buffer as it stands once their length and
// offset are read: a fetch of the offset or the length that shortens the
// buffer, makes it a reference, frees its text or drops the value itself
// is seen, and no byte comes from where the buffer was (the stale bytes
// went to the captured error text, a reference was lost).
TEST_F(IoEval, ReadAndWriteOperandsThatChangeTheBuffer)
{
    struct Case {
        const char* fetch;    // the body of the tied operand's FETCH
        const char* call;     // the op, $t the tied operand
        const char* value;    // the text's value
        const char* error;    // its $@
        const char* written;  // what syswrite wrote
    };
    const Case cases[] = {
        {"$main::b = [1]; 2", "our $b = 'xyz'; my $n = sysread(STDOUT, $b, $t, 3); \"$n:\" . (ref($b) || $b)", "0:ARR",
         "", ""},
        {"$main::b = 'q'; -1", "our $b = 'xyzw'; my $n = sysread(STDOUT, $b, 1, $t); \"$n:\" . length($b)", "0:0", "", ""},
        {"undef $main::b; 1", "our $b = 'xyzw'; syswrite(STDOUT, $b, 2, $t)", "0", "", ""},
        {"$main::b = 'q'; 1", "our $b = 'xyzwvu'; syswrite(STDOUT, $b, 5, $t)", "", "Offset outside string.\n", ""},
        {"$main::b = 'a' x 10; -3", "our $b = 'xyz'; syswrite(STDOUT, $b, 5, $t)", "3", "", "aaa"},
        {"%main::h = (); 1", "our %h = (k => 'abcdef'); syswrite(STDOUT, $h{k}, 3, $t)", "3", "", "bcd"},
    };
    for (const Case& c : cases) {
        clear_captures();
        std::string text = std::string("package F; sub TIESCALAR { bless [] } sub FETCH { ") + c.fetch +
                           " } package main; tie my $t, 'F'; " + c.call;
        EvalResult r = eval(text);
        EXPECT_EQ(r.value, c.value) << c.call;
        EXPECT_EQ(r.error, c.error) << c.call;
        EXPECT_EQ(err_text(), c.written) << c.call;
    }
}

TEST_F(IoEval, TieOfAScalarAnArrayAHashAndAHandle)
{
    EvalResult def = eval("package Counter;\n"
                 "sub TIESCALAR { my ($class, $start) = @_; my $v = $start; return bless \\$v, $class }\n"
                 "sub FETCH { my $self = shift; return $$self++ }\n"
                 "sub STORE { my ($self, $v) = @_; $$self = $v }\n"
                 "package Squares;\n"
                 "sub TIEARRAY { return bless {}, shift }\n"
                 "sub FETCH { return $_[1] * $_[1] }\n"
                 "sub FETCHSIZE { return 4 }\n"
                 "package Upper;\n"
                 "sub TIEHASH { return bless {}, shift }\n"
                 "sub FETCH { return uc $_[1] }\n"
                 "package Lines;\n"
                 "sub TIEHANDLE { my $class = shift; return bless [@_], $class }\n"
                 "sub READLINE { my $self = shift; return shift @$self }\n"
                 "sub PRINT { my $self = shift; push @$self, join('', @_); return 1 }\n"
                 "package main;\n"
                 "1");
    EXPECT_EQ(def.error, "");
    EvalResult s = eval("tie $c, 'Counter', 5; my $a = $c; my $b = $c; $c = 20; my $d = $c;"
                    " join(',', $a, $b, $d, ref(tied $c), untie($c) ? 'untied' : 'still', defined(tied $c) ? 1 : 0)");
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.value, "5,6,20,Counter,untied,0");
    EvalResult a = eval("tie @sq, 'Squares'; join(',', $sq[3], scalar(@sq), ref(tied @sq))");
    EXPECT_EQ(a.value, "9,4,Squares");
    EvalResult h = eval("tie %up, 'Upper'; my $v = $up{abc}; untie %up; $v . (tied %up ? 'tied' : 'free')");
    EXPECT_EQ(h.value, "ABCfree");
    EvalResult fh = eval("tie *FH, 'Lines', \"one\\n\", \"two\\n\"; my $x = <FH>; my $y = <FH>;"
                     " my $z = <FH>; print FH 'in'; $x . $y . (defined $z ? 'more' : 'end') . ref(tied *FH)");
    EXPECT_EQ(fh.value, "one\ntwo\nendLines");
}

// What tie, tied, untie, dbmopen and dbmclose pass to a class's methods and
// what they yield, each program text in a fresh package of its own.
TEST_F(IoEval, TieOpsAndTheMethodsTheyCall)
{
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        // An object as the class: the constructor is its method.
        {"package T1; sub TIEHASH { my $o = shift; $main::got = ref($o) . ':' . join(',', @_); bless {}, 'T1' }\n"
         "package main; my $o = bless [], 'T1'; tie %h1, $o, 'a', 'b'; \"$main::got \" . ref(tied %h1)",
         "T1:a,b T1"},
        // A constructor that gives no object leaves the variable untied;
        // tie yields what it gave.
        {"package T2; sub TIESCALAR { 5 }\n"
         "package main; my $r = tie $s2, 'T2'; $r . (defined(tied $s2) ? 'tied' : 'untied')",
         "5untied"},
        // Tied to itself: tied yields a new reference to the variable.
        {"package T3; sub TIESCALAR { bless $_[1], $_[0] } sub FETCH { 7 }\n"
         "package main; tie $s3, 'T3', \\$s3; my $t = tied $s3; ref($t) . ($t == \\$s3 ? ' same' : ' other')",
         "T3 same"},
        // UNTIE receives the object's count of other references.
        {"package T4; sub TIESCALAR { bless {}, shift } sub UNTIE { $main::got = \"$_[1]\" }\n"
         "package main; my $o = tie $s4, 'T4'; my $p = $o; untie $s4; $main::got . (tied $s4 ? 'tied' : 'free')",
         "2free"},
        // dbmopen ties to AnyDBM_File: the mode is 2 for permissions 0,
        // and a constructor that gives no object is asked again with 0.
        {"package AnyDBM_File; sub TIEHASH { shift; $main::got .= '(' . join(',', @_) . ')'; 0 }\n"
         "package main; $main::got = ''; my $r = dbmopen(%d5, 'f', 0); \"$r$main::got\"",
         "0(f,2,0)(f,0,0)"},
        // With permissions the mode is 66; dbmclose unties.
        {"package AnyDBM_File; sub TIEHASH { shift; $main::got = join(',', @_); bless {} } sub FETCH { 'v' }\n"
         "package main; dbmopen(%d6, 'g', 0644); my $v = $d6{x}; dbmclose(%d6);"
         " \"$main::got $v \" . (tied %d6 ? 'tied' : 'free')",
         "g,66,420 v free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.value, c.value);
    }
}

TEST_F(IoEval, DbmopenWithoutADbmClassDies)
{
    EvalResult r = eval("eval { dbmopen(%h, 'f', 0644) }; $@");
    EXPECT_EQ(r.value, "No dbm on this machine.\n");
    // Requiring AnyDBM_File.pm looks for the file along @INC.
    for (const std::string& name : reports())
        EXPECT_EQ(name, "STAT");
}

TEST_F(IoEval, ReadingArgvWithNoFiles)
{
    EvalResult r = eval("my $line = <>; (defined $line ? 'line' : 'none') . \":$ARGV\"");
    EXPECT_EQ(r.value, "none:-");
    EXPECT_TRUE(reports().empty());
    EvalResult e = eval("eof() ? 'end' : 'more'");
    EXPECT_EQ(e.value, "end");
}

}  // namespace
