// The run loop, the growth of the argument, mark, temporaries, return and
// context stacks, stack levels, and the unwinding an exit does before its
// jump.
#include "prxrun.h"

#include "prxav.h"
#include "prxlibc.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxscope.h"
#include "prxsv.h"

int32_t run_op_loop(PERLGCB* gcb)
{
    interp_image_complete(gcb);
    // Native code that runs interpreter code (sort comparators, ties,
    // overloading, destructors, magic, hooks) nests run loops on the native
    // stack: a nesting that input controls ends here with a trappable die.
    stack_check(gcb);
    // The first op runs without a test: a run always starts at an op.
    gcb->op = op_run(gcb, gcb->op);
    while (gcb->op)
        gcb->op = op_run(gcb, gcb->op);
    gcb->tainted = 0;
    // The run's last statement may have left values waiting on the stack.
    if (sv_values_waiting(gcb))
        sv_release_waiting(gcb);
    return 0;
}

SV** arg_stack_extend(PERLGCB* gcb, SV** sp, SV** p, int32_t n)
{
    // The stack's array is a value of the start-up.
    interp_image_complete(gcb);
    gcb->arg_sp = sp;
    // Past the 32-bit range the growth fails as too large a one does.
    int64_t highest = static_cast<int64_t>(p - gcb->arg_base) + n + 128;
    // The array's growth moves base, pointer and limit with the storage.
    av_grow_to_index(gcb, gcb->current_arg_stack, highest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(highest));
    return gcb->arg_sp;
}

stack_level* stack_level_new(PERLGCB* gcb, int32_t items, int32_t frames)
{
    stack_level* si = static_cast<stack_level*>(pool_malloc(gcb, sizeof(stack_level)));
    si->si_stack = nullptr;
    si->si_cxstack = nullptr;
    // The level is no one's until it returns: a failure to take one of its
    // parts gives back those taken before it.
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, [&] {
        AV* av = av_new_empty(gcb);
        si->si_stack = av;
        PVAV* body = av_body(av);
        body->avflags &= static_cast<uint8_t>(~AVf_REAL);
        av_grow_to_index(gcb, av, items > 0 ? items - 1 : 0);
        body = av_body(av);
        body->alloc[0] = &gcb->sv_undef;
        body->fill = 0;
        si->si_cxstack = static_cast<cx_frame*>(pool_malloc(gcb, static_cast<uint64_t>(frames) * sizeof(cx_frame)));
    });
    if (code != JUMP_NONE) {
        if (si->si_stack)
            sv_release(gcb, as_sv(si->si_stack));
        pool_free(gcb, si);
        jump_pass_on(gcb, code);
    }
    si->si_cxix = -1;
    si->si_cxmax = frames - 1;
    si->si_type = SI_UNDEF;
    si->si_prev = nullptr;
    si->si_next = nullptr;
    si->si_markoff = 0;
    return si;
}

int32_t cx_stack_extend(PERLGCB* gcb)
{
    stack_level* si = gcb->current_level;
    int32_t highest = si->si_cxmax * 3 / 2;
    si->si_cxstack = static_cast<cx_frame*>(
        pool_realloc(gcb, si->si_cxstack, static_cast<uint64_t>(highest + 1) * sizeof(cx_frame)));
    si->si_cxmax = highest;
    return si->si_cxix + 1;
}

void return_stack_push(PERLGCB* gcb, OP* op)
{
    if (gcb->return_ix == gcb->return_max) {
        int32_t cap = gcb->return_max * 3 / 2;
        gcb->return_stack = static_cast<OP**>(pool_realloc(gcb, gcb->return_stack, static_cast<uint64_t>(cap) * sizeof(OP*)));
        gcb->return_max = cap;
    }
    gcb->return_stack[gcb->return_ix++] = op;
}

OP* return_stack_pop(PERLGCB* gcb)
{
    if (gcb->return_ix <= 0)
        return nullptr;
    return gcb->return_stack[--gcb->return_ix];
}

void mark_stack_extend(PERLGCB* gcb)
{
    int32_t old_cap = static_cast<int32_t>(gcb->mark_max - gcb->mark_stack);
    int32_t cap = old_cap * 3 / 2;
    gcb->mark_stack =
        static_cast<int32_t*>(pool_realloc(gcb, gcb->mark_stack, static_cast<uint64_t>(cap) * sizeof(int32_t)));
    gcb->mark_sp = gcb->mark_stack + old_cap;
    gcb->mark_max = gcb->mark_stack + cap;
}

SV** tmps_stack_extend(PERLGCB* gcb, int32_t n)
{
    if (n < 128)
        n = gcb->temps_max < 512 ? 128 : 512;
    // On 64 bits: a count near the 32-bit range must not wrap the sum, and
    // a capacity past what the pool can hand out fails as no memory does.
    int64_t cap = static_cast<int64_t>(gcb->temps_ix) + n + 1;
    // A statement may make millions of temporaries: past a few thousand the
    // stack grows by half, so that its copies stay linear in their number.
    int64_t grown = static_cast<int64_t>(gcb->temps_max) + gcb->temps_max / 2;
    if (cap > gcb->temps_max && cap < grown)
        cap = grown;
    void* moved = cap > STACK_ITEMS_MAX ? pool_out_of_memory(gcb)
                                        : pool_realloc(gcb, gcb->temps, static_cast<uint64_t>(cap) * sizeof(SV*));
    if (moved) {  // none only when the caller asked for null on no memory
        gcb->temps = static_cast<SV**>(moved);
        gcb->temps_max = static_cast<int32_t>(cap);
    }
    return gcb->temps;
}

void tmps_free_to_floor(PERLGCB* gcb)
{
    // The index is re-read after each release: a destructor may push or free
    // temporaries of its own.
    while (gcb->temps_ix > gcb->temps_floor) {
        SV* sv = gcb->temps[gcb->temps_ix];
        gcb->temps[gcb->temps_ix--] = nullptr;
        if (sv) {
            sv->flags &= ~SVs_TEMP;
            sv_release(gcb, sv);
        }
    }
}

namespace {

// Makes level si current: its array becomes the argument stack, with the
// stack pointer at the array's fill. The outgoing array keeps its fill.
void switch_to_level(PERLGCB* gcb, stack_level* si)
{
    av_body(gcb->current_arg_stack)->fill = static_cast<int32_t>(gcb->arg_sp - gcb->arg_base);
    PVAV* body = av_body(si->si_stack);
    gcb->arg_base = body->array;
    gcb->arg_max = body->array + body->max;
    gcb->arg_sp = body->array + body->fill;
    gcb->current_arg_stack = si->si_stack;
    gcb->current_level = si;
}

// "panic: POPSTACK\n" to standard error.
void write_popstack_panic(PERLGCB* gcb)
{
    static const char text[] = "panic: POPSTACK\n";
    prx_stderr_write(gcb, text, sizeof text - 1);
}

}  // namespace

void arg_stack_give_back(PERLGCB* gcb)
{
    stack_level* si = gcb->current_level;
    if (si && gcb->current_arg_stack != si->si_stack)
        switch_to_level(gcb, si);
}

void stack_level_push(PERLGCB* gcb, int32_t kind)
{
    // The levels' arrays are values, the main level's one of the start-up.
    interp_image_complete(gcb);
    stack_level* cur = gcb->current_level;
    stack_level* next = cur->si_next;
    if (!next) {
        next = stack_level_new(gcb, 32, 13);
        next->si_prev = cur;
        cur->si_next = next;
    }
    next->si_type = kind;
    next->si_cxix = -1;
    av_body(next->si_stack)->fill = 0;
    switch_to_level(gcb, next);
    next->si_markoff = static_cast<int32_t>(gcb->mark_sp - gcb->mark_stack);
}

void stack_level_pop(PERLGCB* gcb)
{
    interp_image_complete(gcb);
    stack_level* prev = gcb->current_level->si_prev;
    if (!prev) {
        write_popstack_panic(gcb);
        interp_exit(gcb, 1);
    }
    switch_to_level(gcb, prev);
}

void stack_level_pop_to_mark(PERLGCB* gcb)
{
    int32_t markoff = gcb->current_level->si_markoff;
    stack_level_pop(gcb);
    gcb->mark_sp = gcb->mark_stack + markoff;
}

namespace {

// Leaves the levels above the one whose argument stack is stack, popping
// each one's frames first. False, after "panic: POPSTACK\n", when the chain
// does not lead down to it.
bool leave_levels_to(PERLGCB* gcb, AV* stack)
{
    while (gcb->current_arg_stack != stack) {
        if (gcb->current_level->si_cxix >= 0)
            cx_unwind(gcb, -1);
        stack_level* prev = gcb->current_level->si_prev;
        if (!prev) {
            write_popstack_panic(gcb);
            return false;
        }
        switch_to_level(gcb, prev);
    }
    return true;
}

}  // namespace

void stack_unwind_to(PERLGCB* gcb, const run_mark& mark)
{
    gcb->localizing = 0;  // a set method that was under way never returns
    gcb->restartop = nullptr;
    arg_stack_give_back(gcb);
    // The mark's level is the current one or below it, unless an exit has
    // already left it (and every frame with it).
    stack_level* si = gcb->current_level;
    if (si != mark.level) {
        while (si && si != mark.level)
            si = si->si_prev;
        if (si)
            leave_levels_to(gcb, mark.level->si_stack);
    }
    if (si && si->si_cxix > mark.cxix)
        cx_unwind(gcb, mark.cxix);
    // The statement and the last match first: the undo steps below free
    // the op trees they may lie in, and may run code that reads them.
    gcb->current_statement = mark.statement;
    gcb->last_match_op = mark.last_match;
    if (gcb->arg_sp - gcb->arg_base > mark.sp)
        gcb->arg_sp = gcb->arg_base + mark.sp;
    if (gcb->mark_sp - gcb->mark_stack > mark.marks)
        gcb->mark_sp = gcb->mark_stack + mark.marks;
    if (gcb->return_ix > mark.returns)
        gcb->return_ix = mark.returns;
    while (gcb->scope_ix > mark.scopes)
        scope_leave(gcb);
    if (gcb->savestack_ix > mark.saves)
        leave_scope(gcb, mark.saves);
    if (gcb->temps_ix > mark.temps) {
        gcb->temps_floor = mark.temps;
        tmps_free_to_floor(gcb);
    }
    gcb->temps_floor = mark.temps_floor;
    // What waited on the stacks cut above goes.
    if (sv_values_waiting(gcb))
        sv_release_waiting(gcb);
    gcb->current_statement = mark.statement;
    gcb->last_match_op = mark.last_match;
}

void stack_unwind_for_exit(PERLGCB* gcb)
{
    gcb->localizing = 0;  // a set method that was under way never returns
    arg_stack_give_back(gcb);
    if (!leave_levels_to(gcb, gcb->main_arg_stack)) {
        // A chain that does not lead back to the main level cannot be
        // unwound; restarting the exit would meet it again. Let the exit
        // jump from here with status 1.
        gcb->exit_status = 1;
        return;
    }
    stack_level* si = gcb->current_level;
    if (si->si_cxix < 0)
        return;
    // Pop frame 0 as the others, its own part too (an eval frame puts the
    // eval state back), and restore what it recorded.
    // The statement and the last match first, and again at the end: the
    // frames' unwinding and the undo steps may run code that reads them,
    // and the steps free the op trees the frames ran and may put back
    // statements of theirs.
    cx_frame first = si->si_cxstack[0];
    gcb->current_statement = first.blk.oldcop;
    gcb->last_match_op = first.blk.oldpm;
    // No op reads the items above frame 0's again: they are cut first, as
    // a die's unwinding cuts them, so that the values the undo steps let
    // go of do not wait for them (an out of memory under a long list would
    // leave its error no memory to be written in).
    if (gcb->arg_sp - gcb->arg_base > first.blk.oldsp)
        gcb->arg_sp = gcb->arg_base + first.blk.oldsp;
    cx_unwind(gcb, -1);
    gcb->current_statement = first.blk.oldcop;
    gcb->mark_sp = gcb->mark_stack + first.blk.oldmarksp;
    gcb->scope_ix = first.blk.oldscopesp;
    gcb->return_ix = first.blk.oldretsp;
    gcb->last_match_op = first.blk.oldpm;
    scope_leave(gcb);
    gcb->current_statement = first.blk.oldcop;
    gcb->last_match_op = first.blk.oldpm;
}

namespace {

// What a stack grown past this keeps when memory has run out.
constexpr uint64_t STACK_KEPT_BYTES = 64 * 1024;

// A stack block of capacity entries, used of them in use, made smaller
// when it is large and mostly empty: room for as many again as are in use
// (at least 1,024). False when it stays as it is.
template <class T>
bool shrink_stack(PERLGCB* gcb, T** block, int64_t used, int64_t capacity, int64_t* kept)
{
    int64_t keep = used * 2 > 1024 ? used * 2 : 1024;
    if (static_cast<uint64_t>(capacity) * sizeof(T) <= STACK_KEPT_BYTES || capacity <= 2 * keep)
        return false;
    void* smaller = pool_try_realloc(gcb, *block, static_cast<uint64_t>(keep) * sizeof(T));
    if (!smaller)
        return false;
    *block = static_cast<T*>(smaller);
    *kept = keep;
    return true;
}

template <class T>
void shrink_stack(PERLGCB* gcb, T** block, int32_t used, int32_t* capacity)
{
    int64_t kept = 0;
    if (shrink_stack(gcb, block, used, *capacity, &kept))
        *capacity = static_cast<int32_t>(kept);
}

}  // namespace

void stack_give_back(PERLGCB* gcb)
{
    stack_level* si = gcb->current_level;
    while (si && si->si_prev)
        si = si->si_prev;
    for (; si; si = si->si_next) {
        PVAV* b = av_body(si->si_stack);
        bool current = si->si_stack == gcb->current_arg_stack;
        int64_t used = current ? gcb->arg_sp - gcb->arg_base + 1 : int64_t{b->fill} + 1;
        int64_t kept = 0;
        if (b->array == b->alloc && shrink_stack(gcb, &b->alloc, used, int64_t{b->max} + 1, &kept)) {
            b->array = b->alloc;
            b->max = static_cast<int32_t>(kept - 1);
            if (current) {
                gcb->arg_sp = b->array + (used - 1);
                gcb->arg_base = b->array;
                gcb->arg_max = b->array + b->max;
            }
        }
        int32_t frames = si->si_cxmax + 1;
        shrink_stack(gcb, &si->si_cxstack, si->si_cxix + 1, &frames);
        si->si_cxmax = frames - 1;
    }
    shrink_stack(gcb, &gcb->temps, gcb->temps_ix + 1, &gcb->temps_max);
    shrink_stack(gcb, &gcb->savestack, gcb->savestack_ix, &gcb->savestack_max);
    shrink_stack(gcb, &gcb->scope_stack, gcb->scope_ix, &gcb->scope_max);
    shrink_stack(gcb, &gcb->return_stack, gcb->return_ix, &gcb->return_max);
    int64_t marks = gcb->mark_sp - gcb->mark_stack;
    int64_t kept = 0;
    if (shrink_stack(gcb, &gcb->mark_stack, marks + 1, gcb->mark_max - gcb->mark_stack, &kept)) {
        gcb->mark_sp = gcb->mark_stack + marks;
        gcb->mark_max = gcb->mark_stack + kept;
    }
}
