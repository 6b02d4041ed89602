// Context frames at run time: the calling-context queries, the popping of
// frames with their own state, the unwinding into the innermost eval, the
// compile-error queue, wantarray and exit.
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxlibc.h"
#include "prxio.h"
#include "prxpad.h"
#include "prxpp.h"
#include "prxscope.h"

namespace {

// The context byte of a frame; anything else is a corrupted frame.
uint8_t checked_gimme(PERLGCB* gcb, const cx_frame* cx)
{
    uint8_t g = cx->blk.gimme;
    if (g != CTX_SCALAR && g != CTX_LIST && g != CTX_VOID)
        fatal_error(gcb, "panic: bad gimme: %d\n", static_cast<int32_t>(g));
    return g;
}

}  // namespace

int32_t cx_find_sub_eval_format(PERLGCB* gcb, int32_t start)
{
    const cx_frame* frames = gcb->current_level->si_cxstack;
    for (int32_t i = start; i >= 0; i--) {
        uint32_t t = cx_type(&frames[i]);
        if (t == CXt_SUB || t == CXt_EVAL || t == CXt_FORMAT)
            return i;
    }
    return -1;
}

uint8_t cx_gimme(PERLGCB* gcb)
{
    int32_t ix = cx_find_sub_eval_format(gcb, gcb->current_level->si_cxix);
    if (ix < 0)
        return CTX_VOID;
    return checked_gimme(gcb, &gcb->current_level->si_cxstack[ix]);
}

uint8_t cx_wantarray(PERLGCB* gcb)
{
    int32_t ix = cx_find_sub_eval_format(gcb, gcb->current_level->si_cxix);
    if (ix < 0)
        return 0;
    return checked_gimme(gcb, &gcb->current_level->si_cxstack[ix]) == CTX_LIST ? 1 : 0;
}

uint8_t cx_lvalue_sub(PERLGCB* gcb)
{
    int32_t ix = cx_find_sub_eval_format(gcb, gcb->current_level->si_cxix);
    if (ix < 0)
        return 0;
    const cx_frame* cx = &gcb->current_level->si_cxstack[ix];
    if (cx_type(cx) == CXt_EVAL)
        return 0;
    CV* cv = cx->sub.cv;
    if (cx->sub.lval && cv && (cv_body(cv)->cvflags & CVf_LVALUE))
        return cx->sub.lval;
    return 0;
}

void cx_pop_sub(PERLGCB* gcb, cx_frame* cx)
{
    // The depth goes back first: the releases below may run a destructor
    // that leaves by a jump, and a return has taken the frame off already
    // (nothing unwinds it again). The frame's hold on the code value is a
    // save entry of its scope (cx_sub_enter_depth): it goes when the scope
    // is left, after the pad.
    if (CV* cv = cx->sub.cv)
        cv_body(cv)->depth = cx->sub.olddepth;
    if (cx->sub.hasargs) {
        // Taken off the frame first, as in cx_pop_loop: an exit for want of
        // memory on the way unwinds this frame again.
        cx->sub.hasargs = 0;
        AV* args = cx->sub.argarray;
        if (args) {
            PVAV* b = av_body(args);
            if (b->avflags & AVf_REAL) {
                // It owns its elements (someone reified it): a fresh borrowing
                // array of the same size takes its place in the pad.
                // The new one is made before the old one goes, so that a
                // failure leaves the pad holding the old one, and is in the
                // pad before the old one goes, so that a destructor its
                // elements run, and a jump out of it, finds the fresh one.
                int32_t fill = b->fill;
                AV* fresh = av_new_empty(gcb);
                RUNS(av_grow_to_index(gcb, fresh, fill > 0 ? fill : 0));
                av_body(fresh)->avflags = AVf_REIFY;
                cx->sub.argarray = fresh;
                SV** pad = cx->sub.oldcurpad ? cx->sub.oldcurpad : gcb->curpad;
                pad[0] = as_sv(fresh);
                sv_release(gcb, as_sv(args));
            } else {
                // The call's @_ goes for the program, though the pad keeps
                // it: a $# value held elsewhere lets go of it.
                if (b->arylen && b->arylen->refcnt > 1)
                    RUNS(magic_arylen_array_gone(gcb, args));
                b->max += static_cast<int32_t>(b->array - b->alloc);
                b->array = b->alloc;
                b->fill = -1;
            }
        }
    }
}

void cx_enter_sub_args(PERLGCB* gcb, cx_frame* cx, AV* av)
{
    // Once destruction has let the main symbol table go there may be no *_
    // to put @_ in: the body then reads none.
    GV* defgv = RUNS(gv_default_glob(gcb));
    if (defgv && gv_gp(defgv))
        save_push_args_array(gcb, defgv, av);
    cx->sub.argarray = av;
    cx->sub.argsave = gcb->savestack_ix;
}

void cx_leave_sub_body(PERLGCB* gcb, const cx_frame* cx)
{
    if (cx->sub.hasargs && gcb->savestack_ix > cx->sub.argsave)
        leave_scope(gcb, cx->sub.argsave);
}

void cx_pop_loop(PERLGCB* gcb, cx_frame* cx)
{
    // Each hold is taken off the frame before it is let go: a failure on
    // the way (no memory for the temporaries stack) ends in an exit that
    // unwinds this frame again.
    if (SV* lval = cx->loop.iterlval) {
        cx->loop.iterlval = nullptr;
        RUNS(sv_release(gcb, lval));
    }
    if (SV** slot = cx->loop.itervar) {
        cx->loop.itervar = nullptr;
        // A global's slot is left to its save entry, which puts the glob's
        // value back and lets go of what the slot holds then: an entry of
        // the body may still stand over the slot (grep's and map's $_, put
        // there without a reference, which a die or a loop exit out of
        // their block leaves in place) and puts the loop's value back
        // before it.
        if (SV* saved = cx->loop.itersave) {
            SV* value = *slot;
            *slot = saved;
            if (value)
                RUNS(cx_let_go(gcb, value));
        }
    }
    if (AV* ary = cx->loop.iterary; ary && ary != gcb->current_arg_stack) {
        cx->loop.iterary = nullptr;
        sv_release(gcb, as_sv(ary));
    }
}

void cx_unwind(PERLGCB* gcb, int32_t index)
{
    stack_level* si = gcb->current_level;
    while (si->si_cxix > index) {
        cx_frame* cx = &si->si_cxstack[si->si_cxix];
        switch (cx_type(cx)) {
        case CXt_SUBST:
            si->si_cxix--;
            RUNS(cx_pop_subst(gcb, cx));
            continue;
        case CXt_SUB:
            RUNS(cx_pop_sub(gcb, cx));
            break;
        case CXt_EVAL:
            RUNS(cx_pop_eval(gcb, cx));
            break;
        case CXt_LOOP:
            RUNS(cx_pop_loop(gcb, cx));
            break;
        case CXt_FORMAT: {
            GV* gv = cx->sub.dfoutgv;
            if (gv) {
                RUNS(io_select_default_output(gcb, gv));
                RUNS(sv_release(gcb, as_sv(gv)));
            }
            break;
        }
        default:
            break;
        }
        si->si_cxix--;
    }
}

// Closes the scope of the eval that a die is leaving, with the statement
// and the last match in force at the eval's start current, and current
// again afterwards: the undo steps free the op trees the eval ran (an eval
// text's own) and put back a statement or a match of the code left (a
// saved match state's entries), and they may run code or raise errors,
// which read both. An undo step may die in turn (a restored value whose set
// magic refuses it): that error goes on past the eval, but only once every
// other entry of the scope is undone, so that nothing the eval changed
// outlives it on the save stack. When the error's own unwinding went below
// the scope (a die caught by an outer eval, an exit that left every frame),
// what it put back stands.
static void close_eval_scope(PERLGCB* gcb, COP* statement, OP* last_match)
{
    int32_t base = gcb->scope_stack[gcb->scope_ix - 1];
    gcb->current_statement = statement;
    gcb->last_match_op = last_match;
    JumpEnv env;
    JumpCode code = RUNS(jump_run(gcb, &env, true, [&] { scope_leave(gcb); }));
    if (code == JUMP_NONE) {
        gcb->current_statement = statement;
        gcb->last_match_op = last_match;
        return;
    }
    // Each undo step takes its entry off before it can die (what it still
    // holds stays as entries that cannot die again): this ends.
    while (gcb->savestack_ix > base) {
        gcb->current_statement = statement;
        gcb->last_match_op = last_match;
        if (RUNS(jump_run(gcb, &env, true, [&] { leave_scope(gcb, base); })) == JUMP_NONE) {
            gcb->current_statement = statement;
            gcb->last_match_op = last_match;
        }
    }
    jump_pass_on(gcb, code);
}

// Writes the message (or $@ when there is none) to standard error and ends
// the interpreter with the failure status.
[[noreturn]] static void die_outside_eval(PERLGCB* gcb, const char* message, uint64_t length)
{
    uint64_t len = length;
    const char* text = message;
    SV* err = text ? nullptr : errsv(gcb);
    if (err)
        text = RUNS(sv_text(gcb, err, &len));
    if (text && len)
        prx_stderr_write(gcb, text, len);
    interp_failure_exit(gcb);
}

OP* die_return_to_eval(PERLGCB* gcb, const char* message, uint64_t length)
{
    if (!gcb->in_eval)
        die_outside_eval(gcb, message, length);
    // A die ends any localization under way: the set method that died never
    // returns to put the state back.
    gcb->localizing = 0;
    // An op that made an array the argument stack (split into an array)
    // died before it gave the level's own stack back: the array keeps what
    // was pushed on it, and the eval's stack positions count from the
    // level's own stack again.
    arg_stack_give_back(gcb);
    // A write of $@ may run code (a tied or magic value) that dies in turn;
    // that die leaves $@ alone, or each would raise the next one. The flag
    // goes back with the eval's scope, or with the scope around the write.
    SV* target = message && !gcb->error_writing ? errsv_writable(gcb) : nullptr;
    if (target) {
        scope_enter(gcb);
        save_push_int(gcb, &gcb->error_writing);
        gcb->error_writing = 1;
        if (gcb->in_eval & EVAL_KEEPERR) {
            if (!(target->flags & SVf_POK))
                RUNS(sv_set_bytes(gcb, target, "", 0));
            uint64_t cur = sv_cur(target);
            // The same text raised again (the bridge keeps $@ across calls)
            // is not appended twice.
            bool repeated = cur >= length && xk_padcmp64(sv_pv(target) + cur - length, length, message, length) == 0;
            if (!repeated) {
                RUNS(sv_grow_buffer(gcb, target, cur + length + 1));
                RUNS(sv_append_bytes(gcb, target, message, length));
                if (warn_enabled(gcb, WARN_MISC))
                    RUNS(category_warning(gcb, WARN_MISC, "%s", sv_pv(target) + cur));
            }
        } else {
            RUNS(sv_set_bytes(gcb, target, message, length));
        }
        RUNS(scope_leave(gcb));
    }

    stack_level* si = gcb->current_level;
    int32_t ix = -1;
    while (si) {
        for (ix = si->si_cxix; ix >= 0; ix--)
            if (cx_type(&si->si_cxstack[ix]) == CXt_EVAL)
                break;
        if (ix >= 0 || !si->si_prev)
            break;
        RUNS(cx_unwind(gcb, -1));
        stack_level_pop(gcb);
        si = gcb->current_level;
    }
    // No eval frame on any level although an eval is under way: the error
    // is not lost but reported as outside any eval.
    if (ix < 0)
        die_outside_eval(gcb, message, length);
    if (ix < si->si_cxix)
        RUNS(cx_unwind(gcb, ix));
    cx_frame* cx = cx_pop_block(gcb);
    if (cx_type(cx) != CXt_EVAL) {
        uint64_t len = 0;
        SV* err = errsv(gcb);
        const char* text = err ? RUNS(sv_text(gcb, err, &len)) : "";
        static const char head[] = "panic: die ";
        prx_stderr_write(gcb, head, sizeof head - 1);
        prx_stderr_write(gcb, text, len);
        interp_exit(gcb, 1);
    }
    OP* oldpm = cx->blk.oldpm;
    gcb->last_match_op = oldpm;
    RUNS(cx_pop_eval(gcb, cx));
    int32_t optype = cx->eval.old_op_type;
    uint8_t gimme = cx->blk.gimme;
    COP* oldcop = cx->blk.oldcop;
    SV** sp = gcb->arg_base + cx->blk.oldsp;
    if (gimme == CTX_SCALAR)
        *++sp = &gcb->sv_undef;
    pp_put_sp(gcb, sp);
    RUNS(close_eval_scope(gcb, oldcop, oldpm));
    if (optype == OP_REQUIRE) {
        // $@ read again: closing the scope may have put back or freed the value written above.
        uint64_t len = 0;
        SV* err = errsv(gcb);
        const char* text = err ? RUNS(sv_text(gcb, err, &len)) : "";
        return die_error(gcb, "%sCompilation failed in require", len ? text : "Unknown error\n");
    }
    return return_stack_pop(gcb);
}

void error_queue(PERLGCB* gcb, SV* message)
{
    interp_image_complete(gcb);
    // $@ is gone once destruction has let its glob go: the message is then
    // queued or warned as outside an eval.
    SV* err = gcb->in_eval ? errsv_writable(gcb) : nullptr;
    if (err)
        RUNS(sv_append_sv(gcb, err, message));
    else if (gcb->errors)
        RUNS(sv_append_sv(gcb, gcb->errors, message));
    else
        RUNS(warning(gcb, "%_", message));
    gcb->error_count++;
}

OP* pp_wantarray(PERLGCB* gcb)
{
    SV** sp = pp_extend(gcb, pp_sp(gcb), 1);
    int32_t ix = cx_find_sub_eval_format(gcb, gcb->current_level->si_cxix);
    SV* result = &gcb->sv_undef;
    if (ix >= 0) {
        uint8_t g = checked_gimme(gcb, &gcb->current_level->si_cxstack[ix]);
        if (g == CTX_LIST)
            result = &gcb->sv_yes;
        else if (g == CTX_SCALAR)
            result = &gcb->sv_no;
    }
    *++sp = result;
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

OP* pp_exit(PERLGCB* gcb)
{
    int32_t status = 0;
    if (op_arg_count(gcb->op)) {
        SV** sp = pp_sp(gcb);
        SV* sv = *sp;
        pp_put_sp(gcb, sp - 1);
        int64_t n = (sv->flags & SVf_IOK) ? sv_iv(sv) : RUNS(sv_to_int(gcb, sv));
        status = static_cast<int32_t>(n);
    }
    gcb->exit_flags |= EXIT_EXPECTED;
    interp_exit(gcb, status);
}
