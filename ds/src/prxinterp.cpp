// The interpreter block of a host task: made in a pool of its own and
// registered under "PERLGCB", at most one per task.
#include "prx.h"
#include "prxperl.h"
#include "prxpool.h"
#include "prxsv.h"

namespace {

// The task's block, or a new one with room bytes after the control block
// (at PERLGCB_ROOM_AT), in a pool of its own.
PERLGCB* alloc_block(bool* made, bool zeroed, uint64_t room)
{
    if (made)
        *made = false;
    host_task* task = host_current_task_handle();
    void* found = nullptr;
    if (xkNamedBlockGet(task, NAMED_BLOCK_GET, "PERLGCB", 7, &found, 0) != 0)
        found = nullptr;
    // A block taken down whose name the host kept is replaced: its memory
    // goes once the new block has the name.
    PERLGCB* taken_down = static_cast<PERLGCB*>(found);
    if (taken_down && !taken_down->name_kept)
        return taken_down;
    host_pool* pool = nullptr;
    if (xkPoolCreate(&pool, 65536, 1024, POOL_CREATE_FLAGS, task) != 0 || !pool)
        return nullptr;
    // The block holds the pool the funnel allocates from: it comes from the
    // pool directly, and goes with the pool (interp_free).
    uint64_t size = room ? PERLGCB_ROOM_AT + room : sizeof(PERLGCB);
    PERLGCB* gcb = static_cast<PERLGCB*>(pool->alloc(pool, size, zeroed ? POOL_ALLOC_ZERO : POOL_ALLOC));
    if (!gcb) {
        xkPoolDestroy(pool);
        return nullptr;
    }
    gcb->pool = pool;
    gcb->stack_floor = prx_stack_floor();
    gcb->name_kept = 0;
    // Code entered without an interpreter, and the bridge's last resort,
    // find the block under the task: one the host would not register is
    // not made.
    if (xkNamedBlockSet(task, NAMED_BLOCK_SET, "PERLGCB", 7, gcb) != 0) {
        xkPoolDestroy(pool);
        return nullptr;
    }
    if (taken_down && taken_down->pool)
        xkPoolDestroy(taken_down->pool);
    else if (taken_down)
        interp_image_free_record(taken_down);
    if (made)
        *made = true;
    return gcb;
}

}  // namespace

PERLGCB* interp_alloc(bool* made, bool zeroed) { return alloc_block(made, zeroed, 0); }

PERLGCB* interp_alloc_with_room(bool* made, uint64_t room) { return alloc_block(made, false, room); }

void interp_free(PERLGCB* gcb)
{
    // Below destruct level 2 the control block, like every block
    // destruction left, goes with the pool: freeing it first would only walk
    // the pool's lists twice. At level 2 and above destruction frees every
    // block itself, the control block last, so that what the pool still
    // holds then is what destruction lost.
    host_pool* pool = gcb->pool;
    // Heads held poisoned in the sanitizer builds are made plain memory
    // again before the pool takes their arenas, and so is a settled part
    // still to come, which those builds poison too.
    sv_quarantine_empty(gcb);
#if PRX_POISON_PENDING_IMAGE
    interp_image_complete(gcb);
#endif
    if (xkNamedBlockSet(host_current_task_handle(), NAMED_BLOCK_SET, "PERLGCB", 7, nullptr) != 0) {
        gcb->name_kept = 1;
        return;
    }
    if (gcb->destruct_level >= 2)
        pool->free(pool, gcb, POOL_UNKNOWN_SIZE, POOL_FREE);
    xkPoolDestroy(pool);
}
