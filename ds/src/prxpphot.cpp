// The hot run-time ops: constants and globals, statements and blocks, marks,
// the logical and conditional ops, scalar assignment, concatenation,
// addition, numeric equality, pre-increment, lexicals and constant
// elements.
#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxpp.h"
#include "prxscope.h"

namespace {

// Frees the temporaries of the statement or round that just ended, puts
// the stack top back where the innermost frame keeps it, and lets go of
// the values that waited while the stack held them.
inline void reset_statement_state(PERLGCB* gcb)
{
    gcb->tainted = 0;
    stack_level* si = gcb->current_level;
    // With no context frame open (si_cxix below 0) the stack empties to its base; otherwise it
    // drops to the height the innermost frame recorded on entry, so operands of enclosing
    // expressions below that height survive.
    gcb->arg_sp = gcb->arg_base + (si->si_cxix >= 0 ? si->si_cxstack[si->si_cxix].blk.oldsp : 0);
    if (gcb->temps_ix > gcb->temps_floor)
        RUNS(tmps_free_to_floor(gcb));
    if (sv_values_waiting(gcb))
        RUNS(sv_release_waiting(gcb));
}

// Places a binary op's result: the target replaces both operands.
inline OP* binary_result(PERLGCB* gcb, SV** sp, SV* result)
{
    *--sp = result;
    // The caller passes a freshly read stack top, because reading operands can run program text
    // that moves the stack.
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

}  // namespace

// Moves a block's results down to just above newsp and returns the new top without storing it; the
// caller does that. A value carrying a flag in keep passes as it is, others become temporary
// copies. With newsp at slot 4 and values in 5 to 7, scalar context puts the value of slot 7 in
// slot 5 and returns 5, list context returns 7, and other contexts return 4.
SV** pp_leave_results(PERLGCB* gcb, SV** newsp, SV** sp, uint8_t gimme, uint32_t keep)
{
    if (gimme == CTX_SCALAR) {
        // A block that left nothing still yields one value in scalar context, the undefined one.
        SV* last = sp > newsp ? *sp : &gcb->sv_undef;
        if (sp > newsp && !(keep && (last->flags & keep)))
            last = RUNS(pp_temp_copy(gcb, last));
        *++newsp = last;
        return newsp;
    }
    if (gimme == CTX_LIST) {
        for (SV** p = newsp + 1; p <= sp; p++) {
            SV* sv = *p;
            *++newsp = (keep && (sv->flags & keep)) ? sv : RUNS(pp_temp_copy(gcb, sv));
        }
        return newsp;
    }
    return newsp;
}

OP* pp_const(PERLGCB* gcb)
{
    pp_push_one(gcb, pp_sp(gcb), op_value_sv(gcb->op));
    return gcb->op->op_next;
}

OP* pp_nextstate(PERLGCB* gcb)
{
    gcb->current_statement = reinterpret_cast<COP*>(gcb->op);
    RUNS(reset_statement_state(gcb));
    return gcb->op->op_next;
}

OP* pp_setstate(PERLGCB* gcb)
{
    // Unlike pp_nextstate, this only records the statement: temporaries and the stack stay as they
    // are.
    gcb->current_statement = reinterpret_cast<COP*>(gcb->op);
    return gcb->op->op_next;
}

OP* pp_null(PERLGCB* gcb) { return gcb->op->op_next; }

OP* pp_pushmark(PERLGCB* gcb)
{
    // The mark is the height below the first operand, so a list op later finds its operands from
    // mark[1] up to the top.
    push_mark(gcb, pp_sp(gcb));
    return gcb->op->op_next;
}

OP* pp_gvsv(PERLGCB* gcb)
{
    OP* op = gcb->op;
    GV* gv = sv_as<GV>(op_value_sv(op));
    SV* sv = (op->op_private & OPpLVAL_INTRO) ? RUNS(save_push_scalar(gcb, gv)) : gv_gp(gv)->gp_sv;
    pp_push_one(gcb, pp_sp(gcb), sv);
    return op->op_next;
}

OP* pp_padsv(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV* targ = gcb->curpad[op->op_targ];
    pp_push_one(gcb, pp_sp(gcb), targ);
    if (op->op_flags & OPf_MOD) {
        // The address of the pad slot is recorded, not the value, so that leaving the scope can
        // clear the slot itself. A variable being introduced never takes the autovivify branch.
        if (op->op_private & OPpLVAL_INTRO)
            save_push_clear_pad_entry(gcb, &gcb->curpad[op->op_targ]);
        else if (op->op_private & OPpDEREF)
            RUNS(elem_autovivify(gcb, targ, op->op_private & OPpDEREF));
    }
    return op->op_next;
}

OP* pp_stringify(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    SV* sv = *sp;
    uint64_t len = 0;
    const char* s = RUNS(sv_text(gcb, sv, &len));
    // The flag is read before the target is written, since the bytes and length alone don't tell
    // how the text is encoded.
    bool utf8 = (sv->flags & SVf_UTF8) != 0;
    RUNS(sv_set_bytes(gcb, targ, s, len));
    if (utf8)
        targ->flags |= SVf_UTF8;
    RUNS(pp_set_magic(gcb, targ));
    *sp = targ;
    return op->op_next;
}

OP* pp_and(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    // A false operand stays on the stack as the result of the whole expression. A true one is
    // popped, and the other branch supplies the result.
    if (!RUNS(pp_truth(gcb, *sp)))
        return gcb->op->op_next;
    pp_put_sp(gcb, sp - 1);
    return op_other_op(gcb->op);
}

OP* pp_or(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    if (RUNS(pp_truth(gcb, *sp)))
        return gcb->op->op_next;
    pp_put_sp(gcb, sp - 1);
    return op_other_op(gcb->op);
}

OP* pp_cond_expr(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    SV* cond = *sp;
    // The condition is popped whichever way the test goes, since neither branch uses it as a
    // result.
    pp_put_sp(gcb, sp - 1);
    return RUNS(pp_truth(gcb, cond)) ? op_other_op(gcb->op) : gcb->op->op_next;
}

OP* pp_sassign(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* value = sp[-1];
    SV* dest = sp[0];
    // Normally the value lies below the destination. With this flag the destination was pushed
    // first, as in $x ||= 1, so the two are swapped.
    if (op->op_private & OPpASSIGN_BACKWARDS) {
        SV* t = value;
        value = dest;
        dest = t;
    }
    // Taint picked up elsewhere in the statement must not reach the destination when the assigned
    // value isn't tainted itself.
    if (gcb->tainting && gcb->tainted && !((value->flags & SV_MAGIC_FLAGS) && sv_is_tainted(gcb, value)))
        gcb->tainted = 0;
    // Assigning a variable to itself skips both the copy and the set magic, yet still leaves it as
    // the result.
    if (dest != value) {
        RUNS(sv_assign(gcb, dest, value));
        RUNS(pp_set_magic(gcb, dest));
    }
    *--sp = dest;
    pp_put_sp(gcb, sp);
    return op->op_next;
}

OP* pp_unstack(PERLGCB* gcb)
{
    RUNS(reset_statement_state(gcb));
    // The scope's entry height on the save stack. Unwinding to it between loop rounds undoes what
    // the round saved, while the scope itself stays open for the next round.
    int32_t oldsave = gcb->scope_stack[gcb->scope_ix - 1];
    if (gcb->savestack_ix > oldsave)
        RUNS(leave_scope(gcb, oldsave));
    return gcb->op->op_next;
}

OP* pp_concat(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_CONCAT, targ)))
        return op->op_next;
    SV* left = sp[-1];
    SV* right = sp[0];
    RUNS(pp_get_magic(gcb, left));
    SV* saved_right = right;
    // In $x = $y . $x the target may be the right operand, and assigning the left one would
    // destroy it. With "ab" and "cd", "cd" is copied first, the target becomes "ab", and the copy
    // is appended to give "abcd".
    if (targ == right) {
        RUNS(pp_get_magic(gcb, right));
        if (targ != left)
            saved_right = sv_make_temporary(gcb, RUNS(sv_new_copy(gcb, right)));
    }
    if (targ != left)
        RUNS(sv_assign(gcb, targ, left));
    if (targ == right && right == left) {
        uint64_t len = 0;
        const char* s = RUNS(sv_text(gcb, right, &len));
        RUNS(sv_append_bytes(gcb, targ, s, len));
    } else if (targ == right) {
        RUNS(sv_append_sv(gcb, targ, saved_right));
    } else {
        // An undefined left operand, as in the first $x .= "a", starts as an empty string before
        // the append.
        if (!sv_ok(targ))
            RUNS(sv_set_bytes(gcb, targ, "", 0));
        RUNS(sv_append_sv(gcb, targ, right));
    }
    RUNS(pp_set_magic(gcb, targ));
    return binary_result(gcb, pp_sp(gcb), targ);
}

OP* pp_add(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_binary_target(gcb, op, sp);
    if (RUNS(pp_binary_overload(gcb, op, sp, AMG_ADD, targ)))
        return op->op_next;
    SV* left = sp[-1];
    SV* right = sp[0];
    double r = RUNS(pp_double(gcb, right));
    double l;
    // The += of an undefined variable counts it as 0 without a warning.
    if ((op->op_flags & OPf_STACKED) && !sv_ok(left) && !(left->flags & SVs_GMG))
        l = 0.0;
    else
        l = RUNS(pp_double(gcb, left));
    // Both operands are already plain doubles here, so a target that is also an operand needs no
    // copy, unlike in pp_concat.
    RUNS(sv_set_double(gcb, targ, l + r));
    RUNS(pp_set_magic(gcb, targ));
    return binary_result(gcb, pp_sp(gcb), targ);
}

OP* pp_eq(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    // No target is passed, because the comparison writes none: its result comes from pp_bool.
    if (RUNS(pp_binary_overload(gcb, gcb->op, sp, AMG_EQ, nullptr)))
        return gcb->op->op_next;
    SV* left = sp[-1];
    SV* right = sp[0];
    double r = RUNS(pp_double(gcb, right));
    double l = RUNS(pp_double(gcb, left));
    // Comparing as doubles makes NaN unequal to itself, and integers above 2^53 can round
    // together: 9007199254740993 equals 9007199254740992.
    return binary_result(gcb, pp_sp(gcb), pp_bool(gcb, l == r));
}

OP* pp_preinc(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    // The increment works in place and leaves the stack untouched, so read-only values and bodies
    // of a type above SVt_PVLV are refused before anything changes.
    if ((sv->flags & SVf_READONLY) || sv_type(sv) > SVt_PVLV)
        return RUNS(die_error(gcb, "Modification of a read-only value attempted"));
    RUNS(sv_increment_fast(gcb, sv));
    RUNS(pp_set_magic(gcb, sv));
    return gcb->op->op_next;
}

OP* pp_aelemfast(PERLGCB* gcb)
{
    OP* op = gcb->op;
    GV* gv = sv_as<GV>(op_value_sv(op));
    AV* av = gv_gp(gv)->gp_av;
    if (!av)
        av = gv_gp(RUNS(gv_ensure_array(gcb, gv)))->gp_av;
    bool lval = (op->op_flags & OPf_MOD) != 0;
    // The constant index sits in op_private, so no index operand is popped. A read passes 0 and
    // gives the undefined value for a missing element.
    SV** svp = RUNS(av_fetch_element(gcb, av, op->op_private, lval ? 1 : 0));
    SV* sv = svp && *svp ? *svp : &gcb->sv_undef;
    // A read hands on a plain copy of a magical element; an lvalue use must keep the element
    // itself, or later writes would miss the array.
    if (!lval && (sv->flags & SVs_GMG))
        sv = RUNS(pp_temp_copy(gcb, sv));
    pp_push_one(gcb, pp_sp(gcb), sv);
    return op->op_next;
}

OP* pp_pushre(PERLGCB* gcb)
{
    // What is pushed is the op's own address, not a real value: the consumer must cast it back and
    // never treat it as an SV.
    pp_push_one(gcb, pp_sp(gcb), reinterpret_cast<SV*>(gcb->op));
    return gcb->op->op_next;
}

OP* pp_enter(PERLGCB* gcb)
{
    OP* op = gcb->op;
    // The context is worked out before the block's frame is pushed, and pp_leave does so after
    // popping it, so both ask with the same enclosing frame current.
    uint8_t gimme = pp_gimme(gcb, op);
    pp_scope_with_temps(gcb);
    cx_push_block(gcb, CXt_BLOCK, pp_sp(gcb), gimme);
    return op->op_next;
}

OP* pp_leave(PERLGCB* gcb)
{
    OP* op = gcb->op;
    // Overwriting the saved match with the current one makes the restore below a no-op, so the
    // block's last match outlives it.
    if (op->op_flags & OPf_SPECIAL)
        cx_current(gcb)->blk.oldpm = gcb->last_match_op;
    cx_frame* cx = cx_pop_block(gcb);
    SV** newsp = gcb->arg_base + cx->blk.oldsp;
    OP* newpm = cx->blk.oldpm;
    uint8_t gimme = pp_gimme(gcb, op);
    gcb->tainted = 0;
    // Results must be copied before scope_leave, which may clear or release the lexicals they came
    // from. Values already temporary or pad temporaries are passed without a copy.
    SV** sp = RUNS(pp_leave_results(gcb, newsp, pp_sp(gcb), gimme, SVs_TEMP | SVs_PADTMP));
    pp_put_sp(gcb, sp);
    gcb->last_match_op = newpm;
    RUNS(scope_leave(gcb));
    return op->op_next;
}

static_assert(AMG_ADD == 6 && AMG_CONCAT == 54 && AMG_EQ == 32);
