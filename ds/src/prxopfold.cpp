// Constant folding (a constant subtree runs once at compile time and becomes
// a const op; integer variants under the integer hint; constant ranges) and
// the peephole pass over a finished program in execution order.
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxpp.h"
#include "prxrun.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

// Ops whose PRIVATE 0x40 means the locale is in force.
bool locale_sensitive(uint32_t type)
{
    switch (type) {
    case OP_SPRINTF: case OP_UCFIRST: case OP_LCFIRST: case OP_UC: case OP_LC:
    case OP_SLT: case OP_SGT: case OP_SLE: case OP_SGE: case OP_SCMP:
        return true;
    default:
        return false;
    }
}

// Where folding ends with no constant made: the op becomes its integer
// variant (the next op type) when the type has one, no "use integer"
// made it so already, it is not a division or modulus, and it has operands,
// each an integer constant or an op that returns an integer.
OP* fold_integer_variant(PERLGCB* gcb, OP* o)
{
    uint32_t type = o->op_type;
    if (!(op_args_of(gcb, type) & OA_OTHERINT) || (gcb->compile_hints & HINT_INTEGER))
        return o;
    if (type == OP_DIVIDE || type == OP_MODULO || !op_has_kids(o))
        return o;
    for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling) {
        if (kid->op_type == OP_CONST) {
            if (op_value_sv(kid)->flags & SVf_IOK)
                continue;
            return o;
        }
        if (op_args_of(gcb, kid->op_type) & OA_RETINTEGER)
            continue;
        return o;
    }
    op_set_type(gcb, o, type + 1);
    return o;
}

// A constant range whose list is long is not made by the compile (a sub
// never called, a text with a syntax error further on would build it all
// the same) but by its first run, and kept from then on as a short one is.
constexpr double RANGE_FOLD_VALUES = 4096;
constexpr double RANGE_FOLD_BYTES = 64 * 1024;

// Whether the list of the range under o (a null op over the flop that
// op_new_range made) is made now: its ends are not both constants (the
// run makes it, a fatal error unwinds the compile), its list is short, or
// any run would refuse it at once (more numbers than a stack holds, more
// strings than the list bound), which the compile then does as for a short
// one's error.
bool range_folds_now(PERLGCB* gcb, OP* o)
{
    OP* range = op_first_kid(op_first_kid(op_first_kid(o)));
    OP* left = op_first_kid(range);
    OP* right = left->op_sibling;
    if (left->op_type != OP_CONST || !right || right->op_type != OP_CONST)
        return true;
    uint64_t longest = 0;
    double values = pp_range_size(gcb, op_value_sv(left), op_value_sv(right), &longest);
    if (longest == 0 ? values > static_cast<double>(STACK_ITEMS_MAX) : values >= 2147483648.0)
        return true;
    return values <= RANGE_FOLD_VALUES && values * static_cast<double>(longest) <= RANGE_FOLD_BYTES;
}

// The array that stands for the long range under o until its first run
// (pp_range_kept): its two ends, a temporary.
AV* range_ends(PERLGCB* gcb, OP* o)
{
    OP* left = op_first_kid(op_first_kid(op_first_kid(op_first_kid(o))));
    AV* av = av_new_empty(gcb);
    sv_make_temporary(gcb, as_sv(av));
    av_append(gcb, av, sv_refinc(op_value_sv(left)));
    av_append(gcb, av, sv_refinc(op_value_sv(left->op_sibling)));
    return av;
}

const char* const_text(PERLGCB* gcb, OP* o)
{
    uint64_t len = 0;
    return sv_text(gcb, op_value_sv(o), &len);
}

// The first op after a run of nulls.
OP* skip_nulls(OP* o)
{
    while (o && o->op_type == OP_NULL)
        o = o->op_next;
    return o;
}

// The no-ops from first up to end were taken out of the chain, but other
// walks (the other branch of a conditional, a loop's exits) may still reach
// them: each now leads straight to end, so that no walk goes through the run
// again and the pass stays linear however many branches meet there.
void bypass_run(OP* first, OP* end)
{
    while (first && first != end) {
        OP* next = first->op_next;
        first->op_next = end;
        first = next;
    }
}

// The class of a typed lexical behind an rv2hv over a padsv, or null.
HV* typed_class(PERLGCB* gcb, OP* rv2hv, SV** name_out)
{
    if (!rv2hv || rv2hv->op_type != OP_RV2HV || !op_has_kids(rv2hv))
        return nullptr;
    OP* pad = op_first_kid(rv2hv);
    if (pad->op_type != OP_PADSV)
        return nullptr;
    SV* name = av_body(gcb->comppad_name)->array[pad->op_targ];
    if (!name || !(name->flags & SVpad_TYPED) || !sv_stash(name))
        return nullptr;
    *name_out = name;
    return sv_stash(name);
}

// The FIELDS hash of a class, or null.
HV* fields_of(PERLGCB* gcb, HV* stash)
{
    SV** gvp = hv_fetch_str(gcb, stash, "FIELDS", 6, 0);
    if (!gvp || !sv_is_glob(*gvp) || !gv_gp(sv_as<GV>(*gvp)))
        return nullptr;
    return gv_gp(sv_as<GV>(*gvp))->gp_hv;
}

// Replaces a key constant by its field index.
void coerce_field_key(PERLGCB* gcb, OP* key, HV* fields, SV* name, HV* stash)
{
    SV* sv = op_value_sv(key);
    uint64_t len = 0;
    const char* text = sv_text(gcb, sv, &len);
    SV** indsvp = hv_fetch_str(gcb, fields, text, static_cast<int32_t>(len), 0);
    if (!indsvp)
        fatal_error(gcb, "No such pseudo-hash field \"%s\" in variable %s of type %s", text, sv_pv(name),
                    hv_body(stash)->name);
    int64_t ind = sv_to_int(gcb, *indsvp);
    if (ind < 1)
        fatal_error(gcb, "Bad index while coercing array into hash");
    SV* index = sv_new_from_int(gcb, ind);
    index->flags |= sv->flags & (SVf_READONLY | SVs_PADBUSY | SVs_PADTMP | SVs_PADMY);
    op_value_sv(key) = index;
    sv_release(gcb, sv);
}

void peep_gv(PERLGCB* gcb, OP* o)
{
    OP* next = o->op_next;
    if (next && next->op_type == OP_RV2SV) {
        if (!(next->op_private & OPpDEREF)) {
            op_nullify(gcb, next);
            o->op_private |= next->op_private & (OPpLVAL_INTRO | OPpOUR_INTRO);
            o->op_next = next->op_next;
            op_set_type(gcb, o, OP_GVSV);
        }
        return;
    }
    if (next && next->op_type == OP_RV2AV) {
        OP* pop = next->op_next;
        OP* elem = pop ? pop->op_next : nullptr;
        if (pop && pop->op_type == OP_CONST && elem && elem->op_type == OP_AELEM && !(elem->op_private & (OPpLVAL_INTRO | OPpDEREF | OPpLVAL_DEFER | OPpMAYBE_LVSUB))) {
            int64_t i = sv_to_int(gcb, op_value_sv(pop)) - gcb->compiling_statement->cop_arybase;
            if (i >= 0 && i <= 255) {
                GV* gv = sv_as<GV>(op_value_sv(o));
                op_nullify(gcb, next);
                op_nullify(gcb, pop);
                op_nullify(gcb, elem);
                o->op_flags |= elem->op_flags & OPf_MOD;
                o->op_next = elem->op_next;
                op_set_type(gcb, o, OP_AELEMFAST);
                o->op_private = static_cast<uint8_t>(i);
                gv_ensure_array(gcb, gv);
            }
        }
        return;
    }
    if ((o->op_private & OPpEARLY_CV) && warn_enabled(gcb, WARN_PROTOTYPE)) {
        GV* gv = sv_as<GV>(op_value_sv(o));
        CV* cv = gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) ? gv_gp(gv)->gp_cv : nullptr;
        if (cv && (as_sv(cv)->flags & SVf_POK)) {
            SV* name = sv_new_undef(gcb, 0);
            gv_effective_qualified_name(gcb, name, gv, nullptr);
            uint64_t len = 0;
            const char* text = sv_text(gcb, name, &len);
            category_warning(gcb, WARN_PROTOTYPE, "%s() called too early to check prototype", text);
            sv_release(gcb, name);
        }
    }
}

void peep_helem(PERLGCB* gcb, OP* o)
{
    if (o->op_private & OPpLVAL_INTRO)
        return;
    OP* key = op_last_kid(o);
    OP* hash = op_first_kid(o);
    if (!key || key->op_type != OP_CONST)
        return;
    SV* name = nullptr;
    HV* stash = typed_class(gcb, hash, &name);
    HV* fields = stash ? fields_of(gcb, stash) : nullptr;
    if (!fields)
        return;
    coerce_field_key(gcb, key, fields, name, stash);
    op_set_type(gcb, hash, OP_RV2AV);
    op_set_type(gcb, o, OP_AELEM);
}

void peep_hslice(PERLGCB* gcb, OP* o)
{
    if (o->op_private & OPpLVAL_INTRO)
        return;
    OP* list = op_first_kid(o)->op_sibling;
    if (!list || list->op_type != OP_LIST)
        return;
    OP* hash = op_last_kid(o);
    SV* name = nullptr;
    HV* stash = typed_class(gcb, hash, &name);
    HV* fields = stash ? fields_of(gcb, stash) : nullptr;
    if (!fields)
        return;
    for (OP* key = op_first_kid(list)->op_sibling; key; key = key->op_sibling)
        if (key->op_type != OP_CONST)
            return;
    for (OP* key = op_first_kid(list)->op_sibling; key; key = key->op_sibling)
        coerce_field_key(gcb, key, fields, name, stash);
    op_set_type(gcb, hash, OP_RV2AV);
    op_set_type(gcb, o, OP_ASLICE);
}

void peep_exec(PERLGCB* gcb, OP* o)
{
    OP* next = o->op_next;
    if (!next || next->op_type != OP_NEXTSTATE || !warn_enabled(gcb, WARN_SYNTAX))
        return;
    OP* after = next->op_sibling;
    if (!after || after->op_type == OP_EXIT || after->op_type == OP_WARN || after->op_type == OP_DIE)
        return;
    COP* cur = gcb->current_statement;
    uint16_t oldline = cur->cop_line;
    cur->cop_line = reinterpret_cast<COP*>(next)->cop_line;
    category_warning(gcb, WARN_EXEC, "Statement unlikely to be reached");
    category_warning(gcb, WARN_EXEC, "\t(Maybe you meant system() when you said exec()?)\n");
    cur->cop_line = oldline;
}

// Whether every op below o is a constant (not a bareword) or a list, scalar,
// null or pushmark op: then o can run at compile time. The walk stops at
// the first op that is neither, and a foldable op below o is by now a
// constant or refused, so each op is looked at by one fold only.
bool constant_operands(PERLGCB* gcb, OP* o)
{
    stack_check(gcb);
    if (!op_has_kids(o))
        return true;
    for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling) {
        uint32_t t = kid->op_type;
        if (t == OP_CONST && !(kid->op_private & OPpCONST_BARE))
            continue;
        if (t != OP_LIST && t != OP_SCALAR && t != OP_NULL && t != OP_PUSHMARK)
            return false;
        if (!constant_operands(gcb, kid))
            return false;
    }
    return true;
}

// The left operand of a constant concatenation goes with o right after the
// run. When its constant op is its only owner and it is a plain string, it
// is handed to the run as a temporary about to go, so that the copy into
// the target takes its buffer instead of copying it. A chain of
// concatenations, each fold's result the next one's left operand, then
// grows one buffer geometrically rather than copying the whole string at
// every link. Only concat's left operand: other ops may keep a reference to
// their operand (\"a") or read it after the copy.
void hand_over_left_operand(OP* o)
{
    if (o->op_type != OP_CONCAT || (o->op_flags & OPf_STACKED))
        return;
    OP* left = op_first_kid(o);
    if (!left || left->op_type != OP_CONST)
        return;
    SV* sv = op_value_sv(left);
    if (sv->refcnt == 1 && (sv->flags & (SVp_POK | SVf_ROK | SVf_OOK | SV_MAGIC_FLAGS)) == SVp_POK)
        sv->flags |= SVs_TEMP;
}

}  // namespace

OP* op_fold_constant_subtree(PERLGCB* gcb, OP* o)
{
    uint32_t type = o->op_type;
    uint32_t args = op_args_of(gcb, type);
    if (args & OA_RETSCALAR)
        op_scalar_context(gcb, o);
    if ((args & OA_TARGET) && !o->op_targ)
        o->op_targ = pad_alloc(gcb, static_cast<int32_t>(type), PAD_KIND_TMP);
    if ((args & OA_OTHERINT) && (gcb->compile_hints & HINT_INTEGER)) {
        OP* first = op_first_kid(o);
        if (!(type == OP_NEGATE && first && first->op_type == OP_CONST && (first->op_private & OPpCONST_BARE))) {
            type++;
            op_set_type(gcb, o, type);
        }
    }
    if (!(op_args_of(gcb, type) & OA_FOLDCONST))
        return fold_integer_variant(gcb, o);
    if (type == OP_NEGATE)
        op_first_kid(o)->op_private &= static_cast<uint8_t>(~OPpCONST_STRICT);
    else if (locale_sensitive(type) && (o->op_private & OPpLOCALE))
        return fold_integer_variant(gcb, o);
    if (gcb->error_count)
        return fold_integer_variant(gcb, o);

    if (!constant_operands(gcb, o))
        return fold_integer_variant(gcb, o);
    OP* start = op_link_exec_order(gcb, o);
    hand_over_left_operand(o);

    // A fatal error here (a division by zero) unwinds the compilation, and
    // o, which its builder has just made, goes with it.
    o->op_next = nullptr;
    gcb->op = start;
    int32_t held = op_hold(gcb, o);
    gcb->run_loop_hook(gcb);
    op_let_go(gcb, held);
    SV* sv = *gcb->arg_sp--;
    if (o->op_targ && sv == gcb->curpad[o->op_targ]) {
        pad_swipe(gcb, o->op_targ);
    } else if (sv->flags & SVs_TEMP) {
        sv_refinc(sv);
        sv->flags &= ~SVs_TEMP;
    }
    op_free_tree(gcb, o);
    if (type != OP_NEGATE && (sv->flags & (SVf_IOK | SVf_NOK | SVf_POK)) == SVf_NOK) {
        int64_t iv = sv_to_int(gcb, sv);
        if (static_cast<double>(iv) == sv_nv(sv)) {
            sv_release(gcb, sv);
            sv = sv_new_from_int(gcb, iv);
        } else {
            sv->flags &= ~(SVf_IOK | SVp_IOK);
        }
    }
    return op_new_value(gcb, OP_CONST, 0, sv);
}

OP* op_fold_constant_list(PERLGCB* gcb, OP* o)
{
    int32_t old_floor = gcb->temps_floor;
    op_list_context(gcb, o);
    if (gcb->error_count)
        return o;
    bool now = range_folds_now(gcb, o);
    OP* start = op_link_exec_order(gcb, o);
    o->op_next = nullptr;
    gcb->op = start;
    op_peephole(gcb, start);
    SV* list;
    if (now) {
        push_mark(gcb, gcb->arg_sp);
        gcb->op = start;
        gcb->run_loop_hook(gcb);
        gcb->op = start;
        pp_anonlist(gcb);
        list = *gcb->arg_sp--;
    } else {
        list = as_sv(range_ends(gcb, o));
    }
    // The ops just run are freed below: no op is current afterwards, as
    // after a fold whose run loop ended (a warning later in the compilation
    // read the freed op for its description).
    gcb->op = nullptr;
    gcb->temps_floor = old_floor;
    op_set_type(gcb, o, OP_RV2AV);
    // The walk above numbered o, and the program's own walk stops at a
    // numbered op: unnumbered, o lets it go on to the ops after the list.
    o->op_seq = 0;
    OP* old = op_first_kid(o);
    OP* value = op_new_value(gcb, OP_CONST, 0, sv_refinc(list));
    if (!now)
        value->op_ppaddr = pp_range_kept;
    // o is the unary null op over the flop that op_new_range made: a record
    // without a last-kid field, so only its first kid changes.
    value->op_sibling = old->op_sibling;
    op_first_kid(o) = value;
    old->op_sibling = nullptr;
    op_free_tree(gcb, old);
    op_link_exec_order(gcb, o);
    return op_list_context(gcb, o);
}

namespace {

// The peephole pass is a walk along NEXT from the program's first op that
// stops at an op already numbered. A branch it meets (the other way of a
// conditional, a loop's exits, a substitution's replacement) is walked first,
// by a walk of its own, and the walk that met it goes on once that one has
// ended. The branch's walk does not stop at the branch's end but goes on
// into the ops after it, the rest of the program with every branch there:
// the walks would nest as deep as the program has statements with
// branches. The walks that wait keep their place on a list of the
// interpreter's instead of the native stack; the order in which ops are met
// and numbered is the nesting's.
enum PeepStep : uint8_t {
    PEEP_AT_OP,      // the walk has not looked at o yet
    PEEP_LOOP_NEXT,  // o is a loop whose redo branch has been walked: its next branch comes
    PEEP_LOOP_LAST,  // and then its last branch
    PEEP_KEPT,       // o's branches are walked: o stays in the chain, the walk goes on after it
};

}  // namespace

struct PeepWalk {
    OP* o;                 // where the walk stands
    OP* oldop;             // the last op it kept in the chain
    OP* passed;            // the first of the no-ops just taken out of the chain
    OP* entry_op;          // the current op and statement when the walk began,
    COP* entry_statement;  // which it leaves behind when it ends
    PeepStep step;
};

namespace {

// Walks w until it ends (null) or meets a branch that needs a walk, which it
// answers, w waiting at the branch's op. save_entry_state is called before
// anything that may jump or run code.
template <class SaveEntryState>
OP* peep_walk(PERLGCB* gcb, PeepWalk& w, SaveEntryState& save_entry_state)
{
    OP* o = w.o;
    OP* oldop = w.oldop;
    OP* passed = w.passed;
    PeepStep step = w.step;
    // Where a branch is met: w waits at o with what remains of its branches.
    auto branch = [&](OP* first, PeepStep then) -> bool {
        step = then;
        if (!first || first->op_seq)
            return false;
        w = PeepWalk{o, oldop, passed, w.entry_op, w.entry_statement, then};
        return true;
    };
    for (;;) {
        bool unlink = false;
        if (step == PEEP_AT_OP) {
            if (!o || o->op_seq)
                break;
            if (!gcb->op_seqmax)
                gcb->op_seqmax = 1;
            gcb->op = o;
            switch (o->op_type) {
            case OP_NULL:
                if (op_is_statement_type(o->op_targ))
                    gcb->current_statement = reinterpret_cast<COP*>(o);
                unlink = true;
                break;
            case OP_SCALAR:
            case OP_LINESEQ:
            case OP_SCOPE:
                unlink = true;
                break;
            case OP_STUB:
                unlink = op_want(o) == OPf_WANT_LIST;
                break;
            case OP_NEXTSTATE:
            case OP_DBSTATE:
            case OP_SETSTATE:
                gcb->current_statement = reinterpret_cast<COP*>(o);
                break;
            case OP_CONST:
                if (o->op_private & OPpCONST_STRICT) {
                    save_entry_state();
                    error_queue(gcb, build_message(gcb, "Bareword \"%s\" not allowed while \"strict subs\" in use",
                                                   const_text(gcb, o)));
                }
                break;
            case OP_GV:
                save_entry_state();
                peep_gv(gcb, o);
                break;
            case OP_CONCAT: {
                OP* next = o->op_next;
                if (next && next->op_type == OP_STRINGIFY) {
                    save_entry_state();
                    if (next->op_private & OPpTARGET_MY) {
                        if (o->op_flags & OPf_STACKED)
                            break;
                        o->op_targ = next->op_targ;
                        next->op_targ = 0;
                        o->op_private |= OPpTARGET_MY;
                    }
                    op_nullify(gcb, next);
                }
                break;
            }
            case OP_HELEM:
                save_entry_state();
                peep_helem(gcb, o);
                break;
            case OP_HSLICE:
                save_entry_state();
                peep_hslice(gcb, o);
                break;
            case OP_EXEC:
                save_entry_state();
                peep_exec(gcb, o);
                break;
            case OP_MATCH:
            case OP_QR:
            case OP_SUBST: {
                o->op_seq = gcb->op_seqmax++;
                op_pattern* pm = reinterpret_cast<op_pattern*>(o);
                pm->op_pmreplstart = skip_nulls(pm->op_pmreplstart);
                if (branch(pm->op_pmreplstart, PEEP_KEPT))
                    return pm->op_pmreplstart;
                break;
            }
            OP_OTHER_BRANCH_OPS(OP_CASE)
            case OP_ANDASSIGN:
            case OP_ORASSIGN: {
                o->op_seq = gcb->op_seqmax++;
                op_logical* lo = reinterpret_cast<op_logical*>(o);
                lo->op_other = skip_nulls(lo->op_other);
                if (branch(lo->op_other, PEEP_KEPT))
                    return lo->op_other;
                break;
            }
            case OP_ENTERITER:
            case OP_ENTERLOOP: {
                o->op_seq = gcb->op_seqmax++;
                op_loop* lp = reinterpret_cast<op_loop*>(o);
                lp->op_redoop = skip_nulls(lp->op_redoop);
                if (branch(lp->op_redoop, PEEP_LOOP_NEXT))
                    return lp->op_redoop;
                break;
            }
            default:
                break;
            }
        }
        // A loop's next and last branches, each looked at once the walk
        // before it has ended.
        if (step == PEEP_LOOP_NEXT) {
            op_loop* lp = reinterpret_cast<op_loop*>(o);
            lp->op_nextop = skip_nulls(lp->op_nextop);
            if (branch(lp->op_nextop, PEEP_LOOP_LAST))
                return lp->op_nextop;
        }
        if (step == PEEP_LOOP_LAST) {
            op_loop* lp = reinterpret_cast<op_loop*>(o);
            lp->op_lastop = skip_nulls(lp->op_lastop);
            if (branch(lp->op_lastop, PEEP_KEPT))
                return lp->op_lastop;
        }
        if (unlink && oldop && o->op_next) {
            oldop->op_next = o->op_next;
            if (!passed)
                passed = o;
            o = o->op_next;
            continue;
        }
        if (passed) {
            bypass_run(passed, o);
            passed = nullptr;
        }
        // An op with branches was numbered before they were walked.
        if (step == PEEP_AT_OP)
            o->op_seq = gcb->op_seqmax++;
        step = PEEP_AT_OP;
        oldop = o;
        o = o->op_next;
    }
    if (passed)
        bypass_run(passed, o);
    return nullptr;
}

}  // namespace

void op_peephole(PERLGCB* gcb, OP* first)
{
    if (!first || first->op_seq)
        return;
    // The current op and statement, which the walks set as they go, are what
    // they were when the pass ends, and so is the list of waiting walks. A
    // pass that meets only ops it handles itself (most programs) puts them
    // back by hand; before its first call that can jump or run code (a
    // warning's handler, a nested pass, the list's growth), save entries in a
    // scope of the pass's own take them over, holding the values of its
    // start, so that an unwinding puts them back too.
    OP* const entry_op = gcb->op;
    COP* const entry_statement = gcb->current_statement;
    int32_t const base = gcb->peep_walk_top;
    bool saved = false;
    auto save_entry_state = [&] {
        if (saved)
            return;
        OP* op = gcb->op;
        COP* statement = gcb->current_statement;
        int32_t top = gcb->peep_walk_top;
        gcb->op = entry_op;
        gcb->current_statement = entry_statement;
        gcb->peep_walk_top = base;
        scope_enter(gcb);
        save_push_op(gcb);
        save_push_generic_ptr(gcb, reinterpret_cast<void**>(&gcb->current_statement));
        save_push_i32(gcb, &gcb->peep_walk_top);
        gcb->op = op;
        gcb->current_statement = statement;
        gcb->peep_walk_top = top;
        saved = true;
    };
    PeepWalk w{first, nullptr, nullptr, entry_op, entry_statement, PEEP_AT_OP};
    for (;;) {
        if (OP* branch = peep_walk(gcb, w, save_entry_state)) {
            save_entry_state();
            if (gcb->peep_walk_top == gcb->peep_walk_max) {
                int32_t cap = gcb->peep_walk_max ? gcb->peep_walk_max * 2 : 16;
                gcb->peep_walks = static_cast<PeepWalk*>(
                    pool_realloc(gcb, gcb->peep_walks, static_cast<uint64_t>(cap) * sizeof(PeepWalk)));
                gcb->peep_walk_max = cap;
            }
            gcb->peep_walks[gcb->peep_walk_top++] = w;
            w = PeepWalk{branch, nullptr, nullptr, gcb->op, gcb->current_statement, PEEP_AT_OP};
            continue;
        }
        gcb->op = w.entry_op;
        gcb->current_statement = w.entry_statement;
        if (gcb->peep_walk_top == base)
            break;
        w = gcb->peep_walks[--gcb->peep_walk_top];
    }
    if (saved)
        scope_leave(gcb);
}

// The pass's list of waiting walks, given back when the interpreter goes.
void op_peephole_free(PERLGCB* gcb)
{
    pool_free(gcb, gcb->peep_walks);
    gcb->peep_walks = nullptr;
    gcb->peep_walk_top = 0;
    gcb->peep_walk_max = 0;
}
