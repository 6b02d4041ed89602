// The built-in methods every class inherits (UNIVERSAL::isa, can and
// VERSION) with the inheritance search and its per-package cache, and the
// attributes built-ins for code references.
#pragma once

#include "prx.h"

// Registers UNIVERSAL::isa, UNIVERSAL::can and UNIVERSAL::VERSION.
void universal_boot(PERLGCB* gcb);  // [runs]
// Whether stash is, or inherits from, the class name: the interpreter's yes
// or no value, or its undefined value for no stash.
SV* isa_search(PERLGCB* gcb, HV* stash, const char* name, int32_t len, int32_t level);  // [runs]

// The built-ins themselves, called with the arguments above the top mark.
void universal_isa(PERLGCB* gcb, CV* cv);  // [runs]
void universal_can(PERLGCB* gcb, CV* cv);  // [runs]
void universal_version(PERLGCB* gcb, CV* cv);  // [runs]
// Registered by nothing in this system.
void attributes_modify_attrs(PERLGCB* gcb, CV* cv);  // [runs]
void attributes_fetch_attrs(PERLGCB* gcb, CV* cv);  // [jumps]
void attributes_guess_stash(PERLGCB* gcb, CV* cv);  // [runs]
void attributes_reftype(PERLGCB* gcb, CV* cv);  // [runs]
