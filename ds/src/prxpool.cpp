// The interpreter's memory wrappers over its host pool.
#include "prxpool.h"

#include <cstring>

#include "prxlibc.h"

[[gnu::cold]] void* pool_out_of_memory(PERLGCB* gcb)
{
    if (gcb->no_memory_ok)
        return nullptr;
    pool_reserve_free(gcb);
    // Once: an allocation that fails while the exit unwinds, or while the
    // guard that takes it makes its error, goes on with the exit under way.
    // The error capture has kept room for the text.
    if (gcb->memory_exit != MEMORY_EXIT_UNWINDING) {
        gcb->memory_exit = MEMORY_EXIT_UNWINDING;
        gcb->memory_ran_out = 1;
        static const char text[] = "Out of memory!\n";
        prx_stderr_write(gcb, text, sizeof text - 1);
    }
    // Destruction goes on after the exit, and what it frees must not wait
    // for memory: the destructors, which look themselves up and run code
    // that needs it, are left out from here on.
    if (gcb->dirty)
        gcb->dirty_memory_out = 1;
    interp_exit(gcb, 1);
}

void pool_reserve_take(PERLGCB* gcb)
{
    if (!gcb->memory_reserve)
        gcb->memory_reserve = pool_try_malloc(gcb, MEMORY_RESERVE_BYTES);
}

void pool_reserve_free(PERLGCB* gcb)
{
    if (void* reserve = gcb->memory_reserve) {
        gcb->memory_reserve = nullptr;
        pool_free(gcb, reserve);
    }
}

void* pool_realloc(PERLGCB* gcb, void* block, uint64_t size)
{
    if (size == 0) {
        pool_free(gcb, block);
        return nullptr;
    }
    // The pool takes a 32-bit size: a larger one cannot be had, and cutting
    // it to 32 bits would hand back a block smaller than asked for.
    if (size > UINT32_MAX)
        return pool_out_of_memory(gcb);
    if (!block)
        return pool_malloc(gcb, static_cast<uint32_t>(size));
    if (pool_in_image(gcb, block))
        return interp_image_realloc(gcb, block, size);
    void* moved = xkPoolRealloc(gcb->pool, block, POOL_UNKNOWN_SIZE, static_cast<uint32_t>(size), 0);
    return moved ? moved : pool_out_of_memory(gcb);
}

void pool_free(PERLGCB* gcb, void* block)
{
    if (!block)
        return;
    if (pool_in_image(gcb, block))
        interp_image_free(gcb, block);
    else
        gcb->pool->free(gcb->pool, block, POOL_UNKNOWN_SIZE, POOL_FREE);
}

void* pool_try_malloc(PERLGCB* gcb, uint64_t size)
{
    int32_t saved = gcb->no_memory_ok;
    gcb->no_memory_ok = 1;
    void* block = pool_malloc(gcb, size);
    gcb->no_memory_ok = saved;
    return block;
}

void* pool_try_realloc(PERLGCB* gcb, void* block, uint64_t size)
{
    int32_t saved = gcb->no_memory_ok;
    gcb->no_memory_ok = 1;
    void* moved = pool_realloc(gcb, block, size);
    gcb->no_memory_ok = saved;
    return moved;
}

char* pool_strdup(PERLGCB* gcb, const char* text)
{
    size_t len = text ? std::strlen(text) : 0;
    char* block = static_cast<char*>(pool_malloc(gcb, len + 1));
    if (!block)
        return nullptr;
    if (len)
        std::memcpy(block, text, len);
    block[len] = 0;
    return block;
}

char* pool_strndup(PERLGCB* gcb, const char* text, int32_t count)
{
    size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    char* block = static_cast<char*>(pool_malloc(gcb, n + 1));
    if (!block)
        return nullptr;
    if (n)
        std::memcpy(block, text, n);
    block[n] = 0;
    return block;
}

void* mem_move(const void* src, void* dst, int32_t count)
{
    if (count > 0)
        std::memmove(dst, src, static_cast<size_t>(count));
    return dst;
}

void mem_fill_repeated(PERLGCB*, void* dst, const void* src, int32_t len, int32_t count)
{
    if (count < 1 || len < 1)
        return;
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (len == 1) {
        std::memset(out, *static_cast<const uint8_t*>(src), static_cast<size_t>(count));
        return;
    }
    for (int32_t i = 0; i < count; i++)
        std::memcpy(out + static_cast<size_t>(i) * static_cast<size_t>(len), src, static_cast<size_t>(len));
}
