// The matcher: the one attempt at a position, the node-program interpreter
// with its repeat nodes, the repeat counters, class tests, capture save and
// restore, the backtracking guard, and the matcher's trace.
//
// The interpreter works in continuation-passing style: an activation of
// re_match_nodes matches its node chain to the very end of the program (END,
// or the SUCCEED that closes a lookaround or counted body), and a 1 from a
// nested call means "everything after this point matched", so a success
// returns straight up through every activation. Only repeats, lookaround
// and the repetitions of a general repeat recurse; the alternatives of a
// branch are tried in the same activation through records on the
// backtracking stack. What a failed try changed (the input position, the
// capture offsets, the repeat counts) is put back by whoever made the try,
// before it tries something else.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "prxlibc.h"
#include "prxpool.h"
#include "prxre.h"
#include "prxredoor.h"
#include "prxregcomp.h"
#include "prxregmatch.h"
#include "prxsearch.h"
#include "prxutf8.h"

// ---- backtracking guard ----------------------------------------------------------------
//
// Two limits keep a hostile pattern from hanging or overflowing the host:
// the depth guard counts the activations of re_match_nodes open on this
// thread (at most RE_DEPTH_LIMIT), and the work budget counts the units a
// match has spent (re_work_left, set by the driver from the subject length).
// A thread whose native stack runs out before the depth limit (a host task
// may have 1 MB, and sanitizer builds have large frames) trips the depth
// guard early, at the stack floor the driver set for this thread: to the
// caller it is the same condition. Every trip ends in guard_trip: fatal_error with the error number 1100,
// the guard's mark, so that fatal_error runs no die handler, clears the mark
// and jumps with code 4 to the environment that the match driver set around
// the attempts. The driver gives back the nesting counter, the backtracking
// stack and the outer budget and passes code 4 on; the bridge's match entry
// returns 4 for it, and the host reports catastrophic backtracking.
//
// The nesting counter belongs to the thread: host tasks may match on several
// threads at once. The match driver restores it on every way out of a match,
// so a panic that abandons activations leaves no depth behind.

namespace {
constinit thread_local int32_t re_depth_guard = 0;
}

int32_t* re_depth_counter() { return &re_depth_guard; }

namespace {

// ---- the backtracking stack ------------------------------------------------------------
//
// Capture saves and alternative records live on a stack of 8-byte slots of
// the interpreter, addressed by index so that growth may move it: nothing
// keeps a pointer into the stack across a push. A record is pushed slot by
// slot after one bt_reserve for all of it (the push helpers do not check
// room), and dropped by lowering the index to the level it was pushed at
// (bt_unwind); records above that level, of tries that are over, go with
// it. The stack belongs to the interpreter and is reused by every match;
// the driver puts the index back to where the match found it.
//
// Two kinds of record share it. A capture save (re_save_captures) holds the
// offsets of the groups a try may change, with its size and its kind
// CAPTURE_CONTEXT in the two top slots so that it can be popped without
// knowing its size. An alternative record (re_unwind_record) is the open
// choice of a BRANCH; the records of one activation are chained through
// UR_PREVIOUS, innermost first, and the activation keeps the index of the
// innermost in its local `unwind`.

constexpr int64_t CAPTURE_CONTEXT = 21;  // kind slot of a capture save
constexpr int64_t UNWIND_BRANCH = 1;     // alternative record of BRANCH
constexpr int64_t UNWIND_BRANCHJ = 2;    // alternative record of BRANCHJ
constexpr int64_t UNWIND_KEPT = 3;       // repeat record of a repeat that keeps its count

// re_unwind_record: one open choice among branch alternatives, as slots of
// the stack in this order.
enum re_unwind_record : int32_t {
    UR_KIND,              // UNWIND_BRANCH or UNWIND_BRANCHJ
    UR_PREVIOUS,          // index of the record innermost before, -1 for none
    UR_LEVEL,             // stack index just after the record
    UR_LAST_GROUP,        // the last-group value when it was made
    UR_NEXT_ALTERNATIVE,  // the alternative to try next, or null
    UR_INPUT,             // where every alternative starts
    UR_SAVED,             // 1 when a capture save of the groups lies just below the record
    UR_INDENT,            // trace nesting level to restore
    UNWIND_SLOTS
};

// re_kept_record: a greedy repeat that kept its whole count and went on
// with the rest of the pattern in its own activation (see the simple
// repeats in match_body). Its first two slots are those of an alternative
// record, so that both share the chain.
enum re_kept_record : int32_t {
    KR_KIND = UR_KIND,          // UNWIND_KEPT
    KR_PREVIOUS = UR_PREVIOUS,  // as UR_PREVIOUS
    KR_CHARGE,                  // work the skipped step-backs cost when the rest fails
    KEPT_SLOTS
};

// Room for n more slots; growth doubles and moves the stack (a failure
// takes the pool funnel's no-memory way out).
[[gnu::noinline]] void bt_grow(PERLGCB* gcb, int32_t n)
{
    int64_t cap = gcb->re_bt_max ? gcb->re_bt_max : 256;
    while (cap < static_cast<int64_t>(gcb->re_bt_ix) + n)
        cap *= 2;
    gcb->re_bt = static_cast<uint64_t*>(pool_realloc(gcb, gcb->re_bt, static_cast<uint64_t>(cap) * sizeof(uint64_t)));
    gcb->re_bt_max = static_cast<int32_t>(cap);
}
inline void bt_reserve(PERLGCB* gcb, int32_t n)
{
    if (gcb->re_bt_ix + n > gcb->re_bt_max) [[unlikely]]
        bt_grow(gcb, n);
}

}  // namespace

void re_free_work_buffers(PERLGCB* gcb)
{
    pool_free(gcb, gcb->re_bt);
    gcb->re_bt = nullptr;
    gcb->re_bt_ix = gcb->re_bt_max = 0;
    pool_free(gcb, const_cast<char**>(gcb->re_open_at));
    gcb->re_open_at = nullptr;
    gcb->re_open_at_size = 0;
    pool_free(gcb, gcb->re_position_cache);
    gcb->re_position_cache = nullptr;
    gcb->re_position_cache_size = 0;
    re_opt_free_scratch(gcb);
}

namespace {

inline void push_i(PERLGCB* gcb, int64_t v) { gcb->re_bt[gcb->re_bt_ix++] = static_cast<uint64_t>(v); }
inline void push_p(PERLGCB* gcb, const void* p) { gcb->re_bt[gcb->re_bt_ix++] = reinterpret_cast<uintptr_t>(p); }
inline int64_t pop_i(PERLGCB* gcb) { return static_cast<int64_t>(gcb->re_bt[--gcb->re_bt_ix]); }
inline const char* pop_p(PERLGCB* gcb) { return reinterpret_cast<const char*>(gcb->re_bt[--gcb->re_bt_ix]); }

// Drops every record pushed at or above level; never raises the index.
inline void bt_unwind(PERLGCB* gcb, int32_t level)
{
    if (gcb->re_bt_ix > level)
        gcb->re_bt_ix = level;
}

// ---- trace -----------------------------------------------------------------------------
//
// Written only while the trace is on, to standard output. Everything here is
// out of line and cold, and only the traced copy of the node loop calls it:
// the loop of a match without the trace carries none of it.

// Characters of the subject shown on each side of the position; more when
// the colours, not the "> <" mark, set the position apart.
constexpr int32_t TRACE_WINDOW = 7;
constexpr int32_t TRACE_WINDOW_COLOURED = 10;
// Column of the count lines of the repeat counters.
constexpr int32_t TRACE_COUNT_COLUMN = 25;

inline bool trace_coloured(PERLGCB* gcb) { return *re_colour(gcb, 0) != 0; }

// Column after which the remarks of the current nesting level start: the
// column of the node descriptions in the node lines (offset, window and
// node number come first, then two blanks per level).
int32_t trace_margin(PERLGCB* gcb)
{
    return 2 * (trace_coloured(gcb) ? TRACE_WINDOW_COLOURED : TRACE_WINDOW) + 15 + 2 * gcb->re_indent;
}

[[gnu::cold, gnu::noinline]] void say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    re_door.trace(PRX_STDOUT, fmt, &ap);
    va_end(ap);
}

// The description of a node as the program dump gives it, its classes
// looked up in the data array of the pattern in use.
void describe(PERLGCB* gcb, char* out, size_t size, re_program_node* node)
{
    if (node->type >= RE_NODE_COUNT) {
        out[0] = 0;  // the dispatch reports the corruption
        return;
    }
    re_data_array* saved = gcb->re_data_in_use;
    gcb->re_data_in_use = gcb->re_data;
    re_describe_to(gcb, out, size, node);
    gcb->re_data_in_use = saved;
}

// The line of a node visited at pos: the offset, the subject around the
// position (what lies before this attempt's start, what lies between it and
// the position, and what follows), the node number, the nesting and the
// node. Control bytes of the subject show as '.', so that each node keeps
// one line whatever the subject holds.
[[gnu::cold, gnu::noinline]] void trace_node(PERLGCB* gcb, re_program_node* node, const char* pos)
{
    const char* begin = gcb->re_subject_begin;
    const char* end = gcb->re_subject_end;
    const bool coloured = trace_coloured(gcb);
    const int32_t width = coloured ? TRACE_WINDOW_COLOURED : TRACE_WINDOW;
    const bool utf8 = re_utf8_mode(gcb);
    const char* left = pos;
    int32_t before = 0;
    while (before < width && left > begin) {
        left = utf8 ? re_step_chars(gcb, left, -1) : left - 1;
        before++;
    }
    const char* right = pos;
    int32_t after = 0;
    while (after < width && right < end) {
        right += utf8 ? re_char_skip(gcb, right) : 1;
        after++;
    }
    if (right > end)
        right = end;
    // A copy of the window: the formatter reads its texts up to a NUL.
    char text[2 * TRACE_WINDOW_COLOURED * 16 + 1];
    int32_t head_len = static_cast<int32_t>(pos - left);
    int32_t tail_len = static_cast<int32_t>(right - pos);
    constexpr int32_t HALF = static_cast<int32_t>(sizeof text / 2);
    if (head_len > HALF) {
        left = pos - HALF;
        head_len = HALF;
    }
    if (tail_len > HALF)
        tail_len = HALF;
    for (int32_t i = 0; i < head_len + tail_len; i++) {
        uint8_t c = static_cast<uint8_t>(left[i]);
        text[i] = c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c);
    }
    text[head_len + tail_len] = 0;
    // The part before the attempt's start.
    uintptr_t at = reinterpret_cast<uintptr_t>(gcb->re_attempt_start);
    int32_t outside = at > reinterpret_cast<uintptr_t>(left) && at <= reinterpret_cast<uintptr_t>(pos)
                          ? static_cast<int32_t>(at - reinterpret_cast<uintptr_t>(left))
                          : 0;
    char desc[2048];
    describe(gcb, desc, sizeof desc, node);
    int64_t number = gcb->re_program ? static_cast<int64_t>(node - gcb->re_program) : 0;
    say("%4lld <%s%.*s%s%s%.*s%s%s%s%.*s%s>%*s|%3lld:%*s%s\n", static_cast<int64_t>(pos - begin), re_colour(gcb, 4),
        outside, text, re_colour(gcb, 5), re_colour(gcb, 2), head_len - outside, text + outside, re_colour(gcb, 3),
        coloured ? "" : "> <", re_colour(gcb, 0), tail_len, text + head_len, re_colour(gcb, 1),
        2 * width - before - after + (coloured ? 3 : 0), "", number, 2 * gcb->re_indent, "", desc);
}

// The count line of the simple repeat counter.
[[gnu::cold, gnu::noinline]] void trace_count(PERLGCB* gcb, re_program_node* body, int32_t count, int32_t max)
{
    char desc[2048];
    describe(gcb, desc, sizeof desc, body);
    say("%*s  %s can match %lld times out of %lld...\n", TRACE_COUNT_COLUMN, "", desc, static_cast<int64_t>(count),
        static_cast<int64_t>(max));
}

// A scope of the repeats: opened at the current level of the stack, and
// unwound to it, with the trace lines when trace.
inline int32_t scope_set(PERLGCB* gcb, bool trace)
{
    int32_t level = gcb->re_bt_ix;
    if (trace)
        re_trace_scope_set(gcb, level);
    return level;
}
inline void scope_unwind(PERLGCB* gcb, int32_t level, bool trace)
{
    if (trace && gcb->re_bt_ix != level)
        re_trace_scope_clear(gcb, level, gcb->re_bt_ix);
    bt_unwind(gcb, level);
}

}  // namespace

[[gnu::cold, gnu::noinline]] void re_trace_scope_set([[maybe_unused]] PERLGCB* gcb, int32_t level)
{
    say("  Setting an EVAL scope, savestack=%lld\n", static_cast<int64_t>(level));
}

[[gnu::cold, gnu::noinline]] void re_trace_scope_clear([[maybe_unused]] PERLGCB* gcb, int32_t level, int32_t top)
{
    say("  Clearing an EVAL scope, savestack=%lld..%lld\n", static_cast<int64_t>(level), static_cast<int64_t>(top));
}

// ---- class tests ---------------------------------------------------------------------
//
// The general tests behind ANYOF and ANYOFUTF8 nodes whose flags ask for
// more than a bitmap or table look-up; re_class_accepts_op (prxregmatch.h)
// calls them, so the matcher, the repeat counter and the start-class scan
// share them. Each step of the test may only add members; the invert flag
// applies to the outcome of all of them. A test whose answer depends on the
// locale (the fold of a locale class, any named class) taints the match,
// even when it answers no: the driver carries the taint to the pattern.

int32_t re_in_class(PERLGCB* gcb, const re_class_node* node, uint8_t c)
{
    uint8_t flags = node->flags;
    bool match = re_bitmap_test(node->bitmap, c);
    if (!match && (flags & RE_CLASS_FOLD)) {
        if (flags & RE_CLASS_LOCALE)
            gcb->re_match_flags |= RF_TAINTED;
        match = re_bitmap_test(node->bitmap, gcb->fold_table[c]);
    }
    // Under locale the named classes of a bracket ([:alpha:], \w) stay
    // symbolic: bits of the node's class word, tested one by one here by
    // the host's tables, since the bitmap was built without the locale.
    if (!match && (flags & RE_CLASS_NAMED)) {
        gcb->re_match_flags |= RF_TAINTED;
        for (int32_t cc = 0; cc < RE_CC_COUNT && !match; cc++)
            match = re_class_bit(node, cc) && re_named_class_holds(cc, c, true);
    }
    return ((flags & RE_CLASS_INVERT) ? !match : match) ? 1 : 0;
}

bool re_utf8_class_lists(PERLGCB* gcb, re_utf8_class* cls, const uint8_t* w, uint32_t c)
{
    int32_t known = re_utf8_class_known(cls, c);
    if (known >= 0)
        return known != 0;
    // Made from the listing on first need: a match of a class no character
    // asks the Unicode tables about never loads them.
    if (!cls->swash)
        cls->swash = RUNS(re_door.swash_new(gcb, "utf8", "", cls->listing, 1, 0));
    return RUNS(re_door.swash_fetch(gcb, cls->swash, w)) != 0;
}

int32_t re_in_class_utf8(PERLGCB* gcb, re_program_node* node, const uint8_t* at)
{
    // A stray byte is tested as U+FFFD, so the swash never reads past the
    // subject's end.
    uint8_t whole[4];
    const uint8_t* p = re_whole_char(reinterpret_cast<const char*>(at), gcb->re_subject_end, whole);
    // The argument: class flags in the low half, the index of the class's
    // record in the pattern's data array in the high half.
    uint32_t arg = re_arg(node);
    uint8_t flags = static_cast<uint8_t>(arg & 0xFF);
    auto* cls = static_cast<re_utf8_class*>(gcb->re_data->data[arg >> 16]);
    uint32_t c = *p < 0x80 ? *p : re_decode_whole(gcb, p);
    bool match = re_utf8_class_lists(gcb, cls, p, c);
    // Case-blind: a character whose lower-case form is listed is a member;
    // ASCII is lowered by the host's case table, and so, under locale, is
    // every character below 256.
    if (!match && (flags & RE_CLASS_FOLD)) {
        uint8_t buf[16];
        uint64_t lower;
        if (flags & RE_CLASS_LOCALE) {
            gcb->re_match_flags |= RF_TAINTED;
            lower = c < 256 ? g_host_vector->lower[c] : RUNS(re_door.uni_to_lower(gcb, c));
        } else
            lower = c < 0x80 ? g_host_vector->lower[c] : RUNS(re_door.utf8_to_lower(gcb, p));
        utf8_encode(gcb, buf, lower);
        match = re_utf8_class_lists(gcb, cls, buf, static_cast<uint32_t>(lower));
    }
    return ((flags & RE_CLASS_INVERT) ? !match : match) ? 1 : 0;
}

// ---- capture offsets -------------------------------------------------------------------
//
// A group's capture is two offsets from the subject's start, re_starts[g]
// and re_ends[g]; an end of -1 marks a group that is not set. OPEN only
// notes the tentative start (re_open_at[g]) and raises re_open_high; CLOSE
// writes both offsets and raises the last group (*re_last_group), the
// highest group closed. Groups above the last group count as unset (REF
// and GROUPP test it first), so the closes of a failed try (an alternative,
// a count of a repeat, a lookaround's body) are undone by dropping the ends
// above the last group from before it and lowering the last group back
// (drop_groups_above).
//
// That is not enough where a try re-closes groups that are already set, or
// opens again a group still open: every repetition of a general repeat
// closes its body's groups over those of the repetition before, and reopens
// those the repetition before has open. Each such try saves the groups above
// the loop's floor first (try_keeping_captures), and restores them when it
// fails; so does a try from a node where the compiler's reclose table says
// that one may close a group at or below the last group (mark_groups). The save
// holds, from the bottom, four slots per group from re_open_high down to
// floor + 1 (end, start, open position, number), then re_open_high, the
// last group, the input position, the slot count below the top (4n + 3)
// and the kind. A restore pops it and so puts the try's groups back as they
// were; say_restoring reads the same layout.

// Pushes one capture save of the groups above floor; returns the stack
// index from before it, the level to unwind to when the try succeeds and
// the save is no longer needed.
int32_t re_save_captures(PERLGCB* gcb, int32_t floor)
{
    int32_t before = gcb->re_bt_ix;
    int32_t n = gcb->re_open_high - floor;
    if (n < 0)
        n = 0;
    bt_reserve(gcb, 4 * n + 5);
    for (int32_t g = gcb->re_open_high; g > floor; g--) {
        push_i(gcb, gcb->re_ends[g]);
        push_i(gcb, gcb->re_starts[g]);
        push_p(gcb, gcb->re_open_at[g]);
        push_i(gcb, g);
    }
    push_i(gcb, gcb->re_open_high);
    push_i(gcb, *gcb->re_last_group);
    push_p(gcb, gcb->re_input);
    push_i(gcb, 4 * n + 3);
    push_i(gcb, CAPTURE_CONTEXT);
    return before;
}

int32_t re_save_all_captures(PERLGCB* gcb) { return re_save_captures(gcb, 0); }

namespace {

// The lines of a restore, read from the capture save on top of the stack
// before restore_captures pops it: per group its number, start, open
// position and end ("(no)" when the end is dropped), then the groups that
// are cleared. It reads the layout re_save_captures writes; the trace
// tests' restore lines (re_trace_test.cpp) check the two together.
[[gnu::cold, gnu::noinline]] void say_restoring(PERLGCB* gcb)
{
    const uint64_t* p = gcb->re_bt + gcb->re_bt_ix;
    int64_t k = static_cast<int64_t>(p[-2]);
    uint32_t last = static_cast<uint32_t>(p[-4]);
    // The open position may be left from an earlier attempt or match: its
    // offset is only printed, so it is taken without pointer arithmetic.
    uintptr_t begin = reinterpret_cast<uintptr_t>(gcb->re_subject_begin);
    p -= 5;
    for (k -= 3; k > 0; k -= 4, p -= 4) {
        uint32_t g = static_cast<uint32_t>(p[-1]);
        say("     restoring \\%lu to %ld(%ld)..%ld%s\n", g, static_cast<int32_t>(p[-3]),
            static_cast<int32_t>(static_cast<uintptr_t>(p[-2]) - begin), static_cast<int32_t>(p[-4]),
            g > last ? "(no)" : "");
    }
    if (last + 1 <= gcb->re_group_count)
        say("     restoring \\%ld..\\%ld to undef\n", static_cast<int32_t>(last + 1),
            static_cast<int32_t>(gcb->re_group_count));
}

// Pops one capture save; the input position it held is returned. Every
// group above the restored last group ends unset: one that the save holds
// gets its start back but not its end, and one above the restored
// re_open_high loses its start too.
const char* restore_captures(PERLGCB* gcb)
{
    pop_i(gcb);  // kind
    int64_t k = pop_i(gcb);
    const char* input = pop_p(gcb);
    *gcb->re_last_group = static_cast<uint32_t>(pop_i(gcb));
    gcb->re_open_high = static_cast<int32_t>(pop_i(gcb));
    uint32_t last = *gcb->re_last_group;
    for (k -= 3; k > 0; k -= 4) {
        uint32_t g = static_cast<uint32_t>(pop_i(gcb));
        gcb->re_open_at[g] = pop_p(gcb);
        gcb->re_starts[g] = static_cast<int32_t>(pop_i(gcb));
        int32_t e = static_cast<int32_t>(pop_i(gcb));
        if (g <= last)
            gcb->re_ends[g] = e;
    }
    for (uint32_t g = last + 1; g <= gcb->re_group_count; g++) {
        if (static_cast<int32_t>(g) > gcb->re_open_high)
            gcb->re_starts[g] = -1;
        gcb->re_ends[g] = -1;
    }
    return input;
}

}  // namespace

// The traced form of restore_captures, for callers outside the matcher.
const char* re_restore_captures(PERLGCB* gcb)
{
    if (re_debug_on(gcb)) [[unlikely]]
        say_restoring(gcb);
    return restore_captures(gcb);
}

// Restores the groups from the capture save whose top ends at index,
// leaving both that save and everything pushed above it in place: the
// caller still owns them. The input position is left as it is.
void re_restore_captures_to(PERLGCB* gcb, int32_t index)
{
    int32_t saved = gcb->re_bt_ix;
    gcb->re_bt_ix = index;
    const char* input = gcb->re_input;
    restore_captures(gcb);
    gcb->re_input = input;
    gcb->re_bt_ix = saved;
}

// Scope-exit routine of the eval set-up of a try; registered by the driver.
void re_restore_saved_position(PERLGCB* gcb, void*)
{
    // The eval set-up is never made: no pattern of this engine holds code.
    gcb->re_eval_set = 0;
}

namespace {

// Moves p by n UTF-8 characters (back when n < 0). At an end of the subject
// the move stops there, or, when FAIL, gives null.
template <bool FAIL>
const char* step_chars(PERLGCB* gcb, const char* p, int32_t n)
{
    const char* const begin = gcb->re_subject_begin;
    const char* const end = gcb->re_subject_end;
    if (n >= 0) {
        while (n-- > 0) {
            if (p >= end)
                return FAIL ? nullptr : p;
            p += re_char_len(p, end);
        }
        return p;
    }
    while (n++ < 0) {
        if (p <= begin)
            return FAIL ? nullptr : p;
        p = re_char_before(p, begin, end);
    }
    return p;
}

// The zero-width nodes: the anchors, \G and the word boundaries.
inline bool zero_width(const re_program_node* node)
{
    uint8_t k = re_kind(node);
    return k == RE_BOL || k == RE_EOL || k == RE_BOUND || k == RE_NBOUND || k == RE_GPOS;
}

// \b or \B (bound: \b) of a byte match at locinput, by the locale rule
// when locale. Both ends of the subject are non-word positions. Inline
// for the node loop's plain \b and \B.
[[gnu::always_inline]] inline bool boundary_holds(PERLGCB* gcb, bool bound, const char* locinput, bool locale)
{
    bool a = locinput > gcb->re_subject_begin && re_word_byte(static_cast<uint8_t>(locinput[-1]), locale);
    bool b = locinput < gcb->re_subject_end && re_word_byte(static_cast<uint8_t>(*locinput), locale);
    return (a != b) == bound;
}

// Whether the zero-width node holds at locinput. The one test of these
// nodes, for the node loop and for a repeat whose body is one of them.
// Each reads the subject alone, never a byte outside [begin, end), so the
// answer is the same wherever the search started (a caller's later start,
// or one the finder moved on): before the subject's first byte stands
// what counts as a newline for ^ and as a non-word character for \b and
// \B, and a lookbehind that steps back to the beginning sees just that.
inline bool assertion_holds(PERLGCB* gcb, const re_program_node* scan, const char* locinput)
{
    const char* const end = gcb->re_subject_end;
    const char* const subject_begin = gcb->re_subject_begin;
    switch (scan->type) {
    // ^ without /m holds inside the subject only under the multi-line flag,
    // and never after a newline that ends the subject.
    case RE_BOL:
        return locinput == subject_begin || (gcb->multiline && locinput < end && locinput[-1] == '\n');
    case RE_MBOL:
        return locinput == subject_begin || (locinput < end && locinput[-1] == '\n');
    case RE_SBOL:
        return locinput == subject_begin;
    case RE_GPOS:
        return locinput == gcb->re_g_anchor;
    // $ and \Z: the end, or a newline that is the subject's last byte.
    case RE_EOL:
        if (gcb->multiline)
            return !(locinput < end && *locinput != '\n');
        [[fallthrough]];
    case RE_SEOL:
        return !(locinput < end && *locinput != '\n') && end - locinput <= 1;
    case RE_MEOL:
        return !(locinput < end && *locinput != '\n');
    case RE_EOS:
        return locinput == end;
    case RE_BOUNDL:
    case RE_NBOUNDL:
        gcb->re_match_flags |= RF_TAINTED;
        [[fallthrough]];
    case RE_BOUND:
    case RE_NBOUND:
        return boundary_holds(gcb, scan->type == RE_BOUND || scan->type == RE_BOUNDL, locinput,
                              scan->type == RE_BOUNDL || scan->type == RE_NBOUNDL);
    case RE_BOUNDLUTF8:
    case RE_NBOUNDLUTF8:
        gcb->re_match_flags |= RF_TAINTED;
        [[fallthrough]];
    case RE_BOUNDUTF8:
    case RE_NBOUNDUTF8: {
        // The character before is decoded by stepping back one whole
        // character.
        bool locale = scan->type == RE_BOUNDLUTF8 || scan->type == RE_NBOUNDLUTF8;
        bool a = locinput > subject_begin && re_word_cp(gcb, re_decode_before(gcb, locinput), locale);
        bool b = locinput < end && re_word_at(gcb, locinput, locale);
        return (a != b) == (scan->type == RE_BOUNDUTF8 || scan->type == RE_BOUNDLUTF8);
    }
    default:
        return false;
    }
}

// Whether the zero-width node holds at the end of the subject, or before a
// newline that is its last byte, and nowhere else: \z, \Z, and $ while the
// multi-line switch is clear. $ under /m ((?m:$), MEOL) holds before every
// newline, whatever the switch, and so does $ while the switch is set.
inline bool holds_only_at_end(PERLGCB* gcb, const re_program_node* node)
{
    return node->type == RE_EOS || node->type == RE_SEOL || (node->type == RE_EOL && !gcb->multiline);
}

}  // namespace

const char* re_step_chars_or_fail(PERLGCB* gcb, const char* p, int32_t n) { return step_chars<true>(gcb, p, n); }

const char* re_step_chars(PERLGCB* gcb, const char* p, int32_t n) { return step_chars<false>(gcb, p, n); }

// ---- repeat counting --------------------------------------------------------------------
//
// The greedy and minimal repeats first count how many repetitions the body
// allows from re_input, then try the rest of the pattern after a count and
// step the count down (greedy) or up (minimal). Both counters leave
// re_input after the last repetition they counted.

// The run of the plain class node p from scan, sixteen bytes at a time by
// its nibble tables while as many are left before limit, where the
// pattern that runs has them (its optimiser noted the class; the first run
// here makes them) and the shortcuts are on: the first byte outside the
// class found there, or where fewer than sixteen are left, from which the
// caller goes on a byte at a time; null for none of this done. (Out of
// line: the node loop keeps its own code as short as the byte steps need.)
[[gnu::noinline]] const char* class_run_by_nibbles(PERLGCB* gcb, const re_program_node* p, const char* scan,
                                                   const char* limit)
{
    const re_compiled* rx = gcb->re_pattern;
    re_accel* a = rx ? rx->accel : nullptr;
    if (!a || !a->class_nibble_count || re_shortcuts_off(gcb))
        return nullptr;
    const re_program_node* program = reinterpret_cast<const re_program_node*>(rx->program);
    for (int32_t i = 0; i < a->class_nibble_count; i++) {
        re_class_nibbles* t = &a->class_nibbles[i];
        if (program + t->node != p)
            continue;
        if (t->state == RE_NIBBLES_UNMADE) [[unlikely]]
            t->state = class_nibbles_make(reinterpret_cast<const re_class_node*>(p)->bitmap, t) ? RE_NIBBLES_MADE
                                                                                            : RE_NIBBLES_NONE;
        return t->state == RE_NIBBLES_MADE ? class_nibble_run(scan, limit, t) : nullptr;
    }
    return nullptr;
}

// The counter of a body of one character (STAR, PLUS, CURLY, CURLYN): a
// tight scan of the subject that never recurses and never allocates. The
// byte forms scan up to a limit in bytes (one repetition is one byte), so
// their count is the distance scanned; the UTF-8 forms (`hard`) step whole
// characters, stop at the maximum by count and return the count, as a
// zero-width body does.
// The end of the run of a plain bracket class's bytes (its bitmap alone:
// no flags) from scan, up to limit: the simple repeat counter's count of
// such a body, also inline in the node loop.
[[gnu::always_inline]] inline const char* plain_class_run(PERLGCB* gcb, const re_program_node* p, const char* scan,
                                                          const char* limit)
{
    // (The bitmap read 32 bits at a time: the bit test takes the byte's
    // low five bits as they stand.)
    const uint8_t* bitmap = reinterpret_cast<const re_class_node*>(p)->bitmap;
    auto member = [bitmap](const char* q) {
        uint32_t c = static_cast<uint8_t>(*q);
        uint32_t word;
        std::memcpy(&word, bitmap + (c >> 5) * 4, sizeof word);
        return (word >> (c & 31)) & 1;
    };
    // The first two bytes one at a time: a run that short (a capital, a
    // word of a letter) ends before a block would pay for itself.
    for (int32_t k = 0; k < 2; k++, scan++)
        if (scan >= limit || !member(scan))
            return scan;
    // Then sixteen bytes at a time by the class's nibble tables while as
    // many are left: a byte outside the class found there ends the run.
    if (limit - scan >= 16) [[unlikely]]
        if (const char* stop = class_run_by_nibbles(gcb, p, scan, limit)) {
            if (limit - stop >= 16)
                return stop;
            scan = stop;
        }
    for (; scan < limit; scan++)
        if (!member(scan))
            break;
    return scan;
}

// The furthest a simple repeat of at most max counts may reach from p.
inline const char* count_limit(const char* p, const char* end, int32_t max)
{
    return max != RE_INFTY && max < end - p ? p + max : end;
}

int32_t re_count_simple(PERLGCB* gcb, re_program_node* p, int32_t max)
{
    const char* scan = gcb->re_input;
    const char* limit = count_limit(scan, gcb->re_subject_end, max);
    int32_t chars_counted = 0;
    bool hard = false;
    const char* eol = gcb->re_subject_end;
    // The UTF-8 forms count characters and stop at the maximum themselves,
    // when it is one: RE_INFTY is no bound, as on bytes.
    auto utf8_count = [&](auto&& test) {
        hard = true;
        const int32_t most = max == RE_INFTY ? INT32_MAX : max;
        while (chars_counted < most && scan < eol && test(scan)) {
            scan += re_char_len(scan, eol);
            chars_counted++;
        }
    };
    switch (p->type) {
    // The dot stops at a newline or the limit, wherever it finds one first.
    case RE_REG_ANY: {
        const void* nl = scan < limit ? std::memchr(scan, '\n', static_cast<size_t>(limit - scan)) : nullptr;
        scan = nl ? static_cast<const char*>(nl) : limit;
        break;
    }
    case RE_SANY:
        scan = limit;
        break;
    case RE_ANYUTF8:
        utf8_count([&](const char* s) { return *s != '\n'; });
        break;
    case RE_SANYUTF8:
        utf8_count([&](const char*) { return true; });
        break;
    case RE_EXACT: {
        char c = re_text(p)[0];
        while (scan < limit && *scan == c)
            scan++;
        break;
    }
    case RE_EXACTFL:
        gcb->re_match_flags |= RF_TAINTED;
        [[fallthrough]];
    case RE_EXACTF: {
        uint8_t c = static_cast<uint8_t>(re_text(p)[0]);
        uint8_t c2 = gcb->fold_table[c];
        while (scan < limit && (static_cast<uint8_t>(*scan) == c || static_cast<uint8_t>(*scan) == c2))
            scan++;
        break;
    }
#define RE_CLASS_CASE(name) case RE_##name:
        RE_CLASS_OPS(RE_CLASS_CASE)
#undef RE_CLASS_CASE
        // One loop per class opcode, the test inlined (re_with_class_op);
        // the same test as the matcher's single step and the start scan.
        if (re_class_locale(p->type))
            gcb->re_match_flags |= RF_TAINTED;
        if (p->type == RE_ANYOF && p->flags == 0) {
            scan = plain_class_run(gcb, p, scan, limit);
            break;
        }
        re_with_class_op(p->type, [&](auto op) {
            constexpr uint8_t Op = decltype(op)::value;
            if constexpr (re_class_utf8(Op))
                utf8_count([&](const char* s) { return re_class_accepts_op<Op>(gcb, p, s); });
            else
                while (scan < limit && re_class_accepts_op<Op>(gcb, p, scan))
                    scan++;
        });
        break;
    default:
        // A zero-width body repeats as often as asked where it holds, and
        // the position stays: the count is the maximum or 0.
        if (zero_width(p) && assertion_holds(gcb, p, scan)) {
            hard = true;
            chars_counted = max;
        }
        break;
    }
    int32_t c = hard ? chars_counted : static_cast<int32_t>(scan - gcb->re_input);
    gcb->re_input = scan;
    if (re_debug_on(gcb)) [[unlikely]]
        trace_count(gcb, p, c, max);
    return c;
}

// The counter of CURLYM, whose body has a fixed length but is no single
// character: one activation of the matcher per repetition (the body ends in
// SUCCEED, so each call returns as soon as the body has matched), each
// returning before the next starts, so the depth guard sees one level. The
// length of the first repetition, in characters on a UTF-8 subject, goes to
// *lp: the caller steps the count down by that length. A body that matched
// the empty string repeats as often as asked without moving, so the count
// is the maximum at once.
int32_t re_count_general(PERLGCB* gcb, re_program_node* p, int32_t max, int32_t* lp)
{
    if (!max)
        return 0;
    const char* start = gcb->re_input;
    const char* limit = gcb->re_subject_end;
    const char* scan = start;
    int32_t count = 0;
    int32_t res = 1;
    bool utf8 = re_utf8_mode(gcb);
    // The first repetition is tried even at the end of the subject: a body
    // that matches the empty string there repeats as often as asked.
    while ((gcb->re_input < limit || (count == 0 && gcb->re_input == limit)) &&
           ((scan = gcb->re_input), (res = re_match_nodes(gcb, p)) != 0)) {
        if (!count++) {
            int32_t l;
            if (utf8) {
                l = 0;
                for (const char* q = start; q < gcb->re_input; q += re_char_skip(gcb, q))
                    l++;
            } else
                l = static_cast<int32_t>(gcb->re_input - start);
            *lp = l;
            if (l == 0)
                return max;
            // On bytes the maximum becomes a limit: no further repetition
            // is tried where the maximum could not fit.
            if (!utf8 && max != RE_INFTY && static_cast<int64_t>(l) * max < limit - scan)
                limit = scan + static_cast<int64_t>(l) * max;
        }
        if (count >= max)
            break;
    }
    // A failed repetition leaves re_input anywhere: back to where it began.
    if (!res)
        gcb->re_input = scan;
    return count;
}

// ---- the node-program interpreter --------------------------------------------------------

namespace {

// The byte at p, or -1 at the end of the subject.
inline int32_t byte_at(PERLGCB* gcb, const char* p) { return p < gcb->re_subject_end ? static_cast<uint8_t>(*p) : -1; }

// The value of the look-ahead bytes when there are none: outside the byte
// range and away from -1, the end of the subject's byte_at; and when a
// class stands for them.
constexpr int32_t NO_LOOKAHEAD_BYTE = -1000;
constexpr int32_t LOOKAHEAD_CLASS = -2000;

// What the node after a repeat needs where a count leaves the input: a
// byte a try of the rest must find there, so that a repeat tries the rest
// nowhere else, saving one activation per count that could not work (and
// letting a minimal repeat scan ahead to the next such place).
// When a literal follows the repeat, the rest of the pattern can only match
// where the subject holds its first byte (or that byte's fold partner for a
// case-blind literal). Outside the trace, whose lines show every try of the
// rest that the literal allows, so can a class of bytes that follows (a
// byte ANYOF without flags, whose bitmap the matcher tests alone), or the
// first repetition of a simple repeat of one that must match at least
// once; a try that the class rules out is charged as the activation it
// saves (charge_skipped_tries), so that the work and the nesting guard
// stay those of the tries the trace makes. With the engine's shortcuts off
// there is none: every count is tried.
struct LookAhead {
    int32_t c1, c2;        // a literal's first byte and its fold partner; NO_LOOKAHEAD_BYTE for none, LOOKAHEAD_CLASS for a class
    const uint8_t* bytes;  // the class's bytes as a 256-bit bitmap, when c1 is LOOKAHEAD_CLASS

    // Whether the rest is ruled out anywhere (the byte at a place tells).
    bool filters() const { return c1 != NO_LOOKAHEAD_BYTE; }
    // Whether a class (rather than a literal) does the filtering.
    bool by_class() const { return c1 == LOOKAHEAD_CLASS; }
    // Whether byte b at a place lets the rest be tried there (filters).
    bool holds(uint8_t b) const { return c1 >= 0 ? b == c1 || b == c2 : re_bitmap_test(bytes, b); }
};

// The class bitmap of a byte ANYOF node that the matcher tests by its
// bitmap alone, or null.
inline const uint8_t* plain_class_bytes(const re_program_node* n)
{
    if (n->type != RE_ANYOF)
        return nullptr;
    const re_class_node* cls = reinterpret_cast<const re_class_node*>(n);
    return cls->flags == 0 ? cls->bitmap : nullptr;
}

// The nodes that may lead with a class of bytes: a class, and the simple
// repeats that may have to match one first.
constexpr auto class_leads = [] {
    std::array<bool, RE_NODE_COUNT> t{};
    t[RE_ANYOF] = t[RE_PLUS] = t[RE_CURLY] = true;
    return t;
}();

// The look-ahead of next; a class only where classes is true (outside the
// trace).
inline LookAhead lookahead(PERLGCB* gcb, re_program_node* next, bool classes)
{
    LookAhead la{NO_LOOKAHEAD_BYTE, NO_LOOKAHEAD_BYTE, nullptr};
    if (!next || re_shortcuts_off(gcb))
        return la;
    if (re_kind(next) == RE_EXACT) {
        la.c1 = static_cast<uint8_t>(re_text(next)[0]);
        la.c2 = next->type == RE_EXACT ? la.c1 : gcb->fold_table[la.c1];
    } else if (classes && class_leads[next->type]) {
        if (next->type == RE_PLUS)
            la.bytes = plain_class_bytes(next + 1);
        else if (next->type == RE_CURLY)
            la.bytes = re_arg_min(next) >= 1 ? plain_class_bytes(next + 2) : nullptr;
        else
            la.bytes = plain_class_bytes(next);
        if (la.bytes)
            la.c1 = la.c2 = LOOKAHEAD_CLASS;
    }
    return la;
}

inline bool could_work(PERLGCB* gcb, const LookAhead& la, const char* p)
{
    if (la.c1 == NO_LOOKAHEAD_BYTE)
        return true;
    int32_t b = byte_at(gcb, p);
    if (la.c1 >= 0)
        return b == la.c1 || b == la.c2;
    return b >= 0 && re_bitmap_test(la.bytes, static_cast<uint8_t>(b));
}

// The last place of [lo, hi] whose byte lets the rest be tried (la
// filters), or null.
inline const char* last_place_of(const char* lo, const char* hi, const LookAhead& la)
{
    if (hi < lo)
        return nullptr;
    size_t n = static_cast<size_t>(hi - lo + 1);
    if (la.by_class()) {
        const uint8_t* bytes = la.bytes;
        while (n--)
            if (re_bitmap_test(bytes, static_cast<uint8_t>(lo[n])))
                return lo + n;
        return nullptr;
    }
    const int32_t c1 = la.c1, c2 = la.c2;
    if (c1 == c2 && n > 32)
        return static_cast<const char*>(memrchr(lo, c1, n));
    while (n--)
        if (static_cast<uint8_t>(lo[n]) == c1 || static_cast<uint8_t>(lo[n]) == c2)
            return lo + n;
    return nullptr;
}

// The steps back that a repeat before a repeat (the step-back loop of the
// next repeat, below) can pass at once from locinput, down to no lower
// than lo: those to the places whose byte the rest's look-ahead rules the
// one try out at. They are charged as the loop charges them one at a time
// (each the step back and the try before again, 1 + repeated, then the
// step, 1; the try before grows by one a step), where the budget pays for
// them all; where it does not, none are passed, and the loop takes them
// one at a time, so that the guard trips where it trips. Out of line and
// apart from the hot code (few patterns step back that far): the matcher's
// body keeps its registers and its code, and the look-ahead is passed by
// value, so that the body need not keep it in memory.
[[gnu::noinline, gnu::cold]] int64_t pass_ruled_out_steps(PERLGCB* gcb, LookAhead la, const char* lo,
                                                          const char* locinput, int64_t repeated)
{
    const char* q = last_place_of(lo, locinput - 1, la);
    const int64_t k = q ? locinput - 1 - q : locinput - lo;
    const int64_t left = gcb->re_work_left;
    if (k <= 0 || repeated + 2 > left / k)
        return 0;
    const int64_t work = k * (repeated + 2) + k * (k - 1) / 2;
    if (work > left)
        return 0;
    gcb->re_work_left = left - work;
    return k;
}

// The scan of a minimal repeat of a one-byte body: the first place from
// `from` on, no further than e, whose byte the look-ahead holds and that the
// body's repetitions from base reach (they cover every byte from base to
// it). The scan goes a block at a time, the blocks doubling, and the body
// must cover each block's bytes before the next is read, so that it stops
// near where the body does, where the tries made one by one end. Null when
// there is none: *stop is then the place where the body stops, or e + 1
// when it covers every byte up to e.
// Out of line: in the matcher's body it would cost every activation
// registers.
[[gnu::noinline]] const char* next_place_reached(PERLGCB* gcb, re_program_node* body, const LookAhead& la,
                                                const char* base, const char* from, const char* e, const char** stop)
{
    int64_t block = 16;
    const char* q = from;
    for (;;) {
        const char* block_end = q > e ? e : e - q < block ? e : q + block - 1;
        while (q <= block_end && !la.holds(static_cast<uint8_t>(*q)))
            q++;
        if (int32_t want = static_cast<int32_t>(q - base)) {
            gcb->re_input = base;
            int32_t got = re_count_simple(gcb, body, want);
            if (got < want) {
                *stop = base + got;
                return nullptr;
            }
            base = q;
        }
        if (q <= block_end)
            return q;
        if (q > e) {
            *stop = e + 1;
            return nullptr;
        }
        block *= 2;
    }
}

// p moved back by n repetitions of a body n bytes or characters long.
const char* hop_back(PERLGCB* gcb, const char* p, int32_t n)
{
    return re_utf8_mode(gcb) ? re_step_chars(gcb, p, -n) : p - n;
}

// Case-blind comparison of a UTF-8 literal or group text [s, e) with the
// subject at l; returns the subject position after it, or null. The text's
// characters are bounded by e, the subject's by its end.
const char* utf8_fold_compare(PERLGCB* gcb, const char* s, const char* e, const char* l, bool locale_form)
{
    const char* end = gcb->re_subject_end;
    while (s < e) {
        if (l >= end)
            return nullptr;
        uint8_t sbuf[4], lbuf[4];
        const uint8_t* ws = re_whole_char(s, e, sbuf);
        const uint8_t* wl = re_whole_char(l, end, lbuf);
        uint64_t a, b;
        if (locale_form) {
            uint32_t ca = re_decode_whole(gcb, ws);
            uint32_t cb = re_decode_whole(gcb, wl);
            a = ca < 256 ? g_host_vector->lower[ca] : RUNS(re_door.uni_to_lower(gcb, ca));
            b = cb < 256 ? g_host_vector->lower[cb] : RUNS(re_door.uni_to_lower(gcb, cb));
        } else {
            // ASCII by the host's case table, as the compile lowered the
            // literal's.
            a = *ws < 0x80 ? g_host_vector->lower[*ws] : RUNS(re_door.utf8_to_lower(gcb, ws));
            b = *wl < 0x80 ? g_host_vector->lower[*wl] : RUNS(re_door.utf8_to_lower(gcb, wl));
        }
        if (a != b)
            return nullptr;
        s += re_char_len(s, e);
        l += re_char_len(l, end);
    }
    return l;
}

// A scan that no step back pays for, of chars characters: a unit per
// 1 << shift of them (RE_SCAN_SHIFT for a count's scan). Most scans are
// shorter than one unit, and cost only the test.
template <int shift = RE_SCAN_SHIFT>
inline void charge_scan(PERLGCB* gcb, int64_t chars)
{
    if (const int64_t units = chars >> shift) [[unlikely]]
        re_spend_work(gcb, units);
}

// The literal or group text s of len bytes against the subject at p (the
// subject ends at end): exactly, or case-blind (fold; by the locale rule
// when locale), in UTF-8 mode a case-blind one character by character. On a
// match p moves past it. Inlined into every node that compares text.
template <bool charged = false>
[[gnu::always_inline]] inline bool compare_text(PERLGCB* gcb, const char* s, int32_t len, const char*& p,
                                                const char* end, bool fold, bool locale, bool utf8)
{
    // (charged: a group's text, whose comparison past its first byte reads
    // up to its length, a unit per eight bytes, so that a long group
    // compared again and again is work the guard sees.)
    if (fold && utf8) {
        if constexpr (charged)
            charge_scan<3>(gcb, len);
        const char* l = utf8_fold_compare(gcb, s, s + len, p, locale);
        if (!l)
            return false;
        p = l;
        return true;
    }
    // The first byte decides most failures before the length is looked at;
    // a text longer than what is left cannot match.
    if (p >= end)
        return false;
    uint8_t c0 = static_cast<uint8_t>(*s);
    uint8_t n0 = static_cast<uint8_t>(*p);
    if (c0 != n0 && (!fold || c0 != gcb->fold_table[n0]))
        return false;
    if (end - p < len)
        return false;
    if constexpr (charged)
        charge_scan<3>(gcb, len);
    if (len > 1 && (fold ? mem_casecmp(gcb, s, p, len) != 0 : std::memcmp(s, p, static_cast<size_t>(len)) != 0))
        return false;
    p += len;
    return true;
}

[[noreturn]] void panic(PERLGCB* gcb, const char* message) { fatal_error(gcb, "%s", message); }

// Whether the alternative whose body begins at body may match at p: no
// only when the body begins with a literal (exact, or case-blind in a byte
// match) whose first byte compare_text would refuse there.
inline bool alternative_may_start(PERLGCB* gcb, const re_program_node* body, const char* p, const char* end,
                                  bool utf8)
{
    if (body->type != RE_EXACT && (body->type != RE_EXACTF || utf8))
        return true;
    if (p >= end)
        return false;
    uint8_t c0 = static_cast<uint8_t>(*re_text(body));
    uint8_t n0 = static_cast<uint8_t>(*p);
    return c0 == n0 || (body->type == RE_EXACTF && c0 == gcb->fold_table[n0]);
}

// A node of no known type: the program is corrupt. Out of the node loop, so
// that its buffer does not widen every activation's frame.
[[noreturn, gnu::cold, gnu::noinline]] void bad_node(PERLGCB* gcb, const re_program_node* scan)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lx %d\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(scan)),
                  scan->type);
    prx_stderr_write(gcb, text, std::strlen(text));
    panic(gcb, "regexp memory corruption");
}

// The recursion-limit warning of a general repeat that reached the maximum.
// Given once per match (RF_WARNED); it does not stop the match, unless the
// category is fatal, when the warning raises the error. Each
// repetition of a general repeat costs one level of the depth guard, so
// while the guard's limit is below RE_INFTY the guard trips first and the
// warning is never given; it stands for a limit set wider than the count.
void warn_recursion_limit(PERLGCB* gcb, int32_t n)
{
    if (n >= RE_INFTY && !(gcb->re_match_flags & RF_WARNED) && re_door.warn_enabled(gcb, WARN_REGEXP)) {
        gcb->re_match_flags |= RF_WARNED;
        RUNS(re_door.warn(gcb, WARN_REGEXP, "%s limit (%d) exceeded", "Complex regular subexpression recursion",
                          RE_INFTY - 1));
    }
}

// Super-linear cache. A general repeat whose body can match the same text
// in several ways, such as (?:a|aa)*b, can reach its WHILEM at the same
// position along exponentially many paths, and each would run the same
// doomed search again. What is cached is one bit
// per numbered loop and subject position: "the WHILEM of this loop, entered
// here past its minimum, failed". The cache is sound because such an entry
// fails there whatever path led to it. Past the minimum of a loop with no
// maximum every count offers the same two ways on (one more repetition, or
// what follows the loop), so the outcome depends only on the position and
// on the capture groups; the optimiser numbers only such loops (the
// WHILEM's flags: index in the low four bits, the number of numbered loops
// in the high four; 0 leaves the loop out), and none inside a counted
// repeat whose count could still matter. A loop inside other loops
// depends on their counts as well, and on whether their repetitions under
// way may still end empty: it asks the cache only while each of them has a
// count that no longer matters and began its repetition before the
// position (loops_settled). The groups
// decide a match only through REF and IFTHEN, which reset the budget below
// and so switch the cache off until it runs out again (when the bitmap is
// cleared anew).
// The bit is set when the visit begins and taken back when the visit
// succeeds (unmark), so a set bit records a failure.
//
// The cache costs nothing on a linear match: it is switched on only after a
// budget of WHILEM visits, the subject length plus one times the number of
// numbered loops (the visits a match that never repeats its work could
// make). From then on each (loop, position) may be tried once, so the rest
// of the match is bounded by the bitmap's size. The driver clears the budget
// (re_max_iterations = 0) at the start of each match; the bitmap belongs to
// the interpreter and is reused, growing only.
//
// already_tried: true when this loop was already tried at p. When the cache
// is on and p is new, its bit is set and its number left in *mark.
bool already_tried(PERLGCB* gcb, re_program_node* scan, const char* p, int64_t* mark)
{
    int32_t count = re_loop_count(scan);
    // First numbered visit of this match: the budget.
    if (!gcb->re_max_iterations) {
        int64_t budget = (static_cast<int64_t>(gcb->re_subject_end - gcb->re_subject_begin) + 1) * count;
        gcb->re_max_iterations = budget > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(budget);
        gcb->re_iterations_left = gcb->re_max_iterations;
    }
    // The visit that exhausts the budget switches the cache on, with every
    // bit clear: no earlier failure was recorded.
    // The count stops at -1 (cache on), so that it cannot run past the
    // 32-bit range on a very long match.
    if (gcb->re_iterations_left >= 0 && gcb->re_iterations_left-- == 0) {
        uint64_t size = (static_cast<uint64_t>(gcb->re_max_iterations) + 7) / 8;
        if (!gcb->re_position_cache || gcb->re_position_cache_size < size) {
            gcb->re_position_cache = static_cast<uint8_t*>(pool_realloc(gcb, gcb->re_position_cache, size));
            gcb->re_position_cache_size = size;
        }
        std::memset(gcb->re_position_cache, 0, size);
        if (re_debug_on(gcb))
            say("%sDetected a super-linear match, switching on caching%s...\n", re_colour(gcb, 4), re_colour(gcb, 5));
    }
    // Bit (index - 1) + offset * count: the loops of one position are
    // neighbours.
    if (gcb->re_iterations_left < 0) {
        int64_t o = re_loop_index(scan) - 1 + static_cast<int64_t>(p - gcb->re_subject_begin) * count;
        // The bitmap holds the capped budget's bits; on a subject so long
        // that a position's bit lies past it, the position is not cached.
        if (static_cast<uint64_t>(o / 8) >= gcb->re_position_cache_size)
            return false;
        uint8_t bit = static_cast<uint8_t>(1u << (o % 8));
        uint8_t& cell = gcb->re_position_cache[o / 8];
        if (cell & bit)
            return true;
        cell |= bit;
        *mark = o;
    }
    return false;
}

// Whether the loops around the loop of cc offer, at the end of the
// repetition under way, the choices they would after any other count and
// from any other start of that repetition before p: each has reached its
// minimum, has no maximum or reaches it, and began its repetition before
// p. Otherwise a try of this loop could fail here for the count of an
// outer loop and be needed later at another count, as in
// (?:(?:a?)*){2,}\Z on "ac", where the inner loop fails at the end within
// the first outer repetition; or fail because the outer repetition that
// began at p can only end empty there, and be needed by one that began
// earlier and may go on, as in (([x1]*()*)*)* on "x ". Such a visit is
// neither recorded nor refused. This also keeps a visit from being refused
// by one still under way at the same place: a loop can come back to a
// place only through a new repetition of a loop around it that begins
// there.
inline bool loops_settled(const re_loop_frame* cc, const char* p)
{
    for (const re_loop_frame* f = cc->outer; f; f = f->outer) {
        int32_t n = f->count + 1;
        if (n < f->min || (f->max != RE_INFTY && n < f->max) || f->last_position == p)
            return false;
    }
    return true;
}

// A loop that matched at the position its mark names takes the mark back:
// a set bit must mean that the try there failed. Inside a lookaround or an
// independent group a loop matches and the match may still fail after it;
// the body runs again from another start, and must find the same success.
inline void unmark(PERLGCB* gcb, int64_t mark)
{
    if (mark >= 0 && static_cast<uint64_t>(mark / 8) < gcb->re_position_cache_size)
        gcb->re_position_cache[mark / 8] &= static_cast<uint8_t>(~(1u << (mark % 8)));
}

// The node loop of one activation; with TRACE it writes the trace lines.
template <bool TRACE>
int32_t match_body(PERLGCB* gcb, re_program_node* scan);

// The traced loop is a copy of its own, so that the loop of every match
// without the trace carries none of it.
[[gnu::cold, gnu::noinline]] int32_t match_traced(PERLGCB* gcb, re_program_node* scan)
{
    return match_body<true>(gcb, scan);
}

// A repeat that captures its body's group: the group counts as opened and
// as the highest seen.
inline void note_group(PERLGCB* gcb, int32_t paren)
{
    if (paren > gcb->re_open_high)
        gcb->re_open_high = paren;
    if (static_cast<uint32_t>(paren) > *gcb->re_last_group)
        *gcb->re_last_group = static_cast<uint32_t>(paren);
}

// Undoes the closes of a failed try: every group closed above last ends
// unset again and the last group comes back to last.
inline void drop_groups_above(PERLGCB* gcb, uint32_t last)
{
    for (uint32_t g = *gcb->re_last_group; g > last; g--)
        gcb->re_ends[g] = -1;
    *gcb->re_last_group = last;
}

// Whether a try from node must save the groups before it: a try closes
// only groups whose nodes lie after its own, and the compiler's reclose
// table says from which last group on one of those may already be closed
// (in a later repetition of a loop, or a group around the node that a
// back-reference reads). Below that, lowering the last group after a
// failed try undoes all it closed.
inline bool try_may_reclose(PERLGCB* gcb, const uint8_t* table, const re_program_node* node)
{
    return *gcb->re_last_group >= table[node - gcb->re_program];
}

// The groups as they stood before a try that may fail (an alternative, a
// count of a repeat, a lookaround's body), for the undoing of the try: the
// next try, or whatever follows the failure, must read no capture of the
// failed path.
struct GroupsMark {
    uint32_t last;  // the last group closed before the try
    int32_t undo;   // UNDO_NONE, UNDO_DROP, or the stack index just above a capture save of the groups
};
// GroupsMark::undo: nothing to undo (no group could tell), or the groups
// closed above the last one to drop.
constexpr int32_t UNDO_NONE = -2;
constexpr int32_t UNDO_DROP = -1;

// Pushes a capture save of every group; returns the index above it.
[[gnu::noinline]] int32_t save_groups(PERLGCB* gcb)
{
    re_save_captures(gcb, 0);
    return gcb->re_bt_ix;
}

// Marks the groups before the tries from node: a repeat's counts (paren
// its own group, CURLYN's and CURLYM's, which it sets for each count and
// which counts as opened from here on; 0 for none) or a lookaround's body.
// The groups are saved where a try may close one already closed (see
// try_may_reclose), and where the repeat's own group is (in a later
// repetition of a loop), so that a failed try gives it back too. Otherwise
// a failed lookaround body's closes are dropped, and a repeat's only where
// the reclose table asks it (see needs_reclose in the compiler): the next
// try closes them again before anything can tell. With the engine's
// shortcuts off every group is saved before every try.
inline GroupsMark mark_groups(PERLGCB* gcb, const re_program_node* node, int32_t paren = 0, bool repeat = true)
{
    const uint8_t* table = gcb->re_pattern->reclose;
    if ((repeat && !table && !re_shortcuts_off(gcb)) || gcb->re_group_count == 0) {
        if (paren)
            note_group(gcb, paren);
        return {0, UNDO_NONE};
    }
    GroupsMark m{*gcb->re_last_group, UNDO_NONE};
    if (!repeat || (table && table[0]))
        m.undo = UNDO_DROP;
    if ((table && (try_may_reclose(gcb, table, node) || (paren && static_cast<uint32_t>(paren) <= m.last))) ||
        re_shortcuts_off(gcb)) [[unlikely]]
        m.undo = save_groups(gcb);
    if (paren)
        note_group(gcb, paren);
    return m;
}

// After a failed try: back to the groups as the mark found them, a
// repeat's own group still counted as opened. A capture save stays where it
// is, for the next try.
inline void restore_groups(PERLGCB* gcb, const GroupsMark& m, int32_t paren = 0)
{
    if (m.undo == UNDO_NONE)
        return;
    if (m.undo >= 0) [[unlikely]]
        re_restore_captures_to(gcb, m.undo);
    else if (*gcb->re_last_group != m.last)
        drop_groups_above(gcb, m.last);
    else
        return;
    if (paren)
        note_group(gcb, paren);
}

// One try of the rest of the pattern (from next) after count repetitions of
// a counted repeat (CURLYM, CURLYN and the simple repeats), the last of
// them ending at input and length units long: the repeat's group, when it
// has one, is set to that last repetition first (unset for none; offsets
// count from subject_begin). Yes on success; on failure the groups are as
// the mark found them. Inlined into the repeats' loops, so that each try is
// one call of the matcher, as it would be written out in place.
[[gnu::always_inline]] inline bool try_rest_after(PERLGCB* gcb, re_program_node* next, const GroupsMark& groups,
                                                  int32_t paren, int32_t count, const char* input, int32_t length,
                                                  const char* subject_begin)
{
    if (paren) {
        if (count) {
            gcb->re_starts[paren] = static_cast<int32_t>(hop_back(gcb, input, length) - subject_begin);
            gcb->re_ends[paren] = static_cast<int32_t>(input - subject_begin);
        } else
            gcb->re_ends[paren] = -1;
    }
    if (re_match_nodes(gcb, next))
        return true;
    restore_groups(gcb, groups, paren);
    return false;
}

// Runs the body of a lookaround or an independent group in a nested
// activation; 1 when it matched. The groups a body that matched closed
// stay, also for a negative lookaround, which then fails (a condition
// takes its other branch with them); a body that failed leaves the groups
// as they were before it. Either way the body's open choices are gone with
// its activation.
inline int32_t match_lookaround_body(PERLGCB* gcb, re_program_node* scan)
{
    int32_t level = gcb->re_bt_ix;
    GroupsMark m = mark_groups(gcb, scan, 0, false);
    int32_t r = re_match_nodes(gcb, scan + 2);
    if (!r)
        restore_groups(gcb, m);
    bt_unwind(gcb, level);
    return r;
}

// Whether a lookaround body starts with a repeat of any byte (.* under /s
// in a byte match), which the count passes over without reading: such a
// body covers the text it matched at no cost.
inline bool covers_without_reading(const re_program_node* body)
{
    if (body->type == RE_STAR || body->type == RE_PLUS)
        return body[1].type == RE_SANY;
    return body->type == RE_CURLY && body[2].type == RE_SANY;
}

// The node an offset argument leads to; an offset of 0 leads nowhere.
inline re_program_node* jump_target(re_program_node* scan)
{
    re_program_node* to = scan + static_cast<int32_t>(re_arg(scan));
    return to == scan ? nullptr : to;
}

// Tries node with the captures above the loop's paren floor saved: on
// success the save is dropped, on failure the captures are put back. A
// repetition of the body closes its groups again, and a failed one must not
// leave its offsets over those of the last good repetition; the groups at
// or below the floor lie outside the loop and the try cannot touch them.
// Everything the try pushed above the save is unwound before the restore,
// so that the save is on top again.
[[gnu::always_inline]] inline bool try_keeping_captures(PERLGCB* gcb, re_loop_frame* cc, re_program_node* node,
                                                        bool trace)
{
    // A pattern without groups has nothing to save: the save would hold
    // and give back only zeros. (The trace shows the save's scope all the
    // same.)
    if (!trace && gcb->re_group_count == 0)
        return re_match_nodes(gcb, node) != 0;
    int32_t cp = re_save_captures(gcb, cc->paren_floor);
    int32_t saved_level = scope_set(gcb, trace);
    if (re_match_nodes(gcb, node)) {
        bt_unwind(gcb, cp);
        return true;
    }
    scope_unwind(gcb, saved_level, trace);
    if (trace)
        say_restoring(gcb);
    restore_captures(gcb);
    return false;
}

// Tries what follows the loop, with the outer loop current (and, when
// keeping, the captures saved as try_keeping_captures does). The
// continuation may end in the outer loop's WHILEM, which must find its own
// frame; it may also move the outer count, so on failure that count is put
// back and this loop is current again, as its own WHILEM expects.
[[gnu::always_inline]] inline bool try_after_loop(PERLGCB* gcb, re_loop_frame* cc, bool keeping, bool trace)
{
    gcb->re_current_repeat = cc->outer;
    int32_t ln = cc->outer ? cc->outer->count : 0;
    if (keeping ? try_keeping_captures(gcb, cc, cc->continuation, trace)
                : re_match_nodes(gcb, cc->continuation) != 0)
        return true;
    if (cc->outer)
        cc->outer->count = ln;
    gcb->re_current_repeat = cc;
    return false;
}

}  // namespace

namespace {

// A trip of the guard, by depth or by work: back to the match driver with
// jump code 4 (fatal_error sees the 1100 mark and runs no die handler).
[[noreturn, gnu::cold, gnu::noinline]] void guard_trip(PERLGCB* gcb, int32_t* counter)
{
    *counter = 0;
    gcb->errno_cell = GUARD_ERRNO_MARK;
    fatal_error(gcb, "Catastrophic backtracking detected");
}

// The nesting counter of the match under way.
inline int32_t* depth_counter(PERLGCB* gcb) { return gcb->re_depth ? gcb->re_depth : &re_depth_guard; }

}  // namespace

// Charges units of work to the match; past the budget the guard trips.
// Called where a repeat steps or scans without a new activation, which
// re_match_nodes would have charged.
void re_spend_work(PERLGCB* gcb, int64_t units)
{
    gcb->re_work_left -= units;
    if (gcb->re_work_left < 0) [[unlikely]]
        guard_trip(gcb, depth_counter(gcb));
}

namespace {

// What re_match_nodes charges an activation (one level of the depth guard
// and one unit of work), for a repeat that goes on with the rest of the
// pattern in its own activation instead of a nested one: the guard counts
// as if the activation were there. The level is given back by the failure
// step when it reaches the repeat's record, or, for the records still open,
// when the activation returns its success (match_body's kept_levels).
// The charge alone (the level checked, the unit spent), for a rest that
// cannot fail and so gives the level back at once; returns the counter.
[[gnu::always_inline]] inline int32_t* charge_kept_level(PERLGCB* gcb)
{
    int32_t* counter = depth_counter(gcb);
    if (*counter + 1 > RE_DEPTH_LIMIT || --gcb->re_work_left < 0) [[unlikely]]
        guard_trip(gcb, counter);
    return counter;
}
inline void enter_kept_level(PERLGCB* gcb) { ++*charge_kept_level(gcb); }

// A repeat keeps its count: the guard's level and unit of the activation
// the rest would have had, and the record that charges the skipped work
// when the rest fails, put on the chain whose innermost record is unwind.
// Returns the record's index, the chain's new innermost.
[[gnu::always_inline]] inline int32_t keep_count(PERLGCB* gcb, int32_t unwind, int64_t charge)
{
    enter_kept_level(gcb);
    bt_reserve(gcb, KEPT_SLOTS);
    int32_t rec = gcb->re_bt_ix;
    uint64_t* record = gcb->re_bt + rec;
    record[KR_KIND] = static_cast<uint64_t>(UNWIND_KEPT);
    record[KR_PREVIOUS] = static_cast<uint64_t>(static_cast<int64_t>(unwind));
    record[KR_CHARGE] = static_cast<uint64_t>(charge);
    gcb->re_bt_ix = rec + KEPT_SLOTS;
    return rec;
}

// The failure step at the kept-count record at index rec: the rest failed.
// Drops the record and what lies above it, gives the level back, charges
// the work; returns the next outer record of the chain.
[[gnu::noinline]] int32_t kept_count_failed(PERLGCB* gcb, int32_t rec)
{
    const uint64_t* record = gcb->re_bt + rec;
    int64_t charge = static_cast<int64_t>(record[KR_CHARGE]);
    int32_t previous = static_cast<int32_t>(static_cast<int64_t>(record[KR_PREVIOUS]));
    bt_unwind(gcb, rec);
    --*depth_counter(gcb);
    re_spend_work(gcb, charge);
    return previous;
}

// Whether a repeat marked RE_GIVE_BACK may keep its count here: no group
// to set at each count, a byte subject, and, for a mark that holds only
// below the enclosing loop's minimum, that loop still below it.
inline bool kept_count_holds(PERLGCB* gcb, const re_program_node* scan, int32_t paren, bool utf8)
{
    return !paren && !utf8 &&
           (!re_give_back_in_loop(scan->flags) ||
            (gcb->re_current_repeat && gcb->re_current_repeat->count + 1 < gcb->re_current_repeat->min));
}

// Tries of the rest that a class look-ahead ruled out (LookAhead), charged
// as the activations they save, each of which would have failed at once:
// one level of the depth guard, entered and left, and one unit of work
// each.
inline void charge_skipped_tries(PERLGCB* gcb, int64_t tries)
{
    if (tries <= 0)
        return;
    int32_t* counter = depth_counter(gcb);
    if (*counter + 1 > RE_DEPTH_LIMIT) [[unlikely]]
        guard_trip(gcb, counter);
    re_spend_work(gcb, tries);
}

// What the counts from n down to ln cost after the try of n: a step back
// each, and for each count left the activation that fails at once at it
// and the step back after it.
inline int64_t skipped_work(const re_program_node* scan, int32_t n, int32_t ln)
{
    return static_cast<int64_t>(n - ln) * (re_give_back_cost(scan->flags) + 1) + 1;
}

// The one entry of the node interpreter, and the guard's checkpoint: every
// activation, an attempt's first one and every recursive one, passes here
// (re_match_nodes, and expanded in the attempt).
// Returns 1 when the program matched from node to its end, with re_input
// at the end of the match, else 0 with re_input undefined. Both returns
// give the level back (the levels its repeats opened within it are given
// back by the activation itself, see enter_kept_level); a jump out (guard
// trip, panic, a fatal warning) does not: the driver restores the counter
// for a match inside a match (attempts_guarded), and the next outermost
// match starts it afresh.
// With at_end the caller knows node to be the program's end, outside the
// trace: the activation holds unless the match would end before re_till,
// as the END node answers.
template <bool at_end = false>
[[gnu::always_inline]] inline int32_t enter_nodes(PERLGCB* gcb, re_program_node* node)
{
    // The driver points re_depth at this thread's counter for the match.
    int32_t* counter = depth_counter(gcb);
    int32_t depth = *counter + 1;
    // The limits end the match the same way: a deep nesting is a stack
    // hazard, a long run of activations a time hazard.
    if (depth > RE_DEPTH_LIMIT || --gcb->re_work_left < 0 ||
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < gcb->stack_floor) [[unlikely]]
        guard_trip(gcb, counter);
    if constexpr (at_end)
        return gcb->re_input >= gcb->re_till;
    *counter = depth;
    gcb->re_indent++;
    int32_t r = re_debug_on(gcb) ? match_traced(gcb, node) : match_body<false>(gcb, node);
    gcb->re_indent--;
    --*counter;
    return r;
}

// Runs the node program once, with the match starting at startpos. The
// capture offsets (start and end arrays, from the subject's beginning, -1
// for a group that did not take part) are written to the pattern's spare
// pair, which re_exec makes the pattern's own only on a match: until then
// the pattern keeps the groups of its last match, which a failed match
// leaves as they were ($1 and @- still answer for it). This resets them, so
// a failed attempt leaves no stale group behind for the next one. Success:
// 1, group 0 spans the match and re_input is its end. Failure: 0, with the
// backtracking stack back at its level on entry. The attempt's activation
// begins at the node first: the program's first node, or one after it
// where the caller knows that the nodes before it hold at startpos.
template <bool at_end = false>
[[gnu::always_inline]] inline int32_t attempt(PERLGCB* gcb, re_compiled* rx, const char* startpos,
                                              re_program_node* first, int32_t past = 0)
{
    int32_t* starts = rx->spare_starts;
    int32_t* ends = rx->spare_ends;
    gcb->re_indent = 0;
    starts[0] = static_cast<int32_t>(startpos - gcb->re_subject_begin);
    gcb->re_input = startpos + past;
    gcb->re_starts = starts;
    gcb->re_ends = ends;
    gcb->re_last_group = &rx->spare_last_group;
    rx->spare_last_group = 0;
    gcb->re_open_high = 0;
    if (re_debug_on(gcb))
        gcb->re_attempt_start = startpos;
    // re_open_at keeps, per group, where an open group began (the matcher
    // reads it at the group's close); it only grows.
    if (gcb->re_open_at_size <= rx->group_count) {
        // Grown cleared: a capture save copies the entries of groups that
        // this attempt has not opened, and the trace prints them.
        // The size is raised only once the block has it: a failed
        // reallocation leaves both as they were for the next match.
        uint32_t old_size = gcb->re_open_at_size;
        uint32_t new_size = rx->group_count * 3 / 2 + 3;
        const char** grown = static_cast<const char**>(
            pool_realloc(gcb, gcb->re_open_at, static_cast<uint64_t>(new_size) * sizeof(const char*)));
        for (uint32_t i = old_size; i < new_size; i++)
            grown[i] = nullptr;
        gcb->re_open_at = grown;
        gcb->re_open_at_size = new_size;
    }
    for (uint32_t i = 1; i <= rx->group_count; i++) {
        starts[i] = -1;
        ends[i] = -1;
    }
    int32_t saved_level = gcb->re_bt_ix;
    if (re_debug_on(gcb))
        re_trace_scope_set(gcb, saved_level);
    if (enter_nodes<at_end>(gcb, first)) {
        ends[0] = static_cast<int32_t>(gcb->re_input - gcb->re_subject_begin);
        return 1;
    }
    if (re_debug_on(gcb) && gcb->re_bt_ix != saved_level)
        re_trace_scope_clear(gcb, saved_level, gcb->re_bt_ix);
    // What the failed attempt left on the backtracking stack is dropped;
    // a success leaves it for the caller's restore.
    if (gcb->re_bt_ix > saved_level)
        gcb->re_bt_ix = saved_level;
    return 0;
}

}  // namespace

int32_t re_match_nodes(PERLGCB* gcb, re_program_node* node) { return enter_nodes(gcb, node); }

// ---- one attempt -----------------------------------------------------------------------

int32_t re_try_at(PERLGCB* gcb, re_compiled* rx, const char* startpos)
{
    // The program's unit 0 is the magic mark; the nodes begin after it.
    return attempt(gcb, rx, startpos, reinterpret_cast<re_program_node*>(rx->program) + 1);
}

int32_t re_try_lead(PERLGCB* gcb, re_compiled* rx, const char* startpos)
{
    const uint16_t units = re_lead_alt(rx->accel)[static_cast<uint8_t>(*startpos)];
    if (units == RE_LEAD_NONE)
        return 0;
    // (Past a literal of the one byte here: from the node after it, which
    // may be the program's end.)
    const int32_t past = units >> RE_LEAD_PAST_SHIFT;
    re_program_node* first = reinterpret_cast<re_program_node*>(rx->program) + 1 + (units & RE_LEAD_UNITS);
    if (units & RE_LEAD_END)
        return attempt<true>(gcb, rx, startpos, first, past);
    return attempt(gcb, rx, startpos, first, past);
}

int32_t re_try_from(PERLGCB* gcb, re_compiled* rx, const char* startpos, re_program_node* first)
{
    return attempt(gcb, rx, startpos, first);
}

namespace {

// MATCH_YES: the rest of the program matched in a nested call; the whole
// activation succeeds. MATCH_NO: this node failed; go to the failure step,
// which resumes the innermost open alternative of this activation or
// returns 0 to the caller, which then backtracks in its turn.
#define MATCH_YES goto yes
#define MATCH_NO goto no

// The node loop. A node that matches moves locinput over what it consumed
// and sets next; the loop then goes on with next. The position lives in
// locinput while the loop runs and is written to re_input before every
// nested call, which reads it from there, and on success.
template <bool TRACE>
int32_t match_body(PERLGCB* gcb, re_program_node* scan)
{
    const char* locinput = gcb->re_input;
    const char* const end = gcb->re_subject_end;
    const char* const subject_begin = gcb->re_subject_begin;
    re_program_node* next = nullptr;
    int32_t unwind = -1;      // innermost alternative record, -1 for none
    bool minmod = false;      // set by MINMOD: the next repeat is minimal
    int32_t logical = 0;      // set by LOGICAL: the next lookaround is a condition
    bool sw = false;          // the last condition's outcome, read by IFTHEN
    int32_t kept_levels = 0;  // guard levels of this activation's open kept-count records
    const bool utf8 = re_utf8_mode(gcb);

    while (scan) {
        next = re_next_in_program(scan);
    // The failure step enters here with scan and next already set.
    dispatch:
        if constexpr (TRACE)
            trace_node(gcb, scan, locinput);
        switch (scan->type) {
        case RE_BOL:
        case RE_MBOL:
        case RE_SBOL:
        case RE_GPOS:
        case RE_EOL:
        case RE_SEOL:
        case RE_MEOL:
        case RE_EOS:
            if (!assertion_holds(gcb, scan, locinput))
                MATCH_NO;
            break;
        // The dots. The UTF-8 forms consume a whole character, or one stray
        // byte, never past the end.
        case RE_SANYUTF8:
            if (locinput >= end)
                MATCH_NO;
            locinput += re_char_len(locinput, end);
            break;
        case RE_SANY:
            if (locinput >= end)
                MATCH_NO;
            locinput++;
            break;
        case RE_ANYUTF8:
            if (locinput >= end || *locinput == '\n')
                MATCH_NO;
            locinput += re_char_len(locinput, end);
            break;
        case RE_REG_ANY:
            if (locinput >= end || *locinput == '\n')
                MATCH_NO;
            locinput++;
            break;
        // Literal text; its length is the node's flags byte.
        case RE_EXACT: {
            if (!compare_text(gcb, re_text(scan), re_text_length(scan), locinput, end, false, false, utf8))
                MATCH_NO;
            break;
        }
        case RE_EXACTFL:
            gcb->re_match_flags |= RF_TAINTED;
            [[fallthrough]];
        case RE_EXACTF: {
            if (!compare_text(gcb, re_text(scan), re_text_length(scan), locinput, end, true, scan->type == RE_EXACTFL, utf8))
                MATCH_NO;
            break;
        }
#define RE_CLASS_CASE(name) case RE_##name:
            RE_CLASS_OPS(RE_CLASS_CASE)
#undef RE_CLASS_CASE
        {
            // The class test shared with the repeat counter and the start
            // scan; a byte form steps one byte, a UTF-8 form one character.
            if (re_class_locale(scan->type))
                gcb->re_match_flags |= RF_TAINTED;
            // (A bracket class, the commonest, without the dispatch.)
            if (locinput >= end || !(scan->type == RE_ANYOF ? re_class_accepts_op<RE_ANYOF>(gcb, scan, locinput)
                                                            : re_class_accepts(gcb, scan, locinput)))
                MATCH_NO;
            locinput += re_class_utf8(scan->type) ? re_char_len(locinput, end) : 1;
            break;
        }
        case RE_BOUND:
        case RE_NBOUND:
            if (!boundary_holds(gcb, scan->type == RE_BOUND, locinput, false))
                MATCH_NO;
            break;
        case RE_BOUNDL:
        case RE_NBOUNDL:
        case RE_BOUNDLUTF8:
        case RE_NBOUNDLUTF8:
        case RE_BOUNDUTF8:
        case RE_NBOUNDUTF8:
            if (!assertion_holds(gcb, scan, locinput))
                MATCH_NO;
            break;
        case RE_CLUMP:
        case RE_EVAL:
            // Never emitted: the compiler refuses \X and code blocks.
            panic(gcb, "regexp memory corruption");
        case RE_REFFL:
            gcb->re_match_flags |= RF_TAINTED;
            [[fallthrough]];
        // A back-reference matches the text group n holds now: a group
        // above the last group closed, or never closed, fails it; an empty
        // one matches at once. Reading a group makes the outcome depend on
        // the path, which voids the super-linear cache.
        case RE_REF:
        case RE_REFF: {
            uint32_t n = re_arg(scan);
            int32_t ln = gcb->re_starts[n];
            gcb->re_iterations_left = gcb->re_max_iterations;  // the cache is void
            if (*gcb->re_last_group < n || ln == -1 || gcb->re_ends[n] == -1)
                MATCH_NO;
            if (ln == gcb->re_ends[n])
                break;
            if (!compare_text<true>(gcb, subject_begin + ln, gcb->re_ends[n] - ln, locinput, end, scan->type != RE_REF,
                              scan->type == RE_REFFL, utf8))
                MATCH_NO;
            break;
        }
        // Links of the program's structure, and nodes the optimiser folded.
        case RE_NOTHING:
        case RE_TAIL:
        case RE_BACK:
        case RE_OPTIMIZED:
            break;
        // OPEN keeps only the tentative start; the offsets are written at
        // CLOSE. A start left by a failed try is harmless: a CLOSE reads only
        // the start that its own OPEN wrote on the same path (a try that
        // could open the group again, a repetition of a loop, saves and
        // restores the open positions with the groups).
        case RE_OPEN: {
            uint32_t n = re_arg(scan);
            gcb->re_open_at[n] = locinput;
            if (static_cast<int32_t>(n) > gcb->re_open_high)
                gcb->re_open_high = static_cast<int32_t>(n);
            break;
        }
        case RE_CLOSE: {
            uint32_t n = re_arg(scan);
            gcb->re_starts[n] = static_cast<int32_t>(gcb->re_open_at[n] - subject_begin);
            gcb->re_ends[n] = static_cast<int32_t>(locinput - subject_begin);
            if (n > *gcb->re_last_group)
                *gcb->re_last_group = n;
            break;
        }
        // (?(n)...): the condition "group n is set".
        case RE_GROUPP: {
            uint32_t n = re_arg(scan);
            sw = *gcb->re_last_group >= n && gcb->re_ends[n] != -1;
            break;
        }
        // The branch of a conditional: the yes branch follows the head, the
        // argument leads to the no branch. A condition reads the groups, so
        // the cache is void as for REF.
        case RE_IFTHEN:
            gcb->re_iterations_left = gcb->re_max_iterations;  // the cache is void
            if (sw)
                next = scan + 2;
            else {
                next = scan + static_cast<int32_t>(re_arg(scan));
                if (next->type == RE_IFTHEN)  // the "no" branch follows a marker node
                    next += 2;
            }
            break;
        case RE_LOGICAL:
            logical = re_logical_condition(scan);
            break;
        // An alternation is a chain of BRANCH (or BRANCHJ, whose argument
        // links to the next) heads, each followed by its alternative's body.
        // The first body is matched at once, in this activation; when more
        // alternatives follow, a record of the choice goes on the stack, and
        // the failure step resumes the next alternative from it. Everything
        // the body pushes lies above the record's level, so unwinding to it
        // forgets that try.
        case RE_BRANCHJ:
        case RE_BRANCH: {
            uint8_t c1 = scan->type;
            const int32_t head = c1 == RE_BRANCHJ ? 2 : 1;
            re_program_node* inner = scan + head;
            const re_program_node* first = scan;
            if constexpr (!TRACE) {
                // Outside the trace (whose lines show every alternative
                // tried), an alternative led by a literal that the byte
                // here rules out is passed over: it would fail at once, in
                // this activation, having changed nothing. When none after
                // the one tried may start here, no choice is left open.
                if (next && next->type == c1 && !re_shortcuts_off(gcb)) {
                    while (!alternative_may_start(gcb, inner, locinput, end, utf8)) {
                        if (!next || next->type != c1)
                            MATCH_NO;
                        scan = next;
                        next = re_next_in_program(scan);
                        inner = scan + head;
                    }
                    while (next && next->type == c1 && !alternative_may_start(gcb, next + head, locinput, end, utf8))
                        next = re_next_in_program(next);
                }
            }
            if (!next || next->type != c1) {
                next = inner;  // a single alternative: no choice
                break;
            }
            // An alternative that may close again a group closed before it
            // gets the groups saved below its record (see try_may_reclose);
            // with the engine's shortcuts off, every alternative does.
            const uint8_t* table = gcb->re_pattern->reclose;
            bool saved = (table && try_may_reclose(gcb, table, first)) ||
                         (re_shortcuts_off(gcb) && gcb->re_group_count != 0);
            if (saved)
                save_groups(gcb);
            bt_reserve(gcb, UNWIND_SLOTS);
            int32_t rec = gcb->re_bt_ix;
            // Slots in re_unwind_record order.
            push_i(gcb, c1 == RE_BRANCH ? UNWIND_BRANCH : UNWIND_BRANCHJ);
            push_i(gcb, unwind);
            push_i(gcb, rec + UNWIND_SLOTS);
            push_i(gcb, *gcb->re_last_group);
            push_p(gcb, next);
            push_p(gcb, locinput);
            push_i(gcb, saved ? 1 : 0);
            // The record counts as one trace level while it is open.
            push_i(gcb, ++gcb->re_indent);
            unwind = rec;
            next = inner;
            break;
        }
        case RE_MINMOD:
            minmod = true;
            break;
        case RE_CURLYX: {
            // A general repeat runs as a protocol between this node and the
            // WHILEM at the end of its body. CURLYX makes a loop frame on its
            // own stack, makes it current, and calls the matcher on the
            // WHILEM, as if one repetition had just ended. Each arrival at
            // the WHILEM (the first one, and the end of every repetition)
            // decides there, with the frame's count and last position,
            // whether to match the body once more (a nested call, so each
            // repetition costs one level of the nesting guard) or to leave
            // the loop and match what follows it, with the outer frame made
            // current for that; failures come back through the same calls,
            // so backtracking into a repetition is a return. The frame dies
            // with this activation: nothing may refer to it afterwards.
            re_loop_frame cc;
            int32_t cp = gcb->re_bt_ix;
            // The flags byte is the paren floor: the groups above it are saved
            // around each try (a loop left as CURLYX has 0, so all are). It is
            // lowered to the last group closed so far, so that no group the
            // body may close goes unsaved.
            int32_t group_floor = re_repeat_group(scan);
            if ((next - 1)->type == RE_NOTHING)  // the long-jump form: step over LONGJMP
                next += static_cast<int32_t>(re_arg(next));
            if (group_floor > static_cast<int32_t>(*gcb->re_last_group))
                group_floor = static_cast<int32_t>(*gcb->re_last_group);
            cc.paren_floor = group_floor;
            cc.count = -1;
            cc.min = re_arg_min(scan);
            cc.max = re_arg_max(scan);
            cc.minimal = minmod ? 1 : 0;
            cc.body = scan + 2;
            cc.continuation = next;
            cc.last_position = nullptr;
            cc.outer = gcb->re_current_repeat;
            gcb->re_current_repeat = &cc;
            minmod = false;
            gcb->re_input = locinput;
            if constexpr (TRACE)
                re_trace_scope_set(gcb, cp);
            int32_t n = re_match_nodes(gcb, next - 1);  // start on the WHILEM
            scope_unwind(gcb, cp, TRACE);
            gcb->re_current_repeat = cc.outer;
            if (n)
                MATCH_YES;
            MATCH_NO;
        }
        // The loop node at the end of a general repeat's body. n counts the
        // repetitions done, the one that just ended included (0 on the
        // arrival from CURLYX); last_position is where that repetition
        // began. Every way out that fails puts count and last_position back
        // as they were on arrival, since the caller may arrive here again
        // along another path and must find the frame as it left it.
        case RE_WHILEM: {
            re_loop_frame* cc = gcb->re_current_repeat;
            const char* previous_position = cc->last_position;
            int32_t n = cc->count + 1;
            gcb->re_input = locinput;
            if constexpr (TRACE)
                say("%*s  %lld out of %lld..%lld  cc=%llx\n", trace_margin(gcb), "", static_cast<int64_t>(n),
                    static_cast<int64_t>(cc->min), static_cast<int64_t>(cc->max),
                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cc)));

            // An empty repetition once the minimum is reached ends the loop:
            // another one from the same position could only end here again.
            // Only what follows the loop is tried.
            if (locinput == cc->last_position && n >= cc->min) {
                if constexpr (TRACE)
                    say("%*s  empty match detected, try continuation...\n", trace_margin(gcb), "");
                if (try_after_loop(gcb, cc, false, TRACE))
                    MATCH_YES;
                MATCH_NO;
            }
            // Below the minimum there is no choice: one more repetition,
            // with the captures saved as for every repetition, so that a
            // failed one leaves nothing of its own behind for the
            // repetition before it to read (a group it opened again, one
            // it closed again).
            if (n < cc->min) {
                cc->count = n;
                cc->last_position = locinput;
                if (try_keeping_captures(gcb, cc, cc->body, TRACE))
                    MATCH_YES;
                cc->count = n - 1;
                cc->last_position = previous_position;
                MATCH_NO;
            }
            // Past the minimum a numbered loop consults the cache; the mark
            // is the bit this visit set, taken back when the visit succeeds.
            int64_t mark = -1;
            if (re_loop_numbered(scan) && !re_shortcuts_off(gcb) && loops_settled(cc, locinput) &&
                already_tried(gcb, scan, locinput, &mark)) {
                if constexpr (TRACE)
                    say("%*s  already tried at this position...\n", trace_margin(gcb), "");
                MATCH_NO;
            }
            // Minimal: what follows the loop first, one more repetition only
            // when that fails. That repetition starts from the state of this
            // visit, so the groups the continuation closed must be undone:
            // it runs with the captures saved. (The greedy loop fails after
            // its continuation, and the try that led here restores.)
            if (cc->minimal) {
                if (try_after_loop(gcb, cc, true, TRACE))
                    { unmark(gcb, mark); MATCH_YES; }
                if (n >= cc->max) {
                    warn_recursion_limit(gcb, n);
                    MATCH_NO;
                }
                if constexpr (TRACE)
                    say("%*s  trying longer...\n", trace_margin(gcb), "");
                gcb->re_input = locinput;
                cc->count = n;
                cc->last_position = locinput;
                if (try_keeping_captures(gcb, cc, cc->body, TRACE))
                    { unmark(gcb, mark); MATCH_YES; }
                cc->count = n - 1;
                cc->last_position = previous_position;
                MATCH_NO;
            }
            // Greedy: one more repetition first while the maximum allows,
            // then what follows the loop.
            if (n < cc->max) {
                cc->count = n;
                cc->last_position = locinput;
                if (try_keeping_captures(gcb, cc, cc->body, TRACE))
                    { unmark(gcb, mark); MATCH_YES; }
                if constexpr (TRACE)
                    say("%*s  failed, try continuation...\n", trace_margin(gcb), "");
                gcb->re_input = locinput;
            }
            warn_recursion_limit(gcb, n);
            if (try_after_loop(gcb, cc, false, TRACE))
                { unmark(gcb, mark); MATCH_YES; }
            cc->count = n - 1;
            cc->last_position = previous_position;
            MATCH_NO;
        }
        // A repeat of a body of fixed length that is not one character, such
        // as (?:ab)* or (ab)*: counted by re_count_general, then backed off
        // one body length at a time without matching the body again. The
        // flags byte is the group the body is (its OPEN and CLOSE were folded
        // away by the optimiser), or 0; since the body's length is fixed,
        // the group is always the last repetition, set here before each try
        // of the rest. l is the body's length, ln the count tried next (the
        // minimum to start with), n the maximum or the count matched.
        case RE_CURLYM: {
            int32_t l = 0;
            int32_t ln = re_arg_min(scan);
            int32_t n = re_arg_max(scan);
            int32_t paren = re_repeat_group(scan);
            const GroupsMark groups = mark_groups(gcb, scan, paren);
            re_program_node* body = scan + 2;
            if (paren)
                body += body->next;  // skip the folded OPEN
            gcb->re_input = locinput;
            // Tries the rest after count repetitions of l units ending at
            // re_input; yes on success.
            auto try_rest = [&](int32_t count) __attribute__((always_inline)) -> bool {
                return try_rest_after(gcb, next, groups, paren, count, gcb->re_input, l, subject_begin);
            };
            LookAhead la;
            if (minmod) {
                // Minimal: the minimum first, then the rest of the pattern
                // after each count, one repetition more each time it fails.
                minmod = false;
                if (ln && re_count_general(gcb, body, ln, &l) < ln)
                    MATCH_NO;
                if (ln && l == 0)
                    n = ln;  // empty repetitions need no backtracking
                locinput = gcb->re_input;
                la = lookahead(gcb, next, !TRACE);
                int32_t saved_level = scope_set(gcb, TRACE);
                // An unbounded loop may pass RE_INFTY repetitions; each one
                // consumes l > 0 bytes, so the count stays finite.
                while (n >= ln || (n == RE_INFTY && ln > 0 && l)) {
                    if (could_work(gcb, la, gcb->re_input)) {
                        if (try_rest(ln))  // the count matched so far, not the maximum
                            MATCH_YES;
                        scope_unwind(gcb, saved_level, TRACE);
                    } else if (la.by_class())
                        charge_skipped_tries(gcb, 1);
                    if (ln > 0 && l == 0)
                        MATCH_NO;  // one more empty repetition changes nothing
                    gcb->re_input = locinput;
                    if (re_count_general(gcb, body, 1, &l)) {
                        ln++;
                        locinput = gcb->re_input;
                    } else
                        MATCH_NO;
                }
            } else {
                // Greedy: the most repetitions first, then one fewer at a
                // time. With an empty body every count ends at the same
                // place, so only the count itself is tried, except that a
                // group with a minimum of 0 has a second outcome: unset.
                n = re_count_general(gcb, body, n, &l);
                if (n != 0 && l == 0 && !(paren && ln == 0))
                    ln = n;
                locinput = gcb->re_input;
                if constexpr (TRACE)
                    say("%*s  matched %lld times, len=%lld...\n", trace_margin(gcb), "", static_cast<int64_t>(n),
                        static_cast<int64_t>(l));
                la = lookahead(gcb, next, !TRACE);
                int32_t saved_level = scope_set(gcb, TRACE);
                while (n >= ln) {
                    if (could_work(gcb, la, gcb->re_input)) {
                        if constexpr (TRACE)
                            say("%*s  trying tail with n=%lld...\n", trace_margin(gcb), "", static_cast<int64_t>(n));
                        if (try_rest(n))
                            MATCH_YES;
                        scope_unwind(gcb, saved_level, TRACE);
                    }
                    else if (la.by_class())
                        charge_skipped_tries(gcb, 1);
                    if (l == 0 && n > ln) {
                        // Empty repetitions: every count from 1 up gives the
                        // same position and the same group, so after the
                        // largest only 0 (the group unset) is left to try.
                        n = ln;
                        gcb->re_input = locinput;
                        continue;
                    }
                    n--;
                    locinput = hop_back(gcb, locinput, l);
                    gcb->re_input = locinput;
                    re_spend_work(gcb, 1);
                }
            }
            MATCH_NO;
        }
        // The simple repeats: a body of one character, counted in one
        // tight loop by re_count_simple and backed off one character at a
        // time, each try of the rest one activation. CURLYN is a counted
        // group of one character, such as (a)*: its flags byte is the group,
        // set to the last repetition before each try. ln is the count tried
        // next (the minimum to start with), n the maximum or the count
        // matched.
        case RE_CURLYN:
        case RE_CURLY:
        case RE_STAR:
        case RE_PLUS: {
            int32_t paren = 0, ln, n;
            re_program_node* body;
            if (scan->type == RE_CURLYN) {
                paren = re_repeat_group(scan);
                ln = re_arg_min(scan);
                n = re_arg_max(scan);
                body = re_next_node(gcb, scan + 2);
            } else if (scan->type == RE_CURLY) {
                ln = re_arg_min(scan);
                n = re_arg_max(scan);
                body = scan + 2;
            } else {
                ln = scan->type == RE_PLUS ? 1 : 0;
                n = RE_INFTY;
                body = scan + 1;
            }
            // The greatest count from locinput: n, and locinput and
            // re_input after it.
            auto greedy_count = [&]() __attribute__((always_inline)) {
                if (!TRACE && body->type == RE_ANYOF && body->flags == 0) {
                    // (The counter's loop for a plain bracket class, inline.)
                    const char* from = locinput;
                    locinput = plain_class_run(gcb, body, from, count_limit(from, end, n));
                    n = static_cast<int32_t>(locinput - from);
                    gcb->re_input = locinput;
                } else {
                    gcb->re_input = locinput;
                    n = re_count_simple(gcb, body, n);
                    locinput = gcb->re_input;
                }
            };
            if constexpr (!TRACE) {
                // Every count below the greatest ends before a character of
                // the body's class, where the optimiser proved the rest fails
                // at once (RE_GIVE_BACK, only ever on a greedy repeat of a
                // byte class or literal): the repeat keeps its count, and the
                // rest of the pattern goes on in this activation, under the
                // guard's level and unit of the activation it would have had
                // (enter_kept_level). A record on the chain of alternatives
                // charges the step-backs and the tries that fail at once when
                // the rest fails: captures, positions and the guard's outcome
                // are those of the tries made one by one. Where the byte after
                // the greatest count rules the rest out, no count is tried and
                // their work is charged at once; below the least count there
                // is none to try. No try is made, so no group is marked for
                // one. (The mark's conditions do not change while a try runs:
                // a marked repeat never reaches the tries below, unless the
                // engine's shortcuts are off. Nor is a marked repeat ever
                // followed by an end anchor.)
                if (!minmod && re_gives_back_nothing(scan->flags) && kept_count_holds(gcb, scan, paren, utf8) &&
                    !re_shortcuts_off(gcb)) {
                    greedy_count();
                    if (n < ln) {
                        charge_scan(gcb, n);
                        MATCH_NO;
                    }
                    const LookAhead la = lookahead(gcb, next, true);
                    if (!could_work(gcb, la, locinput)) {
                        if (la.by_class())
                            charge_skipped_tries(gcb, 1);
                        re_spend_work(gcb, skipped_work(scan, n, ln));
                        MATCH_NO;
                    }
                    // (A \b after the greatest count of the word bytes holds.)
                    re_program_node* rest = re_give_back_bound(scan->flags) ? re_next_in_program(next) : next;
                    if (rest && rest->type == RE_END && locinput >= gcb->re_till) [[unlikely]] {
                        // The rest is the program's end, which holds here:
                        // it cannot fail, so no record is kept for it, and
                        // its activation's level and unit are charged and
                        // given back as its success would give them.
                        charge_kept_level(gcb);
                        gcb->re_input = locinput;
                        MATCH_YES;
                    }
                    unwind = keep_count(gcb, unwind, skipped_work(scan, n, ln));
                    kept_levels++;
                    next = rest;
                    break;
                }
            }
            const GroupsMark groups = mark_groups(gcb, scan, paren);
            const LookAhead la = lookahead(gcb, next, !TRACE);
            gcb->re_input = locinput;
            if (zero_width(body) && !paren) {
                // Every count from 1 up ends where the body holds, at this
                // position: one try of the rest stands for all of them, greedy
                // or minimal. Where the body fails only 0 is left.
                minmod = false;
                if (re_count_simple(gcb, body, n) < ln)
                    MATCH_NO;
                if (!could_work(gcb, la, locinput)) {
                    if (la.by_class())
                        charge_skipped_tries(gcb, 1);
                    MATCH_NO;
                }
                gcb->re_input = locinput;
                if (re_match_nodes(gcb, next))
                    MATCH_YES;
                MATCH_NO;
            }
            // Tries the rest after count repetitions of one character
            // ending at input; yes on success.
            auto try_paren = [&](int32_t count, const char* input) __attribute__((always_inline)) -> bool {
                return try_rest_after(gcb, next, groups, paren, count, input, 1, subject_begin);
            };
            if (minmod) {
                // Minimal: the minimum first, then one repetition more each
                // time the rest fails.
                minmod = false;
                if (ln) {
                    // The minimum's scan is charged (RE_SCAN_SHIFT), as a
                    // greedy count's is.
                    int32_t c = re_count_simple(gcb, body, ln);
                    charge_scan(gcb, c);
                    if (c < ln)
                        MATCH_NO;
                }
                locinput = gcb->re_input;
                int32_t saved_level = scope_set(gcb, TRACE);
                if (la.filters() && !utf8) {
                    // Only positions holding the next literal's first byte
                    // (or a byte of the next class) can work: the scan goes
                    // to the next such place that the body reaches, up to
                    // the furthest the maximum allows (last; the scan reads
                    // no further than e). ln becomes "some repetitions" for
                    // the group's sake once the scan moved. The places
                    // passed over are those the tries one by one would
                    // have reached, up to where the body stops: each try a
                    // class rules out there is charged as the activation it
                    // saves, a literal's scan one unit per eight bytes.
                    const char* last = (n == RE_INFTY || n - ln >= end - locinput) ? end : locinput + (n - ln);
                    const char* e = last < end ? last : end - 1;
                    const char* base = locinput;  // where the body's next repetition begins
                    const char* from = locinput;  // the next place a try may be made
                    for (;;) {
                        const char* stop = nullptr;
                        const char* q = next_place_reached(gcb, body, la, base, from, e, &stop);
                        const char* passed = q ? q : stop <= e ? stop + 1 : last + 1;
                        if (la.by_class())
                            charge_skipped_tries(gcb, passed - from);
                        else
                            re_spend_work(gcb, (passed - from) >> 3);
                        if (!q)
                            MATCH_NO;
                        if (q != base)
                            ln = 1;
                        locinput = q;
                        if (try_paren(ln, locinput))
                            MATCH_YES;
                        gcb->re_input = locinput;
                        scope_unwind(gcb, saved_level, TRACE);
                        // The byte at q is the next one the body must cover.
                        base = q;
                        from = q + 1;
                    }
                }
                while (n >= ln || (n == RE_INFTY && ln > 0)) {
                    if (could_work(gcb, la, gcb->re_input)) {
                        if (try_paren(ln, gcb->re_input))
                            MATCH_YES;
                        scope_unwind(gcb, saved_level, TRACE);
                    } else if (la.by_class())
                        charge_skipped_tries(gcb, 1);
                    gcb->re_input = locinput;
                    if (re_count_simple(gcb, body, 1)) {
                        ln++;
                        locinput = gcb->re_input;
                    } else
                        MATCH_NO;
                }
                MATCH_NO;
            }
            // Greedy: the most repetitions first, then one fewer at a time.
            greedy_count();
            // No step back passes over the count up to the minimum, or over
            // a count short of it: that scan is charged here, whatever the
            // tries then find, so that a large minimum counted again from
            // every start of a long run is work the guard sees.
            if (ln >> RE_SCAN_SHIFT) [[unlikely]]
                charge_scan(gcb, n < ln ? n : ln);
            if (n < ln) [[unlikely]]
                MATCH_NO;
            // Before a node that holds only at the end ($ without the
            // multi-line switch, \Z, \z) only the last count can work, or
            // the one before a final newline: the node holds nowhere else
            // the count reaches. (Not with the engine's shortcuts off.)
            if (ln <= n && next && holds_only_at_end(gcb, next) && !re_shortcuts_off(gcb)) {
                // The counts passed over are charged as the scan of their
                // characters that the count made, a unit per eight: a
                // count that reaches no end, made again from every start of
                // a long run, is work the guard sees.
                charge_scan<3>(gcb, n - ln);
                // $ and \Z also match before a final newline: back off by one there.
                if (ln < n) {
                    ln = n;
                    if (locinput > subject_begin && locinput[-1] == '\n' && next->type != RE_EOS)
                        ln--;
                }
                // With the greatest count alone left to try, the rest goes
                // on in this activation, as its one try would: its own
                // choices, and then this activation's, are tried after a
                // failure, in that order either way. (Only the try's unit
                // of work and level of the guard are not spent.)
                if constexpr (!TRACE) {
                    if (ln == n && !paren)
                        break;
                }
            }
            int32_t saved_level = scope_set(gcb, TRACE);
            if constexpr (!TRACE) {
                // (The flags byte of CURLYN is its group, never this mark.)
                if (!paren && re_repeats_next(scan->flags) && !utf8 && n >= ln &&
                    !re_gives_back_nothing(next->flags) && !re_shortcuts_off(gcb)) {
                    // The next repeat runs to the same end from one byte
                    // earlier and stops at the places it stopped before,
                    // where the rest failed, then at that byte: only that
                    // try is made, one level down as the repeat's own
                    // activation would make it, and the work of the try
                    // before is charged again, in the order of the steps.
                    re_program_node* rest = re_next_in_program(next);
                    const LookAhead rest_la = lookahead(gcb, rest, false);
                    int64_t before = gcb->re_work_left;
                    if (try_paren(n, locinput))
                        MATCH_YES;
                    int64_t repeated = before - gcb->re_work_left;
                    int32_t* counter = depth_counter(gcb);
                    while (n > ln) {
                        if (rest_la.filters() && n - ln >= 8) [[unlikely]] {
                            int64_t k = pass_ruled_out_steps(gcb, rest_la, locinput - (n - ln), locinput, repeated);
                            n -= static_cast<int32_t>(k);
                            locinput -= k;
                            repeated += k;
                            if (n == ln)
                                break;
                        }
                        n--;
                        locinput--;
                        gcb->re_input = locinput;
                        re_spend_work(gcb, 1 + repeated);  // the step back, and the try before again
                        if (could_work(gcb, rest_la, locinput)) {
                            int64_t b = gcb->re_work_left;
                            ++*counter;
                            int32_t matched = re_match_nodes(gcb, rest);
                            --*counter;
                            if (matched)
                                MATCH_YES;
                            restore_groups(gcb, groups);
                            repeated += b - gcb->re_work_left;
                            gcb->re_input = locinput;
                        }
                        re_spend_work(gcb, 1);
                        repeated++;
                    }
                    re_spend_work(gcb, 1);
                    MATCH_NO;
                }
                if (la.filters() && !utf8 && n >= ln) {
                    // One byte a count: the step back goes straight to the
                    // next place that holds the literal's first byte (or a
                    // byte of the next class), and
                    // the steps passed over are charged as the loop below
                    // charges them, one unit each. (With the engine's
                    // shortcuts off there is no look-ahead byte.)
                    for (;;) {
                        const char* q = last_place_of(locinput - (n - ln), locinput < end ? locinput : end - 1, la);
                        if (!q) {
                            if (la.by_class())
                                charge_skipped_tries(gcb, static_cast<int64_t>(n) - ln + 1);
                            re_spend_work(gcb, static_cast<int64_t>(n) - ln + 1);
                            MATCH_NO;
                        }
                        if (int32_t k = static_cast<int32_t>(locinput - q)) {
                            if (la.by_class())
                                charge_skipped_tries(gcb, k);
                            re_spend_work(gcb, k);
                            n -= k;
                            locinput = q;
                            gcb->re_input = q;
                        }
                        if (try_paren(n, locinput))
                            MATCH_YES;
                        scope_unwind(gcb, saved_level, TRACE);
                        n--;
                        locinput--;
                        gcb->re_input = locinput;
                        re_spend_work(gcb, 1);
                        if (n < ln)
                            MATCH_NO;
                    }
                }
            }
            while (n >= ln) {
                if (could_work(gcb, la, gcb->re_input)) {
                    if (try_paren(n, gcb->re_input))
                        MATCH_YES;
                    scope_unwind(gcb, saved_level, TRACE);
                } else if (la.by_class())
                    charge_skipped_tries(gcb, 1);
                n--;
                locinput = hop_back(gcb, locinput, 1);
                gcb->re_input = locinput;
                re_spend_work(gcb, 1);
            }
            MATCH_NO;
        }
        // Lookaround runs its body in a nested activation that ends at the
        // body's SUCCEED; the body's own choices die with that activation,
        // so nothing outside can backtrack into it. IFMATCH and UNLESSM are
        // (?=...) and (?!...), or with a non-zero flags byte the look-behinds
        // of that fixed length in characters, started that far back. SUSPEND
        // is the independent group (?>...): it matches like IFMATCH but
        // moves the position to the end of the body's one match. After
        // LOGICAL the lookaround is the condition of a (?(...)...) and its
        // outcome goes to sw instead of failing the node.
        case RE_SUSPEND:
        case RE_UNLESSM:
        case RE_IFMATCH: {
            int32_t expect = scan->type == RE_UNLESSM ? 0 : 1;
            bool matched;
            if (int32_t behind = re_lookbehind_length(scan); scan->type != RE_SUSPEND && behind) {
                const char* s = utf8 ? re_step_chars_or_fail(gcb, locinput, -behind)
                                     : (locinput - subject_begin < behind ? nullptr : locinput - behind);
                if (!s) {
                    // Not enough text before: a positive look-behind fails, a negative one holds.
                    matched = expect == 0;
                    goto lookaround_done;
                }
                gcb->re_input = s;
            } else
                gcb->re_input = locinput;
            {
                const char* body_from = gcb->re_input;
                int32_t body_matched = match_lookaround_body(gcb, scan);
                if (body_matched && !covers_without_reading(scan + 2)) {
                    // The counts inside a body that matched are never
                    // stepped back, so their scan is not charged by the
                    // steps: it is charged here as the text the body
                    // covered (RE_SCAN_SHIFT). A body that covers
                    // the rest of a long run from every start of it is
                    // work the guard sees.
                    charge_scan(gcb, gcb->re_input - body_from);
                }
                matched = body_matched == expect;
            }
        lookaround_done:
            if (!matched) {
                if (logical) {
                    logical = 0;
                    sw = false;
                    next = jump_target(scan);
                    break;
                }
                MATCH_NO;
            }
            if (logical) {
                logical = 0;
                sw = true;
            }
            if (scan->type == RE_SUSPEND)
                locinput = gcb->re_input;
            next = jump_target(scan);
            break;
        }
        case RE_LONGJMP:
            next = jump_target(scan);
            break;
        // The end of the program. The driver may ask for a match that ends
        // no earlier than re_till; a shorter one fails here and backtracks.
        case RE_END:
            if (locinput < gcb->re_till) {
                if constexpr (TRACE)
                    say("%sMatch possible, but length=%lld is smaller than requested=%lld, failing!%s\n",
                        re_colour(gcb, 4), static_cast<int64_t>(locinput - subject_begin) - gcb->re_starts[0],
                        static_cast<int64_t>(gcb->re_till - subject_begin) - gcb->re_starts[0], re_colour(gcb, 5));
                MATCH_NO;
            }
            if constexpr (TRACE)
                say("%sMatch successful!%s\n", re_colour(gcb, 4), re_colour(gcb, 5));
            gcb->re_input = locinput;
            MATCH_YES;
        // The end of a lookaround body or of a counted body: the nested call
        // that matched it returns with the position in re_input.
        case RE_SUCCEED:
            if constexpr (TRACE)
                say("%*s  %scould match...%s\n", trace_margin(gcb), "", re_colour(gcb, 4), re_colour(gcb, 5));
            gcb->re_input = locinput;
            MATCH_YES;
        default:
            bad_node(gcb, scan);
        }
        scan = next;
        continue;

    no:
        if constexpr (TRACE)
            say("%*s  %sfailed...%s\n", trace_margin(gcb), "", re_colour(gcb, 4), re_colour(gcb, 5));
        // The failure step: resume the innermost open alternative, if any.
        // Unwinding to the record's level drops everything the failed
        // alternative pushed; lowering the last group to the record's value
        // unsets every group closed since. A record with no alternative left
        // is dropped and the next outer one tried. The record of a repeat
        // that kept its count offers nothing: the rest after it failed, and
        // so does the repeat, as its tries of the smaller counts would have;
        // it gives back the guard's level that the rest's activation would
        // have held, and charges their work. With none left the activation
        // fails; its records stay on the stack until the caller unwinds
        // below them.
        while (unwind >= 0) {
            uint64_t* record = gcb->re_bt + unwind;
            int64_t type = static_cast<int64_t>(record[UR_KIND]);
            if (type == UNWIND_KEPT) {
                unwind = kept_count_failed(gcb, unwind);
                kept_levels--;
                continue;
            }
            if (type != UNWIND_BRANCH && type != UNWIND_BRANCHJ)
                panic(gcb, "regexp unwind memory corruption");
            int32_t saved_level = static_cast<int32_t>(record[UR_LEVEL]);
            uint32_t last_group = static_cast<uint32_t>(record[UR_LAST_GROUP]);
            bt_unwind(gcb, saved_level);
            record = gcb->re_bt + unwind;
            if (record[UR_SAVED])
                re_restore_captures_to(gcb, unwind);
            else
                drop_groups_above(gcb, last_group);
            re_program_node* alt = reinterpret_cast<re_program_node*>(record[UR_NEXT_ALTERNATIVE]);
            uint8_t op = type == UNWIND_BRANCH ? RE_BRANCH : RE_BRANCHJ;
            if (!alt || alt->type != op) {
                unwind = static_cast<int32_t>(static_cast<int64_t>(record[UR_PREVIOUS]));
                gcb->re_indent--;
                continue;
            }
            // More alternatives: the record moves on to the one after.
            int32_t off = type == UNWIND_BRANCH ? alt->next : static_cast<int32_t>(re_arg(alt));
            record[UR_NEXT_ALTERNATIVE] = reinterpret_cast<uintptr_t>(off ? alt + off : nullptr);
            scan = alt;
            next = alt + (type == UNWIND_BRANCH ? 1 : 2);
            locinput = reinterpret_cast<const char*>(record[UR_INPUT]);
            gcb->re_indent = static_cast<int32_t>(static_cast<int64_t>(record[UR_INDENT]));
            if constexpr (TRACE)
                trace_node(gcb, alt, locinput);
            // Continue with the alternative's body.
            scan = next;
            next = re_next_in_program(scan);
            goto dispatch;
        }
        return 0;
    yes:
        // The kept-count records left open: their rest matched.
        if (kept_levels) [[unlikely]]
            *depth_counter(gcb) -= kept_levels;
        return 1;
    }
    panic(gcb, "corrupted regexp pointers");
}

#undef MATCH_YES
#undef MATCH_NO

}  // namespace
