// The routines of the small interpreter.
#include "prx.h"

void run_ops(PERLGCB* gcb)
{
    while (gcb->op)
        gcb->op = gcb->run(gcb);
}

void quiet(PERLGCB*) {}

int plain(int x) { return x + 1; }

// A hook of run_ops' type whose address is taken elsewhere.
extern void (*const hook)(PERLGCB* gcb);
void (*const hook)(PERLGCB* gcb) = &run_ops;
