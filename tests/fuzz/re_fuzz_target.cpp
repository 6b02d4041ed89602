// The pattern engine under a fuzzer: one input is a flag byte, a pattern
// and a subject; the pattern is compiled and matched in byte or UTF-8 mode,
// with the engine's shortcuts and again with them off (re_shortcuts_off),
// and both must answer alike: the same outcome, match and groups, unless
// the guard stopped the one without them (the shortcuts change the work,
// not the answer, and never add to it); and so must the linear road, made
// to take every byte pattern it can, for the whole match alone and for
// every group. Every input runs twice (unless the
// guard ended its match), and the second run must leave the pool with the
// blocks it found: a block the engine loses shows as growth.
//   byte 0        flags: 0x01 i, 0x02 m, 0x04 s, 0x08 x, 0x10 UTF-8 mode
//   then          the pattern, up to the first NUL byte
//   then          the subject (the rest)
// The classes that consult the Unicode tables (and \p, \N{} and \X, which
// load modules) need the interpreter's utf8 module, absent from this
// engine-only harness: inputs that would reach them are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ds/src/prx.h"
#include "ds/src/prxlibc.h"
#include "ds/src/prxop.h"
#include "ds/src/prxre.h"
#include "ds/src/prxrun.h"
#include "hostsim/hostsim.h"
#include "tests/support/engine_interp.h"

extern "C" const struct TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

uint8_t fold[256];
PERLGCB* gcb = nullptr;

void fresh_interp()
{
    if (gcb) {
        prxtest::engine_interp_free(gcb, fold);
    } else {
        hostsim::Host& h = hostsim::reset();
        mcn_main(&h.vec, nullptr);
    }
    gcb = prxtest::engine_interp_new(fold);
}

bool needs_unicode_tables(const std::string& p, bool utf8, bool fold_flag)
{
    // A character above 0xFF makes the pattern UTF-8 whatever the mode.
    if (prxtest::may_name_a_wide_character(p))
        return true;
    for (size_t i = 0; i + 1 < p.size(); i++) {
        if (p[i] == '\\') {
            char c = p[i + 1];
            if (c == 'p' || c == 'P' || c == 'N' || c == 'X')
                return true;
            if (utf8 && (c == 'w' || c == 'W' || c == 's' || c == 'S' || c == 'd' || c == 'D' || c == 'b' || c == 'B'))
                return true;
            i++;
            continue;
        }
        if (utf8 && p[i] == '(' && p[i + 1] == '?') {
            for (size_t j = i + 2; j < p.size() && p[j] != ':' && p[j] != ')'; j++)
                if (p[j] == 'i')
                    return true;
        }
    }
    return utf8 && (fold_flag || p.find('[') != std::string::npos);
}

bool guard_tripped = false;  // the last run's match ended on the guard

// What one match answered: the jump code that ended it (0 for none), and
// for a match each group's start and end (-1, -1 for a group left unset).
struct Answer {
    int32_t code = 0;
    bool found = false;
    std::vector<int32_t> groups;
    bool operator==(const Answer&) const = default;
};

std::string shown(const Answer& a)
{
    if (a.code)
        return "jump " + std::to_string(a.code);
    if (!a.found)
        return "no match";
    std::string t = "match";
    for (int32_t g : a.groups)
        t += " " + std::to_string(g);
    return t;
}

// How a match takes the linear road: where the compile chose it, or
// wherever it can (a byte pattern whose nodes it takes; one it cannot take
// leaves it).
enum class Road { chosen, forced };

// One match of the compiled pattern over the subject, with the shortcuts
// on or off, the linear road as asked, and the exec flags given.
Answer match_once(re_compiled* rx, uint8_t flags, const std::string& subject, bool shortcuts_off,
                  Road road = Road::chosen, uint32_t exec_flags = 0)
{
    Answer a;
    const uint32_t chosen = rx->analysis_flags & REA_ROAD;
    if (road == Road::forced && !(rx->analysis_flags & REA_UTF8))
        rx->analysis_flags |= REA_ROAD | REA_ROAD_DUE;
    gcb->re_shortcuts_off = shortcuts_off;
    // The line mode as the pattern ops and the match entry set it: the
    // pattern's own where it names one (a switch at its top level).
    gcb->multiline = (flags & 0x02) != 0;
    if (rx->line_flags & (PMf_MULTILINE | PMf_SINGLELINE))
        gcb->multiline = (rx->line_flags & PMf_MULTILINE) != 0;
    int32_t found = 0;
    // The subject in a block of its own size: a read past it is seen.
    char* s = static_cast<char*>(std::malloc(subject.size() + 1));
    std::memcpy(s, subject.data(), subject.size());
    JumpEnv env;
    a.code = jump_run(gcb, &env, true, [&] {
        found = gcb->re_hook_exec(gcb, rx, s, s + subject.size(), s, 0, nullptr, nullptr, exec_flags);
    });
    // (A road the pattern could not take stays left; else the choice is
    // the compile's again.)
    if (rx->analysis_flags & REA_ROAD)
        rx->analysis_flags = (rx->analysis_flags & ~REA_ROAD) | chosen;
    if (a.code == 0 && found == 1) {
        a.found = true;
        int32_t st = rx->start_offsets[0], en = rx->end_offsets[0];
        if (st < 0 || en < st || static_cast<size_t>(en) > subject.size()) {
            std::fprintf(stderr, "match out of the subject: %d..%d of %zu\n", st, en, subject.size());
            std::abort();
        }
        for (uint32_t g = 0; g <= rx->group_count; g++) {
            bool set = g <= rx->last_group && rx->end_offsets[g] != -1;
            a.groups.push_back(set ? rx->start_offsets[g] : -1);
            a.groups.push_back(set ? rx->end_offsets[g] : -1);
        }
    }
    std::free(s);
    gcb->re_shortcuts_off = false;
    gcb->multiline = 0;
    gcb->err.len = 0;
    gcb->out.len = 0;
    return a;
}

// One compile and a match each way; false when a jump other than the
// guard's left the interpreter in a state the next run should not build on.
bool run_once(const std::string& pattern, uint8_t flags, const std::string& subject)
{
    guard_tripped = false;
    op_pattern pm{};
    const char letters[] = {'i', 'm', 's', 'x'};
    for (int b = 0; b < 4; b++)
        if (flags & (1 << b))
            pattern_flag_add(gcb, &pm.op_pmflags, letters[b]);
    if (flags & 0x10)
        pm.op_pmdynflags |= 0x04;
    re_compiled* rx = nullptr;
    JumpEnv env;
    int32_t code = jump_run(gcb, &env, true, [&] {
        rx = gcb->re_hook_compile(gcb, pattern.data(), pattern.data() + pattern.size(), &pm);
    });
    gcb->err.len = 0;
    if (code || !rx) {
        tmps_free_to_floor(gcb);  // the error's message, as the host's caller frees it
        return code == 0 || code == 3;
    }
    Answer fast = match_once(rx, flags, subject, false);
    Answer plain = match_once(rx, flags, subject, true);
    if (fast.code == 0 && plain.code == 0 && !(fast == plain)) {
        std::fprintf(stderr, "the shortcuts change the answer: %s with them, %s without\n", shown(fast).c_str(),
                     shown(plain).c_str());
        std::abort();
    }
    // The shortcuts only ever save work and nesting: where they stop at the
    // guard, every try made one by one stops there too (the reverse may be).
    if (fast.code == JUMP_GUARD && plain.code != JUMP_GUARD) {
        std::fprintf(stderr, "the guard stops the match with the shortcuts only: %s without them\n",
                     shown(plain).c_str());
        std::abort();
    }
    if (fast.code != plain.code && fast.code != JUMP_GUARD && plain.code != JUMP_GUARD) {
        std::fprintf(stderr, "the shortcuts change the outcome: %s with them, %s without\n", shown(fast).c_str(),
                     shown(plain).c_str());
        std::abort();
    }
    // The linear road made to take every pattern it can, against the
    // matcher without its shortcuts wherever the matcher answers: the whole
    // match alone (the road's own), and every group (the one attempt at the
    // start it found).
    if (plain.code == 0) {
        Answer whole = match_once(rx, flags, subject, false, Road::forced, REXEC_START_ONLY);
        Answer groups = match_once(rx, flags, subject, false, Road::forced);
        if (whole.code == 0 && (whole.found != plain.found ||
                                (whole.found && (whole.groups[0] != plain.groups[0] ||
                                                 whole.groups[1] != plain.groups[1])))) {
            std::fprintf(stderr, "the linear road changes the whole match: %s by it, %s without shortcuts\n",
                         shown(whole).c_str(), shown(plain).c_str());
            std::abort();
        }
        if (groups.code == 0 && !(groups == plain)) {
            std::fprintf(stderr, "the linear road changes the answer: %s by it, %s without shortcuts\n",
                         shown(groups).c_str(), shown(plain).c_str());
            std::abort();
        }
        if (whole.code != 0 || groups.code != 0) {
            std::fprintf(stderr, "the linear road stops where the matcher answers: %s, %s\n", shown(whole).c_str(),
                         shown(groups).c_str());
            std::abort();
        }
    }
    guard_tripped = fast.code == JUMP_GUARD || plain.code == JUMP_GUARD;
    gcb->re_hook_free(gcb, rx);
    tmps_free_to_floor(gcb);
    for (int32_t c : {fast.code, plain.code})
        if (c != 0 && c != JUMP_GUARD)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (!gcb)
        fresh_interp();
    uint8_t flags = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string pattern = rest.substr(0, nul);
    std::string subject = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
    if (needs_unicode_tables(pattern, flags & 0x10, flags & 0x01))
        return 0;
    if (!run_once(pattern, flags, subject)) {
        fresh_interp();
        return 0;
    }
    // A match the guard ended has spent its whole budget, seconds under the
    // fuzzer's instrumentation: it is not run a second time.
    if (guard_tripped)
        return 0;
    auto* pool = reinterpret_cast<hostsim::Pool*>(gcb->pool);
    size_t before = pool->live.size();
    if (!run_once(pattern, flags, subject)) {
        fresh_interp();
        return 0;
    }
    if (pool->live.size() != before) {
        std::fprintf(stderr, "the engine lost %zd pool blocks\n",
                     static_cast<ssize_t>(pool->live.size()) - static_cast<ssize_t>(before));
        std::abort();
    }
    return 0;
}
