// UTF-8 string values: downgrade to bytes, upgrade to UTF-8 (for reading,
// and for a value about to receive UTF-8 text), encoding, decode-if-valid,
// byte and character lengths, byte to character offsets.
#include "prxmg.h"
#include "prxsvint.h"
#include "prxutf8.h"

namespace {

// A value both read-only and a glob copy is made modifiable first; one that
// is only either is changed in place.
void prepare(PERLGCB* gcb, SV* sv)
{
    if ((sv->flags & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE))
        sv_make_modifiable(gcb, sv);
}

bool has_high_byte(const char* s, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++)
        if (static_cast<uint8_t>(s[i]) >= 0x80)
            return true;
    return false;
}

// Converts the bytes of a POK value to UTF-8 in a new buffer. The recorded
// length is the bytes the string occupies with its terminator.
void upgrade_in_place(PERLGCB* gcb, SV* sv)
{
    prepare(gcb, sv);
    // The old buffer goes back to the pool from its allocation start.
    undo_offset(gcb, sv);
    int64_t n = static_cast<int64_t>(sv_cur(sv) + 1);
    uint8_t* fresh = utf8_copy_from_bytes(gcb, reinterpret_cast<const uint8_t*>(sv_pv(sv)), &n);
    if (sv_len(sv) != 0)
        pool_free(gcb, sv_pv(sv));
    sv_pv(sv) = reinterpret_cast<char*>(fresh);
    sv_cur(sv) = static_cast<uint64_t>(n - 1);
    sv_len(sv) = static_cast<uint64_t>(n);
}

}  // namespace

bool sv_convert_to_bytes(PERLGCB* gcb, SV* sv, int32_t fail_ok)
{
    if ((sv->flags & (SVf_POK | SVf_UTF8)) != (SVf_POK | SVf_UTF8))
        return true;
    if (sv_cur(sv) == 0) {
        sv->flags &= ~SVf_UTF8;
        return true;
    }
    prepare(gcb, sv);
    uint64_t len;
    char* s = sv_text(gcb, sv, &len);
    int64_t n = static_cast<int64_t>(len);
    if (utf8_convert_to_bytes(gcb, reinterpret_cast<uint8_t*>(s), &n)) {
        sv_cur(sv) = static_cast<uint64_t>(n);
        sv->flags &= ~SVf_UTF8;
        return true;
    }
    if (fail_ok)
        return false;
    const char* desc = current_op_desc(gcb);
    if (desc)
        fatal_error(gcb, "Wide character in %s", desc);
    fatal_error(gcb, "Wide character");
}

void sv_convert_to_utf8(PERLGCB* gcb, SV* sv)
{
    if (!sv || !(sv->flags & SVf_POK) || (sv->flags & SVf_UTF8))
        return;
    if (!has_high_byte(sv_pv(sv), sv_cur(sv)))
        return;
    upgrade_in_place(gcb, sv);
    sv->flags |= SVf_UTF8;
}

void sv_become_utf8(PERLGCB* gcb, SV* sv)
{
    if (sv->flags & SVf_UTF8)
        return;
    if (!plain_string(sv)) {
        uint64_t len;
        sv_force_string(gcb, sv, &len);
    }
    sv_convert_to_utf8(gcb, sv);
    sv->flags |= SVf_UTF8;
}

void sv_encode_utf8(PERLGCB* gcb, SV* sv)
{
    if ((sv->flags & SVf_POK) && !(sv->flags & SVf_UTF8) && has_high_byte(sv_pv(sv), sv_cur(sv)))
        upgrade_in_place(gcb, sv);
    sv->flags &= ~SVf_UTF8;
}

bool sv_mark_utf8_if_valid(PERLGCB* gcb, SV* sv)
{
    if (!(sv->flags & SVf_POK))
        return true;
    if (!sv_convert_to_bytes(gcb, sv, 1))
        return false;
    if (!utf8_check_string(gcb, reinterpret_cast<const uint8_t*>(sv_pv(sv)), sv_cur(sv) + 1))
        return false;
    if (has_high_byte(sv_pv(sv), sv_cur(sv)))
        sv->flags |= SVf_UTF8;
    return true;
}

uint64_t sv_byte_length(PERLGCB* gcb, SV* sv)
{
    if (!sv)
        return 0;
    if (sv->flags & SVs_GMG)
        return mg_value_length(gcb, sv);
    uint64_t len;
    sv_text(gcb, sv, &len);
    return len;
}

uint64_t sv_char_length(PERLGCB* gcb, SV* sv)
{
    if (!sv)
        return 0;
    uint64_t len;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(sv_text(gcb, sv, &len));
    return utf8_length(gcb, s, s + len);
}

namespace {

// Characters from s up to s + offset, a character that straddles the
// offset counted.
int32_t count_to(PERLGCB* gcb, const uint8_t* s, int32_t offset)
{
    const uint8_t* send = s + offset;
    int32_t count = 0;
    while (s < send) {
        int64_t n = 0;
        // A malformed character ends the count; a genuine U+0000 is one.
        // The string is not read again once a character has been decoded:
        // the warning of a malformed one may run a hook that frees it.
        bool nul = *s == 0;
        uint64_t uv = utf8_decode(gcb, s, utf8_skip_table[*s], &n, 0);
        if (uv == 0 && !nul)
            break;
        s += n;
        count++;
    }
    return count;
}

}  // namespace

void sv_pos_b2u(PERLGCB* gcb, SV* sv, int32_t* offset)
{
    if (!sv)
        return;
    uint64_t len;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(sv_text(gcb, sv, &len));
    if (static_cast<uint64_t>(static_cast<uint32_t>(*offset)) > len)
        fatal_error(gcb, "panic: sv_pos_b2u: bad byte offset");
    *offset = count_to(gcb, s, *offset);
}

bool utf8_pos_place(PERLGCB* gcb, const MAGIC* mg, const char* s, uint64_t len, int32_t offset, int32_t* bytes,
                    int32_t* chars)
{
    if (!mg || gcb->utf8_pos_mg != mg || gcb->utf8_pos_pv != s || gcb->utf8_pos_cur != len ||
        gcb->utf8_pos_bytes > offset)
        return false;
    *bytes = gcb->utf8_pos_bytes;
    *chars = gcb->utf8_pos_chars;
    return true;
}

namespace {

// Passes the characters from p on while p is before stop and fewer than
// limit are counted in *c: where it stopped, or null at a character that
// is malformed, of another length than its first byte gives, or cut short
// by the text's end. Only such well-formed characters are passed over:
// the counts of the match offsets step by the length the first byte
// gives, pos's decode, and the two agree on such text alone.
const uint8_t* pass_well_formed(const uint8_t* p, const uint8_t* stop, const uint8_t* end, int64_t limit, int64_t* c)
{
    while (p < stop && *c < limit) {
        if (*p < 0x80) {
            p++;
            ++*c;
            continue;
        }
        Utf8Malformation note;
        int64_t n = 0;
        uint64_t uv = utf8_decode_noted(p, utf8_skip_table[*p], &n, 0, &note);
        if (note.reason || uv == 0 || n != utf8_skip_table[*p] || p + n > end)
            return nullptr;
        p += n;
        ++*c;
    }
    return p;
}

// Notes the place a walk of the value's text s (len bytes, the value's
// pos record mg) reached: bytes from its start, chars before it.
void note_place(PERLGCB* gcb, const MAGIC* mg, const char* s, uint64_t len, int64_t bytes, int64_t chars)
{
    gcb->utf8_pos_mg = mg;
    gcb->utf8_pos_pv = s;
    gcb->utf8_pos_cur = len;
    gcb->utf8_pos_bytes = static_cast<int32_t>(bytes);
    gcb->utf8_pos_chars = static_cast<int32_t>(chars);
}

}  // namespace

bool utf8_pos_walk(PERLGCB* gcb, const MAGIC* mg, const char* s, uint64_t len, int32_t offset, int32_t* chars)
{
    if (!mg || offset < 0 || static_cast<uint64_t>(offset) > len)
        return false;
    int32_t b = 0;
    int32_t known = 0;
    if (!utf8_pos_place(gcb, mg, s, len, offset, &b, &known))
        b = known = 0;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(s);
    int64_t c = known;
    const uint8_t* p = pass_well_formed(base + b, base + offset, base + len, INT64_MAX, &c);
    if (!p)
        return false;
    note_place(gcb, mg, s, len, p - base, c);
    *chars = static_cast<int32_t>(c);
    return true;
}

bool utf8_pos_seek(PERLGCB* gcb, const MAGIC* mg, const char* s, uint64_t len, int64_t chars, int32_t* bytes)
{
    if (!mg || chars < 0)
        return false;
    int32_t b = 0;
    int64_t c = 0;
    if (gcb->utf8_pos_mg == mg && gcb->utf8_pos_pv == s && gcb->utf8_pos_cur == len && gcb->utf8_pos_chars <= chars) {
        b = gcb->utf8_pos_bytes;
        c = gcb->utf8_pos_chars;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(s);
    const uint8_t* p = pass_well_formed(base + b, base + len, base + len, chars, &c);
    if (!p)
        return false;
    note_place(gcb, mg, s, len, p - base, c);
    *bytes = static_cast<int32_t>(p - base);
    return true;
}

void utf8_pos_forget(PERLGCB* gcb, const MAGIC* mg)
{
    if (gcb->utf8_pos_mg == mg)
        gcb->utf8_pos_mg = nullptr;
    // The text a kept copy holds is the value's no longer, whatever place
    // a walk of the new text finds (a pos set right after the store).
    if (gcb->utf8_copy_mg == mg) {
        gcb->utf8_copy_mg = nullptr;
        gcb->utf8_copy_rx = nullptr;
    }
}

int32_t sv_pos_b2u_known(PERLGCB* gcb, SV* sv, const MAGIC* mg, int32_t offset)
{
    uint64_t len;
    const char* s = sv_text(gcb, sv, &len);
    int32_t chars = 0;
    if ((sv->flags & SVf_POK) && s == sv_pv(sv) && utf8_pos_walk(gcb, mg, s, len, offset, &chars))
        return chars;
    if (static_cast<uint64_t>(static_cast<uint32_t>(offset)) > len)
        fatal_error(gcb, "panic: sv_pos_b2u: bad byte offset");
    return count_to(gcb, reinterpret_cast<const uint8_t*>(s), offset);
}
