// BEGIN blocks of string evals: each compile has a queue of its own, made by
// its first BEGIN block, run in order and gone with the eval, also when one
// fails or when evals nest inside BEGIN blocks.
#include "support/eval_fixture.h"

namespace {

class EvalBegin : public prxtest::EvalTest {
protected:
    void SetUp() override
    {
        EvalTest::SetUp();
        ASSERT_TRUE(started()) << err_text();
    }
};

TEST_F(EvalBegin, QueuesOfNestedCompiles)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"$main::o = ''; eval 'BEGIN { $main::o .= 1 } BEGIN { $main::o .= 2 } $main::o .= 3'; $main::o", "123"},
        // An eval inside a BEGIN block of an eval, with BEGIN blocks of its own.
        {"$main::o = ''; eval q{BEGIN { $main::o .= 'a'; eval q{BEGIN { $main::o .= 'b' } $main::o .= 'c'} }"
         " BEGIN { $main::o .= 'd' } $main::o .= 'e'}; $main::o",
         "abcde"},
        // A failing BEGIN ends its compile; the next eval has a queue of its own.
        {"$main::o = ''; eval 'BEGIN { $main::o .= 1 } BEGIN { die \"x\\n\" } BEGIN { $main::o .= 2 }';"
         " my $e = $@; eval 'BEGIN { $main::o .= 3 } 1'; \"$main::o|$e\"",
         "13|x\nBEGIN failed--compilation aborted.\n"},
        // A compile without BEGIN blocks inside one with them.
        {"$main::o = ''; eval q{BEGIN { $main::o .= eval '6 * 7' } BEGIN { $main::o .= '!' }}; $main::o", "42!"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

}  // namespace
