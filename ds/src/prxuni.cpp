// Swashes: creation through utf8->SWASHNEW, the per-block vectors that
// SWASHGET fills and swash_fetch caches, and the class tests and case maps
// that keep one swash each in the control block.
#include "prxuni.h"

#include <cstring>

#include "prxcall.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxre.h"
#include "prxrun.h"
#include "prxscope.h"
#include "prxsv.h"
#include "prxutf8.h"

namespace {

// Both calls of the Perl-level package run on a level of their own, so that
// the caller's argument stack stays as it is; the result is a new copy of the
// one value returned, or the undefined value.
SV* call_for_one_result(PERLGCB* gcb, const char* method)
{
    SV* result = &gcb->sv_undef;
    if (interp_call_method_by_name(gcb, method, 0)) {
        result = sv_new_copy(gcb, *gcb->arg_sp);
        gcb->arg_sp--;
    }
    return result;
}

inline bool compiling(PERLGCB* gcb) { return gcb->current_statement == gcb->compiling_statement; }

void clear_read_only(PERLGCB* /*gcb*/, void* arg) { static_cast<SV*>(arg)->flags &= ~SVf_READONLY; }

// The code SWASHNEW and SWASHGET run while a match's attempts read their
// subject may neither free nor change the string they read: for the call
// the subject value is held and read-only, so that a change dies with the
// usual error and leaves the match. The caller's scope takes the read-only
// bit off again where it was not set before, and passes the hold to the
// temporaries, so that the value lives on to the end of the statement that
// runs the match even where the code has dropped its other holders.
[[gnu::noinline, gnu::cold]] void hold_match_subject(PERLGCB* gcb)
{
    SV* subject = gcb->re_subject_in_use;
    if (!subject)
        return;
    save_push_make_temporary(gcb, subject);
    sv_refinc(subject);
    if (!(subject->flags & SVf_READONLY)) {
        save_push_destructor(gcb, clear_read_only, subject);
        subject->flags |= SVf_READONLY;
    }
}

// The vector of the last-block cache still stands: the hash keeps its value
// (the cache's own hold is not the only one), and the vector is still that
// value's string, as long as when it was cached. Code may have deleted the
// value from the hash, or assigned to it, since.
inline bool last_vector_stands(PERLGCB* gcb)
{
    SV* held = gcb->swash_last_sv;
    return held->refcnt > 1 && (held->flags & SVf_POK) &&
           reinterpret_cast<const uint8_t*>(sv_pv(held)) == gcb->swash_last_vec && sv_cur(held) == gcb->swash_last_len;
}

// Drops a hold of the last-block cache once the statement ends: the last
// release of a swash may run its destructor.
void release_at_statement_end(PERLGCB* gcb, SV* sv)
{
    if (!sv)
        return;
    if (sv->refcnt > 1)
        sv_release(gcb, sv);
    else
        sv_make_temporary(gcb, sv);
}

}  // namespace

SV* swash_new(PERLGCB* gcb, const char* pkg, const char* name, SV* listsv, int32_t minbits, int32_t none)
{
    // The Unicode tables are looked up, and made, by code.
    interp_image_complete(gcb);
    SV* tokenbufsv = sv_new_temporary(gcb);
    if (!gv_stash_by_name(gcb, pkg, 0)) {
        scope_enter(gcb);
        module_load_va(gcb, LOAD_NO_IMPORT, sv_new_from_cstring(gcb, pkg, 0), nullptr, nullptr);
        scope_leave(gcb);
    }
    stack_level_push(gcb, SI_MAGIC);
    SV** sp = gcb->arg_sp;
    push_mark(gcb, sp);
    sp = arg_stack_room(gcb, sp, 5);
    *++sp = sv_make_temporary(gcb, sv_new_from_cstring(gcb, pkg, 0));
    *++sp = sv_make_temporary(gcb, sv_new_from_cstring(gcb, name, 0));
    *++sp = listsv;
    *++sp = sv_make_temporary(gcb, sv_new_from_int(gcb, minbits));
    *++sp = sv_make_temporary(gcb, sv_new_from_int(gcb, none));
    gcb->arg_sp = sp;

    scope_enter(gcb);
    hold_match_subject(gcb);
    save_push_i32(gcb, reinterpret_cast<int32_t*>(&gcb->compile_hints));
    gcb->compile_hints = 0;
    re_save_match_state(gcb);
    if (compiling(gcb))
        sv_set_cstring(gcb, tokenbufsv, gcb->token_buffer);
    SV* retval = call_for_one_result(gcb, "SWASHNEW");
    scope_leave(gcb);
    stack_level_pop(gcb);

    if (compiling(gcb)) {
        uint64_t len = 0;
        const char* text = sv_text(gcb, tokenbufsv, &len);
        if (len >= sizeof gcb->token_buffer)
            len = sizeof gcb->token_buffer - 1;
        std::memcpy(gcb->token_buffer, text, len);
        gcb->token_buffer[len] = 0;
        gcb->current_statement->op.op_private = static_cast<uint8_t>(gcb->compile_hints);
    }
    if (!(retval->flags & SVf_ROK) || sv_type(sv_rv(retval)) != SVt_PVHV)
        fatal_error(gcb, "SWASHNEW didn't return an HV ref");
    return retval;
}

uint64_t swash_fetch(PERLGCB* gcb, SV* swash, const uint8_t* p)
{
    HV* hv = sv_as<HV>(sv_rv(swash));
    uint32_t klen = utf8_skip_table[*p] - 1u;
    uint32_t entries = klen ? 64 : 128;
    // The last byte's low bits: a continuation byte's six, or the seven of
    // a one-byte character. A malformed character's last byte may be no
    // continuation byte, and its offset stays inside the block all the same.
    uint32_t off = p[klen] & (entries - 1);
    const uint8_t* vec;
    uint64_t slen;
    // The block's key is kept here: SWASHGET runs code, which may change or
    // free the string that p points into.
    uint8_t key[sizeof gcb->swash_last_key];
    static_assert(sizeof key >= 12, "a key is the lead bytes of the longest encoding");
    std::memcpy(key, p, klen);

    if (hv == gcb->swash_last_hv && klen == gcb->swash_last_klen &&
        (klen == 0 || std::memcmp(key, gcb->swash_last_key, klen) == 0) && last_vector_stands(gcb)) {
        vec = gcb->swash_last_vec;
        slen = gcb->swash_last_len;
    } else {
        SV* held = nullptr;
        SV** svp = hv_fetch_str(gcb, hv, reinterpret_cast<const char*>(key), static_cast<int32_t>(klen), 0);
        if (svp && *svp && ((*svp)->flags & SVf_POK) && sv_pv(*svp)) {
            held = *svp;
            vec = reinterpret_cast<const uint8_t*>(sv_pv(held));
            slen = sv_cur(held);
        } else {
            scope_enter(gcb);
            hold_match_subject(gcb);
            save_push_int(gcb, &gcb->temps_floor);
            gcb->temps_floor = gcb->temps_ix;
            re_save_match_state(gcb);
            stack_level_push(gcb, SI_MAGIC);
            SV** sp = gcb->arg_sp;
            push_mark(gcb, sp);
            sp = arg_stack_room(gcb, sp, 3);
            *++sp = swash;
            uint64_t code = utf8_decode_simple(gcb, p, nullptr);
            *++sp = sv_make_temporary(gcb, sv_new_from_uint(gcb, code & ~static_cast<uint64_t>(entries - 1)));
            *++sp = sv_make_temporary(gcb, sv_new_from_uint(gcb, entries));
            gcb->arg_sp = sp;
            SV* retval = call_for_one_result(gcb, "SWASHGET");
            stack_level_pop(gcb);
            tmps_free_to_floor(gcb);
            scope_leave(gcb);
            if (compiling(gcb))
                gcb->current_statement->op.op_private = static_cast<uint8_t>(gcb->compile_hints);

            svp = hv_store_str(gcb, hv, reinterpret_cast<const char*>(key), static_cast<int32_t>(klen), retval, 0);
            SV* stored = svp ? *svp : nullptr;
            if (!stored || sv_type(stored) < SVt_PV || !sv_pv(stored) || sv_cur(stored) < 8)
                fatal_error(gcb, "SWASHGET didn't return result of proper length");
            held = stored;
            vec = reinterpret_cast<const uint8_t*>(sv_pv(stored));
            slen = sv_cur(stored);
        }
        // The cache holds the hash and the vector's value until the next
        // miss: code (SWASHGET, or any of the program's between two look-ups,
        // where the program's utf8 package keeps the swash) may empty the
        // hash or assign to the value, and a hash freed with its pattern
        // would otherwise leave its address to a new swash of other vectors.
        // What it held before goes with the statement's temporaries, so
        // that no destructor runs inside the look-up.
        SV* hv_before = as_sv(gcb->swash_last_hv);
        SV* sv_before = gcb->swash_last_sv;
        gcb->swash_last_hv = hv;
        sv_refinc(as_sv(hv));
        gcb->swash_last_sv = sv_refinc(held);
        gcb->swash_last_klen = klen;
        if (klen)
            std::memcpy(gcb->swash_last_key, key, klen);
        gcb->swash_last_vec = vec;
        gcb->swash_last_len = slen;
        release_at_statement_end(gcb, hv_before);
        release_at_statement_end(gcb, sv_before);
    }

    switch ((slen * 8) / entries) {
    case 1:
        return (vec[off >> 3] >> (off & 7)) & 1u;
    case 8:
        return vec[off];
    case 16:
        return static_cast<uint64_t>(vec[2 * off]) * 256 + vec[2 * off + 1];
    case 32: {
        const uint8_t* e = vec + 4 * off;
        uint32_t be = (static_cast<uint32_t>(e[0]) << 24) | (static_cast<uint32_t>(e[1]) << 16) |
                      (static_cast<uint32_t>(e[2]) << 8) | e[3];
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(be)));
    }
    }
    fatal_error(gcb, "panic: swash_fetch");
}

namespace {

// The swash of a slot, made on first use.
SV* slot_swash(PERLGCB* gcb, int32_t slot, const char* property, int32_t minbits)
{
    SV*& sv = gcb->swash_slots[slot];
    if (!sv)
        sv = swash_new(gcb, "utf8", property, &gcb->sv_undef, minbits, 0);
    return sv;
}

int32_t class_test(PERLGCB* gcb, const uint8_t* p, int32_t slot, const char* property)
{
    if (!utf8_check_char(gcb, p))
        return 0;
    return static_cast<int32_t>(swash_fetch(gcb, slot_swash(gcb, slot, property, 0), p));
}

int32_t ident_start_test(PERLGCB* gcb, const uint8_t* p)
{
    if (*p == '_')
        return 1;
    return class_test(gcb, p, SWASH_ALPHA, "IsAlpha") ? 1 : 0;
}

uint64_t case_map(PERLGCB* gcb, const uint8_t* p, int32_t slot, const char* property)
{
    uint64_t r = swash_fetch(gcb, slot_swash(gcb, slot, property, 4), p);
    return r ? r : utf8_decode(gcb, p, 13, nullptr, 0);
}

// A code point's encoding in a local buffer.
struct Encoded {
    uint8_t bytes[13];
};
inline Encoded encode(PERLGCB* gcb, uint32_t c)
{
    Encoded e;
    utf8_encode(gcb, e.bytes, c);
    return e;
}

}  // namespace

// A routine pair of one row: the UTF-8 form asks the slot's swash through
// test, the code-point form encodes the character and asks the UTF-8 form.
#define PRX_UNI_PAIR(type, verb, name, test, slot, property)                                             \
    type utf8_##verb##_##name(PERLGCB* gcb, const uint8_t* p) { return test(gcb, p, SWASH_##slot, property); } \
    type uni_##verb##_##name(PERLGCB* gcb, uint32_t c)                                                   \
    {                                                                                                    \
        Encoded e = encode(gcb, c);                                                                      \
        return utf8_##verb##_##name(gcb, e.bytes);                                                       \
    }
#define PRX_UNI_CLASS(name, slot, property) PRX_UNI_PAIR(int32_t, is, name, class_test, slot, property)
#define PRX_UNI_MARK(name, slot, property) \
    int32_t utf8_is_##name(PERLGCB* gcb, const uint8_t* p) { return class_test(gcb, p, SWASH_##slot, property); }
#define PRX_UNI_CASE(name, slot, property) PRX_UNI_PAIR(uint64_t, to, name, case_map, slot, property)
#include "prxuni.def"
#undef PRX_UNI_CLASS
#undef PRX_UNI_MARK
#undef PRX_UNI_CASE
#undef PRX_UNI_PAIR

int32_t utf8_is_ident_start(PERLGCB* gcb, const uint8_t* p) { return ident_start_test(gcb, p); }

int32_t uni_is_ident_start(PERLGCB* gcb, uint32_t c)
{
    Encoded e = encode(gcb, c);
    return ident_start_test(gcb, e.bytes);
}
