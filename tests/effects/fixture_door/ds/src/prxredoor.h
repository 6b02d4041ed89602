// The engine's door: two slots of one type, one that runs code.
#pragma once

#include "prx.h"

struct re_interp {
    void (*warn)(PERLGCB* gcb);  // runs code
    void (*note)(PERLGCB* gcb);  // runs none
    int (*width)(int x);         // runs none
};

inline constexpr re_interp re_door = {
    .warn = &run_ops,
    .note = &quiet,
    .width = &plain,
};
