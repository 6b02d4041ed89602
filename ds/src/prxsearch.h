// String search on bytes: copying to a delimiter, plain substring search,
// the Boyer-Moore compile and search of fixed strings, the search through
// the study tables, and the case-blind comparison through the fold table.
#pragma once

#include <cstring>

#include "prx.h"

struct re_accel;
struct re_set_literal;

// A set of bytes made of at most three ranges: byte c is in it when
// c - lo[i] <= span[i] (unsigned) for some i < count.
struct ByteRanges {
    int32_t count;
    uint8_t lo[3];
    uint8_t span[3];
    bool exact;  // every span is 0: each range is one byte (false tells nothing)
};

// Low 4 bits of the compile flags of boyer_moore_compile: the string ends
// with a newline and is marked TAIL.
constexpr uint32_t BM_TAIL_FLAGS = 15;
// Bytes a search string of three bytes or more takes after its text once
// boyer_moore_compile has run: a NUL, the flags byte, the 256-byte skip
// table and the offsets of the three bytes its scan tests (the rarest pair
// and a third, rare_byte_third).
constexpr uint64_t BM_TABLE_ROOM = 2 + 256 + 12;
// Lowest bit of the search flags of boyer_moore_search: multi-line.
constexpr uint32_t BM_MULTILINE = 1;

// Copies from [from, fromend) to [to, toend) up to an unescaped delim; "\"
// before delim is dropped. Bytes are written while there is room, a 0
// after them when room is left; *count gets every byte that would have been
// written. Returns the delimiter's position in the source, or fromend.
const char* copy_to_delimiter(PERLGCB* gcb, char* to, const char* toend, const char* from, const char* fromend,
                              int32_t delim, int32_t* count);  // [nojump]
// First occurrence of needle in haystack (both terminated), or none; an
// absent or empty needle yields the haystack.
const char* str_find(PERLGCB* gcb, const char* haystack, const char* needle);  // [nojump]
// First (last) occurrence of [little, lend) in [big, bend), or none. An empty
// needle yields big (bend).
const char* mem_find(PERLGCB* gcb, const char* big, const char* bend, const char* little, const char* lend);  // [nojump]
const char* mem_find_last(PERLGCB* gcb, const char* big, const char* bend, const char* little, const char* lend);  // [nojump]
// Compiles sv in place into a search string: sv is a string value of body
// PVBM whose text is the string (a tail-marked one ends with its newline),
// with room after it for BM_TABLE_ROOM bytes when it has three bytes or
// more. Stores the low byte of flags, the skip table, the rarest byte and
// pair, and marks the value valid (BM_TAIL_FLAGS: tail-marked too).
// lazily: the skip table is left to the first search that falls back to it
// (most searches end in the rare-pair scan), for a string never assigned.
void boyer_moore_compile(PERLGCB* gcb, SV* sv, uint32_t flags, bool lazily);  // [jumps]
// Makes *slot a new search string of the len bytes at text (BM_TAIL_FLAGS:
// with a newline after them), compiled lazily: the pattern optimiser's
// substrings. The value is in the slot before anything allocates, so that
// the slot's owner frees it whichever way the making ends.
void boyer_moore_make(PERLGCB* gcb, SV** slot, const char* text, uint64_t len, uint32_t flags);  // [jumps]
// First occurrence of the search string little (a string value: POK) in
// [big, bend), with the TAIL rules, through its tables when it is prepared;
// flags: BM_MULTILINE.
char* boyer_moore_search(PERLGCB* gcb, char* big, char* bend, SV* little, uint32_t flags);  // [nojump]
// index's search: the first occurrence in [big, bend) of any value little,
// whose text the caller has read (sv_text: text, len bytes), so that
// nothing of the value is converted twice. A string value is searched as
// boyer_moore_search does (its table when it is a prepared constant).
char* boyer_moore_search_value(PERLGCB* gcb, char* big, char* bend, SV* little, const char* text, uint64_t len);  // [nojump]
// boyer_moore_search's search of a prepared string (valid, three bytes or
// more: needle, its len bytes, then its flags byte and tables) once its
// cases have passed it on, in [big, bend) with bend - big >= len: the pair
// scan, then the skip table, then a tail-marked string's place at the end.
// For a caller that knows the cases' answer from the string alone.
char* boyer_moore_search_long(char* big, char* bend, const char* needle, int64_t len);  // [nojump]
// The finder's search of a prepared substring in [from, to): none when the
// range is empty. Under the interpreter's multi-line flag a tail-marked
// substring may also stand before any newline, not only at the end.
inline const char* search_prepared(PERLGCB* gcb, const char* from, const char* to, SV* little)  // [nojump]
{
    if (from > to)
        return nullptr;
    return boyer_moore_search(gcb, const_cast<char*>(from), const_cast<char*>(to), little,
                              gcb->multiline ? BM_MULTILINE : 0);
}
struct re_class_nibbles;
// The nibble tables of the class whose members are the bits of bitmap (bit
// c of byte c / 8), into t's lo and hi; false when its rows hold more than
// eight different sets, which the tables cannot tell apart.
bool class_nibbles_make(const uint8_t* bitmap, re_class_nibbles* t);  // [nojump]
// The end of the run of t's class from scan, sixteen bytes at a time while
// sixteen are left before limit: the first byte outside the class, or
// where fewer than sixteen are left, from which the caller goes on a byte
// at a time; null on a processor without SSSE3.
const char* class_nibble_run(const char* scan, const char* limit, const re_class_nibbles* t);  // [nojump]
// For tests: the searches take at most this many of the processor's vector
// levels beyond SSE2 (0: SSE2 alone, 1: SSSE3, 2: AVX2, 3: AVX-512, the
// most), so that each road runs where the processor has a higher one.
void search_vector_level_cap(int32_t beyond_sse2);  // [nojump]
// Whether search_plain may take a substring whose rarest byte is c: one
// rarer than the common lower-case letters of text, which the platform's
// byte search then finds fastest (as boyer_moore_search judges it).
bool search_plain_rare(uint8_t c);  // [nojump]
// search_prepared for the finder's check substring when its plan says
// plain (three bytes or more, no tail mark, a rare byte): its leftmost
// occurrence in [from, to), by the platform's search for the rarest byte,
// the second rarest at its offset, then the whole. The bytes and offsets
// come from the plan, so that none of boyer_moore_search's cases are
// decided again; should the rarest byte prove common in this subject, the
// rest of the range goes to boyer_moore_search, whose answer is the same
// leftmost occurrence.
template <class Plan>
inline const char* search_plain(PERLGCB* gcb, const char* from, const char* to, SV* little, const Plan& plan)  // [nojump]
{
    const int64_t len = plan.length;
    if (to - from < len)
        return nullptr;
    const char* needle = plan.text;
    const int64_t o1 = plan.rare_o1, o2 = plan.rare_o2;
    const char a = needle[o1], b = needle[o2];
    const char* last = to - len;  // the last start
    const char* p = from;
    for (int32_t hits = 0; hits < 8; hits++) {
        const void* hit = std::memchr(p + o1, a, static_cast<size_t>(last - p + 1));
        if (!hit)
            return nullptr;
        const char* q = static_cast<const char*>(hit) - o1;
        if (q[o2] == b && std::memcmp(q, needle, static_cast<size_t>(len)) == 0)
            return q;
        p = q + 1;
        if (p > last)
            return nullptr;
    }
    return search_prepared(gcb, p, to, little);
}
// The finder's check substring in [from, to) as its plan says to look for
// it: search_plain when the plan is plain, boyer_moore_search_long when the
// plan says that boyer_moore_search would go there (long), else
// search_prepared.
template <class Plan>
[[gnu::always_inline]] inline const char* search_check(PERLGCB* gcb, const char* from, const char* to, SV* check, const Plan& plan)  // [nojump]
{
    if (plan.plain)
        return search_plain(gcb, from, to, check, plan);
    if (plan.long_search)
        return to - from < plan.length ? nullptr
                                       : boyer_moore_search_long(const_cast<char*>(from), const_cast<char*>(to),
                                                                 plan.text, plan.length);
    return search_prepared(gcb, from, to, check);
}
// Search of a compiled string in the studied value through the study tables.
// *old_pos: -1 to start, then the chain position of the last match.
char* study_find(PERLGCB* gcb, SV* big, SV* little, int32_t start_shift, int32_t end_shift, int32_t* old_pos,
                 int32_t last);  // [nojump]
// 0 when every byte of a equals b's byte or its fold, else 1.
int32_t mem_casecmp(PERLGCB* gcb, const char* a, const char* b, int32_t len);  // [nojump]

// Rarity of each byte value: a lower entry is a rarer byte.
extern const uint8_t byte_frequency_table[256];

// The first start p in [from, last] at which the byte at p + o1 is a1 or
// a2 and the byte at p + o2 is b1 or b2 (pass a byte twice for an exact
// test); -1 when there is none. Every byte at last + o1 and last + o2 must
// be readable. Sixteen starts a step where the platform has SSE2, 32 where
// the processor has AVX2; nothing outside [big + from, big + last + the
// higher offset] is read.
int64_t find_byte_pair(const char* big, int64_t from, int64_t last, int64_t o1, uint8_t a1, uint8_t a2, int64_t o2,
                       uint8_t b1, uint8_t b2);  // [nojump]
// The two rarest offsets of [s, s + len) (len >= 1) by byte_frequency_table,
// with a byte's fold counted by the rarer of the two when fold is given;
// *o1 != *o2 when len >= 2.
void rare_byte_pair(const uint8_t* s, int64_t len, const uint8_t* fold, int64_t* o1, int64_t* o2);  // [nojump]
// The third byte an exact literal of len bytes (three or more) is scanned
// by beside its rarest pair o1, o2: its last that is neither, so that a
// pair common in the subject seldom makes a candidate. Chosen once, where
// the pair is.
inline int64_t rare_byte_third(int64_t len, int64_t o1, int64_t o2)  // [nojump]
{
    int64_t o3 = len - 1;
    while (o3 == o1 || o3 == o2)
        o3--;
    return o3;
}
// The first q in [from, end) at which one literal of the set of a
// (re_accel) stands whole before end, or -1, each candidate compared whole
// (case-blind through fold for a folded literal). A set of one literal is
// searched by its byte pair (find_byte_pair); a larger one, where the
// processor has SSSE3 and the set does not ask for its pairs
// (re_accel::set_pairs), by the nibble tables of the literals' leading
// bytes, sixteen positions a step whatever the count of literals; else by
// find_literal_set_pairs. Nothing outside [big + from, big + end) is read.
int64_t find_literal_set(const char* big, int64_t from, int64_t end, const re_accel* a, const uint8_t* fold);  // [nojump]
// The first q in [from, end) at which the literal l of a (one of its set,
// or its runs' literal; its bytes in a->text) stands whole before end, or
// -1, as find_literal_set finds a set of one literal.
int64_t find_accel_literal(const char* big, int64_t from, int64_t end, const re_accel* a, const re_set_literal& l,
                           const uint8_t* fold);  // [nojump]
// The same by each literal's byte pair, sixteen positions a step where the
// platform has SSE2.
int64_t find_literal_set_pairs(const char* big, int64_t from, int64_t end, const re_accel* a, const uint8_t* fold);  // [nojump]

// The ranges of the 256-bit bitmap (bit c of byte c / 8); false when it
// needs more than three (or is empty).
bool byte_ranges_of(const uint8_t* bitmap, ByteRanges* r);  // [nojump]
// Whether byte c is in the ranges.
inline bool byte_in_ranges(uint8_t c, const ByteRanges* r)  // [nojump]
{
    switch (r->count) {
    case 0: return false;
    case 1: return static_cast<uint8_t>(c - r->lo[0]) <= r->span[0];
    case 2:
        return static_cast<uint8_t>(c - r->lo[0]) <= r->span[0] || static_cast<uint8_t>(c - r->lo[1]) <= r->span[1];
    default:
        return static_cast<uint8_t>(c - r->lo[0]) <= r->span[0] || static_cast<uint8_t>(c - r->lo[1]) <= r->span[1] ||
               static_cast<uint8_t>(c - r->lo[2]) <= r->span[2];
    }
}
// The first position in [p, to) whose byte is in the ranges (want) or not
// in them (!want), or to. Sixteen bytes a step where the platform has SSE2.
const char* find_byte_ranges(const char* p, const char* to, const ByteRanges* r, bool want);  // [nojump]
