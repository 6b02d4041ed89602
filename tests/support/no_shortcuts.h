// Whether the tests run with the engine's shortcuts off (re_shortcuts_off):
// ctest runs the engine's tables, the differential test and the fuzz
// replays a second time with PRX_NO_SHORTCUTS set.
#pragma once

#include <cstdlib>
#include <cstring>

namespace prxtest {

// PRX_NO_SHORTCUTS set to anything but "" or "0".
inline bool shortcuts_off_by_environment()
{
    const char* v = std::getenv("PRX_NO_SHORTCUTS");
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace prxtest
