// Check routines of names, references and modifiable operands: constant
// names after a sigil resolved to their globs, method names hashed once,
// exists, delete and defined, the ops that modify or reference their
// operands, scalar assignment into a lexical target, anonymous subs.
#include <cstring>

#include "prxav.h"
#include "prxck.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {


// The word that names the kind a dereference needs, or null when the
// referent suits the op.
const char* referent_mismatch(PERLGCB* gcb, int32_t type, SV* referent)
{
    uint32_t t = sv_type(referent);
    switch (type) {
    case OP_RV2SV:
        // The body types are ordered, so one comparison accepts the plain scalar bodies up to
        // SVt_PVMG and refuses arrays, hashes and subs.
        return t <= SVt_PVMG ? nullptr : "a SCALAR";
    case OP_RV2AV:
        return t == SVt_PVAV ? nullptr : "an ARRAY";
    case OP_RV2HV: {
        if (t == SVt_PVHV)
            return nullptr;
        if (t == SVt_PVAV) {
            // A pseudo-hash: element 0 refers to the field-name hash.
            SV** first = av_fetch_element(gcb, sv_as<AV>(referent), 0, 0);
            // An empty array, or a first element that is no hash reference, falls through to the
            // mismatch.
            if (first && *first && ((*first)->flags & SVf_ROK) && sv_type(sv_rv(*first)) == SVt_PVHV)
                return nullptr;
        }
        return "a HASH";
    }
    case OP_RV2CV:
        return t == SVt_PVCV ? nullptr : "a CODE";
    default:
        return nullptr;
    }
}

// The kind of glob slot to ask gv_fetch_by_name for, so that the name is looked up as what the
// dereference will use; other ops, such as rv2gv, ask for the glob itself.
uint32_t glob_kind_for(int32_t type)
{
    switch (type) {
    case OP_RV2CV:
        return SVt_PVCV;
    case OP_RV2SV:
        return SVt_PV;
    case OP_RV2AV:
        return SVt_PVAV;
    case OP_RV2HV:
        return SVt_PVHV;
    default:
        return SVt_PVGV;
    }
}

}  // namespace

// Resolves a constant operand at compile time. An operand that is not a const is left for run
// time, with the strict refs setting in force here recorded in op_private; ck_sselect later clears
// that bit for select(NAME).
OP* ck_rv2gv(PERLGCB* gcb, OP* o)
{
    o->op_private |= static_cast<uint8_t>(gcb->compile_hints & HINT_STRICT_REFS);
    if (!op_has_kids(o))
        return o;
    OP* kid = op_first_kid(o);
    if (kid->op_type != OP_CONST)
        return o;
    int32_t type = o->op_type;
    SV* sv = op_value_sv(kid);
    if ((sv->flags & SVf_ROK) && (sv->flags & SVf_READONLY)) {
        // The value of a constant sub: the referent must suit the op.
        const char* bad = referent_mismatch(gcb, type, sv_rv(sv));
        if (bad) {
            save_push_free_op_tree(gcb, o);  // the unwinding frees it, once the message is made
            fatal_error(gcb, "Constant is not %s reference", bad);
        }
        return o;
    }
    uint64_t len = 0;
    const char* name = sv_text(gcb, sv, &len);
    if ((gcb->compile_hints & HINT_STRICT_REFS) && (kid->op_private & OPpCONST_BARE)) {
        // Only the scalar, array and hash dereferences refuse a bareword under strict refs; for
        // rv2cv and rv2gv what stays null, since a bare sub or handle name is legitimate there.
        const char* what = type == OP_RV2SV ? "a SCALAR" : type == OP_RV2AV ? "an ARRAY" : type == OP_RV2HV ? "a HASH" : nullptr;
        if (what) {
            save_push_free_op_tree(gcb, o);
            fatal_error(gcb, "Can't use bareword (\"%s\") as %s ref while \"strict refs\" in use", name, what);
        }
    }
    bool entered = kid->op_private & OPpCONST_ENTERED;
    // An ENTERED name is looked up without GV_ADD, so this op does not create the glob. For
    // example, rv2sv on an ordinary const passes GV_ADD alone, while rv2cv on an ENTERED one
    // passes GV_ADDMULTI alone.
    int32_t flags = (entered ? 0 : GV_ADD) | (type == OP_RV2CV ? GV_ADDMULTI : 0);
    GV* gv = gv_fetch_by_name(gcb, name, flags, glob_kind_for(type));
    if (!gv && !entered && type != OP_RV2CV)
        gv = gv_fetch_by_name(gcb, name, GV_ADD, SVt_PVCV);
    // Without a glob the kid stays a const and the op keeps its operand as a name.
    if (gv) {
        // The name is resolved once, here: the const becomes a gv op.
        op_set_type(gcb, kid, OP_GV);
        // The op owns a reference of its own to the glob. The old value is released only now
        // because name was read from it for the look-ups above.
        op_value_sv(kid) = as_sv(sv_refinc(as_sv(gv)));
        sv_release(gcb, sv);
        kid->op_private = 0;
    }
    return o;
}

// Turns a call by a fixed, unqualified name into a method_named op that owns the name. A computed
// name, or one with a package separator (a colon or the old quote form), keeps the general op.
OP* ck_method(PERLGCB* gcb, OP* o)
{
    OP* kid = op_first_kid(o);
    if (kid->op_type != OP_CONST)
        return o;
    SV* sv = op_value_sv(kid);
    uint64_t len = 0;
    const char* name = sv_text(gcb, sv, &len);
    if (std::memchr(name, ':', len) || std::memchr(name, '\'', len))
        return o;
    // A fixed method name carries its hash for the look-up at run time.
    if (sv_type(sv) < SVt_PVIV)
        sv_upgrade_body(gcb, sv, SVt_PVIV);
    // An offset string keeps its offset in the integer slot, which is about to hold the hash.
    // Undoing it can move the text, so name is read again afterwards.
    if (sv->flags & SVf_OOK)
        sv_undo_offset(gcb, sv);
    name = sv_pv(sv);
    sv_iv(sv) = hv_key_hash(name, static_cast<int32_t>(len));
    sv->flags |= SVf_IOK | SVp_IOK;
    // The name now passes to the new op; the kid must let go of it first, or freeing the old tree
    // would release it too.
    op_value_sv(kid) = nullptr;
    OP* newop = op_new_value(gcb, OP_METHOD_NAMED, 0, sv);
    op_free_tree(gcb, o);
    return newop;
}

// Accepts a sub name, an array element or a hash element. The operand op is nullified at the end,
// so its own operands remain for exists to work on without the element being fetched first.
OP* ck_exists(PERLGCB* gcb, OP* o)
{
    o = ck_scalar(gcb, o);
    if (!op_has_kids(o))
        return o;
    OP* kid = op_first_kid(o);
    if (kid->op_type == OP_ENTERSUB) {
        op_ref_context_one(gcb, kid, o->op_type);
        // Reference context may have rewritten the kid in place, turning &name into rv2cv; a kid
        // that is still something else was a real call. After earlier compile errors the complaint
        // is held back.
        if (kid->op_type != OP_RV2CV && !gcb->error_count) {
            save_push_free_op_tree(gcb, o);
            fatal_error(gcb, "%s argument is not a subroutine name", op_desc_of(gcb, o->op_type));
        }
        o->op_private |= OPpEXISTS_SUB;
    } else if (kid->op_type == OP_AELEM) {
        // OPf_SPECIAL tells an array element from a hash element, as the nullified kid no longer
        // does.
        o->op_flags |= OPf_SPECIAL;
    } else if (kid->op_type != OP_HELEM) {
        save_push_free_op_tree(gcb, o);
        fatal_error(gcb, "%s argument is not a HASH or ARRAY element", op_desc_of(gcb, o->op_type));
    }
    op_nullify(gcb, kid);
    return o;
}

// Two independent marks describe the operand: OPf_SPECIAL for an array, OPpDELETE_SLICE for a
// slice. So @a[1,2] sets both, @h{...} only the slice bit, $a[1] only OPf_SPECIAL and $h{x}
// neither.
OP* ck_delete(PERLGCB* gcb, OP* o)
{
    o = ck_scalar(gcb, o);
    o->op_private = 0;
    if (!op_has_kids(o))
        return o;
    OP* kid = op_first_kid(o);
    switch (kid->op_type) {
    case OP_ASLICE:
        o->op_flags |= OPf_SPECIAL;
        o->op_private |= OPpDELETE_SLICE;
        break;
    case OP_HSLICE:
        o->op_private |= OPpDELETE_SLICE;
        break;
    case OP_AELEM:
        o->op_flags |= OPf_SPECIAL;
        break;
    case OP_HELEM:
        break;
    default:
        save_push_free_op_tree(gcb, o);
        fatal_error(gcb, "%s argument is not a HASH or ARRAY element or slice", op_desc_of(gcb, o->op_type));
    }
    op_nullify(gcb, kid);
    return o;
}

// Warns only for lexical arrays and hashes and for an array assignment; rv2av and rv2hv pass
// silently. The rest of the check is that of ck_lock.
OP* ck_defined(PERLGCB* gcb, OP* o)
{
    if (op_has_kids(o) && warn_enabled(gcb, WARN_DEPRECATED)) {
        const char* what = nullptr;
        switch (op_first_kid(o)->op_type) {
        case OP_PADAV:
        case OP_AASSIGN:
            what = "defined(@array) is deprecated";
            break;
        case OP_PADHV:
            // The percent sign is doubled because the text is handed on as a format.
            what = "defined(%%hash) is deprecated";
            break;
        default:
            break;
        }
        if (what) {
            category_warning(gcb, WARN_DEPRECATED, what);
            category_warning(gcb, WARN_DEPRECATED, "\t(Maybe you should just omit the defined()?)\n");
        }
    }
    return ck_lock(gcb, o);
}

// Puts the operand in reference context under the op's own type, after the generic check;
// ck_defined ends here as well.
OP* ck_lock(PERLGCB* gcb, OP* o)
{
    o = ck_scalar(gcb, o);
    return op_ref_context(gcb, o, o->op_type);
}

OP* ck_undef(PERLGCB* gcb, OP* o)
{
    o = ck_scalar(gcb, o);
    return ck_lvalue_kids(gcb, o, o->op_type);
}

// Chooses between the list form and the single-value form: \$x takes the second, while \($x, $y)
// and \@a stay in the list form. The kid is a list whose first op is the mark, followed by the
// operands.
OP* ck_refgen(PERLGCB* gcb, OP* o)
{
    if (op_has_kids(o)) {
        int32_t type = o->op_type;
        o = ck_lvalue_kids(gcb, ck_scalar(gcb, o), type);
        OP* list = op_first_kid(o);
        OP* operand = op_first_kid(list)->op_sibling;
        if (operand && (operand->op_sibling || !(op_args_of(gcb, operand->op_type) & OA_RETSCALAR) ||
                        operand->op_type == OP_PADAV || operand->op_type == OP_PADHV ||
                        operand->op_type == OP_RV2AV || operand->op_type == OP_RV2HV))
            return o;
        // One scalar operand: the single-value form, without the mark.
        OP* mark = op_first_kid(list);
        mark->op_sibling = nullptr;
        op_free_tree(gcb, mark);
        op_first_kid(list) = operand;
    }
    // Relies on the op numbering: the single-value form must directly follow its list form.
    op_set_type(gcb, o, o->op_type + 1u);
    return ck_scalar(gcb, o);
}

// Drops an assignment to a lexical when the source op can write to a target. In $x = $y + $z, with
// $x declared earlier, the add op gets $x's pad index as op_targ and replaces the whole
// assignment.
OP* ck_sassign(PERLGCB* gcb, OP* o)
{
    OP* kid = op_first_kid(o);
    if (!(op_args_of(gcb, kid->op_type) & OA_TARGLEX) || (kid->op_flags & OPf_STACKED) ||
        (kid->op_private & OPpTARGET_MY))
        return o;
    OP* dest = kid->op_sibling;
    // A my $x being introduced here keeps its padsv, which still has the introduction to do at run
    // time.
    if (!dest || dest->op_type != OP_PADSV || (dest->op_private & OPpLVAL_INTRO))
        return o;
    // The source op writes straight into the lexical: assignment and
    // variable op go.
    kid->op_targ = dest->op_targ;
    // The slot belongs to kid from here on, so dest must not carry it when it is freed. The
    // assignment is likewise emptied of kids before its own release, as kid lives on and dest is
    // freed separately.
    dest->op_targ = 0;
    kid->op_sibling = o->op_sibling;
    op_first_kid(o) = nullptr;
    o->op_flags &= static_cast<uint8_t>(~OPf_KIDS);
    op_free_tree(gcb, o);
    dest->op_sibling = nullptr;
    op_free_tree(gcb, dest);
    kid->op_private |= OPpTARGET_MY;
    return kid;
}

// In an lvalue sub the returned operands must be modifiable. The first kid, the mark, is skipped;
// in other subs the op is unchanged.
OP* ck_return(PERLGCB* gcb, OP* o)
{
    CV* cv = gcb->compile_cv;
    if (cv && (cv_body(cv)->cvflags & CVf_LVALUE) && op_has_kids(o))
        ck_lvalue_kids_from(gcb, o, op_first_kid(o)->op_sibling, OP_LEAVESUBLV);
    return o;
}

// Moves the sub from the op into a pad slot of the sub being compiled, leaving the op only the
// slot's index in op_targ.
OP* ck_anoncode(PERLGCB* gcb, OP* o)
{
    // The pad name "&" marks a slot that holds an anonymous sub's prototype.
    SV* name = sv_new_undef(gcb, 0);
    sv_upgrade_body(gcb, name, SVt_PVNV);
    sv_set_bytes(gcb, name, "&", 1);
    sv_iv(name) = -1;
    sv_nv(name) = 1;
    uint32_t ix = pad_alloc(gcb, o->op_type, PAD_KIND_MY);
    av_store_element(gcb, gcb->comppad_name, static_cast<int32_t>(ix), name);
    SV* cv = op_value_sv(o);
    av_store_element(gcb, gcb->comppad, static_cast<int32_t>(ix), cv);
    // Storing an element may reallocate the pad's array, so the cached pointer is taken afresh.
    gcb->curpad = av_body(gcb->comppad)->array;
    cv->flags |= SVs_PADBUSY | SVs_PADMY;
    // The pad holds the sub now; clearing the op's value keeps freeing the op from releasing it as
    // well.
    op_value_sv(o) = nullptr;
    o->op_targ = ix;
    return o;
}

// Parentheses on the left operand decide the form: ('a', 'b') x 2 gives four elements, while 'ab'
// x 2 gives the string abab.
OP* ck_repeat(PERLGCB* gcb, OP* o)
{
    OP* kid = op_first_kid(o);
    if (kid->op_flags & OPf_PARENS) {
        // (LIST) x N repeats the list.
        o->op_private |= OPpREPEAT_DOLIST;
        // The count is cut off before wrapping, so that the list takes in only the left operand,
        // and is then linked behind the new list.
        OP* sibl = kid->op_sibling;
        kid->op_sibling = nullptr;
        OP* list = op_wrap_in_list(gcb, kid);
        list->op_sibling = sibl;
        op_first_kid(o) = list;
    } else {
        op_scalar_context(gcb, o);
    }
    return o;
}
