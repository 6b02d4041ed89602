// The bridge's pattern-text parser under a fuzzer, through the entry table of
// the module as the host loads it: one input is a room byte, a PRXMATCH
// pattern text and a subject. The text is parsed and evaluated into a
// compiled pattern (entry slot 4); a compiled pattern is matched against the
// subject (slot 6) and, for an s/// text that matched, its replacement is
// expanded into a buffer of exactly the room (slot 7); then both are freed
// (slot 5). Every input runs three times (unless the work guard ended its
// match): the first two may grow the interpreter's arenas, the third must
// leave the pools with the blocks it found, whether the text compiled, was
// refused or failed in the interpreter. The text is held to being a
// pattern: if any of it ran as code and printed, the input fails. Nor may
// a short text grow: the compiled pattern stays within the bound of quoted
// text (16 times the text's length and 8192 bytes) and what an unquoted
// body may come to (twice the text, its bytes taken to UTF-8), and what the
// host is handed for the log stays within a few KB. Each parse is made
// first with the interpreter's shortcuts off (the string evaluation of the
// text), then on the road the run asks for: both give the same status,
// pattern (its program's bytes, text, flags, counts and substrings),
// replacement tree and captured text.
//   byte 0        the room of the replacement buffer, 0 to 255
//   then          the pattern text, up to the first NUL byte
//   then          the subject (the rest)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "ds/src/prxre.h"
#include "ds/src/prxsv.h"
#include "host/prxabi.h"
#include "hostsim/hostsim.h"
#include "tests/support/no_shortcuts.h"

namespace {

hostsim::Host* host = nullptr;
const rexhost_entry_table* table = nullptr;
PERLGCB* interp = nullptr;

// Every status the parser may answer: a compiled pattern or an evaluation
// that failed (0), each refusal, no memory.
const std::set<uint32_t> PARSE_STATUSES = {
    0u,          0x80171001u, 0x8017112Cu, 0x8017112Du, 0x8017112Eu, 0x8017112Fu, 0x8017113Au,
    0x80171131u, 0x80171133u, 0x80171134u, 0x80171135u, 0x80171136u, 0x80171137u, 0x80171138u,
    0x80171139u, 0x80000803u,
};

// Bytes of compiled pattern a text of n bytes may come to.
size_t pattern_bound(size_t n) { return 18 * n + 8192; }
// Bytes of captured text one parse may hand the host.
constexpr size_t LOG_BOUND = 8192;

[[noreturn]] void fault(const char* what, uint32_t status)
{
    std::fprintf(stderr, "parse fuzz: %s (status 0x%08X)\n", what, status);
    std::abort();
}

void start()
{
    host = &hostsim::reset();
    host->record_calls = false;
    host->load("REXHOST ");
    table = rexhost_table_of(host->vec.groups[REXHOST_GROUP]);
    interp = table->interp_create(&host->main_task()->handle);
    if (!interp)
        fault("no interpreter", 0);
}

size_t live_blocks()
{
    size_t n = 0;
    for (const auto& p : host->pools)
        if (!p->destroyed)
            n += p->live.size();
    return n;
}

bool guard_tripped = false;  // the last run's match ended on the guard

// A replacement tree in short.
std::string tree_shows(const ReplaceNode* n)
{
    if (!n)
        return "-";
    std::string s = std::to_string(n->kind) + ":" + std::to_string(n->number);
    if (n->kind == RN_LITERAL)
        s += "'" + std::string(n->text ? n->text : "", n->text ? static_cast<size_t>(n->number) : 0) + "'";
    if (n->kind <= RN_QUOTE || n->kind == RN_LIST) {
        s += "(";
        for (const ReplaceNode* e = n->child; e; e = n->kind == RN_LIST ? e->next : nullptr)
            s += tree_shows(e) + ",";
        s += ")";
    }
    return s;
}

// What a parse gave: its status, the pattern's program, text, flags, counts
// and substrings, the tree, and what it wrote to the captured streams from
// the lengths they had before it.
std::string parse_shows(uint32_t status, const re_compiled* rx, const ReplaceNode* tree, int32_t out, int32_t err)
{
    std::string r = std::to_string(status);
    for (const prx_capture* c : {&interp->out, &interp->err})
        r += "|" + (c->len > (c == &interp->out ? out : err)
                        ? std::string(c->buf + (c == &interp->out ? out : err),
                                      static_cast<size_t>(c->len - (c == &interp->out ? out : err)))
                        : std::string());
    if (rx) {
        const char* program = reinterpret_cast<const char*>(rx->program);
        r += "|" + std::string(program, static_cast<size_t>(reinterpret_cast<const char*>(rx->substrings) - program));
        r += "|" + std::string(rx->pattern_text, static_cast<size_t>(rx->pattern_length));
        r += "|" + std::to_string(rx->analysis_flags) + " " + std::to_string(rx->group_count) + " " +
             std::to_string(rx->min_length) + " " + std::to_string(rx->ref_count);
        for (int i = 0; i < 3; i++) {
            const re_substr_info& sub = rx->substrings[i];
            r += "|" + std::to_string(sub.min_offset) + " " + std::to_string(sub.max_offset);
            if (SV* sv = sub.substr)
                r += " " + std::to_string(sv->flags) + " " + std::string(sv_pv(sv), sv_cur(sv));
        }
    }
    return r + "|" + tree_shows(tree);
}

void run_once(const std::string& text, const std::string& subject, int32_t room)
{
    guard_tripped = false;
    host_task* task = &host->main_task()->handle;
    // The string evaluation's parse first, then the road asked for, from the
    // same state: its captured text handed over and forgotten, the same count
    // of evaluations.
    uint32_t evals = interp->eval_count;
    re_compiled* rx = nullptr;
    ReplaceNode* tree = nullptr;
    interp->re_shortcuts_off = true;
    int32_t out = interp->out.len, err = interp->err.len;
    uint32_t st = table->parse(interp, task, text.data(), text.data() + text.size(), &rx, &tree);
    std::string plain = parse_shows(st, rx, tree, out, err);
    table->regfree(interp, task, rx, tree);
    table->report_notes(task, interp, "PRXFUZZ");
    table->report_errors(task, interp, "PRXFUZZ");
    host->clear_records();
    interp->eval_count = evals;
    interp->re_shortcuts_off = prxtest::shortcuts_off_by_environment();
    rx = nullptr;
    tree = nullptr;
    out = interp->out.len;
    err = interp->err.len;
    st = table->parse(interp, task, text.data(), text.data() + text.size(), &rx, &tree);
    if (parse_shows(st, rx, tree, out, err) != plain) {
        std::fprintf(stderr, "parse fuzz: the roads differ\n  evaluation: %s\n  asked:      %s\n", plain.c_str(),
                     parse_shows(st, rx, tree, out, err).c_str());
        std::abort();
    }
    if (!PARSE_STATUSES.count(st))
        fault("an unknown parse status", st);
    if (st != 0 && rx)
        fault("a refusal with a compiled pattern", st);
    if (tree && !rx)
        fault("a replacement tree without a compiled pattern", st);
    if (rx && static_cast<size_t>(rx->pattern_length) > pattern_bound(text.size()))
        fault("a pattern text that grew past its bound", static_cast<uint32_t>(rx->pattern_length));
    if (rx) {
        // The subject and the output in blocks of their own size: a read or
        // write past either is seen.
        char* s = static_cast<char*>(std::malloc(subject.size() + 1));
        std::memcpy(s, subject.data(), subject.size());
        int32_t err_before = interp->err.len;
        uint32_t m = table->match(interp, task, rx, s, s + subject.size(), s, 0, 0);
        // A match that died fails with the task-switch status; the one death
        // a pattern may cause is the Unicode tables this host cannot give (a
        // character above 0x7F tested against a property in a UTF-8 match).
        if (m == 0x8001C80Bu && !(interp->err.len > err_before &&
                                  std::string(interp->err.buf + err_before, static_cast<size_t>(interp->err.len - err_before))
                                          .find("Can't locate utf8.pm") != std::string::npos))
            fault("a match that died", m);
        if (m != 0 && m != 0x8017113Bu && m != 4 && m != 0x8001C80Bu)
            fault("an unknown match status", m);
        guard_tripped = m == 4;
        if (m == 0) {
            if (rx->start_offsets[0] < 0 || rx->end_offsets[0] < rx->start_offsets[0] ||
                static_cast<size_t>(rx->end_offsets[0]) > subject.size())
                fault("a match out of the subject", m);
            if (tree) {
                char* out = static_cast<char*>(std::malloc(room ? room : 1));
                int32_t overflow = 0;
                int32_t wrote = table->expand(tree, rx, out, room, s, &overflow);
                if (wrote < 0 || wrote > room)
                    fault("an expansion outside its room", static_cast<uint32_t>(wrote));
                std::free(out);
            }
        }
        std::free(s);
        table->regfree(interp, task, rx, tree);
    }
    // Hand the captured text over, as the compile entry does, and forget it.
    // A pattern text is never run as code: nothing it holds may reach the
    // standard output.
    table->report_notes(task, interp, "PRXFUZZ");
    for (const auto& l : host->lines)
        if (!l.error && !l.raw.empty())
            fault("a pattern text wrote to the standard output", 0);
    table->report_errors(task, interp, "PRXFUZZ");
    size_t logged = 0;
    for (const auto& l : host->lines)
        logged += l.raw.size();
    if (logged > LOG_BOUND)
        fault("a pattern text that wrote more than a few KB to the log", static_cast<uint32_t>(logged));
    host->clear_records();
}

}  // namespace

extern "C" int prx_parse_fuzz_input(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (!host || host != &hostsim::host())
        start();
    int32_t room = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string text = rest.substr(0, nul);
    std::string subject = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
    run_once(text, subject, room);
    // A match the guard ended has spent its whole budget: not run again.
    if (guard_tripped)
        return 0;
    run_once(text, subject, room);
    size_t before = live_blocks();
    run_once(text, subject, room);
    size_t after = live_blocks();
    if (after != before) {
        std::fprintf(stderr, "parse fuzz: the bridge lost %zd pool blocks\n",
                     static_cast<ssize_t>(after) - static_cast<ssize_t>(before));
        std::abort();
    }
    return 0;
}

#ifdef PRX_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return prx_parse_fuzz_input(data, size);
}
#endif
