// The interpreter's side of the pattern engine's door (prxredoor.h): the
// routines behind each field of the record.
#include <cstdarg>

#include "prxlibc.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxredoor.h"
#include "prxscope.h"
#include "prxsv.h"
#include "prxuni.h"
#include "prxutf8.h"

namespace {

// The engine's trace line, formatted by the interpreter's message formatter
// and written to stream. Every caller passes one of the engine's literal
// formats with C arguments only: no value to convert and no conversion the
// formatter warns of, so it runs no code for them.
void re_trace_line(PrxStream stream, const char* fmt, va_list* args)
{
    prx_vfprintf(stream, fmt, args);
}

// A temporary whose pattern magic drops the hold when the temporaries go.
void release_pattern_later(PERLGCB* gcb, re_compiled* rx)
{
    sv_add_magic(gcb, sv_new_temporary(gcb), reinterpret_cast<SV*>(rx), 'r', nullptr, 0);
}

}  // namespace

extern constinit const re_interp re_door = {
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
    .scope_enter = &scope_enter,
    .scope_leave = &scope_leave,
    .set_fresh_bytes = &sv_set_fresh_bytes,
    .set_cstring = &sv_set_cstring,
    .utf8_decode = &utf8_decode,
    .release = &sv_release,
    .release_plain = &sv_release_plain,
    .release_pattern_later = &release_pattern_later,
    .free_ops = &op_free_tree,
};
