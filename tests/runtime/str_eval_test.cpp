// Program texts of the string routines evaluated whole: sprintf, vec, chop
// and chomp, the string bit operators, join.
#include "runtime/agg_eval_cases.h"

namespace {

using Case = runtime::TextCase;

class StrText : public runtime::TextTable {};

TEST_F(StrText, Routines)
{
    const Case cases[] = {
        {"sprintf '%s-%03d', 'a', 7", "a-007"},
        {"vec('abc', 1, 8)", "98"},
        {"my $v = ''; vec($v, 3, 8) = 65; length($v) . ':' . ord(substr($v, 3))", "4:65"},
        {"my $s = 'abc'; chop $s", "c"},
        {"my $s = 'abc'; chop $s; $s", "ab"},
        {"my $s = \"line\\n\"; chomp $s", "1"},
        {"my $s = \"line\\n\\n\"; { local $/ = ''; chomp $s } $s . '|'", "line|"},
        {"'AB' | '  '", "ab"},
        {"'ab' ^ 'AB'", "  "},
        {"join ',', 1, 2, 3", "1,2,3"},
        {"join '-'", ""},
        {"join '-', 'one'", "one"},
        {"my @a = (1 .. 4); join $a[0], @a", "1121314"},
        {"my $s = 'x'; $s = join $s, $s, 'y'; $s", "xxy"},
        {"my @a = ('a', undef, 'b'); join '', @a", "ab"},
    };
    expect_all(cases);
}

// The case ops and a transliteration by a swash look characters up through
// the program's own utf8 package, whose SWASHGET may change or free the
// string being read: they go on with what the string then holds, or with a
// copy of their own, never with bytes that are no longer the string's. Each
// case reaches a new block of characters, so SWASHGET runs in each.
TEST_F(StrText, LookUpCodeThatChangesTheSource)
{
    std::string swashes =
        "package utf8; sub SWASHNEW { bless {} } "
        "sub SWASHGET { my ($sw, $start, $n) = @_; $main::hook->() if $main::hook; "
        "pack('N*', map { $start + $_ } 0 .. $n - 1) } package main; our ($s, $hook); ";
    ASSERT_EQ(eval(swashes + "1").value, "1");
    const Case cases[] = {
        {"$hook = sub { $s = 'x' }; $s = \"\\x{100}\" x 30 . 'abc'; my $r = uc $s; length $r", "1"},
        {"$hook = sub { $s = '' }; $s = \"\\x{140}\" x 30; my $r = ucfirst $s; length($r) . ':' . ord($r)", "1:320"},
        {"$hook = sub { undef $s }; $s = \"\\x{180}\" x 30; my $r = lc $s; length($r) . ':' . ord($r)", "1:384"},
        {"$hook = sub { undef $s }; $s = \"\\x{1C0}a\" x 30; my $n = ($s =~ tr/\\x{1C0}/X/); "
         "$n . ':' . length($s) . ':' . ord(substr($s, 1))",
         "60:60:97"},
        {"$hook = sub { undef $s }; $s = \"\\x{200}a\" x 30; $s =~ tr/\\x{200}//", "60"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(std::string("our ($s, $hook); ") + c.text);
        EXPECT_EQ(r.value, c.want) << c.text << " / " << r.error;
    }
}

// A malformed character warns while tr/// walks UTF-8 text, and the warning
// hook may free the string: the walk goes on over a copy of its own. A
// character that stays is copied as it stands, malformed or not.
TEST_F(StrText, WarningHookThatFreesTheSourceOfTr)
{
    std::string setup =
        "our ($s, $armed); BEGIN { $^W = 1 } local $SIG{__WARN__} = sub { undef $s if $armed }; "
        "$s = pack('U0C*', 0x61, 0xE0, 0x80, 0x61) x 10; $armed = 1; ";
    const Case cases[] = {
        {"$s =~ tr/a/b/; $armed = 0; defined($s) ? join(',', unpack('C*', $s)) : 'undef'",
         "98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97,"
         "98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97"},
        {"$s =~ tr/a/b/s; $armed = 0; defined($s) ? join(',', unpack('C*', $s)) : 'undef'",
         "98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97,"
         "98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97,98,224,128,97"},
        {"$s =~ tr/a//d; $armed = 0; defined($s) ? join(',', unpack('C*', $s)) : 'undef'",
         "224,128,97,224,128,97,224,128,97,224,128,97,224,128,97,"
         "224,128,97,224,128,97,224,128,97,224,128,97,224,128,97"},
        {"$s =~ tr/a//", "10"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(setup + c.text);
        EXPECT_EQ(r.value, c.want) << c.text << " / " << r.error;
    }
}

}  // namespace
