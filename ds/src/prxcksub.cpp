// The check routine of sub calls: the call op's own bits, the detached
// sub-lookup op, and the arguments checked and reshaped by the prototype of
// a sub known at compile time.
#include <cstring>

#include "prxck.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

// The name of a sub in the messages: its glob's full effective name.
const char* sub_name(PERLGCB* gcb, GV* gv)
{
    // The returned text lives in this temporary, so a caller should put it in its message at once
    // and not keep the pointer.
    SV* sv = sv_new_temporary(gcb);
    gv_effective_qualified_name(gcb, sv, gv, nullptr);
    return sv_pv(sv);
}

void bad_type(PERLGCB* gcb, int32_t arg, const char* want, GV* namegv, OP* kid)
{
    op_compile_error(gcb, "Type of arg %d to %s must be %s (not %s)", arg, sub_name(gcb, namegv), want,
                     op_desc_of(gcb, kid->op_type));
}

// Wraps the argument after prev in a reference; returns the refgen op that
// takes its place in the sibling chain.
OP* wrap_in_ref(PERLGCB* gcb, OP* prev, OP* kid)
{
    // The argument is cut from the chain first, so that the refgen op takes it alone and not the
    // arguments and sub op behind it.
    OP* sibling = kid->op_sibling;
    kid->op_sibling = nullptr;
    OP* ref = op_new_unary(gcb, OP_REFGEN, 0, kid);
    ref->op_sibling = sibling;
    prev->op_sibling = ref;
    return ref;
}

// A bareword written without parentheses where a glob is expected: the
// call the parser made of it goes back to a const op with the glob's name.
OP* bareword_call_to_name(PERLGCB* gcb, OP* prev, OP* kid)
{
    // The shape looked for is a call op over a null op whose last kid names the sub through a glob
    // op. Anything else returns kid with the tree untouched.
    OP* holder = op_first_kid(kid);
    if (!holder || holder->op_type != OP_NULL || !op_has_kids(holder))
        return kid;
    OP* last = op_first_kid(holder);
    if (!last)
        return kid;
    while (last->op_sibling)
        last = last->op_sibling;
    if (!(last->op_private & OPpENTERSUB_NOPAREN) || !op_has_kids(last))
        return kid;
    OP* gvop = op_first_kid(last);
    if (!gvop || gvop->op_type != OP_GV)
        return kid;
    // The name is copied out before the tree that leads to the glob is freed. A name "main::LOG"
    // is cut to "LOG", while a bare "main::", exactly 6 long, stays whole.
    GV* gv = sv_as<GV>(op_value_sv(gvop));
    SV* name = sv_new_from_bytes(gcb, "", 0);
    gv_qualified_name(gcb, name, gv, nullptr, 1);
    if (sv_cur(name) > 6 && std::memcmp(sv_pv(name), "main::", 6) == 0)
        sv_chop_front(gcb, name, sv_pv(name) + 6);
    OP* sibling = kid->op_sibling;
    kid->op_sibling = nullptr;
    op_free_tree(gcb, kid);
    OP* konst = op_new_value(gcb, OP_CONST, 0, name);
    konst->op_sibling = sibling;
    prev->op_sibling = konst;
    return konst;
}

}  // namespace

// Finds the sub op at the end of the argument chain, takes a prototype from it when the sub is
// already known, then walks the arguments and the prototype text side by side. Arguments may be
// replaced in the chain on the way, but o itself is what is returned.
OP* ck_entersub(PERLGCB* gcb, OP* o)
{
    o->op_private |= OPpENTERSUB_HASTARG;
    // The chain hangs either directly under o or under a single wrapping kid. Its first op is only
    // the predecessor of the first argument and its last is the sub op, so a call without
    // arguments starts with kid equal to cvop.
    OP* holder = op_first_kid(o)->op_sibling ? o : op_first_kid(o);
    OP* prev = op_first_kid(holder);
    OP* kid = prev->op_sibling;
    OP* cvop = kid;
    while (cvop && cvop->op_sibling)
        cvop = cvop->op_sibling;
    if (!cvop)
        return o;

    const char* proto = nullptr;
    GV* namegv = nullptr;
    if (cvop->op_type == OP_RV2CV) {
        o->op_private |= static_cast<uint8_t>(cvop->op_private & OPpENTERSUB_AMPER);
        op_nullify(gcb, cvop);
        OP* gvop = op_has_kids(cvop) ? op_first_kid(cvop) : nullptr;
        // A call written with & skips the lookup, so proto stays null and its arguments go
        // unchecked.
        if (gvop && gvop->op_type == OP_GV && !(o->op_private & OPpENTERSUB_AMPER)) {
            GV* gv = sv_as<GV>(op_value_sv(gvop));
            GP* gp = sv_is_glob(as_sv(gv)) ? gv_gp(gv) : nullptr;
            // A nonzero gp_cvgen counts as no sub here: its prototype is not used and the glob op
            // gets the early mark instead.
            CV* cv = gp && gp->gp_cvgen == 0 ? gp->gp_cv : nullptr;
            if (!cv) {
                gvop->op_private |= OPpEARLY_CV;
            } else if (as_sv(cv)->flags & SVf_POK) {
                // Messages use the sub's own glob, so a sub reached through an alias is reported
                // under the name it was defined with. An anonymous sub, or one without a glob,
                // takes the name used in the call.
                namegv = (cv_body(cv)->cvflags & CVf_ANON) || !cv_body(cv)->gv ? gv : cv_body(cv)->gv;
                proto = sv_pv(as_sv(cv));
            }
        }
    } else if (cvop->op_type == OP_METHOD || cvop->op_type == OP_METHOD_NAMED) {
        // The invocant may be a bareword class name, as in Foo->new, which strict must not reject.
        // In a list op it is the second kid.
        if (kid->op_type == OP_CONST) {
            kid->op_private &= static_cast<uint8_t>(~OPpCONST_STRICT);
        } else if (kid->op_type == OP_LIST && op_has_kids(kid)) {
            OP* second = op_first_kid(kid)->op_sibling;
            if (second && second->op_type == OP_CONST)
                second->op_private &= static_cast<uint8_t>(~OPpCONST_STRICT);
        }
    }
    o->op_private |= static_cast<uint8_t>(gcb->compile_hints & HINT_STRICT_REFS);
    if (gcb->debugger_flags & DBG_SUBS) {
        HV* db = gv_stash_by_name(gcb, "DB", 0);
        // Code compiled in package DB is left unmarked, so the debugger's own calls are not routed
        // through the debugger.
        if (!db || gcb->current_package != db)
            o->op_private |= OPpENTERSUB_DB;
    }

    // The arguments' checks may die (a malformed prototype, a $[ that
    // cannot be modified): the call, in no one's hands yet, goes with the
    // unwinding then, once the message is made. Otherwise the entry is
    // dropped unrun.
    int32_t mark = gcb->savestack_ix;
    save_push_free_op_tree(gcb, o);
    const char* p = proto;
    bool optional = false;
    int32_t arg = 0;
    while (kid != cvop) {
        if (p) {
            switch (*p) {
            // With prototype "$$" a third argument arrives here. The guard entry is dropped on
            // this early return too, or the returned op would be freed later.
            case '\0':
                op_compile_error(gcb, "Too many arguments for %s", sub_name(gcb, namegv));
                save_drop_to(gcb, mark);
                return o;
            case ';':
                optional = true;
                p++;
                continue;
            case ' ':
                p++;
                continue;
            case '$':
                p++;
                arg++;
                op_scalar_context(gcb, kid);
                break;
            case '@':
            case '%':
                // p stays where it is, so this character takes all remaining arguments: for "$@"
                // and four arguments, the first is scalar and the other three are list.
                arg++;
                op_list_context(gcb, kid);
                break;
            case '&':
                p++;
                arg++;
                if (kid->op_type != OP_REFGEN && kid->op_type != OP_UNDEF)
                    bad_type(gcb, arg, arg == 1 ? "block or sub {}" : "sub {}", namegv, kid);
                break;
            case '*':
                p++;
                arg++;
                // A glob such as *FOO is passed as a reference; kid becomes the new refgen op so
                // that the walk goes on from the op now in the chain.
                if (kid->op_type == OP_RV2GV) {
                    kid = wrap_in_ref(gcb, prev, kid);
                    break;
                }
                if (kid->op_type == OP_CONST)
                    kid->op_private &= static_cast<uint8_t>(~OPpCONST_STRICT);
                else if (kid->op_type == OP_ENTERSUB)
                    kid = bareword_call_to_name(gcb, prev, kid);
                op_scalar_context(gcb, kid);
                break;
            case '\\': {
                p++;
                arg++;
                const char* want = nullptr;
                bool ok = false;
                // A backslash that ends the prototype reads the '\0' here and falls to the fatal
                // default, so p is never read beyond the terminator.
                switch (*p++) {
                case '$':
                    want = "scalar";
                    // Single elements such as $a[0] and $h{k} count as scalars, as do package and
                    // lexical variables.
                    ok = kid->op_type == OP_RV2SV || kid->op_type == OP_PADSV || kid->op_type == OP_HELEM ||
                         kid->op_type == OP_AELEM || kid->op_type == OP_THREADSV;
                    break;
                case '@':
                    want = "array";
                    ok = kid->op_type == OP_RV2AV || kid->op_type == OP_PADAV;
                    break;
                case '%':
                    want = "hash";
                    ok = kid->op_type == OP_RV2HV || kid->op_type == OP_PADHV;
                    break;
                case '&':
                    want = "subroutine entry";
                    ok = kid->op_type == OP_ENTERSUB;
                    break;
                case '*':
                    want = "symbol";
                    ok = kid->op_type == OP_RV2GV;
                    break;
                default:
                    fatal_error(gcb, "Malformed prototype for %s: %s", sub_name(gcb, namegv), proto);
                }
                if (!ok)
                    bad_type(gcb, arg, want, namegv, kid);
                // The argument is wrapped even after a type mismatch, so the chain keeps the same
                // form when checking continues.
                kid = wrap_in_ref(gcb, prev, kid);
                break;
            }
            default:
                fatal_error(gcb, "Malformed prototype for %s: %s", sub_name(gcb, namegv), proto);
            }
        } else {
            op_list_context(gcb, kid);
        }
        op_lvalue_context_kid(gcb, kid, OP_ENTERSUB);
        // prev must be the op now linked in the chain, not the one it replaced, since the next
        // replacement is hooked onto prev.
        prev = kid;
        kid = kid->op_sibling;
    }
    // Blanks are no argument, also at the end.
    while (p && *p == ' ')
        p++;
    // The ';' is tested as well as the flag because the loop sets the flag only when a further
    // argument reaches it. With one argument, "$;$" stops at ';' and passes, while "$$" stops at
    // '$' and is an error.
    if (p && !optional && *p && *p != '@' && *p != '%' && *p != ';')
        op_compile_error(gcb, "Not enough arguments for %s", sub_name(gcb, namegv));
    save_drop_to(gcb, mark);
    return o;
}
