// The module's host record, the task locator and the linkage record's
// callbacks, shared by both modules.
#include "hostcall.h"
#include "modrec.h"

constinit host_vector* g_host_vector = nullptr;
constinit void* g_module_handle = nullptr;

constinit thread_local host_thread_state host_thread_record = {nullptr, 0, false, nullptr};

host_task* host_current_task_handle() { return host_current_task_handle(&host_thread_record); }

host_task* host_note_switched_task(host_task* task)
{
    host_task* previous = host_thread_record.switched_task;
    host_thread_record.switched_task = task;
    return previous;
}

host_task_record* host_main_task()
{
    host_vector* hv = g_host_vector;
    return hv->no_task ? nullptr : hv->main_task;
}

extern "C" int64_t linkage_return_one() { return 1; }
