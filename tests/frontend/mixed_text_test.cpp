// Program texts whose pattern ops match UTF-8 text: the class tests of a
// UTF-8 match answer an ASCII character by the byte tables, without the
// Unicode tables, which this system cannot load. ctest runs these tables a
// second time with the engine's shortcuts off (PRX_NO_SHORTCUTS).
#include <string>

#include "support/eval_fixture.h"

namespace {

class MixedText : public prxtest::EvalTest {
protected:
    using Case = prxtest::TextCase;
    void SetUp() override
    {
        EvalTest::SetUp();
        ASSERT_TRUE(started()) << err_text();
    }
    // Each text may call ords(STRING), which gives "length:ord,ord,..." of
    // the string's characters: a malformed string would not give its
    // characters back.
    template <size_t N>
    void expect_all(const Case (&cases)[N])
    {
        const std::string ords =
            "sub ords { my $s = shift; length($s) . ':' . join(',', map { ord(substr($s, $_, 1)) } "
            "0 .. length($s) - 1) } ";
        for (const Case& c : cases) {
            prxtest::EvalResult r = eval(ords + c.text);
            EXPECT_EQ(r.error, "") << c.text;
            EXPECT_EQ(r.value, c.want) << c.text;
        }
    }
};

// In a UTF-8 match the word, space and digit tests, the named classes and
// case-blind comparison answer an ASCII character by the byte tables; a
// bracket class of characters and ranges answers any character. Only a
// character above 0x7F in a property class asks the Unicode tables, which
// are not there: that still dies.
TEST_F(MixedText, Utf8ClassTestsOfAsciiTakeTheByteTables)
{
    const Case cases[] = {
        {R"(my $w = chr(300); "a" =~ /^\w$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(300); "a" =~ /^\W$|$w/ ? 1 : 0)", "0"},
        {R"(my $w = chr(300); " " =~ /^\s$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(300); "7" =~ /^\d\D?$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(300); "ab cd" =~ /\bc|$w/ ? $-[0] : 'no')", "3"},
        {R"(my $w = chr(300); "abcd" =~ /\Bc|$w/ ? $-[0] : 'no')", "2"},
        {R"(my $w = chr(300); "a" =~ /^[a-z]$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(300); "q" =~ /^[^a-c]$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(300); "Q_" =~ /^[[:upper:]][\w]$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(300); "-" =~ /^[[:^alpha:]\d]$|$w/ ? 1 : 0)", "1"},
        {R"(my $p = substr("[a-z]" . chr(300), 0, 5); "A" =~ /^$p$/i ? 1 : 0)", "1"},
        {R"(my $p = substr("a" . chr(300), 0, 1); "xA" =~ /$p/i ? $-[0] : 'no')", "1"},
        {R"(my $p = substr("a" . chr(300), 0, 1); "xAA" =~ /($p)\1/i ? $-[0] : 'no')", "1"},
        {R"(my $w = chr(300); join '|', split /\s+|$w/, "a b\tc")", "a|b|c"},
        {R"(my $w = chr(300); my $s = "x1y22"; $s =~ s/\d|$w/#/g; $s)", "x#y##"},
        // a class of characters and ranges answers every character
        {R"(my $w = chr(300); chr(301) =~ /^[^,]$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(300); chr(0x150) =~ /^[\x{100}-\x{200}]$|$w/ ? 1 : 0)", "1"},
    };
    expect_all(cases);

    // A property test of a longer character keeps to the Unicode tables.
    const Case unicode[] = {
        {R"(my $w = chr(300); chr(301) =~ /^\w$|$w/ ? 1 : 0)", "Can't locate utf8.pm in @INC"},
        {R"(my $w = chr(300); chr(301) =~ /^[[:alpha:]]$|$w/ ? 1 : 0)", "Can't locate utf8.pm in @INC"},
    };
    for (const Case& c : unicode) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error.substr(0, std::string(c.want).size()), c.want) << c.text;
    }
}

}  // namespace
