// Program texts whose pattern ops meet a pattern and a subject of different
// forms: a byte pattern over UTF-8 text, a UTF-8 pattern over a byte
// string. Either way the match is one of characters (a byte above 0x7F, in
// the pattern or in the string, is the Latin-1 character it names), and
// pos, @-, @+, the match variables and what the ops build count characters
// and hold well-formed text. And the class tests of a UTF-8 match answer
// an ASCII character by the byte tables, without the Unicode tables, which
// this system cannot load. ctest runs these tables a second time with the
// engine's shortcuts off (PRX_NO_SHORTCUTS).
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
    // Each text may call ords(STRING) (expect_values_with_ords).
    template <size_t N>
    void expect_all(const Case (&cases)[N])
    {
        expect_values_with_ords(cases);
    }
};

// A byte pattern over UTF-8 text matches characters: . takes U+0100 whole,
// \xE9 is U+00E9, and every op counts and cuts in characters.
TEST_F(MixedText, BytePatternsMatchCharactersOfUtf8Text)
{
    const Case cases[] = {
        // match
        {R"("\x{100}" =~ /^.$/ ? 1 : 0)", "1"},
        {R"(my $s = "a\x{100}b"; $s =~ /b/; join ',', $-[0], $+[0], length($`), substr($s, $-[0], 1))", "2,3,2,b"},
        {R"(my $s = "\x{100}\xE9z"; $s =~ /(\xE9)(.)/; join ',', ords($1), ords($&), $-[2], $+[0])",
         "1:233,2:233,122,2,3"},
        {R"(my $s = "\x{100}xy"; $s =~ /(x)(y)/; join ',', ords($`), ords($'), $+)", "1:256,0:,y"},
        {R"(my $s = "\x{100}abc"; $s =~ /([a-z]+)/; $1)", "abc"},
        {R"(my $s = "AbC\x{100}"; $s =~ /abc/i; join ',', ords($&), $+[0])", "3:65,98,67,3"},
        // the finder's substrings over the text: studied, and tail-marked
        {R"(my $s = "\x{100}abcabc"; study $s; $s =~ /bca/; join ',', $-[0], $+[0])", "2,5"},
        {R"(my $s = "\x{100}xxabc\n"; $s =~ /abc$/; join ',', $-[0], $+[0])", "3,6"},
        {R"(my $s = "\x{100}\x{101}"; $s =~ /\x80/ ? 'yes' : 'no')", "no"},
        // and they count characters: a group alternative above 0x7F before
        // a character and a check, the other substring's window, ^ and a
        // check at a variable offset
        {R"(my $s = "x\x{df}b\x{100}"; $s =~ m{(a|\xe9).b} ? "$-[0]-$+[0]" : 'no')", "no"},
        {R"(my $s = "x\x{df}\xe9\x{100}b"; $s =~ m{(a|\xe9).b}; join ',', $-[0], $+[0], ords($1))", "2,5,1:233"},
        {R"(my $s = "a\x{20ac}\x{20ac}bcdefgh"; $s =~ /a..bc.*defgh/ ? "$-[0]-$+[0]" : 'no')", "0-10"},
        {R"(my $s = "\x{e9}\x{e9}b\x{100}"; $s =~ /^\xe9?.b/ ? "$-[0]-$+[0]" : 'no')", "0-3"},
        // //g in scalar context: pos and the offsets in characters
        {R"(my $s = "\x{100}ab\x{101}b"; my @r; while ($s =~ /b/g) { push @r, pos($s) . '-' . $-[0] } "@r")",
         "3-2 5-4"},
        {R"(my $s = "\x{100}\x{101}"; my @r; push @r, pos($s) while $s =~ /./g; "@r")", "1 2"},
        // //g in list context
        {R"(join '|', map { ords($_) } "\xE9\x{100}\xE9x" =~ /(\xE9)/g)", "1:233|1:233"},
        {R"(join '|', map { ords($_) } "a\x{100}" =~ /./g)", "1:97|1:256"},
        // s/// and s///g, in place, built, and with an evaluated replacement
        {R"(my $s = "a\x{100}b"; $s =~ s/./-/g; $s)", "---"},
        {R"(my $s = "\x{100}\xE9z"; $s =~ s/\xE9/E/; ords($s))", "3:256,69,122"},
        {R"(my $s = "\x{100}x\x{100}x"; $s =~ s/x/y/g; ords($s))", "4:256,121,256,121"},
        {R"(my $s = "\x{100}x\x{100}x"; $s =~ s/x/yy/g; ords($s))", "6:256,121,121,256,121,121"},
        {R"(my $s = "\x{100}ab"; $s =~ s/(.)/ord($1) . ','/ge; $s)", "256,97,98,"},
        {R"(my $s = "\x{100}a\x{df}b"; $s =~ s/(a|\xe9).b/<$1>/; ords($s))", "4:256,60,97,62"},
        {R"(my $s = "\x{100}\xE9"; $s =~ s/\xE9/\xFF/; ords($s))", "2:256,255"},
        // in place: a replacement of the subject's form no longer than the match
        {R"(my $r = substr("y\x{100}", 0, 1); my $s = "\x{100}\xE9\x{100}\xE9"; $s =~ s/\xE9/$r/g; ords($s))",
         "4:256,121,256,121"},
        {R"(my $r = substr("y\x{100}", 0, 1); my $s = "\x{100}\xE9\xE9z"; $s =~ s/\xE9\xE9?/$r/; ords($s))",
         "3:256,121,122"},
        // split
        {R"(join '|', map { ords($_) } split /\x80/, "\x{100}z")", "2:256,122"},
        {R"(my @f = split /\x80/, "\x{100}z"; length $f[0])", "2"},
        {R"(join '|', map { ords($_) } split //, "a\x{100}b")", "1:97|1:256|1:98"},
        {R"(join '|', map { ords($_) } split /(\xE9)/, "\x{100}\xE9b")", "1:256|1:233|1:98"},
        {R"(join '|', map { ords($_) } split /(?:a|\xe9).b/, "\x{100}\xe9xbc")", "1:256|1:99"},
        {R"(join '|', map { ords($_) } split /[,;]/, "\x{100},\x{101};x")", "1:256|1:257|1:120"},
        {R"(my $s = "\x{100},\x{101}"; join '|', map { ords($_) } $s =~ /([^,])/g)", "1:256|1:257"},
        // qr objects, taken whole and interpolated
        {R"(my $r = qr/^.$/; "\x{100}" =~ $r ? 1 : 0)", "1"},
        {R"(my $r = qr/(.)$/; my $s = "a\x{100}"; $s =~ $r; ords($1))", "1:256"},
        {R"(my $r = qr/\xE9/; my $s = "\x{100}\xE9"; $s =~ s/$r/e/; ords($s))", "2:256,101"},
        {R"(my $r = qr/./; my $s = "\x{100}b"; $s =~ /^$r(b)/; join ',', $-[1], $+[1])", "1,2"},
        {R"(my $r = qr/./; join '|', map { ords($_) } split $r, "a\x{100}b", -1)", "0:|0:|0:|0:"},
    };
    expect_all(cases);
}

// A UTF-8 pattern over a byte string matches the string's characters, its
// bytes: two bytes that spell U+012C in UTF-8 are two Latin-1 characters,
// and \xE9 in the pattern meets the byte 0xE9. Offsets count the string's
// bytes, which are its characters.
TEST_F(MixedText, Utf8PatternsMatchCharactersOfByteStrings)
{
    const Case cases[] = {
        // match
        {R"("\xc4\xac" =~ /^${\chr(300)}$/ ? 1 : 0)", "0"},
        {R"("\xe9" =~ /\xe9|${\chr(256)}/ ? 1 : 0)", "1"},
        {R"(my $w = chr(256); "a\xe9b" =~ /(\xe9)(b)|$w/; join ',', ords($1), $-[1], $+[2], ords($&))",
         "1:233,1,3,2:233,98"},
        {R"(my $w = chr(256); my $s = "\xe9\xe9b"; $s =~ /b|$w/; join ',', $-[0], substr($s, $-[0], 1), ords($`))",
         "2,b,2:233,233"},
        {R"(my $w = chr(256); "\xe9\xe9" =~ /^..$|$w/ ? 1 : 0)", "1"},
        {R"(my $w = chr(256); my $s = "\xe9abcabc"; study $s; $s =~ /bca|$w/; join ',', $-[0], $+[0])", "2,5"},
        {R"(my $w = chr(256); my $s = "\xe9xxabc\n"; $s =~ /abc$|$w/; join ',', $-[0], $+[0])", "3,6"},
        // //g in scalar and list context
        {R"(my $w = chr(256); my $s = "\xe9a\xe9"; my @p; push @p, pos($s) while $s =~ /\xe9|$w/g; "@p")", "1 3"},
        {R"(my $w = chr(256); join '|', map { ords($_) } "\xe9a\xe9" =~ /(\xe9)|$w/g)", "1:233|1:233"},
        {R"(my $w = chr(256); my $s = "\xe9a"; pos($s) = 1; $s =~ /\G(.)|$w/g; join ',', $1, pos($s))", "a,2"},
        // s/// and s///g, in place, built, and with an evaluated replacement
        {R"(my $w = chr(256); my $s = "x\xe9y"; $s =~ s/\xe9|$w/E/; ords($s))", "3:120,69,121"},
        {R"(my $w = chr(256); my $s = "\xe9a\xe9"; $s =~ s/\xe9|$w/e/g; ords($s))", "3:101,97,101"},
        {R"(my $w = chr(256); my $s = "\xe9a\xe9"; $s =~ s/\xe9|$w/ee/g; ords($s))", "5:101,101,97,101,101"},
        {R"(my $w = chr(256); my $s = "\xe9a"; $s =~ s/(.)|$w/ord($1) . '.'/ge; $s)", "233.97."},
        {R"(my $w = chr(256); my $s = "\xe9a"; $s =~ s/a|$w/$w/; ords($s))", "2:233,256"},
        // split
        {R"(my $w = chr(256); join '|', map { ords($_) } split /\xe9|$w/, "a\xe9b\xe9c")", "1:97|1:98|1:99"},
        {R"(my $w = chr(256); join '|', map { ords($_) } split /(.)|$w/, "\xe9b")", "0:|1:233|0:|1:98"},
        // qr objects, taken whole and interpolated
        {R"(my $r = qr/\xe9|${\chr(256)}/; "\xe9" =~ $r ? 1 : 0)", "1"},
        {R"(my $r = qr/${\chr(300)}/; "\xc4\xac" =~ /^$r$/ ? 1 : 0)", "0"},
        {R"(my $r = qr/${\chr(300)}/; my $s = "a" . chr(300); $s =~ /^a$r$/ ? 1 : 0)", "1"},
        {R"(my $r = qr/${\chr(300)}/; my $t = $r . "\xe9"; ords(substr($t, -3)))", "3:300,41,233"},
    };
    expect_all(cases);
}

// An escape of a pattern that names a character above 0xFF (\x{...}, or
// an octal number above \377), inside a class or outside, makes the
// pattern UTF-8, as an interpolated wide character does: it matches that
// character, over UTF-8 text and over byte strings (which never hold one),
// in every op, written in the op, in a qr object and in a text compiled at
// run time.
TEST_F(MixedText, WideEscapesMakeThePatternUtf8)
{
    const Case cases[] = {
        {R"("a\x{12c}b" =~ /\x{12c}/ ? $-[0] : 'no')", "1"},
        {R"("a,b" =~ /\x{12c}/ ? $-[0] : 'no')", "no"},
        {R"(my @m = "\x{e9}\x{12c}" =~ /(\xe9)(\x{12c})/; join ',', map { ords($_) } @m)", "1:233,1:300"},
        {R"(my $s = "a\x{12c}b"; $s =~ s/\x{12c}/X/; $s)", "aXb"},
        {R"(my $s = "\x{100}a\x{100}"; $s =~ s/\x{100}/-/g; $s)", "-a-"},
        {R"(my $s = "x\x{150}y"; $s =~ /([\x{100}-\x{200}])/; join ',', $-[1], $+[1], ords($1))", "1,2,1:336"},
        {R"("a\x{1ff}" =~ /^a[^\x{100}]$/ ? 1 : 0)", "1"},
        {R"("a\x{100}" =~ /^a[^\x{100}]$/ ? 1 : 0)", "0"},
        {R"("\xe9" =~ /^[\x{e9}\x{100}]$/ ? 1 : 0)", "1"},
        {R"(my $s = "\xe9b"; $s =~ s/\x{100}|b/B/; ords($s))", "2:233,66"},
        {R"("a\x{100}" =~ /\400/ ? $-[0] : 'no')", "1"},
        {R"("a\x00" =~ /\400/ ? $-[0] : 'no')", "no"},
        {R"(join '|', split /\x{100}/, "a\x{100}b\x{100}c")", "a|b|c"},
        {R"(my $r = qr/\x{12c}/; "a\x{12c}" =~ $r ? $-[0] : 'no')", "1"},
        {R"(my $r = qr/a\x{12c}/; my $s = "xa\x{12c}"; $s =~ /^x$r$/ ? 1 : 0)", "1"},
        {R"(my $r = qr/[\x{100}-\x{200}]/; join '|', split $r, "a\x{150}b")", "a|b"},
        {R"(my $p = '\x{12c}'; "a\x{12c}" =~ /$p/ ? $-[0] : 'no')", "1"},
    };
    expect_all(cases);
}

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
        {R"(my $w = chr(300); my $s = "ab cd"; $s =~ s/\s|$w/_/; $s)", "ab_cd"},
        {R"(my $w = chr(300); my $s = "a1b2"; my @p; push @p, pos($s) while $s =~ /\d|$w/g; "@p")", "2 4"},
        {R"(my $w = chr(300); join '|', "a1 b2" =~ /(\w\d)|$w/g)", "a1|b2"},
        {R"(my $w = chr(300); my $r = qr/^\w+$|$w/; "abc" =~ $r ? 1 : 0)", "1"},
        {R"(my $r = qr/\s|${\chr(300)}/; "a b" =~ /x|$r/ ? $-[0] : 'no')", "1"},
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
