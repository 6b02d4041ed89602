// The routines of the small interpreter.
#include "prx.h"

void jump_to(PERLGCB*) { throw 1; }

void* pool_out_of_memory(PERLGCB* gcb)
{
    if (gcb->no_memory_ok)
        return nullptr;
    jump_to(gcb);
}

void* pool_take(PERLGCB* gcb, unsigned size) { return size > 100 ? pool_out_of_memory(gcb) : nullptr; }

void run_ops(PERLGCB* gcb)
{
    while (gcb->op)
        gcb->op = op_run(gcb, gcb->op);
}

void quiet(PERLGCB*) {}

int plain(int x) { return x + 1; }

// A hook of run_ops' type whose address is taken elsewhere.
extern void (*const hook)(PERLGCB* gcb);
void (*const hook)(PERLGCB* gcb) = &run_ops;
