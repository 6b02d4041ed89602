// The overload table of a package follows the subs it names: defining,
// redefining or aliasing a sub after objects are blessed makes the next
// overloaded operation use the new one, and a table whose rebuild fails
// keeps nothing of what it had resolved. A table holds its methods until it
// goes, with its package or at destruction.
#include "support/pool_leftovers.h"
#include "support/pool_rounds.h"

#include <string>

namespace {

// Package P overloads "+" by the method name 'add' (as the pragma does for
// a name: the placeholder sub overload::nil, with the name in the glob's
// scalar) and "-" by the code of 'minus' itself; fallback undefined.
const std::string overloads =
    "sub overload::nil {} package P; $OVERLOAD{dummy}++; "
    "*{'P::()'} = \\&overload::nil; ${'P::()'} = undef; "
    "sub add { 'old' } sub minus { 'old-' } "
    "*{'P::(+'} = \\&overload::nil; ${'P::(+'} = 'add'; *{'P::(-'} = \\&minus; "
    "package main; my $o = bless [], 'P'; my @r = ($o + 1); ";

class OverloadRebuild : public prxtest::PoolRoundsTest {};

struct RebuildCase {
    std::string text;
    const char* value;
};

TEST_F(OverloadRebuild, TheNextOperationUsesTheSubAsItIsNow)
{
    const RebuildCase cases[] = {
        // The named method replaced through its glob, redefined by a string
        // eval, aliased to another package's sub.
        {overloads + "*P::add = sub { 'new' }; push @r, $o + 1; \"@r\"", "old new"},
        {overloads + "eval q{sub P::add { 'new' }}; push @r, $o + 1; \"@r\"", "old new"},
        {overloads + "sub Q::add { 'q' } *P::add = \\&Q::add; push @r, $o + 1; \"@r\"", "old q"},
        {overloads + "sub Q::add { 'q' } *P::add = *Q::add; push @r, $o + 1; \"@r\"", "old q"},
        // The operator's own glob given new code.
        {overloads + "*{'P::(+'} = sub { 'direct' }; push @r, $o + 1; \"@r\"", "old direct"},
        // A method named by its code stays that code: redefining the name
        // makes a new sub that the table does not hold.
        {overloads + "push @r, $o - 1; eval q{sub P::minus { 'new-' }}; push @r, $o - 1; \"@r\"", "old old- old-"},
        // An inherited method, then one of the class's own.
        {"sub overload::nil {} package B; sub add { 'base' } package P; @ISA = ('B'); $OVERLOAD{dummy}++; "
         "*{'P::()'} = \\&overload::nil; *{'P::(+'} = \\&overload::nil; ${'P::(+'} = 'add'; "
         "package main; my $o = bless [], 'P'; my @r = ($o + 1); eval q{sub P::add { 'own' }}; "
         "push @r, $o + 1; \"@r\"",
         "base own"},
        // A method that redefines itself: the running sub lives to its end,
        // the next call runs the new one.
        {"sub overload::nil {} package P; $OVERLOAD{dummy}++; *{'P::()'} = \\&overload::nil; "
         "*{'P::(+'} = \\&overload::nil; ${'P::(+'} = 'add'; "
         "sub add { my $n = 'first'; eval q{sub P::add { 'second' }}; $n } "
         "package main; my $o = bless [], 'P'; join ' ', $o + 1, $o + 1",
         "first second"},
    };
    expect_each(cases);
}

// A rebuild that cannot resolve a method name dies with the message and
// keeps no reference on the methods it had found before: the same text run
// again and again leaves the pool as it was.
TEST_F(OverloadRebuild, AFailedRebuildKeepsNothing)
{
    const std::string text =
        "sub overload::nil {} package P; $OVERLOAD{dummy}++; *{'P::()'} = \\&overload::nil; "
        "*{'P::(+'} = sub { 'plus' }; *{'P::(-'} = \\&overload::nil; ${'P::(-'} = 'minus'; "
        "sub minus { 'minus' } package main; my $o = bless [], 'P'; my @r = ($o + 1, $o - 1); "
        "${'P::(-'} = 'nosuch'; *{'P::(+'} = sub { 'plus2' }; push @r, eval { $o + 1 } || $@; \"@r\"";
    expect_flat_after("", 8, 3, [&] {
        prxtest::EvalResult r = eval(text);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.value, "plus minus Can't resolve method `nosuch' overloading `-' in package `P'.\n");
    });
}

// The table holds a reference on each method it resolved, one per operator
// (a sub that serves several operators is held several times); the table's
// end gives them all back, so that destruction leaves the pool nothing.
TEST(OverloadTableDestroy, DestructionGivesBackTheTablesMethods)
{
    const char* const texts[] = {
        "*{'O::()'} = sub {}; $O::OVERLOAD{x} = *{'O::(${}'} = *{'O::(*{}'} = *{'O::(&{}'} = sub { }; "
        "$x = bless [], 'O'; 1",
        "package O; *{'O::()'} = sub {}; ${'O::()'} = 1; $O::OVERLOAD{x} = 1; "
        "*{'O::(\"\"'} = *{'O::(0+'} = *{'O::(bool'} = *{'O::(@{}'} = *{'O::(%{}'} = sub { 'v' }; "
        "package main; my $x = bless [], 'O'; \"$x\" eq 'v' ? 1 : 0",
        "sub overload::nil {} package P; $OVERLOAD{dummy}++; *{'P::()'} = \\&overload::nil; "
        "*{'P::(+'} = \\&overload::nil; ${'P::(+'} = 'add'; *{'P::(-'} = \\&overload::nil; ${'P::(-'} = 'add'; "
        "sub add { 1 } package main; my $o = bless [], 'P'; ($o + 1) - ($o - 1) + 1",
    };
    for (const char* text : texts)
        prxtest::expect_nothing_left(text, "1");
}

}  // namespace
