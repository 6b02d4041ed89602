// Program texts of the operators evaluated whole, with their exact results.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

// Feeds whole Perl program texts through the interpreter and compares the text of the last value,
// or the error message, with an exact expected string. Each test is a table handed to expect_all
// for results or to expect_errors for failures; the class itself adds nothing to its base. Rows
// declare their own variables with my, and those that end in the bare variable read back what an
// operator stored.
class ArithText : public runtime::TextTable {};

TEST_F(ArithText, ObservableJoins)
{
    // 5000000000.7 is rounded to 5000000001, a multiple of 3, so the result is 0; cutting it to
    // 5000000000 would give 2. The empty field between the two bars is the string repeated -1
    // times.
    const Case cases[] = {
        {"join ',', 7 % -3, -7 % 3, -7 % -3, 7.9 % 3, 5000000000.7 % 3", "-2,2,-1,1,0"},
        {"join '|', 'ab' x 3, 'ab' x -1, join(',', (1, 2) x 2)", "ababab||1,2,1,2"},
    };
    expect_all(cases);
}

// The integer hint is set as the integer pragma would set it: this system
// ships no library of pragmas for use to load.
TEST_F(ArithText, Modulus)
{
    // The hint is set in BEGIN, so it is in force when the rest of the row is compiled. Under it
    // -7 % 2 takes the sign of the left operand, -1 instead of 1, and -7 / 2 is cut toward zero to
    // -3.
    const Case cases[] = {
        {"7 % -3", "-2"},          {"-7 % 3", "2"},         {"-7 % -3", "-1"},
        {"7.9 % 3", "1"},          {"5000000000.7 % 3", "0"}, {"5000000002 % -3", "-2"},
        {"BEGIN { $^H |= 1 } -7 % 2", "-1"}, {"BEGIN { $^H |= 1 } -7 / 2", "-3"},
    };
    expect_all(cases);
}

TEST_F(ArithText, Arithmetic)
{
    const Case cases[] = {
        {"2 ** 10", "1024"},
        {"1 / 4", "0.25"},
        {"7 - 10", "-3"},
        {"3 * 1.5", "4.5"},
        {"my $x; $x -= 1; $x", "-1"},
        {"my $x = 3; $x *= 4; $x", "12"},
        {"my $x = 2; $x **= 3; $x", "8"},
        {"my $x = 7; $x %= 4; $x", "3"},
    };
    expect_all(cases);
}

// ++, -- and the in-place arithmetic at every integer bound: the interpreter's
// 32-bit ones and the 64-bit field's own, which ~0 and the 64-bit unpack
// letters reach. Past a bound the value goes on as a double, never wraps.
TEST_F(ArithText, StepsPastIntegerBounds)
{
// The doubled backslashes leave the escapes for the Perl string to read. The bytes run from lowest
// to highest, so the last one holds the sign.
#define Q_MAX "unpack('q', \"\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x7f\")"
#define Q_MIN "unpack('q', \"\\0\\0\\0\\0\\0\\0\\0\\x80\")"
    // A postfix step still returns the exact old integer, as the $was rows show. The 'wrapped'
    // rows test the sign by itself, which a wrapped signed value would flip.
    const Case cases[] = {
        {"my $m = ~0; $m++; $m", "1.844674407e+19"},
        {"my $m = ~0; ++$m", "1.844674407e+19"},
        {"my $m = ~0; my $was = $m++; $was", "18446744073709551615"},
        {"my $m = ~0; $m--; $m", "18446744073709551614"},
        {"my $m = ~0; $m += 1; $m", "1.844674407e+19"},
        {"my $m = ~0; $m -= -1; $m", "1.844674407e+19"},
        {"my $m = ~0; $m *= 2; $m", "3.689348815e+19"},
        {"my $m = ~0; $m **= 2; $m", "3.402823669e+38"},
        {"my $m = ~0 >> 32; $m++; $m", "4294967296"},
        {"my $m = ~0 >> 32; ++$m; $m + 1", "4294967297"},
        {"my $m = ~0 & 0; $m--; $m", "-1"},
        {"my $m = 2147483647; $m++; $m", "2147483648"},
        {"my $m = 2147483647; ++$m; $m + 1", "2147483649"},
        {"my $m = -2147483648; $m--; $m", "-2147483649"},
        {"my $m = -2147483648; --$m; $m - 1", "-2147483650"},
        {"my $m = " Q_MAX "; $m++; $m", "9.223372037e+18"},
        {"my $m = " Q_MAX "; ++$m", "9.223372037e+18"},
        {"my $m = " Q_MAX "; $m++; $m > 0 ? 'up' : 'wrapped'", "up"},
        {"my $m = " Q_MAX "; $m--; $m", "9223372036854775806"},
        {"my $m = " Q_MAX "; $m += 1; $m", "9.223372037e+18"},
        {"my $m = " Q_MIN "; $m--; $m", "-9.22337204e+18"},
        {"my $m = " Q_MIN "; --$m", "-9.22337204e+18"},
        {"my $m = " Q_MIN "; $m--; $m < 0 ? 'down' : 'wrapped'", "down"},
        {"my $m = " Q_MIN "; my $was = $m--; $was", "-9223372036854775808"},
        {"my $m = " Q_MIN "; $m++; $m", "-9223372036854775807"},
        {"my $m = " Q_MIN "; $m -= 1; $m", "-9.22337204e+18"},
        {"my $m = " Q_MIN "; $m *= 2; $m", "-1.84467441e+19"},
    };
#undef Q_MAX
#undef Q_MIN
    expect_all(cases);
}

TEST_F(ArithText, Repetition)
{
    const Case cases[] = {
        {"'ab' x 3", "ababab"},
        {"'ab' x 0", ""},
        {"'ab' x -1", ""},
        {"my @a = (1, 2) x 3; scalar @a", "6"},
        {"my @a = (1, 2) x 0; scalar @a", "0"},
        {"my $s = 'ab'; $s x= 2; $s", "abab"},
    };
    expect_all(cases);
}

// A list repeated past the 32-bit size is refused, also when the count
// times the items wraps a 64-bit product (2**62 or 2**63 - 1 times).
TEST_F(ArithText, ListRepetitionPastTheSizeIsRefused)
{
    // The limit is 2147483647 items, so 1 times 2147483648 and 2 times 1073741824 are both one too
    // many. 4 times 2**62 is 2**64, which wraps to 0, so a check of the wrapped product alone
    // would let it through.
    const Case cases[] = {
        {"my @a = (1) x 2147483648; 1", "Out of memory during list extend"},
        {"my @a = (1, 2) x 1073741824; 1", "Out of memory during list extend"},
        {"my @a = (1, 2) x 4611686018427387904; 1", "Out of memory during list extend"},
        {"my @a = (1, 2, 3, 4) x 4611686018427387904; 1", "Out of memory during list extend"},
        {"my @a = (1 .. 3) x (~0 >> 1); 1", "Out of memory during list extend"},
    };
    expect_errors(cases);
}

TEST_F(ArithText, ShiftsAndBits)
{
    // On two strings the operators work on bytes: 0x41 | 0x20 is 0x61, an a. With & the shorter
    // string sets the length, so 'ab' & '_' is one byte, 0x61 & 0x5f = 0x41.
    const Case cases[] = {
        {"1 << 64", "1"},
        {"1 << 65", "2"},
        {"-1 >> 1", "9223372036854775807"},
        {"BEGIN { $^H |= 1 } -1 >> 1", "-1"},
        {"'AB' | '  '", "ab"},
        {"'12' | 1", "13"},
        {"'AB' ^ '  '", "ab"},
        {"'ab' & '_'", "A"},
        {"~0", "18446744073709551615"},
        {"BEGIN { $^H |= 1 } ~0", "-1"},
        {"~'ab' eq \"\\x9e\\x9d\" ? 'yes' : 'no'", "yes"},
    };
    expect_all(cases);
}

TEST_F(ArithText, ComparisonsAndNegation)
{
    // False shows as the empty string. '10' lt '9' holds because text is compared, and !'0.0' is
    // false because only '0' and '' are false strings.
    const Case cases[] = {
        {"1 <=> 2", "-1"},
        {"'b' cmp 'a'", "1"},
        {"2 <=> 2", "0"},
        {"10 < 9", ""},
        {"'10' lt '9'", "1"},
        {"3 != 3", ""},
        {"-'foo'", "-foo"},
        {"-'-foo'", "+foo"},
        {"-'+foo'", "-foo"},
        {"-'12'", "-12"},
        {"!'0'", "1"},
        {"!''", "1"},
        {"!'0.0'", ""},
    };
    expect_all(cases);
}

TEST_F(ArithText, OperatorErrors)
{
    // 0.4 is not zero, but % cuts its operands to integers first, so it dies like 0.
    const Case cases[] = {
        {"my $z = 0; 1 / $z", "Illegal division by zero"},
        {"my $z = 0; 1 % $z", "Illegal modulus zero"},
        {"my $z = 0.4; 5 % $z", "Illegal modulus zero"},
        {"BEGIN { $^H |= 1 } my $z = 0; 5 / $z", "Illegal division by zero"},
    };
    expect_errors(cases);
}

}  // namespace
