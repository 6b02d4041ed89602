// Overloaded conversions and dereferences whose methods answer with other
// overloaded objects: a chain that ends is followed to its end, one whose
// objects are always fresh dies with a message an eval traps, and the
// interpreter stays usable and leaks nothing.
#include "support/pool_rounds.h"

#include <string>

namespace {

// Package O overloads the key K (filled in by each case) with the method
// named M; fallback true, so that the conversions stand in for each other.
std::string with_method(const std::string& key, const std::string& method)
{
    return "package O; *{'O::()'} = sub {}; ${'O::()'} = 1; $O::OVERLOAD{x} = 1; "
           "*{'O::(" + key + "'} = sub { " + method + " }; "
           "package main; my $x = bless [], 'O'; ";
}

class OverloadChain : public prxtest::PoolRoundsTest {};

struct Case {
    std::string text;
    const char* value;
};

TEST_F(OverloadChain, EndlessChainsDie)
{
    const std::string conv = "Overloaded conversion did not end after 100 overloaded results.\n";
    const std::string deref = "Overloaded dereference did not end after 100 overloaded results.\n";
    const std::string fresh = "bless [], 'O'";
    const struct {
        std::string key, op;
        std::string error;
    } cases[] = {
        {"\"\"", "\"$x\"", conv},
        {"\"\"", "$x . 'a'", conv},
        {"0+", "$x + 1", conv},
        {"0+", "\"$x\"", conv},
        {"bool", "$x ? 1 : 0", conv},
        {"bool", "!$x", conv},
        {"@{}", "scalar @$x", deref},
        {"@{}", "$x->[0]", deref},
        {"%{}", "keys %$x", deref},
        {"${}", "$$x", deref},
        {"*{}", "*$x", deref},
        {"&{}", "defined &$x", deref},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        const std::string text = with_method(c.key, fresh) + "my $r = eval { " + c.op + " }; $@";
        uint64_t before = 0;
        for (int round = 0; round < 3; round++) {
            prxtest::EvalResult r = eval(text);
            EXPECT_EQ(r.error, "") << text;
            EXPECT_EQ(r.value, c.error) << text;
            if (round == 1)
                before = live();
        }
        EXPECT_EQ(live(), before) << text;
        EXPECT_EQ(eval("1 + 1").value, "2");
    }
}

// A chain of three fresh objects ends in a plain answer, or in an object
// that answers with itself and so reads as its plain form; each method runs
// once for each object of the chain.
TEST_F(OverloadChain, ChainsThatEndAreFollowed)
{
    const std::string step = "$main::calls++; my $n = $_[0][0] || 0; $n < 3 ? bless([$n + 1], 'O') : ";
    const Case cases[] = {
        {with_method("\"\"", step + "\"end$n\"") + "my $r = \"$x\"; \"$r $main::calls\"", "end3 4"},
        {with_method("0+", step + "40 + $n") + "my $r = $x + 1; \"$r $main::calls\"", "44 4"},
        {with_method("bool", step + "''") + "my $r = $x ? 't' : 'f'; \"$r $main::calls\"", "f 4"},
        {with_method("\"\"", step + "$_[0]") + "my $r = \"$x\"; ($r =~ /^O=ARRAY\\(0x[0-9a-f]+\\)$/ ? 'plain' : $r) . \" $main::calls\"",
         "plain 4"},
        {with_method("bool", step + "$_[0]") + "my $r = $x ? 't' : 'f'; \"$r $main::calls\"", "t 4"},
        {with_method("@{}", "my $n = ${$_[0]}; $n < 3 ? bless(\\($n + 1), 'O') : [7, 8]") + "$x = bless \\(my $z = 0), 'O'; \"@$x\"",
         "7 8"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

}  // namespace
