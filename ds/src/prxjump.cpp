// The jump transport, the bridge's last resort, the interpreter look-up of
// code entered without an interpreter, and the exits.
#include "prx.h"
#include "prxlibc.h"
#include "prxpool.h"

PERLGCB* interp_of_current_task()
{
    host_task* task = host_current_task_handle();
    if (!task)
        return nullptr;
    void* block = nullptr;
    if (xkNamedBlockGet(task, NAMED_BLOCK_GET, "PERLGCB", 7, &block, 0) != 0)
        return nullptr;
    PERLGCB* gcb = static_cast<PERLGCB*>(block);
    return gcb && !gcb->name_kept ? gcb : nullptr;
}

void jump_to(PERLGCB*, JumpEnv* env, JumpCode code)
{
    throw JumpUnwind{env, code};
}

void bridge_fatal_jump(int32_t) { bridge_fatal_jump_in(interp_of_current_task()); }

void bridge_fatal_jump_in(PERLGCB* gcb)
{
    if (!gcb || !head_env(gcb)->must_catch) {
        // No bridge call is under way: nothing can take the jump. This is a
        // broken embedding, not a state the interpreter can go on from.
        prx_host_abort("panic: no bridge jump buffer is set");
    }
    jump_to(gcb, head_env(gcb), JUMP_LAST_RESORT);
}

void jump_pass_on(PERLGCB* gcb, JumpCode code)
{
    if (gcb->top_env && gcb->top_env->prev)
        jump_to(gcb, gcb->top_env, code);
    bridge_fatal_jump_in(gcb);
}

void interp_exit(PERLGCB* gcb, int32_t status)
{
    if (status == 0 || status == 1 || status == -1)
        gcb->exit_status = status;
    else
        gcb->exit_status = status & 0xFFFF;
    interp_exit_jump(gcb);
}

void interp_failure_exit(PERLGCB* gcb)
{
    int32_t status;
    if (gcb->errno_cell & 0xFF)
        status = gcb->errno_cell == -1 ? -1 : (gcb->errno_cell & 0xFFFF);
    else if ((gcb->exit_status >> 8) & 0xFF)
        status = (gcb->exit_status >> 8) == -1 ? -1 : ((gcb->exit_status >> 8) & 0xFFFF);
    else
        status = 255;
    gcb->exit_status = status;
    interp_exit_jump(gcb);
}

void interp_exit_jump(PERLGCB* gcb)
{
    // The unwinding releases the -e program and what the frames hold.
    interp_image_complete(gcb);
    interp_exit_unwind(gcb);
    // The unwinding is done: a failed allocation on the way to the guard
    // is one of its own.
    if (gcb->memory_exit == MEMORY_EXIT_UNWINDING)
        gcb->memory_exit = MEMORY_EXIT_UNWOUND;
    jump_pass_on(gcb, JUMP_EXIT);
}

void interp_exit_unwind(PERLGCB* gcb)
{
    if (gcb->e_program) {
        SV* e = gcb->e_program;
        gcb->e_program = nullptr;
        sv_release(gcb, e);
    }
    if (gcb->current_level) {
        gcb->exit_unwinding = 1;
        stack_unwind_for_exit(gcb);
        gcb->exit_unwinding = 0;
    }
}
