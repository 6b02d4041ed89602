// An engine routine whose calls through the door are marked rightly and wrongly.
#include "prxredoor.h"

void re_fixture(PERLGCB* gcb)
{
    RUNS(re_door.warn(gcb));
    re_door.warn(gcb);
    re_door.note(gcb);
    RUNS(re_door.width(2));
    plain(re_door.width(3));
}

// A door call after which the routine only returns is marked all the same.
void re_last(PERLGCB* gcb) { re_door.warn(gcb); }
