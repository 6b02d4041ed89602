// Number scanning and numeric conversion: saturating double-to-integer
// conversions, binary, octal and hexadecimal digit scanners, and the power
// and exponential functions.
#pragma once

#include "prx.h"

int32_t nv_to_i32(PERLGCB* gcb, double v);  // [nojump]
int64_t nv_to_iv(PERLGCB* gcb, double v);  // [nojump]
uint64_t nv_to_uv(PERLGCB* gcb, double v);  // [nojump]

// The in/out length: nonzero on entry allows underscores between digits; on
// return the bytes consumed.
double scan_binary(PERLGCB* gcb, const char* start, uint64_t len, uint64_t* retlen);  // [runs]
double scan_octal(PERLGCB* gcb, const char* start, uint64_t len, uint64_t* retlen);  // [runs]
double scan_hexadecimal(PERLGCB* gcb, const char* start, uint64_t len, uint64_t* retlen);  // [runs]
// The warnings a scan has to give, in the order they arise: at most an
// overflow, a digit the base lacks and a non-portable value. Each is tested
// for its category where it arises; giving one is category_warning in its
// category with the format and the digit.
struct ScanWarning {
    int32_t category;
    char digit;           // the byte that ended the digits, for the format's %c
    const char* format;
};
struct ScanWarnings {
    int32_t count;
    ScanWarning item[3];
};
// scan_hexadecimal (hex) or scan_octal that gives no warning: the ones due
// go into *notes, for a caller that gives them later.
double scan_number_noted(PERLGCB* gcb, bool hex, const char* start, uint64_t len, uint64_t* retlen,
                         ScanWarnings* notes);  // [nojump]

double prx_pow(double x, double y);  // [nojump]
double prx_exp(double x);  // [nojump]

// Structured exceptions the power and exponential functions raise, and the
// platform layer that takes them: it records the code and returns, as a
// continuable exception would.
enum : uint32_t {
    EXC_INVALID_OPERAND = 0xE0000001u,
    EXC_FLT_OVERFLOW = 0xC0000091u,
};
struct PlatformExceptions {
    uint32_t last_code;     // code of the last raise, 0 before any
    uint32_t count;         // raises so far
};
extern PlatformExceptions g_platform_exceptions;
void platform_raise_exception(uint32_t code, uint32_t flags, uint32_t nargs, const uint64_t* args);  // [nojump]
