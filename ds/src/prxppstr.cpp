// The string built-ins: length, substr, vec, index, rindex, sprintf, ord,
// chr, crypt, ucfirst, lcfirst, uc, lc and quotemeta. Positions count
// characters in UTF-8 mode and bytes otherwise.
#include <cstring>

#include "prxio.h"
#include "prxpool.h"
#include "prxpp.h"
#include "prxsearch.h"
#include "prxuni.h"
#include "prxutf8.h"

namespace {

// A position operand in the 32-bit range the string ops compute in; *past
// (when asked) tells whether the operand's number lies beyond it.
inline int32_t position_value(PERLGCB* gcb, SV* sv, bool* past = nullptr)
{
    return past ? RUNS(sv_to_int32_checked(gcb, sv, past)) : RUNS(sv_to_int32(gcb, sv));
}

inline int32_t clamp_length(uint64_t n) { return n > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n); }

// Whether the op is used as an lvalue: a modifying context, or the return
// of a sub called as an lvalue sub.
bool lvalue_use(PERLGCB* gcb, const OP* op)
{
    return (op->op_flags & OPf_MOD) || ((op->op_private & OPpMAYBE_LVSUB) && cx_lvalue_sub(gcb));
}

// Makes the target an lvalue of kind ('x' substr, 'v' vec) that stands for
// (offset, length) of the value; the target holds one reference of it.
void make_lvalue(PERLGCB* gcb, SV* targ, char kind, SV* of, int64_t offset, int64_t length)
{
    if (sv_type(targ) < SVt_PVLV) {
        sv_upgrade_body(gcb, targ, SVt_PVLV);
        sv_add_magic(gcb, targ, nullptr, kind, nullptr, 0);
    }
    PVLV* lv = static_cast<PVLV*>(targ->any);
    lv->type = kind;
    if (lv->targ != of) {
        SV* old = lv->targ;
        lv->targ = sv_refinc(of);
        RUNS(sv_release(gcb, old));
    }
    lv->targoff = static_cast<uint64_t>(offset);
    lv->targlen = static_cast<uint64_t>(length);
}

// A target's taint and UTF-8 flag cleared before it is set.
void fresh_target(PERLGCB* gcb, SV* targ)
{
    if (gcb->tainting)
        sv_clear_taint(gcb, targ);
    targ->flags &= ~SVf_UTF8;
}

// Keeps only the string of a value, with its UTF-8 flag.
void string_only_keep_utf8(SV* sv)
{
    sv->flags &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_ROK | SVf_IsUV | SVf_OVERLOAD);
    sv->flags |= SVf_POK | SVp_POK;
}

inline uint8_t host_upper(uint8_t c) { return g_host_vector->upper[c]; }
inline uint8_t host_lower(uint8_t c) { return g_host_vector->lower[c]; }

// The locale marking of the case ops: the statement becomes tainted, and the
// value too when taint checks are on.
void locale_taint(PERLGCB* gcb, SV* sv)
{
    gcb->tainted = 1;
    if (gcb->tainting)
        sv_mark_tainted(gcb, sv);
}

// One character of a UTF-8 source, copied: its decode may warn, and its
// mapping looks it up through code (the Unicode tables); the warning's hook
// or that code may change or free the source. Bytes past the source's end
// read as NULs, as its terminator would.
struct CharCopy {
    uint8_t bytes[14];
    uint64_t len;  // the bytes taken, at most 13: the longest encoding
};
inline CharCopy copy_char(const uint8_t* s, uint64_t avail)
{
    CharCopy c{};
    c.len = avail < 13 ? avail : 13;
    std::memcpy(c.bytes, s, c.len);
    return c;
}

// The value a case op works on in place: the operand itself when it is a
// pad temporary that may be written, else the target holding a copy of it
// (which then replaces the operand). Either way a plain string.
SV* case_subject(PERLGCB* gcb, OP* op, uint8_t** s, uint64_t* len)
{
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    if (!(sv->flags & SVs_PADTMP) || (sv->flags & SVf_READONLY)) {
        SV* targ = pp_pad_target(gcb, op);
        targ->flags &= ~SVf_UTF8;
        RUNS(sv_assign(gcb, targ, sv));
        sv = targ;
        *pp_sp(gcb) = targ;
    }
    *s = reinterpret_cast<uint8_t*>(RUNS(sv_force_string(gcb, sv, len)));
    return sv;
}

// ucfirst and lcfirst: upper maps the first character to title case.
OP* first_case(PERLGCB* gcb, bool upper)
{
    OP* op = gcb->op;
    SV* sv = *pp_sp(gcb);
    bool locale = op->op_private & OPpLOCALE;
    uint64_t len = 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, sv, &len)));
    if (pp_utf8_mode(gcb, sv) && len && s[0] >= 0xC0 && s[0] <= 0xFD) {
        int64_t ulen = 0;
        CharCopy c = copy_char(s, len);
        uint64_t cp = RUNS(utf8_decode(gcb, c.bytes, c.len, &ulen, 0));
        uint64_t mapped;
        if (locale) {
            locale_taint(gcb, sv);
            if (cp < 256)
                mapped = upper ? host_upper(static_cast<uint8_t>(cp)) : host_lower(static_cast<uint8_t>(cp));
            else
                mapped = upper ? RUNS(uni_to_title(gcb, static_cast<uint32_t>(cp))) : RUNS(uni_to_lower(gcb, static_cast<uint32_t>(cp)));
        } else {
            mapped = upper ? RUNS(utf8_to_title(gcb, c.bytes)) : RUNS(utf8_to_lower(gcb, c.bytes));
        }
        uint8_t buf[14];
        uint64_t tculen = static_cast<uint64_t>(utf8_encode(gcb, buf, mapped) - buf);
        uint64_t old = ulen <= 0 ? 1 : (static_cast<uint64_t>(ulen) > len ? len : static_cast<uint64_t>(ulen));
        // The source may have moved, or shrunk, while the character was
        // mapped (the mapping runs code).
        s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, sv, &len)));
        if (old > len)
            old = len;
        if (!(sv->flags & SVs_PADTMP) || tculen != old || (sv->flags & SVf_READONLY)) {
            SV* targ = pp_pad_target(gcb, op);
            if (targ == sv) {
                SV* copy = sv_make_temporary(gcb, RUNS(sv_new_copy(gcb, sv)));
                s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, copy, &len)));
            }
            RUNS(sv_set_bytes(gcb, targ, reinterpret_cast<const char*>(buf), tculen));
            RUNS(sv_append_bytes(gcb, targ, reinterpret_cast<const char*>(s) + old, len - old));
            targ->flags |= SVf_UTF8;
            *pp_sp(gcb) = targ;
            sv = targ;
        } else {
            uint8_t* d = reinterpret_cast<uint8_t*>(RUNS(sv_force_string(gcb, sv, &len)));
            xk_copy(buf, d, static_cast<int32_t>(tculen));
        }
    } else {
        uint8_t* d = nullptr;
        sv = RUNS(case_subject(gcb, op, &d, &len));
        if (len && *d) {
            if (locale)
                locale_taint(gcb, sv);
            *d = upper ? host_upper(*d) : host_lower(*d);
        }
    }
    RUNS(pp_set_magic(gcb, sv));
    return op->op_next;
}

// uc and lc.
OP* whole_case(PERLGCB* gcb, bool upper)
{
    OP* op = gcb->op;
    SV* sv = *pp_sp(gcb);
    bool locale = op->op_private & OPpLOCALE;
    if (pp_utf8_mode(gcb, sv)) {
        SV* targ = pp_pad_target(gcb, op);
        uint64_t len = 0;
        RUNS(sv_text(gcb, sv, &len));
        if (!len) {
            RUNS(sv_set_bytes(gcb, targ, "", 0));
        } else {
            // The source is read from a copy when it is the target itself.
            SV* src = sv;
            if (targ == sv)
                src = sv_make_temporary(gcb, RUNS(sv_new_copy(gcb, sv)));
            if (locale)
                locale_taint(gcb, targ);
            uint64_t size = 2 * len + 1;
            uint64_t at = 0;
            RUNS(sv_set_bytes(gcb, targ, "", 0));
            RUNS(sv_grow_buffer(gcb, targ, size));
            for (uint64_t pos = 0; pos < len;) {
                // Read again each time: mapping a character runs code, which
                // may move or shorten the source.
                const uint8_t* s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, src, &len))) + pos;
                if (pos >= len)
                    break;
                int64_t ulen = 0;
                CharCopy c = copy_char(s, len - pos);
                uint64_t mapped;
                if (locale) {
                    uint64_t cp = RUNS(utf8_decode(gcb, c.bytes, c.len, &ulen, 0));
                    if (cp < 256)
                        mapped = upper ? host_upper(static_cast<uint8_t>(cp)) : host_lower(static_cast<uint8_t>(cp));
                    else
                        mapped = upper ? RUNS(uni_to_upper(gcb, static_cast<uint32_t>(cp)))
                                       : RUNS(uni_to_lower(gcb, static_cast<uint32_t>(cp)));
                } else {
                    RUNS(utf8_decode(gcb, c.bytes, c.len, &ulen, 0));
                    mapped = upper ? RUNS(utf8_to_upper(gcb, c.bytes)) : RUNS(utf8_to_lower(gcb, c.bytes));
                }
                pos += ulen <= 0 ? 1 : (static_cast<uint64_t>(ulen) > len - pos ? len - pos : static_cast<uint64_t>(ulen));
                // A mapped character may be longer than its source: keep room
                // for the longest encoding.
                if (at + 13 + 1 > size) {
                    size = at + 13 + 1 + (len - pos) * 2;
                    RUNS(sv_grow_buffer(gcb, targ, size));
                }
                uint8_t* d = reinterpret_cast<uint8_t*>(sv_pv(targ)) + at;
                at += static_cast<uint64_t>(utf8_encode(gcb, d, mapped) - d);
            }
            sv_pv(targ)[at] = 0;
            sv_cur(targ) = at;
            targ->flags |= SVf_UTF8;
        }
        *pp_sp(gcb) = targ;
        sv = targ;
    } else {
        uint8_t* d = nullptr;
        uint64_t len = 0;
        sv = RUNS(case_subject(gcb, op, &d, &len));
        if (len) {
            if (locale)
                locale_taint(gcb, sv);
            for (uint64_t i = 0; i < len; i++)
                d[i] = upper ? host_upper(d[i]) : host_lower(d[i]);
        }
    }
    RUNS(pp_set_magic(gcb, sv));
    return op->op_next;
}

}  // namespace

OP* pp_length(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* sv = *pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    uint64_t n = pp_utf8_mode(gcb, sv) ? RUNS(sv_char_length(gcb, sv)) : RUNS(sv_byte_length(gcb, sv));
    RUNS(sv_set_int(gcb, targ, static_cast<int64_t>(n)));
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

OP* pp_substr(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* targ = pp_pad_target(gcb, op);
    bool lvalue = lvalue_use(gcb, op);
    int32_t nargs = op_arg_count(op, OPpARG_COUNT_STR);
    fresh_target(gcb, targ);

    SV** sp = pp_sp(gcb);
    // Reading the position, the length or the replacement may run program
    // text that drops the string or changes the replacement: all are held
    // and the replacement is read once, first.
    bool read_once = sv_hold_while_read(gcb, nullptr, sp - (nargs - 1), nargs);
    if (read_once && nargs > 3)
        RUNS(sv_read_each_once(gcb, sp, 1, ReadOnce::text));
    SV* repl_sv = nullptr;
    int32_t len = 0;
    bool len_past = false, pos_past = false;
    if (nargs > 3)
        repl_sv = *sp--;
    if (nargs > 2)
        len = RUNS(position_value(gcb, *sp--, &len_past));
    int32_t pos = RUNS(position_value(gcb, *sp--, &pos_past));
    SV* sv = *sp;
    pp_put_sp(gcb, sp - 1);

    const char* repl = nullptr;
    uint64_t repl_len = 0;
    bool repl_utf8 = false;
    SV* repl_copy = nullptr;
    if (repl_sv) {
        repl = RUNS(sv_text(gcb, repl_sv, &repl_len));
        repl_utf8 = pp_utf8_mode(gcb, repl_sv) && repl_len;
        if (repl_utf8 && !pp_utf8_mode(gcb, sv)) {
            RUNS(sv_become_utf8(gcb, sv));
        } else if (pp_utf8_mode(gcb, sv) && !repl_utf8) {
            repl_copy = RUNS(sv_new_copy(gcb, repl_sv));
            RUNS(sv_convert_to_utf8(gcb, repl_copy));
            repl = RUNS(sv_text(gcb, repl_copy, &repl_len));
        }
    }

    bool utf8 = pp_utf8_mode(gcb, sv);
    uint64_t bytes = 0;
    const char* tmps = RUNS(sv_text(gcb, sv, &bytes));
    int64_t cur = clamp_length(utf8 ? RUNS(sv_char_length(gcb, sv)) : bytes);
    int64_t base = pp_array_base(gcb);
    // An operand past the 32-bit range arrives saturated at the bound. A
    // start past it lies beyond every string's end; one before it is so far
    // before the string's start that the end a forward length gives from
    // the bound is not the end named, and that part counts as outside. A
    // forward length past it reaches the string's end from any start.
    int64_t p = pos, rem, fail;
    if (p >= base) {
        p -= base;
        rem = cur - p;
        fail = pos_past ? -1 : rem;
        if (nargs > 2) {
            if (len < 0) {
                rem += len;
                if (rem < 0)
                    rem = 0;
            } else if (rem > len) {
                rem = len;
            }
        }
    } else {
        p += cur;
        if (nargs < 3)
            rem = cur;
        else if (pos_past && len >= 0)
            rem = -1;
        else if (len >= 0)
            rem = len_past || p + len > cur ? cur : p + len;
        else
            rem = cur + len < p ? p : cur + len;
        if (p < 0)
            p = 0;
        fail = rem;
        rem -= p;
    }

    if (fail < 0) {
        RUNS(sv_release(gcb, repl_copy));
        if (lvalue || repl_sv)
            fatal_error(gcb, "substr outside of string");
        if (warn_enabled(gcb, WARN_SUBSTR))
            RUNS(category_warning(gcb, WARN_SUBSTR, "substr outside of string"));
        pp_push_one(gcb, pp_sp(gcb), &gcb->sv_undef);
        return op->op_next;
    }

    int32_t boff = static_cast<int32_t>(p), blen = static_cast<int32_t>(rem);
    if (utf8)
        RUNS(sv_pos_char_to_byte(gcb, sv, &boff, &blen));
    tmps = RUNS(sv_text(gcb, sv, &bytes));
    RUNS(sv_set_bytes(gcb, targ, tmps + boff, static_cast<uint64_t>(blen)));
    if (utf8)
        targ->flags |= SVf_UTF8;
    if (repl_sv) {
        RUNS(sv_insert(gcb, sv, static_cast<uint64_t>(boff), static_cast<uint64_t>(blen), repl, repl_len));
    } else if (lvalue) {
        if (!(sv->flags & SVs_GMG)) {
            if (sv->flags & SVf_ROK) {
                uint64_t n = 0;
                RUNS(sv_force_string(gcb, sv, &n));
                if (warn_enabled(gcb, WARN_SUBSTR))
                    RUNS(category_warning(gcb, WARN_SUBSTR, "Attempt to use reference as lvalue in substr"));
            }
            if (sv_ok(sv))
                string_only_keep_utf8(sv);
            else
                RUNS(sv_set_bytes(gcb, sv, "", 0));
        }
        // The lvalue keeps character positions: its magic converts them
        // to bytes whenever it reads or writes a UTF-8 string.
        RUNS(make_lvalue(gcb, targ, 'x', sv, p, rem));
    }
    RUNS(sv_release(gcb, repl_copy));
    pp_push_one(gcb, pp_sp(gcb), targ);
    return op->op_next;
}

OP* pp_vec(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* targ = pp_pad_target(gcb, op);
    bool lvalue = lvalue_use(gcb, op);
    SV** sp = pp_sp(gcb);
    // Reading the width or the offset may run program text that drops the
    // string, which waits on the stack.
    if (sv_runs_code_when_read(sp[0]) || sv_runs_code_when_read(sp[-1]))
        sv_hold_while_read(gcb, nullptr, sp - 2, 3);
    int32_t bits = RUNS(position_value(gcb, sp[0]));
    bool past = false;
    int32_t offset = RUNS(position_value(gcb, sp[-1], &past));
    SV* src = sp[-2];
    pp_put_sp(gcb, sp - 3);
    if (gcb->tainting)
        sv_clear_taint(gcb, targ);
    // The lvalue keeps an offset past the 32-bit range past it, so that a
    // write refuses it rather than land at the bound (a negative one is
    // refused as it is).
    if (lvalue)
        RUNS(make_lvalue(gcb, targ, 'v', src, past && offset > 0 ? int64_t{INT32_MAX} + 1 : offset, bits));
    RUNS(sv_set_uint(gcb, targ, do_vec_read(gcb, src, offset, bits)));
    pp_push_one(gcb, pp_sp(gcb), targ);
    return op->op_next;
}

namespace {

// The result of index and rindex: the found place in big's text (null for
// none, giving -1) as a character position when big is UTF-8, plus the
// array base, set in the target and pushed.
OP* push_position(PERLGCB* gcb, OP* op, SV* targ, SV* big, const char* text, const char* found, bool utf8,
                  int32_t base)
{
    int32_t result = found ? clamp_length(static_cast<uint64_t>(found - text)) : -1;
    if (result > 0 && utf8)
        RUNS(sv_pos_b2u(gcb, big, &result));
    RUNS(sv_set_int(gcb, targ, static_cast<int64_t>(result) + base));
    RUNS(pp_set_magic(gcb, targ));
    pp_push_one(gcb, pp_sp(gcb), targ);
    return op->op_next;
}

// The searched and the sought string of index and rindex are read one after
// the other: when reading either runs program text, which may change or
// free the other, both are held and read once into plain strings first.
void read_both_once(PERLGCB* gcb, SV** big, SV** little)
{
    SV* both[2] = {*big, *little};
    if (!sv_hold_while_read(gcb, nullptr, both, 2))
        return;
    RUNS(sv_read_each_once(gcb, both, 2, ReadOnce::text));
    *big = both[0];
    *little = both[1];
}

// A string index and rindex search in or for, and its text.
struct search_text {
    SV* sv;
    char* text;
    uint64_t len;
};

// The byte one of the two is replaced by a temporary holding its text as
// UTF-8 text.
void search_bytes_as_utf8(PERLGCB* gcb, search_text& big, search_text& little)
{
    search_text& bytes = (big.sv->flags & SVf_UTF8) ? little : big;
    SV* copy = sv_make_temporary(gcb, sv_new_from_bytes(gcb, bytes.text, bytes.len));
    RUNS(sv_convert_to_utf8(gcb, copy));
    bytes.sv = copy;
    bytes.text = RUNS(sv_text(gcb, copy, &bytes.len));
}

// index and rindex compare characters: when one of the two is UTF-8 text
// and the other is not, the byte one is searched in or for as UTF-8 text,
// so that the search and its positions count characters. Both texts have
// been read, so that each value's flags are its own.
inline void search_as_characters(PERLGCB* gcb, search_text& big, search_text& little)
{
    if (((big.sv->flags ^ little.sv->flags) & SVf_UTF8) && !pp_bytes_hint(gcb))
        search_bytes_as_utf8(gcb, big, little);
}

}  // namespace

OP* pp_index(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* targ = pp_pad_target(gcb, op);
    SV** sp = pp_sp(gcb);
    int32_t base = pp_array_base(gcb);
    int64_t offset = 0;
    if (op_arg_count(op, OPpARG_COUNT_STR) >= 3)
        offset = static_cast<int64_t>(RUNS(position_value(gcb, *sp--))) - base;
    SV* little = *sp--;
    SV* big = *sp;
    pp_put_sp(gcb, sp - 1);
    RUNS(read_both_once(gcb, &big, &little));
    search_text b{big, nullptr, 0}, l{little, nullptr, 0};
    b.text = RUNS(sv_text(gcb, big, &b.len));
    l.text = RUNS(sv_text(gcb, little, &l.len));
    RUNS(search_as_characters(gcb, b, l));
    bool utf8 = pp_utf8_mode(gcb, b.sv);
    if (offset > 0 && utf8) {
        int32_t o = clamp_length(static_cast<uint64_t>(offset));
        RUNS(sv_pos_char_to_byte(gcb, b.sv, &o, nullptr));
        offset = o;
    }
    if (offset < 0)
        offset = 0;
    else if (static_cast<uint64_t>(offset) > b.len)
        offset = static_cast<int64_t>(b.len);
    char* found = boyer_moore_search_value(gcb, b.text + offset, b.text + b.len, l.sv, l.text, l.len);
    return push_position(gcb, op, targ, b.sv, b.text, found, utf8, base);
}

OP* pp_rindex(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* targ = pp_pad_target(gcb, op);
    SV** sp = pp_sp(gcb);
    int32_t base = pp_array_base(gcb);
    bool has_pos = op_arg_count(op, OPpARG_COUNT_STR) >= 3;
    int64_t pos = has_pos ? RUNS(position_value(gcb, *sp--)) : 0;
    SV* little = *sp--;
    SV* big = *sp;
    pp_put_sp(gcb, sp - 1);
    RUNS(read_both_once(gcb, &big, &little));
    search_text b{big, nullptr, 0}, l{little, nullptr, 0};
    l.text = RUNS(sv_text(gcb, little, &l.len));
    b.text = RUNS(sv_text(gcb, big, &b.len));
    RUNS(search_as_characters(gcb, b, l));
    bool utf8 = pp_utf8_mode(gcb, b.sv);
    int64_t end;
    if (!has_pos) {
        end = static_cast<int64_t>(b.len);
    } else {
        if (pos > 0 && utf8) {
            int32_t o = static_cast<int32_t>(pos);
            RUNS(sv_pos_char_to_byte(gcb, b.sv, &o, nullptr));
            pos = o;
        }
        end = pos - base + static_cast<int64_t>(l.len);
    }
    if (end < 0)
        end = 0;
    else if (static_cast<uint64_t>(end) > b.len)
        end = static_cast<int64_t>(b.len);
    const char* found = mem_find_last(gcb, b.text, b.text + end, l.text, l.text + l.len);
    return push_position(gcb, op, targ, b.sv, b.text, found, utf8, base);
}

OP* pp_sprintf(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* targ = pp_pad_target(gcb, op);
    int32_t mark = pop_mark(gcb);
    int32_t count = static_cast<int32_t>(gcb->arg_sp - gcb->arg_base) - mark;
    RUNS(do_format_list(gcb, targ, count, gcb->arg_base + mark + 1));
    if (gcb->tainting && sv_is_tainted(gcb, targ))
        gcb->tainted = 1;
    SV** sp = gcb->arg_base + mark;
    RUNS(pp_set_magic(gcb, targ));
    *++sp = targ;
    pp_put_sp(gcb, sp);
    return op->op_next;
}

// join: the value just above the mark separates the values after it; the
// joined target replaces the whole list.
OP* pp_join(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* targ = pp_pad_target(gcb, op);
    int32_t mark = pop_mark(gcb);
    SV** sp = pp_sp(gcb);
    SV** first = gcb->arg_base + mark + 1;
    SV* sep = first <= sp ? *first : &gcb->sv_no;
    if (first > sp)
        first = sp;
    RUNS(do_join_list(gcb, targ, sep, first, sp));
    sp = gcb->arg_base + mark;
    RUNS(pp_set_magic(gcb, targ));
    *++sp = targ;
    pp_put_sp(gcb, sp);
    return op->op_next;
}

OP* pp_ord(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* sv = *pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    uint64_t len = 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, sv, &len)));
    uint64_t value = 0;
    if (len)
        value = pp_utf8_mode(gcb, sv) ? RUNS(utf8_decode(gcb, s, len, nullptr, 0)) : s[0];
    RUNS(sv_set_uint(gcb, targ, value));
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

OP* pp_chr(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* sv = *pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    uint64_t value = (sv->flags & SVf_IOK) && (sv->flags & SVf_IsUV) ? sv_uv(sv) : RUNS(sv_to_uint(gcb, sv));
    if (sv_type(targ) < SVt_PV)
        sv_upgrade_body(gcb, targ, SVt_PV);
    bool bytes = pp_bytes_hint(gcb);
    if (value > 255 && !bytes) {
        uint8_t buf[14];
        uint8_t* end = utf8_encode(gcb, buf, value);
        RUNS(sv_set_bytes(gcb, targ, reinterpret_cast<const char*>(buf), static_cast<uint64_t>(end - buf)));
        targ->flags |= SVf_UTF8;
    } else {
        char byte = static_cast<char>(value & 0xFF);
        RUNS(sv_set_bytes(gcb, targ, &byte, 1));
    }
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

OP* pp_crypt(PERLGCB* gcb) { return die_error(gcb, "The crypt() function is unimplemented due to excessive paranoia."); }

OP* pp_ucfirst(PERLGCB* gcb) { return first_case(gcb, true); }
OP* pp_lcfirst(PERLGCB* gcb) { return first_case(gcb, false); }
OP* pp_uc(PERLGCB* gcb) { return whole_case(gcb, true); }
OP* pp_lc(PERLGCB* gcb) { return whole_case(gcb, false); }

OP* pp_quotemeta(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* sv = *pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    targ->flags &= ~SVf_UTF8;
    uint64_t len = 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, sv, &len)));
    if (!len) {
        RUNS(sv_set_bytes(gcb, targ, "", 0));
    } else {
        bool utf8 = pp_utf8_mode(gcb, sv);
        // The result is built in a block of its own: the operand may be the
        // target itself.
        uint8_t* out = static_cast<uint8_t*>(pool_malloc(gcb, 2 * len + 1));
        int32_t held = op_hold_block(gcb, reinterpret_cast<char*>(out));  // should the store run out of memory
        uint8_t* d = out;
        for (uint64_t i = 0; i < len;) {
            uint8_t c = s[i];
            if (utf8 && (c & 0x80)) {
                uint64_t n = utf8_skip_table[c];
                if (n > len - i)
                    n = len - i;
                xk_copy(s + i, d, static_cast<int32_t>(n));
                d += n;
                i += n;
                continue;
            }
            if (!host_is_alnum(c) && c != '_')
                *d++ = '\\';
            *d++ = c;
            i++;
        }
        RUNS(sv_set_bytes(gcb, targ, reinterpret_cast<const char*>(out), static_cast<uint64_t>(d - out)));
        op_let_go(gcb, held);
        pool_free(gcb, out);
        if (utf8)
            targ->flags |= SVf_UTF8;
    }
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}
