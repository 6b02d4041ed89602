// What the matcher and the match driver share: the character tests of the
// class and boundary nodes (over the host's tables, by the locale rule and
// on UTF-8 text), the step over one character of the subject and the
// decoding at a position, the UTF-8 mode of the match, and the trace test
// with the lines both write around an attempt.
#pragma once

#include <bit>
#include <type_traits>

#include "prxre.h"
#include "prxredoor.h"
#include "prxutf8.h"

// The byte tests of the class nodes: the host's, and the locale rule that
// takes only ASCII bytes as word characters.
inline bool re_is_word(uint32_t c) { return host_is_word(c); }  // [nojump]
inline bool re_is_word_lc(uint32_t c) { return c < 0x80 && host_is_word(c); }  // [nojump]
inline bool re_is_space(uint32_t c) { return host_is_space(c); }  // [nojump]
inline bool re_is_digit(uint32_t c) { return host_is_digit(c); }  // [nojump]

inline bool re_utf8_mode(PERLGCB* gcb) { return gcb->re_match_flags & RF_UTF8; }  // [nojump]

// Trace lines of a backtracking scope: opened at level, and given up with
// the stack grown from level to top. Kept out of line: only the trace
// calls them.
void re_trace_scope_set(PERLGCB* gcb, int32_t level);  // [jumps]
void re_trace_scope_clear(PERLGCB* gcb, int32_t level, int32_t top);  // [jumps]

// ---- characters of a UTF-8 subject
//
// A character is either a whole sequence (a lead byte and the continuation
// bytes its length asks for, all before the end) or a single byte: a stray
// continuation byte, or a lead byte whose sequence is cut off by the end or
// by a byte that is not a continuation. Every forward and backward step of
// the engine goes by this rule, so the two are exact inverses and never
// leave the subject, whatever bytes it holds.

inline bool re_is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }  // [nojump]

// Bytes of the character at p (p < end).
inline int32_t re_char_len(const char* p, const char* end)  // [nojump]
{
    uint8_t b = static_cast<uint8_t>(*p);
    if (b < 0xC0)
        return 1;
    int32_t n = utf8_skip_of(b);
    if (n > end - p)
        return 1;
    for (int32_t i = 1; i < n; i++)
        if (!re_is_continuation(static_cast<uint8_t>(p[i])))
            return 1;
    return n;
}

// The same within the subject of the match.
inline int32_t re_char_skip(PERLGCB* gcb, const char* p) { return re_char_len(p, gcb->re_subject_end); }  // [nojump]

// The start of the character that ends at p (begin < p <= end): the lead
// byte within 13 bytes before p whose whole sequence ends at p, else p - 1.
// A lead byte left of a run of continuation bytes is a character start
// whenever the forward steps reach it, since no sequence can take it in as
// a continuation.
inline const char* re_char_before(const char* p, const char* begin, const char* end)  // [nojump]
{
    const char* q = p - 1;
    if (!re_is_continuation(static_cast<uint8_t>(*q)))
        return q;
    const char* r = q;
    while (r > begin && p - r < 13 && re_is_continuation(static_cast<uint8_t>(*r)))
        r--;
    if (!re_is_continuation(static_cast<uint8_t>(*r)) && re_char_len(r, end) == p - r)
        return r;
    return q;
}

// The bytes a UTF-8 test may read for the character at p (p < end): p
// itself when the character is whole, else the replacement character
// U+FFFD in buf. A stray byte so matches only what U+FFFD matches, and no
// decoder or class table reads past the subject.
inline const uint8_t* re_whole_char(const char* p, const char* end, uint8_t (&buf)[4])  // [nojump]
{
    if (static_cast<uint8_t>(*p) < 0x80 || re_char_len(p, end) > 1)
        return reinterpret_cast<const uint8_t*>(p);
    buf[0] = 0xEF;
    buf[1] = 0xBF;
    buf[2] = 0xBD;
    buf[3] = 0;
    return buf;
}

// The code point of a whole character at w.
inline uint32_t re_decode_whole(PERLGCB* gcb, const uint8_t* w)  // [runs]
{
    return static_cast<uint32_t>(RUNS(re_door.utf8_decode(gcb, w, utf8_skip_of(*w), nullptr, 0)));
}

// The code point of the character at p, and of the one before p.
inline uint32_t re_decode_at(PERLGCB* gcb, const char* p)  // [runs]
{
    uint8_t buf[4];
    return re_decode_whole(gcb, re_whole_char(p, gcb->re_subject_end, buf));
}
inline uint32_t re_decode_before(PERLGCB* gcb, const char* p)  // [runs]
{
    return re_decode_at(gcb, re_char_before(p, gcb->re_subject_begin, gcb->re_subject_end));
}

// The UTF-8 test of a kind (0 word, 1 space, 2 digit) of the character at
// p: an ASCII character by the host's table, as in a byte pattern; a longer
// one by the interpreter's Unicode table, which is loaded on the first such
// test.
template <uint32_t Kind>
inline bool re_utf8_is(PERLGCB* gcb, const char* p)  // [runs]
{
    uint8_t c = static_cast<uint8_t>(*p);
    uint8_t buf[4];
    if constexpr (Kind == 0)
        return c < 0x80 ? re_is_word(c) : RUNS(re_door.utf8_is_word(gcb, re_whole_char(p, gcb->re_subject_end, buf)));
    else if constexpr (Kind == 1)
        return c < 0x80 ? re_is_space(c) : RUNS(re_door.utf8_is_space(gcb, re_whole_char(p, gcb->re_subject_end, buf)));
    else
        return c < 0x80 ? re_is_digit(c) : RUNS(re_door.utf8_is_digit(gcb, re_whole_char(p, gcb->re_subject_end, buf)));
}

// The locale test of a kind of a code point: ASCII by the host table,
// 0x80-0xFF never, above by Unicode.
template <uint32_t Kind>
inline bool re_lc_is(PERLGCB* gcb, uint32_t c)  // [runs]
{
    if constexpr (Kind == 0)
        return c < 0x80 ? re_is_word(c) : c < 0x100 ? false : RUNS(re_door.uni_is_word(gcb, c)) != 0;
    else if constexpr (Kind == 1)
        return c < 0x80 ? re_is_space(c) : c < 0x100 ? false : RUNS(re_door.uni_is_space(gcb, c)) != 0;
    else
        return c < 0x80 ? re_is_digit(c) : c < 0x100 ? false : RUNS(re_door.uni_is_digit(gcb, c)) != 0;
}

// The word test of the byte boundary nodes (BOUND, NBOUND and their L
// forms), for the matcher and the start-class scan alike: of the byte c.
inline bool re_word_byte(uint8_t c, bool locale) { return locale ? re_is_word_lc(c) : re_is_word(c); }  // [nojump]
// The word test of the UTF-8 boundary nodes: of a code point, and of the
// character at p.
inline bool re_word_cp(PERLGCB* gcb, uint32_t c, bool locale)  // [runs]
{
    return locale ? re_lc_is<0>(gcb, c) : c < 0x80 ? re_is_word(c) : RUNS(re_door.uni_is_word(gcb, c)) != 0;
}
inline bool re_word_at(PERLGCB* gcb, const char* p, bool locale)  // [runs]
{
    return locale ? re_lc_is<0>(gcb, re_decode_at(gcb, p)) : re_utf8_is<0>(gcb, p);
}

// ---- the class nodes' one test
//
// Every place that asks whether a class node accepts the character at a
// position (the matcher's single step, the repeat counter's run and the
// start-class scan) asks re_class_accepts_op, so the three cannot drift
// apart. The class nodes are ANYOF, ANYOFUTF8 and the ALNUM, SPACE and
// DIGIT families with their negations: plain (any byte by the host table),
// L (locale: only bytes below 0x80 can be members), UTF8 and L UTF8.
// The UTF8 forms test a byte below 0x80 by the host table, as the plain
// form does, and a longer character by the interpreter's word, space or
// digit table; the L UTF8 forms decode, and a code point from 0x80 to 0xFF
// is never a member. The locale forms taint the match: re_class_locale
// says which, and each caller sets the bit once before it tests.

// The class opcodes, for re_with_class_op's dispatch and the callers' case
// labels: those that step over one byte, and the UTF-8 forms.
#define RE_BYTE_CLASS_OPS(X)                                                                                  \
    X(ANYOF) X(ALNUM) X(ALNUML) X(NALNUM) X(NALNUML) X(SPACE) X(SPACEL) X(NSPACE) X(NSPACEL) X(DIGIT)         \
        X(DIGITL) X(NDIGIT) X(NDIGITL)
#define RE_UTF8_CLASS_OPS(X)                                                                                  \
    X(ANYOFUTF8) X(ALNUMUTF8) X(ALNUMLUTF8) X(NALNUMUTF8) X(NALNUMLUTF8) X(SPACEUTF8) X(SPACELUTF8)           \
        X(NSPACEUTF8) X(NSPACELUTF8) X(DIGITUTF8) X(DIGITLUTF8) X(NDIGITUTF8) X(NDIGITLUTF8)
#define RE_CLASS_OPS(X) RE_BYTE_CLASS_OPS(X) RE_UTF8_CLASS_OPS(X)

constexpr bool re_class_op(uint8_t op)  // [nojump]
{
    return op == RE_ANYOF || op == RE_ANYOFUTF8 || (op >= RE_ALNUM && op <= RE_NDIGITLUTF8);
}
// Within the ALNUM..NDIGITLUTF8 rows the low two bits of the distance from
// ALNUM are the form: 0 plain, 1 UTF8, 2 L, 3 L UTF8; the rest is the kind.
static_assert(RE_NALNUM - RE_ALNUM == 4 && RE_NDIGITLUTF8 - RE_ALNUM == 23 && RE_DIGITL - RE_ALNUM == 18);
constexpr bool re_class_locale(uint8_t op) { return op >= RE_ALNUM && op <= RE_NDIGITLUTF8 && ((op - RE_ALNUM) & 2); }  // [nojump]
// Whether the node steps over a UTF-8 character (else over one byte).
constexpr bool re_class_utf8(uint8_t op)  // [nojump]
{
    return op == RE_ANYOFUTF8 || (op >= RE_ALNUM && op <= RE_NDIGITLUTF8 && ((op - RE_ALNUM) & 1));
}

// The two lists hold every class opcode once, each by its form.
#define RE_CLASS_BYTE_FORM(name) +(re_class_op(RE_##name) && !re_class_utf8(RE_##name))
#define RE_CLASS_UTF8_FORM(name) +(re_class_op(RE_##name) && re_class_utf8(RE_##name))
static_assert(0 RE_BYTE_CLASS_OPS(RE_CLASS_BYTE_FORM) == 13 && 0 RE_UTF8_CLASS_OPS(RE_CLASS_UTF8_FORM) == 13 &&
              RE_NDIGITLUTF8 - RE_ALNUM + 1 + 2 == 26);
#undef RE_CLASS_BYTE_FORM
#undef RE_CLASS_UTF8_FORM

// What a UTF-8 class's record knows of code point c without its swash: 1
// listed, 0 not, -1 only the swash can say (re_utf8_class).
inline int32_t re_utf8_class_known(const re_utf8_class* cls, uint32_t c)  // [nojump]
{
    const uint32_t* ranges = re_utf8_class_pairs(cls);
    for (uint32_t i = 0; i < cls->range_count; i++)
        if (c >= ranges[2 * i] && c <= ranges[2 * i + 1])
            return 1;
    if (cls->properties || (cls->named && c >= 0x80))
        return -1;
    for (uint32_t named = cls->named; named; named &= named - 1)
        if (re_named_class_holds(std::countr_zero(named), c, false))
            return 1;
    return 0;
}
// Whether the class lists code point c, whose whole character is at w:
// from the record where it knows, else from the swash, made now when the
// class has none yet.
bool re_utf8_class_lists(PERLGCB* gcb, re_utf8_class* cls, const uint8_t* w, uint32_t c);  // [runs]

template <uint8_t Op>
[[gnu::always_inline]] inline bool re_class_accepts_op(PERLGCB* gcb, const re_program_node* node, const char* p)  // [runs]
{
    uint8_t c = static_cast<uint8_t>(*p);
    if constexpr (Op == RE_ANYOF) {
        const re_class_node* cl = reinterpret_cast<const re_class_node*>(node);
        return cl->flags == 0 ? re_bitmap_test(cl->bitmap, c) : re_in_class(gcb, cl, c) != 0;
    } else if constexpr (Op == RE_ANYOFUTF8) {
        // A class without flags answers an ASCII character from its record.
        uint32_t arg = re_arg(node);
        if ((arg & 0xFFFF) == 0 && c < 0x80) {
            int32_t known = re_utf8_class_known(static_cast<const re_utf8_class*>(gcb->re_data->data[arg >> 16]), c);
            if (known >= 0)
                return known != 0;
        }
        return re_in_class_utf8(gcb, const_cast<re_program_node*>(node), reinterpret_cast<const uint8_t*>(p)) != 0;
    } else {
        static_assert(re_class_op(Op));
        constexpr uint32_t row = Op - RE_ALNUM;
        constexpr uint32_t kind = row >> 3;  // 0 word, 1 space, 2 digit
        constexpr bool negated = row & 4;
        constexpr bool utf8 = row & 1;
        constexpr bool locale = row & 2;
        auto byte_test = [](uint32_t b) {  // [nojump]
            return kind == 0 ? re_is_word(b) : kind == 1 ? re_is_space(b) : re_is_digit(b);
        };
        bool in;
        if (c < 0x80)
            in = byte_test(c);
        else if constexpr (!utf8)
            in = !locale && byte_test(c);
        else if constexpr (locale)
            in = re_lc_is<kind>(gcb, re_decode_at(gcb, p));
        else
            in = re_utf8_is<kind>(gcb, p);
        return in != negated;
    }
}

// Calls f with the opcode of a class node as a compile-time constant
// (std::integral_constant), so that each caller's loop is built once per
// opcode with the test inlined; f's result is returned. Not for other
// opcodes.
template <class F>
[[gnu::always_inline]] inline auto re_with_class_op(uint8_t op, F&& f)  // [runs]
{
    switch (op) {
#define RE_CLASS_DISPATCH(name) \
    case RE_##name:             \
        return f(std::integral_constant<uint8_t, RE_##name>{});
        RE_CLASS_OPS(RE_CLASS_DISPATCH)
#undef RE_CLASS_DISPATCH
    default:
        __builtin_unreachable();
    }
}

// re_with_class_op for an opcode of RE_BYTE_CLASS_OPS only: its tests read
// one byte by the tables and never reach the interpreter.
template <class F>
[[gnu::always_inline]] inline auto re_with_byte_class_op(uint8_t op, F&& f)  // [nojump]
{
    switch (op) {
#define RE_CLASS_DISPATCH(name) \
    case RE_##name:             \
        return f(std::integral_constant<uint8_t, RE_##name>{});
        RE_BYTE_CLASS_OPS(RE_CLASS_DISPATCH)
#undef RE_CLASS_DISPATCH
    default:
        __builtin_unreachable();
    }
}

// Whether class node accepts the character at p (p below the subject end).
inline bool re_class_accepts(PERLGCB* gcb, const re_program_node* node, const char* p)  // [runs]
{
    return re_with_class_op(node->type, [&](auto op) { return re_class_accepts_op<decltype(op)::value>(gcb, node, p); });  // [runs]
}
