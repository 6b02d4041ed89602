// Program texts heavy in the interpreter's common work (sub calls, element
// access, list ops, object life), evaluated through rexhost's entry table:
// the time of one evaluation of each. Long lists on the stack come at three
// sizes each, beside the same list without the work under test, so that
// the cost per item reads across sizes: a map whose rounds free values, and
// an out of memory (the host's pools limited around the evaluation) in the
// middle of a long list's assignment. Each case runs in an interpreter of
// its own, which a text of the case's may first leave as the case needs
// (evaluated once, untimed).
// `text_bench --count CASE N` evaluates one case N times (after that text,
// which then counts too) and nothing else, for an instruction count of the
// evaluations under callgrind (--toggle-collect=rexhost_eval_text).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"
#include "bench/bench_support.h"
#include "bench/text_host.h"

namespace {

const rexhost_entry_table* table = nullptr;
PERLGCB* interp = nullptr;
host_task* task_of_bench = nullptr;

struct Case {
    std::string name;
    std::string text;
    std::string want;           // what the text answers
    uint64_t pool_room = 0;     // when set, the bytes the evaluation may take from the pools
    std::string before = "";    // when set, evaluated once before the case's evaluations, untimed
};

const Case fixed_cases[] = {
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
    // splice growing, inserting and shrinking an array of 20.
    {"splice",
     "my @a = (1 .. 20); my $n = 0; for (1 .. 5000) { splice(@a, 5, 3, $_, $_ + 1, $_ + 2, $_ + 3); "
     "splice(@a, 2, 0, 7); splice(@a, 2, 2); $n += @a } $n",
     "100000"},
    // A foreach variable that a reference keeps: each round makes a new one.
    {"foreach-held", "my @k; for my $i (1 .. 20000) { push @k, \\$i if $i % 2 } scalar @k", "10000"},
    // The same after a map whose rounds made and dropped arrays, over a
    // range that no compile folds: the map's values went last.
    {"foreach-held-after-map", "my @k; for my $i (1 .. 20000) { push @k, \\$i if $i % 2 } scalar @k", "10000", 0,
     "my $n = 300000; my @v = map { my $r = [$_, $_]; undef $r; $_ } 1 .. $n; scalar @v"},
    // And over a range of constant ends, whose list its first run makes and
    // the op tree keeps until it goes.
    {"foreach-held-after-const-map", "my @k; for my $i (1 .. 20000) { push @k, \\$i if $i % 2 } scalar @k", "10000", 0,
     "my @v = map { my $r = [$_, $_]; undef $r; $_ } 1 .. 300000; scalar @v"},
    // Named subs defined and deleted again among many live values: a glob
    // that goes looks for the code that names it only where something
    // other than its own sub may.
    {"named-subs-freed",
     "for my $i (1 .. 200) { eval \"sub Gf::f$i { $i }\" } my $n = 0; $n += Gf->f7 for 1 .. 3; "
     "delete $Gf::{\"f$_\"} for 1 .. 200; $n . ':' . scalar(keys %Gf::)",
     "21:0", 0, "our @live = map { [$_] } 1 .. 100000; scalar @live"},
    // The matches of a //g list, a split and substitutions of every match:
    // many matches of one pattern over one subject.
    {"match-all", "my $t = join ' ', map { \"w$_\" } 1 .. 2000; my $n = 0; for (1 .. 10) { my @w = $t =~ /\\w+/g; "
                  "$n += @w } $n",
     "20000"},
    {"split", "my $t = join ' , ', 1 .. 2000; my $n = 0; for (1 .. 10) { my @f = split /\\s*,\\s*/, $t; $n += @f } $n",
     "20000"},
    {"subst-all", "my $t = 'a,b ' x 2000; my $n = 0; for (1 .. 10) { (my $u = $t) =~ s/,/;/g; "
                  "(my $v = $t) =~ s/b /bb/g; $n += length($u) + length($v) } $n",
     "160000"},
};

// The long lists: each case at three sizes.
std::vector<Case> sized_cases()
{
    std::vector<Case> out;
    for (int64_t n : {100000, 300000, 1000000}) {
        const std::string count = std::to_string(n);
        out.push_back({"map/" + count, "my @v = map { $_ } 1 .. " + count + "; scalar @v", count});
        // Each round frees an array while the map's list stands on the
        // stack: the values wait, and sweeps free them.
        out.push_back({"map-frees/" + count,
                       "my @v = map { my $r = [$_, $_]; undef $r; $_ } 1 .. " + count + "; scalar @v", count});
    }
    for (int64_t n : {300000, 1000000, 3000000}) {
        const std::string count = std::to_string(n);
        const std::string text = "my $s = 'x' x 100; my @a = ($s) x " + count + "; scalar @a";
        out.push_back({"list-assign/" + count, text, count});
        // Each element's string takes pool memory (the heads come back to
        // the arenas' free lists): memory runs out about halfway, and the
        // unwinding releases the elements made while the list stands on
        // the stack.
        out.push_back({"list-assign-no-memory/" + count, text, "", static_cast<uint64_t>(n) * 64});
    }
    return out;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = [] {
        std::vector<Case> v(std::begin(fixed_cases), std::end(fixed_cases));
        for (Case& c : sized_cases())
            v.push_back(std::move(c));
        return v;
    }();
    return all;
}

std::string evaluate(const std::string& text)
{
    const char* result = table->eval_text(interp, text.c_str(), 0);
    return result ? result : "";
}

// Evaluates the case's text, under its limit of the pools' live bytes when
// it has one; the host is made lean again afterwards, so that the later
// allocations do not look at the failure knobs.
std::string evaluate_case(const Case& c)
{
    if (!c.pool_room)
        return evaluate(c.text);
    hostsim::Host& h = hostsim::host();
    uint64_t live = 0;
    for (const auto& p : h.pools)
        if (!p->destroyed)
            live += p->live_bytes;
    h.fail.byte_limit = live + c.pool_room;
    std::string got = evaluate(c.text);
    h.fail = hostsim::FailPolicy{};
    h.lean();
    table->report_errors(task_of_bench, interp, "TEXTBENCH");
    return got;
}

void summary() {}

// A new interpreter for case c, with its text before evaluated; false, with
// a line on standard error, when none can be made.
bool fresh_interpreter(const Case& c)
{
    interp = table->interp_create(task_of_bench);
    if (!interp) {
        std::fprintf(stderr, "text_bench: no interpreter could be made for %s\n", c.name.c_str());
        return false;
    }
    if (!c.before.empty())
        evaluate(c.before);
    return true;
}

// Destroys the interpreter that fresh_interpreter made.
void drop_interpreter()
{
    table->interp_destroy(interp, task_of_bench);
    interp = nullptr;
}

int count(const char* name, int64_t n)
{
    for (const Case& c : cases()) {
        if (c.name != name)
            continue;
        if (!c.before.empty())
            evaluate(c.before);
        std::string got;
        for (int64_t i = 0; i < n; i++)
            got = evaluate_case(c);
        std::printf("%s: %lld evaluations, %s\n", c.name.c_str(), static_cast<long long>(n), got.c_str());
        return got == c.want ? 0 : 1;
    }
    std::fprintf(stderr, "text_bench: no case %s\n", name);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // The C library keeps the memory a case frees for the next one, in place
    // of giving it back to the system and taking it anew. Under its default
    // policy the sizes freed earlier decide which blocks it maps apart and
    // when it trims the heap, so whether a long list's time was mostly the
    // system's first touch of fresh pages hung on the cases run before it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    TextInterpreter ti;
    if (!open_text_interpreter("text_bench", &ti))
        return 1;
    table = ti.table;
    interp = ti.interp;
    host_task* task = ti.task;
    task_of_bench = task;
    int rc = 0;
    if (argc >= 4 && std::strcmp(argv[1], "--count") == 0) {
        rc = count(argv[2], std::atoll(argv[3]));
    } else {
        // Each case, its check and its timing run in an interpreter made for
        // them and destroyed after: what an earlier case left behind (its
        // values, its freed heads, and how many rounds it ran, which a
        // faster build makes more) does not change a later case's time. A
        // case is checked when it is first run, so that the cases a filter
        // leaves out leave nothing in the host's memory either.
        drop_interpreter();
        static int wrong = 0;
        for (const Case& c : cases()) {
            benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& st) {
                auto skip = [&](const char* why) {
                    wrong = 1;
                    st.SkipWithError(why);
                };
                static std::map<const Case*, bool> answered;  // whether the case answers right
                auto [at, first] = answered.try_emplace(&c, false);
                if (first) {
                    if (!fresh_interpreter(c))
                        return skip("no interpreter could be made");
                    std::string got = evaluate_case(c);
                    drop_interpreter();
                    at->second = got == c.want;
                    if (!at->second)
                        std::fprintf(stderr, "text_bench: %s answered %s, not %s\n", c.name.c_str(), got.c_str(),
                                     c.want.c_str());
                }
                if (!at->second)
                    return skip("wrong answer");
                if (!fresh_interpreter(c))
                    return skip("no interpreter could be made");
                for (auto _ : st)
                    benchmark::DoNotOptimize(evaluate_case(c));
                drop_interpreter();
            })->Unit(benchmark::kMillisecond);
        }
        rc = run_benchmarks(argc, argv, summary);
        return rc != 0 ? rc : wrong;
    }
    table->interp_destroy(interp, task);
    return rc;
}
