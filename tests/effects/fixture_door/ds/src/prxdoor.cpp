// The interpreter's side of the door: a slot may hold a routine of this
// unit alone.
#include "prxredoor.h"

namespace {

void note_here(PERLGCB* gcb) { quiet(gcb); }

}  // namespace

extern const re_interp re_door = {
    .warn = &run_ops,
    .note = &note_here,
    .width = &plain,
};
