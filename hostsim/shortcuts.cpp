// rexhost's entry slots with the engine's shortcuts off: the tools and the
// fuzz target that reach the engine only through the host's group of entry
// slots (prxmatch --no-shortcuts, the call fuzz target) turn the switch on
// in the match entry itself.
#include "hostsim/hostsim.h"

#include "host/prxabi.h"

namespace hostsim {

namespace {

// The table as rexhost bound it, and the copy the group answers with.
const rexhost_entry_table* bound_table = nullptr;
rexhost_entry_table without_shortcuts{};

uint32_t match_without_shortcuts(PERLGCB* interp, host_task* task, re_compiled* pattern, const char* start,
                                 const char* end, const char* beginning, int32_t min_end, uint32_t flags)
{
    if (interp)
        set_engine_shortcuts_off(interp, true);
    return bound_table->match(interp, task, pattern, start, end, beginning, min_end, flags);
}

}  // namespace

bool bind_rexhost_without_shortcuts(Host& h)
{
    LoadedModule* mod = h.load("REXHOST ");
    HostEntry* group = mod && mod->initialised ? h.vec.groups[REXHOST_GROUP] : nullptr;
    if (!group)
        return false;
    if (group == entry_table_group(&without_shortcuts))
        return true;
    bound_table = rexhost_table_of(group);
    without_shortcuts = *bound_table;
    without_shortcuts.match = &match_without_shortcuts;
    h.vec.groups[REXHOST_GROUP] = entry_table_group(&without_shortcuts);
    return true;
}

}  // namespace hostsim
