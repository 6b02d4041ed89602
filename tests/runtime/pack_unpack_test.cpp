// unpack: the letters read back, counts bounded by the data, checksums,
// "/" lengths, positioning, BER and uudecoding, the scalar-context rule,
// and the failures; pack and unpack agree on every byte order.
#include "runtime/strop_fixture.h"

namespace {

// Runs the unpack op directly on a template and a data string, both passed as byte strings, and
// turns what it leaves into text that a table can state. Successful cases go through unpack, which
// checks the exit code and that control moves on to the following op, then through texts, which
// joins the results. Failing cases go through unpack_dies, which wants a nonzero code and hands
// back the message. pack runs the opposite op, so its output can be fed to texts for round trips.
class Unpack : public runtime::OpCall {
protected:
    std::vector<SV*> unpack(const std::string& tmpl, const std::string& data, uint8_t want = OPf_WANT_LIST)
    {
        Outcome out = call(op(OP_UNPACK, want), {bytes(tmpl), bytes(data)});
        EXPECT_EQ(out.code, 0) << tmpl << ": " << err_text();
        EXPECT_EQ(out.next, &after);
        return out.results;
    }
    // The results as texts joined by "|".
    std::string texts(const std::string& tmpl, const std::string& data, uint8_t want = OPf_WANT_LIST)
    {
        std::string out;
        bool first = true;
        for (SV* sv : unpack(tmpl, data, want)) {
            // A flag, not a test for empty text, decides on the separator: results "" and 5 must
            // read "|5", and an empty first item would otherwise lose its bar.
            if (!first)
                out += "|";
            first = false;
            // An undefined result gets its own word, because an empty string and an empty list
            // both read as "".
            out += sv_ok(sv) ? str(sv) : "undef";
        }
        return out;
    }
    std::string unpack_dies(const std::string& tmpl, const std::string& data)
    {
        // Several failing calls run in one test, so the error text is cleared before each.
        clear_err();
        Outcome out = call(op(OP_UNPACK, OPf_WANT_LIST), {bytes(tmpl), bytes(data)});
        EXPECT_NE(out.code, 0) << tmpl;
        return died(out);
    }
    std::string pack(const std::string& tmpl, std::vector<SV*> values)
    {
        // The template is the op's first operand, ahead of the values; the vector is a copy, so
        // the caller's list stays as it was.
        values.insert(values.begin(), bytes(tmpl));
        return str(one(call(op(OP_PACK), values, true)));
    }
};

TEST_F(Unpack, Letters)
{
    // Worked rows: "w" takes seven bits a byte, high group first, so 82 2c is 2 * 128 + 44 = 300,
    // and ten full groups give 2^70 - 1, beyond any 64-bit integer. "b" starts at the low bit, so
    // 0d reads 10110000. Too little data ends a letter without an error: "C3" on two bytes gives
    // two items and "N" on three gives none.
    struct Case {
        const char* tmpl;
        // Data holding a NUL byte needs an explicit length, since conversion from a plain literal
        // stops at the first NUL. The "C/a*" row splits its literal because the letters a to f
        // would otherwise continue the hex escape.
        std::string data;
        const char* expect;
    } cases[] = {
        {"A5", std::string("ab\0 \0", 5), "ab"},
        {"Z5", std::string("ab\0cd", 5), "ab"},
        {"a3", "abcdef", "abc"},
        {"a*", "abc", "abc"},
        {"a9", "abc", "abc"},
        {"n", "\x01\x02", "258"},
        {"v", "\x02\x01", "258"},
        {"N", std::string("\0\0\0\x01", 4), "1"},
        {"V", std::string("\x01\0\0\0", 4), "1"},
        {"N", std::string("\x80\0\0\0", 4), "2147483648"},
        {"s", "\xff\xff", "-1"},
        {"S", "\xff\xff", "65535"},
        {"c", "\xff", "-1"},
        {"C", "\xff", "255"},
        {"l", "\xfe\xff\xff\xff", "-2"},
        {"L", "\xfe\xff\xff\xff", "4294967294"},
        {"i", std::string("\x07\0\0\0", 4), "7"},
        {"q", "\xfe\xff\xff\xff\xff\xff\xff\xff", "-2"},
        {"Q", std::string("\x01\0\0\0\0\0\0\0", 8), "1"},
        {"f", std::string("\0\0\xc0\x3f", 4), "1.5"},
        {"d", std::string("\0\0\0\0\0\0\xd0\xbf", 8), "-0.25"},
        {"b*", "\x0d", "10110000"},
        {"B8", "\x81", "10000001"},
        {"B3", "\xe0\x01", "111"},
        {"b20", "\x01", "10000000"},
        {"H*", "\xa1", "a1"},
        {"h*", "\xa1", "1a"},
        {"h3", std::string("\xa1\0", 2), "1a0"},
        {"U*", "\xe2\x98\xba", "9786"},
        {"U*", "Az", "65|122"},
        {"C3", "ab", "97|98"},
        {"N", "abc", ""},
        {"C*", "", ""},
        {"w", "\x82\x2c", "300"},
        {"w*", "\x01\x82\x2c\x7f", "1|300|127"},
        {"w", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", "1180591620717411303423"},
        {"u", "#86)C\n", "abc"},
        {"u", "#86)C", "abc"},
        {"u", "!80``\n", "a"},
        {"u", "", "undef"},
        {"C/a*", "\x03" "abcdef", "abc"},
        {"n/a* C", std::string("\0\x02xyz", 5), "xy|122"},
        {"x C", "ab", "98"},
        {"C x2 C", "abcd", "97|100"},
        {"C2 X C", "ab", "97|98|98"},
        {"@2 C", "abc", "99"},
        {"C @* C", "ab", "97"},
        {"C # comment\n C", "ab", "97|98"},
        {"s! S!", std::string("\x01\0\x02\0", 4), "1|2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(c.tmpl, c.data), c.expect) << c.tmpl;
}

// 258 is 0x0102: its two low bytes differ, so a swapped order shows.
TEST_F(Unpack, ByteOrdersRoundTrip)
{
    // unpack("H*", pack(L, 258)): n and N most significant byte first, v and
    // V least significant first.
    struct Case {
        const char* letter;
        const char* hex;
    } cases[] = {{"n", "0102"}, {"v", "0201"}, {"N", "00000102"}, {"V", "02010000"}};
    for (const Case& c : cases) {
        std::string packed = pack(c.letter, {num(258)});
        // The hex is checked as well as the value, because a round trip alone would pass if both
        // ops shared the same wrong order.
        EXPECT_EQ(texts("H*", packed), c.hex) << c.letter;
        EXPECT_EQ(texts(c.letter, packed), "258") << c.letter;
    }
    // The values stop at 127, the largest that a signed "c" can return unchanged.
    for (const char* l : {"c", "C", "s", "S", "i", "I", "l", "L", "q", "Q", "w", "U"}) {
        std::string packed = pack(std::string(l) + "*", {num(1), num(100), num(127)});
        EXPECT_EQ(texts(std::string(l) + "*", packed), "1|100|127") << l;
    }
}

TEST_F(Unpack, Checksums)
{
    // A checksum replaces the items with their sum modulo 2 to the given width, 16 when none is
    // given: "%8C*" on ff 02 is 257 mod 256 = 1, while "%C*" keeps 512. Bit letters count set
    // bits. Negative sums wrap upwards: -1.5 - 2.25 at width 16 is 65536 - 3.75 = 65532.25, and
    // -300 at width 8 is 212. "H" is not summed, so its text comes out ahead of a sum of 0.
    struct Case {
        const char* tmpl;
        std::string data;
        const char* expect;
    } cases[] = {
        {"%32C*", "abc", "294"},
        {"%8C*", "\xff\x02", "1"},
        {"%b*", "\xff", "8"},
        {"%32B3", "\xe0", "3"},
        {"%32b3", "\xe0", "0"},
        {"%C*", "\xff\xff\x02", "512"},
        {"%1C*", "\x03", "1"},
        {"%32a*", "ab", "195"},
        {"%32c*", "\xff\x01", "0"},
        {"%3l", "\xff\xff\xff\xff", "7"},
        {"%32d*", std::string("\0\0\0\0\0\0\xf8\x3f\0\0\0\0\0\0\x02\x40", 16), "3.75"},
        {"%32n*", std::string("\x01\x02\x00\x01", 4), "259"},
        // Wider than 32 bits the 32-bit letters sum as doubles, V among them.
        {"%33V*", std::string("\x01\0\0\0\x02\0\0\0", 8), "3"},
        {"%33N*", std::string("\0\0\0\x01\0\0\0\x02", 8), "3"},
        {"%40L*", "\xff\xff\xff\xff\xff\xff\xff\xff", "8589934590"},
        {"%", "abc", "0"},
        {"% C*", "\x01\x02", "3"},
        {"%32H*", "\xa1", "a1|0"},
        // A negative sum of doubles is taken modulo the width at once: one
        // of huge doubles took more additions than any run has.
        {"%16d*", std::string("\0\0\0\0\0\0\xf8\xbf\0\0\0\0\0\0\x02\xc0", 16), "65532.25"},
        {"%8d", std::string("\0\0\0\0\0\xc0\x72\xc0", 8), "212"},
        {"%3d", std::string("\0\0\0\0\0\0\xe0\xbf", 8), "7.5"},
        {"%32d", std::string("\x9c\x75\x00\x88\x3c\xe4\x37\xfe", 8), "0"},
        {"%d*", std::string(16, '\xd3'), "0"},
        {"%d", std::string("\0\0\0\0\0\0\xf0\xff", 8), "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(c.tmpl, c.data), c.expect) << c.tmpl;
}

TEST_F(Unpack, ScalarContextTakesTheFirstItem)
{
    // Positioning still happens before the first item is taken: "x3 C C" skips to "d", 100. Where
    // list context would give nothing, as for "N" on three bytes, scalar context gives one
    // undefined value.
    struct Case {
        const char* tmpl;
        std::string data;
        const char* expect;
    } cases[] = {
        {"C3", "abc", "97"},
        {"a3 a3", "abcdef", "abc"},
        {"x C", "ab", "98"},
        {"x3 C C", "abcde", "100"},
        {"N", "abc", "undef"},
        {"%32C*", "abc", "294"},
        {"H4 C", "\xab\xcd\x01", "abcd"},
        {"xx", "ab", "undef"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(c.tmpl, c.data, OPf_WANT_SCALAR), c.expect) << c.tmpl;
    // Void context also stops after one item.
    EXPECT_EQ(texts("C3", "abc", OPf_WANT_VOID), "97");
}

TEST_F(Unpack, NegativeLengthReadsNothing)
{
    // A signed length below 0 moves nowhere and takes no bytes.
    EXPECT_EQ(texts("c/x C", "\xff\x05"), "5");
    // The byte ff read as "c" is -1. If X took that as a move forward, the 5 would be skipped.
    EXPECT_EQ(texts("c/X C", "\xff\x05"), "5");
    // The string letter still yields an item, an empty one, hence the leading bar.
    EXPECT_EQ(texts("c/a* C", "\xff\x05"), "|5");
    // A repeat count of -1 yields no items, and the template has no later letter to read the 5 and
    // 6.
    EXPECT_EQ(texts("c/C", "\xff\x05\x06"), "");
}

TEST_F(Unpack, CommaWarnsOnce)
{
    warnings_all();
    EXPECT_EQ(texts("C,C,C", "\x01\x02\x03"), "1|2|3");
    // The template has two commas but the exact text holds one message; both commas are otherwise
    // skipped.
    EXPECT_EQ(err_text(), "Invalid type in unpack: ','.\n");
}

TEST_F(Unpack, UnknownContextAsksTheFrames)
{
    // Flags of 0 leave the context unstated in the op, so it has to be found at run time.
    Outcome out = call(op(OP_UNPACK, 0), {bytes("C2"), bytes("ab")});
    // No frame: void context, which reads the first item only.
    ASSERT_EQ(out.code, 0);
    // This check must stop the test, since the next line indexes the first result.
    ASSERT_EQ(out.results.size(), 1u);
    EXPECT_EQ(str(out.results[0]), "97");
}

TEST_F(Unpack, Dies)
{
    // Some rows fail on the template and some on the data. "y" is refused even with no data to
    // read. The count 4294967297 is 2^32 + 1, which would pass as 1 if it wrapped at 32 bits. The
    // byte 82 has its high bit set, promising another byte that the data lacks.
    struct Case {
        const char* tmpl;
        std::string data;
        const char* message;
    } cases[] = {
        {"x3", "ab", "x outside of string.\n"},
        {"@5", "abc", "@ outside of string.\n"},
        {"X", "abc", "X outside of string.\n"},
        {"C x*", "abc", "x outside of string.\n"},
        {"/a*", "abc", "/ must follow a numeric type.\n"},
        {"C/a3", "\x01x", "/ cannot take a count.\n"},
        {"w", "\x82", "Unterminated compressed integer.\n"},
        {"y", "", "Invalid type in unpack: 'y'.\n"},
        {"C!", "a", "'!' allowed only after types sSiIlL.\n"},
        {"C4294967297", "a", "Repeat count in unpack overflows.\n"},
    };
    for (const Case& c : cases) {
        std::string text = unpack_dies(c.tmpl, c.data);
        EXPECT_EQ(text, c.message) << c.tmpl;
    }
}

}  // namespace
