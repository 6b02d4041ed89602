// Bookkeeping magic: generation counters of @ISA and %OVERLOAD, match
// offsets @- and @+, user callbacks, taint, compiled-constant and match
// position resets, the debugger's breakpoints, compiled patterns, and the
// clearing of weak references when their referent dies.
#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxlibc.h"
#include "prxmg.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxsv.h"

namespace {

// The compiled pattern of the last successful match, or null.
re_compiled* last_match(PERLGCB* gcb)
{
    op_pattern* pm = reinterpret_cast<op_pattern*>(gcb->last_match_op);
    return pm ? pm->op_pmregexp : nullptr;
}

}  // namespace

// The answer is the highest index, not a count. Without a match it is 0xFFFFFFFF, which
// mg_element_count casts back to -1, the value of an empty array.
uint32_t magic_matchoffsets_len(PERLGCB* gcb, SV*, MAGIC* mg)
{
    if (re_compiled* rx = last_match(gcb))
        return mg->obj ? rx->group_count : rx->last_group;  // @+ : @-
    return static_cast<uint32_t>(-1);
}

int32_t magic_matchoffsetitem_get(PERLGCB* gcb, SV* sv, MAGIC* mg)
{
    re_compiled* rx = last_match(gcb);
    if (!rx)
        return 0;
    int32_t paren = mg->len;
    // Group 0 is the whole match, so an index equal to group_count is still valid: with two
    // groups, 0 to 2 pass and 3 leaves the value as it was.
    if (paren < 0 || static_cast<uint32_t>(paren) > rx->group_count)
        return 0;
    int32_t s = rx->start_offsets[paren];
    int32_t t = rx->end_offsets[paren];
    // A group that took no part in the match has -1 here; mg_match_offset does not accept that, so
    // the value stays untouched.
    if (s != -1 && t != -1)
        sv_set_int(gcb, sv, mg_match_offset(gcb, rx, mg->obj ? t : s));
    return 0;
}

int32_t magic_matchoffsetitem_set(PERLGCB* gcb, SV*, MAGIC*)
{
    fatal_error(gcb, "Modification of a read-only value attempted");
}

int32_t magic_uvar_get(PERLGCB*, SV* sv, MAGIC* mg)
{
    auto* uf = reinterpret_cast<magic_uvar_record*>(mg->ptr);
    if (uf && uf->get)
        uf->get(uf->index, sv);
    return 0;
}

int32_t magic_uvar_set(PERLGCB*, SV* sv, MAGIC* mg)
{
    auto* uf = reinterpret_cast<magic_uvar_record*>(mg->ptr);
    if (uf && uf->set)
        uf->set(uf->index, sv);
    return 0;
}

int32_t magic_isa_set(PERLGCB* gcb, SV*, MAGIC*)
{
    gcb->method_cache_generation++;
    return 0;
}

int32_t magic_amagic_set(PERLGCB* gcb, SV*, MAGIC*)
{
    gcb->overload_generation++;
    return 0;
}

int32_t magic_dbline_set(PERLGCB* gcb, SV* sv, MAGIC* mg)
{
    GV* gv = gcb->db_line_glob;
    bool on = sv_is_true(gcb, sv);
    const char* line = mg->ptr;
    // With this length the pointer holds a value, not bytes, and the line number is read from that
    // value's text.
    if (mg->len == HEK_SV_KEY) {
        uint64_t n = 0;
        line = sv_text(gcb, reinterpret_cast<SV*>(mg->ptr), &n);
    }
    if (!gv || !gv_gp(gv) || !line)
        return 0;
    SV** svp = av_fetch_element(gcb, gv_gp(gv)->gp_av, prx_atoi(line), 0);
    // The integer in a line's element is the address of its op; a line without one has nowhere to
    // keep a breakpoint.
    if (svp && ((*svp)->flags & SVp_IOK))
        if (OP* o = reinterpret_cast<OP*>(static_cast<intptr_t>(sv_iv(*svp))))
            o->op_private = on ? 1 : 0;
    return 0;
}

int32_t magic_taint_get(PERLGCB* gcb, SV* sv, MAGIC* mg)
{
    if ((mg->len & 1) || ((mg->len & 2) && mg->obj == sv))
        gcb->tainted = 1;
    return 0;
}

int32_t magic_taint_set(PERLGCB* gcb, SV*, MAGIC* mg)
{
    // Bit 0 is the current taint and bit 1 the parked one: a length of 1 becomes 2 here and 1
    // again on the shift back. Ordinary stores replace bit 0 alone.
    if (gcb->localizing == 1)
        mg->len <<= 1;
    else if (gcb->localizing)
        mg->len >>= 1;
    else if (gcb->tainted)
        mg->len |= 1;
    else
        mg->len &= ~1;
    return 0;
}

int32_t magic_mglob_set(PERLGCB* gcb, SV* sv, MAGIC* mg)
{
    mg->len = -1;
    utf8_pos_forget(gcb, mg);
    sv->flags &= ~SVp_SCREAM;
    return 0;
}

int32_t magic_bm_set(PERLGCB* gcb, SV* sv, MAGIC*)
{
    // This takes the record being dispatched off the chain, so it must not be read afterwards;
    // mg_call_set saved the successor before the call.
    sv_remove_magic(gcb, sv, 'B');
    sv->flags &= ~SVf_VALID;
    return 0;
}

int32_t magic_fm_set(PERLGCB* gcb, SV* sv, MAGIC*)
{
    sv_remove_magic(gcb, sv, 'f');
    sv->flags &= ~SVf_COMPILED;
    return 0;
}

int32_t magic_pattern_free(PERLGCB* gcb, SV*, MAGIC* mg)
{
    // The object field holds a compiled pattern, not a value, so such a record must not carry
    // MGf_REFCOUNTED, or mg_free_record would release it as one.
    gcb->re_hook_free(gcb, reinterpret_cast<re_compiled*>(mg->obj));
    return 0;
}

int32_t magic_killbackrefs(PERLGCB* gcb, SV*, MAGIC* mg)
{
    AV* av = sv_as<AV>(mg->obj);
    PVAV* b = av_body(av);
    for (int32_t i = b->fill; i >= 0; i--) {
        SV* ref = b->array[i];
        if (!ref || ref == &gcb->sv_undef)
            continue;
        if ((ref->flags & (SVf_ROK | SVf_WEAKREF)) != (SVf_ROK | SVf_WEAKREF))
            fatal_error(gcb, "panic: magic_killbackrefs");
        // A weak reference owns no count on its referent, so the pointer is dropped without a
        // release.
        sv_rv(ref) = nullptr;
        if (ref->flags & SVf_OOK)
            sv_undo_offset(gcb, ref);
        ref->flags &= ~(SVf_OK_ANY | SVf_OVERLOAD | SVf_IsUV | SVf_WEAKREF);
        // The shared undefined value marks the slot as done; the check above skips it on another
        // walk.
        b->array[i] = &gcb->sv_undef;
    }
    return 0;
}
