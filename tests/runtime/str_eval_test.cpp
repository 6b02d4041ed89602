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

// The program's own utf8 package: a swash whose SWASHGET first runs $hook,
// then lists each character of the block as its own value.
constexpr const char* HOOKED_SWASHES =
    "package utf8; sub SWASHNEW { bless {} } "
    "sub SWASHGET { my ($sw, $start, $n) = @_; $main::hook->() if $main::hook; "
    "pack('N*', map { $start + $_ } 0 .. $n - 1) } package main; our ($s, $hook); ";

// chomp and the record reader read the number that a reference in $/
// stands for, which may run program text (a tie's fetch) that sets $/ anew
// and frees the reference: they go on with the separator then in place.
TEST_F(StrText, SeparatorWhoseReadSetsItAnew)
{
    ASSERT_EQ(eval("package SepFetch; sub TIESCALAR { bless [] } sub FETCH { $/ = $main::next; 0 } 1").value, "1");
    const Case cases[] = {
        {"$next = 'xyz'; my $s = 'abcxyz'; my $n = chomp($s); \"$n:$s\"", "3:abc"},
        {"$next = \"\\n\"; my @a = (\"a\\n\", \"b\\n\"); my $n = chomp(@a); \"$n:@a\"", "2:a b"},
        {"$next = undef; my $s = \"ab\\n\"; my $n = chomp($s); \"$n:\" . length($s)", "0:3"},
        {"$next = \\3; my $l = <STDOUT>; defined($l) ? length($l) : 'none'", "none"},
        {"$next = 'xyz'; my @l = <STDOUT>; scalar @l", "0"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(std::string("our $next; tie my $t, 'SepFetch'; $/ = \\$t; my $r = do { ") + c.text +
                                     " }; $/ = \"\\n\"; $r");
        EXPECT_EQ(r.value, c.want) << c.text << " / " << r.error;
    }
}

// The case ops and a transliteration by a swash look characters up through
// the program's own utf8 package, whose SWASHGET may change or free the
// string being read: they go on with what the string then holds, or with a
// copy of their own, never with bytes that are no longer the string's. Each
// case reaches a new block of characters, so SWASHGET runs in each.
TEST_F(StrText, LookUpCodeThatChangesTheSource)
{
    ASSERT_EQ(eval(std::string(HOOKED_SWASHES) + "1").value, "1");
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

// A match's class tests look characters up through the same package while
// the matcher reads its subject: for the call the subject value is
// read-only, so that code that would free or change its string dies with
// the usual error, which leaves the match as any error does. Code that only
// reads the subject lets the match go on; afterwards the subject is
// writable again and matches as ever. Each case reaches a new block (or a
// new class), so SWASHGET runs in each.
TEST_F(StrText, LookUpCodeThatChangesTheSubjectOfAMatch)
{
    ASSERT_EQ(eval(std::string(HOOKED_SWASHES) + "1").value, "1");
    // After the match: what it answered, the start of its error, the
    // subject's length, then a write to the subject and a match over it.
    const std::string after =
        "; my $e = $@ =~ /^(Modification of a read-only value attempted)/ ? $1 : $@; $hook = undef; "
        "my $l = length $s; $s .= 'b'; \"$r|$e|$l|\" . ($s =~ /(\\w)b/ ? $1 : 'none')";
    const char* const died = "|Modification of a read-only value attempted|31|a";
    const Case cases[] = {
        {"$hook = sub { undef $s }; $s = \"\\x{100}\" x 30 . 'a'; my $r = eval { $s =~ /\\w/ }", died},
        {"$hook = sub { $s = 'x' }; $s = \"\\x{140}\" x 30 . 'a'; my $r = eval { $s =~ /\\W/ }", died},
        {"$hook = sub { substr($s, 0, 1) = 'z' }; $s = \"\\x{180}\" x 30 . 'a'; my $r = eval { $s =~ /\\s/ }",
         died},
        {"$hook = sub { undef $s }; $s = \"\\x{1C0}\" x 30 . 'a'; my $r = eval { $s =~ /\\d/ }", died},
        {"$hook = sub { undef $s }; $s = \"\\x{200}\" x 30 . 'a'; my $r = eval { $s =~ /[\\p{IsAlpha}#]/ }",
         died},
        {"$hook = sub { $s = '' }; $s = \"\\x{240}\" x 30 . 'a'; my $r = eval { $s =~ s/\\w/x/ }", died},
        {"$hook = sub { undef $s }; $s = \"\\x{280}\" x 30 . 'a'; my $r = eval { my @m = $s =~ /(\\w)/g; "
         "scalar @m }",
         died},
        {"$hook = sub { undef $s }; $s = \"\\x{2C0}\" x 30 . 'a'; my $r = eval { my @p = split /\\w/, $s; "
         "scalar @p }",
         died},
        // The finder's look at the start class, before the attempts.
        {"$hook = sub { undef $s }; $s = \"\\x{340}\" x 30 . 'a'; my $r = eval { $s =~ /[\\p{IsAlpha}#]a/ }",
         died},
        {"$hook = sub { undef $s }; $s = \"\\x{380}\" x 30 . 'a'; my $r = eval { $s =~ /\\da/ }", died},
        // A class's table is made in the match: SWASHNEW runs there.
        {"my $o = \\&utf8::SWASHNEW; *utf8::SWASHNEW = sub { undef $s; bless {} }; $s = \"\\x{480}\" x 30 . 'a'; "
         "my $r = eval { $s =~ /[\\p{IsAlpha}%]/ }; *utf8::SWASHNEW = $o",
         died},
        // A match inside the code leaves the outer subject held.
        {"$hook = sub { local $hook; my $t = \"\\x{100}\"; $t =~ /\\w/; undef $s }; $s = \"\\x{4C0}\" x 30 . 'a'; "
         "my $r = eval { $s =~ /\\w/ }",
         died},
        {"$hook = sub { undef $s }; $s = \"\\x{600}\" x 30 . 'a'; my $r = eval { $s =~ /\\b\\x{600}a/ }", died},
        // A subject that was read-only stays so.
        {"my $r; for my $c (\"\\x{640}a\") { $c =~ /\\w/; $r = eval { $c .= 'x'; 1 } ? 'rw' : 'ro' } eval { 1 }; "
         "$s = 'a' x 31",
         "ro||31|a"},
        // Code that only reads the subject: the match goes on.
        {"my $seen; $hook = sub { $seen = length $s }; $s = \"\\x{300}\" x 30 . 'a'; my $r = eval { "
         "($s =~ /\\w/ ? 'yes' : 'no') . $seen }",
         "yes31||31|a"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(std::string("our ($s, $hook); ") + c.text + after);
        EXPECT_EQ(r.value, c.want) << c.text << " / " << r.error;
    }
}

// Code a match's look-up runs may call the sub the match is in again,
// where the match op compiles its pattern anew from a changed variable and
// lets go of the one the outer match runs: the outer match holds it to the
// end, and answers as the pattern it started with. The hook runs once.
TEST_F(StrText, LookUpCodeThatCompilesTheMatchAgain)
{
    ASSERT_EQ(eval(std::string(HOOKED_SWASHES) + "1").value, "1");
    const std::string setup =
        "our ($s, $hook, $p); sub again { my $t = 'q'; $p = 'z'; $hook = undef; $_[0]->($t); "
        "my @junk = map { 'j' x 100 } 1 .. 50 } ";
    const Case cases[] = {
        {"$p = \"\\\\x{100}\\\\w+b\"; sub m1 { $_[0] =~ /$p/ ? 'yes' : 'no' } $hook = sub { again(\\&m1) }; "
         "$s = \"\\x{100}\" x 30 . 'ab'; m1($s)",
         "yes"},
        {"$p = \"\\\\x{140}(\\\\w)\"; sub m2 { my @r = $_[0] =~ /$p/g; scalar @r } $hook = sub { again(\\&m2) }; "
         "$s = \"\\x{140}\" x 30 . 'ab'; m2($s)",
         "15"},
        {"$p = \"\\\\x{180}\\\\w\"; sub m3 { (my $t = $_[0]) =~ s/$p/x/g; length $t } $hook = sub { again(\\&m3) }; "
         "$s = \"\\x{180}\" x 30 . 'ab'; m3($s)",
         "17"},
        // A pattern of bytes over UTF-8 text runs as its UTF-8 twin.
        {"$p = \"\\\\w\"; sub m4 { my @r = split /$p/, $_[0]; scalar @r } $hook = sub { again(\\&m4) }; "
         "$s = \"\\x{1C0}\" x 30 . 'ab'; m4($s)",
         "0"},
        // The finder's look at the start class, before the attempts.
        {"$p = \"a\\\\W\"; sub m5 { $_[0] =~ /$p/ ? 'yes' : 'no' } $hook = sub { again(\\&m5) }; "
         "$s = 'a' x 30 . \"a\\x{200}\"; m5($s)",
         "no"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(setup + c.text);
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

// The look-up's last-block cache holds the block it read: the program's own
// utf8 package may keep its swashes and empty them, or give a block a new
// vector, between two look-ups, and the next look-up reads what the swash
// then holds. Each kept swash maps every character of a block as a word
// character until the program changes it; each case reads a block of its
// own ($s), whose key is $k.
TEST_F(StrText, LookUpTablesThatTheProgramChanges)
{
    const std::string package =
        "package utf8; sub SWASHNEW { push @main::kept, bless {}; $main::kept[-1] } "
        "sub SWASHGET { my ($sw, $start, $n) = @_; \"\\xFF\" x ($n / 8) } package main; our @kept; ";
    const std::string before = "my $a = $s =~ /\\w/ ? 1 : 0; ";
    const std::string after = " my @junk = map { 'z' x 8 } 1 .. 50; my $b = $s =~ /\\w/ ? 1 : 0; \"$a$b\"";
    const struct {
        const char* block;
        Case c;
    } cases[] = {
        // Emptied: SWASHGET makes the block again.
        {"my ($s, $k) = (\"\\x{100}\", \"\\xC4\"); ", {"%$_ = () for @kept;", "11"}},
        // A new vector of another width, none of the block's characters in it.
        {"my ($s, $k) = (\"\\x{140}\", \"\\xC5\"); ", {"$_->{$k} = \"\\0\" x 256 for @kept;", "10"}},
        // The same value given other bytes, fewer of them.
        {"my ($s, $k) = (\"\\x{180}\", \"\\xC6\"); ", {"${\\ $_->{$k}} = \"\\0\" x 8 for @kept;", "10"}},
        // Deleted, and the swash let go of but for the interpreter's own hold.
        {"my ($s, $k) = (\"\\x{1C0}\", \"\\xC7\"); ", {"delete $_->{$k} for @kept; @kept = ();", "11"}},
    };
    for (const auto& k : cases) {
        prxtest::EvalResult r = eval(package + k.block + before + k.c.text + after);
        EXPECT_EQ(r.value, k.c.want) << k.block << k.c.text << " / " << r.error;
    }
}

// A case op maps a copy of each character it reads: a malformed character's
// warning runs the warning hook, and a look-up of a character the tables do
// not map goes on to decode it after SWASHGET has run, and either may free
// the source. The op goes on with what the source then holds. A malformed
// character's last byte may be no continuation byte: its place in the
// block's vector stays inside the block.
TEST_F(StrText, CaseMappingWhoseCodeFreesTheSource)
{
    const std::string unmapped =
        "package utf8; sub SWASHNEW { bless {} } sub SWASHGET { my ($sw, $start, $n) = @_; $main::hook->() "
        "if $main::hook; pack('N*', (0) x $n) } package main; our ($s, $hook); $hook = sub { undef $s }; ";
    const std::string warned =
        std::string(HOOKED_SWASHES) + "$hook = undef; BEGIN { $^W = 1 } local $SIG{__WARN__} = sub { undef $s }; ";
    const struct {
        const std::string& setup;
        Case c;
    } cases[] = {
        {unmapped, {"$s = \"\\x{100}\" x 30 . 'abc'; my $r = uc $s; length($r) . ':' . ord($r)", "1:256"}},
        {unmapped, {"$s = \"\\x{140}\" x 30 . 'abc'; my $r = lcfirst $s; length($r) . ':' . ord($r)", "1:320"}},
        {warned, {"$s = pack('U0C*', 0xE0, 0x80) . (\"\\x{100}\" x 30); length uc $s", "1"}},
        {warned, {"$s = pack('U0C*', 0xE0, 0x80) . (\"\\x{100}\" x 30); length ucfirst $s", "1"}},
        {warned, {"$s = (\"\\x{100}\" x 30) . pack('U0C*', 0xE0, 0x80) . (\"\\x{100}\" x 30); length lc $s", "31"}},
        {warned, {"$s = pack('U0C*', 0xE0, 0x80, 0xC4, 0x80); $SIG{__WARN__} = sub {}; length uc $s", "2"}},
    };
    for (const auto& k : cases) {
        prxtest::EvalResult r = eval(k.setup + k.c.text);
        EXPECT_EQ(r.value, k.c.want) << k.c.text << " / " << r.error;
    }
}

// Routines that read a string and give a warning on the way (a 64-bit vec,
// a malformed character, an invalid conversion, a value that is no number,
// an undefined replacement)
// read nothing of it that the warning's hook can free: the hook here frees
// the string, or the template or picture of the op.
TEST_F(StrText, WarningHookThatFreesTheStringBeingRead)
{
    const std::string setup = "our ($s, $t); BEGIN { $^W = 1 } local $SIG{__WARN__} = sub { undef $s; undef $t }; "
                              "my $bad = pack('U0C*', 0x61, 0xE0, 0x80) . (\"\\x{100}\" x 30); ";
    const Case cases[] = {
        {"$s = 'abcdefgh' x 20; my $v = vec($s, 3, 64); $v . '|' . (defined $s ? 1 : 0)", "0|0"},
        {"$s = $bad; pos($s) = 5; pos($s)", "1"},
        {"$s = '%s %y ' . ('%s' x 30); length sprintf $s, 1 .. 40", "57"},
        {"$s = $bad; substr(sprintf('%vd', $s), 0, 16)", "97.0.0.256.256.2"},
        {"$s = $bad; my @r = unpack 'U*', $s; scalar(@r) . ':' . join(',', @r[0 .. 3])", "32:97,0,0,256"},
        {"$s = $bad; $t = 'U' x 40; my @r = unpack $t, $s; scalar @r", "32"},
        // A value that is no number, or undefined, warns as it is read.
        {"$s = 'n' x 40; length pack $s, ('x') x 40", "80"},
        {"$s = 'A3' x 40; length pack $s, (undef) x 40", "120"},
        {"$s = '@###.## ' x 10; formline $s, ('x') x 10; length $^A", "79"},
        // An undefined replacement warns as it is read.
        {"$s = 'a' x 50; my $u; $s =~ s/a/$u/g; defined $s ? length $s : 'undef'", "undef"},
        {"$s = 'a' x 50; my $u; $s =~ s/a/$u/; defined $s ? length $s : 'undef'", "undef"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(setup + c.text);
        EXPECT_EQ(r.value, c.want) << c.text << " / " << r.error;
    }
}

// pack, sprintf and formline read their template, pattern, joiner or
// picture while they read their values, and unpack its template and data
// while it reads them; a value that is no number warns (as unpack's
// malformed characters and commas do), and the warning's hook may change
// the template or the data (here in place; a longer text would free the
// old one): they go on with what they had when they began.
TEST_F(StrText, WarningHookThatChangesTheTemplate)
{
    std::string setup =
        "our ($t, $armed); BEGIN { $^W = 1 } "
        "local $SIG{__WARN__} = sub { substr($t, 0, length($t), 'Q' x length($t)) if $armed }; $armed = 1; ";
    const Case cases[] = {
        {"$t = 'n' x 40; my $r = pack($t, 'a', 'b', 7); $armed = 0; length($r) . ':' . join(',', unpack('n3', $r))",
         "80:0,0,7"},
        {"$t = '%d-%d-%s'; my $r = sprintf($t, 'a', 'b', 'c'); $armed = 0; $r", "0-0-c"},
        {"$t = ':'; my $r = sprintf('%*v*d', $t, 'x', 'ab'); $armed = 0; $r", "97:98"},
        {"$t = '@### @###|'; $^A = ''; formline($t, 'x', 2); $armed = 0; $^A", "   0    2|"},
        // sprintf's malformed vector, and unpack's own warnings, run the
        // hook: the vector, unpack's data and its template.
        {"$t = pack('U0C*', 0xE2, 0x98, 0x41) x 3; my $r = sprintf('%vd', $t); $armed = 0; $r", "0.0.0"},
        {"$t = \"\\xE2\\x98A\" x 4; my @r = unpack('U*', $t); $armed = 0; join(',', @r)", "0,0,0,0"},
        {"$t = 'C,C C'; my @r = unpack($t, 'abc'); $armed = 0; join(',', @r)", "97,98,99"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(setup + c.text);
        EXPECT_EQ(r.value, c.want) << c.text << " / " << r.error;
    }
}

}  // namespace
