// The range operator in list context: a string range whose list would pass
// the list bound dies at once with the list-extend message instead of
// building strings for ever, and so does a numeric range of more than the
// bound's count of values or more than a stack can hold; ranges within
// the bound give their full lists.
#include "support/pool_rounds.h"

#include <string>
#include <vector>

namespace {

class RangeBound : public prxtest::PoolRoundsTest {};

struct RangeCase {
    const char* range;
    const char* value;  // count, then the first two values and the last two
};

TEST_F(RangeBound, CountsWithinTheBound)
{
    const RangeCase cases[] = {
        {"'a'..'zz'", "702 a b zy zz"},
        {"'a9'..'c3'", "15 a9 b0 c2 c3"},
        {"'Zz'..'AAb'", "3 Zz AAa AAa AAb"},
        {"'99'..'102'", "4 99 100 101 102"},
        {"'x'..'a'", "3 x y y z"},
        {"'09'..'11'", "3 09 10 10 11"},
        {"'az'..'zz9'", "18227 az ba zzy zzz"},
        {"'A9'..'AAA0'", "7012 A9 B0 ZZ9 AAA0"},
        {"'zz'..'aaaa'", "17578 zz aaa zzz aaaa"},
        {"'9'..'1000'", "992 9 10 999 1000"},
        {"'a-'..'zz'", "1 a-   a-"},
    };
    for (const RangeCase& c : cases) {
        const std::string text = std::string("my @a = (") + c.range + "); \"\" . @a . \" @a[0, 1, -2, -1]\"";
        prxtest::EvalResult r = eval(text);
        EXPECT_EQ(r.error, "") << text;
        EXPECT_EQ(r.value, c.value) << text;
    }
}

// The end of a string range compares with the current string as a
// blank-padded text: blanks after its last character do not count, in a
// list (constant ends fold when the text compiles, variable ones do not)
// and in a foreach. The count that refuses long lists stops at the same
// place: a range that ends early is not refused for the strings it would
// reach without the end.
TEST_F(RangeBound, StringEndsIgnoreTrailingBlanks)
{
    const RangeCase cases[] = {
        {"my @r = ('ax' .. 'az '); scalar(@r) . '|' . $r[-1]", "3|az"},
        {"my ($l, $r) = ('ax', 'az  '); my @r = ($l .. $r); scalar(@r) . '|' . $r[-1]", "3|az"},
        {"my ($l, $r) = ('aaaaaa', 'aaaaab '); my @r = ($l .. $r); scalar(@r) . '|' . $r[-1]", "2|aaaaab"},
        {"my @r = ('a' .. 'a b'); scalar(@r) . '|' . $r[-1]", "18278|zzz"},
        {"my ($l, $r) = ('zz', 'a '); my @r = ($l .. $r); scalar(@r) . '|' . $r[-1]", "1|zz"},
        {"my ($n, $x) = (0); for ('ax' .. 'az ') { $n++; $x = $_ } \"$n|$x\"", "3|az"},
        {"my ($l, $r) = ('a', 'a '); my ($n, $x) = (0); for ($l .. $r) { $n++; $x = $_ } \"$n|$x\"", "1|a"},
    };
    for (const RangeCase& c : cases) {
        prxtest::EvalResult r = eval(c.range);
        EXPECT_EQ(r.error, "") << c.range;
        EXPECT_EQ(r.value, c.value) << c.range;
    }
}

TEST_F(RangeBound, ListsPastTheBoundDie)
{
    // The ends are variables: constant ends fold when the text compiles.
    const char* ranges[] = {
        "('x', 'y' x 70)",    "('a', 'a' x 1000000)",       "('aaa', 'zzzzzzz')",
        "('a', 'zzzzzz9')",   "('z', 'aaaaaaaaaaaaaaaaa')", "(-2147483648, 2147483647)",
        "(1, 2147483647)",    "(0, 2147483646)",            "(-5, 300000000)",
    };
    for (const char* range : ranges) {
        const std::string text = std::string("my ($l, $r) = ") + range + "; my @a = eval { ($l..$r) }; \"\" . @a . \" $@\"";
        uint64_t before = 0;
        for (int round = 0; round < 3; round++) {
            prxtest::EvalResult r = eval(text);
            EXPECT_EQ(r.error, "") << text;
            EXPECT_EQ(r.value, "0 Out of memory during list extend.\n") << text;
            if (round == 1)
                before = live();
        }
        EXPECT_EQ(live(), before) << text;
    }
}

// A range of constant ends whose list no run could make (more numbers than
// a stack holds, more strings than the list bound) fails the compile of
// its text, as a short range's error does, though no run would reach it;
// one that a run could make compiles.
TEST_F(RangeBound, ConstantListsPastTheBoundFailTheCompile)
{
    const RangeCase cases[] = {
        {"1 .. 2000000000", "[Out of memory during list extend.\n]"},
        {"'a' .. 'zzzzzzzz'", "[Out of memory during list extend.\n]"},
        {"1 .. 2147483648", "[Range iterator outside integer range.\n]"},
        {"1 .. 200000000", "ok"},
        {"'a' .. 'zzzzzz'", "ok"},
    };
    for (const RangeCase& c : cases) {
        const std::string text =
            std::string("eval q{sub never { my @a = (") + c.range + ") } 1} ? 'ok' : \"[$@]\"";
        prxtest::EvalResult r = eval(text);
        EXPECT_EQ(r.error, "") << text;
        EXPECT_EQ(r.value, c.value) << text;
    }
}

// A range of constant ends whose list is long is made when it first runs,
// not when its text compiles: a sub that is never called, or a text that
// fails to compile further on, takes hardly more of the pool for it than
// for a short one (the list would hold 475,254 strings), and a call gives
// the whole list. The list is kept from its first run on, as a short one is
// from the compile: later calls take nothing more.
TEST_F(RangeBound, LongConstantRangesAreMadeWhenTheyFirstRun)
{
    auto pool_bytes = [&] {
        tmps_free_to_floor(gcb);
        return reinterpret_cast<hostsim::Pool*>(gcb->pool)->live_bytes;
    };
    const RangeCase texts[] = {
        {"sub never { my @l = ('a' .. 'zzzz'); scalar(@l) . \" $l[-1]\" } 1", "1"},
        {"sub broken { join ',', 'a' .. 'zzzz' } 1 +;", ""},
        {"sub nums { my $n = 0; $n++ for map { $_ } 1 .. 2000000; $n } 1", "1"},
    };
    for (const RangeCase& c : texts) {
        const uint64_t before = pool_bytes();
        prxtest::EvalResult r = eval(c.range);
        EXPECT_EQ(r.value, c.value) << c.range;
        EXPECT_LT(pool_bytes() - before, 64u * 1024) << c.range;
    }
    EXPECT_EQ(eval("never()").value, "475254 zzzz");
    const uint64_t before = pool_bytes();
    EXPECT_EQ(eval("nums()").value, "2000000");
    const uint64_t kept = pool_bytes();
    EXPECT_GT(kept - before, 2000000u * 16) << "the list is kept";
    EXPECT_EQ(eval("nums()").value, "2000000");
    EXPECT_EQ(pool_bytes(), kept);
}

// What a program sees of a range of constant ends does not hang on the
// length of its list: a long one's list, made at its first run, is kept as
// a short one's is from the compile. Writes through the aliases of its
// values carry over to later runs, in closures of one body and in
// recursion too; the list goes with the sub's ops; a reference constructor
// over it gives the one array; an evaluated text makes its own; a foreach
// over the range itself makes no list and counts afresh.
TEST_F(RangeBound, LongConstantRangesActAsShortOnes)
{
    struct Case {
        const char* text;  // %N and %E stand for the range's last value
        const char* value;
    };
    const Case cases[] = {
        {"sub f { my @r = map { $_ .= 'x'; $_ } (1 .. %N); \"@r[0..2]\" } f() . '|' . f()", "1x 2x 3x|1xx 2xx 3xx"},
        {"sub h { my @x = grep { $_++ } 1 .. %N; \"@x[0..2]\" } h() . '|' . h()", "2 3 4|3 4 5"},
        {"sub g { join ',', (map { $_ .= 'q' } 'a' .. '%E')[0, 1] } g() . '|' . g()", "aq,bq|aqq,bqq"},
        // The end is never met: the list stops before the first string
        // longer than it, which was made and is not in the list.
        {"sub j { join ',', (map { $_ .= 'q' } 'a' .. '%E9')[0, -1] } j() . '|' . j()", "aq,%Ezq|aqq,%Ezqq"},
        {"my @r = \\(1 .. %N); scalar(@r) . ref($r[0]) . scalar(@{$r[0]})", "1ARRAY%N"},
        {"my @r = \\(1 .. %N, 0); scalar(@r)", "2"},
        {"my @c = map { my $k = $_; sub { my @r = map { $_ .= $k; $_ } (1 .. %N); $r[0] } } 'a', 'b';"
         " $c[0]() . '|' . $c[1]() . '|' . $c[0]()", "1a|1ab|1aba"},
        {"sub r { my $d = shift; my @l = map { $_ .= $d; $_ } (1 .. %N); $d ? r($d - 1) . ':' . $l[0] : $l[0] } r(2)",
         "1210:121:12"},
        {"sub a { my ($f, @e); for ((1 .. %N), @e) { $_ .= 'y'; $f = $_ unless defined $f } $f } a() . a()", "1y1yy"},
        {"package D; our $d = 0; sub DESTROY { $d++ } package main; my @e;"
         " sub k { for ((1 .. %N), @e) { $_ = bless [], 'D' if $_ eq '1' } 0 } k(); my $a = $D::d; undef &k; \"$a $D::d\"",
         "0 1"},
        {"my $t = 'my @r = map { $_ .= q(x); $_ } (1 .. %N); $r[0]'; eval($t) . eval($t)", "1x1x"},
        {"sub c { my $s = ''; for my $i (1 .. %N) { $i .= 'x'; $s .= $i if $i =~ /^[12]x$/ } $s } c() . c()",
         "1x2x1x2x"},
    };
    for (const Case& c : cases) {
        for (const char* n : {"3", "5000"}) {
            TearDown();
            SetUp();
            auto fill = [&](std::string t) {
                for (size_t at; (at = t.find("%N")) != std::string::npos;)
                    t.replace(at, 2, n);
                for (size_t at; (at = t.find("%E")) != std::string::npos;)
                    t.replace(at, 2, n[1] ? "zzz" : "zz");
                return t;
            };
            const std::string text = fill(c.text);
            prxtest::EvalResult r = eval(text);
            EXPECT_EQ(r.error, "") << text;
            EXPECT_EQ(r.value, fill(c.value)) << text;
        }
    }
}

// Memory that runs out while a long range's list is first made leaves the
// range as it was: the call reports the exit, what the list took so far
// goes back, and the next call makes the list whole and keeps it.
TEST_F(RangeBound, NoMemoryWhileALongListIsFirstMade)
{
    auto live_bytes = [&] {
        tmps_free_to_floor(gcb);
        return reinterpret_cast<hostsim::Pool*>(gcb->pool)->live_bytes;
    };
    ASSERT_EQ(eval("sub f { my $n = 0; $n .= $_ for map { $_ .= ','; $_ } 1 .. 300000; length $n } 1").value, "1");
    const uint64_t base = live_bytes();
    std::vector<uint64_t> after;
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        host->fail.byte_limit = base + (4u << 20);
        const uint64_t failures = host->fail.failures;
        prxtest::EvalResult r = eval("f()");
        host->fail.byte_limit = 0;
        EXPECT_EQ(r.value, "");
        EXPECT_GE(host->fail.failures - failures, 1u);
        after.push_back(live_bytes());
    }
    EXPECT_EQ(after[2], after[1]);
    EXPECT_EQ(eval("f()").value, "1988896");
    EXPECT_EQ(eval("f()").value, "2288896");
}

}  // namespace
