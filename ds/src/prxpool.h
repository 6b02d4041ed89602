// The interpreter's memory: every block comes from the pool of the current
// task's interpreter, with the out-of-memory policy in one place.
#pragma once

#include <cstdint>

#include "prx.h"

// What a failed allocation answers: null under no_memory_ok, else
// "Out of memory!" and exit 1.
void* pool_out_of_memory(PERLGCB* gcb);  // [oom]
// The block pool_out_of_memory frees for the way out, taken when the pool
// has it; large enough to be memory of the host's own once freed, not a
// block only one of the pool's sizes can take again.
constexpr uint64_t MEMORY_RESERVE_BYTES = 96 * 1024;
void pool_reserve_take(PERLGCB* gcb);  // [nojump]
void pool_reserve_free(PERLGCB* gcb);  // [nojump]
// The funnel of every interpreter allocation: a block of the interpreter's
// pool; on failure null under no_memory_ok, else "Out of memory!" and exit 1.
// In line: the pool's own call is the whole of the short path.
inline void* pool_malloc(PERLGCB* gcb, uint64_t size)  // [oom]
{
    host_pool* pool = gcb->pool;
    void* block = pool->alloc(pool, size ? size : 1, POOL_ALLOC);
    if (block) [[likely]]
        return block;
    return pool_out_of_memory(gcb);
}
// Size 0 frees the block and gives null; a null block allocates.
void* pool_realloc(PERLGCB* gcb, void* block, uint64_t size);  // [oom]
void pool_free(PERLGCB* gcb, void* block);  // [nojump]
// Whether a block is one of the start-up image's (prxperlimage.cpp), which
// the funnel frees and moves itself.
inline bool pool_in_image(const PERLGCB* gcb, const void* block)  // [nojump]
{
    return reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(gcb->image_base) < gcb->image_size;
}
void interp_image_free(PERLGCB* gcb, void* block);  // [nojump]
void* interp_image_realloc(PERLGCB* gcb, void* block, uint64_t size);  // [oom]
// The bridge's compile makes its interpreter as a copy of the start-up image
// that takes only the working part at once: the control block, each stack
// below its top, the current stack level, the case-fold table and the free
// lists, which is all that the compile of a constant pattern, a match and
// the release read. The settled part (the values the start-up made, their
// bodies and texts, the heads of the image's blocks) comes when something
// may read it: interp_image_complete puts it in place, and every road that
// may reach it calls that first (code run or compiled, an entry that runs
// code or reads a variable, $@, a message, an exit, destruction, the
// image's blocks freed or moved, an argument stack grown or switched,
// Unicode tables made). Until then no code reads or writes it, and so it is
// still the start-up's. Code that reaches into such an interpreter past
// the entries (a test) calls it first too.
void interp_image_complete_now(PERLGCB* gcb);  // [nojump]
inline void interp_image_complete(PERLGCB* gcb)  // [nojump]
{
    if (gcb->image_pending) [[unlikely]]
        interp_image_complete_now(gcb);
}
// Whether the settled part is still to come: the interpreter is as the
// start-up left it but for what the working part holds.
inline bool interp_image_pending(const PERLGCB* gcb) { return gcb->image_pending != nullptr; }  // [nojump]
// The same two, but a failure always gives null (and a failed reallocation
// leaves the block as it was), whatever no_memory_ok says: for callers whose
// own contract answers a failure, and for the capture of standard error,
// which cannot report its own failure there.
void* pool_try_malloc(PERLGCB* gcb, uint64_t size);  // [nojump]
void* pool_try_realloc(PERLGCB* gcb, void* block, uint64_t size);  // [nojump]
char* pool_strdup(PERLGCB* gcb, const char* text);  // [oom]
char* pool_strndup(PERLGCB* gcb, const char* text, int32_t count);  // [oom]
void* mem_move(const void* src, void* dst, int32_t count);  // [nojump]
void mem_fill_repeated(PERLGCB* gcb, void* dst, const void* src, int32_t len, int32_t count);  // [nojump]
