// The pattern engine's one door into the interpreter: the record of the
// interpreter's functions that the engine's files (the compiler, the
// optimiser, the class parser, the finder, the matcher, the searches and
// the dump) call where the call may run program code, or belongs to a
// family the engine does not include (messages, scopes, Unicode tables).
//
// A call through the door that may run program code is written inside
// RUNS(...) where it is made, and the engine makes no other such call: what
// the engine's own routines may do past the door is what their marks say.
// The engine's sources include this header and the value family's, never
// the message, scope or Unicode headers, so that a direct call of those
// families does not compile; the record is filled on the interpreter's side
// (prxdoor.cpp).
#pragma once

#include <cstdarg>

#include "prx.h"
#include "prxlibc.h"
#include "prxwarn.h"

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
    // The save stack and scopes, for the engine's own state: the enclosing
    // scope's exit puts each saved field back.
    void (*save_ptr)(PERLGCB* gcb, void** addr);  // saves a pointer field; may run out of memory
    void (*save_i32)(PERLGCB* gcb, int32_t* addr);  // saves a 32-bit field; may run out of memory
    void (*scope_enter)(PERLGCB* gcb);  // opens a scope; may run out of memory
    void (*scope_leave)(PERLGCB* gcb);  // closes the innermost scope: its undo steps may run code
    // Value conversion: each may read or set a value with magic or
    // overloading, or warn of a malformed character, which runs code.
    void (*set_fresh_bytes)(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t len, uint64_t room);  // fills a new value
    void (*set_cstring)(PERLGCB* gcb, SV* sv, const char* ptr);  // sets a value to a NUL-terminated text
    // a character's code point; warns if it is malformed
    uint64_t (*utf8_decode)(PERLGCB* gcb, const uint8_t* s, uint64_t curlen, int64_t* retlen, uint32_t flags);
    // Value and op release.
    void (*release)(PERLGCB* gcb, SV* sv);  // drops one reference: the last runs the value's destructor
    void (*release_plain)(PERLGCB* gcb, SV* sv);  // the same for a plain string or number the engine made; runs no code
    // Passes the matcher's hold of a pattern that nothing else holds any
    // longer to the statement's temporaries, which free the pattern when
    // the statement ends; may run out of memory.
    void (*release_pattern_later)(PERLGCB* gcb, re_compiled* rx);
    void (*free_ops)(PERLGCB* gcb, OP* op);  // frees an op tree: what its ops hold may run destructors
};

// Filled once on the interpreter's side with the routines each field names.
extern const re_interp re_door;
