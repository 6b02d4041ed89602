// The engine's door: two slots of one type, one that runs code; filled on
// the interpreter's side (prxdoor.cpp).
#pragma once

#include "prx.h"

struct re_interp {
    void (*warn)(PERLGCB* gcb);  // runs code
    void (*note)(PERLGCB* gcb);  // runs none
    int (*width)(int x);         // runs none
};

extern const re_interp re_door;
