// Arrays freed at their last reference: those whose elements cannot run code
// and those that hold objects, references, magic or many elements free what
// they hold, in the same order, and leave the heads and bodies fit for reuse;
// and what a string eval's leave reads of its value.
#include "support/eval_fixture.h"

#include "ds/src/prxsvint.h"

namespace {

class ArrayFree : public prxtest::StartedEvalTest {};

TEST_F(ArrayFree, ElementsGoInOrderAndTheirCellsServeAgain)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        // Plain elements, a value shared with a variable, an empty array,
        // then values made after them in the cells they left.
        {"my $k = 'kept'; { my @a = (1, 'two', 3.5, $k); my @e; } { my @b = ('x') x 7; }"
         "my @c = map { \"v$_\" } 1..5; join ',', $k, @c",
         "kept,v1,v2,v3,v4,v5"},
        // A sub's arguments alias one value twice.
        {"my $v = 'same'; sub t1 { my $r = \\@_; scalar @$r } my $n = t1($v, $v); \"$n $v\"", "2 same"},
        // Objects among plain elements: destroyed newest first.
        {"package O; sub DESTROY { $main::log .= $_[0][0] } package main; $main::log = '';"
         "{ my @a = (1, bless(['a'], 'O'), 'p', bless(['b'], 'O'), bless(['c'], 'O')); } $main::log",
         "cba"},
        // An object past a hole.
        {"package O2; sub DESTROY { $main::log .= 'o' } package main; $main::log = '';"
         "{ my @a = (1, 2); $a[6] = bless [], 'O2'; } $main::log . '|'",
         "o|"},
        // References to arrays of plain values, and nested arrays.
        {"my $n = 0; for (1..3) { my @a = ([1, 2], [[3], 4], 'x'); $n += @a; } $n", "9"},
        // An array whose $# was read.
        {"my $s = ''; { my @a = (1, 2, 3); $s = $#a; } { my @b = (4); $s .= $#b; } $s", "20"},
        // A blessed array.
        {"package B3; sub DESTROY { $main::log .= scalar @{$_[0]} } package main; $main::log = '';"
         "{ my $o = bless [1, 2, 3], 'B3'; } $main::log",
         "3"},
        // A tied array: its object goes with it.
        {"package T4; sub TIEARRAY { bless {}, shift } sub FETCHSIZE { 0 } sub DESTROY { $main::log .= 't' }"
         " package main; $main::log = ''; { my @a; tie @a, 'T4'; } $main::log",
         "t"},
        // Longer than a few elements, with an object last.
        {"package O5; sub DESTROY { $main::log .= 'z' } package main; $main::log = '';"
         "{ my @a = (1..40, bless([], 'O5')); } $main::log",
         "z"},
        // Arrays freed by a destructor, and an array freed inside a
        // destructor's own array.
        {"package O6; sub DESTROY { my @x = (1, 2); my @y = ([@x]); $main::log .= scalar @y }"
         " package main; $main::log = ''; { my @a = (bless([1], 'O6'), bless([2], 'O6')); } $main::log",
         "11"},
        // String evals, each with its own pad list, many times over.
        {"my $n = 0; $n += eval \"$_ + 1\" for 1..50; $n", "1325"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

TEST_F(ArrayFree, DeepArraysOfArraysAreFreed)
{
    prxtest::EvalResult r = eval(
        "my $n = 0; for (1..3) { my $a = []; $a = [$a, $_] for 1..20000; $n++ } "
        "package O7; sub DESTROY { $main::log .= 'd' } package main; $main::log = '';"
        "{ my $a = [bless [], 'O7']; $a = [$a] for 1..20000; } \"$n $main::log\"");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, "3 d");
}

// The value a string eval leaves is read only as its caller reads it, but
// for a value whose reading runs code: a tied value is fetched as it always
// was on the way out.
TEST_F(ArrayFree, EvalValueReadsOnLeaving)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"package T8; sub TIESCALAR { bless {}, shift } sub FETCH { ++$main::fetches }"
         " package main; $main::fetches = 0; tie $main::t, 'T8'; my $v = eval '$main::t'; \"$v $main::fetches\"",
         "2 2"},
        {"my @v = map { defined $_ ? \"[$_]\" : 'u' } eval '0', eval q(''), eval '\"a\"', eval '()'; join ',', @v",
         "[0],[],[a]"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// A long array whose values a map made among the values of its rounds
// (arrays made and dropped each round) holds a head in every few: released
// last, it left the free list handing heads out in that order, one or two
// to a cache line, to whatever ran next. Its release, or its emptying by an
// assignment, now leaves the free heads side by side.
TEST_F(ArrayFree, ALongArrayLeavesTheFreeHeadsSideBySide)
{
    const char* const texts[] = {
        "my @v = map { my $r = [$_, $_]; undef $r; $_ } 1 .. 100000; scalar @v",
        "my @v = (1) x 100000; my @w = map { [$_] } @v; @w = (); scalar @v",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(eval(text).value, "100000");
        // The cache lines that the next 20,000 heads taken lie in: four
        // heads share a line.
        int heads = 0, lines = 0;
        uintptr_t line = 0;
        for (SV* sv = gcb->sv_free_heads; sv && heads < 20000; sv = static_cast<SV*>(sv->any), heads++) {
            lines += reinterpret_cast<uintptr_t>(sv) / 64 != line;
            line = reinterpret_cast<uintptr_t>(sv) / 64;
        }
        EXPECT_EQ(heads, 20000);
        EXPECT_LT(lines, heads / 3);
    }
}

// A head of the freed type that is not on the free list (one on its way
// there while the release runs) stays off it when the list is relinked, and
// every listed head stays listed.
TEST_F(ArrayFree, RelinkingLeavesAHeadOnItsWayOff)
{
    SV* on_its_way = sv_new_head(gcb);
    on_its_way->flags = SVt_FREED;
    EXPECT_EQ(eval("my @v = map { my $r = [$_, $_]; undef $r; $_ } 1 .. 100000; scalar @v").value, "100000");
    uint64_t listed = 0;
    bool found = false;
    for (SV* sv = gcb->sv_free_heads; sv; sv = static_cast<SV*>(sv->any)) {
        listed++;
        found = found || sv == on_its_way;
        EXPECT_EQ(sv_head_flags(sv), uint32_t{SVt_FREED});
    }
    EXPECT_FALSE(found);
    EXPECT_EQ(listed, gcb->sv_arena_slots - gcb->sv_live_count - gcb->sv_quarantine_count);
    free_head(gcb, on_its_way);
}

}  // namespace
