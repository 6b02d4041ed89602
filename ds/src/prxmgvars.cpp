// Special-variable magic: the punctuation and control-character variables
// read interpreter state before each read and write it after each store,
// by the first character of their name (and the whole name for the
// control-W ones); length() of the match variables without the string.
#include <cstring>
#include <utility>


#include "prxcall.h"
#include "prxgv.h"
#include "prxlibc.h"
#include "prxmg.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxproc.h"
#include "prxre.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

constexpr int32_t LEX_NOTPARSING = 11;

// Delayed id changes of a list assignment.
enum : int32_t {
    // set_id ors these into gcb->delayed_ids. User ids use the low hex digit and group ids the
    // next, so storing both user ids adds 0x03 and storing both group ids adds 0x30.
    DM_RUID = 0x01,
    DM_EUID = 0x02,
    DM_RGID = 0x10,
    DM_EGID = 0x20,
};

// Settings without a bit string are kept in cop_warnings as constants cast to a pointer. They are
// not values, so compare cop_warnings with them before reading it or assigning into it.
SV* warnings_marker(uintptr_t m) { return reinterpret_cast<SV*>(m); }
bool special_warnings(SV* w)
{
    return w == warnings_marker(WARNINGS_STD) || w == warnings_marker(WARNINGS_ALL) ||
           w == warnings_marker(WARNINGS_NONE);
}

// The conversion may run code of an overloaded value, so a caller must not rely on state it looked
// up before the call.
int64_t int_of(PERLGCB* gcb, SV* sv) { return (sv->flags & SVf_IOK) ? sv_iv(sv) : sv_to_int(gcb, sv); }

// With no current statement the answer is false, so character semantics apply.
bool in_bytes(PERLGCB* gcb) { return gcb->current_statement && (gcb->current_statement->op.op_private & HINT_BYTES); }

// The last successful match's compiled pattern, and its op.
op_pattern* last_pm(PERLGCB* gcb) { return reinterpret_cast<op_pattern*>(gcb->last_match_op); }
// Null when nothing has matched yet, or when the op has no compiled pattern; callers test for it
// and then read as undefined or as length 0.
re_compiled* last_match(PERLGCB* gcb) { return last_pm(gcb) ? last_pm(gcb)->op_pmregexp : nullptr; }

// Whether the last match's subject is UTF-8 text (its pattern's form does
// not say: a match counts characters whenever either is UTF-8).
bool utf8_match(PERLGCB* gcb)
{
    re_compiled* rx = last_match(gcb);
    return rx && (rx->analysis_flags & REA_UTF8_TEXT) && !in_bytes(gcb);
}

IO* default_output(PERLGCB* gcb)
{
    // Null when the selected glob has no body or no handle. The format variables then keep their
    // old value on a read and ignore a store.
    GV* gv = gcb->default_output_glob;
    return gv && gv_gp(gv) ? gv_gp(gv)->gp_io : nullptr;
}

// The name of a glob's effective glob.
const char* effective_name(GV* gv)
{
    GV* egv = gv_gp(gv) && gv_gp(gv)->gp_egv ? gv_gp(gv)->gp_egv : gv;
    return gv_body(egv)->name;
}

// Sets the text of a match variable from the subject copy.
void set_match_text(PERLGCB* gcb, SV* sv, re_compiled* rx, const char* s, int32_t len)
{
    // The taint flag is global to the interpreter. It is cleared while the text is stored, so
    // taint raised earlier in the statement is not in force during that store, and it is put back
    // below.
    int32_t was_tainted = 0;
    if (gcb->tainting) {
        was_tainted = gcb->tainted;
        gcb->tainted = 0;
    }
    sv_set_bytes(gcb, sv, s, static_cast<uint64_t>(len));
    // The flag is set or cleared on each read, because the same variable may still carry it from
    // an earlier match on another kind of text.
    if (utf8_match(gcb))
        sv->flags |= SVf_UTF8;
    else
        sv->flags &= ~SVf_UTF8;
    // The flag ends up set if it was set on entry or if the match itself was tainted; a clean
    // match never hides earlier taint.
    if (gcb->tainting)
        gcb->tainted = was_tainted || (rx->analysis_flags & REA_TAINTED) ? 1 : 0;
}

// $1.., $&, $+: the text of a group, undef when it did not take part or
// its subject is gone (re_subject_text); unchanged when the match recorded
// no subject.
void get_group(PERLGCB* gcb, SV* sv, re_compiled* rx, uint32_t paren)
{
    int32_t s1, t1;
    // The bound is tested first because the offset arrays are indexed by paren; -1 marks a group
    // that did not take part. Offsets 2 and 5 give the 3 bytes from byte 2. Equal offsets give an
    // empty string, not undef.
    if (paren <= rx->group_count && (s1 = rx->start_offsets[paren]) != -1 && (t1 = rx->end_offsets[paren]) != -1) {
        if (t1 - s1 >= 0) {
            if (!rx->subject_copy)
                return;
            if (const char* subject = re_subject_text(rx)) {
                set_match_text(gcb, sv, rx, subject + s1, t1 - s1);
                return;
            }
        }
    }
    sv_assign(gcb, sv, &gcb->sv_undef);
}

// Length of the UTF-8 sequence a byte starts (the interpreter's extended
// forms of 1 to 7 and 13 bytes); continuation bytes count 1.
int32_t utf8_skip(uint8_t b)
{
    // The result is at least 1 for any byte, so the loop in match_length moves on even through
    // malformed text. For example, 0xC3 gives 2, 0xE2 gives 3 and a stray 0x80 gives 1.
    return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : b == 0xFE ? 7 : 13;
}

// Characters (or bytes) of a subject range; 0, as for an unset group, when
// the subject is gone. A count from the start of the pattern's own copy of
// the subject, which nothing changes while the pattern holds it, goes on
// from the furthest place such a count reached before (known_bytes), so
// that reading the offsets after each match of a //g loop reads the text
// once.
uint32_t match_length(PERLGCB* gcb, re_compiled* rx, int32_t s1, int32_t t1)
{
    // The byte difference is the answer unless the text has to be counted in characters. It also
    // stands when no subject was recorded, since there is then nothing to walk.
    int32_t i = t1 - s1;
    const char* subject = rx->subject_copy ? re_subject_text(rx) : nullptr;
    if (rx->subject_copy && !subject)
        return 0;
    if (i > 0 && utf8_match(gcb) && subject) {
        const uint8_t* base = reinterpret_cast<const uint8_t*>(subject);
        const uint8_t* s = base + s1;
        const uint8_t* send = base + t1;
        // known_bytes and known_chars are measured from byte 0, so only a range that starts there
        // may use or update them.
        bool from_start = s1 == 0 && (rx->analysis_flags & (REA_COPY_DONE | REA_COPY_SAVED));
        i = 0;
        // With 6 bytes known to be 4 characters, a count up to byte 10 walks only bytes 6 to 9 and
        // adds to 4. A range that ends before the known place is counted from the start again.
        if (from_start && rx->known_bytes <= t1) {
            s = base + rx->known_bytes;
            i = rx->known_chars;
        }
        while (s < send) {
            s += utf8_skip(*s);
            i++;
        }
        // Only a further place replaces the known one. A broken last sequence can step beyond the
        // subject, and such a place must not become the start of a later walk.
        if (from_start && s - base > rx->known_bytes && s - base <= rx->subject_copy_length) {
            rx->known_bytes = static_cast<int32_t>(s - base);
            rx->known_chars = i;
        }
    }
    // A range whose end lies before its start counts as empty, which keeps a negative number from
    // turning into a huge unsigned length.
    return i >= 0 ? static_cast<uint32_t>(i) : 0;
}

// Makes the same tests as get_group, so a group that reads as undefined for lack of offsets has
// length 0.
uint32_t group_length(PERLGCB* gcb, re_compiled* rx, uint32_t paren)
{
    int32_t s1, t1;
    if (paren <= rx->group_count && (s1 = rx->start_offsets[paren]) != -1 && (t1 = rx->end_offsets[paren]) != -1)
        return match_length(gcb, rx, s1, t1);
    return 0;
}

// $^E and $!: the number, and the error text when there is one.
void get_errno(PERLGCB* gcb, SV* sv)
{
    // The stores and the message lookup below may change the error cell. It is put back afterwards
    // so that reading $! does not alter $!.
    int32_t saved = gcb->errno_cell;
    sv_set_double(gcb, sv, static_cast<double>(gcb->errno_cell));
    sv_set_cstring(gcb, sv, gcb->errno_cell ? prx_strerror(gcb->errno_cell) : "");
    gcb->errno_cell = saved;
    // The number was stored before the text, and its flags are raised again here. The value then
    // answers as both: with the cell at 2 it is 2 as a number and the message as a string.
    sv->flags |= SVf_NOK | SVp_NOK;
}

// The copy comes from the pool and belongs to the caller, which passes it to replace_text; that
// frees it when the next text takes its place.
char* copy_of(PERLGCB* gcb, SV* sv)
{
    uint64_t len = 0;
    const char* s = sv_text(gcb, sv, &len);
    return pool_strndup(gcb, s, static_cast<int32_t>(len));
}

// Puts a text made for a variable in its place and frees the one it had.
// The caller makes the new text first: a read that runs code, or memory
// that runs out while it is made, leaves the old one in place, never a
// pointer to freed memory.
void replace_text(PERLGCB* gcb, char** slot, char* fresh) { pool_free(gcb, std::exchange(*slot, fresh)); }

// An id store: delayed during a list assignment; else the set-id stub when
// the id equals its partner, or the not-implemented error.
void set_id(PERLGCB* gcb, int32_t* id, int32_t partner, int32_t delay_bit, bool group, const char* refusal)
{
    // The caller has already written the new id to *id. During a list assignment only the bit is
    // noted here, and neither the system call nor the comparison with the partner is made.
    if (gcb->delayed_ids) {
        gcb->delayed_ids |= delay_bit;
        return;
    }
    if (*id == partner) {
        if (group)
            prx_setgid(*id);
        else
            prx_setuid(*id);
    } else {
        *id = prx_getid();
        // The field was overwritten just before, so that a program which catches this error does
        // not go on with the refused id in its variable.
        fatal_error(gcb, "%s", refusal);
    }
    *id = prx_getid();
    // Running with a nonzero real user id and a different effective user or group id turns taint
    // checks on. Nothing here turns them off again.
    if (gcb->uid && (gcb->euid != gcb->uid || gcb->egid != gcb->gid))
        gcb->tainting = 1;
}

void set_warning_bits(PERLGCB* gcb, SV* sv)
{
    // While a bit of this mask is set it overrides the program's own choice, so the store is
    // ignored; a store to $^W has the same guard.
    if (gcb->warn_switch & G_WARN_ALL_MASK)
        return;
    // Localizing the variable leaves it without a string. It is given a full-length block of zero
    // bits, so that it reads as "no warnings" instead of undefined.
    if (!(sv->flags & SVf_POK) && gcb->localizing) {
        static const char none[WARN_BITS_SIZE] = {};
        sv_set_bytes(gcb, sv, none, WARN_BITS_SIZE);
        gcb->compiling_statement->cop_warnings = warnings_marker(WARNINGS_NONE);
        return;
    }
    uint64_t len = 0;
    const char* ptr = sv_text(gcb, sv, &len);
    int accumulate = 0;
    int any_fatals = 0;
    // Each category has a pair of bits: the low one (mask 0x55) turns the warning on and the high
    // one (mask 0xAA) makes it fatal.
    for (uint64_t i = 0; i < len; i++) {
        accumulate |= static_cast<uint8_t>(ptr[i]);
        any_fatals |= static_cast<uint8_t>(ptr[i]) & 0xAA;
    }
    // An empty string also ends here, so the test of ptr[0] below has a byte to look at.
    if (!accumulate) {
        gcb->compiling_statement->cop_warnings = warnings_marker(WARNINGS_NONE);
    } else if ((static_cast<uint8_t>(ptr[0]) & 1) && !any_fatals) {
        // Bit 0 of the first byte alone selects everything: a first byte of 0x01 with zeros after
        // it is kept as the marker and reads back as all 0x55. A first byte of 0x03 has a fatal
        // bit, so that string is stored as it is.
        gcb->compiling_statement->cop_warnings = warnings_marker(WARNINGS_ALL);
        gcb->warn_switch |= G_WARN_ONCE;
    } else {
        SV*& w = gcb->compiling_statement->cop_warnings;
        // A marker cannot be assigned into, so it is replaced by a new value; an existing bit
        // string is overwritten in place.
        if (special_warnings(w))
            w = sv_new_copy(gcb, sv);
        else
            sv_assign(gcb, w, sv);
        uint64_t wlen = 0;
        const char* bits = sv_text(gcb, w, &wlen);
        // Bit 26 is 3 * 8 + 2, hence byte 3 and mask 0x04. The length is tested because a program
        // may store a shorter string.
        if (wlen > 3 && (static_cast<uint8_t>(bits[3]) & 0x04))  // bit 26: the once category
            gcb->warn_switch |= G_WARN_ONCE;
    }
}

// $0: the new name is written over the start-up arguments, within their
// span (computed the first time).
void set_program_name(PERLGCB* gcb, SV* sv)
{
    if (!gcb->startup_argv || !gcb->startup_argv[0])
        return;
    // The span must be measured before the first overwrite, since it relies on the original
    // terminators and pointers. Zero means not measured yet.
    if (gcb->startup_arg_span == 0) {
        char* s = gcb->startup_argv[0];
        s += std::strlen(s);
        for (int32_t i = 1; i < gcb->startup_argc; i++) {
            // s stands on the terminator of the previous argument, and the span grows only while
            // the next one starts right behind it. For "prog" followed by "-x", s goes from 4 to 7
            // and the span is 7, without the last terminator.
            if (gcb->startup_argv[i] != s + 1)
                break;
            ++s;
            s += std::strlen(s);
        }
        // The environment strings add room only when they lie directly behind the last argument;
        // the same adjacency test then applies to each of them.
        if (gcb->startup_environ && gcb->startup_environ[0] == s + 1) {
            env_set(gcb, "NoNe  SuCh", nullptr);
            for (int32_t i = 0; gcb->startup_environ[i]; i++) {
                if (gcb->startup_environ[i] != s + 1)
                    break;
                ++s;
                s += std::strlen(s);
            }
        }
        gcb->startup_arg_span = static_cast<int32_t>(s - gcb->startup_argv[0]);
    }
    uint64_t len = 0;
    const char* s = sv_force_string(gcb, sv, &len);
    int64_t i = static_cast<int64_t>(len);
    char* argv0 = gcb->startup_argv[0];
    // A name that is too long is cut to the span. With a span of 7 and a name of 10 bytes, 7 are
    // copied and the terminator goes to index 7, where the last original one stood.
    if (i >= gcb->startup_arg_span) {
        i = gcb->startup_arg_span;
        std::memcpy(argv0, s, static_cast<size_t>(i));
        argv0[i] = 0;
    } else {
        std::memcpy(argv0, s, static_cast<size_t>(i));
        char* p = argv0 + i;
        *p++ = 0;
        // The rest of the span is blanked so that no old argument text remains. With a span of 7
        // and the name "ab", the terminator is at index 2 and blanks fill 3 to 6.
        while (++i < gcb->startup_arg_span)
            *p++ = ' ';
        // Arguments within the span have been overwritten, so their pointers are cleared; only
        // entry 0 remains in use.
        for (int32_t k = 1; k < gcb->startup_argc; k++)
            gcb->startup_argv[k] = nullptr;
    }
}

}  // namespace

int32_t mg_match_offset(PERLGCB* gcb, re_compiled* rx, int32_t offset)
{
    // Characters are counted over the subject, which only a copy of the
    // match (its own, or a running substitution's) keeps for sure: a UTF-8
    // match made before the program had @- or @+ (a string eval that names
    // them later) kept none, and its offsets stay in bytes rather than read
    // a string that may be gone.
    if (offset <= 0 || !(rx->analysis_flags & (REA_COPY_DONE | REA_COPY_SAVED)))
        return offset;
    // The offset is in bytes and counting starts at 0, which lets match_length reuse its known
    // place. For the bytes C3 A9 78, offset 3 becomes 2, or stays 3 under byte semantics.
    return static_cast<int32_t>(match_length(gcb, rx, 0, offset));
}

// Several cases store nothing when their source is missing, for example $. with no handle read
// yet; the value then keeps what it held before.
int32_t magic_special_get(PERLGCB* gcb, SV* sv, MAGIC* mg)
{
    const char* name = mg->ptr;
    re_compiled* rx;
    switch (name[0]) {
    case '\001':  // ^A
        sv_assign(gcb, sv, gcb->format_body_target ? gcb->format_body_target : &gcb->sv_undef);
        break;
    case '\003':  // ^C
        sv_set_int(gcb, sv, gcb->compile_only);
        break;
    case '\004':  // ^D
        sv_set_int(gcb, sv, gcb->debug_flags & DEBUG_VISIBLE);
        break;
    case '\005':  // ^E
        get_errno(gcb, sv);
        break;
    case '\006':  // ^F
        sv_set_int(gcb, sv, gcb->max_system_fd);
        break;
    case '\010':  // ^H
        sv_set_int(gcb, sv, static_cast<int64_t>(gcb->compile_hints));
        break;
    case '\011':  // ^I
        if (gcb->inplace)
            sv_set_cstring(gcb, sv, gcb->inplace);
        else
            sv_assign(gcb, sv, &gcb->sv_undef);
        break;
    case '\017':  // ^O
        sv_set_cstring(gcb, sv, gcb->osname);
        break;
    case '\020':  // ^P
        sv_set_int(gcb, sv, gcb->debugger_flags);
        break;
    case '\023':  // ^S
        // Undefined while source is being parsed. Inside an eval the require bit is masked out, so
        // a require alone reads as 0.
        if (gcb->lex_state != LEX_NOTPARSING)
            sv->flags &= ~(SVf_OK_ANY | SVf_OVERLOAD | SVf_IsUV);
        else if (gcb->in_eval)
            sv_set_int(gcb, sv, gcb->in_eval & ~EVAL_INREQUIRE);
        break;
    case '\024':  // ^T
        sv_set_int(gcb, sv, gcb->start_time);
        break;
    case '\027':  // ^W, ${^WARNING_BITS}, ${^WIDE_SYSTEM_CALLS}
        if (name[1] == 0) {
            sv_set_int(gcb, sv, (gcb->warn_switch & G_WARN_ON) ? 1 : 0);
        } else if (std::strcmp(name, "\027ARNING_BITS") == 0) {
            SV* w = gcb->compiling_statement->cop_warnings;
            // The default setting has no bits of its own to show, so it reads the same as no
            // warnings.
            if (w == warnings_marker(WARNINGS_NONE) || w == warnings_marker(WARNINGS_STD)) {
                static const char none[WARN_BITS_SIZE] = {};
                sv_set_bytes(gcb, sv, none, WARN_BITS_SIZE);
            } else if (w == warnings_marker(WARNINGS_ALL)) {
                static const char all[WARN_BITS_SIZE] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                                                         0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
                sv_set_bytes(gcb, sv, all, WARN_BITS_SIZE);
            } else {
                sv_assign(gcb, sv, w);
            }
            // Only the string is left valid; number flags that came along with an assigned value
            // would otherwise let it read as a number.
            sv->flags &= ~(SVf_OK_ANY | SVf_OVERLOAD | SVf_IsUV);
            sv->flags |= SVf_POK | SVp_POK;
        } else if (std::strcmp(name, "\027IDE_SYSTEM_CALLS") == 0) {
            sv_set_int(gcb, sv, gcb->wide_system_calls);
        }
        break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': case '&':
        if ((rx = last_match(gcb))) {
            // The whole name is converted, so $10 is group 10 although only its first character
            // chose this case. "&" converts to 0, the group of the whole match.
            get_group(gcb, sv, rx, static_cast<uint32_t>(prx_atoi(name)));
            break;
        }
        sv_assign(gcb, sv, &gcb->sv_undef);
        break;
    case '+':
        // Group 0 is the whole match, so last_group can use 0 for "none"; $+ is then undefined and
        // does not repeat $&.
        if ((rx = last_match(gcb)) && rx->last_group) {
            get_group(gcb, sv, rx, rx->last_group);
            break;
        }
        sv_assign(gcb, sv, &gcb->sv_undef);
        break;
    case '`':
        if ((rx = last_match(gcb)) && rx->start_offsets[0] != -1) {
            if (const char* subject = re_subject_text(rx)) {
                set_match_text(gcb, sv, rx, subject, rx->start_offsets[0]);
                break;
            }
        }
        sv_assign(gcb, sv, &gcb->sv_undef);
        break;
    case '\'':
        if ((rx = last_match(gcb)) && rx->end_offsets[0] != -1) {
            if (const char* subject = re_subject_text(rx)) {
                // The text runs from the end of the match to the end of the subject: with 10 bytes
                // and a match ending at 6, it is the 4 bytes from byte 6.
                set_match_text(gcb, sv, rx, subject + rx->end_offsets[0], rx->subject_copy_length - rx->end_offsets[0]);
                break;
            }
        }
        sv_assign(gcb, sv, &gcb->sv_undef);
        break;
    case '.': {
        GV* gv = gcb->last_input_glob;
        // The glob is checked again on each read, because the pointer alone does not show that it
        // still is a glob with a handle.
        if (gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) && gv_gp(gv)->gp_io)
            sv_set_int(gcb, sv, io_body(gv_gp(gv)->gp_io)->lines);
        break;
    }
    case '?':
        sv_set_int(gcb, sv, gcb->child_status);
        break;
    case '^':
        if (IO* io = default_output(gcb)) {
            if (io_body(io)->top_name) {
                sv_set_cstring(gcb, sv, io_body(io)->top_name);
            } else {
                // Without a name of its own the top format is derived from the handle: STDOUT
                // gives STDOUT_TOP. The plain format below uses the handle's name alone.
                sv_set_cstring(gcb, sv, effective_name(gcb->default_output_glob));
                sv_append_cstring(gcb, sv, "_TOP");
            }
        }
        break;
    case '~':
        if (IO* io = default_output(gcb)) {
            const char* s = io_body(io)->fmt_name;
            sv_set_cstring(gcb, sv, s ? s : effective_name(gcb->default_output_glob));
        }
        break;
    case '=':
        if (IO* io = default_output(gcb))
            sv_set_int(gcb, sv, io_body(io)->page_len);
        break;
    case '-':
        if (IO* io = default_output(gcb))
            sv_set_int(gcb, sv, io_body(io)->lines_left);
        break;
    case '%':
        if (IO* io = default_output(gcb))
            sv_set_int(gcb, sv, io_body(io)->page);
        break;
    case '[': {
        // The array base of the running interpreter's current statement.
        PERLGCB* running = interp_of_current_task();
        if (!running)
            running = gcb;
        sv_set_int(gcb, sv, running->current_statement ? running->current_statement->cop_arybase : 0);
        break;
    }
    case '|': {
        IO* io = default_output(gcb);
        // With no handle this reads 0, whereas $=, $- and $% keep their old value.
        sv_set_int(gcb, sv, io && (io_body(io)->ioflags & IOf_FLUSH) ? 1 : 0);
        break;
    }
    case ',':
        sv_set_bytes(gcb, sv, gcb->output_field_sep ? gcb->output_field_sep : "", gcb->output_field_sep_len);
        break;
    case '\\':
        // An unset record separator reads as undefined, but an unset field separator reads as an
        // empty string. Both carry their length separately, so they may contain zero bytes.
        if (gcb->output_record_sep)
            sv_set_bytes(gcb, sv, gcb->output_record_sep, gcb->output_record_sep_len);
        else
            sv_assign(gcb, sv, &gcb->sv_undef);
        break;
    case '#':
        sv_set_cstring(gcb, sv, gcb->number_format);
        break;
    case '!':
        get_errno(gcb, sv);
        break;
    case '<':
        sv_set_int(gcb, sv, gcb->uid);
        break;
    case '>':
        sv_set_int(gcb, sv, gcb->euid);
        break;
    case '(':
        sv_set_int(gcb, sv, gcb->gid);
        sv->flags |= SVf_IOK | SVp_IOK;
        break;
    case ')':
        sv_set_int(gcb, sv, gcb->egid);
        sv->flags |= SVf_IOK | SVp_IOK;
        break;
    default:
        break;
    }
    return 0;
}

// The match variables and the two separators are answered from offsets and stored lengths, so sv
// is left untouched for them. Other names are read into sv first.
uint32_t magic_special_len(PERLGCB* gcb, SV* sv, MAGIC* mg)
{
    const char* name = mg->ptr;
    re_compiled* rx;
    switch (name[0]) {
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': case '&':
        if ((rx = last_match(gcb)))
            return group_length(gcb, rx, static_cast<uint32_t>(prx_atoi(name)));
        return 0;
    case '+':
        if ((rx = last_match(gcb)) && rx->last_group)
            return group_length(gcb, rx, rx->last_group);
        return 0;
    case '`':
        if ((rx = last_match(gcb)) && rx->start_offsets[0] != -1)
            return rx->start_offsets[0] > 0 ? match_length(gcb, rx, 0, rx->start_offsets[0]) : 0;
        return 0;
    case '\'':
        if ((rx = last_match(gcb)) && rx->end_offsets[0] != -1)
            return rx->subject_copy_length - rx->end_offsets[0] > 0 ? match_length(gcb, rx, rx->end_offsets[0], rx->subject_copy_length) : 0;
        return 0;
    case ',':
        return static_cast<uint32_t>(gcb->output_field_sep_len);
    case '\\':
        return static_cast<uint32_t>(gcb->output_record_sep_len);
    default:
        break;
    }
    magic_special_get(gcb, sv, mg);
    // A numeric value has no string length yet, so its text is made first: a user id of 1000 gives
    // "1000" and length 4. An undefined value gives 0.
    if (!(sv->flags & SVf_POK) && (sv->flags & (SVf_IOK | SVf_NOK))) {
        uint64_t n = 0;
        sv_to_string(gcb, sv, &n);
    }
    return (sv->flags & SVf_POK) ? static_cast<uint32_t>(sv_cur(sv)) : 0;
}

int32_t magic_special_set(PERLGCB* gcb, SV* sv, MAGIC* mg)
{
    const char* name = mg->ptr;
    uint64_t len = 0;
    switch (name[0]) {
    case '\001':  // ^A
        if (gcb->format_body_target)
            sv_assign(gcb, gcb->format_body_target, sv);
        break;
    case '\003':  // ^C
        gcb->compile_only = static_cast<int32_t>(int_of(gcb, sv));
        break;
    case '\004':  // ^D
        // DEBUG_TOP_FLAG is added whatever number the program stores.
        gcb->debug_flags = static_cast<uint32_t>(int_of(gcb, sv)) | DEBUG_TOP_FLAG;
        break;
    case '\005':  // ^E
        gcb->errno_cell = static_cast<int32_t>(int_of(gcb, sv));
        break;
    case '\006':  // ^F
        gcb->max_system_fd = static_cast<int32_t>(int_of(gcb, sv));
        break;
    case '\010':  // ^H
        gcb->compile_hints = static_cast<uint32_t>(int_of(gcb, sv));
        break;
    case '\011':  // ^I
        // Storing undef leaves a null pointer, which the read turns back into undef.
        replace_text(gcb, &gcb->inplace, (sv->flags & SVf_OK_ANY) ? copy_of(gcb, sv) : nullptr);
        break;
    case '\017':  // ^O
        replace_text(gcb, &gcb->osname, (sv->flags & SVf_OK_ANY) ? copy_of(gcb, sv) : nullptr);
        break;
    case '\020':  // ^P
        gcb->debugger_flags = static_cast<uint32_t>(int_of(gcb, sv));
        // A null db_single is taken as the sign that the debugger's variables are not set up, so
        // clearing the flags never triggers the setup.
        if (gcb->debugger_flags && !gcb->db_single)
            interp_setup_debugger(gcb);
        break;
    case '\024':  // ^T
        gcb->start_time = static_cast<int32_t>(int_of(gcb, sv));
        break;
    case '\027':  // ^W, ${^WARNING_BITS}, ${^WIDE_SYSTEM_CALLS}
        if (name[1] == 0) {
            // Only the G_WARN_ON bit changes; the other switches held in the same word are kept.
            if (!(gcb->warn_switch & G_WARN_ALL_MASK))
                gcb->warn_switch = (gcb->warn_switch & ~G_WARN_ON) | (int_of(gcb, sv) ? static_cast<uint32_t>(G_WARN_ON) : 0u);
        } else if (std::strcmp(name, "\027ARNING_BITS") == 0) {
            set_warning_bits(gcb, sv);
        } else if (std::strcmp(name, "\027IDE_SYSTEM_CALLS") == 0) {
            gcb->wide_system_calls = sv_is_true(gcb, sv) ? 1 : 0;
        }
        break;
    case '.':
        if (gcb->localizing) {
            // local $. saves which handle was read last, not its line count. At any other
            // localizing stage nothing is saved, and no count is written in either case.
            if (gcb->localizing == 1)
                save_push_value_ptr(gcb, reinterpret_cast<SV**>(&gcb->last_input_glob));
        } else if (sv->flags & SVf_OK_ANY) {
            GV* gv = gcb->last_input_glob;
            if (gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) && gv_gp(gv)->gp_io)
                io_body(gv_gp(gv)->gp_io)->lines = static_cast<int32_t>(int_of(gcb, sv));
        }
        break;
    case '^':
    case '~':
        if (IO* io = default_output(gcb)) {
            PVIO* b = io_body(io);
            // The reference picks the field once, so the swap and the lookup below work on the
            // same name.
            char*& slot = name[0] == '^' ? b->top_name : b->fmt_name;
            replace_text(gcb, &slot, copy_of(gcb, sv));
            // The lookup uses the new name, so it has to follow the swap. GV_ADD creates the glob
            // if needed, which lets a format be selected before it is defined.
            GV* fmt = gv_fetch_by_name(gcb, slot, GV_ADD, SVt_PVFM);
            (name[0] == '^' ? b->top_gv : b->fmt_gv) = gv_named(fmt);
        }
        break;
    case '=':
        if (IO* io = default_output(gcb))
            io_body(io)->page_len = static_cast<int32_t>(int_of(gcb, sv));
        break;
    case '-':
        if (IO* io = default_output(gcb)) {
            int64_t n = int_of(gcb, sv);
            // A negative count is stored as 0, so -5 leaves no lines on the page.
            io_body(io)->lines_left = n < 0 ? 0 : static_cast<int32_t>(n);
        }
        break;
    case '%':
        if (IO* io = default_output(gcb))
            io_body(io)->page = static_cast<int32_t>(int_of(gcb, sv));
        break;
    case '|':
        if (IO* io = default_output(gcb)) {
            PVIO* b = io_body(io);
            if (int_of(gcb, sv) == 0) {
                b->ioflags &= ~IOf_FLUSH;
            } else if (!(b->ioflags & IOf_FLUSH)) {
                if (b->ofp)
                    prx_return_zero(b->ofp);  // flushing the stream does nothing here
                b->ioflags |= IOf_FLUSH;
            }
        }
        break;
    case '*':
        gcb->multiline = int_of(gcb, sv) != 0 ? 1 : 0;
        break;
    case '/': {
        // Both go once the copy is in their place: a release may run a
        // destructor, which finds the new value.
        SV* copy = sv_new_copy(gcb, sv);
        // Both fields share one copy and each holds a reference: the copy's first one goes to
        // newline_rs and the added one to rs.
        SV* old_newline = std::exchange(gcb->newline_rs, copy);
        SV* old_rs = std::exchange(gcb->rs, sv_refinc(copy));
        sv_release(gcb, old_newline);
        sv_release(gcb, old_rs);
        break;
    }
    case '\\':
        // A value with get magic may not show that it is defined until it is read, so it is read
        // here instead of being taken for undef.
        if ((sv->flags & SVf_OK_ANY) || (sv->flags & SVs_GMG)) {
            const char* s = sv_text(gcb, sv, &len);
            replace_text(gcb, &gcb->output_record_sep, pool_strndup(gcb, s, static_cast<int32_t>(len)));
            gcb->output_record_sep_len = len;
        } else {
            replace_text(gcb, &gcb->output_record_sep, nullptr);
            gcb->output_record_sep_len = 0;
        }
        break;
    case ',': {
        const char* s = sv_text(gcb, sv, &len);
        replace_text(gcb, &gcb->output_field_sep, pool_strndup(gcb, s, static_cast<int32_t>(len)));
        gcb->output_field_sep_len = len;
        break;
    }
    case '#':
        replace_text(gcb, &gcb->number_format, copy_of(gcb, sv));
        break;
    case '[':
        // The store goes to the statement being compiled, while the read looks at the one being
        // run, so a store need not show in the next read.
        gcb->compiling_statement->cop_arybase = static_cast<int32_t>(int_of(gcb, sv));
        break;
    case '?': {
        int32_t status = static_cast<int32_t>(int_of(gcb, sv));
        // -1 is kept as it is, and other values are cut to 16 bits: 256 stays 256, 65541 becomes 5
        // and -2 becomes 65534.
        gcb->child_status = status == -1 ? -1 : (status & 0xFFFF);
        break;
    }
    case '!':
        // An undefined value stores 0 directly, without a conversion.
        gcb->errno_cell = static_cast<int32_t>((sv->flags & SVf_IOK) ? sv_iv(sv)
                                               : (sv->flags & SVf_OK_ANY) ? sv_to_int(gcb, sv)
                                                                          : 0);
        break;
    case '<':
        gcb->uid = static_cast<int32_t>(int_of(gcb, sv));
        // set_id compares the field with its partner, so the new id must already be in place. With
        // both user ids at 100, storing 100 goes through, while storing 0 differs from the
        // effective id and raises the error.
        set_id(gcb, &gcb->uid, gcb->euid, DM_RUID, false, "setruid() not implemented");
        break;
    case '>':
        gcb->euid = static_cast<int32_t>(int_of(gcb, sv));
        set_id(gcb, &gcb->euid, gcb->uid, DM_EUID, false, "seteuid() not implemented");
        break;
    case '(':
        gcb->gid = static_cast<int32_t>(int_of(gcb, sv));
        set_id(gcb, &gcb->gid, gcb->egid, DM_RGID, true, "setrgid() not implemented");
        break;
    case ')':
        gcb->egid = static_cast<int32_t>(int_of(gcb, sv));
        set_id(gcb, &gcb->egid, gcb->gid, DM_EGID, true, "setegid() not implemented");
        break;
    case ':':
        // chop_set keeps the pointer it is given, without a copy or a length, so unlike the
        // strings above it must not be freed through replace_text.
        gcb->chop_set = sv_force_string(gcb, sv, &len);
        break;
    case '0':
        set_program_name(gcb, sv);
        break;
    default:
        break;
    }
    return 0;
}
