// The module's host record, the task locator and the linkage record's
// callbacks, shared by both modules.
#include "hostcall.h"
#include "modrec.h"

constinit host_vector* g_host_vector = nullptr;
constinit void* g_module_handle = nullptr;

namespace {
constinit thread_local host_thread_state t_thread = {nullptr, 0, false, nullptr};
}  // namespace

host_thread_state* host_thread() { return &t_thread; }

host_task* host_current_task_handle() { return host_current_task_handle(&t_thread); }

host_task* host_note_switched_task(host_task* task)
{
    host_task* previous = t_thread.switched_task;
    t_thread.switched_task = task;
    return previous;
}

host_task_record* host_main_task()
{
    host_vector* hv = g_host_vector;
    return hv->no_task ? nullptr : hv->main_task;
}

extern "C" int64_t linkage_return_one() { return 1; }
