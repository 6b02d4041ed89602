// What the compiler's files share among themselves: parse result flags, the
// compile-state tests, the error forms, the emitters and linkers, and the
// entries of the parser, the optimiser and the dump.
#pragma once

#include <cstddef>

#include "prxre.h"

// Parse result flags, passed up from atom to piece to branch to group.
enum : int32_t {
    RE_FLAGS_NONE = 0,
    RE_HAS_WIDTH = 0x1,     // always consumes at least one character
    RE_SIMPLE = 0x2,        // one simple node
    RE_REPEAT_START = 0x4,  // may start with a repeat that can match nothing
    RE_TRY_AGAIN = 0x8,     // only a comment or a flag switch was consumed
};

// Seen bits of the compile state.
enum : uint32_t {
    RE_SEEN_LOOKBEHIND = 0x2,
    RE_SEEN_GPOS = 0x4,
    RE_SEEN_EVAL = 0x8,
    RE_SEEN_CHOICE = 0x10,  // a lookaround, an independent group or a conditional
    RE_SEEN_LINE_START = 0x20,  // ^, which reads the byte before its position under /m or $*
    RE_SEEN_WIDE = 0x40,    // an escape of a byte pattern names a character above 0xFF
    RE_SEEN_RETRY = 0x100,  // the one-pass try's program cannot stand: the driver runs the emit pass
};

// Regex flags word: the pattern text is UTF-8.
constexpr uint32_t RE_REGF_UTF8 = 0x8;

// The "naughty" score: a rough count of how much backtracking a pattern can
// do. Each piece after the first of a branch adds 1, a class or a dot 1, a
// simple star 4, a simple plus 3, another simple count 2 plus half the score
// so far, and a general repeat doubles the score and adds 4, so nested
// general repeats grow it geometrically. A pattern scoring 10 or more is
// marked REA_NAUGHTY: the start-position finder then never gives up its
// floating check substring, however often it fails to narrow the search.
// Only the threshold is read, so the score saturates at the top of its
// range instead of overflowing.
inline void re_naughty_set(PERLGCB* gcb, int64_t score)  // [nojump]
{
    gcb->re_naughty = score > INT32_MAX ? INT32_MAX : static_cast<int32_t>(score);
}
inline void re_naughty_add(PERLGCB* gcb, int64_t n) { re_naughty_set(gcb, static_cast<int64_t>(gcb->re_naughty) + n); }  // [nojump]

inline bool re_size_only(PERLGCB* gcb) { return gcb->re_emit == gcb->re_placeholder; }  // [nojump]
// The character an escape names, value, as a byte pattern's parse takes it.
// Above 0xFF the pattern is UTF-8 text: the size pass marks it, and the
// driver compiles the text's UTF-8 form instead (re_compile_pattern). The
// pass goes on with 0xFF in its place, which keeps a range's ends in order
// and a byte class within its bitmap.
inline uint64_t re_byte_pattern_char(PERLGCB* gcb, uint64_t value)  // [nojump]
{
    if (value <= 0xFF)
        return value;
    gcb->re_seen |= RE_SEEN_WIDE;
    return 0xFF;
}
// The one-pass try: the size pass, run as an emit pass into the driver's
// scratch program before the record exists (re_rx null), for a pattern
// whose program the driver may then take as it stands (see
// re_compile_pattern). It counts what the size pass counts (re_size,
// re_extralen, the loops) and decides as the size pass decides; beyond a
// margin that holds the text and bitmap a node's parser writes after its
// head (re_try_used), a full scratch turns it into a plain size pass.
inline bool re_trying(PERLGCB* gcb) { return !gcb->re_rx && !re_size_only(gcb); }  // [nojump]
// Units of scratch the try may fill before the margin.
constexpr int32_t RE_TRY_CAPACITY = 1024 - 1 - 48;
// Units a node's parser wrote after its head, which the margin held.
inline void re_try_used(PERLGCB* gcb, int32_t units)  // [nojump]
{
    if (!gcb->re_rx)
        gcb->re_size += units;
}
// Whether the try has no room for units more: it then goes on as a plain
// size pass (the caller counts the units), and the driver runs the emit
// pass. False in the emit pass proper, whose record has the room counted,
// and while the scratch has room (the units are counted here).
inline bool re_try_full(PERLGCB* gcb, int32_t units)  // [nojump]
{
    if (gcb->re_rx)
        return false;
    if (gcb->re_size + units <= RE_TRY_CAPACITY) {
        gcb->re_size += units;
        return false;
    }
    gcb->re_seen |= RE_SEEN_RETRY;
    gcb->re_emit = gcb->re_placeholder;
    return true;
}
// The long-jump forms: in the emit pass proper of a program that needs them.
inline bool re_long_jumps(PERLGCB* gcb) { return gcb->re_rx && gcb->re_extralen; }  // [nojump]
inline re_program_node* re_placeholder(PERLGCB* gcb)  // [nojump]
{
    return reinterpret_cast<re_program_node*>(gcb->re_placeholder);
}
// True when regexp warnings are enabled for the current statement.
bool re_warn_enabled(PERLGCB* gcb);  // [nojump]

// The warnings and the error of a compile, held in its entry's frame
// (re_compile_pattern) while the parser and the optimiser run: they run no
// program code of their own. Each warning is tested for its category and
// formatted where it arises, and held in order; the entry gives them all
// once the optimiser is done (and before the debug dump, before a call
// that runs code mid-compile, before the UTF-8 recompile), and, when an
// error ends the compile, before it raises the error, whose text is made
// where it arose. A warning made fatal, or a warn hook that dies, thus
// wins over a later error, as when each warning was given at once.
struct re_held_warning {
    int32_t category;        // the warning's, or RE_HELD_TRACE
    char digit;              // the number scan's %c argument
    const char* format;      // a number scan's format; null: text is the whole warning
    char* text;              // the warning's text (pool block), or null
};
struct re_compile_held {
    re_compile_held* prev;   // the compile this one runs inside (a warn hook's), or null
    JumpEnv* env;            // the entry's environment: a raised error goes there
    re_held_warning* items;  // pool block of room items
    uint32_t count;          // warnings held
    uint32_t given;          // of them, given already
    uint32_t room;
    char* error;             // text of the error raised (pool block), or null
    re_compiled* record;     // the record the emit pass writes, until the entry has handed it over
    char* listing;           // the UTF-8 class listing being written (pool block)
    uint64_t listing_len;
    uint64_t listing_room;
};
// The character of a UTF-8 pattern at p, as utf8_decode reads it, with
// its warning of a malformed character held.
uint64_t re_pattern_char(PERLGCB* gcb, const char* p, const char* end, int64_t* consumed);  // [oom]
// A trace line of the optimiser (debug flag), held among the warnings so
// that the trace stream keeps their order.
constexpr int32_t RE_HELD_TRACE = -1;
__attribute__((format(printf, 2, 3))) void re_trace_held(PERLGCB* gcb, const char* fmt, ...);  // [oom]
// Appends bytes to the held listing.
void re_listing_append(PERLGCB* gcb, const char* text, uint64_t len);  // [oom]
// The parser's and the optimiser's check of the native stack left: running
// short is an error of the compile, raised after the warnings before it.
[[noreturn]] void re_fail_stack(PERLGCB* gcb);  // [jumps]
inline void re_stack_check(PERLGCB* gcb)  // [jumps]
{
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < gcb->stack_floor) [[unlikely]]
        re_fail_stack(gcb);
}

// Error forms; none returns. at is the place of the HERE mark. In a compile
// the error is held (re_compile_held) and raised by the entry.
[[noreturn]] void re_fail_plain(PERLGCB* gcb, const char* message);  // [jumps]
[[noreturn]] void re_fail_at(PERLGCB* gcb, const char* at, const char* message);  // [jumps]
// The form with arguments: message is the template already expanded.
[[noreturn]] void re_fail_formatted(PERLGCB* gcb, const char* at, const char* tmpl, const char* message);  // [jumps]
// The form with arguments, formatting the template itself (kept out of the
// parser's recursive frames).
[[noreturn]] __attribute__((noinline, format(printf, 3, 4))) void re_fail_fmt(PERLGCB* gcb, const char* at,
                                                                            const char* fmt, ...);  // [jumps]
__attribute__((noinline, format(printf, 3, 4))) void re_warn_fmt(PERLGCB* gcb, const char* at, const char* fmt, ...);  // [oom]
// A warning of the regexp category in the position form.
void re_warn_at(PERLGCB* gcb, const char* at, const char* message);  // [oom]

// The number of an escape, as scan_hexadecimal (hex) or scan_octal reads
// it. Its warnings (a digit the base lacks, an overflow, a non-portable
// value) are held in each pass that reads the escape: the one-pass try
// leaves the pattern to both passes when one of them might warn.
double re_scan_number(PERLGCB* gcb, bool hex, const char* p, uint64_t len, uint64_t* consumed);  // [oom]

re_program_node* re_emit_node(PERLGCB* gcb, uint8_t op);  // [nojump]
re_program_node* re_emit_arg_node(PERLGCB* gcb, uint8_t op, uint32_t arg);  // [nojump]
// Writes the UTF-8 form of cp at dest (emit pass) and gives its length.
int32_t re_emit_uni(PERLGCB* gcb, uint32_t cp, char* dest);  // [nojump]
void re_link_tail(PERLGCB* gcb, re_program_node* p, re_program_node* target);  // [nojump]
void re_link_branch_tail(PERLGCB* gcb, re_program_node* p, re_program_node* target);  // [nojump]
void re_insert_operand(PERLGCB* gcb, uint8_t op, re_program_node* operand);  // [nojump]

const char* re_next_token(PERLGCB* gcb);  // [jumps]
const char* re_skip_whitespace(PERLGCB* gcb, const char* p, const char* end);  // [nojump]
bool re_is_curly(PERLGCB* gcb, const char* p);  // [nojump]

re_program_node* re_parse_group(PERLGCB* gcb, int32_t paren, int32_t* flags_out);  // [runs]
re_program_node* re_parse_piece(PERLGCB* gcb, int32_t* flags_out, int32_t first);  // [runs]
re_program_node* re_parse_atom(PERLGCB* gcb, int32_t* flags_out);  // [runs]
re_program_node* re_parse_class(PERLGCB* gcb);  // [jumps]
re_program_node* re_parse_class_utf8(PERLGCB* gcb);  // [jumps]
int32_t re_parse_posix_class(PERLGCB* gcb, int32_t value);  // [jumps]
void re_check_posix_syntax(PERLGCB* gcb);  // [jumps]

// The optimiser over the finished program.
void re_optimize(PERLGCB* gcb, re_compiled* rx);  // [jumps]
// The dump of a finished program and the summary line.
void re_dump_program(PERLGCB* gcb, re_compiled* rx);  // [runs]
// The description of a node into a bounded buffer.
void re_describe_to(PERLGCB* gcb, char* out, size_t size, re_program_node* node);  // [runs]
// That of a byte class node (ANYOF), the optimiser's synthetic start class
// among them.
void re_describe_class_to(PERLGCB* gcb, char* out, size_t size, const re_class_node* cl);  // [nojump]
// Start-class operations of the optimiser.
void re_class_init(PERLGCB* gcb, re_class_node* cl);  // [nojump]
void re_class_init_locale(PERLGCB* gcb, re_class_node* cl);  // [nojump]
void re_class_set_all(PERLGCB* gcb, re_class_node* cl);  // [nojump]
void re_class_and(re_class_node* cl, const re_class_node* with);  // [nojump]
void re_class_or(PERLGCB* gcb, re_class_node* cl, const re_class_node* with);  // [nojump]
