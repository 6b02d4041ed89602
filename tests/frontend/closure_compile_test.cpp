// Anonymous subs compiled inside anonymous subs: each compile gives back
// everything once its subs are gone, and the closures it made see the right
// variables, also after the sub that made them has gone.
#include "support/pool_rounds.h"

#include "core/re_fixture.h"

#include <string>

namespace {

class ClosureCompile : public prxtest::PoolRoundsTest {};

TEST_F(ClosureCompile, NestedAnonymousSubsGiveBackWhatTheyTook)
{
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"my $t; my $s = sub { $t; my $l; sub { $l } }; 1", "1"},
        {"my $t; my $s = sub { $t; sub { 1 } }; 1", "1"},
        {"my $t; my $s = sub { $t; my $l; sub { $l } }; $s->(); 1", "1"},
        {"my $t = 't'; my $s = sub { my $l = $_[0]; sub { \"$t$l\" } }; my @c = map { $s->($_) } 1 .. 3;"
         " undef $s; join ',', map { $_->() } @c", "t1,t2,t3"},
        {"my $t = 2; my $s = sub { my $l = 3; sub { my $m = 5; sub { $t * $l * $m } } }; $s->()->()->()", "30"},
        {"my $t = 4; my $s = sub { my $l = $_[0]; eval 'sub { $t + $l }' }; my $c = $s->(6); undef $s; $c->()",
         "10"},
        {"my $f; $f = sub { my $n = shift; my $g = sub { $n }; $n ? $n + $f->($n - 1) : $g->() }; my $r = $f->(4);"
         " undef $f; $r", "10"},
        {"my $s = sub { my $l = 7; sub inner_named { 1 } sub { $l } }; $s->()->()", "7"},
    };
    for (const auto& c : cases) {
        expect_flat_after(c.text, 7, 3, [&] {
            prxtest::EvalResult r;
            prxtest::on_thread_with_stack(1 << 20, [&] { r = eval(c.text); });
            EXPECT_EQ(r.error, "") << c.text;
            EXPECT_EQ(r.value, c.value) << c.text;
        });
    }
}

}  // namespace
