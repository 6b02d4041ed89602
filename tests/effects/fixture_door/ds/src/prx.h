// A small interpreter with a pattern engine for the effect marks' test of
// the engine's door: the engine's calls through the door, marked rightly
// and wrongly.
#pragma once

struct OP;
struct PERLGCB;
typedef OP* (*op_run_fn)(PERLGCB* gcb);
struct PERLGCB {
    OP* op;
    op_run_fn run;
};

#define RUNS(...) (__VA_ARGS__)

void run_ops(PERLGCB* gcb);  // [runs]
// Of the same type as run_ops, and runs nothing.
void quiet(PERLGCB* gcb);  // [nojump]
int plain(int x);  // [nojump]
void re_fixture(PERLGCB* gcb);  // [runs]
