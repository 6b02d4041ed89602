// Shared fixture of the pattern-engine tests: a fresh host and interpreter
// block, compiling through the compile hook, and the captured trace text.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ds/src/prx.h"
#include "ds/src/prxlibc.h"
#include "ds/src/prxop.h"
#include "ds/src/prxre.h"
#include "ds/src/prxscope.h"
#include "ds/src/prxsv.h"
#include "hostsim/hostsim.h"
#include "tests/support/engine_interp.h"

extern "C" const struct TOV_Image_Information* mcn_main(void* host, void* module);

namespace prxtest {

// A pattern with its flag letters matched against a subject, and the
// groups it must set: start, end pairs; empty: no match.
struct MatchCase {
    const char* pattern;
    const char* flags;
    std::string subject;
    std::vector<int32_t> groups;
};

// What one attempt did (Engine::attempt): its outcome (1, 0, or -1 after a
// jump, whose code follows), the groups as start, end pairs, and the work
// it spent.
struct Attempt {
    int32_t result;
    int32_t code;
    std::vector<int32_t> groups;
    int64_t work;
    bool operator==(const Attempt&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Attempt& a)
{
    os << "result " << a.result << " code " << a.code << " work " << a.work << " groups";
    for (int32_t g : a.groups)
        os << " " << g;
    return os;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = &hostsim::reset();
        mcn_main(&h->vec, nullptr);
        gcb = prxtest::engine_interp_new(fold);
    }
    void TearDown() override { prxtest::engine_interp_free(gcb, fold); }

    // Runs body under a jump environment; returns the code that arrived.
    int32_t guarded(const std::function<void()>& body)
    {
        JumpEnv env;
        return jump_run(gcb, &env, true, body);
    }
    // Compiles pattern with the flag letters (u: a UTF-8 pattern, matched in
    // UTF-8 mode); null when the compile jumped.
    re_compiled* compile(const std::string& pattern, const char* flags = "", int32_t* code = nullptr)
    {
        op_pattern pm{};
        for (const char* f = flags; *f; f++) {
            if (*f == 'u')
                pm.op_pmdynflags |= 0x04;
            else
                pattern_flag_add(gcb, &pm.op_pmflags, *f);
        }
        re_compiled* rx = nullptr;
        int32_t saved = gcb->savestack_ix;
        int32_t c = guarded([&] { rx = gcb->re_hook_compile(gcb, pattern.data(), pattern.data() + pattern.size(), &pm); });
        if (c)
            leave_scope(gcb, saved);  // as a catcher does: frees what the error left on the save stack
        if (code)
            *code = c;
        last_op_flags = pm.op_pmflags;
        return c ? nullptr : rx;
    }
    // Compiles pattern, which the compiler must refuse with a jump; the
    // error text the refusal alone wrote.
    std::string refusal(const std::string& pattern)
    {
        clear_err();
        int32_t code = 0;
        EXPECT_EQ(compile(pattern, "", &code), nullptr);
        EXPECT_NE(code, 0);
        return err_text();
    }
    // Matches subject from its start; the code of a jump that left the match
    // goes to *code. Returns 1 for a match, 0 for none, -1 after a jump.
    int32_t match(re_compiled* rx, const std::string& subject, int32_t* code = nullptr)
    {
        subj = subject;
        int32_t r = 0;
        int32_t c = guarded([&] {
            r = gcb->re_hook_exec(gcb, rx, subj.data(), subj.data() + subj.size(), subj.data(), 0, nullptr, nullptr,
                                  0);
        });
        if (code)
            *code = c;
        return c ? -1 : r;
    }
    // One attempt of rx at offset start of the subject of the last match,
    // from a budget of its own, traced (every try made, the reference of
    // the shortcuts inside an attempt) or not.
    Attempt attempt(re_compiled* rx, int32_t start, bool traced)
    {
        constexpr int64_t BUDGET = 1000000000;
        gcb->re_work_left = BUDGET;
        gcb->re_max_iterations = 0;
        gcb->re_current_repeat = nullptr;
        // (The match before may have ended before the attempts' set-up, as
        // the finder or the linear road ends one: the subject and this
        // thread's counter.)
        gcb->re_subject_begin = subj.data();
        gcb->re_subject_end = subj.data() + subj.size();
        // This thread's guard counter, and its stack's bound on the nesting
        // (the match before may have set none, or another thread's, which
        // may be gone).
        gcb->re_depth = re_depth_counter();
        *gcb->re_depth = 0;
        gcb->stack_floor = prx_stack_floor();
        if (traced)
            gcb->debug_flags |= DEBUG_RE_TRACE;
        int32_t r = -1;
        int32_t code = guarded([&] { r = re_try_at(gcb, rx, subj.data() + start); });
        gcb->debug_flags &= ~DEBUG_RE_TRACE;
        gcb->out.len = 0;
        Attempt a{code ? -1 : r, code, {}, BUDGET - gcb->re_work_left};
        if (a.result == 1)
            a.groups = group_spans(rx);
        return a;
    }
    // Runs the matcher over subj from offset start, with the subject value
    // sv (or none) and the exec flags; the whole match as {start, end}, or
    // empty for no match.
    std::vector<int32_t> exec_from(re_compiled* rx, int32_t start, SV* sv, uint32_t flags)
    {
        int32_t r = -1;
        int32_t code = guarded([&] {
            r = gcb->re_hook_exec(gcb, rx, subj.data() + start, subj.data() + subj.size(), subj.data(), 0, sv, nullptr,
                                  flags);
        });
        EXPECT_EQ(code, 0) << err_text();
        if (code || r != 1)
            return {};
        return {rx->start_offsets[0], rx->end_offsets[0]};
    }
    // Every group of a match of rx over s from offset start, as start and
    // end pairs (-1, -1 for a group left unset); {-2} for no match, and
    // {-3, code} when a jump left the match.
    std::vector<int32_t> all_groups(re_compiled* rx, const std::string& s, int32_t start)
    {
        int32_t r = 0;
        int32_t code = guarded([&] {
            r = gcb->re_hook_exec(gcb, rx, s.data() + start, s.data() + s.size(), s.data(), 0, nullptr, nullptr, 0);
        });
        if (code)
            return {-3, code};
        if (r != 1)
            return {-2};
        return group_spans(rx);
    }
    // rx answers the same groups with the shortcuts on and off, over each
    // subject from every start; the flags' m sets the line mode meanwhile.
    template <class Subjects>
    void expect_same_both_ways(re_compiled* rx, const char* flags, const Subjects& subjects)
    {
        gcb->multiline = std::string(flags).find('m') != std::string::npos;
        for (const std::string& s : subjects) {
            SCOPED_TRACE(s);
            for (int32_t start = 0; start <= static_cast<int32_t>(s.size()); start++) {
                std::vector<int32_t> with = all_groups(rx, s, start);
                gcb->re_shortcuts_off = true;
                std::vector<int32_t> without = all_groups(rx, s, start);
                gcb->re_shortcuts_off = false;
                EXPECT_EQ(with, without) << "from " << start;
            }
        }
        gcb->multiline = 0;
    }
    // rx over the whole of subject (UTF-8 text when utf8), with the
    // shortcuts off and then on: no jump (the work guard stops neither
    // road), and the group spans given, or no match where none are given.
    void expect_match_both_ways(re_compiled* rx, const std::string& subject, bool utf8,
                                const std::vector<int32_t>& groups)
    {
        subj = subject;
        SV* sv = sv_new_from_bytes(gcb, subj.data(), subj.size());
        if (utf8)
            sv->flags |= SVf_UTF8;
        for (bool off : {true, false}) {
            SCOPED_TRACE(off ? "shortcuts off" : "shortcuts on");
            gcb->re_shortcuts_off = off;
            int32_t r = 0;
            int32_t code = guarded([&] {
                r = gcb->re_hook_exec(gcb, rx, subj.data(), subj.data() + subj.size(), subj.data(), 0, sv, nullptr,
                                      0);
            });
            gcb->re_shortcuts_off = false;
            EXPECT_EQ(code, 0) << err_text();
            if (groups.empty()) {
                EXPECT_EQ(r, 0);
            } else {
                EXPECT_EQ(r, 1);
                if (r == 1) {
                    EXPECT_EQ(group_spans(rx), groups);
                }
            }
        }
        sv_release(gcb, sv);
    }
    // Each {pattern, flags} of patterns compiled and checked over the
    // subjects by expect_same_both_ways.
    template <class Patterns, class Subjects>
    void expect_each_same_both_ways(const Patterns& patterns, const Subjects& subjects)
    {
        for (auto& p : patterns) {
            SCOPED_TRACE(p[0]);
            re_compiled* rx = compile(p[0], p[1]);
            ASSERT_NE(rx, nullptr) << err_text();
            expect_same_both_ways(rx, p[1], subjects);
            gcb->re_hook_free(gcb, rx);
        }
    }
    // Start and end of every group of the last match, -1 -1 for an unset one.
    static std::vector<int32_t> group_spans(const re_compiled* rx)
    {
        std::vector<int32_t> g;
        for (uint32_t i = 0; i <= rx->group_count; i++) {
            bool set = i <= rx->last_group && rx->end_offsets[i] != -1;
            g.push_back(set ? rx->start_offsets[i] : -1);
            g.push_back(set ? rx->end_offsets[i] : -1);
        }
        return g;
    }
    // Compiles each case's pattern with its flags, matches its subject and
    // checks the groups (expect_groups).
    template <size_t N>
    void expect_cases(const MatchCase (&cases)[N])
    {
        for (const MatchCase& c : cases) {
            SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
            re_compiled* rx = compile(c.pattern, c.flags);
            ASSERT_NE(rx, nullptr) << err_text();
            expect_groups(rx, match(rx, c.subject), c.groups);
            pregfree(gcb, rx);
        }
    }
    // Checks the outcome r of a match of rx against groups, the start and
    // end offsets of each group in turn (-1, -1 for a group left unset);
    // empty groups: no match.
    void expect_groups(re_compiled* rx, int32_t r, const std::vector<int32_t>& groups)
    {
        if (groups.empty()) {
            EXPECT_EQ(r, 0);
            return;
        }
        ASSERT_EQ(r, 1) << err_text();
        std::vector<int32_t> got;
        for (size_t g = 0; g < groups.size() / 2; g++) {
            bool set = g <= rx->last_group && rx->end_offsets[g] != -1;
            got.push_back(set ? rx->start_offsets[g] : -1);
            got.push_back(set ? rx->end_offsets[g] : -1);
        }
        EXPECT_EQ(got, groups);
    }
    // Makes the regexp warnings fatal for the current statement, through cop;
    // the caller releases cop->cop_warnings.
    void make_regexp_warnings_fatal(COP* cop)
    {
        std::string bits(12, '\0');
        for (int bit : {2 * 19, 2 * 19 + 1})  // the regexp category: on, and fatal
            bits[bit / 8] = static_cast<char>(bits[bit / 8] | (1 << (bit % 8)));
        *cop = COP{};
        cop->cop_warnings = sv_new_from_bytes(gcb, bits.data(), bits.size());
        gcb->current_statement = cop;
    }
    // Captured standard error as plain text.
    std::string err_text()
    {
        std::string raw = gcb->err.len ? std::string(gcb->err.buf, static_cast<size_t>(gcb->err.len)) : "";
        if (raw.rfind("%1z", 0) == 0)
            raw.erase(0, 3);
        std::string out;
        for (size_t i = 0; i < raw.size(); i++) {
            if (raw[i] == '%' && i + 1 < raw.size()) {
                if (raw[i + 1] == 'n') {
                    out += '\n';
                    i++;
                    continue;
                }
                if (raw[i + 1] == '%') {
                    out += '%';
                    i++;
                    continue;
                }
            }
            out += raw[i];
        }
        return out;
    }
    void clear_err() { gcb->err.len = 0; }

    std::string subj;
    uint8_t fold[256] = {};
    hostsim::Host* h = nullptr;
    PERLGCB* gcb = nullptr;
    uint16_t last_op_flags = 0;
};

// Runs body on a thread of its own whose native stack has size bytes, as a
// host task with a small stack runs the engine.
inline void on_thread_with_stack(size_t size, const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace prxtest
