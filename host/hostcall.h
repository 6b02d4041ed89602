// One call stub per host service: load the module's host record, mark the
// group in use, and call slot S of group G with the caller's own arguments.
#pragma once

#include <atomic>

#include "hostif.h"

#define HOST_UNPAREN(...) __VA_ARGS__

template <unsigned G, unsigned S, class Fn>
[[gnu::always_inline]] inline Fn host_entry()
{
    host_vector* hv = g_host_vector;
    // Tasks on several threads call services at once: the mark is an atomic
    // store (relaxed: the host reads it only as a flag, never to order
    // anything), and it is made only while the byte is still clear, so that
    // the cache line is not written on every call.
    std::atomic_ref<uint8_t> mark(hv->in_use[G]);
    if (!mark.load(std::memory_order_relaxed))
        mark.store(1, std::memory_order_relaxed);
    return reinterpret_cast<Fn>(hv->groups[G][S]);
}

#define HOST_SVC(G, S, NAME, RET, PARAMS, ARGS) \
    [[gnu::always_inline]] inline RET NAME PARAMS { return host_entry<G, S, RET(*) PARAMS>() ARGS; }
#define HOST_SVC_VA(G, S, NAME, RET, PARAMS, ARGS)                                       \
    template <class... More>                                                              \
    [[gnu::always_inline]] inline RET NAME(HOST_UNPAREN PARAMS, More... more)             \
    {                                                                                     \
        return host_entry<G, S, RET (*)(HOST_UNPAREN PARAMS, ...)>()(HOST_UNPAREN ARGS, more...); \
    }
#include "hostsvc.def"
#undef HOST_SVC
#undef HOST_SVC_VA

// The raw value of the current-task cell, as task switching passes it on.
inline void* host_current_task_cell_value()
{
    host_vector* hv = g_host_vector;
    if (hv->no_task)
        return nullptr;
    void** cell = hv->current_task_cell ? hv->current_task_cell : &hv->main_task->cell;
    return *cell;
}
// The task that runs now: null while the no-task flag is set; the value 1 in
// the current-task cell names the main task record itself.
inline host_task_record* host_current_task()
{
    void* value = host_current_task_cell_value();
    if (value == reinterpret_cast<void*>(1))
        return g_host_vector->main_task;
    return static_cast<host_task_record*>(value);
}
// The main task record, or null while the no-task flag is set.
host_task_record* host_main_task();
// The handle of a task record (word 34), null for none.
inline host_task* host_task_handle(host_task_record* rec) { return rec ? rec->handle : nullptr; }
// The handle of the task that runs now on this thread: the task that an
// entry of this thread switched to while it runs there, else the one the
// current-task cell names. A host that runs tasks on several threads at once
// keeps a current task per thread, which its one cell cannot show.
host_task* host_current_task_handle();
// Notes the task this thread's entry switched to (null: none) and returns
// the note it replaces, for the entry to put back when it switches back.
host_task* host_note_switched_task(host_task* task);

// What this thread keeps for the entries that run on it, in one record so
// that an entry finds all of it with one thread-local look-up.
struct host_thread_state {
    host_task* switched_task;   // the task an entry of this thread switched to, or null
    uintptr_t stack_floor;      // the native stack's floor, once floor_known
    bool floor_known;           // stack_floor has been worked out for this thread
    int32_t* match_depth;       // the regex engine's nesting counter of this thread, once an entry looked it up
};
// This thread's record: one thread-local of the module, reached in line
// where it is used (through a TLS descriptor, as the build compiles every
// source of the modules: see CMakeLists.txt).
extern constinit thread_local host_thread_state host_thread_record;
inline host_thread_state* host_thread() { return &host_thread_record; }
// host_current_task_handle for a caller that holds its thread's record.
inline host_task* host_current_task_handle(const host_thread_state* thread)
{
    if (thread->switched_task)
        return thread->switched_task;
    return host_task_handle(host_current_task());
}
