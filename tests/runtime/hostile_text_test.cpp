// Program texts built to break an assumption of the lexer or a run-time op (a
// length, a count, a size that wraps): each ends in its result, an error an
// eval traps, or the memory wrappers' failure, never in a crash.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class HostileText : public runtime::TextTable {};

// Widths and precisions written with more digits than 64 bits hold: the field
// cannot be had, so the interpreter runs out of memory (it wrote past a
// block sized by a sum that wrapped around).
TEST_F(HostileText, FormatWidthBeyondAnyBlockRunsOutOfMemory)
{
    const char* texts[] = {
        "sprintf '%-18446744073709551615d', 1",
        "sprintf '%18446744073709551615s', 'a'",
        "sprintf '%-v18446744073709551614d', '1.2'",
        "sprintf '%.18446744073709551615d', 1",
        "sprintf '%099999999999999999999999999x', 1",
    };
    for (const char* text : texts) {
        clear_captures();
        prxtest::EvalResult r = eval(text);
        EXPECT_FALSE(r.defined) << text;
        EXPECT_NE(err_text().find("Out of memory!\n"), std::string::npos) << text << " / " << err_text();
    }
}

TEST_F(HostileText, FormatFieldSizes)
{
    const Case cases[] = {
        {"sprintf '%.18446744073709551615s|', 'abc'", "abc|"},
        {"sprintf '%.99999999999999999999s|%3.1s|', 'abc', 'xyz'", "abc|  x|"},
        {"sprintf '%-99999999999999999999999999vd', '1.2'", "%-99999999999999999999999999vd"},
        {"sprintf '%*d|%-*d|', -3, 1, -4, 2", "1  |2   |"},
    };
    expect_all(cases);
}

// index and rindex search for their operand's string whatever the value
// holds: a number, a reference or undef was read as a string body it did
// not have (a wrong position, or a null body read).
TEST_F(HostileText, IndexOperandThatIsNotAStringYet)
{
    const Case cases[] = {
        {"my $x = 3; index 'a3b', $x", "1"},
        {"my $x = 3.5; index 'xa3.5b', $x", "2"},
        {"my @a = (1); index 'a1', $a[0] + 0", "1"},
        {"index 'x', undef", "0"},
        {"my $v; index '', $v", "0"},
        {"my $r = []; index \"x$r\", $r", "1"},
        {"my $x = 3; rindex 'a3b3c', $x", "3"},
    };
    expect_all(cases);
}

// A dump without a label ends the run where it stands (the host cannot
// abort the process): the evaluation then has no result of its own, and
// what lay on the stack was read as one. Later evaluations run as usual.
TEST_F(HostileText, DumpEndsTheRunInsideAnEvaluation)
{
    for (const char* text : {"dump", "1, 2, 3, dump", "my @x = (1) x 50; (@x, dump)", "sub { dump }->()"}) {
        prxtest::EvalResult r = eval(text);
        EXPECT_EQ(r.jump, 0) << text;
        if (std::string(text) == "dump") {
            EXPECT_FALSE(r.defined) << text;
        }
        EXPECT_EQ(eval("6 * 7").value, "42") << "after " << text;
    }
}

// A BER number of infinite or undefined size has more digits than any
// buffer: its digit was no number (undefined conversion), and a NaN's one
// digit was taken for the whole number.
TEST_F(HostileText, BerOfInfinityOrNaNCannotBeCompressed)
{
    const Case cases[] = {
        {"pack 'w', 9**9**9", "Cannot compress integer"},
        {"pack 'w', -(-9**9**9 + 9**9**9)", "Cannot compress integer"},
        {"pack 'w', 1e40", "Cannot compress integer"},
    };
    expect_errors(cases);
    const Case fine[] = {
        {"unpack 'H*', pack 'w', 1e30", "8393f2e4f3a0c6bac0808080808000"},
    };
    expect_all(fine);
}

// A replacement that is the target's own text: the buffer grows under it
// and its text moves as the tail makes room (it was read after being freed).
TEST_F(HostileText, SubstringReplacedByItsOwnString)
{
    const Case cases[] = {
        {"my $s = 'abc'; substr($s, 0, 1, $s); $s", "abcbc"},
        {"my $s = 'abcdef'; substr($s, 1, 4, $s); $s", "aabcdeff"},
        {"my $s = 'abcdef'; substr($s, 4, 2, $s); $s", "abcdabcdef"},
        {"my $s = 'abcdef'; substr($s, 0, 6, $s); $s", "abcdef"},
        {"my $s = 'a' x 10; substr($s, 2, 3, $s) for 1 .. 3; length $s", "59"},
        {"my $s = \"\\x{100}bc\"; substr($s, 1, 1, $s); join '.', map { ord } split //, $s",
         "256.256.98.99.99"},
        {"my $s = \"\\xe9bc\"; my $r = substr($s, 1, 2, $s); $r . '|' . join '.', map { ord } split //, $s",
         "bc|233.233.98.99"},
    };
    expect_all(cases);
}

// A tied value whose fetch replaces another operand of the same op: the op
// had read that operand's text first and went on reading its freed buffer.
TEST_F(HostileText, TiedFetchReplacesAnOperandAlreadyRead)
{
    const std::string tie =
        "package T; sub TIESCALAR { my ($c, $r, $v) = @_; bless [$r, $v], $c } "
        "sub FETCH { ${$_[0][0]} = 'z' x 100; $_[0][1] } package main; ";
    const Case cases[] = {
        {"our $f = '%s-%s'; tie my $t, 'T', \\$f, 'v'; sprintf($f, $t, $t)", "v-v"},
        {"our $j = ':'; tie my $t, 'T', \\$j, 'ab'; sprintf('%*vd', $j, $t)", "97:98"},
        {"our $s = 'abc'; tie my $t, 'T', \\$s, 'v'; ($s cmp $t) . ($s eq $t ? 'y' : 'n')", "-1n"},
        {"our $p = 'A2A2'; tie my $t, 'T', \\$p, 'v'; pack($p, $t, $t)", "v v "},
        {"our $d = 'abcd'; tie my $t, 'T', \\$d, 'a2'; join ',', unpack($t, $d)", "ab"},
        {"our $p = '@<<< @<<<'; tie my $t, 'T', \\$p, 'xy'; $^A = ''; formline($p, $t, $t); $^A", "xy   xy"},
        // The replacement is read before the target: the fetch's new
        // target has no b to replace.
        {"our $s = 'abcb' x 20; tie my $t, 'T', \\$s, 'X'; my $n = ($s =~ s/b/$t/g); "
         "($n || 0) . ':' . length($s) . ':' . ($s =~ tr/z//)",
         "0:100:100"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(tie + c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.want) << c.text;
    }
}

}  // namespace
