// The bridge's match entry, which runs the engine's start finder and
// matcher straight over a copy of the caller's subject, and the expansion
// of a parsed replacement after a match.
#include <cstring>

#include "prxbridge.h"
#include "prxlibc.h"
#include "prxre.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

// Copies n bytes to the output, cut to the room; a cut sets the overflow flag.
void put_bytes(const char* from, int32_t n, char* out, int32_t* room, int32_t* overflow, int32_t* written)
{
    if (n <= 0)
        return;
    if (n > *room) {
        *overflow = 1;
        n = *room;
    }
    std::memcpy(out, from, static_cast<size_t>(n));
    *room -= n;
    *written += n;
}

// Rewrites the n bytes at text with a backslash before every byte that is no
// letter, digit or underscore; the result is never longer than room, and a
// rewrite that the room cuts sets the overflow flag (a backslash may end it).
// In place, from the last byte kept back to the first: a byte only ever
// moves to a place at or after its own, so none is overwritten before it is
// read, and the rewrite needs no memory that could run out.
int32_t quote_in_place(char* text, int32_t n, int32_t room, int32_t* overflow)
{
    auto quoted = [](uint8_t c) { return !(host_cclass(c) & HC_ALNUM) && c != '_'; };
    // How many bytes are kept, and whether a backslash alone ends the text.
    int32_t w = 0;
    int32_t kept = 0;
    bool lone_backslash = false;
    for (; kept < n; kept++) {
        int32_t need = quoted(static_cast<uint8_t>(text[kept])) ? 2 : 1;
        if (w + need > room) {
            *overflow = 1;
            lone_backslash = need == 2 && w < room;
            break;
        }
        w += need;
    }
    int32_t at = w;
    if (lone_backslash)
        text[w++] = '\\';
    for (int32_t i = kept - 1; i >= 0; i--) {
        char c = text[i];
        text[--at] = c;
        if (quoted(static_cast<uint8_t>(c)))
            text[--at] = '\\';
    }
    return w;
}

// Copies n bytes from text to the separate buffer to, inline, in moves of
// sixteen bytes that overlap where n is no multiple of sixteen: a subject of
// 16 to 128 bytes takes the same eight moves, with no loop whose end
// depends on the length. Reads no byte outside
// [from, from + n) and writes none outside [to, to + n); longer subjects and
// overlapping buffers go to memmove. It stays beside memmove, which costs
// fewer instructions but branches on the size class: a cached PRXMATCH
// call over the corpus's lines takes 4 to 12% longer with memmove alone
// (30,000,000 calls: /^The / 0.59 s against 0.67 s, /zqxjk/ 0.67 s against
// 0.72 s, /Holmes/ 0.76 s against 0.79 s).
inline void copy_bytes(char* to, const char* from, uint64_t n)
{
    auto move16 = [&](uint64_t at) { std::memcpy(to + at, from + at, 16); };
    // The buffers overlap when to - from lies strictly between -n and n;
    // in unsigned arithmetic to - from + n is then below 2n (as it is when
    // the output ends where the input begins, which memmove copies as
    // well). One comparison that is almost never true, where two on the
    // addresses would go either way from one subject to the next.
    uintptr_t t = reinterpret_cast<uintptr_t>(to), f = reinterpret_cast<uintptr_t>(from);
    if (t - f + n < 2 * n || n > 128) [[unlikely]] {
        std::memmove(to, from, n);
    } else if (n >= 16) {
        // Eight moves whatever the length, each at its place or, past
        // the last whole one, at the last: no branch on the size class,
        // which changes from one record to the next.
        const uint64_t last = n - 16;
        for (uint64_t at = 0; at < 128; at += 16)
            move16(at < last ? at : last);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (uint64_t i = 0; i < n; i++)
            to[i] = from[i];
    }
}

// Copies the caller's subject into the interpreter's subject value while
// its buffer has room and nothing asks for the setter's extra steps (a
// read-only or offset value, taint): the value is the bridge's own plain
// string, which no program sees, so the bytes go straight in. Never jumps;
// false leaves the copy to store_subject.
inline bool store_subject_in_place(PERLGCB* gcb, const char* text, uint64_t length)
{
    return sv_set_bytes_in_place(gcb, gcb->subject, text, length, copy_bytes);
}

// The copy by the setter, which makes the value on first use and may die
// (no memory). False when there is still no value.
bool store_subject(PERLGCB* gcb, const char* text, uint64_t length)
{
    SV* sv = gcb->subject;
    if (!sv)
        gcb->subject = sv_new_from_bytes(gcb, text, length);
    else
        RUNS(sv_set_bytes(gcb, sv, text, length));
    return gcb->subject != nullptr;
}

// Sets the interpreter's multi-line flag from the pattern's line modes (its
// modifiers, or a switch at its top level), when they name it.
inline void set_multiline(PERLGCB* gcb, uint32_t line_flags)
{
    if (line_flags & (PMf_MULTILINE | PMf_SINGLELINE))
        gcb->multiline = (line_flags & PMf_MULTILINE) ? 1 : 0;
}

// Brings the interpreter back to where the match found it after a jump
// (bridge_unwind_to); true when an undo step jumped in turn. The match runs
// no interpreter code: under it only the save stack and the temporaries
// grow, and an exit unwinds the rest itself, so the entry notes those two
// heights alone and the rest of the mark is the state the jump left.
[[gnu::cold, gnu::noinline]] bool unwind_match(PERLGCB* gcb, int32_t save_ix, int32_t temps_ix)
{
    run_mark mark = run_mark_take(gcb);
    mark.saves = save_ix;
    mark.temps = temps_ix;
    return bridge_unwind_to(gcb, mark);
}

// The settling of the planned cases' answer (re_start_settle: whether the
// check found at the start is the whole match, taken as found) over the copy
// that begins at copy, the start and the check's place given as offsets from
// its beginning (the check's as -1 for none). Only a start where the check
// stands can be the whole match: any other is left as it is.
inline re_start settle_in_copy(PERLGCB* gcb, re_compiled* pattern, const char* copy, uint64_t length, int64_t from,
                               int64_t check_from, const char* till, uint32_t flags, const char** at)
{
    return re_start_settle<false>(gcb, pattern, copy + from, check_from >= 0 ? copy + check_from : nullptr,
                                  gcb->subject, copy, copy + length, till, flags, at);
}

// How the match under the head environment ended.
enum class HeadRun : uint8_t {
    done,        // ran to its end: the result says whether it matched
    guard,       // the work guard stopped it (a jump to the head with its code)
    failed,      // any other jump, or the unwinding after it failed
    no_subject,  // no copy of the subject could be made
};

// The match's steps that may jump, under the head buffer linked as the top
// environment: the copy by the setter when the copy in place could not be
// made (and then the settling of the planned cases' answer at, over it),
// the finder's general steps where its planned cases left the start open,
// from the place from (an offset from the beginning, as the check's place
// check_from: where it stands at the start, or for an open start its first
// place from there; -1 for none), and the attempts. Out of line, so that a
// match whose start the finder settles keeps a small frame.
[[gnu::noinline]] HeadRun match_under_head(PERLGCB* gcb, host_thread_state* thread, re_compiled* pattern,
                                           const char* start, const char* beginning, uint64_t length, int32_t min_end,
                                           uint32_t flags, bool stored, re_start how, int64_t from,
                                           int64_t check_from, int32_t* result_out)
{
    int32_t result = 0;
    bool failed = false;
    bool guard = false;
    bool no_subject = false;
    // A guard mark left over from an earlier trip must not turn this
    // match's errors into a guard trip. The matcher's depth is bounded by
    // this thread's stack.
    if (gcb->errno_cell == GUARD_ERRNO_MARK)
        gcb->errno_cell = 0;
    gcb->stack_floor = prx_stack_floor(thread);
    try {
        JumpEnv* head = head_env(gcb);
        JumpEnv saved = *head;
        int32_t save_ix = gcb->savestack_ix;
        int32_t temps_ix = gcb->temps_ix;
        JumpCode code = RUNS(jump_run(gcb, head, true, [&] {
            if (!stored && !store_subject(gcb, beginning, length)) {
                no_subject = true;
                return;
            }
            const char* copy = sv_pv(gcb->subject);
            const char* s = copy + (start - beginning);
            const char* e = copy + length;
            const char* at = copy + from;
            // The planned cases' answer is settled over the copy in place
            // (not the first match of an interpreter, whose value has no
            // room yet): over this one, as there.
            if (!stored && how == re_start::at && check_from == from)
                how = settle_in_copy(gcb, pattern, copy, length, from, check_from, s + min_end, flags, &at);
            if (how == re_start::open)
                how = re_start_general(gcb, pattern, gcb->subject, e, copy, s + min_end, flags, &at,
                                       check_from >= 0 ? copy + check_from : nullptr);
            if (how != re_start::at) {
                result = how == re_start::whole ? 1 : 0;
                return;
            }
            // The guard counts in this thread's counter, and the depth
            // is bounded by this thread's stack (set by the entry): re_exec
            // takes both as they stand.
            gcb->re_depth = re_thread_depth(thread);
            // The least end stays where the caller put it, whatever start
            // the finder answered.
            int32_t least = 0;
            if (min_end) [[unlikely]]
                least = s + min_end > at ? static_cast<int32_t>(s + min_end - at) : 0;
            // The caller reads the start of the whole match alone.
            result = re_exec(gcb, pattern, at, e, copy, least, gcb->subject, nullptr,
                             flags | REXEC_CHECKED | REXEC_THREAD_SET | REXEC_START_ONLY);
        }));
        // The guard's stop is an outcome of its own; any other jump fails.
        if (code == JUMP_GUARD)
            guard = true;
        else if (code != JUMP_NONE)
            failed = true;
        gcb->multiline = 0;
        // Every way out (the guard's stop, a failed allocation, an error of
        // code the matcher calls) leaves the interpreter as the match found
        // it: the save entries and the temporaries made since (the error's
        // message among them) go, with the head armed again for whatever
        // the unwinding runs.
        if ((code != JUMP_NONE || gcb->savestack_ix > save_ix) && RUNS(unwind_match(gcb, save_ix, temps_ix))) [[unlikely]]
            failed = true;
        if (code != JUMP_NONE && gcb->memory_ran_out) [[unlikely]]
            bridge_memory_recover(gcb);
        // The head's earlier state goes back (cleared when no outer
        // entry had armed it).
        *head = saved.must_catch ? saved : JumpEnv{};
    } catch (...) {
        failed = true;
    }
    *result_out = result;
    return no_subject ? HeadRun::no_subject : failed ? HeadRun::failed : guard ? HeadRun::guard : HeadRun::done;
}

}  // namespace

void rexhost_expand_node(ReplaceNode* node, re_compiled* pattern, char* out, int32_t* room, const char* beginning,
                         int32_t* overflow, int32_t* written)
{
    if (!node || *room <= 0)
        return;
    switch (node->kind) {
    case RN_LITERAL:
        if (node->number > 0)
            put_bytes(node->text, node->number, out, room, overflow, written);
        return;
    case RN_GROUP:
    case RN_BACKREF: {
        // Without a pattern or a subject there is no group to copy.
        int32_t n = node->number;
        if (n < 0 || !pattern || !beginning || static_cast<uint32_t>(n) > pattern->last_group)
            return;
        int32_t from = pattern->start_offsets[n];
        int32_t len = pattern->end_offsets[n] - from;
        if (len > 0 && from >= 0)
            put_bytes(beginning + from, len, out, room, overflow, written);
        return;
    }
    case RN_LIST:
        for (ReplaceNode* e = node->child; e && *room > 0; e = e->next) {
            int32_t w = 0;
            rexhost_expand_node(e, pattern, out + *written, room, beginning, overflow, &w);
            *written += w;
        }
        return;
    case RN_UPPER_FIRST:
    case RN_LOWER_FIRST:
    case RN_UPPER:
    case RN_LOWER:
    case RN_QUOTE: {
        int32_t room_before = *room;
        int32_t w = 0;
        rexhost_expand_node(node->child, pattern, out, room, beginning, overflow, &w);
        if (w <= 0)
            return;
        if (node->kind == RN_UPPER_FIRST) {
            out[0] = static_cast<char>(g_host_vector->upper[static_cast<uint8_t>(out[0])]);
        } else if (node->kind == RN_LOWER_FIRST) {
            out[0] = static_cast<char>(g_host_vector->lower[static_cast<uint8_t>(out[0])]);
        } else if (node->kind == RN_UPPER) {
            host_mbcs_info* mbcs = g_host_vector->mbcs;
            if (mbcs && mbcs->word[3])
                xkMbcsUpper(out, w);
            else
                for (int32_t i = 0; i < w; i++)
                    out[i] = static_cast<char>(g_host_vector->upper[static_cast<uint8_t>(out[i])]);
        } else if (node->kind == RN_LOWER) {
            xkMbcsLower(out, w);
        } else {
            // The quoted text replaces the operand within the room the
            // operand started with.
            w = quote_in_place(out, w, room_before, overflow);
            *room = room_before - w;
        }
        *written += w;
        return;
    }
    default:
        return;
    }
}

extern "C" int32_t rexhost_expand(ReplaceNode* node, re_compiled* pattern, char* out, int32_t room,
                                  const char* beginning, int32_t* overflow)
{
    if (room <= 0)
        return 0;
    int32_t left = room;
    int32_t written = 0;
    int32_t scratch_flag = 0;
    try {
        rexhost_expand_node(node, pattern, out, &left, beginning, overflow ? overflow : &scratch_flag, &written);
    } catch (...) {
    }
    return room - left;
}

// The match runs under the head buffer, linked as the top environment for
// the time of the match: one record takes both the bridge's last resort
// (code -1) and every jump aimed at the innermost environment (the guard's
// 4; 2 or 3 for other fatal errors), which the entry tells apart by code.
// What can never jump runs first, outside it: the engine's decision of the
// start by the finder's planned cases (re_start_decide), over the caller's
// own bytes, so that a match they rule out copies nothing; then the copy
// into a value that has room, and the settling of their answer over it.
// When that settles the match, the environment is never set up.
extern "C" uint32_t rexhost_match(PERLGCB* gcb, host_task* task, re_compiled* pattern, const char* start,
                                  const char* end, const char* beginning, int32_t min_end, uint32_t flags)
{
    if (!gcb || !pattern)
        return ST_MISSING_ARG;
    // No text, or a range that ends before its start, holds no bytes; a
    // beginning after the start leaves the start outside the subject, where
    // nothing is tried. None reads a byte outside what the caller gave.
    static constexpr char no_text[1] = {};
    if (!start || !beginning)
        start = end = beginning = no_text;
    if (end < start)
        end = start;
    if (beginning > start)
        return ST_NO_MATCH;
    host_thread_state* thread = host_thread();
    TaskGuard guard;
    if (!task_guard_enter(task, &guard, thread))
        return ST_TASK_SWITCH;
    set_multiline(gcb, pattern->line_flags);
    // The planned cases read the caller's bytes, which no value holds: the
    // beginning is the caller's. Where the start stands is kept as offsets
    // from it, for the copy (which the setter may place anywhere).
    const char* at = start;
    const char* check_at = nullptr;
    re_start how = re_start_decide(gcb, pattern, nullptr, start, end, beginning, flags, &at, &check_at);
    int32_t result = 0;
    HeadRun run = HeadRun::done;
    if (how != re_start::no_match) {
        const uint64_t length = static_cast<uint64_t>(end - beginning);
        int64_t from = at - beginning;
        const int64_t check_from = check_at ? check_at - beginning : -1;
        const bool stored = store_subject_in_place(gcb, beginning, length);
        if (stored && how == re_start::at && check_from == from) {
            const char* copy = sv_pv(gcb->subject);
            const char* s = copy + (start - beginning);
            how = settle_in_copy(gcb, pattern, copy, length, from, check_from, s + min_end, flags, &at);
            result = how == re_start::whole ? 1 : 0;
        }
        if (how == re_start::at || how == re_start::open)
            run = RUNS(match_under_head(gcb, thread, pattern, start, beginning, length, min_end, flags, stored, how,
                                        from, check_from, &result));
    }
    gcb->multiline = 0;
    task_guard_leave(&guard);
    if (run == HeadRun::no_subject)
        return ST_NO_MEMORY;
    // A jump other than the guard's is a failure, never a match: the error
    // text it left in the captured standard error tells the caller more.
    if (run == HeadRun::failed)
        return gcb->subject ? ST_TASK_SWITCH : ST_NO_MEMORY;
    if (run == HeadRun::guard)
        return ST_GUARD;
    if (result == 1)
        return 0;
    return ST_NO_MATCH;
}
