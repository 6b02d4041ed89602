// Long chains in a program text: subscripts, dereferences, method and code
// calls, operators. The compiler's work on each must grow with the chain's
// length, not with its square (a chain of 20,000 links took tens of seconds
// when every new link walked the ones before it), and each gives the value
// its links give one at a time.
#include "support/eval_fixture.h"

#include "core/re_fixture.h"

#include <string>

namespace {

using prxtest::EvalTest;
using prxtest::repeat;

class ChainCompile : public EvalTest {};

constexpr int N = 20000;

// Counts the references below $y, following element 0 or key a.
const std::string depth =
    " my $d = 0; while (ref $y) { $y = ref $y eq 'ARRAY' ? $y->[0] : $y->{a}; $d++ }"
    " $d . (defined $y ? \"=$y\" : '') ";

TEST_F(ChainCompile, LongChainsCompileAndGiveTheirValue)
{
    ASSERT_TRUE(started()) << err_text();
    const struct {
        std::string text;
        const char* value;
    } cases[] = {
        // An rvalue chain brings to life every link but the last.
        {"my $x; my $v = $x" + repeat("->[0]", N) + "; my $y = $x;" + depth, "20000"},
        {"my $x; my $v = $x" + repeat("->{a}", N) + "; my $y = $x;" + depth, "20000"},
        {"my @x; my $v = $x" + repeat("[0]", N) + "; my $y = $x[0];" + depth, "19999"},
        {"my %x; my $v = $x" + repeat("{a}", N) + "; my $y = $x{a};" + depth, "19999"},
        {"my $x; my $v = $x" + repeat("->[0]{a}", N / 2) + "; my $y = $x;" + depth, "20000"},
        // An assignment to the end of a chain, read back through it.
        {"my $x; $x" + repeat("->[0]", N) + " = 7; my $y = $x;" + depth, "20000=7"},
        {"my $x; $x" + repeat("[1]{a}", N / 2) + " = 7; $x" + repeat("[1]{a}", N / 2), "7"},
        // defined and exists at the end of a chain.
        {"my $x = []; (defined $x" + repeat("->[0]", N) + " ? 'd' : 'u') . scalar @$x", "u1"},
        {"my $x = {}; (exists $x" + repeat("->{a}", N) + " ? 'e' : 'n') . join ',', keys %$x", "na"},
        // Calls.
        {"sub m { $_[0] } my $o = bless []; ref $o" + repeat("->m", N), "main"},
        {"sub m { $_[0] } my $o = bless []; my $m = 'm'; ref $o" + repeat("->$m", N), "main"},
        {"my $f; $f = sub { $f }; ref $f" + repeat("->()", N), "CODE"},
        {"my $f; $f = sub { [$f] }; ref $f" + repeat("->()->[0]", N / 2), "CODE"},
        // Nested dereferences.
        {"my $v = 5; " + repeat("${", N) + "\\" + repeat("\\", N - 1) + "$v" + repeat("}", N), "5"},
        {"my $r = \\5; my $q = " + repeat("\\", N - 1) + "$r; " + repeat("$", N + 1) + "q", "5"},
        // Operator chains.
        {"('a'" + repeat(".'b'", N) + ") =~ tr/b//", "20000"},
        {"1" + repeat("+1", N), "20001"},
        {"0" + repeat("?1:0", N), "0"},
        {"1" + repeat("&&2", N), "2"},
        {"0" + repeat("||0", N) + "||3", "3"},
    };
    for (const auto& c : cases) {
        prxtest::EvalResult r;
        // The compiler's walks descend such trees as deep as the chains go;
        // on a host task's 1 MB stack they end in the nesting error.
        prxtest::on_thread_with_stack(size_t(256) << 20, [&] { r = eval(c.text); });
        const std::string head = c.text.substr(0, 50);
        const std::string got = r.error.empty() ? r.value : r.error.substr(0, r.error.find(" at "));
        EXPECT_EQ(got.substr(0, 100), c.value) << head;
    }
}

}  // namespace
