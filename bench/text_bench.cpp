// Program texts heavy in the interpreter's common work (sub calls, element
// access, list ops, object life), evaluated through rexhost's entry table:
// the time of one evaluation of each. `text_bench --count CASE N` evaluates
// one case N times and nothing else, for an instruction count of the
// evaluations under callgrind (--toggle-collect=rexhost_eval_text).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"
#include "bench/bench_support.h"
#include "bench/text_host.h"

namespace {

const rexhost_entry_table* table = nullptr;
PERLGCB* interp = nullptr;

struct Case {
    const char* name;
    const char* text;
    const char* want;  // what the text answers
};

const Case cases[] = {
    {"sub-calls", "sub inc1 { $_[0] + 1 } my $s = 0; $s = inc1($s) for 1 .. 20000; $s", "20000"},
    {"method-calls",
     "package Pt; sub new { bless {x => $_[1]}, $_[0] } sub x { $_[0]{x} } package main; "
     "my $s = 0; for my $i (1 .. 5000) { my $p = Pt->new($i); $s += $p->x } $s",
     "12502500"},
    {"elements",
     "my @a = (0) x 10; my %h = (k => 1); for my $i (1 .. 20000) { $a[$i % 10] += $h{k}; $h{$i % 7}++ } "
     "$a[3] + $h{3}",
     "4857"},
    {"refs",
     "my $r = {list => [1 .. 10]}; my $s = 0; for (1 .. 5000) { $s += $r->{list}[$_ % 10] for 0 .. 3 } $s",
     "50000"},
    {"list-ops",
     "my $n = 0; for (1 .. 1000) { my @l = map { $_ * 2 } 1 .. 20; my @s = sort { $b <=> $a } @l; "
     "push @l, reverse @s; $n += scalar(@l) + length(join ',', @s[0 .. 4]) } $n",
     "54000"},
    {"strings",
     "my $t = ''; for my $i (1 .. 5000) { $t .= sprintf('%d,', $i) if index($t, 'x') < 0; } length $t",
     "23893"},
    {"temporaries",
     "my $s = 0; for (1 .. 10000) { my @p = ([1, 2], {a => 3}); $s += $p[0][1] + $p[1]{a} } $s", "50000"},
};

std::string evaluate(const std::string& text)
{
    const char* result = table->eval_text(interp, text.c_str(), 0);
    return result ? result : "";
}

void summary() {}

int count(const char* name, int64_t n)
{
    for (const Case& c : cases) {
        if (std::strcmp(c.name, name) != 0)
            continue;
        std::string got;
        for (int64_t i = 0; i < n; i++)
            got = evaluate(c.text);
        std::printf("%s: %lld evaluations, %s\n", c.name, static_cast<long long>(n), got.c_str());
        return got == c.want ? 0 : 1;
    }
    std::fprintf(stderr, "text_bench: no case %s\n", name);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    TextInterpreter ti;
    if (!open_text_interpreter("text_bench", &ti))
        return 1;
    table = ti.table;
    interp = ti.interp;
    host_task* task = ti.task;
    int rc = 0;
    if (argc >= 4 && std::strcmp(argv[1], "--count") == 0) {
        rc = count(argv[2], std::atoll(argv[3]));
    } else {
        for (const Case& c : cases) {
            std::string got = evaluate(c.text);
            if (got != c.want) {
                std::fprintf(stderr, "text_bench: %s answered %s, not %s\n", c.name, got.c_str(), c.want);
                rc = 1;
            }
            benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& st) {
                for (auto _ : st)
                    benchmark::DoNotOptimize(evaluate(c.text));
            })->Unit(benchmark::kMillisecond);
        }
        if (rc == 0)
            rc = run_benchmarks(argc, argv, summary);
    }
    table->interp_destroy(interp, task);
    return rc;
}
