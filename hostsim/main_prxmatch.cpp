// prxmatch: calls the host function PRXMATCH the way the host does, one call
// per source at one call site, and prints each result; the host log goes to
// standard error.
//
//   prxmatch [--kind LETTER] [--constant] [--no-shortcuts] [--] PATTERN [SOURCE...]
//   prxmatch [--kind LETTER] [--no-shortcuts] [--slot PATTERN]... --id N [--] [SOURCE...]
//
// Without sources, each line of standard input is one source. Every
// argument that starts with "-" is an option up to "--"; a pattern or a
// source that starts with "-" comes after it. Exit status: 0 when every
// call ran, 1 when they could not run (the module could not be loaded, or a
// slot not filled), 2 for a usage error, 3 when the host stops on a fatal
// error.
//
// --no-shortcuts runs every match with the engine's shortcuts off, and
// every compile through the string evaluation of its text, which must not
// change an answer or a message: the host's table of rexhost's entry slots
// sends the compile and match entries' calls through stand-ins that turn
// the shortcuts off on the interpreter (hostsim::bind_rexhost_roads).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"
#include "matchmod/mm.h"
#include "matchmod/mmsession.h"

// The support library linked into this program fills session slots the way
// the host functions that register patterns do.
extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

void print_usage(FILE* to)
{
    std::fprintf(to,
                 "usage: prxmatch [--kind LETTER] [--constant] [--no-shortcuts] [--] PATTERN [SOURCE...]\n"
                 "       prxmatch [--kind LETTER] [--no-shortcuts] [--slot PATTERN]... --id N [--] [SOURCE...]\n"
                 "  Calls PRXMATCH once per SOURCE (or per line of standard input) at one call\n"
                 "  site and prints the result: the position, 0, or . when it is missing,\n"
                 "  followed by the status when it is not 0. The host log goes to standard error.\n"
                 "  --kind    the call-site kind: a letter or a byte such as 0x88 (default X)\n"
                 "  --constant  the pattern argument is constant at the call site\n"
                 "  --id N    the first argument is the pattern id N (. for a missing value)\n"
                 "  --slot P  compile P into the next free pattern slot first: the slots are\n"
                 "            numbered from 1 in the order of the --slot options\n"
                 "  --no-shortcuts  every match runs with the engine's shortcuts off (every\n"
                 "            start tried in turn, every try of a repeat made), every compile\n"
                 "            through the string evaluation of its text\n"
                 "  --        ends the options: a PATTERN or SOURCE that starts with - follows it\n"
                 "  Exit status: 0 when every call ran, 1 when they could not run (the module\n"
                 "  could not be loaded, or a slot not filled), 2 for a usage error, 3 when the\n"
                 "  host stops on a fatal error.\n");
}

// A usage error: what is wrong, then the usage, on standard error.
int usage(const char* fault, const char* arg)
{
    if (fault)
        std::fprintf(stderr, "prxmatch: %s%s\n", fault, arg ? arg : "");
    print_usage(stderr);
    return 2;
}

// The call-site kind of --kind: one character, or a number from 0 to 255
// (such as 0x88).
bool parse_kind(const char* v, uint8_t* kind)
{
    if (!*v)
        return false;
    if (!v[1]) {
        *kind = static_cast<uint8_t>(v[0]);
        return true;
    }
    char* end = nullptr;
    unsigned long k = std::strtoul(v, &end, 0);
    if (*end || k > 255 || v[0] == '-')
        return false;
    *kind = static_cast<uint8_t>(k);
    return true;
}

// The pattern id of --id: a number, or "." for a missing value.
bool parse_id(const char* v, double* id)
{
    if (std::strcmp(v, ".") == 0) {
        *id = NAN;
        return true;
    }
    char* end = nullptr;
    *id = std::strtod(v, &end);
    return *v && !*end;
}

bool missing(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return ((bits >> 52) & 0x7FF) == 0x7FF;
}

void write_result(double d)
{
    if (missing(d)) {
        std::putchar('.');
        return;
    }
    // A position is a whole number: written digit by digit, as "%.17g" would
    // write it (below 1e17 it has no exponent), without the cost of a
    // floating-point conversion per record.
    if (d == std::trunc(d) && std::fabs(d) < 1e17 && !(d == 0 && std::signbit(d))) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        uint64_t v = static_cast<uint64_t>(std::fabs(d));
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (d < 0)
            *--p = '-';
        std::fwrite(p, 1, static_cast<size_t>(end - p), stdout);
        return;
    }
    std::printf("%.17g", d);
}

// Compiles a pattern into the next free slot of the session; returns its id.
int32_t fill_slot(host_task* task, const std::string& pattern)
{
    int32_t id = prx_slot_alloc(task);
    if (id < 1)
        return id;
    PrxSlot* slot = &xk_session_of(task)->slots->slots[id - 1];
    host_pool* pool = task->allocator;
    auto* rec = static_cast<PrxCompiled*>(pool->alloc(pool, sizeof(PrxCompiled), POOL_ALLOC_ZERO6));
    if (!rec)
        return -1;
    xkLoadModule(REXHOST_INTERFACE_ID, "REXHOST ", 2);
    uint32_t status =
        rexhost_compile(rec, task, pattern.data(), static_cast<int32_t>(pattern.size()), "PRXMATCH", 1);
    slot->in_use = rec;
    slot->compiled = rec;
    std::fprintf(stderr, "prxmatch: slot %d holds %s", id, pattern.c_str());
    if (status)
        std::fprintf(stderr, " (compile status 0x%08X)", status);
    std::fputc('\n', stderr);
    return id;
}

}  // namespace

int main(int argc, char** argv)
{
    uint8_t kind = 'X';
    bool constant = false;
    bool no_shortcuts = false;
    bool by_id = false;
    double id = 0;
    std::vector<std::string> slot_patterns;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--kind") {
            const char* v = value();
            if (!v)
                return usage("--kind needs a value", nullptr);
            if (!parse_kind(v, &kind))
                return usage("not a call-site kind: ", v);
        } else if (a == "--constant") {
            constant = true;
        } else if (a == "--no-shortcuts") {
            no_shortcuts = true;
        } else if (a == "--id") {
            const char* v = value();
            if (!v)
                return usage("--id needs a value", nullptr);
            if (!parse_id(v, &id))
                return usage("not a pattern id: ", v);
            by_id = true;
        } else if (a == "--slot") {
            const char* v = value();
            if (!v)
                return usage("--slot needs a value", nullptr);
            slot_patterns.push_back(v);
        } else if (a == "--help" || a == "-h") {
            print_usage(stdout);
            return 0;
        } else if (a == "--") {
            for (i++; i < argc; i++)
                positional.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option ", argv[i]);
        } else {
            positional.push_back(a);
        }
    }
    if (!by_id && positional.empty())
        return usage("no pattern", nullptr);

    hostsim::Host& h = hostsim::host();
    h.echo = &std::cerr;
    h.fatal_exits = true;
    // A person reads the log as it goes; nothing reads the recorders, and the
    // pools need no test checks: memory stays flat over any number of calls.
    h.lean();
    hostsim::buffer_output();
    hostsim::FunctionModule fm = h.load_function_module("MATCHMOD");
    if (!fm.module) {
        std::fprintf(stderr, "prxmatch: the module matchmod could not be loaded\n");
        return 1;
    }
    if (fm.count != 1 || fm.callbacks.empty() || std::string(fm.descriptors[0].name) != "PRXMATCH") {
        std::fprintf(stderr, "prxmatch: the module matchmod offers no PRXMATCH\n");
        return 1;
    }
    xk_func_callback prxmatch = fm.callbacks[0];
    host_task* task = &h.main_task()->handle;
    if (no_shortcuts && !hostsim::bind_rexhost_without_shortcuts(h)) {
        std::fprintf(stderr, "prxmatch: the module rexhost could not be loaded\n");
        return 1;
    }

    if (!slot_patterns.empty()) {
        mcn_main(&h.vec, nullptr);
        for (const std::string& p : slot_patterns) {
            if (fill_slot(task, p) < 1) {
                std::fprintf(stderr, "prxmatch: no slot for %s\n", p.c_str());
                return 1;
            }
        }
    }

    std::string pattern = by_id ? std::string() : positional.front();
    std::vector<std::string> sources(positional.begin() + (by_id ? 0 : 1), positional.end());
    bool from_stdin = sources.empty();

    // One call site: the record, and so the cached compiled pattern, stays.
    XkFuncCall call{};
    XkValue arg1{};
    XkValue arg2{};
    call.task = task;
    call.kind = kind;
    call.arg_flags = static_cast<uint8_t>((by_id ? XKARG_NUMERIC : 0) | (constant ? XKARG_CONSTANT : 0));
    call.arg1 = &arg1;
    call.arg2 = &arg2;
    if (by_id) {
        arg1.number = id;
    } else {
        arg1.text = pattern.data();
        arg1.length = static_cast<int64_t>(pattern.size());
    }

    auto one = [&](const std::string& source) {
        arg2.text = source.data();
        arg2.length = static_cast<int64_t>(source.size());
        call.err_flags = 0;
        double result = 0;
        uint32_t status = prxmatch(&call, &result, nullptr, nullptr);
        write_result(result);
        if (status)
            std::printf("\tstatus 0x%08X", status);
        std::putchar('\n');
    };

    if (from_stdin) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            one(line);
        }
    } else {
        for (const std::string& s : sources)
            one(s);
    }
    std::fflush(stdout);
    return 0;
}
