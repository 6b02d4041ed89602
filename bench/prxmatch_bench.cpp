// PRXMATCH through the whole host path (the callback, the entry slots, the
// bridge and the engine), one call per line of the corpus, beside PCRE2's
// interpreter doing the same records, for each call-site kind on its own: a
// cached site (kind 'X', constant argument: compiled once, kept) against
// PCRE2 compiling once, and a releasing site (kind 'D': the pattern compiled
// and released on every call, and with it the task's interpreter built and
// taken down) against PCRE2 compiling, matching and freeing on every call.
// No call-site record, and so no interpreter, stays alive from one
// measurement to the next. Then the interpreter's pool bytes and the
// process's resident size after one call, after a million cached calls and
// after a hundred thousand releasing calls. The summary prints the ratios
// measured in one run, the two sides of each timed in turns; the time of a
// releasing call whose text is new at every call (none comes again, so no
// recorded compile serves it) beside one whose text is the same; then the
// cost of pattern texts under 1 KB built to grow: the time of a releasing
// call and the bytes it writes to the host log; and the time of a call on
// a record of 100 KB and of 1 MB against patterns that make a backtracker
// work without end.
//
// The corpus is PRX_BENCH_CORPUS (environment) or the build's default path;
// PRX_BENCH_CASES (environment) narrows the summary table to the cases it
// names, separated by commas.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/prxabi.h"
#include "host/xkfunc.h"
#include "hostsim/hostsim.h"

#ifdef PRX_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace {

constexpr uint32_t CASELESS = 0x00000008u;  // PCRE2_CASELESS

struct Case {
    const char* name;
    const char* prx;     // the PRXMATCH pattern text
    const char* pcre;    // the same pattern for PCRE2
    uint32_t options;
};
const Case cases[] = {
    {"literal", "/Holmes/", "Holmes", 0},
    {"fold-lit", "/holmes/i", "holmes", CASELESS},
    {"class", "/[A-Z][a-z]+ Holmes/", "[A-Z][a-z]+ Holmes", 0},
    {"fold-alt", "/sherlock|watson/i", "sherlock|watson", CASELESS},
    {"anchored", "/^The /", "^The ", 0},
    {"date", "/\\d{1,2}(st|nd|rd|th)? [A-Z][a-z]+,? \\d{4}/", "\\d{1,2}(st|nd|rd|th)? [A-Z][a-z]+,? \\d{4}", 0},
    {"email", "/\\w+@\\w+\\.\\w+/", "\\w+@\\w+\\.\\w+", 0},
    {"backref", "/(\\w)\\1/", "(\\w)\\1", 0},
    {"lazy", "/H.*?s/", "H.*?s", 0},
    {"no-match", "/zqxjk/", "zqxjk", 0},
    // Repeats at the start of a pattern with no literal, each beside its
    // one-character form (/[0-9]/, /\s$/, /ab|cd/ ...) in speed.
    {"digits", "/[0-9]+/", "[0-9]+", 0},
    {"caps", "/[A-Z]+[a-z]/", "[A-Z]+[a-z]", 0},
    {"trail-ws", "/\\s+$/", "\\s+$", 0},
    {"rep-alt", "/(?:ab|cd)+/", "(?:ab|cd)+", 0},
    // General repeats that a backtracker tries again and again.
    {"ipv4", "/(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])/",
     "(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])", 0},
    {"capitals", "/(?:[A-Z][a-z]+\\s*){3,10}/", "(?:[A-Z][a-z]+\\s*){3,10}", 0},
    {"commas", "/(.*?,){3}z/", "(.*?,){3}z", 0},
};
constexpr size_t RELEASING_RECORDS = 2000;  // records a releasing pass calls on

std::vector<std::string> records;
hostsim::Host* host = nullptr;
xk_func_callback prxmatch = nullptr;
const rexhost_entry_table* table = nullptr;

bool load_corpus()
{
    const char* path = std::getenv("PRX_BENCH_CORPUS");
    std::ifstream in(path ? path : PRX_BENCH_CORPUS, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        records.push_back(line);
    if (records.empty())
        std::fprintf(stderr, "prxmatch_bench: the corpus %s is missing or empty\n", path ? path : PRX_BENCH_CORPUS);
    return !records.empty();
}

size_t pass_records(bool cached) { return cached ? records.size() : std::min(records.size(), RELEASING_RECORDS); }

// One call site of PRXMATCH; its record (a cached site's) is released when
// the site goes, and with it the task's interpreter.
struct Site {
    XkFuncCall call{};
    XkValue pat{};
    XkValue src{};
    bool cached;

    Site(const Case& c, bool keep) : cached(keep)
    {
        call.task = &host->main_task()->handle;
        call.kind = keep ? 'X' : 'D';
        call.arg_flags = keep ? XKARG_CONSTANT : 0;
        pat.text = c.prx;
        pat.length = static_cast<int64_t>(std::strlen(c.prx));
        call.arg1 = &pat;
        call.arg2 = &src;
    }
    ~Site()
    {
        if (call.cached)
            table->release(call.task, static_cast<PrxCompiled*>(call.cached));
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    int64_t one(const std::string& r)
    {
        src.text = r.data();
        src.length = static_cast<int64_t>(r.size());
        double result = 0;
        call.err_flags = 0;
        prxmatch(&call, &result, nullptr, nullptr);
        return result > 0;
    }
};

#ifdef PRX_HAVE_PCRE2
// PCRE2's interpreter: compiled once, or compiled, matched and freed on
// every record.
struct Peer {
    const Case& c;
    bool cached;
    pcre2_code* code = nullptr;
    pcre2_match_data* md = nullptr;

    Peer(const Case& cs, bool keep) : c(cs), cached(keep)
    {
        if (cached)
            compile();
    }
    ~Peer() { release(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void compile()
    {
        int err = 0;
        PCRE2_SIZE off = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.pcre), PCRE2_ZERO_TERMINATED, c.options, &err, &off, nullptr);
        md = pcre2_match_data_create_from_pattern(code, nullptr);
    }
    void release()
    {
        pcre2_match_data_free(md);
        pcre2_code_free(code);
        md = nullptr;
        code = nullptr;
    }
    int64_t one(const std::string& r)
    {
        if (!cached)
            compile();
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(r.data()), r.size(), 0, 0, md, nullptr);
        if (!cached)
            release();
        return rc > 0;
    }
};
#endif

// One pass of a side (Site or Peer) over the records its kind of site
// takes; the number of records it matched.
template <class Side>
int64_t run_pass(Side& s)
{
    int64_t n = 0;
    size_t count = pass_records(s.cached);
    for (size_t i = 0; i < count; i++)
        n += s.one(records[i]);
    return n;
}

// Seconds per call, measured over at least `at_least` seconds of whole passes.
template <class Runner>
double seconds_per_call(Runner& r, int64_t* matches, double at_least)
{
    double per_pass = ::seconds_per_pass([&] { return run_pass(r); }, at_least, matches);
    return per_pass / static_cast<double>(pass_records(r.cached));
}

// On a machine that other work shares, the two sides of a ratio are timed in
// turn, a short stretch each, and each keeps its best stretch: what others
// take away lengthens some stretches of either side, and rarely all of them.
constexpr int TIMING_ROUNDS = 9;
constexpr double ROUND_SECONDS = 0.06;

// Bytes the interpreters' pools hold (the pools the interpreters create;
// not the host's own nor the tasks' allocators).
uint64_t interpreter_bytes()
{
    uint64_t n = 0;
    for (auto& p : host->pools)
        if (!p->destroyed && p->create_flags)
            n += p->live_bytes;
    return n;
}

uint64_t resident_kib()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

// Nothing may stay alive between measurements.
void check_nothing_alive(const char* where)
{
    hostsim::Task* t = host->main_task();
    if (t->named.count("PRXGCB") || t->named.count("PERLGCB") || host->live_pools() != 0)
        std::fprintf(stderr, "prxmatch_bench: an interpreter stays alive after %s\n", where);
}

// Calls at a site of the kind until `calls` were made; nothing stays alive
// afterwards when the site is a releasing one.
void calls_at(Site& s, int64_t calls)
{
    int64_t done = 0;
    while (done < calls)
        for (const std::string& r : records) {
            s.one(r);
            if (++done == calls)
                break;
        }
}

// Whether name is one of the comma-separated names of list.
bool listed(const char* list, const char* name)
{
    size_t n = std::strlen(name);
    for (const char* p = list; *p;) {
        const char* comma = std::strchr(p, ',');
        size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        if (len == n && std::strncmp(p, name, n) == 0)
            return true;
        p += len + (comma ? 1 : 0);
    }
    return false;
}

// Pattern texts under 1 KB built to grow: nested \Q modifiers double the
// text inside them at each level, and a compile error quotes the pattern.
struct GrowthCase {
    const char* name;
    std::string text;
};

// The texts joined, in order.
std::string joined(std::initializer_list<std::string> parts)
{
    std::string t;
    for (const std::string& p : parts)
        t.append(p);
    return t;
}

std::string repeated(const char* s, int n)
{
    std::string t;
    for (int i = 0; i < n; i++)
        t.append(s);
    return t;
}

std::vector<GrowthCase> growth_cases()
{
    const std::string dots = joined({repeated("\\Q", 5), repeated(".", 522), "\\E", repeated(".", 470)});
    return {
        // 22 modifiers over two bytes, with a compile error and without.
        {"fold-22", joined({"/?", repeated("\\Q", 22), "{ /"})},
        {"fold-22c", joined({"/", repeated("\\Q", 22), "{ /"})},
        // A mix of \Q, \U, \L, \u and \l as the parse fuzz target makes them.
        {"fold-mix", "/?\\l.{00\\Q0\\Q\\Q\\Q\\Q\\Q\\Q0 \\Q\\Q\\Q.\\U\\Q\\Q(?\\l\\Q  \\Q \\Q{.\\Q\\Q.\\E\\Q(?0"
                     "\\U\\u\\LU\\E{ .U\\U.\\Qx\\Q\\lx {\\Q \\QU(?\\ux\\QU\\u\\L\\E\\Q(?.\\QU0\\Q{ \\Q {\\Q\\L"
                     "\\Q .\\Q0\\Q\\Q\\Q\\l \\Q{ { /"},
        // About 1 KB that comes to the most it may (24 KB), compiled, and
        // failing to compile at its start.
        {"bound-1k", joined({"/", dots, "/"})},
        {"bound-err", joined({"/?", dots, "/"})},
        // A 1 KB pattern with its error in the middle.
        {"error-1k", joined({"/", std::string(500, 'a'), "**", std::string(500, 'b'), "/"})},
    };
}

// A releasing site whose pattern text is new at every call: a comment in
// the pattern counts the calls up, so that no text comes again and no
// recorded compile serves one (the compile's program is the case's own).
struct NewTextSite {
    std::string text;
    Case c;
    Site site;
    bool cached = false;
    uint64_t count = 0;
    size_t digits_at;

    explicit NewTextSite(const Case& of)
        : text(std::string(of.prx, std::strrchr(of.prx, '/')) + "(?#00000000)" + std::strrchr(of.prx, '/')),
          c{of.name, text.c_str(), of.pcre, of.options}, site(c, false), digits_at(text.find("(?#") + 3)
    {
    }
    int64_t one(const std::string& r)
    {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(++count % 100000000));
        std::memcpy(text.data() + digits_at, digits, 8);
        return site.one(r);
    }
};

// Microseconds a releasing call takes with a new text at every call, beside
// the same text at every call, for a few cases.
void new_text_rows()
{
    std::printf("\n%-9s | %9s %9s\n", "releasing", "new text", "same text");
    std::printf("%-9s | %9s %9s\n", "", "us/call", "us/call");
    for (const Case& c : cases) {
        if (!listed("literal,lazy,digits,commas", c.name))
            continue;
        double fresh = INFINITY, same = INFINITY;
        int64_t m = 0;
        {
            NewTextSite n(c);
            Site s(c, false);
            for (int round = 0; round < TIMING_ROUNDS; round++) {
                fresh = std::min(fresh, seconds_per_call(n, &m, ROUND_SECONDS));
                same = std::min(same, seconds_per_call(s, &m, ROUND_SECONDS));
            }
        }
        check_nothing_alive(c.name);
        std::printf("%-9s | %9.2f %9.2f\n", c.name, fresh * 1e6, same * 1e6);
    }
}

// Each text at a releasing site: microseconds a call and log bytes a call.
void growth_rows()
{
    std::printf("\n%-9s | %6s | %9s | %9s\n", "text", "bytes", "us/call", "log bytes");
    for (const GrowthCase& g : growth_cases()) {
        Case c{g.name, g.text.c_str(), "", 0};
        const std::string subject = "abc";
        double best = INFINITY;
        size_t logged = 0;
        {
            Site s(c, false);
            std::ostringstream log;
            host->echo = &log;
            s.one(subject);
            host->echo = nullptr;
            logged = log.str().size();
            int64_t m = 0;
            for (int round = 0; round < TIMING_ROUNDS; round++)
                best = std::min(best, ::seconds_per_pass([&] { return s.one(subject); }, ROUND_SECONDS, &m));
        }
        check_nothing_alive(g.name);
        std::printf("%-9s | %6zu | %9.1f | %9zu\n", g.name, g.text.size(), best * 1e6, logged);
    }
}

// Patterns that make a backtracker work without end, over one record of
// 100 KB and of 1 MB at a cached site: milliseconds a call at each size,
// their ratio (about 10 where the work grows linearly) and the answer (the
// position, or the status of a failed call).
struct Catastrophic {
    const char* prx;
    std::string (*subject)(size_t bytes);
};

std::string filled(const char* unit, size_t bytes)
{
    std::string t;
    while (t.size() < bytes)
        t.append(unit);
    t.resize(bytes);
    return t;
}

void catastrophic_rows()
{
    const Catastrophic rows[] = {
        {"/(?:a+)+[bc]/", [](size_t n) { return filled("a", n); }},
        {"/(\\w+\\s?)*\\d/", [](size_t n) { return filled("a", n); }},
        {"/(\\w+\\s?)*\\d/", [](size_t n) { return filled("word ", n); }},
        {"/(.*?,){13}z/", [](size_t n) { return filled("a,a,a,a,a,a,a,a,a,a,a,a\n", n - 2) + ",z"; }},
        {"/^(a|aa)*$/", [](size_t n) { return filled("a", n - 1) + "b"; }},
        {"/(x+x+)+y/", [](size_t n) { return filled("x", n); }},
        {"/(?:[A-Z][a-z]+\\s*){10,100}$/", [](size_t n) { return filled("Ab ", n); }},
    };
    std::printf("\n%-32s | %9s %9s %6s | %s\n", "catastrophic pattern, record", "100 KB ms", "1 MB ms", "growth",
                "answer");
    for (const Catastrophic& row : rows) {
        Case c{"catastrophic", row.prx, "", 0};
        double ms[2] = {INFINITY, INFINITY};
        std::string answer;
        std::string unit = row.subject(8).substr(0, 5);
        {
            Site s(c, true);
            const size_t sizes[2] = {100 * 1000, 1000 * 1000};
            for (int k = 0; k < 2; k++) {
                const std::string record = row.subject(sizes[k]);
                s.src.text = record.data();
                s.src.length = static_cast<int64_t>(record.size());
                for (int round = 0; round < 3; round++) {
                    double result = 0;
                    s.call.err_flags = 0;
                    auto t0 = std::chrono::steady_clock::now();
                    uint32_t st = prxmatch(&s.call, &result, nullptr, nullptr);
                    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    ms[k] = std::min(ms[k], t * 1e3);
                    char text[48];
                    if (st == 0)
                        std::snprintf(text, sizeof text, "%.0f", result);
                    else
                        std::snprintf(text, sizeof text, "status 0x%08X", st);
                    answer = text;
                }
            }
        }
        check_nothing_alive("the catastrophic patterns");
        std::string name = std::string(row.prx) + " " + unit + "...";
        std::printf("%-32s | %9.2f %9.2f %6.1f | %s\n", name.c_str(), ms[0], ms[1], ms[1] / ms[0], answer.c_str());
    }
}

void summary()
{
    std::printf("\n%-9s | %11s %11s %6s | %9s %9s %6s | %5s\n", "case", "cached", "pcre2 once", "ratio", "releasing",
                "pcre2 per", "ratio", "agree");
    std::printf("%-9s | %11s %11s %6s | %9s %9s %6s |\n", "", "calls/s", "calls/s", "", "us/call", "us/call", "");
    double log_cached = 0, log_releasing = 0;
    int counted = 0;
    // PRX_BENCH_CASES (environment), a comma-separated list of case names,
    // narrows the table to those cases.
    const char* only = std::getenv("PRX_BENCH_CASES");
    for (const Case& c : cases) {
        if (only && !listed(only, c.name))
            continue;
        double ours[2] = {0, 0}, peer[2] = {0, 0};
        bool agree = true;
        for (int kind = 0; kind < 2; kind++) {
            bool cached = kind == 0;
            int64_t mo = 0, mp = -1;
            {
                Site s(c, cached);
#ifdef PRX_HAVE_PCRE2
                Peer p(c, cached);
#endif
                ours[kind] = peer[kind] = INFINITY;
                for (int round = 0; round < TIMING_ROUNDS; round++) {
                    ours[kind] = std::min(ours[kind], seconds_per_call(s, &mo, ROUND_SECONDS));
#ifdef PRX_HAVE_PCRE2
                    peer[kind] = std::min(peer[kind], seconds_per_call(p, &mp, ROUND_SECONDS));
#endif
                }
            }
            check_nothing_alive(c.name);
#ifdef PRX_HAVE_PCRE2
            agree = agree && mo == mp;
#else
            (void)mp;
            (void)agree;
#endif
        }
#ifdef PRX_HAVE_PCRE2
        double rc = peer[0] / ours[0], rr = peer[1] / ours[1];
        log_cached += std::log(rc);
        log_releasing += std::log(rr);
        counted++;
        std::printf("%-9s | %11.0f %11.0f %6.3f | %9.2f %9.2f %6.3f | %5s\n", c.name, 1 / ours[0], 1 / peer[0], rc,
                    ours[1] * 1e6, peer[1] * 1e6, rr, agree ? "yes" : "NO");
#else
        std::printf("%-9s | %11.0f %11s %6s | %9.2f %9s %6s |\n", c.name, 1 / ours[0], "-", "-", ours[1] * 1e6, "-",
                    "-");
#endif
    }
    if (counted)
        std::printf("geometric mean of the ratios: cached %.3f, releasing %.3f\n", std::exp(log_cached / counted),
                    std::exp(log_releasing / counted));
    std::printf("ratio = PCRE2's time / ours. Cached calls: %zu records a pass; releasing calls: %zu.\n",
                records.size(), pass_records(false));
#ifndef PRX_HAVE_PCRE2
    std::printf("prxmatch_bench: PCRE2 is not installed here; no ratios\n");
#endif
    new_text_rows();
    growth_rows();

    // Memory: one cached call, then a million; then one releasing call
    // alone, then a hundred thousand.
    uint64_t pool_one = 0, rss_one = 0, pool_million = 0, rss_million = 0;
    {
        Site s(cases[0], true);
        s.one(records[0]);
        pool_one = interpreter_bytes();
        rss_one = resident_kib();
        calls_at(s, 1000000);
        pool_million = interpreter_bytes();
        rss_million = resident_kib();
    }
    check_nothing_alive("the cached calls");
    uint64_t rss_release_one = 0, rss_release_many = 0;
    {
        Site s(cases[0], false);
        s.one(records[0]);
        rss_release_one = resident_kib();
        calls_at(s, 100000);
        rss_release_many = resident_kib();
    }
    check_nothing_alive("the releasing calls");
    std::printf("\ncached site: interpreter pool bytes after one call %llu, after 1,000,000 calls %llu\n",
                static_cast<unsigned long long>(pool_one), static_cast<unsigned long long>(pool_million));
    std::printf("cached site: resident KiB after one call %llu, after 1,000,000 calls %llu\n",
                static_cast<unsigned long long>(rss_one), static_cast<unsigned long long>(rss_million));
    std::printf("releasing site: resident KiB after one call %llu, after 100,000 calls %llu (growth %lld)\n",
                static_cast<unsigned long long>(rss_release_one), static_cast<unsigned long long>(rss_release_many),
                static_cast<long long>(rss_release_many) - static_cast<long long>(rss_release_one));
    catastrophic_rows();
}

// The benchmark of one side (Site or Peer) on one case at one kind of site,
// with its calls per second.
template <class Side>
void register_side(const char* side, const Case& c, bool cached)
{
    std::string name = std::string(side) + c.name + (cached ? "/cached" : "/releasing");
    benchmark::RegisterBenchmark(name.c_str(), [&c, cached](benchmark::State& st) {
        Side s(c, cached);
        int64_t n = 0;
        for (auto _ : st)
            benchmark::DoNotOptimize(n = run_pass(s));
        st.counters["calls/s"] =
            benchmark::Counter(static_cast<double>(pass_records(cached)) * st.iterations(), benchmark::Counter::kIsRate);
    });
}

}  // namespace

// `prxmatch_bench --catastrophic`: the rows of the catastrophic patterns
// alone.
// `prxmatch_bench --calls CASE N [pcre2] [releasing] [new]`: N calls at a
// cached site of the case over the corpus (or N matches by PCRE2 compiled
// once), or at a releasing site with `releasing`, or at a releasing site
// whose text is new at every call with `new`, and nothing else; an instruction
// count of the run under callgrind, with --toggle-collect=prxmatch_call (or
// pcre2_match_8), gives the cost of one call.
int count_calls(const char* name, int64_t n, bool peer, bool cached, bool new_texts)
{
    for (const Case& c : cases) {
        if (std::strcmp(c.name, name) != 0)
            continue;
        int64_t matches = 0, done = 0;
        auto run = [&](auto& site) {
            while (done < n)
                for (const std::string& r : records) {
                    matches += site.one(r);
                    if (++done == n)
                        break;
                }
        };
        if (peer) {
#ifdef PRX_HAVE_PCRE2
            Peer p(c, cached);
            run(p);
#else
            std::fprintf(stderr, "prxmatch_bench: built without PCRE2\n");
            return 1;
#endif
        } else if (new_texts) {
            NewTextSite s(c);
            run(s);
        } else {
            Site s(c, cached);
            run(s);
        }
        std::printf("%s: %lld calls, %lld matches\n", c.name, static_cast<long long>(done),
                    static_cast<long long>(matches));
        return 0;
    }
    std::fprintf(stderr, "prxmatch_bench: no case %s\n", name);
    return 1;
}

int main(int argc, char** argv)
{
    if (!load_corpus())
        return 1;
    host = &hostsim::reset();
    // As a production host: no recorders, no test checks in the pools.
    host->lean();
    hostsim::FunctionModule fm = host->load_function_module("MATCHMOD");
    if (fm.count != 1 || !host->load("REXHOST ")) {
        std::fprintf(stderr, "prxmatch_bench: the modules offer no PRXMATCH\n");
        return 1;
    }
    prxmatch = fm.callbacks[0];
    table = rexhost_table_of(host->vec.groups[REXHOST_GROUP]);
    if (argc >= 2 && std::strcmp(argv[1], "--catastrophic") == 0) {
        catastrophic_rows();
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--calls") == 0) {
        bool peer = false, cached = true, new_texts = false;
        for (int i = 4; i < argc; i++) {
            peer |= std::strcmp(argv[i], "pcre2") == 0;
            cached &= std::strcmp(argv[i], "releasing") != 0;
            new_texts |= std::strcmp(argv[i], "new") == 0;
        }
        return count_calls(argv[2], std::atoll(argv[3]), peer, cached && !new_texts, new_texts);
    }
    for (const Case& c : cases) {
        for (bool cached : {true, false}) {
            register_side<Site>("prxmatch/", c, cached);
#ifdef PRX_HAVE_PCRE2
            register_side<Peer>("pcre2/", c, cached);
#endif
        }
    }
    return run_benchmarks(argc, argv, summary);
}
