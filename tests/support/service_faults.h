// A host service that fails at its nth call of a run, alone or with every
// later call of the run: the service's entry in its group table is replaced
// by a stand-in that answers the service's failure at that call and passes
// every other call to the host's own entry. The services that can fail are
// those whose answer can say so: a status, a null block or pool, a task
// switch's status cell.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hostsim/hostsim.h"
#include "support/alloc_sweep.h"

namespace prxtest {

// The services a run can make fail.
enum class Service {
    LoadModule,
    PoolCreate,
    SessionRegister,
    TextToDouble,
    TextToInteger,
    TaskSwitch,
    OptionString,
    OptionValue,
    NamedBlockSet,     // registrations of a block only: deletions pass
    NamedBlockDelete,  // deletions only
    NamedBlockGet,
    FormatDouble,
};

struct ServiceFaultState {
    Service service;
    int64_t n = -1;          // the call that fails; -1: none
    Failing how = Failing::Alone;
    int64_t calls = 0;       // calls of the service so far in this run
    int64_t failures = 0;
    HostEntry original = nullptr;
};
inline ServiceFaultState service_fault;

// Whether the current call of the service fails, counting it.
inline bool service_fails_now()
{
    ServiceFaultState& s = service_fault;
    int64_t call = s.calls++;
    bool fails = s.n >= 0 && (call == s.n || (s.how == Failing::AndOn && call > s.n));
    s.failures += fails;
    return fails;
}

template <class Fn>
inline Fn service_original()
{
    return reinterpret_cast<Fn>(service_fault.original);
}

inline int32_t faulty_xkLoadModule(uint32_t id, const char* name8, int32_t mode)
{
    return service_fails_now() ? static_cast<int32_t>(0x8001C8FFu)
                               : service_original<decltype(&faulty_xkLoadModule)>()(id, name8, mode);
}
inline int32_t faulty_xkPoolCreate(host_pool** out, uint32_t size, uint32_t extent, uint32_t flags, host_task* task)
{
    return service_fails_now() ? static_cast<int32_t>(0x80000803u)
                               : service_original<decltype(&faulty_xkPoolCreate)>()(out, size, extent, flags, task);
}
inline int32_t faulty_xkSessionRegister(host_task* task, int32_t key, void* record)
{
    return service_fails_now() ? 1 : service_original<decltype(&faulty_xkSessionRegister)>()(task, key, record);
}
inline int32_t faulty_xkTextToDouble(XkTextToDoubleReq* req)
{
    return service_fails_now() ? 1 : service_original<decltype(&faulty_xkTextToDouble)>()(req);
}
inline int32_t faulty_xkTextToInteger(const char* text, int32_t length, int32_t zero, int32_t* consumed,
                                      int32_t* value)
{
    return service_fails_now()
               ? 1
               : service_original<decltype(&faulty_xkTextToInteger)>()(text, length, zero, consumed, value);
}
inline host_task* faulty_xkTaskSwitch(void* from, host_task* to, int32_t* status)
{
    if (service_fails_now()) {
        *status = 1;
        return nullptr;
    }
    return service_original<decltype(&faulty_xkTaskSwitch)>()(from, to, status);
}
inline int32_t faulty_xkOptionString(void* a, int32_t kind, int32_t c, int32_t d, int32_t e, char* buffer,
                                     int32_t* size, int32_t flags, host_task* task)
{
    return service_fails_now() ? 1
                               : service_original<decltype(&faulty_xkOptionString)>()(a, kind, c, d, e, buffer, size,
                                                                                      flags, task);
}
inline int32_t faulty_xkOptionValue(const char* name, int32_t length, int32_t c, int32_t d, int32_t e,
                                    void* value_out, void* g, host_task* task)
{
    return service_fails_now() ? 1
                               : service_original<decltype(&faulty_xkOptionValue)>()(name, length, c, d, e,
                                                                                     value_out, g, task);
}
inline int32_t faulty_xkNamedBlockSet(host_task* task, int32_t mode, const char* name, int32_t length, void* block)
{
    bool counted = (block != nullptr) == (service_fault.service == Service::NamedBlockSet);
    return counted && service_fails_now() ? 1
                               : service_original<decltype(&faulty_xkNamedBlockSet)>()(task, mode, name, length,
                                                                                       block);
}
inline int32_t faulty_xkNamedBlockGet(host_task* task, int32_t mode, const char* name, int32_t length, void** out,
                                      int32_t zero)
{
    return service_fails_now() ? 1
                               : service_original<decltype(&faulty_xkNamedBlockGet)>()(task, mode, name, length, out,
                                                                                       zero);
}
inline int32_t faulty_xkFormatDouble(XkFormatDoubleReq* req)
{
    return service_fails_now() ? 1 : service_original<decltype(&faulty_xkFormatDouble)>()(req);
}

struct ServiceSlot {
    Service service;
    const char* name;
    unsigned group;
    unsigned slot;
    HostEntry faulty;
};

inline const ServiceSlot SERVICE_SLOTS[] = {
    {Service::LoadModule, "xkLoadModule", 0, 84, reinterpret_cast<HostEntry>(&faulty_xkLoadModule)},
    {Service::PoolCreate, "xkPoolCreate", 0, 118, reinterpret_cast<HostEntry>(&faulty_xkPoolCreate)},
    {Service::SessionRegister, "xkSessionRegister", 0, 192, reinterpret_cast<HostEntry>(&faulty_xkSessionRegister)},
    {Service::TextToDouble, "xkTextToDouble", 0, 305, reinterpret_cast<HostEntry>(&faulty_xkTextToDouble)},
    {Service::TextToInteger, "xkTextToInteger", 0, 320, reinterpret_cast<HostEntry>(&faulty_xkTextToInteger)},
    {Service::TaskSwitch, "xkTaskSwitch", 1, 11, reinterpret_cast<HostEntry>(&faulty_xkTaskSwitch)},
    {Service::OptionString, "xkOptionString", 39, 56, reinterpret_cast<HostEntry>(&faulty_xkOptionString)},
    {Service::OptionValue, "xkOptionValue", 39, 57, reinterpret_cast<HostEntry>(&faulty_xkOptionValue)},
    {Service::NamedBlockSet, "xkNamedBlockSet", 39, 165, reinterpret_cast<HostEntry>(&faulty_xkNamedBlockSet)},
    {Service::NamedBlockDelete, "xkNamedBlockSet (deleting)", 39, 165,
     reinterpret_cast<HostEntry>(&faulty_xkNamedBlockSet)},
    {Service::NamedBlockGet, "xkNamedBlockGet", 39, 167, reinterpret_cast<HostEntry>(&faulty_xkNamedBlockGet)},
    {Service::FormatDouble, "xkFormatDouble", 39, 184, reinterpret_cast<HostEntry>(&faulty_xkFormatDouble)},
};

inline const ServiceSlot& service_slot(Service s)
{
    for (const ServiceSlot& slot : SERVICE_SLOTS)
        if (slot.service == s)
            return slot;
    return SERVICE_SLOTS[0];
}

// One run with the service failing at call n (counted from 0 at the call of
// op) as how says; true when op met the failure.
struct ServiceFailingRun {
    Service service;
    int64_t n;
    Failing how;
    bool met = false;

    template <class Op>
    bool operator()(Op&& op)
    {
        hostsim::Host& h = hostsim::host();
        const ServiceSlot& slot = service_slot(service);
        HostEntry& entry = h.tables[slot.group][slot.slot];
        service_fault = ServiceFaultState{service, n, how, 0, 0, entry};
        entry = slot.faulty;
        op();
        entry = service_fault.original;
        met = service_fault.failures > 0;
        service_fault = ServiceFaultState{};
        return met;
    }
};

// The sweep of sweep_allocations over the calls of one service.
template <class Body>
int64_t sweep_service(Service service, Failing how, int64_t limit, Body&& body)
{
    for (int64_t n = 0; n < limit; n++) {
        SCOPED_TRACE(std::string(service_slot(service).name) + " call " + std::to_string(n) +
                     (how == Failing::AndOn ? " and on" : "") + " failing");
        ServiceFailingRun run{service, n, how};
        body(run);
        if (!run.met || ::testing::Test::HasFailure())
            return n;
    }
    ADD_FAILURE() << "the operation still meets a failure at call " << limit;
    return limit;
}

}  // namespace prxtest
