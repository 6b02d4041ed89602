// A whole PRXMATCH call under a fuzzer: both modules as the host loads them,
// the callback, the entry slots, the bridge, the interpreter and the engine.
// One input is a call-site byte, a pattern text and a source text. Each
// outcome must be one of the call's outcomes with a result that fits it; once
// what the site keeps is released, the task must hold no bridge block, no
// interpreter and no block of its allocator, and no pool but the host's may
// hold a block.
//   byte 0        bits 0-1 the site kind ('D', 'X', 'h', 'H'), bit 2 a
//                 constant argument, bit 3 a second call at the same site
//   then          the pattern text, up to the first NUL byte
//   then          the source (the rest)
// With PRX_NO_SHORTCUTS set, every compile and match runs with the engine's
// shortcuts off: the host's table of the entry slots sends the compile and
// match entries' calls through stand-ins that turn them off on the
// interpreter (hostsim::bind_rexhost_roads). Each input runs twice: with
// the compiles taking the string evaluation of their texts, then on the
// road the run asks for; both must show the host the same statuses,
// results, messages, status reports, log lines and handed-over text; and
// the same text compiled at a new interpreter twice more, the second a
// copy of the text's recorded compile, must show it the same again; and
// the matches once more with the shortcuts off (the linear road among
// them) must show it what the shortcuts did, where they answer. A
// call the backtracking guard stopped has spent the match's whole work
// budget, many seconds of the instrumented build: the input's other calls
// and its second road are left out then, so that an input ends well within
// the run's time limit (the compile roads do not change the match).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "host/prxabi.h"
#include "host/xkfunc.h"
#include "ds/src/prx.h"
#include "hostsim/hostsim.h"
#include "tests/support/no_shortcuts.h"

namespace {

hostsim::Host* host = nullptr;
xk_func_callback prxmatch = nullptr;
const rexhost_entry_table* table = nullptr;
uint32_t inputs = 0;  // since the host was made

// Every status a text-pattern call may return.
const std::set<uint32_t> CALL_STATUSES = {0u, 0x0001D804u, 0x8001D84Au, 0x8001D802u, 0x8001D811u};

[[noreturn]] void fault(const char* what, uint32_t status)
{
    std::fprintf(stderr, "call fuzz: %s (status 0x%08X)\n", what, status);
    std::abort();
}

bool missing(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return ((bits >> 52) & 0x7FF) == 0x7FF;
}

void start()
{
    host = &hostsim::reset();
    host->record_calls = false;
    hostsim::FunctionModule fm = host->load_function_module("MATCHMOD");
    if (fm.count != 1)
        fault("no PRXMATCH function", 0);
    prxmatch = fm.callbacks[0];
    host->load("REXHOST ");
    table = rexhost_table_of(host->vec.groups[REXHOST_GROUP]);
    host->clear_records();
}

// What the host was shown since its records were cleared.
std::string host_shows()
{
    std::string r;
    for (const auto& m : host->messages)
        r += "message " + std::to_string(m.number) + " " + m.text + "\n";
    for (const auto& rep : host->reports) {
        r += "report " + std::to_string(rep.status);
        for (const auto& in : rep.inserts)
            r += " [" + in + "]";
        r += "\n";
    }
    for (const auto& l : host->log)
        r += "log " + l + "\n";
    for (const auto& l : host->lines)
        r += "lines " + std::to_string(l.error) + " " + l.raw + "\n";
    return r;
}

// What a released site must leave: nothing of the bridge, the interpreter or
// the task's allocator, no block in any pool but the host's own.
void check_released()
{
    hostsim::Task* t = host->main_task();
    for (const char* name : {"PRXGCB", "PERLGCB"})
        if (t->named.count(name) && t->named[name])
            fault(name[1] == 'R' ? "a bridge block left on the task" : "an interpreter left on the task", 0);
    for (const auto& p : host->pools)
        if (p.get() != host->host_pool_ && !p->destroyed && !p->live.empty()) {
            std::fprintf(stderr, "call fuzz: pool %s keeps %zu blocks\n", p->owner.c_str(), p->live.size());
            std::abort();
        }
}

// Whether the guard stopped a call since the host's records were cleared.
bool guard_stopped()
{
    for (const auto& l : host->log)
        if (l.find("Catastrophic backtracking") != std::string::npos)
            return true;
    return false;
}

// The input's calls at one site, then what the host was shown. *stopped:
// the guard stopped a call (the later one is not made).
std::string run_once(uint8_t site, const std::string& pattern, const std::string& source, bool* stopped)
{
    std::string shows;
    static const uint8_t kinds[] = {'D', 'X', 'h', 'H'};
    XkFuncCall call{};
    call.task = &host->main_task()->handle;
    call.kind = kinds[site & 3];
    call.arg_flags = (site & 4) ? XKARG_CONSTANT : 0;
    XkValue pat{}, src{};
    pat.text = pattern.data();
    pat.length = static_cast<int64_t>(pattern.size());
    // The source in a block of its own size: a read past it is seen.
    char* s = static_cast<char*>(std::malloc(source.size() + 1));
    std::memcpy(s, source.data(), source.size());
    src.text = s;
    src.length = static_cast<int64_t>(source.size());
    call.arg1 = &pat;
    call.arg2 = &src;
    int calls = (site & 8) ? 2 : 1;
    for (int i = 0; i < calls; i++) {
        double result = 0;
        call.err_flags = 0;
        uint32_t st = prxmatch(&call, &result, nullptr, nullptr);
        shows += "status " + std::to_string(st) + " result " + (missing(result) ? "missing" : std::to_string(result)) +
                 "\n";
        if (!CALL_STATUSES.count(st))
            fault("an unknown call status", st);
        if (st == 0) {
            if (missing(result) || result < 0 || result > static_cast<double>(source.size()) + 1)
                fault("a result outside the source", st);
        } else if (!missing(result)) {
            fault("a failed call with a result", st);
        }
        if ((*stopped = guard_stopped()))
            break;
    }
    std::free(s);
    if (call.cached)
        table->release(call.task, static_cast<PrxCompiled*>(call.cached));
    check_released();
    shows += host_shows();
    host->clear_records();
    return shows;
}

}  // namespace

extern "C" int prx_call_fuzz_input(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The host keeps a record of every pool it made: a fresh host now and
    // then keeps a long run's memory flat.
    if (!host || host != &hostsim::host() || ++inputs % 4096 == 0)
        start();
    uint8_t site = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string pattern = rest.substr(0, nul);
    std::string source = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
    bool plain = prxtest::shortcuts_off_by_environment();
    hostsim::bind_rexhost_roads(*host, hostsim::RexhostRoads{true, plain});
    bool stopped = false;
    std::string evaluated = run_once(site, pattern, source, &stopped);
    hostsim::bind_rexhost_roads(*host, hostsim::RexhostRoads{plain, plain});
    if (stopped)
        return 0;
    std::string asked = run_once(site, pattern, source, &stopped);
    if (asked != evaluated) {
        std::fprintf(stderr, "call fuzz: the roads differ\n-- evaluation:\n%s-- asked:\n%s", evaluated.c_str(),
                     asked.c_str());
        std::abort();
    }
    // A text compiled cleanly twice in a new interpreter is recorded with the
    // start-up (the second time): the site's next new interpreter is a copy
    // of that record, the pattern already compiled, which must show the host
    // what the compile did.
    if (!plain && !stopped) {
        hostsim::bind_rexhost_roads(*host, hostsim::RexhostRoads{false, false});
        run_once(site, pattern, source, &stopped);
        std::string copied = stopped ? asked : run_once(site, pattern, source, &stopped);
        if (!stopped && copied != asked) {
            std::fprintf(stderr, "call fuzz: the copy of a compile differs\n-- compiled:\n%s-- copied:\n%s",
                         asked.c_str(), copied.c_str());
            std::abort();
        }
    }
    // The matches once more with the engine's shortcuts off, among them the
    // linear road: wherever the matcher answers, the host is shown what the
    // shortcuts showed it. (Not where either shows an error: the tries of
    // every start may test a wide character against a UTF-8 class, which
    // loads the Unicode tables that this host cannot give.)
    if (!plain && !stopped) {
        hostsim::bind_rexhost_roads(*host, hostsim::RexhostRoads{false, true});
        std::string matched = run_once(site, pattern, source, &stopped);
        auto errors = [](const std::string& shown) { return shown.find("\nlines 1 ") != std::string::npos; };
        if (!stopped && matched != asked && !errors(matched) && !errors(asked)) {
            std::fprintf(stderr, "call fuzz: the shortcuts change what the host is shown\n-- with them:\n%s-- "
                         "without:\n%s", asked.c_str(), matched.c_str());
            std::abort();
        }
    }
    return 0;
}

#ifdef PRX_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return prx_call_fuzz_input(data, size);
}
#endif
