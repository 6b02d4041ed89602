// Floating-point fields of sprintf beyond what the C library can write: the
// memory wrappers' failure, never an empty field passed off as the result;
// and %g with a precision far beyond a double's digits, which gives the
// exact expansion without building the zeros it drops; %e, %f and %#g with
// a precision past a double's exact digits, whose zeros are not written one
// by one.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class FormatFloatLimits : public runtime::TextTable {};

// The C library counts its output in an int: a longer field cannot be had.
// The interpreter runs out of memory, and the next evaluation formats
// doubles as before (the buffer of the failed field is not left behind).
TEST_F(FormatFloatLimits, FieldsLongerThanTheLibraryWritesRunOutOfMemory)
{
    const char* texts[] = {
        "sprintf '%.2147483648f', 1",
        "sprintf '%.4000000000f', 1",
        "sprintf '%.2147483648e', 1",
        "sprintf '%2147483648e', 1",
        "sprintf '%-3000000000.1f', 1",
        "sprintf '%#.2147483648g', 1",
        "sprintf '%.*f', 2147483647, 1e300",
        "my @a = (1.5) x 3; sprintf '%s %.9999999999f', @a",
    };
    for (const char* text : texts) {
        clear_captures();
        prxtest::EvalResult r = eval(text);
        EXPECT_FALSE(r.defined) << text << " gave '" << r.value.substr(0, 20) << "'";
        EXPECT_NE(err_text().find("Out of memory!\n"), std::string::npos) << text << " / " << err_text();
        const Case after[] = {
            {"sprintf '%.3f|%e|%g', 2.5, 1234.5, 0.0001", "2.500|1.234500e+03|0.0001"},
            {"sprintf '%20.10f|', 3.25", "        3.2500000000|"},
        };
        expect_all(after);
    }
}

// %g without "#" drops trailing zeros: a precision beyond the exact
// expansion of the double gives that expansion.
TEST_F(FormatFloatLimits, GeneralFormWithAHugePrecisionGivesTheExactDigits)
{
    const Case cases[] = {
        {"sprintf '%.2000000000g', 0.1", "0.1000000000000000055511151231257827021181583404541015625"},
        {"sprintf '%.2147483647G', 2.5", "2.5"},
        {"sprintf '%.900g|%.99999999999g', 1, -0.5", "1|-0.5"},
        {"sprintf '%.3000000000g', 1e-5", "1.0000000000000000818030539140313095458623138256371021270751953125e-05"},
        {"sprintf '%.5000000000g', 2**70", "1180591620717411303424"},
    };
    expect_all(cases);
}

// Past the exact digits %e, %f and %#g only add zeros: the text is the C
// library's, with the flags and the width spent the same way, and a field
// of tens of millions of zeros is had at once.
TEST_F(FormatFloatLimits, PrecisionsPastTheExactDigitsGiveTheLibrarysText)
{
    const char* formats[] = {"%.1101f", "%.1500e", "%.2000E", "%#.1200g", "%#.1300G", "%+.1101f", "% .1400e",
                             "%1700.1200f", "%-1700.1200f|", "%01700.1200f", "%0+1700.1200e", "%-01700.1200e|",
                             "%#1800.1500g", "%.1200f"};
    const double values[] = {0.1, -2.5, 1e300, -1e-300, 4.9406564584124654e-324, 0.0, -0.0, 123456.789};
    const char* texts[] = {"0.1", "-2.5", "1e300", "-1e-300", "4.9406564584124654e-324", "0", "-0.0", "123456.789"};
    for (const char* format : formats) {
        for (size_t i = 0; i < std::size(values); i++) {
            std::vector<char> want(8192);
            std::snprintf(want.data(), want.size(), format, values[i]);
            std::string text = std::string("sprintf '") + format + "', " + texts[i];
            prxtest::EvalResult r = eval(text.c_str());
            EXPECT_EQ(r.value, want.data()) << text;
        }
    }
    const Case huge[] = {
        {"my $s = sprintf '%.30000000f', 0.5; length($s) . substr($s, 0, 4) . substr($s, -3)", "300000020.50000"},
        {"my $s = sprintf '%-30000010.30000000e|', -1; length($s) . substr($s, -9)", "300000110e+00   |"},
        {"my $s = sprintf '%#.30000000g', 1e-7; length($s) . substr($s, 0, 5) . substr($s, -5)",
         "300000059.9990e-08"},
    };
    expect_all(huge);
}

}  // namespace
