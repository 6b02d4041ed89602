// The range operator in list context: a string range whose list would pass
// the list bound dies at once with the list-extend message instead of
// building strings for ever, and so does a numeric range of more than the
// bound's count of values or more than a stack can hold; ranges within
// the bound give their full lists.
#include "support/pool_rounds.h"

#include <string>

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

// A range of constant ends whose list is long is made when it runs, not
// when its text compiles: a sub that is never called, or a text that fails
// to compile further on, takes hardly more of the pool for it than for a
// short one (the list would hold 475,254 strings), and a call gives the
// whole list.
TEST_F(RangeBound, LongConstantRangesAreMadeWhenTheyRun)
{
    auto pool_bytes = [&] {
        tmps_free_to_floor(gcb);
        return reinterpret_cast<hostsim::Pool*>(gcb->pool)->live_bytes;
    };
    const RangeCase texts[] = {
        {"sub never { my @l = ('a' .. 'zzzz'); scalar(@l) . \" $l[-1]\" } 1", "1"},
        {"sub broken { join ',', 'a' .. 'zzzz' } 1 +;", ""},
        {"sub nums { my @l = (1 .. 2000000); scalar @l } 1", "1"},
    };
    for (const RangeCase& c : texts) {
        const uint64_t before = pool_bytes();
        prxtest::EvalResult r = eval(c.range);
        EXPECT_EQ(r.value, c.value) << c.range;
        EXPECT_LT(pool_bytes() - before, 64u * 1024) << c.range;
    }
    EXPECT_EQ(eval("never()").value, "475254 zzzz");
    EXPECT_EQ(eval("nums()").value, "2000000");
}

}  // namespace
