// Messages, fatal errors and warnings: text building with the message
// suffix, the fatal-error path over the jump environments, warnings by
// category.
#pragma once

#include <cstdarg>

#include "prx.h"
#include "prxwarn.h"

// Formats into the reusable message value; no suffix. Returns its text.
const char* format_message(PERLGCB* gcb, const char* fmt, ...);  // [runs]
const char* vformat_message(PERLGCB* gcb, const char* fmt, va_list* args);  // [runs]
// Formats and applies the suffix rule; returns the message value.
SV* build_message(PERLGCB* gcb, const char* fmt, ...);  // [runs]
SV* vbuild_message(PERLGCB* gcb, const char* fmt, va_list* args);  // [runs]
// A fatal error raised from an op: returns the op the run loop resumes at,
// or jumps.
OP* die_error(PERLGCB* gcb, const char* fmt, ...);  // [runs]
void warning(PERLGCB* gcb, const char* fmt, ...);  // [runs]
void category_warning(PERLGCB* gcb, int32_t category, const char* fmt, ...);  // [runs]
void warn_bad_filehandle(PERLGCB* gcb, GV* gv, IO* io, int32_t optype);  // [runs]

// Warning tests for the current statement (callers test before they warn).
// warn_enabled: the all setting, a bit string with bit 2c set, or the
// standard setting while the -w switch is on. warn_enabled_default: a
// default-on category: the all or the standard setting, or bit 2c set.
bool warn_enabled(PERLGCB* gcb, int32_t category);  // [nojump]
bool warn_enabled_default(PERLGCB* gcb, int32_t category);  // [nojump]

// Bytes of a statement's warning bit string: two bits per category.
constexpr uint64_t WARN_BITS_SIZE = (2 * WARN_CATEGORY_COUNT + 7) / 8;
static_assert(WARN_BITS_SIZE == 12);

// Bits of the global warning switch (gcb->warn_switch).
enum : uint32_t {
    G_WARN_ON = 0x01,        // -w, or $^W set
    G_WARN_ALL_ON = 0x02,    // -W: every category on, whatever a statement says
    G_WARN_ALL_OFF = 0x04,   // -X: every category off
    G_WARN_ALL_MASK = 0x06,  // either of the two forcing bits
    G_WARN_ONCE = 0x08,      // some statement turned the once category on
};
