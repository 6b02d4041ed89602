// The interpreter's scalar values: heads and bodies, reference counting,
// setters and assignment, conversions, the string buffer, UTF-8 values,
// formatted output, magic attachment, constructors, temporaries, references
// and taint.
#pragma once

#include <cstdarg>

#include "prx.h"

// ---- flag groups ------------------------------------------------------------

// The value flags every setter clears before it stores.
constexpr uint32_t SV_VALUE_FLAGS = SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK |
                                    SVf_OVERLOAD | SVf_UTF8 | SVf_IsUV;
// A value with none of these is modified without the modify check.
constexpr uint32_t SV_THINK_FIRST = SVf_READONLY | SVf_ROK | SVf_FAKE | SVf_UTF8;
// Magic summary bits.
constexpr uint32_t SV_MAGIC_FLAGS = SVs_GMG | SVs_SMG | SVs_RMG;
// The private value flags; each is its public flag shifted left by 8.
constexpr uint32_t SV_PRIVATE_OK = SVp_IOK | SVp_NOK | SVp_POK;
constexpr uint32_t SV_PUBLIC_OK = SVf_IOK | SVf_NOK | SVf_POK;

// ---- body access ------------------------------------------------------------
//
// Bodies of types 4 to 9 and 12 to 15 share the string, number, magic and
// stash fields at the same offsets; an integer-only (double-only) body pointer
// is set so that sv_iv (sv_nv) reaches its cell. A reference keeps its
// referent in the place of the string pointer.

inline PVMG* sv_body(SV* sv) { return static_cast<PVMG*>(sv->any); }  // [nojump]
inline char*& sv_pv(SV* sv) { return static_cast<PV*>(sv->any)->pv; }  // [nojump]
inline uint64_t& sv_cur(SV* sv) { return static_cast<PV*>(sv->any)->cur; }  // [nojump]
inline uint64_t& sv_len(SV* sv) { return static_cast<PV*>(sv->any)->len; }  // [nojump]
inline int64_t& sv_iv(SV* sv) { return static_cast<PVIV*>(sv->any)->iv; }  // [nojump]
inline uint64_t sv_uv(SV* sv) { return static_cast<uint64_t>(static_cast<PVIV*>(sv->any)->iv); }  // [nojump]
inline double& sv_nv(SV* sv) { return static_cast<PVNV*>(sv->any)->nv; }  // [nojump]
inline SV*& sv_rv(SV* sv) { return *static_cast<SV**>(sv->any); }  // [nojump] the first word of every body
inline MAGIC*& sv_magic_chain(SV* sv) { return static_cast<PVMG*>(sv->any)->magic; }  // [nojump]
inline HV*& sv_stash(SV* sv) { return static_cast<PVMG*>(sv->any)->stash; }  // [nojump]
inline SV* sv_refinc(SV* sv)  // [nojump]
{
    if (sv)
        sv->refcnt++;
    return sv;
}
// Whether releasing sv may run code (a destructor of what it refers to or
// holds, a magic method): the last reference to a reference or to a value
// of a kind with magic or contents. Plain numbers and strings cannot.
inline bool sv_release_may_run_code(const SV* sv)  // [nojump]
{
    return sv && sv->refcnt <= 1 && ((sv->flags & SVf_ROK) || sv_type(sv) >= SVt_PVMG);
}
// Any of the defined flags.
inline bool sv_ok(const SV* sv) { return (sv->flags & SVf_OK_ANY) != 0; }  // [nojump]
inline bool sv_is_immortal(PERLGCB* gcb, const SV* sv)  // [nojump]
{
    return sv == &gcb->sv_undef || sv == &gcb->sv_yes || sv == &gcb->sv_no;
}
// Freed heads in the sanitizer and fuzz builds (PRX_POISON_FREED_HEADS): a
// head that is freed is poisoned for AddressSanitizer and held back from
// reuse (a quarantine of the latest few thousand freed heads) before it goes
// back on the free list, so that a later touch of the freed value is a
// report where it happens. Code that looks at a head which may be freed by
// design (a borrowed slot, a value not counted, the pending list, a walk of
// the arenas) reads its flags through sv_head_flags, and reads nothing else
// of a freed one. sv_quarantine_empty gives every held head back to the
// free list, unpoisoned: before the arenas are freed, left to their pool or
// recorded for the start-up image. In other builds a freed head goes back
// at once; sv_head_flags is a plain read and sv_quarantine_empty does
// nothing.
#if PRX_POISON_FREED_HEADS
uint32_t sv_head_flags(const SV* sv);
void sv_quarantine_empty(PERLGCB* gcb);
#else
inline uint32_t sv_head_flags(const SV* sv) { return sv->flags; }  // [nojump]
inline void sv_quarantine_empty(PERLGCB*) {}  // [nojump]
#endif
inline bool sv_head_freed(const SV* sv) { return (sv_head_flags(sv) & SV_TYPE_MASK) == SVt_FREED; }  // [nojump]
// Whether the value is a string, not a reference, whose buffer is p with at
// least len bytes in use. sv may be a freed head (SVt_FREED), which is none.
inline bool sv_holds_buffer(SV* sv, const char* p, uint64_t len)  // [nojump]
{
    uint32_t type = sv_head_flags(sv) & SV_TYPE_MASK;
    return type >= SVt_PV && type <= SVt_PVLV && !(sv->flags & SVf_ROK) && sv_pv(sv) == p && sv_cur(sv) >= len;
}
// The text of a value: its buffer when POK, else the conversion.
char* sv_to_string(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]
inline char* sv_text(PERLGCB* gcb, SV* sv, uint64_t* len)  // [runs]
{
    if (sv->flags & SVf_POK) {
        *len = sv_cur(sv);
        return sv_pv(sv);
    }
    return sv_to_string(gcb, sv, len);
}

// ---- heads, bodies and arenas -----------------------------------------------

SV* sv_new_head(PERLGCB* gcb);  // [oom]
SV* sv_new_undef(PERLGCB* gcb, uint64_t size);  // [jumps]
int32_t sv_upgrade_body(PERLGCB* gcb, SV* sv, uint32_t type);  // [jumps]
void sv_arena_add_block(PERLGCB* gcb, void* block, uint32_t size, uint32_t flags);  // [nojump]
// After a release of many values, begun with live_before heads in use. The
// free list hands heads out last freed first: after a long array's release,
// in the array's order, which for values made among others (a map's rounds)
// is a head to a cache line. When the release gave back a quarter of the
// arenas' slots or more and the heads handed out next lie so apart, the
// list is relinked in the arenas' order, so that they lie side by side; the
// walk is O(slots), a few steps per head given back.
void sv_heads_released(PERLGCB* gcb, uint32_t live_before);  // [nojump]
void sv_release_object_refs(PERLGCB* gcb);  // [runs]
// The references pass of the object sweep again, for the objects that
// destructors made since; answers the references it let go of.
int32_t sv_release_later_object_refs(PERLGCB* gcb);  // [runs]
int32_t sv_release_all(PERLGCB* gcb);  // [runs]
void sv_arena_free_all(PERLGCB* gcb);  // [nojump]
void sv_dump_live_values(PERLGCB* gcb);  // [runs]
// A glob that goes: the subs and formats that name it (a sub's glob is
// named, not counted: caller, a call of an undefined sub, goto &sub read
// it) and the handles whose top-of-page or format glob it is ($^, $~, and
// write's look-up of NAME_TOP) forget it, so that none reads the freed glob.
void sv_forget_glob(PERLGCB* gcb, GV* gv);  // [nojump]

// ---- reference counting and destruction (sv_release is in prx.h) -------------

void sv_destroy_contents(PERLGCB* gcb, SV* sv);  // [runs]
// Destroys the values whose release waited while a live argument stack held
// them (sv_release) and that none holds now; with all, every one of them
// (destruction, when the stacks are gone). Cheap when none waits or none
// can have left the stacks since the last look. May run destructors.
void sv_release_waiting(PERLGCB* gcb, bool all = false);  // [runs]
// Destroys the values at a count of 0 that an exit out of their destruction
// left half done and that no list keeps (the list of values waiting to be
// destroyed could not grow: memory ran out); answers how many it found.
// For the end of destruction, once its sweeps have released every value.
int32_t sv_destroy_stranded(PERLGCB* gcb);  // [runs]
// Whether any value waits: the test made before sv_release_waiting where a
// statement, a run or an unwinding ends.
inline bool sv_values_waiting(const PERLGCB* gcb)  // [nojump]
{
    return (gcb->stack_waiting_count | gcb->stack_waiting_unlisted) != 0;
}
void del_backref(PERLGCB* gcb, SV* sv);  // [jumps]
// sv_release of a value that holds no reference, no magic and no class (a
// string or a number the interpreter's own code made and never handed
// out): the last reference frees its buffer, body and head, and runs no
// code. Any other value is a panic.
void sv_release_plain(PERLGCB* gcb, SV* sv);  // [jumps]
void sv_drop_reference(PERLGCB* gcb, SV* sv);  // [runs]
void sv_release_object_ref(PERLGCB* gcb, SV* sv);  // [runs]
void sv_replace(PERLGCB* gcb, SV* sv, SV* nsv);  // [runs]

// ---- assignment and setters -------------------------------------------------

// The value's flags after its string was stored: a plain string now, every
// other value flag gone (the UTF-8 mark too, unless utf8 sets it again).
inline void sv_flag_plain_string(SV* sv, bool utf8 = false)  // [nojump]
{
    sv->flags = (sv->flags & ~SV_VALUE_FLAGS) | SVf_POK | SVp_POK | (utf8 ? SVf_UTF8 : 0u);
}

// sv_set_bytes without any of its steps but the copy, where none of them
// would do anything: a string value with a buffer longer than len, that
// needs no look before it is modified (not read-only, no reference, no
// UTF-8 mark, no offset) and that taint would not mark. copy(to, from, len)
// moves the bytes (the caller's choice of copy for its lengths); the NUL,
// the length and the flags are as sv_set_bytes leaves them. Never jumps;
// false when the value does not qualify, and nothing changed.
template <class Copy>
[[gnu::always_inline]] inline bool sv_set_bytes_in_place(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t len,
                                                         Copy&& copy)  // [nojump]
{
    if (sv && sv_type(sv) >= SVt_PV && !(sv->flags & (SV_THINK_FIRST | SVf_OOK)) && sv_pv(sv) && sv_len(sv) > len &&
        !(gcb->tainting && gcb->tainted)) [[likely]] {
        char* pv = sv_pv(sv);
        copy(pv, ptr, len);
        pv[len] = 0;
        sv_cur(sv) = len;
        sv_flag_plain_string(sv);
        return true;
    }
    return false;
}

void sv_make_modifiable(PERLGCB* gcb, SV* sv);  // [runs]
void sv_glob_to_plain(PERLGCB* gcb, SV* sv);  // [runs]
void sv_assign(PERLGCB* gcb, SV* dst, SV* src);  // [runs]
void sv_set_int(PERLGCB* gcb, SV* sv, int64_t value);  // [runs]
void sv_set_int_with_magic(PERLGCB* gcb, SV* sv, int64_t value);  // [runs]
void sv_set_uint(PERLGCB* gcb, SV* sv, uint64_t value);  // [runs]
void sv_set_uint_with_magic(PERLGCB* gcb, SV* sv, uint64_t value);  // [runs]
void sv_set_double(PERLGCB* gcb, SV* sv, double value);  // [runs]
void sv_set_double_with_magic(PERLGCB* gcb, SV* sv, double value);  // [runs]
void sv_set_bytes(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t len);  // [runs]
// sv_set_bytes for a value just made with a string body and no buffer (no
// value flag, nothing to check or undo): the bytes and a NUL in a buffer of
// room bytes (at least len + 1), as the setter leaves them, taint step
// included.
void sv_set_fresh_bytes(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t len, uint64_t room);  // [jumps]
void sv_set_bytes_with_magic(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t len);  // [runs]
void sv_set_cstring(PERLGCB* gcb, SV* sv, const char* ptr);  // [runs]
void sv_set_cstring_with_magic(PERLGCB* gcb, SV* sv, const char* ptr);  // [runs]
void sv_adopt_buffer(PERLGCB* gcb, SV* sv, char* ptr, uint64_t len);  // [runs]
void sv_adopt_buffer_with_magic(PERLGCB* gcb, SV* sv, char* ptr, uint64_t len);  // [runs]
void sv_set_int_text(PERLGCB* gcb, SV* sv, int64_t value);  // [runs]
void sv_set_int_text_with_magic(PERLGCB* gcb, SV* sv, int64_t value);  // [runs]

// ---- string conversion ------------------------------------------------------
//
// Callers test POK first and read the buffer themselves (sv_text).

char* sv_to_string_no_length(PERLGCB* gcb, SV* sv);  // [runs]
char* sv_to_string_entry(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]
char* sv_to_string_entry_b(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]
char* sv_force_string(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]

// ---- numeric conversion, truth and increment --------------------------------

// Number classes of sv_number_class.
enum : uint32_t {
    NUMCLASS_INT = 0x01,       // leading digits suit the text-to-integer conversion
    NUMCLASS_DOUBLE = 0x02,    // needs the text-to-double conversion
    NUMCLASS_NOT_INT = 0x04,   // decimal point, exponent or more than 19 digits
    NUMCLASS_NEG = 0x08,       // leading minus
    NUMCLASS_INF = 0x10,       // an infinity
};
int64_t sv_to_int(PERLGCB* gcb, SV* sv);  // [runs]
uint64_t sv_to_uint(PERLGCB* gcb, SV* sv);  // [runs]
double sv_to_double(PERLGCB* gcb, SV* sv);  // [runs]
uint32_t sv_number_class(PERLGCB* gcb, SV* sv);  // [runs]
bool sv_is_true(PERLGCB* gcb, SV* sv);  // [runs]
void sv_increment(PERLGCB* gcb, SV* sv);  // [runs]
void sv_decrement(PERLGCB* gcb, SV* sv);  // [runs]
// ++ and -- as the hot ops take them: a value whose only public number is a
// signed integer short of the interpreter's bound it steps towards moves in
// place; every other value (the bounds, where it goes on as a double, among
// them) takes sv_increment or sv_decrement.
inline void sv_increment_fast(PERLGCB* gcb, SV* sv)  // [runs]
{
    if ((sv->flags & (SVf_IOK | SVf_NOK | SVf_POK | SVf_IsUV)) == SVf_IOK && sv_iv(sv) < 2147483647) {
        sv_iv(sv) += 1;
        sv->flags &= ~(SVp_NOK | SVp_POK);
    } else {
        sv_increment(gcb, sv);
    }
}
inline void sv_decrement_fast(PERLGCB* gcb, SV* sv)  // [runs]
{
    if ((sv->flags & (SVf_IOK | SVf_NOK | SVf_POK | SVf_IsUV)) == SVf_IOK && sv_iv(sv) > -2147483648LL) {
        sv_iv(sv) -= 1;
        sv->flags &= ~(SVp_NOK | SVp_POK);
    } else {
        sv_decrement(gcb, sv);
    }
}
int64_t sv_int_value(PERLGCB* gcb, SV* sv);  // [runs]
uint64_t sv_uint_value(PERLGCB* gcb, SV* sv);  // [runs]
double sv_double_value(PERLGCB* gcb, SV* sv);  // [runs]
// A wide integer narrowed to the interpreter's 32-bit range, saturating at
// its bounds: cutting it to 32 bits would wrap to another number.
constexpr int32_t int32_saturated(int64_t v)  // [nojump]
{
    // In range when its low 32 bits, widened again, give it back.
    if (static_cast<int32_t>(v) == v) [[likely]]
        return static_cast<int32_t>(v);
    return v < 0 ? INT32_MIN : INT32_MAX;
}
// The signed integer of a value as an index, offset or length in the
// interpreter's 32-bit range. sv_to_int's result can be wider (a double past
// 2**31 caches an unsigned field of up to 32 bits, the 64-bit unpack letters
// fill all 64): it saturates rather than name another place.
inline int32_t sv_to_int32(PERLGCB* gcb, SV* sv)  // [runs]
{
    return int32_saturated((sv->flags & SVf_IOK) ? sv_iv(sv) : sv_to_int(gcb, sv));
}
// Whether a value whose integer v (as sv_to_int32 reads it) lies at or
// beyond a 32-bit bound has a number past the range.
bool sv_int32_bound_passed(SV* sv, int64_t v);  // [nojump]
// As sv_to_int32, and *past tells whether the value's number lies beyond the
// range, so that the bound stands for another place than the one it names.
inline int32_t sv_to_int32_checked(PERLGCB* gcb, SV* sv, bool* past)  // [runs]
{
    int64_t v = (sv->flags & SVf_IOK) ? sv_iv(sv) : sv_to_int(gcb, sv);
    *past = (v >= INT32_MAX || v <= INT32_MIN) && sv_int32_bound_passed(sv, v);
    return int32_saturated(v);
}

// ---- string buffer and comparison -------------------------------------------

// The largest string buffer, terminator included: strings are copied and
// moved with 32-bit byte counts, so a longer one could not be. A larger size
// asked of sv_grow_buffer takes the memory wrappers' failure, as a block
// the pool cannot give does.
constexpr uint64_t SV_BUFFER_MAX = INT32_MAX;
char* sv_grow_buffer(PERLGCB* gcb, SV* sv, uint64_t size);  // [runs]
// The size to grow a string to that is built up piece by piece (appends,
// insertions, vec): what it needs, and once the value owns a buffer at
// least half as much again (never past SV_BUFFER_MAX when what it needs
// fits), so that each byte is copied a bounded number of times however many
// pieces come. sv_grow_buffer itself takes sizes as they are asked.
inline uint64_t sv_growth_size(SV* sv, uint64_t need)  // [nojump]
{
    uint64_t owned = sv_type(sv) >= SVt_PV ? sv_len(sv) : 0;
    uint64_t grown = owned + owned / 2;
    if (grown > SV_BUFFER_MAX)
        grown = SV_BUFFER_MAX;
    return owned && grown > need ? grown : need;
}
int32_t sv_undo_offset(PERLGCB* gcb, SV* sv);  // [nojump]
void sv_chop_front(PERLGCB* gcb, SV* sv, const char* new_start);  // [runs]
void sv_insert(PERLGCB* gcb, SV* sv, uint64_t offset, uint64_t len, const char* little, uint64_t littlelen);  // [runs]
void sv_append_bytes(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t len);  // [runs]
void sv_append_cstring(PERLGCB* gcb, SV* sv, const char* ptr);  // [runs]
// Appends n bytes of byte text to a UTF-8 value, each as the character it
// stands for.
void sv_append_bytes_as_utf8(PERLGCB* gcb, SV* sv, const char* ptr, uint64_t n);  // [runs]
void sv_append_sv(PERLGCB* gcb, SV* dst, SV* src);  // [runs]
void sv_append_sv_with_magic(PERLGCB* gcb, SV* dst, SV* src);  // [runs]
void sv_pos_char_to_byte(PERLGCB* gcb, SV* sv, int32_t* offset, int32_t* len);  // [runs]
int32_t sv_strings_equal(PERLGCB* gcb, SV* a, SV* b);  // [runs]
int32_t sv_compare_strings(PERLGCB* gcb, SV* a, SV* b);  // [runs]
// Whether reading sv may run program text (a tied value's fetch, an
// overloaded conversion), which may change any other value, free its buffer
// or drop the last reference to it.
inline bool sv_runs_code_when_read(const SV* sv) { return (sv->flags & (SVs_GMG | SVf_OVERLOAD)) != 0; }  // [nojump]
// Whether reading one of n values may (sv_runs_code_when_read).
inline bool sv_any_runs_code_when_read(SV* const* values, int32_t n)  // [nojump]
{
    for (int32_t i = 0; i < n; i++)
        if (values[i] && sv_runs_code_when_read(values[i]))
            return true;
    return false;
}
// Whether reading sv, or one of n values, may run program text: its magic,
// its overloading, or a warning's hook when the program has one (a warning
// that a read gives, of an undefined value or a string that is no number,
// runs the hook, which may drop what the op uses). For one value, most
// reads run none, and the test says so: the road without code runs straight
// through (a hash key's read).
inline bool sv_read_runs_code(PERLGCB* gcb, const SV* sv)  // [nojump]
{
    return __builtin_expect(sv_runs_code_when_read(sv), 0) || __builtin_expect(gcb->warn_hook != nullptr, 0);
}
inline bool sv_reading_runs_code(PERLGCB* gcb, SV* const* values, int32_t n)  // [nojump]
{
    return sv_any_runs_code_when_read(values, n) || gcb->warn_hook;
}
// Holds the n values and the container (when given and live) for the
// statement: sv_hold_while_read's hold, once it is due.
void sv_hold_for_reads(PERLGCB* gcb, SV* container, SV** values, int32_t n);  // [oom]
// When reading one of n values may run program text
// (sv_reading_runs_code), holds them and the container for the statement,
// so that the text may change what the op still uses but not free it.
// Answers whether it did. The test is made in line: most reads run no code.
inline bool sv_hold_while_read(PERLGCB* gcb, SV* container, SV** values, int32_t n)  // [oom]
{
    if (!sv_reading_runs_code(gcb, values, n))
        return false;
    sv_hold_for_reads(gcb, container, values, n);
    return true;
}
// What sv_read_each_once makes of a value whose reading runs program text.
enum class ReadOnce : uint8_t {
    number,  // its integer
    text,    // its string
    value,   // a copy (a tied value's fetched value; a reference stays one)
};
// Replaces each of n values by a temporary read from it once, in order, so
// that the op's later reads run no program text and see every value as it
// was when its turn came. The values must be held first
// (sv_hold_while_read).
void sv_read_each_once(PERLGCB* gcb, SV** values, int32_t n, ReadOnce kind);  // [runs]
// A copy of n bytes in a temporary value: text that must outlive code that
// may free the buffer it lies in.
const char* sv_kept_text(PERLGCB* gcb, const char* text, uint64_t n);  // [runs]
// Compiles sv in place into a search string for index: its text (converted
// once), a PVBM body with room for boyer_moore_compile's tables, the tables,
// and the 'B' magic whose set undoes the compile. flags: the low byte is
// stored; BM_TAIL_FLAGS (prxsearch.h) appends a newline and marks the
// string tail-marked.
void boyer_moore_prepare(PERLGCB* gcb, SV* sv, uint32_t flags);  // [runs]

// ---- UTF-8 values -----------------------------------------------------------

bool sv_convert_to_bytes(PERLGCB* gcb, SV* sv, int32_t fail_ok);  // [runs]
// Upgrade for reading or comparing: a string with no byte above 0x7F stays
// a byte string.
void sv_convert_to_utf8(PERLGCB* gcb, SV* sv);  // [runs]
// Upgrade of a value about to receive UTF-8 text (an insertion, an append):
// it becomes a UTF-8 string, flag included, even when all its bytes are
// ASCII, so that what it receives is read as characters. A value that is not
// a plain string is first made one, as the write would.
void sv_become_utf8(PERLGCB* gcb, SV* sv);  // [runs]
void sv_encode_utf8(PERLGCB* gcb, SV* sv);  // [runs]
bool sv_mark_utf8_if_valid(PERLGCB* gcb, SV* sv);  // [runs]
uint64_t sv_byte_length(PERLGCB* gcb, SV* sv);  // [runs]
uint64_t sv_char_length(PERLGCB* gcb, SV* sv);  // [runs]
void sv_pos_b2u(PERLGCB* gcb, SV* sv, int32_t* offset);  // [runs]
// The same for the byte offset of sv's pos record mg (a pos read): the
// count goes on from the place of sv's text the last count of it reached
// (PERLGCB utf8_pos_*), and leaves the place it reaches there.
int32_t sv_pos_b2u_known(PERLGCB* gcb, SV* sv, const MAGIC* mg, int32_t offset);  // [runs]
// The known place of the text s of len bytes, the string of the value whose
// pos record is mg, when it is at or before offset: its byte offset and the
// characters before it.
bool utf8_pos_place(PERLGCB* gcb, const MAGIC* mg, const char* s, uint64_t len, int32_t offset, int32_t* bytes,
                    int32_t* chars);  // [nojump]
// Counts the characters of that text before offset (one that straddles it
// counted) from its known place, or from its start, and makes the place
// reached the known one; false, knowing nothing more, when a character on
// the way is not well formed (or decodes to 0 from more than one byte).
bool utf8_pos_walk(PERLGCB* gcb, const MAGIC* mg, const char* s, uint64_t len, int32_t offset,
                   int32_t* chars);  // [nojump]
// The byte offset of character offset chars (not negative) of that text,
// the end for one past it, found from the known place when it is at or
// before it, else from the start, and made the known place; false, knowing
// nothing more, when a character on the way is not well formed.
bool utf8_pos_seek(PERLGCB* gcb, const MAGIC* mg, const char* s, uint64_t len, int64_t chars,
                   int32_t* bytes);  // [nojump]
// The text of the value whose pos record is mg is no longer known.
void utf8_pos_forget(PERLGCB* gcb, const MAGIC* mg);  // [nojump]

// ---- formatted output -------------------------------------------------------
//
// Arguments come from the list (args not null) or from the array of values.

void sv_format_append(PERLGCB* gcb, SV* sv, const char* pat, uint64_t patlen, va_list* args, SV** svargs,
                      int32_t svmax);  // [runs]
void sv_format_set(PERLGCB* gcb, SV* sv, const char* pat, uint64_t patlen, va_list* args, SV** svargs,
                   int32_t svmax);  // [runs]
// Sets sv to the expansion of the pattern value's text over the values; the
// pattern's literal text is UTF-8 when the pattern value is.
void sv_format_values(PERLGCB* gcb, SV* sv, SV* pattern, SV** svargs, int32_t svmax);  // [runs]
void sv_append_formatted(PERLGCB* gcb, SV* sv, const char* pat, ...);  // [runs]
void sv_set_formatted(PERLGCB* gcb, SV* sv, const char* pat, ...);  // [runs]
SV* sv_new_formatted(PERLGCB* gcb, const char* pat, ...);  // [runs]
SV* sv_new_formatted_va(PERLGCB* gcb, const char* pat, va_list* args);  // [runs]
SV* sv_new_formatted_no_interp(const char* pat, ...);  // [runs]

// ---- magic attachment -------------------------------------------------------

void sv_add_magic(PERLGCB* gcb, SV* sv, SV* obj, int how, const char* name, int32_t namlen);  // [jumps]
int32_t sv_remove_magic(PERLGCB* gcb, SV* sv, int type);  // [runs]

// ---- constructors, temporaries and references -------------------------------

SV* sv_new_from_cstring(PERLGCB* gcb, const char* ptr, uint64_t len);  // [jumps]
SV* sv_new_from_bytes(PERLGCB* gcb, const char* ptr, uint64_t len);  // [jumps]
SV* sv_new_from_double(PERLGCB* gcb, double value);  // [jumps]
SV* sv_new_from_int(PERLGCB* gcb, int64_t value);  // [jumps]
SV* sv_new_from_uint(PERLGCB* gcb, uint64_t value);  // [jumps]
SV* sv_new_reference(PERLGCB* gcb, SV* referent);  // [jumps]
SV* sv_new_reference_adopting(PERLGCB* gcb, SV* referent);  // [jumps]
SV* sv_new_copy(PERLGCB* gcb, SV* src);  // [runs]
SV* sv_new_temporary(PERLGCB* gcb);  // [oom]
SV* sv_new_temporary_copy(PERLGCB* gcb, SV* src);  // [runs]
SV* sv_make_temporary(PERLGCB* gcb, SV* sv);  // [oom]
SV* sv_make_ref_to_new(PERLGCB* gcb, SV* rv, const char* classname);  // [runs]
SV* sv_bless_referent(PERLGCB* gcb, SV* rv, HV* stash);  // [runs]
const char* sv_referent_type_name(PERLGCB* gcb, SV* sv, int32_t ob);  // [nojump]
int32_t sv_is_object_ref(PERLGCB* gcb, SV* sv);  // [runs]

// ---- taint ------------------------------------------------------------------

void sv_mark_tainted(PERLGCB* gcb, SV* sv);  // [jumps]
bool sv_is_tainted(PERLGCB* gcb, SV* sv);  // [nojump]
void sv_clear_taint(PERLGCB* gcb, SV* sv);  // [nojump]
void taint_check_dependency(PERLGCB* gcb, const char* f, const char* s);  // [runs]
void taint_check_environment(PERLGCB* gcb);  // [runs]

// ---- record reading, reset, code conversion and the accessor entries ----------

char* sv_read_record(PERLGCB* gcb, SV* sv, PrxStream stream, int32_t append);  // [runs]
void sv_reset_by_letters(PERLGCB* gcb, const char* letters, HV* stash);  // [runs]
CV* sv_to_code(PERLGCB* gcb, SV* sv, HV** stash_out, GV** gv_out, int32_t create);  // [runs]
// The numeric value of a version string from the ordinals of its
// characters (the source front end's number scanner).
double sv_version_number(PERLGCB* gcb, SV* sv);  // [runs]
void warn_uninitialized(PERLGCB* gcb);  // [runs]
char* sv_string_value(PERLGCB* gcb, SV* sv);  // [runs]
char* sv_string_value_b(PERLGCB* gcb, SV* sv);  // [runs]
char* sv_string_value_len(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]
char* sv_string_value_len_b(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]
char* sv_string_value_len_c(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]
char* sv_utf8_string_value(PERLGCB* gcb, SV* sv);  // [runs]
char* sv_utf8_string_value_len(PERLGCB* gcb, SV* sv, uint64_t* len);  // [runs]
