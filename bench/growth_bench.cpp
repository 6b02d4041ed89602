// Work that grows with its input, evaluated through rexhost's entry table:
// for each case the time of one evaluation at a size n and at 2n, the two
// timed in turn over a few rounds. Doubling the input should about double
// the time (a growth ratio near 2); a ratio near 4 is work that grows with
// the square of the input.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"
#include "bench/bench_support.h"
#include "bench/text_host.h"

namespace {

const rexhost_entry_table* table = nullptr;
PERLGCB* interp = nullptr;

// One growth case: the program text for a size, and the value the text
// answers when it ran to its end (a check that the work was done).
struct Case {
    const char* name;
    int64_t n;  // the smaller size; the larger is 2n
    std::function<std::string(int64_t)> text;
    std::function<std::string(int64_t)> expect;
};

std::string num(int64_t n) { return std::to_string(n); }

std::string nested(const char* open, const char* middle, const char* close, int64_t n)
{
    std::string t;
    for (int64_t i = 0; i < n; i++)
        t += open;
    t += middle;
    for (int64_t i = 0; i < n; i++)
        t += close;
    return t;
}

// n copies of item with sep between them.
std::string chain(const char* item, const char* sep, int64_t n)
{
    std::string t = item;
    for (int64_t i = 1; i < n; i++)
        (t += sep) += item;
    return t;
}

// The n-th string (from 1) of the string range that starts at "a": "a" to
// "z", then "aa" to "zz", and so on.
std::string nth_string(int64_t n)
{
    std::string s;
    for (; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), static_cast<char>('a' + (n - 1) % 26));
    return s;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"append", 400000,
         [](int64_t n) { return "my $s = ''; $s .= 'x' x 10 for 1 .. " + num(n) + "; length $s"; },
         [](int64_t n) { return num(10 * n); }},
        {"pack-x", 8000000, [](int64_t n) { return "length pack('x" + num(n) + "')"; },
         [](int64_t n) { return num(n); }},
        {"subst-g", 500000, [](int64_t n) { return "my $s = 'ab' x " + num(n) + "; $s =~ s/a/xyz/g; length $s"; },
         [](int64_t n) { return num(4 * n); }},
        {"list-match-g", 500000,
         [](int64_t n) { return "my @m = (('a' x " + num(n) + ") =~ /(a)/g); scalar @m"; },
         [](int64_t n) { return num(n); }},
        {"sprintf-vd", 250000, [](int64_t n) { return "length sprintf('%vd', 'x' x " + num(n) + ")"; },
         [](int64_t n) { return num(4 * n - 1); }},
        // A range of constant ends this long is not folded: each run makes
        // it, as it makes a range of variables.
        {"string-range-constant", 250000,
         [](int64_t n) { return "my @l = ('a' .. '" + nth_string(n) + "'); scalar @l"; },
         [](int64_t n) { return num(n); }},
        {"string-range", 250000,
         [](int64_t n) { return "my ($f, $t) = ('a', '" + nth_string(n) + "'); my @l = ($f .. $t); scalar @l"; },
         [](int64_t n) { return num(n); }},
        {"compile-nested-[", 10000, [](int64_t n) { return "scalar @{" + nested("[", "1", "]", n) + "}"; },
         [](int64_t) { return std::string("1"); }},
        {"compile-nested-?:", 10000, [](int64_t n) { return nested("1 ? ", "7", " : 0", n); },
         [](int64_t) { return std::string("7"); }},
        // Chains of constants, folded link by link as the compiler builds
        // them into one constant.
        {"fold-concat", 250000, [](int64_t n) { return "length(" + chain("\"a\"", " . ", n) + ")"; },
         [](int64_t n) { return num(n); }},
        {"fold-concat-num", 250000, [](int64_t n) { return "length(" + chain("7", " . ", n) + ")"; },
         [](int64_t n) { return num(n); }},
        {"fold-add", 250000, [](int64_t n) { return chain("1", " + ", n); }, [](int64_t n) { return num(n); }},
        {"fold-?:", 250000, [](int64_t n) { return chain("0 ? 1 :", " ", n) + " 7"; },
         [](int64_t) { return std::string("7"); }},
        {"fold-list", 250000, [](int64_t n) { return "scalar(() = (" + chain("1", ", ", n) + "))"; },
         [](int64_t n) { return num(n); }},
        // Each link copies its right operand, the whole string built so far,
        // as the concatenation does at run time: this one grows with the
        // square of its depth.
        {"fold-concat-nested", 200000, [](int64_t n) { return "length(" + nested("\"a\" . (", "\"a\"", ")", n) + ")"; },
         [](int64_t n) { return num(n + 1); }},
    };
    return all;
}

// Evaluates a text; its result, or "error: " and $@ when it set one.
std::string evaluate(const std::string& text)
{
    const char* result = table->eval_text(interp, text.c_str(), 0);
    const char* err = nullptr;
    int64_t err_len = 0;
    table->get_sv_text(interp, "@", &err, &err_len);
    if (err && err_len > 0)
        return "error: " + std::string(err, static_cast<size_t>(err_len));
    return result ? result : "";
}

// Seconds per evaluation of text, over at least a twentieth of a second of
// repeated evaluations, so that a short one is not timed by one reading of
// the clock; got receives its result.
double seconds_per_evaluation(const std::string& text, std::string* got)
{
    int64_t unused = 0;
    return seconds_per_pass(
        [&] {
            *got = evaluate(text);
            return int64_t(0);
        },
        0.05, &unused);
}

constexpr int ROUNDS = 5;

void summary()
{
    std::printf("\n%-20s %9s %11s %11s %7s  %s\n", "case", "n", "n ms", "2n ms", "growth", "check");
    for (const Case& c : cases()) {
        std::string small = c.text(c.n);
        std::string large = c.text(2 * c.n);
        // n and 2n are timed in turn, round by round, and each keeps its
        // best round: what others running on the machine take from a round
        // falls on both sizes alike.
        double t1 = 0, t2 = 0;
        bool ok = true;
        for (int round = 0; round < ROUNDS; round++) {
            std::string got;
            double a = seconds_per_evaluation(small, &got);
            ok = ok && got == c.expect(c.n);
            double b = seconds_per_evaluation(large, &got);
            ok = ok && got == c.expect(2 * c.n);
            if (!ok) {
                std::printf("%-20s %9lld unexpected: %s\n", c.name, static_cast<long long>(c.n), got.substr(0, 60).c_str());
                break;
            }
            t1 = round == 0 || a < t1 ? a : t1;
            t2 = round == 0 || b < t2 ? b : t2;
        }
        if (ok)
            std::printf("%-20s %9lld %11.3f %11.3f %7.2f  ok\n", c.name, static_cast<long long>(c.n), t1 * 1e3, t2 * 1e3,
                        t2 / t1);
    }
    std::printf("growth = time at 2n / time at n: about 2 is linear, about 4 quadratic\n");
}

}  // namespace

int main(int argc, char** argv)
{
    TextInterpreter ti;
    if (!open_text_interpreter("growth_bench", &ti))
        return 1;
    table = ti.table;
    interp = ti.interp;
    host_task* task = ti.task;
    for (const Case& c : cases()) {
        for (int64_t n : {c.n, 2 * c.n}) {
            std::string text = c.text(n);
            benchmark::RegisterBenchmark((std::string(c.name) + "/" + num(n)).c_str(), [text](benchmark::State& st) {
                for (auto _ : st)
                    benchmark::DoNotOptimize(evaluate(text));
            })->Unit(benchmark::kMillisecond);
        }
    }
    int rc = run_benchmarks(argc, argv, summary);
    table->interp_destroy(interp, task);
    return rc;
}
