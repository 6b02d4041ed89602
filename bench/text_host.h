// The benchmarks of program texts: rexhost loaded into a lean host, and the
// interpreter a tool starts with (text_bench makes one more for each case).
#pragma once

#include <cstdio>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"

struct TextInterpreter {
    const rexhost_entry_table* table = nullptr;
    PERLGCB* interp = nullptr;
    host_task* task = nullptr;
};

// Loads rexhost into a reset host with the pools a host runs with (no
// recorders, no test checks) and makes the interpreter; false, with a line
// on standard error that names tool, where either fails.
inline bool open_text_interpreter(const char* tool, TextInterpreter* out)
{
    hostsim::Host& h = hostsim::reset();
    h.lean();
    hostsim::LoadedModule* mod = h.load("REXHOST ");
    if (mod && mod->initialised) {
        if (HostEntry* group = h.vec.groups[REXHOST_GROUP])
            out->table = rexhost_table_of(group);
    }
    if (!out->table) {
        std::fprintf(stderr, "%s: the module rexhost could not be loaded\n", tool);
        return false;
    }
    out->task = &h.main_task()->handle;
    out->interp = out->table->interp_create(out->task);
    if (!out->interp) {
        std::fprintf(stderr, "%s: no interpreter could be made\n", tool);
        return false;
    }
    return true;
}
