// rexhost's entry slots with the engine's shortcuts off: the tools and the
// fuzz targets that reach the engine only through the host's group of entry
// slots (prxmatch --no-shortcuts, the call fuzz target) turn the switch on
// in the match entry itself, and, for the compiles, on the task's
// interpreter as soon as the bridge has one: a compile makes the
// interpreter it then compiles in, and registers its bridge block under
// "PRXGCB" in between.
#include "hostsim/hostsim.h"

#include <cstring>

#include "host/prxabi.h"

namespace hostsim {

namespace {

// The table as rexhost bound it, and the copy the group answers with.
const rexhost_entry_table* bound_table = nullptr;
rexhost_entry_table with_roads{};
// The host's own named-block service, which the group's entry wraps.
using named_block_set_fn = int32_t (*)(host_task*, int32_t, const char*, int32_t, void*);
named_block_set_fn host_named_block_set = nullptr;
RexhostRoads roads{};

constexpr char BRIDGE_NAME[] = "PRXGCB";

void set_compile_road(PRXGCB* block)
{
    if (block && block->interp)
        set_engine_shortcuts_off(block->interp, roads.compile_plain);
}

int32_t named_block_set_with_roads(host_task* task, int32_t mode, const char* name, int32_t length, void* block)
{
    int32_t status = host_named_block_set(task, mode, name, length, block);
    if (block && length == 6 && std::memcmp(name, BRIDGE_NAME, 6) == 0)
        set_compile_road(static_cast<PRXGCB*>(block));
    return status;
}

uint32_t compile_with_roads(PrxCompiled* record, host_task* task, const char* text, int32_t length, const char* name,
                            int32_t constant)
{
    // A task that has its bridge block already compiles in its interpreter.
    if (Task* t = host().task_of(task))
        if (void** cell = t->named.find(BRIDGE_NAME, 6))
            set_compile_road(static_cast<PRXGCB*>(*cell));
    return bound_table->compile(record, task, text, length, name, constant);
}

uint32_t match_with_roads(PERLGCB* interp, host_task* task, re_compiled* pattern, const char* start, const char* end,
                          const char* beginning, int32_t min_end, uint32_t flags)
{
    if (interp)
        set_engine_shortcuts_off(interp, roads.match_plain);
    return bound_table->match(interp, task, pattern, start, end, beginning, min_end, flags);
}

}  // namespace

void set_bridge_compile_road(Host& h, bool plain)
{
    roads.compile_plain = plain;
    HostEntry& slot = h.tables[39][165];
    if (slot != reinterpret_cast<HostEntry>(&named_block_set_with_roads)) {
        host_named_block_set = reinterpret_cast<named_block_set_fn>(slot);
        slot = reinterpret_cast<HostEntry>(&named_block_set_with_roads);
    }
}

bool bind_rexhost_roads(Host& h, RexhostRoads r)
{
    LoadedModule* mod = h.load("REXHOST ");
    HostEntry* group = mod && mod->initialised ? h.vec.groups[REXHOST_GROUP] : nullptr;
    if (!group)
        return false;
    roads = r;
    if (group != entry_table_group(&with_roads)) {
        bound_table = rexhost_table_of(group);
        with_roads = *bound_table;
        with_roads.compile = &compile_with_roads;
        with_roads.match = &match_with_roads;
        h.vec.groups[REXHOST_GROUP] = entry_table_group(&with_roads);
    }
    set_bridge_compile_road(h, r.compile_plain);
    return true;
}

bool bind_rexhost_without_shortcuts(Host& h) { return bind_rexhost_roads(h, RexhostRoads{true, true}); }

}  // namespace hostsim
