// Offsets, indexes and lengths past the interpreter's 32-bit integer range:
// a double, a text or a wide integer field there is never cut to another
// place. A write that cannot reach the place named is refused; a read or a
// bound that the saturated number gives alike keeps its answer.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class OffsetRange : public runtime::TextTable {};

// 2**40 as a 64-bit integer field.
#define WIDE "unpack('q', \"\\0\\0\\0\\0\\0\\1\\0\\0\")"

TEST_F(OffsetRange, WritesPastTheRangeAreRefused)
{
    const Case cases[] = {
        {"my $v = ''; vec($v, 2**32 + 8, 1) = 1; 1", "Assigning to offset past the integer range in vec"},
        {"my $v = ''; vec($v, 2**31, 1) = 1; 1", "Assigning to offset past the integer range in vec"},
        {"my $v = ''; vec($v, '4294967304', 1) = 1; 1", "Assigning to offset past the integer range in vec"},
        {"my $v = ''; vec($v, " WIDE ", 1) = 1; 1", "Assigning to offset past the integer range in vec"},
        {"my $v = ''; my $o = 2**32; vec($v, $o, 8) |= 1; 1", "Assigning to offset past the integer range in vec"},
        {"my $v = ''; vec($v, -2**32, 1) = 1; 1", "Assigning to negative offset in vec"},
        {"my $s = 'abcdef'; substr($s, -2**32, 2**32 + 2) = 'X'; $s", "substr outside of string"},
        {"my $s = 'abcdef'; substr($s, -2**32, 2**32 + 2, 'X'); $s", "substr outside of string"},
        {"my $s = 'abcdef'; substr($s, 2**32, 1) = 'X'; $s", "substr outside of string"},
        {"my @a = (1, 2, 3); $a[2**32] = 'x'; 1", "Out of memory during array extend"},
        {"my @a = (1, 2, 3); $a[3e9] = 'x'; 1", "Out of memory during array extend"},
        {"my $r = [1, 2, 3]; $r->[" WIDE "] = 'x'; 1", "Out of memory during array extend"},
        {"my @a = (1, 2, 3); @a[0, 2**32] = ('x', 'y'); 1", "Out of memory during array extend"},
        {"my @a = (1, 2, 3); sub f { $_[0] = 'y' } f($a[2**32]); 1", "Out of memory during array extend"},
        {"my @a = (1 .. 5); $#a = 2**32; 1", "Out of memory during array extend"},
        {"my @a = (1 .. 5); $#a = 3e9; 1", "Out of memory during array extend"},
    };
    expect_errors(cases);
}

TEST_F(OffsetRange, NothingLandsElsewhere)
{
    const Case cases[] = {
        {"my $v = ''; eval { vec($v, 2**32 + 8, 1) = 1 }; length $v", "0"},
        {"my $v = 'abc'; vec($v, 2**32 + 8, 1)", "0"},
        {"my @a = (1, 2, 3); eval { $a[2**32] = 'x' }; \"@a\"", "1 2 3"},
        {"my @a = (1, 2, 3); eval { @a[0, 2**32] = ('x', 'y') }; \"@a\"", "1 2 3"},
        {"my @a = (1 .. 5); eval { $#a = 2**32 }; scalar @a", "5"},
        {"my @a = (1 .. 5); $#a = -3e9; scalar @a", "0"},
        {"my @a = (1, 2, 3); defined $a[2**32] ? 'there' : 'none'", "none"},
        {"my @a = (1, 2, 3); exists $a[2**32] ? 'there' : 'none'", "none"},
        {"my @a = (1, 2, 3); delete $a[2**32]; \"@a\"", "1 2 3"},
        {"my @a = (1, 2, 3); my @b = @a[2**32, 0]; defined $b[0] ? 'there' : 'none'", "none"},
        {"my @a = (1 .. 5); splice(@a, 2**32, 1, 'x'); \"@a\"", "1 2 3 4 5 x"},
        {"my @a = (1 .. 5); splice(@a, 3e9, 0, 'x'); \"@a\"", "1 2 3 4 5 x"},
        {"my @a = (1 .. 5); splice(@a, 1, 3e9); \"@a\"", "1"},
        {"my @a = (1 .. 5); splice(@a, 1, 2147483647); \"@a\"", "1"},
        {"my @a = (1 .. 5); splice(@a, 1, -2**32, 'x'); \"@a\"", "1 x 2 3 4 5"},
        {"my $s = 'abcdef'; substr($s, -2147483648, 2**32)", "abcdef"},
        {"my $s = 'abcdef'; substr($s, -2, 2**40)", "ef"},
        {"my $s = 'abcdef'; substr($s, -2**32)", "abcdef"},
        {"my $s = 'abcdef'; defined substr($s, -2**32, 2**32 + 2) ? 'inside' : 'outside'", "outside"},
        {"my $s = 'abcdef'; substr($s, 1, 2**32, 'X'); $s", "aX"},
        {"package H; sub TIEHANDLE { bless {} } sub SEEK { \"$_[1],$_[2]\" } "
         "package main; tie *FH, 'H'; seek(FH, 2**32, 1)",
         "2147483647,1"},
        {"sprintf('%.*s|%.*s|', 2**32, 'abc', '3000000000', 'de')", "abc|de|"},
    };
    expect_all(cases);
}

// A width taken from the arguments past the range is as large as one
// written in digits: its field cannot be had. Nor can a field of 2**31 bytes
// or more, which no string can hold, however the pool would answer for it:
// never a string of bytes left unwritten.
TEST_F(OffsetRange, FormatWidthPastTheRangeRunsOutOfMemory)
{
    const char* texts[] = {
        "sprintf '%*d', 2**32, 1",
        "sprintf '%-*s', '4294967296', 'a'",
        "sprintf '%*s', " WIDE ", 'a'",
        "sprintf '%2147483648s', 'a'",
        "sprintf '%3000000000s|', 'a'",
        "sprintf '%*s|', -2**31, 'a'",
        "sprintf '%2147483647c', 65",
        "sprintf '%.2147483647d', 1",
        "sprintf '%v2147483647d', '1.2'",
    };
    for (const char* text : texts) {
        clear_captures();
        prxtest::EvalResult r = eval(text);
        EXPECT_FALSE(r.defined) << text << " gave '" << r.value.substr(0, 20) << "'";
        EXPECT_NE(err_text().find("Out of memory!\n"), std::string::npos) << text << " / " << err_text();
    }
}

#undef WIDE

}  // namespace
