// rexhost reached as a host reaches it, through the entry table bound as its
// service group: the table a host has bound, and a fixture that loads the
// module on a fresh stand-in host.
#pragma once

#include <gtest/gtest.h>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"

namespace prxtest {

// The entry table bound on h as rexhost's group; null while none is.
inline const rexhost_entry_table* bound_entry_table(hostsim::Host& h)
{
    HostEntry* group = h.vec.groups[REXHOST_GROUP];
    return group ? rexhost_table_of(group) : nullptr;
}

class EntryTableTest : public ::testing::Test {
protected:
    hostsim::Host* host = nullptr;
    const rexhost_entry_table* table = nullptr;

    void SetUp() override
    {
        host = &hostsim::reset();
        load_rexhost();
    }
    // Loads rexhost on the current host as the host loads a module, and
    // takes the table it bound.
    void load_rexhost()
    {
        ASSERT_NE(host->load("REXHOST "), nullptr);
        take_table();
    }
    // The table bound on the current host.
    void take_table()
    {
        table = bound_entry_table(*host);
        ASSERT_NE(table, nullptr);
    }
    host_task* task() { return &host->main_task()->handle; }
    static hostsim::Pool* pool_of(PERLGCB* interp)
    {
        return reinterpret_cast<hostsim::Pool*>(reinterpret_cast<PrxGcbHead*>(interp)->pool);
    }
};

}  // namespace prxtest
