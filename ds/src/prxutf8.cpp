// UTF-8 encoding and decoding of the interpreter's extended UTF-8, buffer
// conversions between bytes and UTF-8, and UTF-16 to UTF-8.
#include "prxutf8.h"

#include <cstdio>
#include <cstring>

#include "prxmsg.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxsv.h"

namespace {

// Sequence length for each possible lead byte, computed at compile time from utf8_skip_of. It is
// wrapped in a struct because a constexpr function cannot return a bare array.
struct SkipTable {
    uint8_t v[256];
};
constexpr SkipTable make_skip_table()
{
    SkipTable t{};
    for (unsigned b = 0; b < 256; b++)
        t.v[b] = utf8_skip_of(static_cast<uint8_t>(b));
    return t;
}
constexpr SkipTable SKIP = make_skip_table();

inline bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }
// The range leaves out 0xFE and 0xFF, the leads of the 7-byte and 13-byte forms. decode handles
// those two on their own, and utf8_check_char refuses them.
inline bool is_start(uint8_t b) { return b >= 0xC0 && b <= 0xFD; }

// The malformation reasons of utf8_decode (Utf8Malformation::reason).
enum Reason { NONE, EMPTY, CONTINUATION, NON_CONTINUATION, FE_FF, SHORT, OVERFLOW, SURROGATE, BOM, LONG, FFFF };

void warn_malformed(PERLGCB* gcb, const Utf8Malformation& m)
{
    char text[UTF8_MALFORMATION_TEXT];
    // With the warning category off no text is built and nothing is issued. The text goes through
    // "%s" so that a percent sign in an operator description is not read as a format.
    if (utf8_malformation_text(gcb, m, text))
        category_warning(gcb, WARN_UTF8, "%s", text);
}

// The decoder: a malformation it does not allow goes into *note, whose
// reason stays NONE otherwise; under UTF8_ALLOW_LONG none is noted.
[[gnu::always_inline]] inline uint64_t decode(const uint8_t* s, uint64_t curlen, int64_t* retlen, uint32_t flags,
                                              Utf8Malformation* note)
{
    // Stays 0 until the lead byte has been classified. A malformation found before that reports a
    // length of 1, a later one the full length the lead byte promised.
    int64_t expectlen = 0;
    Reason reason;
    uint64_t a = 0, b = 0;
    if (curlen == 0) {
        if (flags & UTF8_ALLOW_EMPTY) {
            if (retlen)
                *retlen = 0;
            return 0;
        }
        reason = EMPTY;
        goto malformed;
    }
    {
        // The block keeps these locals out of scope at the malformed label; C++ forbids a goto
        // that jumps past their initialization.
        uint64_t uv = s[0];
        if (uv < 0x80) {
            if (retlen)
                *retlen = 1;
            return uv;
        }
        if (is_continuation(s[0]) && !(flags & UTF8_ALLOW_CONTINUATION)) {
            reason = CONTINUATION;
            a = s[0];
            goto malformed;
        }
        // The second byte is tested before the length is known, so E2 41 reports length 1 and the
        // caller resumes at 41. In E2 82 41 the loop below finds the fault and the length reported
        // is 3.
        if (is_start(s[0]) && curlen > 1 && !is_continuation(s[1]) && !(flags & UTF8_ALLOW_NON_CONTINUATION)) {
            reason = NON_CONTINUATION;
            a = s[1];
            b = s[0];
            goto malformed;
        }
        if ((uv == 0xFE || uv == 0xFF) && !(flags & UTF8_ALLOW_FE_FF)) {
            reason = FE_FF;
            a = uv;
            goto malformed;
        }
        int64_t len;
        // The first clear bit from 0x20 downward gives the length, and the mask keeps the payload
        // bits of the lead. For 0xE2, 0x20 is set and 0x10 is clear, so the length is 3 and uv
        // starts at 2. The leads 0xFE and 0xFF carry no payload.
        if (!(uv & 0x20)) {
            len = 2;
            uv &= 0x1F;
        } else if (!(uv & 0x10)) {
            len = 3;
            uv &= 0x0F;
        } else if (!(uv & 0x08)) {
            len = 4;
            uv &= 0x07;
        } else if (!(uv & 0x04)) {
            len = 5;
            uv &= 0x03;
        } else if (!(uv & 0x02)) {
            len = 6;
            uv &= 0x01;
        } else if (!(uv & 0x01)) {
            len = 7;
            uv = 0;
        } else {
            len = 13;
            uv = 0;
        }
        expectlen = len;
        if (retlen)
            *retlen = len;
        // When short input is allowed, just the bytes present are decoded, while *retlen and
        // expectlen keep the full promised length.
        if (curlen < static_cast<uint64_t>(len)) {
            if (!(flags & UTF8_ALLOW_SHORT)) {
                reason = SHORT;
                a = curlen;
                b = static_cast<uint64_t>(len);
                goto malformed;
            }
            len = static_cast<int64_t>(curlen);   // never read past the available bytes
        }
        // The 13-byte form carries fixed 0x80 bytes before its payload, so
        // equal partial values say nothing there; its overlong test is the
        // encoded length below. A shift that would lose bits is an overflow.
        bool long_form = expectlen == 13;
        for (int64_t i = 1; i < len; i++) {
            if (!is_continuation(s[i]) && !(flags & UTF8_ALLOW_NON_CONTINUATION)) {
                reason = NON_CONTINUATION;
                a = s[i];
                b = s[0];
                goto malformed;
            }
            uint64_t ouv = uv;
            // The next step shifts by 6, and 58 + 6 = 64, so any bit at position 58 or above would
            // be lost.
            if (uv >> 58) {
                reason = OVERFLOW;
                a = ouv;
                b = s[i];
                goto malformed;
            }
            uv = (uv << 6) | (s[i] & 0x3F);
            // The value can stay the same only if it is 0 and the new payload is 0 too, which
            // means the leading bits are empty and a shorter form exists. C0 80 stops here with 2
            // bytes used and 1 needed.
            if (uv == ouv && !long_form && !(flags & UTF8_ALLOW_LONG)) {
                reason = LONG;
                a = static_cast<uint64_t>(expectlen);
                b = utf8_encoded_length(uv);
                goto malformed;
            }
        }
        if (uv >= 0xD800 && uv <= 0xDFFF && !(flags & UTF8_ALLOW_SURROGATE)) {
            reason = SURROGATE;
            a = uv;
            goto malformed;
        }
        if (uv == 0xFFFE && !(flags & UTF8_ALLOW_BOM)) {
            reason = BOM;
            a = uv;
            goto malformed;
        }
        // Catches the overlong forms that the loop lets through. E0 81 81 goes from 0 to 1 to
        // 0x41, changing at each step, yet 0x41 needs one byte and three were used.
        if (static_cast<uint32_t>(expectlen) > utf8_encoded_length(uv) && !(flags & UTF8_ALLOW_LONG)) {
            reason = LONG;
            a = static_cast<uint64_t>(expectlen);
            b = utf8_encoded_length(uv);
            goto malformed;
        }
        if (uv == 0xFFFF && !(flags & UTF8_ALLOW_FFFF)) {
            reason = FFFF;
            a = uv;
            goto malformed;
        }
        return uv;
    }

malformed:
    // Both failure paths return 0, the same as a decoded NUL. Here the -1 in *retlen tells them
    // apart, and a caller must test for it before advancing by that length. On the other path the
    // length is positive and the reason is in the note.
    if (flags & UTF8_ALLOW_LONG) {
        if (retlen)
            *retlen = -1;
        return 0;
    }
    *note = Utf8Malformation{reason, a, b};
    if (retlen)
        *retlen = expectlen ? expectlen : 1;
    return 0;
}

}  // namespace

// The exported copy of SKIP. Each R16 row expands to 16 entries, and constinit guarantees that the
// table is filled before any code runs, so static initializers elsewhere can use it.
constinit const uint8_t utf8_skip_table[256] = {
#define R16(b)                                                                                                   \
    SKIP.v[b], SKIP.v[b + 1], SKIP.v[b + 2], SKIP.v[b + 3], SKIP.v[b + 4], SKIP.v[b + 5], SKIP.v[b + 6],         \
        SKIP.v[b + 7], SKIP.v[b + 8], SKIP.v[b + 9], SKIP.v[b + 10], SKIP.v[b + 11], SKIP.v[b + 12], SKIP.v[b + 13], \
        SKIP.v[b + 14], SKIP.v[b + 15]
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0),
#undef R16
};

// The limits follow the payload bits of each form: 7, 11, 16, 21, 26, 31 and 36. For example
// 0x20AC is at least 0x800 and below 0x10000, so it takes 3 bytes. Anything of more than 36 bits
// takes the 13-byte form.
uint32_t utf8_encoded_length(uint64_t uv)
{
    return uv < 0x80 ? 1
           : uv < 0x800 ? 2
           : uv < 0x10000 ? 3
           : uv < 0x200000 ? 4
           : uv < 0x4000000 ? 5
           : uv < 0x80000000 ? 6
           : uv < 0x1000000000ull ? 7
                                  : 13;
}

// Writes the shortest form and returns the position after it, with no terminator. The caller must
// provide room for up to 13 bytes. Surrogates and other special values are encoded like any
// number.
uint8_t* utf8_encode(PERLGCB*, uint8_t* d, uint64_t uv)
{
    if (uv < 0x80) {
        *d++ = static_cast<uint8_t>(uv);
        return d;
    }
    uint32_t len = utf8_encoded_length(uv);
    // Lead-byte marks indexed by length. For 0x20AC the length is 3 and conts is 2, so the lead is
    // E0 | 2 = E2, and the loop below adds 82 and AC.
    static constexpr uint8_t marks[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    uint32_t conts;
    if (len <= 6) {
        conts = len - 1;
        *d++ = static_cast<uint8_t>(marks[len] | (uv >> (6 * conts)));
    } else if (len == 7) {
        // Six continuation bytes hold all 36 bits, so the lead is a bare mark.
        conts = 6;
        *d++ = 0xFE;
    } else {
        // Ten continuation bytes hold the low 60 bits. The byte before them takes the top four,
        // and with FF and the fixed 80 this makes 13 bytes.
        conts = 10;
        *d++ = 0xFF;
        *d++ = 0x80;
        *d++ = static_cast<uint8_t>(0x80 | ((uv >> 60) & 0x0F));
    }
    for (uint32_t i = conts; i > 0; i--)
        *d++ = static_cast<uint8_t>(0x80 | ((uv >> (6 * (i - 1))) & 0x3F));
    return d;
}

// Returns the length of the character at s, or 0 if it is malformed, without issuing a warning. It
// takes no end pointer: the caller must know that the whole sequence is there or that the buffer
// ends in a NUL, which stops the scan because it is not a continuation byte.
int32_t utf8_check_char(PERLGCB*, const uint8_t* s)
{
    uint8_t c = s[0];
    if (c < 0x80)
        return 1;
    if (!is_start(c))
        return 0;
    if (!is_continuation(s[1]))
        return 0;
    int32_t len = utf8_skip_table[c];
    static constexpr uint8_t masks[] = {0, 0, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    uint64_t uv = c & masks[len];
    for (int32_t i = 1; i < len; i++) {
        if (!is_continuation(s[i]))
            return 0;
        uint64_t ouv = uv;
        uv = (uv << 6) | (s[i] & 0x3F);
        if (uv < ouv)
            return 0;
    }
    // Refuses overlong forms, where the value would fit in fewer bytes. Surrogates and values
    // above 0x10FFFF pass: F4 90 80 80 gives 0x110000, which needs 4 bytes, so 4 is returned.
    if (utf8_encoded_length(uv) < static_cast<uint32_t>(len))
        return 0;
    return len;
}

bool utf8_check_string(PERLGCB* gcb, const uint8_t* s, uint64_t len)
{
    // A length of 0 asks for the length to be measured up to the NUL. A null pointer then counts
    // as an empty string, which is valid.
    if (len == 0)
        len = s ? std::strlen(reinterpret_cast<const char*>(s)) : 0;
    const uint8_t* x = s;
    const uint8_t* end = s + len;
    while (x < end) {
        if (*x < 0x80) {
            x++;
            continue;
        }
        uint32_t clen = utf8_skip_table[*x];
        // This must come before utf8_check_char, which has no end pointer and could otherwise read
        // beyond the given length.
        if (static_cast<uint64_t>(end - x) < clen)
            return false;
        if (!utf8_check_char(gcb, x))
            return false;
        x += clen;
    }
    return x == end;
}

bool utf8_malformation_text(PERLGCB* gcb, const Utf8Malformation& m, char (&text)[UTF8_MALFORMATION_TEXT])
{
    // Returning false leaves the text buffer unwritten, so callers must not use it in that case.
    if (!warn_enabled_default(gcb, WARN_UTF8))
        return false;
    char detail[96];
    const char* s = m.a == 1 ? "" : "s";
    unsigned a32 = static_cast<uint32_t>(m.a), b32 = static_cast<uint32_t>(m.b);
    unsigned long long a = m.a;
    switch (m.reason) {
    case CONTINUATION: std::snprintf(detail, sizeof detail, "(unexpected continuation byte 0x%02x)", a32); break;
    case NON_CONTINUATION:
        std::snprintf(detail, sizeof detail, "(unexpected non-continuation byte 0x%02x after start byte 0x%02x)", a32,
                      b32);
        break;
    case FE_FF: std::snprintf(detail, sizeof detail, "(byte 0x%02x)", a32); break;
    case SHORT:
    // Both reasons store the bytes found in a and the bytes needed in b, so they share one format.
    // A lone E2 gives "(1 byte, need 3)" and C0 80 gives "(2 bytes, need 1)".
    case LONG: std::snprintf(detail, sizeof detail, "(%d byte%s, need %d)", static_cast<int>(a32), s, static_cast<int>(b32)); break;
    case OVERFLOW: std::snprintf(detail, sizeof detail, "(overflow at 0x%llx, byte 0x%02x)", a, b32); break;
    case SURROGATE: std::snprintf(detail, sizeof detail, "(UTF-16 surrogate 0x%04llx)", a); break;
    case BOM: std::snprintf(detail, sizeof detail, "(byte order mark 0x%04llx)", a); break;
    case FFFF: std::snprintf(detail, sizeof detail, "(character 0x%04llx)", a); break;
    default: std::snprintf(detail, sizeof detail, "(empty string)"); break;
    }
    // The running operator is named when there is one; otherwise the shorter message is used.
    const char* desc = gcb->op && gcb->op_desc_table ? gcb->op_desc_table[gcb->op->op_type] : nullptr;
    if (desc)
        std::snprintf(text, sizeof text, "Malformed UTF-8 character %s in %s", detail, desc);
    else
        std::snprintf(text, sizeof text, "Malformed UTF-8 character %s", detail);
    return true;
}

uint64_t utf8_decode(PERLGCB* gcb, const uint8_t* s, uint64_t curlen, int64_t* retlen, uint32_t flags)
{
    Utf8Malformation note{NONE, 0, 0};
    uint64_t uv = decode(s, curlen, retlen, flags, &note);
    if (note.reason != NONE) [[unlikely]]
        warn_malformed(gcb, note);
    return uv;
}

// Works like utf8_decode but hands the malformation to the caller instead of warning. It needs no
// interpreter, so the message can be built later with utf8_malformation_text. The note is reset
// first, which lets the caller rely on its reason after a good decode.
uint64_t utf8_decode_noted(const uint8_t* s, uint64_t curlen, int64_t* retlen, uint32_t flags, Utf8Malformation* note)
{
    *note = Utf8Malformation{NONE, 0, 0};
    return decode(s, curlen, retlen, flags, note);
}

uint64_t utf8_decode_simple(PERLGCB* gcb, const uint8_t* s, int64_t* retlen)
{
    // The longest form, 13 bytes, is passed as the available length, so truncation is not detected
    // here. The caller must know that the character is complete or that a terminator follows it.
    return utf8_decode(gcb, s, 13, retlen, 0);
}

// Counts characters by lead byte alone and does not validate the bytes between. The end must fall
// on a character boundary; a last character that reaches past it is fatal, not counted in part.
uint64_t utf8_length(PERLGCB* gcb, const uint8_t* s, const uint8_t* e)
{
    if (e < s)
        fatal_error(gcb, "panic: utf8_length: unexpected end");
    uint64_t count = 0;
    while (s < e) {
        uint32_t t = utf8_skip_table[*s];
        if (static_cast<uint64_t>(e - s) < t)
            fatal_error(gcb, "panic: utf8_length: unaligned end");
        s += t;
        count++;
    }
    return count;
}

// The result is a minus b in characters, so it is negative when a comes first: with one 3-byte
// character between them it is -1. Both pointers must lie on character boundaries of the same
// string.
int64_t utf8_distance(PERLGCB* gcb, const uint8_t* a, const uint8_t* b)
{
    int64_t off = 0;
    if (a < b) {
        while (a < b) {
            uint32_t c = utf8_skip_table[*a];
            if (static_cast<uint64_t>(b - a) < c)
                fatal_error(gcb, "panic: utf8_distance: unaligned end");
            a += c;
            off--;
        }
    } else {
        while (b < a) {
            uint32_t c = utf8_skip_table[*b];
            if (static_cast<uint64_t>(a - b) < c)
                fatal_error(gcb, "panic: utf8_distance: unaligned end");
            b += c;
            off++;
        }
    }
    return off;
}

// Moves by off characters in either direction with no bounds check, so the caller must know that
// many characters exist. A backward step goes one byte back and then over continuation bytes to
// the lead: from the end of E2 82 AC it passes AC and 82 and stops at E2.
uint8_t* utf8_skip_chars(PERLGCB*, const uint8_t* s, int32_t off)
{
    if (off >= 0) {
        while (off--)
            s += utf8_skip_table[*s];
    } else {
        while (off++) {
            s--;
            while (is_continuation(*s))
                s--;
        }
    }
    return const_cast<uint8_t*>(s);
}

// Converts in place. The first pass checks the whole text, so a character of 0x100 or above fails
// with *len set to -1 while the bytes are still unchanged.
uint8_t* utf8_convert_to_bytes(PERLGCB* gcb, uint8_t* s, int64_t* len)
{
    uint8_t* send = s + *len;
    for (uint8_t* t = s; t < send;) {
        uint8_t c = *t++;
        if (c >= 0x80) {
            // A two-byte character below 0x100: 0xC2 or 0xC3 and its continuation.
            if (t >= send || !is_continuation(*t) || (c & 0xFE) != 0xC2) {
                *len = -1;
                return nullptr;
            }
            t++;
        }
    }
    // Writing over the source works because each character shrinks or keeps its size, so d cannot
    // overtake t: C3 A9 becomes E9. A pure ASCII text does not shrink, and its terminator lands at
    // s[*len], so the buffer needs that extra byte.
    uint8_t* d = s;
    for (uint8_t* t = s; t < send;) {
        int64_t ulen;
        uint64_t uv = utf8_decode_simple(gcb, t, &ulen);
        *d++ = static_cast<uint8_t>(uv);
        t += ulen;
    }
    *d = 0;
    *len = d - s;
    return s;
}

// Has three outcomes. Text that cannot be converted returns s with *is_utf8 still set, text with
// nothing to convert returns s with the flag cleared, and the rest returns a new pool buffer. The
// caller must compare the result with s to know whether there is a buffer to release. The source
// is not modified.
uint8_t* utf8_copy_as_bytes(PERLGCB* gcb, uint8_t* s, int64_t* len, int32_t* is_utf8)
{
    if (!*is_utf8)
        return s;
    uint8_t* send = s + *len;
    int64_t count = 0;
    for (uint8_t* t = s; t < send;) {
        uint8_t c = *t++;
        if (c < 0x80)
            continue;
        // The overlong leads 0xC0 and 0xC1 never fold to ASCII.
        if (is_continuation(c) || t >= send || !is_continuation(*t) || (c != 0xC2 && c != 0xC3))
            return s;
        t++;
        count++;
    }
    *is_utf8 = 0;
    if (!count)
        return s;
    // Each two-byte character counted above saves one byte, and one more is added for the
    // terminator.
    uint8_t* d = static_cast<uint8_t*>(pool_malloc(gcb, static_cast<uint64_t>(*len - count + 1)));
    std::memset(d, 0, static_cast<size_t>(*len - count + 1));
    uint8_t* out = d;
    for (uint8_t* t = s; t < send;) {
        uint8_t c = *t++;
        // The cast drops the lead's mark bits: C3 shifted by 6 is 0x30C0, joining 0x29 from A9
        // gives 0x30E9, and the low byte E9 is the result.
        if (c >= 0x80)
            c = static_cast<uint8_t>((c << 6) | (*t++ & 0x3F));
        *out++ = c;
    }
    *out = 0;
    *len = out - d;
    return d;
}

// Each byte from 0x80 up becomes two, for example E9 becomes C3 A9, so d needs room for 2 * n
// bytes and must not overlap s. No terminator is written; the end position is returned.
uint8_t* utf8_encode_bytes(const uint8_t* s, uint64_t n, uint8_t* d)
{
    for (uint64_t i = 0; i < n; i++) {
        uint8_t c = s[i];
        if (c < 0x80) {
            *d++ = c;
        } else {
            *d++ = static_cast<uint8_t>(0xC0 | (c >> 6));
            *d++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
    }
    return d;
}

uint8_t* utf8_copy_from_bytes(PERLGCB* gcb, const uint8_t* s, int64_t* len)
{
    uint64_t n = static_cast<uint64_t>(*len);
    // Sized for the worst case, where every byte doubles, plus the terminator. Unlike
    // utf8_copy_as_bytes this returns a new buffer even for pure ASCII, and *len becomes the
    // encoded length.
    uint8_t* d = static_cast<uint8_t*>(pool_malloc(gcb, n * 2 + 1));
    std::memset(d, 0, n * 2 + 1);
    uint8_t* out = utf8_encode_bytes(s, n, d);
    *out = 0;
    *len = out - d;
    return d;
}

// Reads big-endian units. A unit can grow from two bytes to three, so d needs room for bytelen / 2
// * 3 bytes. No terminator is written, and both the end position and *newlen report the size.
uint8_t* utf16_to_utf8(PERLGCB* gcb, const uint8_t* p, uint8_t* d, int32_t bytelen, int32_t* newlen)
{
    if (bytelen & 1)
        fatal_error(gcb, "panic: utf16_to_utf8: odd bytelen");
    const uint8_t* pend = p + bytelen;
    uint8_t* dstart = d;
    while (p < pend) {
        uint32_t uv = static_cast<uint32_t>(p[0] << 8 | p[1]);
        p += 2;
        if (uv < 0x80) {
            *d++ = static_cast<uint8_t>(uv);
        } else if (uv < 0x800) {
            *d++ = static_cast<uint8_t>(0xC0 | (uv >> 6));
            *d++ = static_cast<uint8_t>(0x80 | (uv & 0x3F));
        } else if (uv >= 0xD800 && uv < 0xDC00) {
            // A high surrogate needs a second unit; without this test the next read would go past
            // the input.
            if (p >= pend)
                fatal_error(gcb, "Malformed UTF-16 surrogate");
            uint32_t low = static_cast<uint32_t>(p[0] << 8 | p[1]);
            p += 2;
            if (low < 0xDC00 || low > 0xDFFF)
                fatal_error(gcb, "Malformed UTF-16 surrogate");
            // Each half supplies 10 bits above the base 0x10000. For D83D DE00 this is 0xF400 +
            // 0x200 + 0x10000 = 0x1F600, written as F0 9F 98 80.
            uv = ((uv - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
            *d++ = static_cast<uint8_t>(0xF0 | (uv >> 18));
            *d++ = static_cast<uint8_t>(0x80 | ((uv >> 12) & 0x3F));
            *d++ = static_cast<uint8_t>(0x80 | ((uv >> 6) & 0x3F));
            *d++ = static_cast<uint8_t>(0x80 | (uv & 0x3F));
        } else {
            *d++ = static_cast<uint8_t>(0xE0 | (uv >> 12));
            *d++ = static_cast<uint8_t>(0x80 | ((uv >> 6) & 0x3F));
            *d++ = static_cast<uint8_t>(0x80 | (uv & 0x3F));
        }
    }
    *newlen = static_cast<int32_t>(d - dstart);
    return d;
}

// Swaps each pair of bytes in the caller's buffer and then converts it as big-endian, so the
// source is left in swapped order. The parity test has to come first here, since with an odd
// length the swap would touch a byte past the end.
uint8_t* utf16le_to_utf8(PERLGCB* gcb, uint8_t* p, uint8_t* d, int32_t bytelen, int32_t* newlen)
{
    if (bytelen & 1)
        fatal_error(gcb, "panic: utf16_to_utf8: odd bytelen");
    for (int32_t i = 0; i < bytelen; i += 2) {
        uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
    return utf16_to_utf8(gcb, p, d, bytelen, newlen);
}
