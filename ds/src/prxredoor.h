// The pattern engine's one door into the interpreter: the record of the
// interpreter's functions that the engine's files call (the compiler, the
// optimiser, the class parser, the finder, the matcher, the searches and
// the dump).
//
// A call through the door that may run program code is written inside
// RUNS(...) where it is made, and the engine makes no other such call: what
// the engine's own routines may do past the door is what their marks say.
// The table is a constant that every engine unit sees whole, so a call
// through it compiles to a direct call of the slot's function.
#pragma once

#include <cstdarg>

#include "prx.h"
#include "prxlibc.h"
#include "prxmsg.h"
#include "prxscope.h"
#include "prxsv.h"
#include "prxuni.h"
#include "prxutf8.h"

// The engine's trace line, formatted by the interpreter's message formatter
// and written to stream. Every caller passes one of the engine's literal
// formats with C arguments only: no value to convert and no conversion the
// formatter warns of, so it runs no code for them.
inline void re_trace_line(PrxStream stream, const char* fmt, va_list* args)  // [jumps]
{
    prx_vfprintf(stream, fmt, args);
}

struct re_interp {
    // Trace output.
    void (*trace)(PrxStream stream, const char* fmt, va_list* args);  // writes a trace line; runs no code
    // Warnings.
    bool (*warn_enabled)(PERLGCB* gcb, int32_t category);  // whether the category warns here; runs no code
    void (*warn)(PERLGCB* gcb, int32_t category, const char* fmt, ...);  // gives a warning: runs the warn hook; dies if fatal
    // The Unicode tables: each loads its table on first need, which runs the
    // table's Perl-level builder.
    SV* (*swash_new)(PERLGCB* gcb, const char* pkg, const char* name, SV* listsv, int32_t minbits, int32_t none);
    uint64_t (*swash_fetch)(PERLGCB* gcb, SV* swash, const uint8_t* p);
    int32_t (*uni_is_word)(PERLGCB* gcb, uint32_t c);
    int32_t (*uni_is_space)(PERLGCB* gcb, uint32_t c);
    int32_t (*uni_is_digit)(PERLGCB* gcb, uint32_t c);
    int32_t (*utf8_is_word)(PERLGCB* gcb, const uint8_t* p);
    int32_t (*utf8_is_space)(PERLGCB* gcb, const uint8_t* p);
    int32_t (*utf8_is_digit)(PERLGCB* gcb, const uint8_t* p);
    uint64_t (*uni_to_lower)(PERLGCB* gcb, uint32_t c);
    uint64_t (*utf8_to_lower)(PERLGCB* gcb, const uint8_t* p);
    // The save stack, for the engine's own state: the enclosing scope's exit
    // puts each field back.
    void (*save_ptr)(PERLGCB* gcb, void** addr);  // saves a pointer field; may run out of memory
    void (*save_i32)(PERLGCB* gcb, int32_t* addr);  // saves a 32-bit field; may run out of memory
    // Value conversion: each may read or set a value with magic or
    // overloading, or warn of a malformed character, which runs code.
    char* (*text)(PERLGCB* gcb, SV* sv, uint64_t* len);  // the value's text and its length
    void (*append_formatted)(PERLGCB* gcb, SV* sv, const char* pat, ...);  // appends the formatted text
    void (*append_cstring)(PERLGCB* gcb, SV* sv, const char* ptr);  // appends a NUL-terminated text
    void (*set_fresh_bytes)(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t len, uint64_t room);  // fills a new value
    // a character's code point; warns if it is malformed
    uint64_t (*utf8_decode)(PERLGCB* gcb, const uint8_t* s, uint64_t curlen, int64_t* retlen, uint32_t flags);
    // Value release.
    void (*release)(PERLGCB* gcb, SV* sv);  // drops one reference: the last runs the value's destructor
};

inline constexpr re_interp re_door = {
    .trace = &re_trace_line,
    .warn_enabled = &warn_enabled,
    .warn = &category_warning,
    .swash_new = &swash_new,
    .swash_fetch = &swash_fetch,
    .uni_is_word = &uni_is_word,
    .uni_is_space = &uni_is_space,
    .uni_is_digit = &uni_is_digit,
    .utf8_is_word = &utf8_is_word,
    .utf8_is_space = &utf8_is_space,
    .utf8_is_digit = &utf8_is_digit,
    .uni_to_lower = &uni_to_lower,
    .utf8_to_lower = &utf8_to_lower,
    .save_ptr = &save_push_generic_ptr,
    .save_i32 = &save_push_i32,
    .text = &sv_text,
    .append_formatted = &sv_append_formatted,
    .append_cstring = &sv_append_cstring,
    .set_fresh_bytes = &sv_set_fresh_bytes,
    .utf8_decode = &utf8_decode,
    .release = &sv_release,
};
