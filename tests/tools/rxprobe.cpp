// rxprobe: drives the pattern engine without the interpreter front end.
//   rxprobe              reads lines "pattern TAB flags TAB subject" (bytes
//                        0x00-0x1F, 0x7F-0xFF and '%' written as %HH) and
//                        prints "start TAB end", "-1 TAB -1", "guard TAB -1"
//                        or "error TAB message" for each; the flag letters
//                        are the pattern's (i m s x), and u compiles and
//                        matches in UTF-8 mode
//   rxprobe --trace      the same, with the matcher's trace of each match
//                        written to standard error before its outcome
//   rxprobe --dump PATTERN [FLAGS]   prints the program dump
//   rxprobe --lines PATTERN FLAGS FILE [ROUNDS]   one first-match call per
//                        line of FILE (ROUNDS passes, 1 by default) and the
//                        count of lines that matched: a fixed workload to
//                        count the engine's instructions per call on
//   rxprobe --all PATTERN FLAGS FILE [ROUNDS]   every match in FILE as one
//                        subject, each searched from the end of the last
//                        (one byte on after an empty match), and their count
//                        ("guard TAB count" when the guard stopped a match:
//                        the count is of the matches before it)
//   rxprobe --no-shortcuts ...   any of the above with the engine's
//                        shortcuts off (every start position tried in turn,
//                        every try of a repeat made), which must answer the
//                        same (PRX_NO_SHORTCUTS=1 in the environment too)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ds/src/prx.h"
#include "ds/src/prxlibc.h"
#include "ds/src/prxop.h"
#include "ds/src/prxre.h"
#include "hostsim/hostsim.h"
#include "tests/support/engine_interp.h"

extern "C" const struct TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

uint8_t fold[256];

std::string decode(const std::string& s)
{
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() + 0 + 1 && i + 2 <= s.size() - 1) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else
            out += s[i];
    }
    return out;
}

std::string encode(const std::string& s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F || c == '%') {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// The engine's own block serves byte patterns. UTF-8 ones may need the case
// maps and classes of the Unicode tables, which are built by running
// interpreter code: those, and the patterns that an escape may make UTF-8,
// get a whole interpreter, as the bridge makes one.
bool whole = false;
bool no_shortcuts = false;  // --no-shortcuts

PERLGCB* fresh_interp()
{
    PERLGCB* gcb = whole ? rexhost_interp_create(&hostsim::host().main_task()->handle)
                         : prxtest::engine_interp_new(fold);
    if (!gcb) {
        std::fprintf(stderr, "rxprobe: no interpreter\n");
        std::exit(2);
    }
    if (no_shortcuts || prxtest::shortcuts_off_by_environment())
        gcb->re_shortcuts_off = true;
    return gcb;
}

// The interpreter's multi-line flag for a match of rx, as the match entry
// sets it: from the pattern's line modes, its modifiers or a switch at its
// top level ((?m)a$ as /a$/m).
int32_t line_mode(const re_compiled* rx) { return (rx->line_flags & PMf_MULTILINE) ? 1 : 0; }

void drop_interp(PERLGCB* gcb)
{
    if (!whole)
        prxtest::engine_interp_free(gcb, fold);
    else
        rexhost_interp_destroy(gcb, &hostsim::host().main_task()->handle);
}

bool needs_whole(const std::string& pattern, const std::string& flags)
{
    return flags.find('u') != std::string::npos || prxtest::may_name_a_wide_character(pattern);
}

// Moves to a whole interpreter for the first UTF-8 pattern.
PERLGCB* interp_for(PERLGCB* gcb, const std::string& pattern, const std::string& flags)
{
    if (whole || !needs_whole(pattern, flags))
        return gcb;
    drop_interp(gcb);
    whole = true;
    return fresh_interp();
}

// A captured stream as plain text, then emptied.
std::string take(prx_capture* cap)
{
    std::string raw = cap->len ? std::string(cap->buf, static_cast<size_t>(cap->len)) : "";
    cap->len = 0;
    std::string out;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '%' && i + 1 < raw.size()) {
            char n = raw[i + 1];
            if (n == 'n' || n == '%') {
                out += n == 'n' ? '\n' : '%';
                i++;
                continue;
            }
            if (n == '1' && i + 2 < raw.size() && raw[i + 2] == 'z') {
                i += 2;
                continue;
            }
        }
        out += raw[i];
    }
    return out;
}

std::string take_err(PERLGCB* gcb) { return take(&gcb->err); }

struct Outcome {
    int32_t code;        // jump code of the compile or the match, 0 when none
    re_compiled* rx;
};

Outcome compile(PERLGCB* gcb, const std::string& pattern, const std::string& flags)
{
    op_pattern pm{};
    for (char f : flags) {
        if (f == 'u')
            pm.op_pmdynflags |= 0x04;  // the pattern text is UTF-8
        else
            pattern_flag_add(gcb, &pm.op_pmflags, f);
    }
    Outcome o{0, nullptr};
    JumpEnv env;
    o.code = jump_run(gcb, &env, true, [&] {
        o.rx = gcb->re_hook_compile(gcb, pattern.data(), pattern.data() + pattern.size(), &pm);
    });
    if (o.code)
        o.rx = nullptr;
    return o;
}

int dump(const std::string& pattern, const std::string& flags)
{
    whole = needs_whole(pattern, flags);
    PERLGCB* gcb = fresh_interp();
    gcb->debug_flags |= DEBUG_RE_TRACE;
    Outcome o = compile(gcb, pattern, flags);
    std::string text = take_err(gcb);
    std::fputs(text.c_str(), stdout);
    if (o.rx)
        gcb->re_hook_free(gcb, o.rx);
    drop_interp(gcb);
    return o.code ? 1 : 0;
}

// One first-match call per line of the file (all: every match in the whole
// file), rounds times over; prints the lines (matches) found in the last
// pass.
int per_line(const std::string& pattern, const std::string& flags, const char* path, int rounds, bool all)
{
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        std::fprintf(stderr, "rxprobe: cannot read %s\n", path);
        return 2;
    }
    std::string text;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
        text.append(buf, n);
    std::fclose(in);
    std::vector<std::pair<size_t, size_t>> lines;
    for (size_t a = 0, z; a < text.size(); a = z + 1) {
        z = text.find('\n', a);
        if (z == std::string::npos)
            z = text.size();
        lines.push_back({a, z});
    }
    whole = needs_whole(pattern, flags);
    PERLGCB* gcb = fresh_interp();
    Outcome o = compile(gcb, pattern, flags);
    if (!o.rx) {
        std::fprintf(stderr, "rxprobe: %s", take_err(gcb).c_str());
        drop_interp(gcb);
        return 1;
    }
    int64_t matched = 0;
    bool guarded = false;  // the guard stopped a match of the last pass
    for (int r = 0; r < rounds && all; r++) {
        matched = 0;
        guarded = false;
        const char* b = text.data();
        const char* e = b + text.size();
        for (const char* s = b; s <= e; matched++) {
            gcb->multiline = line_mode(o.rx);
            int32_t found = 0;
            JumpEnv env;
            int32_t code = jump_run(gcb, &env, true,
                                    [&] { found = gcb->re_hook_exec(gcb, o.rx, s, e, b, 0, nullptr, nullptr, 0); });
            if (code != 0)
                found = 0;
            guarded = code == JUMP_GUARD;
            gcb->multiline = 0;
            if (!found)
                break;
            int32_t ms = o.rx->start_offsets[0], me = o.rx->end_offsets[0];
            s = b + (me > ms ? me : me + 1);
        }
    }
    for (int r = 0; r < rounds && !all; r++) {
        matched = 0;
        for (auto [a, z] : lines) {
            const char* s = text.data() + a;
            const char* e = text.data() + z;
            gcb->multiline = line_mode(o.rx);
            int32_t found = 0;
            JumpEnv env;
            if (jump_run(gcb, &env, true,
                         [&] { found = gcb->re_hook_exec(gcb, o.rx, s, e, s, 0, nullptr, nullptr, 0); }) == 0)
                matched += found;
            gcb->multiline = 0;
        }
    }
    if (guarded)
        std::printf("guard\t%lld\n", static_cast<long long>(matched));
    else
        std::printf("%lld\n", static_cast<long long>(matched));
    gcb->re_hook_free(gcb, o.rx);
    drop_interp(gcb);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    if (argc >= 2 && std::strcmp(argv[1], "--no-shortcuts") == 0) {
        no_shortcuts = true;
        argv++;
        argc--;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--dump") == 0)
        return dump(argv[2], argc >= 4 ? argv[3] : "");
    if (argc >= 5 && (std::strcmp(argv[1], "--lines") == 0 || std::strcmp(argv[1], "--all") == 0))
        return per_line(argv[2], argv[3], argv[4], argc >= 6 ? std::atoi(argv[5]) : 1,
                        std::strcmp(argv[1], "--all") == 0);
    bool trace = argc >= 2 && std::strcmp(argv[1], "--trace") == 0;
    PERLGCB* gcb = fresh_interp();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> f;
        size_t p = 0;
        for (;;) {
            size_t t = line.find('\t', p);
            f.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
            if (t == std::string::npos)
                break;
            p = t + 1;
        }
        while (f.size() < 3)
            f.push_back("");
        std::string pattern = decode(f[0]);
        std::string flags = decode(f[1]);
        std::string subject = decode(f[2]);
        gcb = interp_for(gcb, pattern, flags);
        take_err(gcb);
        Outcome o = compile(gcb, pattern, flags);
        if (!o.rx) {
            std::string msg = take_err(gcb);
            while (!msg.empty() && msg.back() == '\n')
                msg.pop_back();
            std::string shown;
            for (char c : msg)
                shown += c == '\n' ? std::string("%0A") : std::string(1, c);
            std::printf("error\t%s\n", shown.c_str());
            drop_interp(gcb);
            gcb = fresh_interp();
            continue;
        }
        gcb->multiline = line_mode(o.rx);
        if (trace) {
            take(&gcb->out);
            gcb->debug_flags |= DEBUG_RE_TRACE;
        }
        int32_t found = 0;
        JumpEnv env;
        int32_t code = jump_run(gcb, &env, true, [&] {
            found = gcb->re_hook_exec(gcb, o.rx, subject.data(), subject.data() + subject.size(), subject.data(), 0,
                                      nullptr, nullptr, 0);
        });
        gcb->multiline = 0;
        if (trace) {
            gcb->debug_flags &= ~DEBUG_RE_TRACE;
            std::fflush(stdout);
            std::string text = take(&gcb->out);
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
        if (code == JUMP_GUARD)
            std::printf("guard\t-1\n");
        else if (code) {
            std::string msg = take_err(gcb);
            while (!msg.empty() && msg.back() == '\n')
                msg.pop_back();
            std::printf("error\t%s\n", encode(msg).c_str());
        } else if (found)
            std::printf("%d\t%d\n", o.rx->start_offsets[0], o.rx->end_offsets[0]);
        else
            std::printf("-1\t-1\n");
        std::fflush(stdout);
        if (code) {
            drop_interp(gcb);
            gcb = fresh_interp();
        } else
            gcb->re_hook_free(gcb, o.rx);
    }
    drop_interp(gcb);
    return 0;
}
