// Context propagation at compile time: scalar, void and list context, the
// reference and lvalue contexts with their errors, and my declarations.
#include <cstdarg>
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxlex.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxpool.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

// Walks op trees while they are being built and records in the ops' flag bits how their values
// will be used. The scalar, void and list walks share the want bits and mostly respect a context
// already set, so the order of calls matters. The reference and lvalue walks switch on the op in
// hand and on the type of the operation that will use it, and add private bits for the run time.
// They also feed shared compile state, namely modcount, eval_start and the block-scope hint, which
// the assignment and block builders read afterwards. A pending compile error makes the walks stop
// early, leaving the tree as it stands.
void set_want(OP* o, uint8_t want) { o->op_flags = static_cast<uint8_t>((o->op_flags & ~OPf_WANT) | want); }

// An op that writes straight into a lexical keeps the context it has.
bool targets_lexical(PERLGCB* gcb, OP* o)
{
    // The private bit counts only together with the type's OA_TARGLEX entry in the argument table;
    // either one alone does not make the op a writer into a lexical.
    return (o->op_private & OPpTARGET_MY) && (op_args_of(gcb, o->op_type) & OA_TARGLEX);
}

// op_void_context moves current_statement to the statements it passes so that warnings name the
// right line. Walks over a sequence call this at the end to put it back on the statement being
// compiled.
void make_compiling_current(PERLGCB* gcb) { gcb->current_statement = gcb->compiling_statement; }

typedef OP* (*context_fn)(PERLGCB* gcb, OP* o);

// The context on each kid from kid on.
void kids_from(PERLGCB* gcb, OP* kid, context_fn context)
{
    // The context functions' results are dropped, so the kids keep their places in the chain. A
    // null kid does nothing, which lets callers pass a first kid's sibling to skip a condition.
    for (; kid; kid = kid->op_sibling)
        context(gcb, kid);
}

// A statement sequence: every kid but the last in void context, the last in
// the given one; with leading, the first kid too (leave, leavetry).
void sequence_context(PERLGCB* gcb, OP* o, context_fn last, bool leading)
{
    OP* kid = op_first_kid(o);
    // With kids a, b, c and leading set, a and c get the given context and b gets void; without it
    // a and b are both void. A leading walk needs a first kid, since its sibling is read at once.
    if (leading) {
        last(gcb, kid);
        kid = kid->op_sibling;
    }
    for (; kid; kid = kid->op_sibling) {
        if (kid->op_sibling)
            op_void_context(gcb, kid);
        else
            last(gcb, kid);
    }
    make_compiling_current(gcb);
}

void warn_implicit_split(PERLGCB* gcb, OP* o)
{
    OP* kid = op_has_kids(o) ? op_first_kid(o) : nullptr;
    // new_list_assign stores the target array's glob in op_pmreplroot when split may fill that
    // array directly, so a pushre with the field empty has no array of its own named yet.
    if (kid && kid->op_type == OP_PUSHRE && !reinterpret_cast<op_pattern*>(kid)->op_pmreplroot)
        warn_deprecated(gcb, "implicit split to @_");
}

// The bareword text of a const op.
const char* const_text(PERLGCB* gcb, OP* o)
{
    uint64_t len = 0;
    return sv_text(gcb, op_value_sv(o), &len);
}

// The modified-container bits that reference context gives a dereferenced scalar.
uint8_t deref_bits(int32_t type)
{
    // Zero for any other type lets callers test the result and leave the op unflagged.
    return type == OP_RV2SV ? OPpDEREF_SV : type == OP_RV2AV ? OPpDEREF_AV : type == OP_RV2HV ? OPpDEREF_HV : 0;
}

}  // namespace

void op_compile_error(PERLGCB* gcb, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    SV* text = sv_new_formatted_va(gcb, fmt, &args);
    va_end(args);
    // A temporary, so that a reporter that does not return leaks nothing.
    sv_make_temporary(gcb, text);
    compile_error(gcb, sv_pv(text));
}

OP* op_scalar_context(PERLGCB* gcb, OP* o)
{
    stack_check(gcb);
    // The first context given wins: an op that already has one is returned untouched with its
    // subtree, which also keeps repeated calls cheap. Return is left alone because its operands
    // follow the context of the sub's caller.
    if (!o || op_want(o) || gcb->error_count || o->op_type == OP_RETURN)
        return o;
    set_want(o, OPf_WANT_SCALAR);
    switch (o->op_type) {
    case OP_REPEAT:
        // A list repeat has a list as its left operand. In scalar context one value is repeated,
        // so the op that opens that list is nullified.
        if (o->op_private & OPpREPEAT_DOLIST)
            op_nullify(gcb, op_first_kid(op_first_kid(o)));
        op_scalar_context(gcb, op_first_kid(o));
        break;
    case OP_AND:
    case OP_OR:
    case OP_COND_EXPR:
        // The first kid is the condition, which boolean_condition has already put in scalar
        // context when the op was built; the branches alone inherit the context of the whole.
        kids_from(gcb, op_first_kid(o)->op_sibling, op_scalar_context);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        sequence_context(gcb, o, op_scalar_context, true);
        break;
    case OP_SCOPE:
    case OP_LINESEQ:
    case OP_LIST:
        sequence_context(gcb, o, op_scalar_context, false);
        break;
    case OP_SPLIT:
        warn_implicit_split(gcb, o);
        [[fallthrough]];
    default:
        if (op_has_kids(o))
            kids_from(gcb, op_first_kid(o), op_scalar_context);
        break;
    }
    return o;
}

// A parenthesised declaration (my, our, local) has been given list context
// when it was declared, which scalar context leaves as it is: an operator
// that reads it as one value would find all its items on the stack, or none,
// and take what lies under them (split its pattern op, an operator the
// operand of the one below). It is turned to scalar context here, down the
// last kids of its lists, as the comma operator has it: a list leaves the
// item of its last kid, an array or a hash its scalar value.
OP* op_scalar_operand(PERLGCB* gcb, OP* o)
{
    // This settles any op that has no context yet. The loop below then has work only where list
    // context was set earlier and therefore survived the call.
    op_scalar_context(gcb, o);
    for (OP* kid = o; kid && op_want(kid) == OPf_WANT_LIST;) {
        set_want(kid, OPf_WANT_SCALAR);
        // For a declared list ending in an array, the list op is marked scalar, then the array,
        // and the walk stops there because the array is no list. Earlier kids keep list context.
        if (kid->op_type != OP_LIST || !op_has_kids(kid))
            break;
        kid = op_last_kid(kid);
    }
    return o;
}

OP* op_void_context(PERLGCB* gcb, OP* o)
{
    stack_check(gcb);
    if (!o)
        return o;
    // op_real_type also recognises a statement op that has been nullified, so warnings from the
    // ops after it still carry its line.
    if (op_is_statement_type(op_real_type(o)))
        gcb->current_statement = reinterpret_cast<COP*>(o);
    // Unlike the other walks, this one may overwrite scalar context: a value asked for as a scalar
    // can still turn out to be discarded. List and void context stay.
    if ((op_want(o) && op_want(o) != OPf_WANT_SCALAR) || gcb->error_count || o->op_type == OP_RETURN)
        return o;
    // Such an op stores its result in a lexical, so it has an effect even when its value is
    // dropped. It must not be marked void or reported as useless.
    if (targets_lexical(gcb, o))
        return op_scalar_context(gcb, o);
    set_want(o, OPf_WANT_VOID);

    // Two routes lead to the warning below. A case may set the wording itself, or set
    // self_described to take the op's table description, which is then withheld for a my, local or
    // our introduction.
    const char* useless = nullptr;
    bool self_described = false;
    switch (o->op_type) {
    case OP_WANTARRAY: case OP_GVSV: case OP_GV: case OP_PADSV: case OP_PADAV: case OP_PADHV:
    case OP_PADANY: case OP_AV2ARYLEN: case OP_REFGEN: case OP_SREFGEN: case OP_REF: case OP_DEFINED:
    case OP_HEX: case OP_OCT: case OP_LENGTH: case OP_VEC: case OP_INDEX: case OP_RINDEX: case OP_SPRINTF:
    case OP_AELEMFAST: case OP_AELEM: case OP_ASLICE: case OP_HELEM: case OP_HSLICE: case OP_UNPACK:
    case OP_PACK: case OP_JOIN: case OP_LSLICE: case OP_ANONLIST: case OP_ANONHASH: case OP_SORT:
    case OP_REVERSE: case OP_RANGE: case OP_FLIP: case OP_FLOP: case OP_CALLER: case OP_FILENO: case OP_EOF:
    case OP_TELL: case OP_GETSOCKNAME: case OP_GETPEERNAME: case OP_READLINK: case OP_TELLDIR:
    case OP_GETPPID: case OP_GETPGRP: case OP_GETPRIORITY: case OP_TIME: case OP_TMS: case OP_LOCALTIME:
    case OP_GMTIME: case OP_GHBYNAME: case OP_GHBYADDR: case OP_GHOSTENT: case OP_GNBYNAME: case OP_GNBYADDR:
    case OP_GNETENT: case OP_GPBYNAME: case OP_GPBYNUMBER: case OP_GPROTOENT: case OP_GSBYNAME:
    case OP_GSBYPORT: case OP_GSERVENT: case OP_GPWNAM: case OP_GPWUID: case OP_GGRNAM: case OP_GGRGID:
    case OP_GETLOGIN:
        self_described = true;
        break;
    case OP_SUBSTR:
        // A substr that replaces text changes its operand, so it is useful without its value.
        self_described = !op_substr_replaces(o);
        break;
    case OP_RV2GV:
    case OP_RV2SV:
    case OP_RV2AV:
    case OP_RV2HV:
        // op_new_assign builds a scalar assignment from a line read as a null op over the variable
        // and the readline. A variable followed by a readline is therefore a target being filled,
        // and a declaration has its own effect.
        if (!(o->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO)) &&
            (!o->op_sibling || o->op_sibling->op_type != OP_READLINE))
            useless = "a variable";
        break;
    case OP_CONST: {
        SV* sv = op_value_sv(o);
        // The strict check comes first and does not depend on warnings being enabled: the bareword
        // is a queued error, so compilation goes on to find more.
        if (o->op_private & OPpCONST_STRICT) {
            error_queue(gcb, build_message(gcb, "Bareword \"%s\" not allowed while \"strict subs\" in use",
                                           const_text(gcb, o)));
        } else if (warn_enabled(gcb, WARN_VOID)) {
            useless = "a constant";
            // The numbers 0 and 1 are exempt, so a closing "1;" is silent while "2;" warns. For
            // strings only the first two characters are compared, so "dig" is as exempt as "di";
            // the length is checked first.
            if (sv->flags & (SVf_IOK | SVf_NOK)) {
                double n = sv_to_double(gcb, sv);
                if (n == 0.0 || n == 1.0)
                    useless = nullptr;
            } else if (sv->flags & SVf_POK) {
                const char* p = sv_pv(sv);
                if (sv_cur(sv) >= 2 && (std::strncmp(p, "di", 2) == 0 || std::strncmp(p, "ds", 2) == 0 ||
                                        std::strncmp(p, "ig", 2) == 0))
                    useless = nullptr;
            }
        }
        op_nullify(gcb, o);  // never run
        break;
    }
    case OP_POSTINC:
        // With the old value unwanted, the pre-increment does the same work without making a copy
        // of it.
        op_set_type(gcb, o, OP_PREINC);
        break;
    case OP_POSTDEC:
        op_set_type(gcb, o, OP_PREDEC);
        break;
    case OP_AND:
    case OP_OR:
    case OP_COND_EXPR:
        kids_from(gcb, op_first_kid(o)->op_sibling, op_void_context);
        break;
    case OP_NULL:
        if (o->op_flags & OPf_STACKED)
            break;
        [[fallthrough]];
    case OP_NEXTSTATE:
    case OP_DBSTATE:
    case OP_ENTER:
    case OP_ENTERTRY:
    case OP_LIST:
    case OP_LINESEQ:
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVETRY:
        if (op_has_kids(o))
            kids_from(gcb, op_first_kid(o), op_void_context);
        break;
    case OP_ENTEREVAL:
        // The operand is the text to evaluate, so it is needed as one value even though the result
        // of the eval is dropped.
        if (op_has_kids(o))
            kids_from(gcb, op_first_kid(o), op_scalar_context);
        break;
    case OP_REQUIRE:
        // require tests the value its file returns, so it cannot run in void context. The void
        // mark set above must be cleared first, or op_scalar_context would return at once.
        o->op_flags &= static_cast<uint8_t>(~OPf_WANT);
        return op_scalar_context(gcb, o);
    case OP_SCALAR:
        return op_scalar_context(gcb, o);
    case OP_SPLIT:
        warn_implicit_split(gcb, o);
        break;
    case OP_REPEAT:
        // OPf_STACKED marks the assigning form, as op_new_assign builds it for x=, which changes
        // its left operand. A plain repeat has no such effect.
        self_described = !(o->op_flags & OPf_STACKED);
        break;
    default:
        // Types that can be folded at compile time compute a value and nothing else, so a dropped
        // result is useless, again except in the assigning form: "$x + 1" warns and "$x += 1" does
        // not.
        if (op_args_of(gcb, o->op_type) & OA_FOLDCONST)
            self_described = !(o->op_flags & OPf_STACKED);
        break;
    }
    if (self_described && !(o->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO)))
        useless = gcb->op_desc_table[o->op_type];
    if (useless && warn_enabled(gcb, WARN_VOID))
        category_warning(gcb, WARN_VOID, "Useless use of %s in void context", useless);
    return o;
}

OP* op_list_context(PERLGCB* gcb, OP* o)
{
    stack_check(gcb);
    // An op writing into a lexical yields a single value, so it does not take list context.
    if (!o || op_want(o) || gcb->error_count || o->op_type == OP_RETURN || targets_lexical(gcb, o))
        return o;
    set_want(o, OPf_WANT_LIST);
    switch (o->op_type) {
    case OP_FLOP:
    case OP_REPEAT:
        // Only the first kid spreads into a list; the count of a repeat keeps its own context.
        op_list_context(gcb, op_first_kid(o));
        break;
    case OP_AND:
    case OP_OR:
    case OP_COND_EXPR:
        kids_from(gcb, op_first_kid(o)->op_sibling, op_list_context);
        break;
    case OP_LIST:
        kids_from(gcb, op_first_kid(o), op_list_context);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        sequence_context(gcb, o, op_list_context, true);
        break;
    case OP_SCOPE:
    case OP_LINESEQ:
        sequence_context(gcb, o, op_list_context, false);
        break;
    case OP_REQUIRE:
        o->op_flags &= static_cast<uint8_t>(~OPf_WANT);
        return op_scalar_context(gcb, o);
    default: {
        if (!op_has_kids(o))
            break;
        OP* first = op_first_kid(o);
        // op_new_range links the execution order at once unless both ends are constants, so an
        // unset op_next singles out a range such as 1..3. That one is expanded now into a constant
        // list; $a..3 goes on to the ordinary walk.
        if (!o->op_next && first->op_type == OP_FLOP) {
            op_list_context(gcb, first);
            return op_fold_constant_list(gcb, o);
        }
        kids_from(gcb, first, op_list_context);
        break;
    }
    }
    return o;
}

OP* op_list_context_kids(PERLGCB* gcb, OP* o)
{
    // The op itself gets no context here, which leaves that choice to whoever places it in a
    // larger tree.
    if (o && op_has_kids(o))
        kids_from(gcb, op_first_kid(o), op_list_context);
    return o;
}

OP* op_scalar_context_kids(PERLGCB* gcb, OP* o)
{
    if (o && op_has_kids(o))
        kids_from(gcb, op_first_kid(o), op_scalar_context);
    return o;
}

OP* op_statement_seq(PERLGCB* gcb, OP* o)
{
    // An empty block still needs an op to stand for it, so callers never get null back.
    if (!o)
        return op_new_stub(gcb);
    uint32_t type = o->op_type;
    if (type == OP_LINESEQ || type == OP_SCOPE || type == OP_LEAVE || type == OP_LEAVETRY) {
        // The last statement is skipped because its value may be the value of the block, whose
        // context is not known yet. sequence_context or op_void_context settles it later.
        for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling)
            if (kid->op_sibling)
                op_void_context(gcb, kid);
        make_compiling_current(gcb);
    }
    // On a block this flag no longer means parentheses but records that it needs a scope of its
    // own. It is cleared first so that brackets in the source cannot be mistaken for that, then
    // set from the hint that local and loop exits raise.
    o->op_flags &= static_cast<uint8_t>(~OPf_PARENS);
    if (gcb->compile_hints & HINT_BLOCK_SCOPE)
        o->op_flags |= OPf_PARENS;
    return o;
}

// Declared ahead because ref_own_kid and this function call each other.
OP* op_ref_context_one(PERLGCB* gcb, OP* o, int32_t type);

namespace {

// Puts the first kid of O in reference context for O's own type. What that
// does to the kid's subtree depends on O's type alone, so it is done once:
// a chain of subscripts or dereferences puts its inner links in reference
// context again at every level it grows by, and walking them again would
// make the compile quadratic in the chain's length. Changing O's type
// (op_set_type) clears the mark.
void ref_own_kid(PERLGCB* gcb, OP* o)
{
    if (o->op_kid_refd)
        return;
    op_ref_context_one(gcb, op_first_kid(o), o->op_type);
    // After an error the walks return early, so the kid's subtree may be only partly marked;
    // leaving the mark off keeps it from being taken as finished.
    if (!gcb->error_count)
        o->op_kid_refd = 1;
}

}  // namespace

OP* op_ref_context_one(PERLGCB* gcb, OP* o, int32_t type)
{
    stack_check(gcb);
    if (!o || gcb->error_count)
        return o;
    // Here type is the op that will use o as its container, such as rv2av or aelem, while o's own
    // type decides what has to be flagged and where the walk goes on.
    switch (o->op_type) {
    case OP_ENTERSUB:
        // Under defined, exists or lock, a sub named without arguments, as in "defined &foo", is
        // looked up and not called. OPf_STACKED marks a real call, which is left as it is.
        if ((type == OP_DEFINED || type == OP_EXISTS || type == OP_LOCK) && !(o->op_flags & OPf_STACKED)) {
            op_set_type(gcb, o, OP_RV2CV);
            op_nullify(gcb, op_first_kid(op_first_kid(o)));  // the pushmark
            o->op_flags |= OPf_SPECIAL;
        }
        break;
    case OP_COND_EXPR:
        for (OP* kid = op_first_kid(o)->op_sibling; kid; kid = kid->op_sibling)
            op_ref_context_one(gcb, kid, type);
        break;
    case OP_RV2SV:
        if (type == OP_DEFINED)
            o->op_flags |= OPf_SPECIAL;
        ref_own_kid(gcb, o);
        [[fallthrough]];
    case OP_PADSV:
        // These bits let the run time create the missing array, hash or scalar when the variable
        // is undefined. Other types give zero and leave the variable as a plain read.
        if (uint8_t bits = deref_bits(type)) {
            o->op_private |= bits;
            o->op_flags |= OPf_MOD;
        }
        break;
    case OP_RV2AV:
    case OP_RV2HV:
        o->op_flags |= OPf_REF;
        [[fallthrough]];
    case OP_RV2GV:
        if (type == OP_DEFINED)
            o->op_flags |= OPf_SPECIAL;
        ref_own_kid(gcb, o);
        break;
    case OP_PADAV:
    case OP_PADHV:
        o->op_flags |= OPf_REF;
        break;
    case OP_SCALAR:
    case OP_NULL:
        if (op_has_kids(o))
            op_ref_context_one(gcb, op_first_kid(o), type);
        break;
    case OP_AELEM:
    case OP_HELEM:
        // For $a->[0][1] the outer aelem hands its type to the rv2av below it, which hands
        // OP_RV2AV to the inner aelem. That element gets OPpDEREF_AV and OPf_MOD, so that $a->[0]
        // can spring into being as an array reference.
        ref_own_kid(gcb, o);
        if (uint8_t bits = deref_bits(type)) {
            o->op_private |= bits;
            o->op_flags |= OPf_MOD;
        }
        break;
    case OP_SCOPE:
    case OP_LEAVE:
    case OP_ENTER:
    case OP_LIST:
        // The last kid supplies the value, so it alone is used as the container.
        if (op_has_kids(o))
            op_ref_context_one(gcb, op_last_kid(o), type);
        break;
    default:
        break;
    }
    // A container is reached through one value. The call has no effect on an op that already has a
    // context.
    return op_scalar_context(gcb, o);
}

OP* op_ref_context(PERLGCB* gcb, OP* o, int32_t type)
{
    if (o && op_has_kids(o))
        for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling)
            op_ref_context_one(gcb, kid, type);
    return o;
}

namespace {

// The lvalue check of a sub call whose arguments end in the code operand.
// Returns false when the call is not modifiable.
bool lvalue_entersub(PERLGCB* gcb, OP* o)
{
    OP* kid = op_first_kid(o);
    if (kid->op_type != OP_PUSHMARK) {
        // A nullified op keeps its former type in op_targ. The arguments either start with a
        // pushmark directly or sit one level down inside such a former list.
        if (kid->op_type != OP_NULL || kid->op_targ != OP_LIST)
            fatal_error(gcb, "panic: unexpected lvalue entersub args: type/targ %ld:%ld",
                        static_cast<long>(kid->op_type), static_cast<long>(kid->op_targ));
        kid = op_first_kid(kid);
    }
    // The code operand is the last of the siblings, after all the arguments.
    while (kid->op_sibling)
        kid = kid->op_sibling;
    if (kid->op_type == OP_NULL && kid->op_targ == OP_RV2CV) {
        OP* operand = op_first_kid(kid);
        if (operand->op_type == OP_NULL && operand->op_targ == OP_RV2SV && op_has_kids(operand))
            operand = op_first_kid(operand);
        if (operand->op_type == OP_NULL)
            fatal_error(gcb, "Unexpected constant lvalue entersub entry via type/targ %ld:%ld",
                        static_cast<long>(operand->op_type), static_cast<long>(operand->op_targ));
        if (operand->op_type == OP_GV) {
            GV* gv = sv_as<GV>(op_value_sv(operand));
            CV* cv = gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) ? gv_gp(gv)->gp_cv : nullptr;
            // When the sub is already defined, its lvalue attribute settles the question now.
            // Otherwise the check is put off to the run time by the revived rv2cv below, so a sub
            // defined later can still be assigned to.
            if (cv)
                return (cv_body(cv)->cvflags & CVf_LVALUE) != 0;
        }
        // Run the code operand again as rv2cv, right after its operand.
        kid->op_targ = 0;
        op_set_type(gcb, kid, OP_RV2CV);
        kid->op_private |= OPpLVAL_INTRO;
        // The order matters: the revived op takes over the operand's successor before the operand
        // is pointed at it, giving operand, rv2cv, then what followed.
        kid->op_next = operand->op_next;
        operand->op_next = kid;
        return true;
    }
    if (kid->op_type == OP_METHOD || kid->op_type == OP_METHOD_NAMED) {
        // An op_next pointing at itself means the method op is not linked into the execution order
        // yet. A new rv2cv can then simply be added after it as a sibling and is linked along with
        // it; once linked, it would be passed over.
        if (kid->op_next == kid) {
            op_unary* cvop = op_alloc_record<op_unary>(gcb);
            op_set_type(gcb, &cvop->op, OP_RV2CV);
            cvop->op.op_next = &cvop->op;
            cvop->op.op_private = OPpLVAL_INTRO;
            kid->op_sibling = &cvop->op;
        } else {
            compile_error(gcb, "panic: unexpected optree near method call");
        }
        return true;
    }
    if (kid->op_type != OP_RV2CV)
        fatal_error(gcb, "panic: unexpected lvalue entersub entry via type/targ %ld:%ld",
                    static_cast<long>(kid->op_type), static_cast<long>(kid->op_targ));
    kid->op_private |= OPpLVAL_INTRO;
    return true;
}

// A bareword in an lvalue place: a filehandle glob or a sub call.
OP* lvalue_bareword(PERLGCB* gcb, OP* o)
{
    const char* name = const_text(gcb, o);
    // The first lookup creates nothing, so asking whether the name is a filehandle leaves the
    // symbol table alone. Only when it is not one is the glob added, for a sub that may be defined
    // later.
    GV* gv = gv_fetch_by_name(gcb, name, 0, SVt_PVIO);
    OP* replacement;
    if (gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) && gv_gp(gv)->gp_io) {
        replacement = op_new_unary(gcb, OP_RV2GV, 0, op_new_glob(gcb, OP_GV, 0, gv));
    } else {
        gv = gv_fetch_by_name(gcb, name, GV_ADD, SVt_PVCV);
        replacement = op_new_unary(gcb, OP_ENTERSUB, 0,
                                   op_new_unary(gcb, OP_RV2CV, 0, op_new_glob(gcb, OP_GV, 0, gv)));
        replacement->op_private |= OPpLVAL_INTRO;
    }
    // The name is text held by the old constant, so this op must outlive both lookups.
    op_free_tree(gcb, o);
    return replacement;
}

// The lvalue context of o for an operation of type (0: local). With
// in_place, o stays where it is in its parent's kid chain, so it is never
// replaced: a bareword there is a constant like any other. It may die
// ("Can't localize ...", a $[ it cannot take, the native stack's bound),
// frees the bareword it replaces, and runs no program code but the
// conversion of a constant assigned to $[; an operand it cannot modify is a
// queued compile error, not a jump.
OP* lvalue_context(PERLGCB* gcb, OP* o, int32_t type, bool in_place)
{
    stack_check(gcb);
    if (!o || gcb->error_count || targets_lexical(gcb, o))
        return o;
    // Cases that break go through the common check and flagging at the end; those that return
    // early leave the op without the lvalue flags.
    bool modifiable = true;
    switch (o->op_type) {
    case OP_UNDEF:
        // An undef in a list such as (undef, $x) is a placeholder that uses up one value, so it is
        // counted but not marked as modified.
        gcb->modcount++;
        return o;
    case OP_CONST:
        if ((o->op_private & OPpCONST_BARE) && type != OP_GREPSTART && type != OP_ENTERSUB && type != OP_REFGEN) {
            if (in_place)
                modifiable = false;
            else
                o = lvalue_bareword(gcb, o);
        } else if (o->op_private & OPpCONST_ARYBASE) {
            COP* cop = gcb->compiling_statement;
            // The assignment builders leave their right operand in eval_start. A constant there is
            // applied to the array base at once, and clearing the pointer tells the builder to
            // throw the finished assignment away.
            if (gcb->eval_start && gcb->eval_start->op_type == OP_CONST) {
                cop->cop_arybase = static_cast<int32_t>(sv_to_int(gcb, op_value_sv(gcb->eval_start)));
                gcb->eval_start = nullptr;
            } else if (!type) {
                // For local the old base goes on the save stack before it is zeroed, so leaving
                // the scope brings it back.
                save_push_i32(gcb, &cop->cop_arybase);
                cop->cop_arybase = 0;
            } else if (type != OP_REFGEN) {
                fatal_error(gcb, "That use of $[ is unsupported");
            }
        } else {
            modifiable = false;
        }
        break;
    case OP_STUB:
        // Empty parentheses are a valid target, as in () = f(); a stub without them is not.
        modifiable = (o->op_flags & OPf_PARENS) != 0;
        break;
    case OP_ENTERSUB:
        if ((type == OP_UNDEF || type == OP_REFGEN) && !(o->op_flags & OPf_STACKED)) {
            op_set_type(gcb, o, OP_RV2CV);
            op_nullify(gcb, op_first_kid(op_first_kid(o)));  // the pushmark
            break;
        }
        o->op_private |= OPpLVAL_INTRO;
        // A call may return any number of values, so no limit can be worked out from the count.
        gcb->modcount = MODCOUNT_UNLIMITED;
        // As an argument or under a reference the call need not be an lvalue. It is only marked as
        // standing among arguments, and the check in lvalue_entersub is skipped.
        if (type == OP_REFGEN || type == OP_GREPSTART || type == OP_ENTERSUB) {
            o->op_private |= OPpENTERSUB_INARGS;
            break;
        }
        modifiable = lvalue_entersub(gcb, o);
        break;
    case OP_PREINC: case OP_PREDEC: case OP_POW: case OP_MULTIPLY: case OP_I_MULTIPLY: case OP_DIVIDE:
    case OP_I_DIVIDE: case OP_MODULO: case OP_I_MODULO: case OP_REPEAT: case OP_ADD: case OP_I_ADD:
    case OP_SUBTRACT: case OP_I_SUBTRACT: case OP_CONCAT: case OP_LEFT_SHIFT: case OP_RIGHT_SHIFT:
    case OP_BIT_AND: case OP_BIT_XOR: case OP_BIT_OR:
        // An assigning operator yields its left operand: ($x += 2) *= 3 is allowed because the
        // inner add has OPf_STACKED, while ($x + 2) *= 3 is refused.
        modifiable = (o->op_flags & OPf_STACKED) != 0;
        if (modifiable)
            gcb->modcount++;
        break;
    case OP_COND_EXPR:
        for (OP* kid = op_first_kid(o)->op_sibling; kid; kid = kid->op_sibling)
            op_lvalue_context_kid(gcb, kid, type);
        break;
    case OP_RV2AV:
    case OP_RV2HV:
        // Type 0 is local, which works on a named glob's slot; a container reached through an
        // expression has no such name to restore.
        if (!type && op_first_kid(o)->op_type != OP_GV)
            fatal_error(gcb, "Can't localize through a reference");
        // A reference to a parenthesised array or hash means its elements, so the container is
        // returned without being flagged itself.
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS)) {
            gcb->modcount = MODCOUNT_UNLIMITED;
            return o;
        }
        [[fallthrough]];
    case OP_RV2GV:
        if (op_is_scalar_lvalue_type(gcb, o, type)) {
            modifiable = false;
            break;
        }
        op_ref_context_one(gcb, op_first_kid(o), o->op_type);
        [[fallthrough]];
    case OP_ASLICE:
    case OP_HSLICE:
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        [[fallthrough]];
    case OP_AASSIGN:
    case OP_NEXTSTATE:
    case OP_DBSTATE:
    case OP_CHOMP:
        gcb->modcount = MODCOUNT_UNLIMITED;
        break;
    case OP_RV2SV:
        if (!type && op_first_kid(o)->op_type != OP_GV)
            fatal_error(gcb, "Can't localize through a reference");
        op_ref_context_one(gcb, op_first_kid(o), o->op_type);
        [[fallthrough]];
    case OP_GV:
    case OP_AV2ARYLEN:
        gcb->compile_hints |= HINT_BLOCK_SCOPE;
        [[fallthrough]];
    case OP_SASSIGN:
    case OP_AELEMFAST:
    case OP_ANDASSIGN:
    case OP_ORASSIGN:
        // The count serves new_list_assign: for ($x, $y) = split it reaches 2, and a constant
        // split limit of 0 becomes 3, so the unread rest stays in one piece.
        gcb->modcount++;
        break;
    case OP_PADAV:
    case OP_PADHV:
        gcb->modcount = MODCOUNT_UNLIMITED;
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS))
            return o;
        if (op_is_scalar_lvalue_type(gcb, o, type)) {
            modifiable = false;
            break;
        }
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        [[fallthrough]];
    case OP_PADSV:
        gcb->modcount++;
        if (!type) {
            // The pad's name list runs parallel to its values, so the op's slot also finds the
            // variable's name for the message.
            SV* name = av_body(gcb->comppad_name)->array[o->op_targ];
            fatal_error(gcb, "Can't localize lexical variable %s", sv_pv(name));
        }
        break;
    case OP_PUSHMARK:
        break;
    case OP_KEYS:
    case OP_SUBSTR:
    case OP_POS:
    case OP_VEC:
        if ((o->op_type == OP_KEYS && type != OP_SASSIGN) || (o->op_type == OP_SUBSTR && op_substr_replaces(o))) {
            modifiable = false;
            break;
        }
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        // The value is kept as a place for the assignment: a lexical slot.
        pad_free(gcb, o->op_targ);
        o->op_targ = pad_alloc(gcb, o->op_type, PAD_KIND_MY);
        // The first kid is passed over; its sibling is the operand that an assignment through this
        // op will change, so it must be modifiable too.
        if (op_has_kids(o))
            op_lvalue_context_kid(gcb, op_first_kid(o)->op_sibling, type);
        break;
    case OP_AELEM:
    case OP_HELEM:
        op_ref_context_one(gcb, op_first_kid(o), o->op_type);
        // Passing an element to a sub must not create it just for the call. Deferral leaves that
        // until the sub assigns to it; an element being localized is excluded.
        if (type == OP_ENTERSUB && !(o->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO)))
            o->op_private |= OPpLVAL_DEFER;
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        gcb->modcount++;
        break;
    case OP_SCOPE:
    case OP_LEAVE:
    case OP_ENTER:
    case OP_LINESEQ:
        if (op_has_kids(o))
            op_lvalue_context_kid(gcb, op_last_kid(o), type);
        break;
    case OP_NULL:
        if (o->op_flags & OPf_SPECIAL) {
            modifiable = false;  // a do block
            break;
        }
        if (!op_has_kids(o))
            break;
        // A nullified op that was not a list is a mere wrapper, so its first kid stands for it. A
        // former list falls through and has all its kids treated.
        if (o->op_targ != OP_LIST) {
            op_lvalue_context_kid(gcb, op_first_kid(o), type);
            break;
        }
        [[fallthrough]];
    case OP_LIST:
        for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling)
            op_lvalue_context_kid(gcb, kid, type);
        break;
    case OP_RETURN:
        // Return is accepted only as the result of an lvalue sub.
        modifiable = type == OP_LEAVESUBLV;
        break;
    default:
        modifiable = false;
        break;
    }
    // Sub arguments, grep-like lists and references may hold plain values, so f(1) is no error;
    // other uses report it. Type 0 has no table entry of its own and is worded as "local".
    if (!modifiable && type != OP_GREPSTART && type != OP_ENTERSUB && type != OP_REFGEN) {
        const char* what = o->op_type == OP_NULL && (o->op_flags & OPf_SPECIAL) ? "do block"
                           : o->op_type == OP_ENTERSUB                          ? "non-lvalue subroutine call"
                                                                                : gcb->op_desc_table[o->op_type];
        op_compile_error(gcb, "Can't modify %s in %s", what, type ? gcb->op_desc_table[type] : "local");
        return o;
    }
    // Whether the result of an lvalue sub is modified depends on the call, so OPf_MOD is not fixed
    // here; the OPpMAYBE_LVSUB bit set in some cases above leaves it open.
    if (type == OP_LEAVESUBLV)
        return o;
    o->op_flags |= OPf_MOD;
    if (type == OP_AASSIGN || type == OP_SASSIGN) {
        o->op_flags |= OPf_SPECIAL | OPf_REF;
    } else if (!type) {
        // local both marks the op for saving and raises the block-scope hint, so that
        // op_statement_seq gives the enclosing block a scope in which the old value is restored.
        o->op_private |= OPpLVAL_INTRO;
        o->op_flags &= static_cast<uint8_t>(~OPf_SPECIAL);
        gcb->compile_hints |= HINT_BLOCK_SCOPE;
    } else if (type != OP_GREPSTART && type != OP_ENTERSUB && !op_is_file_test(o->op_type)) {
        o->op_flags |= OPf_REF;
    }
    return o;
}

}  // namespace

// Callers must go on with the returned op, since a bareword passed in may have been freed and
// replaced.
OP* op_lvalue_context(PERLGCB* gcb, OP* o, int32_t type)
{
    // The walk may die ("Can't localize ...", a $[ it cannot take): o, the
    // caller's own, goes with the unwinding then. A bareword's replacement is
    // made before the bareword is freed, and nothing after that can die.
    int32_t held = op_hold(gcb, o);
    o = lvalue_context(gcb, o, type, false);
    op_let_go(gcb, held);
    return o;
}

// Dropping the result is sound because in_place keeps the op itself in the parent's chain.
void op_lvalue_context_kid(PERLGCB* gcb, OP* kid, int32_t type) { lvalue_context(gcb, kid, type, true); }

OP* op_declare_kid(PERLGCB* gcb, OP* o, OP* attrs)
{
    stack_check(gcb);
    if (!o || gcb->error_count)
        return o;
    switch (o->op_type) {
    case OP_LIST:
        for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling)
            op_declare_kid(gcb, kid, attrs);
        break;
    // An undef in a declared list holds a position and declares nothing, so it gets no
    // introduction flags.
    case OP_UNDEF:
        return o;
    case OP_RV2SV:
    case OP_RV2AV:
    case OP_RV2HV:
        // our introduces no new storage, so it returns before the bits that make a lexical start
        // afresh in its scope.
        o->op_private |= OPpOUR_INTRO;
        return o;
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV:
        if (attrs) {
            SV* name = av_body(gcb->comppad_name)->array[o->op_targ];
            HV* stash = gcb->current_package;
            // Attributes go to the class named in a typed declaration when that package still has
            // a name, and otherwise to the package being compiled.
            if ((name->flags & SVpad_TYPED) && sv_stash(name) && hv_body(sv_stash(name))->name)
                stash = sv_stash(name);
            // The declaring state is cleared before the attributes are applied, since that may
            // load a module and so compile other code.
            gcb->declaring = 0;
            gcb->declaring_package = nullptr;
            sub_attach_attributes(gcb, stash, gcb->curpad[o->op_targ], attrs);
        }
        break;
    case OP_PUSHMARK:
        break;
    default:
        op_compile_error(gcb, "Can't declare %s in \"%s\"", gcb->op_desc_table[o->op_type],
                         gcb->declaring == DECLARING_OUR ? "our" : "my");
        return o;
    }
    // Reached by lexicals, the pushmark and the list op itself, after its kids have been done.
    o->op_flags |= OPf_MOD;
    o->op_private |= OPpLVAL_INTRO;
    return o;
}

OP* op_declare_my(PERLGCB* gcb, OP* o) { return op_declare_kid(gcb, o, nullptr); }

OP* op_declare_my_with_attrs(PERLGCB* gcb, OP* o, OP* attrs)
{
    // Parentheses make the declaration a list whatever comes later; op_scalar_operand undoes this
    // where a single value is read.
    if (o->op_flags & OPf_PARENS)
        op_list_context(gcb, o);
    if (attrs) {
        // This entry is pushed before mark is taken, so dropping back to mark removes only the
        // entry for o. The attribute tree is still freed when the scope unwinds, on success as
        // well as on failure.
        save_push_free_op_tree(gcb, attrs);
        // Applying them may die (their module may not load): the declared
        // ops, in no one's hands yet, go with the unwinding then. When they
        // are applied, the entry is dropped unrun.
        int32_t mark = gcb->savestack_ix;
        save_push_free_op_tree(gcb, o);
        o = op_declare_kid(gcb, o, attrs);
        save_drop_to(gcb, mark);
    } else {
        o = op_declare_kid(gcb, o, attrs);
    }
    // Both paths end the declaration here, including the one without attributes, so names parsed
    // next are not taken as part of it.
    gcb->declaring = 0;
    gcb->declaring_package = nullptr;
    return o;
}
