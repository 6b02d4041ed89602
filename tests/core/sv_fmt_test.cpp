// The formatter: directives over a C argument list and over an array of
// values, invalid conversions and their warning.
#include "fixture.h"

#include <climits>
#include <cmath>

#include "ds/src/prxmsg.h"

namespace {

using prxtest::Interp;

// Checks the formatter through finished strings, the UTF-8 flag and warning text. One helper feeds
// directives from C arguments, the other from an array of values with no C list, and both return
// the bytes of the value written to. With C arguments the type passed must fit the directive, as
// in printf, while array values are converted to what the directive asks for. The UTF-8 state is
// kept for the latest call only, so a test has to look at it before formatting again.
class SvFmt : public Interp {
protected:
    // Arguments are taken by value, so arrays decay to pointers before they enter the C argument
    // list.
    template <class... Args>
    std::string fmt(const char* pat, Args... args)
    {
        SV* sv = sv_new_head(gcb);
        sv_set_formatted(gcb, sv, pat, args...);
        last_utf8 = (sv->flags & SVf_UTF8) != 0;
        return str(sv);
    }
    // Without a target a new head receives the text; a given target has its old content replaced.
    // strlen measures the pattern, so it cannot contain a NUL.
    std::string fmtv(const char* pat, std::vector<SV*> args, SV* target = nullptr)
    {
        SV* sv = target ? target : sv_new_head(gcb);
        // The null argument stands where a C list would go, which is why %_ is invalid on this
        // route.
        sv_format_set(gcb, sv, pat, std::strlen(pat), nullptr, args.data(), static_cast<int32_t>(args.size()));
        last_utf8 = (sv->flags & SVf_UTF8) != 0;
        return str(sv);
    }
    // Passes the size along, so strings with embedded NULs arrive whole.
    SV* bytes(const std::string& s) { return sv_new_from_bytes(gcb, s.data(), s.size()); }
    // Only the flag is added and the bytes are not converted, so the caller must pass valid UTF-8.
    SV* utf8(const std::string& s)
    {
        SV* sv = bytes(s);
        sv->flags |= SVf_UTF8;
        return sv;
    }
    SV* num(int64_t i) { return sv_new_from_int(gcb, i); }
    bool last_utf8 = false;
};

TEST_F(SvFmt, FlagsWidthAndPrecision)
{
    // A percent sign obeys width and precision like a string: width 5 pads it, precision 0 cuts it
    // away.
    EXPECT_EQ(fmt("%5%"), "    %");
    EXPECT_EQ(fmt("%.0%"), "");
    EXPECT_EQ(fmt("%%"), "%");
    EXPECT_EQ(fmt("%-5s|", "ab"), "ab   |");
    // Zero padding applies to strings too, and a minus flag overrides it.
    EXPECT_EQ(fmt("%05s", "ab"), "000ab");
    EXPECT_EQ(fmt("%-05d|", 42), "42   |");
    EXPECT_EQ(fmt("%+d", 5), "+5");
    EXPECT_EQ(fmt("% d", 5), " 5");
    // Zeros go between sign and digits, so -5 in width 5 gives -0005.
    EXPECT_EQ(fmt("%+05d", -5), "-0005");
    EXPECT_EQ(fmt("%5d", -5), "   -5");
    // Each star takes an argument ahead of its number. Width 4 gives three spaces and 1; width -3
    // means left-aligned in 3, giving 2 and two spaces.
    EXPECT_EQ(fmt("%*d|%-*d|", 4, 1, -3, 2), "   1|2  |");
    // A negative precision counts as none given.
    EXPECT_EQ(fmt("%.*d", -1, 7), "7");
    EXPECT_EQ(fmt("%.0d", 0), "");
    EXPECT_EQ(fmt("%.3d", 7), "007");
    // Precision first makes 007, then width pads with spaces to five.
    EXPECT_EQ(fmt("%5.3d", 7), "  007");
    EXPECT_EQ(fmt("%.2s", "abcdef"), "ab");
    EXPECT_EQ(fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(fmt("x%sy", static_cast<const char*>(nullptr)), "x(null)y");
    EXPECT_EQ(fmt(""), "");
}

TEST_F(SvFmt, IntegerBasesAndSizes)
{
    // Zero gets no 0x prefix, yet %#b further down keeps 0b for zero.
    EXPECT_EQ(fmt("%#x", 0), "0");
    EXPECT_EQ(fmt("%#x", 255), "0xff");
    EXPECT_EQ(fmt("%#X", 255), "0XFF");
    EXPECT_EQ(fmt("%#o", 8), "010");
    EXPECT_EQ(fmt("%#o", 0), "0");
    EXPECT_EQ(fmt("%#b", 5), "0b101");
    EXPECT_EQ(fmt("%#b", 0), "0b0");
    // Without a size letter the argument is 32 bits wide, so -1 shows as eight f digits.
    EXPECT_EQ(fmt("%x", -1), "ffffffff");
    EXPECT_EQ(fmt("%u", -1), "4294967295");
    EXPECT_EQ(fmt("%ld", -7), "-7");
    // A precision bounds the read of a C string: no NUL needed past it.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(fmt("<%.*s>", 3, unterminated), "<abc>");
    EXPECT_EQ(fmt("<%.2s>", unterminated), "<ab>");
    // h keeps 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(fmt("%hd", 70000), "4464");
    EXPECT_EQ(fmt("%hu", 70000), "4464");
    EXPECT_EQ(fmt("%lld", INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(fmt("%llu", UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(fmt("%llx", 0x123456789abcdefull), "123456789abcdef");
    // q, L and V each read 64 bits, so 2^40 arrives uncut.
    EXPECT_EQ(fmt("%qd|%Ld|%Vd", int64_t{1} << 40, int64_t{-2}, int64_t{3}), "1099511627776|-2|3");
    // The capital letters mean 64 bits with no size letter; octal 8 prints as 10.
    EXPECT_EQ(fmt("%D|%U|%O", int64_t{-1} << 33, uint64_t{1} << 33, uint64_t{8}), "-8589934592|8589934592|10");
    EXPECT_EQ(fmt("%b", 10), "1010");
    char buf[32];
    // Addresses print as bare hex digits without 0x, so the expected text is built with %llx.
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(buf)));
    EXPECT_EQ(fmt("%p", static_cast<void*>(buf)), buf);
}

TEST_F(SvFmt, CharactersAndUtf8)
{
    EXPECT_EQ(fmt("%c", 65), "A");
    EXPECT_FALSE(last_utf8);
    // 300 is 0x12C and does not fit in a byte, so it becomes C4 AC and sets the flag. 200 fits and
    // stays the single byte C8, unflagged.
    EXPECT_EQ(fmt("%c", 300), "\xC4\xAC");
    EXPECT_TRUE(last_utf8);
    EXPECT_EQ(fmt("%c", 200), "\xC8");
    EXPECT_FALSE(last_utf8);
    // The code is a 32-bit signed number: a negative one gives its low byte,
    // and a value's integer is cut to 32 bits.
    EXPECT_EQ(fmt("%c", -1), "\xFF");
    EXPECT_FALSE(last_utf8);
    // 2^32 + 65 is cut to 65, and the low byte of -191 is 256 - 191 = 65, so both give A.
    EXPECT_EQ(fmtv("%c", {num((int64_t{1} << 32) + 65)}), "A");
    EXPECT_EQ(fmtv("%c", {num(-191)}), "A");
    EXPECT_FALSE(last_utf8);
    // Precision and width of a UTF-8 value count characters.
    EXPECT_EQ(fmtv("%.2s", {utf8("\xC3\xA9\xC3\xA9\xC3\xA9")}), "\xC3\xA9\xC3\xA9");
    EXPECT_TRUE(last_utf8);
    // Two characters in three bytes: width 4 adds two spaces, where counting bytes would add one.
    EXPECT_EQ(fmtv("%4s", {utf8("\xC3\xA9" "a")}), "  \xC3\xA9" "a");
}

TEST_F(SvFmt, Vectors)
{
    SV* v = bytes(std::string("\x01\x16\xC8", 3));
    EXPECT_EQ(fmt("%vd", v), "1.22.200");
    // The joiner comes before the vector in the arguments.
    EXPECT_EQ(fmt("%*vX", bytes(":"), v), "1:16:C8");
    // The sign is written once, before the first number, and so is the 0x prefix in the next
    // check.
    EXPECT_EQ(fmt("%+vd", bytes(std::string("\x01\x02", 2))), "+1.2");
    EXPECT_EQ(fmt("%#vx", bytes(std::string("\x01\x00\x02", 3))), "0x1.0.2");
    EXPECT_EQ(fmt("%vd", bytes("")), "");
    // The vector flag stands among the flags, before the width.
    EXPECT_EQ(fmt("%v3d|", bytes("")), "   |");
    // Width and zero padding apply to each number, not to the joined text.
    EXPECT_EQ(fmt("%0v3d", bytes(std::string("\x01\x02", 2))), "001.002");
    // A v after the width makes the directive invalid, and it is copied through unchanged.
    EXPECT_EQ(fmt("%3vd", bytes("")), "%3vd");
    // With the UTF-8 flag C4 AC is one character, 300, rather than two bytes.
    EXPECT_EQ(fmt("%vd", utf8("\x01\xC4\xAC")), "1.300");
    // From the array: the joiner and the vector come from values; a
    // missing vector is empty.
    EXPECT_EQ(fmtv("%*vd", {bytes("-"), v}), "1-22-200");
    EXPECT_EQ(fmtv("%vd", {}), "");
}

TEST_F(SvFmt, Doubles)
{
    EXPECT_EQ(fmt("%f", 1.5), "1.500000");
    EXPECT_EQ(fmt("%-10.3f|", 2.5), "2.500     |");
    EXPECT_EQ(fmt("%08.2f", -1.5), "-0001.50");
    // 2.25 is exact in binary, and the tie rounds to the even digit, 2.2.
    EXPECT_EQ(fmt("%+.1f", 2.25), "+2.2");
    EXPECT_EQ(fmt("%e", 12345.678), "1.234568e+04");
    EXPECT_EQ(fmt("%E", 0.5), "5.000000E-01");
    EXPECT_EQ(fmt("%g|%G", 0.0001, 1e-10), "0.0001|1E-10");
    EXPECT_EQ(fmt("%#.0f", 3.0), "3.");
    EXPECT_EQ(fmt("%F", 2.0), "2.000000");
    // 1e300 has 301 digits before the point, so the interpreter's float buffer has to grow beyond
    // them.
    EXPECT_EQ(fmt("%.0f", 1e300).size(), 301u);
    EXPECT_GE(gcb->float_buffer_size, 301u + 20u);
}

// %#g keeps the trailing zeros of its P significant digits, also where the
// rounding carries into a new digit and so decides the style: %e past P
// digits before the point or below 0.0001, else %f with a point always.
TEST_F(SvFmt, AlternateGeneralFormKeepsItsDigits)
{
    struct Case {
        const char* format;
        double value;
        const char* want;
    };
    // The style follows the exponent after rounding. With P = 3, 999.5 becomes 1000, whose
    // exponent 3 reaches P, so %e is used. With P = 2, 9.96875 becomes 10, exponent 1, and stays
    // in %f form as "10.". Precision 0 counts as 1, infinity has no digits to keep, and the last
    // row drops its zeros for lack of #.
    const Case cases[] = {
        {"%#g", 999999.5, "1.00000e+06"},
        {"%#.2g", 99.5, "1.0e+02"},
        {"%#.3g", 999.5, "1.00e+03"},
        {"%#G", 999999.5, "1.00000E+06"},
        {"%#.5g", 99999.5, "1.0000e+05"},
        {"%#12.3g|", 999.5, "    1.00e+03|"},
        {"%-#12.3g|", -999.5, "-1.00e+03   |"},
        {"%#+012.2g", 99.5, "+00001.0e+02"},
        {"%#.2g", 9.96875, "10."},
        {"% #.3g", 9.9990234375, " 10.0"},
        {"%#.3g", 0.000999755859375, "0.00100"},
        {"%#.0g", 9.5, "1.e+01"},
        {"%#.1g", 0.96875, "1."},
        {"%#g", 1.5, "1.50000"},
        {"%#g", 0.0, "0.00000"},
        {"%#.3g", 1e-5, "1.00e-05"},
        {"%#.17g", 0.1, "0.10000000000000001"},
        {"%#g", HUGE_VAL, "inf"},
        {"%g", 999999.5, "1e+06"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt(c.format, c.value), c.want) << c.format << " " << c.value;
}

TEST_F(SvFmt, ArraySource)
{
    SV* n = num(42);
    EXPECT_EQ(fmtv("%d-%s-%x", {n, bytes("str"), num(255)}), "42-str-ff");
    // From the array, l also means 32 bits, so 2^33 is cut to 0.
    EXPECT_EQ(fmtv("%hd|%ld", {num(70000), num(int64_t{1} << 33)}), "4464|0");
    // Missing values act as 0 or the empty string, and %c then writes a NUL byte; hence the
    // explicit length of 18.
    EXPECT_EQ(fmtv("[%d][%s][%c][%f]", {}), std::string("[0][][\0][0.000000]", 18));
    EXPECT_EQ(fmtv("%*d", {num(-4), num(7)}), "7   ");
    EXPECT_EQ(fmtv("%p", {}), "0");
    SV* counter = sv_new_head(gcb);
    SV* target = bytes("prefix");
    EXPECT_EQ(fmtv("", {}, target), "");
    target = bytes("pre");
    // %n counts what this call has produced, 2 for "ab", without the "pre" already in the target.
    // From the array it stores into the value as an unsigned integer.
    sv_format_append(gcb, target, "ab%ncd", 6, nullptr, &counter, 1);
    EXPECT_EQ(str(target), "preabcd");
    EXPECT_EQ(counter->flags & (SVf_IOK | SVp_IOK | SVf_IsUV), SVf_IOK | SVp_IOK | SVf_IsUV);
    EXPECT_EQ(sv_iv(counter), 2);
    int32_t seen = -1;
    // From a C list %n writes through a 32-bit pointer instead.
    EXPECT_EQ(fmt("abc%nd", &seen), "abcd");
    EXPECT_EQ(seen, 3);
}

TEST_F(SvFmt, FastPaths)
{
    EXPECT_EQ(fmt("%s", "plain"), "plain");
    EXPECT_EQ(fmt("%_", bytes("value")), "value");
    // Surplus values are ignored, and here without any output for them.
    EXPECT_EQ(fmtv("%s", {bytes("one"), bytes("two")}), "one");
    EXPECT_EQ(fmtv("%s", {}), "");
    EXPECT_EQ(fmtv("%_", {bytes("x")}), "%_");   // no list: invalid
}

TEST_F(SvFmt, InvalidConversions)
{
    // From a list: appended unchanged, never a warning.
    EXPECT_EQ(fmt("a%yb"), "a%yb");
    // The whole directive is copied, with its width and precision.
    EXPECT_EQ(fmt("%5.2yz"), "%5.2yz");
    EXPECT_EQ(fmt("%#p", nullptr), "%#p");
    EXPECT_EQ(fmt("end%"), "end%");
    EXPECT_EQ(err_raw(), "");

    // From the sprintf op with the printf category on: warned.
    set_op(OP_SPRINTF, "sprintf", "sprintf");
    warnings_bits({WARN_PRINTF});
    EXPECT_EQ(fmtv("a%yb", {}), "a%yb");
    EXPECT_EQ(fmtv("end%", {}), "end%");
    // An unprintable conversion character appears in the warning as three octal digits, but
    // unchanged in the result.
    EXPECT_EQ(fmtv("x%\x01y", {}), "x%\x01y");
    EXPECT_EQ(err_text(),
              "Invalid conversion in sprintf: \"%y\".\n"
              "Invalid conversion in sprintf: end of string.\n"
              "Invalid conversion in sprintf: \"%\\001\".\n");
    set_op(OP_PRTF, "prtf", "printf");
    gcb->err.len = 0;
    fmtv("%k", {});
    EXPECT_EQ(err_text(), "Invalid conversion in printf: \"%k\".\n");
    // Category off, or another op: silent.
    gcb->err.len = 0;
    // The op is still printf here, so only the category can explain the silence. After it all
    // warnings are on and only the op differs.
    warnings_none();
    fmtv("%k", {});
    warnings_all();
    set_op(5, "const", "constant item");
    fmtv("%k", {});
    EXPECT_EQ(err_raw(), "");
}

}  // namespace
