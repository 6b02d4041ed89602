// The generic argument check and the check routines of one or two
// decisions: operand counts and classes against the argument-class word,
// the default $_, bareword arrays, hashes and handles, and the small
// rewrites of const, concat, the bit and string comparison ops, index,
// join, truncate, substr and backtick.
#include <cstring>
#include <initializer_list>

#include "prxav.h"
#include "prxck.h"
#include "prxgv.h"
#include "prxio.h"
#include "prxhv.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxpool.h"
#include "prxre.h"
#include "prxsearch.h"
#include "prxsv.h"

// Fits operands to the argument-class word of an op's type and hands back the op to use from then
// on. The central routine walks the class fields and the sibling chain in step, giving operands
// their context or swapping them for an aggregate, handle or wrapper op; one helper does the swaps
// and keeps the chain and the last-kid link right. Several smaller routines adjust flags or
// constants before delegating to it, or rework its result afterwards. Because it can free the op
// it was given and build another, callers must go on with the returned pointer.
OP* ck_default_scalar_operand(PERLGCB* gcb)
{
    return op_new_scalar_deref(gcb, op_new_glob(gcb, OP_GV, 0, gv_default_glob(gcb)));
}

void ck_lvalue_kid(PERLGCB* gcb, OP* o, OP* kid, int32_t type)
{
    // The hold on o spans the context change and is released through the value op_hold returned,
    // so the two calls must stay paired.
    int32_t held = op_hold(gcb, o);
    op_lvalue_context_kid(gcb, kid, type);
    op_let_go(gcb, held);
}

void ck_lvalue_kids_from(PERLGCB* gcb, OP* o, OP* kid, int32_t type)
{
    // One hold covers the whole run of siblings; a null kid simply makes the loop do nothing.
    int32_t held = op_hold(gcb, o);
    for (; kid; kid = kid->op_sibling)
        op_lvalue_context_kid(gcb, kid, type);
    op_let_go(gcb, held);
}

OP* ck_lvalue_kids(PERLGCB* gcb, OP* o, int32_t type)
{
    if (o && op_has_kids(o))
        ck_lvalue_kids_from(gcb, o, op_first_kid(o), type);
    return o;
}

bool ck_is_bareword(const OP* o) { return o->op_type == OP_CONST && (o->op_private & OPpCONST_BARE); }

const char* ck_const_text(PERLGCB* gcb, OP* o)
{
    // The length is dropped, so callers read the text only up to its first NUL.
    uint64_t len = 0;
    return sv_text(gcb, op_value_sv(o), &len);
}

OP* ck_first_operand(OP* o)
{
    if (!op_has_kids(o))
        return nullptr;
    OP* kid = op_first_kid(o);
    // A leading pushmark is no operand. Its real type is tested, so it is skipped even when
    // op_type itself no longer says so. The result is null when the mark stands alone.
    if (kid && op_real_type(kid) == OP_PUSHMARK)
        kid = kid->op_sibling;
    return kid;
}

namespace {

// Whether the operand classes left (the current one in the low field) hold
// only the current one: they fit in one field.
bool last_class(uint32_t classes) { return classes <= OA_OPERAND_FIELD; }

// Record classes whose shape keeps LAST.
bool shape_has_last(PERLGCB* gcb, OP* o)
{
    // op_last_kid may be touched only on these record shapes; callers test this before they read
    // or write it.
    uint32_t cls = op_args_record_class(op_args_of(gcb, o->op_type));
    return cls == OA_BINOP || cls == OA_LISTOP || cls == OA_PMOP || cls == OA_LOOP;
}

// Puts repl where old stood in o's kid chain (slot is the link that held
// old), followed by sibl; a LAST that named old names repl.
void replace_kid(PERLGCB* gcb, OP* o, OP** slot, OP* old, OP* repl, OP* sibl)
{
    // old keeps its own sibling link, so a caller that frees or rewraps old must clear that link
    // itself; sibl has to be read before old is changed.
    repl->op_sibling = sibl;
    *slot = repl;
    if (shape_has_last(gcb, o) && op_last_kid(o) == old)
        op_last_kid(o) = repl;
}

// A bareword written where an array or hash is expected: the array or hash
// of that name.
OP* bareword_aggregate(PERLGCB* gcb, OP* kid, bool array, int32_t n, int32_t type)
{
    const char* name = ck_const_text(gcb, kid);
    OP* gvop = op_new_glob(gcb, OP_GV, 0, gv_fetch_by_name(gcb, name, GV_ADD, array ? SVt_PVAV : SVt_PVHV));
    OP* newop;
    // A glob op that comes back as OP_PADANY is retyped in place as the pad aggregate; any other
    // gets a dereference op on top.
    if (gvop->op_type == OP_PADANY) {
        op_set_type(gcb, gvop, array ? OP_PADAV : OP_PADHV);
        newop = gvop;
    } else {
        newop = op_new_unary(gcb, array ? OP_RV2AV : OP_RV2HV, 0, op_scalar_context(gcb, gvop));
    }
    // The name is still usable here because the caller frees the bareword constant only after this
    // function returns.
    if (warn_enabled(gcb, WARN_DEPRECATED))
        category_warning(gcb, WARN_DEPRECATED,
                         array ? "Array @%s missing the @ in argument %ld of %s()"
                               : "Hash %%%s missing the %% in argument %ld of %s()",
                         name, static_cast<int32_t>(n), op_desc_of(gcb, type));
    return newop;
}

// Whether operand n of an op of the type makes a new handle.
bool constructs_handle(int32_t type, int32_t n)
{
    // The operand number matters: pipe and sockpair make handles from operands 1 and 2, while open
    // makes one from operand 1 only, so its later operands are not treated as new handles.
    switch (type) {
    case OP_PIPE_OP:
    case OP_SOCKPAIR:
        return n == 1 || n == 2;
    case OP_OPEN:
    case OP_SELECT:
    case OP_SYSOPEN:
    case OP_SOCKET:
    case OP_ACCEPT:
    case OP_OPEN_DIR:
        return n == 1;
    default:
        return false;
    }
}

// The name a handle made from an expression gets: a lexical's pad name, a
// package scalar's glob name, or "__ANONIO__" for an element.
bool handle_name(PERLGCB* gcb, OP* kid, int32_t type, const char** name, uint64_t* len)
{
    if (kid->op_type == OP_PADSV) {
        AV* names = gcb->comppad_name;
        // The pad index is checked against the fill of the name array first. A slot that is null
        // or holds the shared undef has no name, and the handle then goes unnamed.
        SV* namesv = names && static_cast<int32_t>(kid->op_targ) <= av_body(names)->fill
                         ? av_body(names)->array[kid->op_targ]
                         : nullptr;
        if (!namesv || namesv == &gcb->sv_undef)
            return false;
        *name = sv_text(gcb, namesv, len);
        return true;
    }
    if (kid->op_type == OP_RV2SV && op_first_kid(kid)->op_type == OP_GV) {
        GV* gv = sv_as<GV>(op_value_sv(op_first_kid(kid)));
        *name = gv_body(gv)->name;
        *len = gv_body(gv)->namelen;
        return *name != nullptr;
    }
    if (kid->op_type == OP_AELEM || kid->op_type == OP_HELEM) {
        // An element has no name of its own, but it is about to receive the new handle, so it is
        // put in lvalue context here.
        op_lvalue_context_kid(gcb, kid, type);
        *name = "__ANONIO__";
        *len = 10;
        return true;
    }
    return false;
}

// A handle operand: a glob stays, a bareword names one, anything else is
// dereferenced as a glob (creating the handle where the op makes one).
OP* handle_operand(PERLGCB* gcb, OP* kid, int32_t type, int32_t n)
{
    if (kid->op_type == OP_GV || kid->op_type == OP_RV2GV)
        return kid;
    if (ck_is_bareword(kid))
        return op_new_glob(gcb, OP_GV, 0, gv_fetch_by_name(gcb, ck_const_text(gcb, kid), GV_ADD, SVt_PVIO));
    if (kid->op_type == OP_READLINE) {
        // After the error the operand is returned unchanged, so the caller sees newop equal to kid
        // and replaces nothing.
        op_compile_error(gcb, "Type of arg %d to %s must be %s (not %s)", n, op_desc_of(gcb, type), "HANDLE",
                         op_desc_of(gcb, OP_READLINE));
        return kid;
    }
    // An op that uses an existing handle gets OPf_SPECIAL on the dereference; one that makes a
    // handle gets OPpDEREF instead, with or without a name being found.
    int32_t flags = OPf_SPECIAL;
    uint8_t priv = 0;
    uint32_t targ = 0;
    if (constructs_handle(type, n)) {
        flags = 0;
        priv = OPpDEREF;
        const char* name = nullptr;
        uint64_t len = 0;
        if (handle_name(gcb, kid, type, &name, &len)) {
            // The name is kept in a pad temporary whose index becomes op_targ of the dereference;
            // 0 there means no name was found. The pad is read only after pad_alloc has returned
            // the index.
            targ = pad_alloc(gcb, OP_RV2GV, PAD_KIND_TMP);
            SV* namesv = gcb->curpad[targ];
            sv_upgrade_body(gcb, namesv, SVt_PV);
            sv_set_bytes(gcb, namesv, "", 0);
            // Names end up with one leading dollar sign: a glob name "fh" becomes "$fh",
            // "__ANONIO__" becomes "$__ANONIO__", and a name that already starts with it is left
            // as it is.
            if (len == 0 || name[0] != '$')
                sv_append_bytes(gcb, namesv, "$", 1);
            sv_append_bytes(gcb, namesv, name, len);
        }
    }
    // The operand becomes the only kid of the new op, so it must leave the old chain first; the
    // caller has already saved the sibling.
    kid->op_sibling = nullptr;
    OP* newop = op_new_unary(gcb, OP_RV2GV, flags, op_scalar_context(gcb, kid));
    newop->op_targ = targ;
    newop->op_private |= priv;
    return newop;
}

}  // namespace

OP* ck_scalar(PERLGCB* gcb, OP* o)
{
    int32_t type = o->op_type;
    uint32_t word = op_args_of(gcb, type);
    // Each step of the walk looks at the low field and then shifts it out, so classes reaches 0
    // when every declared operand has been matched.
    uint32_t classes = word >> OA_OPERAND_SHIFT;

    if (o->op_flags & OPf_STACKED) {
        // An indirect object or handle block stands in for an optional
        // first operand that a mandatory one follows.
        uint32_t rest = classes >> OA_OPERAND_STEP;  // the classes after the first
        // Clearing the optional bit makes the first class mandatory, so the final count check will
        // insist on it. A first class that is not optional, or is followed by nothing or by
        // another optional one, means a missing comma.
        if ((classes & OA_OPTIONAL) && rest && !(rest & OA_OPTIONAL)) {
            classes &= ~static_cast<uint32_t>(OA_OPTIONAL);
        } else {
            op_compile_error(gcb, "Missing comma after first argument to %s function", op_desc_of(gcb, type));
            return o;
        }
    }

    if (op_has_kids(o)) {
        // slot is the address of the link that holds the current kid, so a replacement can be
        // hooked in the same way for the first operand and for later ones.
        OP** slot = &op_first_kid(o);
        OP* prev = nullptr;
        OP* kid = *slot;
        if (kid && op_real_type(kid) == OP_PUSHMARK) {
            prev = kid;
            slot = &kid->op_sibling;
            kid = kid->op_sibling;
        }
        if (!kid && (word & OA_DEFGV)) {
            kid = ck_default_scalar_operand(gcb);
            *slot = kid;
            // With only a pushmark present, LAST named the mark; it must now name the default
            // operand.
            if (prev && shape_has_last(gcb, o) && op_last_kid(o) == prev)
                op_last_kid(o) = kid;
        }

        int32_t n = 1;
        int32_t numargs = 0;
        while (classes && kid) {
            numargs++;
            OP* sibl = kid->op_sibling;
            switch (classes & OA_KIND_MASK) {
            case OA_SCALAR:
                // A parenthesised list handed to an op that takes a single scalar is one kid of
                // type OP_LIST, so the operand count alone would not show the surplus.
                if (n == 1 && last_class(classes) && kid->op_type == OP_LIST && type != OP_SCALAR) {
                    op_compile_error(gcb, "Too many arguments for %s", op_desc_of(gcb, type));
                    return o;
                }
                op_scalar_context(gcb, kid);
                break;
            case OA_LIST:
                // classes is left at the list class, which the final check accepts. The whole tail
                // counts once: with a scalar class and then a list class, three operands give
                // numargs 2.
                if (last_class(classes)) {
                    // A trailing list takes every remaining operand.
                    kid = nullptr;
                    continue;
                }
                op_list_context(gcb, kid);
                break;
            case OA_AVREF:
            case OA_HVREF: {
                bool array = (classes & OA_KIND_MASK) == OA_AVREF;
                if (ck_is_bareword(kid)) {
                    OP* newop = bareword_aggregate(gcb, kid, array, n, type);
                    // The replacement takes over the sibling link before the constant is cut loose
                    // and freed, so the chain stays whole.
                    replace_kid(gcb, o, slot, kid, newop, sibl);
                    kid->op_sibling = nullptr;
                    op_free_tree(gcb, kid);
                    kid = newop;
                } else if (array ? (kid->op_type != OP_RV2AV && kid->op_type != OP_PADAV)
                                 : (kid->op_type != OP_RV2HV && kid->op_type != OP_PADHV)) {
                    op_compile_error(gcb, "Type of arg %d to %s must be %s (not %s)", n, op_desc_of(gcb, type),
                                     array ? "array" : "hash", op_desc_of(gcb, kid->op_type));
                }
                ck_lvalue_kid(gcb, o, kid, type);
                break;
            }
            case OA_CVREF: {
                // The operand is wrapped in a null op and so must leave the chain first. Its
                // execution order is linked if it has none yet, and the wrapper's op_next points
                // at itself, keeping the wrapper out of that order.
                kid->op_sibling = nullptr;
                OP* newop = op_new_unary(gcb, OP_NULL, 0, kid);
                if (!kid->op_next)
                    op_link_exec_order(gcb, kid);
                newop->op_next = newop;
                replace_kid(gcb, o, slot, kid, newop, sibl);
                kid = newop;
                break;
            }
            case OA_FILEREF: {
                OP* newop = handle_operand(gcb, kid, type, n);
                // The old operand is freed only when a bareword gave way to a glob op; under a
                // dereference op it lives on as the kid.
                if (newop != kid) {
                    replace_kid(gcb, o, slot, kid, newop, sibl);
                    // A bareword became its glob: the constant goes.
                    if (newop->op_type == OP_GV) {
                        kid->op_sibling = nullptr;
                        op_free_tree(gcb, kid);
                    }
                    kid = newop;
                }
                op_scalar_context(gcb, kid);
                break;
            }
            case OA_SCALARREF:
                op_scalar_context(gcb, kid);
                ck_lvalue_kid(gcb, o, kid, type);
                break;
            default:
                break;
            }
            classes >>= OA_OPERAND_STEP;
            // kid may have been replaced above, so the next link is taken from the op now in the
            // chain.
            slot = &kid->op_sibling;
            kid = kid->op_sibling;
            n++;
        }
        // The count is merged into the private bits, so a routine that assigns op_private must do
        // so after this check, as ck_sprintf does.
        o->op_private |= static_cast<uint8_t>(numargs);
        if (kid) {
            op_compile_error(gcb, "Too many arguments for %s", op_desc_of(gcb, type));
            return o;
        }
        // Operands of a trailing list got no context in the loop; they get it here.
        op_list_context_kids(gcb, o);
    } else if (word & OA_DEFGV) {
        // Without any kids there is no chain to hook the default into, so the op is freed and
        // built anew as a unary op of the same type.
        op_free_tree(gcb, o);
        return op_new_unary(gcb, type, 0, ck_default_scalar_operand(gcb));
    }

    // Optional classes left over may stay unfilled. What then remains must be nothing or a bare
    // list class, which may be empty; any other class is a missing operand.
    while (classes & OA_OPTIONAL)
        classes >>= OA_OPERAND_STEP;
    if (classes && classes != OA_LIST)
        op_compile_error(gcb, "Not enough arguments for %s", op_desc_of(gcb, type));
    return o;
}

OP* ck_null(PERLGCB*, OP* o) { return o; }

OP* ck_const(PERLGCB*, OP* o)
{
    op_value_sv(o)->flags |= SVf_READONLY;
    return o;
}

OP* ck_concat(PERLGCB*, OP* o)
{
    // In $a . $b . $c the outer op has the inner concat as its first kid and gets the flag; the
    // inner one does not.
    if (op_first_kid(o)->op_type == OP_CONCAT)
        o->op_flags |= OPf_STACKED;
    return o;
}

OP* ck_left_shift(PERLGCB* gcb, OP* o)
{
    // Only the low eight bits of the hints fit, and they replace whatever private bits the op had.
    o->op_private = static_cast<uint8_t>(gcb->compile_hints);
    return o;
}

OP* ck_slt(PERLGCB*, OP* o)
{
    o->op_private = 0;
    return o;
}

OP* ck_match(PERLGCB*, OP* o)
{
    o->op_private |= OPpRUNTIME;
    return o;
}

OP* ck_index(PERLGCB* gcb, OP* o)
{
    // The second operand is the string searched for. When it is a constant, its search table is
    // prepared once here, at compile time.
    OP* kid = ck_first_operand(o);
    if (kid)
        kid = kid->op_sibling;
    if (kid && kid->op_type == OP_CONST)
        boyer_moore_prepare(gcb, op_value_sv(kid), 0);
    return ck_scalar(gcb, o);
}

OP* ck_length(PERLGCB* gcb, OP* o) { return ck_scalar(gcb, o); }

OP* ck_exit(PERLGCB* gcb, OP* o) { return ck_scalar(gcb, o); }

OP* ck_sprintf(PERLGCB* gcb, OP* o)
{
    // The assignment below must follow this call, because it wipes the argument count that the
    // check merges into op_private.
    o = ck_scalar(gcb, o);
    // The locale bit is the only PRIVATE bit these ops read: folding leaves
    // them alone under it and the case ops taint their result.
    o->op_private = (gcb->compile_hints & HINT_LOCALE) ? 0x40 : 0;
    return o;
}

OP* ck_join(PERLGCB* gcb, OP* o)
{
    OP* kid = ck_first_operand(o);
    if (kid && kid->op_type == OP_MATCH && warn_enabled(gcb, WARN_SYNTAX)) {
        re_compiled* rx = op_as_pattern(kid)->op_pmregexp;
        // The pattern is copied to get a terminated string for the message. For join(/,/, @x) the
        // warning suggests ","; without a compiled pattern both places show STRING.
        char* text = rx ? pool_strndup(gcb, rx->pattern_text, rx->pattern_length) : nullptr;
        const char* shown = text ? text : "STRING";
        category_warning(gcb, WARN_SYNTAX, "/%s/ should probably be written as \"%s\"", shown, shown);
        pool_free(gcb, text);
    }
    return ck_scalar(gcb, o);
}

OP* ck_truncate(PERLGCB* gcb, OP* o)
{
    if (op_has_kids(o)) {
        OP* kid = op_first_kid(o);
        if (kid->op_type == OP_NULL)
            kid = kid->op_sibling;
        // A bareword here is meant as a handle name: the flag records that, and dropping the
        // strict bit keeps the word from being rejected as a stray bareword.
        if (kid && ck_is_bareword(kid)) {
            o->op_flags |= OPf_SPECIAL;
            kid->op_private &= static_cast<uint8_t>(~OPpCONST_STRICT);
        }
    }
    return ck_scalar(gcb, o);
}

OP* ck_substr(PERLGCB* gcb, OP* o)
{
    o = ck_scalar(gcb, o);
    // The replacing form writes into its first operand, so that operand is marked as modified.
    // This works on the op the check returned, which may not be the one passed in.
    if (op_has_kids(o) && op_substr_replaces(o)) {
        OP* kid = op_first_kid(o);
        if (kid->op_type == OP_NULL)
            kid = kid->op_sibling;
        if (kid)
            kid->op_flags |= OPf_MOD;
    }
    return o;
}

OP* ck_backtick(PERLGCB* gcb, OP* o)
{
    GV* hints = gv_hints_glob(gcb);
    HV* table = hints && gv_gp(hints) ? gv_gp(hints)->gp_hv : nullptr;
    if (table) {
        for (const char* key : {"open_IN", "open_OUT"}) {
            // Create is 0, so looking for the two keys never adds them to the hints table; absent
            // or undefined entries are skipped.
            SV** svp = hv_fetch_str(gcb, table, key, static_cast<int32_t>(std::strlen(key)), 0);
            if (svp && *svp && sv_ok(*svp))
                do_parse_discipline(gcb, *svp);
        }
    }
    // OP_BACKTICK leaves without the operand check; other op types that use this routine still go
    // through it.
    if (o->op_type == OP_BACKTICK)
        return o;
    return ck_scalar(gcb, o);
}
