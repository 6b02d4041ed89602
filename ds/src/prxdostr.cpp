// String routines behind the ops: join, the formatted print, vec fields,
// chop and chomp, the bitwise string operators, keys and values, and the
// writing of one value by print.
#include <cmath>
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxlibc.h"
#include "prxpool.h"
#include "prxpp.h"
#include "prxutf8.h"

namespace {

const char no_modify[] = "Modification of a read-only value attempted";

bool utf8_semantics(PERLGCB* gcb, const SV* sv) { return (sv->flags & SVf_UTF8) && !pp_bytes_hint(gcb); }

// The bit-count test of vec: a power of two from 1 to 64.
void check_vec_bits(PERLGCB* gcb, int32_t bits)
{
    if (bits < 1 || bits > 64 || (bits & (bits - 1)))
        fatal_error(gcb, "Illegal number of bits in vec");
}

void warn_vec_64(PERLGCB* gcb)
{
    if (warn_enabled(gcb, WARN_PORTABLE))
        category_warning(gcb, WARN_PORTABLE, "Bit vector size > 32 non-portable");
}

// The chop and chomp of aggregates: each element of an array (missing
// elements and the immortal undef skipped), each value of a hash.
template <class Fn>
bool each_aggregate_value(PERLGCB* gcb, SV* sv, Fn fn)
{
    if (sv_type(sv) == SVt_PVAV) {
        AV* av = sv_as<AV>(sv);
        int32_t max = RUNS(av_highest_index(gcb, av));
        for (int32_t i = 0; i <= max; i++) {
            SV** slot = RUNS(av_fetch_element(gcb, av, i, 0));
            if (slot && *slot && *slot != &gcb->sv_undef)
                RUNS(fn(*slot));
        }
        return true;
    }
    if (sv_type(sv) == SVt_PVHV) {
        HV* hv = sv_as<HV>(sv);
        RUNS(hv_iter_start(gcb, hv));
        while (hash_entry* he = RUNS(hv_iter_advance(gcb, hv)))
            RUNS(fn(hv_entry_value(gcb, hv, he)));
        return true;
    }
    return false;
}

// The stream shows no error after a write.
int32_t stream_ok(PrxStream stream) { return prx_ferror(stream) == 0; }

// Writes bytes; false when nothing could be written.
bool write_bytes(const char* p, uint64_t len, PrxStream stream)
{
    return prx_fwrite(p, 1, static_cast<uint32_t>(len), stream) != 0;
}

// Decodes one character of a string bit operation; a malformed one is fatal.
uint64_t decode_char(PERLGCB* gcb, const uint8_t* s, uint64_t len, int64_t* clen)
{
    uint64_t c = RUNS(utf8_decode(gcb, s, len, clen, UTF8_ALLOW_ANY));
    if (*clen <= 0)
        fatal_error(gcb, "Malformed UTF-8 character");
    return c;
}

}  // namespace

// ---- join and the formatted print --------------------------------------------

void do_join_list(PERLGCB* gcb, SV* targ, SV* sep, SV** first, SV** last)
{
    // The target is emptied before the separator is read again.
    if (sep == targ)
        sep = RUNS(sv_new_temporary_copy(gcb, sep));
    uint64_t seplen = 0;
    RUNS(sv_text(gcb, sep, &seplen));
    int64_t items = last - first;
    uint64_t estimate = items > 1 ? seplen * static_cast<uint64_t>(items - 1) : 0;
    if (sv_type(targ) < SVt_PV)
        sv_upgrade_body(gcb, targ, SVt_PV);
    if (sv_len(targ) < estimate + static_cast<uint64_t>(items)) {
        uint64_t total = estimate;
        for (SV** p = first + 1; p <= last; p++) {
            SV* item = *p;
            if (item && !(item->flags & (SVs_GMG | SVf_OVERLOAD)) && sv_ok(item)) {
                uint64_t n = 0;
                RUNS(sv_text(gcb, item, &n));
                total += n;
            }
        }
        RUNS(sv_grow_buffer(gcb, targ, total + 1));
    }
    RUNS(sv_set_bytes(gcb, targ, "", 0));
    SV** p = first + 1;
    if (p <= last) {
        if (*p)
            RUNS(sv_append_sv(gcb, targ, *p));
        for (p++; p <= last; p++) {
            if (seplen)
                RUNS(sv_append_sv(gcb, targ, sep));
            if (*p)
                RUNS(sv_append_sv(gcb, targ, *p));
        }
    }
    pp_set_magic(gcb, targ);
}

// The formatter never reports taint (no conversion here depends on the
// locale), so the target is never marked for it.
void do_format_list(PERLGCB* gcb, SV* targ, int32_t count, SV** values)
{
    RUNS(sv_format_values(gcb, targ, values[0], values + 1, count - 1));
    pp_set_magic(gcb, targ);
}

// ---- vec ----------------------------------------------------------------------

uint64_t do_vec_read(PERLGCB* gcb, SV* sv, int32_t offset, int32_t bits)
{
    uint64_t srclen = 0;
    RUNS(sv_text(gcb, sv, &srclen));
    if (offset < 0)
        return 0;
    check_vec_bits(gcb, bits);
    // The warning's hook may change or free the string: given before it is read.
    if (bits == 64)
        RUNS(warn_vec_64(gcb));
    if (sv->flags & SVf_UTF8)
        RUNS(sv_convert_to_bytes(gcb, sv, 1));
    const uint8_t* s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, sv, &srclen)));
    uint64_t bitoffs = static_cast<uint64_t>(offset) * static_cast<uint64_t>(bits);
    uint64_t needed = (bitoffs + static_cast<uint64_t>(bits) + 7) / 8;
    uint64_t bytes = static_cast<uint64_t>(bits) / 8;
    uint64_t at = bitoffs / 8;
    if (bits < 8) {
        if (needed > srclen)
            return 0;
        return (s[at] >> (bitoffs & 7)) & ((1u << bits) - 1);
    }
    // Big-endian; bytes past the end count as 0 in their places.
    uint64_t v = 0;
    if (needed > srclen && bits == 8)
        return 0;
    for (uint64_t i = 0; i < bytes; i++)
        v = (v << 8) | (at + i < srclen ? s[at + i] : 0);
    return v;
}

void do_vec_write(PERLGCB* gcb, SV* sv)
{
    PVLV* lv = static_cast<PVLV*>(sv->any);
    SV* targ = lv->targ;
    if (!targ)
        return;
    // The value is read first: reading it may run code (an overloaded
    // number) that changes the target or frees its buffer.
    uint64_t value = RUNS(pp_uint(gcb, sv));
    uint64_t len = 0;
    RUNS(sv_force_string(gcb, targ, &len));
    if (targ->flags & SVf_UTF8) {
        RUNS(sv_convert_to_bytes(gcb, targ, 1));
        len = sv_cur(targ);
    }
    targ->flags &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_ROK | SVf_OVERLOAD | SVf_IsUV | SVf_UTF8);
    int64_t offset = static_cast<int64_t>(lv->targoff);
    int32_t bits = static_cast<int32_t>(lv->targlen);
    if (offset < 0)
        fatal_error(gcb, "Assigning to negative offset in vec");
    if (offset > INT32_MAX)
        fatal_error(gcb, "Assigning to offset past the integer range in vec");
    check_vec_bits(gcb, bits);
    uint64_t bitoffs = static_cast<uint64_t>(offset) * static_cast<uint64_t>(bits);
    uint64_t needed = (bitoffs + static_cast<uint64_t>(bits) + 7) / 8;
    if (len < needed) {
        // The buffer grows by half again only when the bytes needed pass
        // its size; a length that stays within it grows it not at all.
        uint64_t size = sv_len(targ) < needed + 1 ? sv_growth_size(targ, needed + 1) : needed + 1;
        char* pv = RUNS(sv_grow_buffer(gcb, targ, size));
        std::memset(pv + len, 0, needed + 1 - len);
        sv_cur(targ) = needed;
    }
    uint8_t* s = reinterpret_cast<uint8_t*>(sv_pv(targ));
    uint64_t at = bitoffs / 8;
    if (bits < 8) {
        uint32_t mask = (1u << bits) - 1;
        uint32_t shift = static_cast<uint32_t>(bitoffs & 7);
        s[at] = static_cast<uint8_t>((s[at] & ~(mask << shift)) | ((value & mask) << shift));
    } else {
        uint64_t bytes = static_cast<uint64_t>(bits) / 8;
        for (uint64_t i = bytes; i > 0; i--, value >>= 8)
            s[at + i - 1] = static_cast<uint8_t>(value);
        if (bits == 64)
            RUNS(warn_vec_64(gcb));
    }
    pp_set_magic(gcb, targ);
}

// ---- chop and chomp -------------------------------------------------------------

void do_chop_value(PERLGCB* gcb, SV* receiver, SV* sv)
{
    if (RUNS(each_aggregate_value(gcb, sv, [&](SV* elem) { do_chop_value(gcb, receiver, elem); })))
        return;
    if (sv->flags & SVf_READONLY)
        fatal_error(gcb, no_modify);
    uint64_t len = 0;
    char* s = RUNS(sv_text(gcb, sv, &len));
    if (len && !(sv->flags & SVf_POK))
        s = RUNS(sv_force_string(gcb, sv, &len));
    if (!len) {
        RUNS(sv_set_bytes(gcb, receiver, "", 0));
    } else if (utf8_semantics(gcb, sv)) {
        char* p = s + len - 1;
        while (p > s && (static_cast<uint8_t>(*p) & 0xC0) == 0x80)
            p--;
        int64_t clen = 0;
        // A character that does not decode (or a NUL) is left in place.
        if (RUNS(utf8_decode_simple(gcb, reinterpret_cast<const uint8_t*>(p), &clen)) != 0) {
            RUNS(sv_set_bytes(gcb, receiver, p, static_cast<uint64_t>(s + len - p)));
            receiver->flags |= SVf_UTF8;
            *p = 0;
            sv_cur(sv) = static_cast<uint64_t>(p - s);
            sv->flags &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IsUV);
        }
    } else {
        RUNS(sv_set_bytes(gcb, receiver, s + len - 1, 1));
        s[len - 1] = 0;
        sv_cur(sv) = len - 1;
        sv->flags &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IsUV | SVf_UTF8);
    }
    pp_set_magic(gcb, sv);
}

int32_t do_chomp_value(PERLGCB* gcb, SV* sv)
{
    SV* rs = gcb->rs;
    if (!rs || !sv_ok(rs))
        return 0;
    if ((rs->flags & SVf_ROK) && RUNS(pp_int(gcb, sv_rv(rs))) > 0)
        return 0;
    int32_t count = 0;
    if (RUNS(each_aggregate_value(gcb, sv, [&](SV* elem) { count += do_chomp_value(gcb, elem); })))
        return count;
    if (sv->flags & SVf_READONLY)
        fatal_error(gcb, no_modify);
    uint64_t len = 0;
    char* s = RUNS(sv_text(gcb, sv, &len));
    if (len && !(sv->flags & SVp_POK))
        s = RUNS(sv_force_string(gcb, sv, &len));
    // Reading the separator's referent above, or the value, may run
    // program text (a tie's fetch) that sets $/ anew and frees the value
    // read first: the separator is the one in place now.
    rs = gcb->rs;
    if (len && rs && sv_ok(rs)) {
        uint64_t rslen = 0;
        const char* rsp = RUNS(sv_text(gcb, rs, &rslen));
        bool paragraph = (rs->flags & SVf_POK) && rslen == 0;
        // The separator ends the value as characters: one of the other kind
        // is compared through a copy converted to the value's kind; one with
        // a character that a byte string cannot hold ends none (rsp null).
        if (!paragraph && ((sv->flags ^ rs->flags) & SVf_UTF8) && !pp_bytes_hint(gcb)) {
            bool value_utf8 = sv->flags & SVf_UTF8;
            SV* copy = RUNS(sv_new_temporary_copy(gcb, rs));
            if (value_utf8)
                RUNS(sv_convert_to_utf8(gcb, copy));
            if (value_utf8 || RUNS(sv_convert_to_bytes(gcb, copy, 1)))
                rsp = RUNS(sv_text(gcb, copy, &rslen));
            else
                rsp = nullptr;
        }
        uint64_t cut = 0;
        if (paragraph) {
            while (cut < len && s[len - 1 - cut] == '\n')
                cut++;
        } else if (rsp && rslen == 1) {
            if (s[len - 1] == rsp[0])
                cut = 1;
        } else if (rsp && len >= rslen &&
                   xk_padcmp(s + len - rslen, static_cast<int32_t>(rslen), rsp, static_cast<int32_t>(rslen), ' ') == 0) {
            cut = rslen;
        }
        if (cut) {
            sv_cur(sv) = len - cut;
            s[len - cut] = 0;
            sv->flags &= ~(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IsUV);
            count = static_cast<int32_t>(cut);
        }
    }
    RUNS(pp_set_magic(gcb, sv));
    return count;
}

// ---- bitwise string operators -------------------------------------------------------

void do_string_bitop(PERLGCB* gcb, int32_t optype, SV* targ, SV* left, SV* right)
{
    bool is_and = optype == OP_BIT_AND;
    // An operand with get magic (a tied value) is fetched once, into a copy
    // that the reads below use: each read of it would fetch again, and a
    // fetch may store into the value and free the text read before (the
    // same tied value on both sides).
    if (left->flags & SVs_GMG)
        left = RUNS(sv_new_temporary_copy(gcb, left));
    if (right->flags & SVs_GMG)
        right = RUNS(sv_new_temporary_copy(gcb, right));
    bool lu = utf8_semantics(gcb, left);
    bool ru = utf8_semantics(gcb, right);
    if (lu != ru) {
        RUNS(sv_convert_to_utf8(gcb, lu ? right : left));
        lu = ru = true;
    }
    bool utf = lu;
    // A UTF-8 result whose target is an operand is built in a temporary of
    // its own, which the target takes whole once it is done: an operand
    // that does not decode leaves the target as it was.
    SV* taker = nullptr;
    if (utf && (targ == left || targ == right)) {
        taker = targ;
        targ = sv_new_temporary(gcb);
    }
    // A target that is only the right operand would lose it when emptied.
    if (targ == right && targ != left)
        right = RUNS(sv_new_temporary_copy(gcb, right));
    if (targ != left || (!is_and && !sv_ok(targ) && !(targ->flags & SVs_GMG)))
        RUNS(sv_set_bytes(gcb, targ, "", 0));
    uint64_t llen = 0, rlen = 0;
    RUNS(sv_text(gcb, left, &llen));
    RUNS(sv_text(gcb, right, &rlen));
    uint64_t len = llen < rlen ? llen : rlen;

    // The destination: the target's own buffer.
    char* dc;
    if (sv_ok(targ) || sv_type(targ) > SVt_PVMG) {
        uint64_t cur = 0;
        dc = RUNS(sv_force_string(gcb, targ, &cur));
        if (cur < len) {
            dc = RUNS(sv_grow_buffer(gcb, targ, len + 1));
            std::memset(dc + cur, 0, len - cur + 1);
        }
        if (!is_and && utf)
            dc = RUNS(sv_grow_buffer(gcb, targ, llen + rlen + 1));
    } else {
        uint64_t need = is_and ? len : (llen > rlen ? llen : rlen);
        char* fresh = static_cast<char*>(pool_malloc(gcb, need + 1));
        std::memset(fresh, 0, need + 1);
        RUNS(sv_adopt_buffer(gcb, targ, fresh, need));
        dc = sv_pv(targ);
    }
    // The operands' texts again: forcing the target may have moved its own.
    const uint8_t* lc = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, left, &llen)));
    const uint8_t* rc = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, right, &rlen)));
    sv_cur(targ) = len;
    sv_flag_plain_string(targ);

    if (utf) {
        uint8_t* d = reinterpret_cast<uint8_t*>(dc);
        uint64_t lrest = llen, rrest = rlen;
        while (lrest && rrest) {
            int64_t lcl = 0, rcl = 0;
            uint64_t a = RUNS(decode_char(gcb, lc, lrest, &lcl));
            uint64_t b = RUNS(decode_char(gcb, rc, rrest, &rcl));
            lc += lcl;
            lrest -= static_cast<uint64_t>(lcl);
            rc += rcl;
            rrest -= static_cast<uint64_t>(rcl);
            uint64_t v = is_and ? (a & b) : optype == OP_BIT_XOR ? (a ^ b) : (a | b);
            d = utf8_encode(gcb, d, v);
        }
        if (!is_and) {
            const uint8_t* rest = rrest ? rc : lc;
            uint64_t n = rrest ? rrest : lrest;
            std::memmove(d, rest, n);
            d += n;
        }
        uint64_t total = static_cast<uint64_t>(d - reinterpret_cast<uint8_t*>(dc));
        sv_cur(targ) = total;
        sv_pv(targ)[total] = 0;
        targ->flags |= SVf_UTF8;
    } else {
        uint8_t* d = reinterpret_cast<uint8_t*>(dc);
        for (uint64_t i = 0; i < len; i++)
            d[i] = static_cast<uint8_t>(is_and ? (lc[i] & rc[i]) : optype == OP_BIT_XOR ? (lc[i] ^ rc[i]) : (lc[i] | rc[i]));
        if (is_and || llen == rlen) {
            d[len] = 0;
        } else if (rlen > len) {
            RUNS(sv_append_bytes(gcb, targ, reinterpret_cast<const char*>(rc + len), rlen - len));
        } else if (targ == left) {
            // The rest of the left operand is the target's own, in place.
            sv_cur(targ) = llen;
        } else {
            RUNS(sv_append_bytes(gcb, targ, reinterpret_cast<const char*>(lc + len), llen - len));
        }
    }
    if (taker) {
        RUNS(sv_assign(gcb, taker, targ));
        targ = taker;
    }
    if (gcb->tainting && gcb->tainted)
        sv_mark_tainted(gcb, targ);
}

// ---- keys and values -----------------------------------------------------------------

OP* do_keys_values(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* top = *sp--;
    SV* container = top && (sv_type(top) == SVt_PVHV || sv_type(top) == SVt_PVAV) ? top : nullptr;
    uint8_t gimme = pp_context(gcb, op);
    uint32_t type = op->op_type;
    bool dokeys = type != OP_VALUES;
    bool dovalues = type != OP_KEYS;
    bool lvalue = pp_lvalue_use(gcb, op);
    SV* targ = pp_pad_target(gcb, op);
    if (!container) {
        if (lvalue) {
            if (sv_type(targ) == SVt_PVLV) {
                PVLV* lv = static_cast<PVLV*>(targ->any);
                SV* old = lv->targ;
                lv->targ = nullptr;
                RUNS(sv_release(gcb, old));
            }
            sp = pp_extend(gcb, sp, 1);
            *++sp = targ;
        }
        pp_put_sp(gcb, sp);
        return op->op_next;
    }
    bool pseudo = sv_type(container) == SVt_PVAV;
    HV* keys = pseudo ? RUNS(pseudohash_field_map(gcb, sv_as<AV>(container))) : sv_as<HV>(container);
    RUNS(hv_iter_start(gcb, keys));
    if (gimme == CTX_VOID) {
        pp_put_sp(gcb, sp);
        return op->op_next;
    }
    if (gimme == CTX_SCALAR) {
        if (lvalue) {
            if (sv_type(targ) < SVt_PVLV) {
                sv_upgrade_body(gcb, targ, SVt_PVLV);
                sv_add_magic(gcb, targ, nullptr, 'k', nullptr, 0);
            }
            PVLV* lv = static_cast<PVLV*>(targ->any);
            lv->type = 'k';
            if (lv->targ != as_sv(keys)) {
                SV* old = lv->targ;
                lv->targ = sv_refinc(as_sv(keys));
                RUNS(sv_release(gcb, old));
            }
        } else {
            int64_t n = 0;
            if ((keys->flags & SVs_RMG) && mg_find_by_type(gcb, as_sv(keys), 'P')) {
                while (RUNS(hv_iter_advance(gcb, keys)))
                    n++;
            } else {
                n = hv_body(keys)->keys;
            }
            RUNS(sv_set_int(gcb, targ, n));
            RUNS(pp_set_magic(gcb, targ));
        }
        sp = pp_extend(gcb, sp, 1);
        *++sp = targ;
        pp_put_sp(gcb, sp);
        return op->op_next;
    }
    int64_t want = hv_body(keys)->keys * ((dokeys ? 1 : 0) + (dovalues ? 1 : 0));
    sp = pp_extend(gcb, sp, static_cast<int32_t>(want < INT32_MAX ? want : INT32_MAX));
    while (hash_entry* he = RUNS(hv_iter_advance(gcb, keys))) {
        pp_put_sp(gcb, sp);
        if (dokeys) {
            SV* k = RUNS(hv_entry_key_sv(gcb, he));
            sp = pp_extend(gcb, pp_sp(gcb), 1);
            *++sp = k;
            pp_put_sp(gcb, sp);
        }
        if (dovalues) {
            SV* v = pseudo ? RUNS(pseudohash_entry_value(gcb, sv_as<AV>(container), he)) : hv_entry_value(gcb, keys, he);
            sp = pp_extend(gcb, pp_sp(gcb), 1);
            *++sp = v;
        }
    }
    pp_put_sp(gcb, sp);
    return op->op_next;
}

// ---- print --------------------------------------------------------------------------

int32_t do_print_value(PERLGCB* gcb, SV* sv, PrxStream stream)
{
    if (!sv)
        return 1;
    if (gcb->number_format) {
        RUNS(pp_get_magic(gcb, sv));
        double v = 0.0;
        bool formatted = false;
        if ((sv->flags & SVf_IOK) && sv_iv(sv) != 0) {
            v = (sv->flags & SVf_IsUV) ? static_cast<double>(sv_uv(sv)) : static_cast<double>(sv_iv(sv));
            formatted = true;
        } else if ((sv->flags & SVf_NOK) && (sv_nv(sv) != 0.0 || std::isnan(sv_nv(sv)))) {
            v = sv_nv(sv);
            formatted = true;
        } else if (!(sv->flags & (SVf_IOK | SVf_NOK)) && sv_ok(sv) && RUNS(sv_number_class(gcb, sv))) {
            v = RUNS(sv_to_double(gcb, sv));
            formatted = v != 0.0 || std::isnan(v);
        }
        if (formatted) {
            // The format is the program's ($#): it is expanded over this one
            // number as sprintf expands a format over its values, so that a
            // directive wanting more arguments, or another kind (%s, %n, %*d),
            // finds none instead of reading or writing past a C argument list.
            SV* number = sv_new_temporary(gcb);
            RUNS(sv_set_double(gcb, number, v));
            SV* text = sv_new_temporary(gcb);
            RUNS(sv_format_set(gcb, text, gcb->number_format, std::strlen(gcb->number_format), nullptr, &number, 1));
            uint64_t len = 0;
            const char* s = RUNS(sv_text(gcb, text, &len));
            if (len)
                write_bytes(s, len, stream);
            return stream_ok(stream);
        }
    }
    uint32_t type = sv_type(sv);
    if (type == SVt_NULL) {
        if (warn_enabled(gcb, WARN_UNINITIALIZED))
            warn_uninitialized(gcb);
        return 1;
    }
    if (type == SVt_IV && (sv->flags & SVf_IOK)) {
        RUNS(pp_get_magic(gcb, sv));
        // The decimal digits of the full 64-bit value.
        char buf[24];
        char* end = buf + sizeof buf;
        char* p = end;
        bool neg = !(sv->flags & SVf_IsUV) && sv_iv(sv) < 0;
        uint64_t mag = neg ? 0 - sv_uv(sv) : sv_uv(sv);
        do {
            *--p = static_cast<char>('0' + mag % 10);
            mag /= 10;
        } while (mag);
        if (neg)
            *--p = '-';
        if (!write_bytes(p, static_cast<uint64_t>(end - p), stream))
            return 0;
        return stream_ok(stream);
    }
    uint64_t len = 0;
    const char* s = RUNS(sv_text(gcb, sv, &len));
    if (len && !write_bytes(s, len, stream))
        return 0;
    return stream_ok(stream);
}
