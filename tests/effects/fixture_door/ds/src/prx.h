// A small interpreter with a pattern engine for the effect marks' test of
// the engine's door: the engine's calls through the door, marked rightly
// and wrongly.
#pragma once

struct OP;
struct PERLGCB;
typedef OP* (*op_run_fn)(PERLGCB* gcb);
struct OP {
    op_run_fn run;
};
struct PERLGCB {
    OP* op;
    int no_memory_ok;
};

#define RUNS(...) (__VA_ARGS__)

[[gnu::always_inline]] inline OP* op_run(PERLGCB* gcb, OP* o) { return o->run(gcb); }  // [runs]

[[noreturn]] void jump_to(PERLGCB* gcb);  // [jumps]
void* pool_out_of_memory(PERLGCB* gcb);  // [oom]
void* pool_take(PERLGCB* gcb, unsigned size);  // [oom]
void run_ops(PERLGCB* gcb);  // [runs]
// Of the same type as run_ops, and runs nothing.
void quiet(PERLGCB* gcb);  // [nojump]
int plain(int x);  // [nojump]
void re_fixture(PERLGCB* gcb);  // [runs]
void re_last(PERLGCB* gcb);  // [runs]
