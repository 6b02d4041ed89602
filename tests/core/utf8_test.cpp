// UTF-8 encoding and decoding, buffer conversions, UTF-16, and UTF-8 string
// values.
#include "fixture.h"

#include "ds/src/prxmg.h"
#include "ds/src/prxmsg.h"
#include "ds/src/prxutf8.h"

namespace {

using prxtest::Interp;

// Feeds hand-written byte sequences to the UTF-8 and UTF-16 routines and checks the returned
// values, the lengths written back, the warning or panic text and the UTF-8 flag of string values.
// The tests work upward from single characters to buffers, then to string values, offsets,
// comparison and appending. The flag decides whether the same bytes are read as characters of one
// byte each or as encoded text, so the tests of string values watch the flag as well as the bytes.
class Utf8 : public Interp {
protected:
    std::string enc(uint64_t uv)
    {
        // The longest form is 13 bytes. No terminator is counted on, so the length comes from the
        // returned end pointer.
        uint8_t buf[16];
        uint8_t* end = utf8_encode(gcb, buf, uv);
        return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(end - buf));
    }
    // The pointer lasts as long as the string. A literal argument makes a temporary that lives to
    // the end of the full expression, so such a pointer may be passed to a call but not stored.
    const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
    SV* bytes(const std::string& s) { return sv_new_from_bytes(gcb, s.data(), s.size()); }
    SV* utf8(const std::string& s)
    {
        SV* sv = bytes(s);
        // Sets the flag without converting or checking the bytes, so malformed text can be built
        // this way too.
        sv->flags |= SVf_UTF8;
        return sv;
    }
};

TEST_F(Utf8, EncodeLengthsAtTheBoundaries)
{
    // The values stand on both sides of each length limit: 7, 11, 16, 21, 26, 31 and 36 bits fit
    // in 1 to 7 bytes. A larger number takes 13 bytes straight away.
    struct Case {
        uint64_t uv;
        size_t len;
    } cases[] = {{0x7F, 1},          {0x80, 2},         {0x7FF, 2},         {0x800, 3},         {0xFFFF, 3},
                 {0x10000, 4},       {0x1FFFFF, 4},     {0x200000, 5},      {0x3FFFFFF, 5},     {0x4000000, 6},
                 {0x7FFFFFFF, 6},    {0x80000000, 7},   {0xFFFFFFFFFull, 7}, {0x1000000000ull, 13},
                 {UINT64_MAX, 13}};
    for (const Case& c : cases) {
        std::string e = enc(c.uv);
        EXPECT_EQ(e.size(), c.len) << std::hex << c.uv;
        EXPECT_EQ(utf8_encoded_length(c.uv), c.len);
        // Every form decodes back with the overlong test in force, the
        // 13-byte one too (its fixed 0x80 bytes are no overlong form).
        int64_t len = 0;
        EXPECT_EQ(utf8_decode(gcb, u(e), e.size(), &len, UTF8_ALLOW_ANYUV), c.uv) << std::hex << c.uv;
        EXPECT_EQ(len, static_cast<int64_t>(c.len));
        EXPECT_EQ(utf8_skip_table[static_cast<uint8_t>(e[0])], c.len);
    }
    EXPECT_EQ(enc(0x80000000), "\xFE\x82\x80\x80\x80\x80\x80");
    EXPECT_EQ(enc(0x1000000000ull), std::string("\xFF\x80\x80\x80\x80\x80\x81\x80\x80\x80\x80\x80\x80", 13));
    int64_t len = 0;
    EXPECT_EQ(utf8_decode(gcb, u(enc(uint64_t{1} << 40)), 13, &len, UTF8_ALLOW_FE_FF), uint64_t{1} << 40);
    EXPECT_EQ(utf8_decode(gcb, u(enc(0x10000)), 4, &len, 0), 0x10000u);
    // After 0xFF and the fixed 0x80, eleven bytes carry 6 bits each. A 64-bit number leaves 4 bits
    // for the first of them, hence 0x8F, and fills the other ten.
    EXPECT_EQ(enc(UINT64_MAX), "\xFF\x80\x8F\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF\xBF");
    EXPECT_EQ(enc(0xE9), "\xC3\xA9");
    EXPECT_EQ(enc(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(err_raw(), "");
}

TEST_F(Utf8, Malformations)
{
    warnings_all();
    set_op(111, "ord", "ord");
    // len is the step the decoder reports, and it can exceed curlen: the two bytes E2 82 report 3,
    // the length their start byte calls for, so a caller must check the step against the end of
    // its buffer. The 13-byte row ending in 81 BF BF holds 0x1FFF, which needs 3 bytes; with flags
    // 0 it is already stopped at its start byte and reports 1.
    struct Case {
        std::string bytes;
        uint64_t curlen;
        uint32_t flags;
        uint64_t value;
        int64_t len;
        const char* warned;
    } cases[] = {
        {"\xC0\x80", 2, 0, 0, 2, "(2 bytes, need 1)"},
        {"\xC0\x80", 2, 0x100, 0, 2, ""},
        {"\xC1\xBF", 2, 0, 0, 2, "(2 bytes, need 1)"},
        {"\xE0\x80\x80", 3, 0, 0, 3, "(3 bytes, need 1)"},
        {"\x80", 1, 0, 0, 1, "(unexpected continuation byte 0x80)"},
        {"\xE2\x82", 2, 0, 0, 3, "(2 bytes, need 3)"},
        {"\xC3", 1, 0, 0, 2, "(1 byte, need 2)"},
        {"\xED\xA0\x80", 3, 0, 0, 3, "(UTF-16 surrogate 0xd800)"},
        {"\xEF\xBF\xBE", 3, 0, 0, 3, "(byte order mark 0xfffe)"},
        {"\xEF\xBF\xBF", 3, 0, 0, 3, "(character 0xffff)"},
        {"\xED\xA0\x80", 3, 0x1E9, 0xD800, 3, ""},
        {"\xEF\xBF\xBE", 3, 0x1E9, 0xFFFE, 3, ""},
        {"\xEF\xBF\xBF", 3, 0x1E9, 0xFFFF, 3, ""},
        {"\x80", 1, 0x1E9, 0, -1, ""},
        {"\xC3\x28", 2, 0x1E9, 0, -1, ""},
        {"\xC3\x28", 2, 0, 0, 1, "(unexpected non-continuation byte 0x28 after start byte 0xc3)"},
        {"\xE2\x82\x28", 3, 0, 0, 3, "(unexpected non-continuation byte 0x28 after start byte 0xe2)"},
        {"\xFE\x82\x80\x80\x80\x80\x80", 7, 0, 0, 1, "(byte 0xfe)"},
        {"", 0, 0, 0, 1, "(empty string)"},
        {"\xFF\x80\x90\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80", 13, 0xFF, 0, 13,
         "(overflow at 0x400000000000000, byte 0x80)"},
        {"\xFF\x80\x80\x80\x80\x80\x80\x80\x80\x80\x81\xBF\xBF", 13, 0x08, 0, 13, "(13 bytes, need 3)"},
        {"\xFF\x80\x80\x80\x80\x80\x80\x80\x80\x80\x81\xBF\xBF", 13, 0, 0, 1, "(byte 0xff)"},
        {"\xC3\xA9", 2, 0, 0xE9, 2, ""},
    };
    // In the overflow row the value stands at 2^58 after twelve bytes, and taking in the last one
    // would multiply it by 64 to 2^64.
    for (const Case& c : cases) {
        gcb->err.len = 0;
        int64_t len = 99;
        EXPECT_EQ(utf8_decode(gcb, u(c.bytes), c.curlen, &len, c.flags), c.value) << c.warned;
        EXPECT_EQ(len, c.len) << c.warned;
        std::string want = *c.warned ? std::string("Malformed UTF-8 character ") + c.warned + " in ord.\n" : "";
        EXPECT_EQ(err_text(), want);
    }
    gcb->err.len = 0;
    gcb->op = nullptr;
    // Without a current op the message has no " in ..." part. A null length pointer is accepted.
    utf8_decode(gcb, u("\x80"), 1, nullptr, 0);
    EXPECT_EQ(err_text(), "Malformed UTF-8 character (unexpected continuation byte 0x80).\n");
    gcb->err.len = 0;
    warnings_none();
    EXPECT_EQ(utf8_decode_simple(gcb, u("\x80"), nullptr), 0u);
    EXPECT_EQ(err_raw(), "");
}

TEST_F(Utf8, Checks)
{
    // The result is the byte length of a well-formed character and 0 otherwise. Overlong forms and
    // the start byte 0xFE count as ill-formed here.
    EXPECT_EQ(utf8_check_char(gcb, u("\xC0\x80")), 0);
    EXPECT_EQ(utf8_check_char(gcb, u("\xE0\x80\x80")), 0);
    EXPECT_EQ(utf8_check_char(gcb, u("\xC3\xA9")), 2);
    EXPECT_EQ(utf8_check_char(gcb, u("a")), 1);
    EXPECT_EQ(utf8_check_char(gcb, u("\xFE\x82\x80\x80\x80\x80\x80")), 0);
    EXPECT_TRUE(utf8_check_string(gcb, u(""), 0));
    EXPECT_TRUE(utf8_check_string(gcb, u("a\xC3\xA9\xE2\x82\xAC"), 0));
    EXPECT_FALSE(utf8_check_string(gcb, u("a\xE2\x82"), 3));
    EXPECT_FALSE(utf8_check_string(gcb, u("\xC3\x28"), 2));
}

TEST_F(Utf8, LengthsDistancesAndSteps)
{
    // The characters start at bytes 0, 1, 3 and 4, and the text is 7 bytes long. The literal is
    // split because b would be read as another digit of the hex escape.
    std::string s = "a\xC3\xA9" "b\xE2\x82\xAC";
    const uint8_t* p = u(s);
    EXPECT_EQ(utf8_length(gcb, p, p + s.size()), 4u);
    EXPECT_EQ(utf8_length(gcb, p, p), 0u);
    EXPECT_EQ(utf8_distance(gcb, p + 7, p), 4);
    EXPECT_EQ(utf8_distance(gcb, p, p + 7), -4);
    EXPECT_EQ(utf8_distance(gcb, p + 3, p + 3), 0);
    EXPECT_EQ(utf8_skip_chars(gcb, p, 3), p + 4);
    EXPECT_EQ(utf8_skip_chars(gcb, p + 7, -2), p + 3);
    // Byte 5 lies inside the last character, so the walk steps from 4 to 7 without meeting the end
    // it was given.
    EXPECT_EQ(run([&] { utf8_length(gcb, p, p + 5); }), 2);
    EXPECT_EQ(err_text(), "panic: utf8_length: unaligned end.\n");
    gcb->err.len = 0;
    EXPECT_EQ(run([&] { utf8_length(gcb, p + 1, p); }), 2);
    EXPECT_EQ(err_text(), "panic: utf8_length: unexpected end.\n");
    gcb->err.len = 0;
    EXPECT_EQ(run([&] { utf8_distance(gcb, p + 5, p + 1); }), 2);
    EXPECT_EQ(err_text(), "panic: utf8_distance: unaligned end.\n");
}

TEST_F(Utf8, BufferConversions)
{
    std::string e = "\xC3\xA9";
    int64_t len = 2;
    // Converts in place and shortens len. For a character without a byte form it returns null,
    // sets len to -1 and leaves the buffer as it was.
    uint8_t* r = utf8_convert_to_bytes(gcb, reinterpret_cast<uint8_t*>(e.data()), &len);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(r[0], 0xE9);
    std::string euro = "\xE2\x82\xAC";
    len = 3;
    EXPECT_EQ(utf8_convert_to_bytes(gcb, reinterpret_cast<uint8_t*>(euro.data()), &len), nullptr);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(euro, "\xE2\x82\xAC");
    std::string overlong = "\xC1\x81";
    len = 2;
    // C1 81 is an overlong A and is refused, although its value 0x41 would fit in a byte.
    EXPECT_EQ(utf8_convert_to_bytes(gcb, reinterpret_cast<uint8_t*>(overlong.data()), &len), nullptr);

    // The flag says on entry that the bytes are UTF-8 and on return whether they still must be
    // read so. ASCII text clears it and keeps its buffer, as its bytes are the same in both forms;
    // text that cannot be folded keeps both flag and buffer.
    struct Case {
        std::string in;
        std::string out;
        int32_t flag_after;
        bool same_buffer;
    } copies[] = {
        {"\xC3\xA9" "a", "\xE9" "a", 0, false},
        {"plain", "plain", 0, true},
        {"\xC0\x80", "\xC0\x80", 1, true},   // the overlong leads are never folded
        {"\xC1\xBF", "\xC1\xBF", 1, true},
        {"\xE2\x82\xAC", "\xE2\x82\xAC", 1, true},
        {"\xC3", "\xC3", 1, true},
    };
    for (Case& c : copies) {
        int64_t n = static_cast<int64_t>(c.in.size());
        int32_t flag = 1;
        uint8_t* in = reinterpret_cast<uint8_t*>(c.in.data());
        uint8_t* out = utf8_copy_as_bytes(gcb, in, &n, &flag);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.out);
        EXPECT_EQ(flag, c.flag_after);
        EXPECT_EQ(out == in, c.same_buffer);
    }
    int64_t n = 3;
    uint8_t* up = utf8_copy_from_bytes(gcb, u("a\xE9z"), &n);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(up), static_cast<size_t>(n)), "a\xC3\xA9z");
    EXPECT_EQ(up[n], 0);
}

TEST_F(Utf8, Utf16)
{
    // The input is big-endian and has explicit lengths, since it holds zero bytes. D83D DE00 gives
    // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A low surrogate on its own is encoded like any
    // other number, while a high one without its partner is fatal further down.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {{std::string("\x00\x41\x00\xE9\x20\xAC", 6), "A\xC3\xA9\xE2\x82\xAC"},
                 {std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
                 {std::string("\xDC\x00", 2), "\xED\xB0\x80"},
                 {"", ""}};
    for (Case& c : cases) {
        uint8_t out[32];
        int32_t n = -1;
        uint8_t* end = utf16_to_utf8(gcb, u(c.in), out, static_cast<int32_t>(c.in.size()), &n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.out);
        EXPECT_EQ(end, out + n);
        // The little-endian routine takes a writable buffer, so it gets a copy with each pair of
        // bytes swapped and not the case itself.
        std::string le = c.in;
        for (size_t i = 0; i + 1 < le.size(); i += 2)
            std::swap(le[i], le[i + 1]);
        utf16le_to_utf8(gcb, reinterpret_cast<uint8_t*>(le.data()), out, static_cast<int32_t>(le.size()), &n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.out);
    }
    uint8_t out[32];
    int32_t n;
    EXPECT_EQ(run([&] { utf16_to_utf8(gcb, u(std::string("\xD8\x3D\x00\x41", 4)), out, 4, &n); }), 2);
    EXPECT_EQ(err_text(), "Malformed UTF-16 surrogate.\n");
    gcb->err.len = 0;
    EXPECT_EQ(run([&] { utf16_to_utf8(gcb, u("\xD8\x3D"), out, 2, &n); }), 2);
    EXPECT_EQ(err_text(), "Malformed UTF-16 surrogate.\n");
    gcb->err.len = 0;
    EXPECT_EQ(run([&] { utf16_to_utf8(gcb, u("abc"), out, 3, &n); }), 2);
    EXPECT_EQ(err_text(), "panic: utf16_to_utf8: odd bytelen.\n");
}

TEST_F(Utf8, StringValues)
{
    SV* e = utf8("\xC3\xA9");
    EXPECT_TRUE(sv_convert_to_bytes(gcb, e, 0));
    EXPECT_EQ(str(e), "\xE9");
    EXPECT_FALSE(e->flags & SVf_UTF8);
    SV* euro = utf8("\xE2\x82\xAC");
    // The last argument decides what a character above 0xFF leads to: with 1 the call returns
    // false and leaves the value as it was, with 0 it is fatal.
    EXPECT_FALSE(sv_convert_to_bytes(gcb, euro, 1));
    EXPECT_EQ(str(euro), "\xE2\x82\xAC");
    EXPECT_TRUE(euro->flags & SVf_UTF8);
    set_op(111, "ord", "ord");
    EXPECT_EQ(run([&] { sv_convert_to_bytes(gcb, euro, 0); }), 2);
    EXPECT_EQ(err_text(), "Wide character in ord.\n");
    SV* empty = utf8("");
    EXPECT_TRUE(sv_convert_to_bytes(gcb, empty, 0));
    EXPECT_FALSE(empty->flags & SVf_UTF8);

    SV* abc = bytes("abc");
    char* buf = sv_pv(abc);
    sv_convert_to_utf8(gcb, abc);
    EXPECT_EQ(sv_pv(abc), buf);
    EXPECT_FALSE(abc->flags & SVf_UTF8);
    SV* b = bytes("\xE9");
    sv_convert_to_utf8(gcb, b);
    EXPECT_EQ(str(b), "\xC3\xA9");
    EXPECT_EQ(sv_cur(b), 2u);
    EXPECT_EQ(sv_len(b), 3u);
    EXPECT_TRUE(b->flags & SVf_UTF8);
    // An offset start is given back whole before the buffer is replaced.
    SV* o = bytes("xx\xE9");
    sv_chop_front(gcb, o, sv_pv(o) + 2);
    sv_convert_to_utf8(gcb, o);
    EXPECT_EQ(str(o), "\xC3\xA9");
    SV* enc = bytes("\xE9");
    // Encodes the bytes but leaves the flag off, so the value now counts as two byte characters
    // and not as one character.
    sv_encode_utf8(gcb, enc);
    EXPECT_EQ(str(enc), "\xC3\xA9");
    EXPECT_FALSE(enc->flags & SVf_UTF8);

    SV* valid = bytes("\xC3\xA9");
    EXPECT_TRUE(sv_mark_utf8_if_valid(gcb, valid));
    EXPECT_TRUE(valid->flags & SVf_UTF8);
    EXPECT_EQ(sv_char_length(gcb, valid), 1u);
    EXPECT_EQ(sv_byte_length(gcb, valid), 2u);
    SV* invalid = bytes("\xC3\x28");
    EXPECT_FALSE(sv_mark_utf8_if_valid(gcb, invalid));
    EXPECT_FALSE(invalid->flags & SVf_UTF8);
    SV* ascii = bytes("abc");
    // True means that the bytes are valid, not that the flag was set: plain ASCII gets no flag.
    EXPECT_TRUE(sv_mark_utf8_if_valid(gcb, ascii));
    EXPECT_FALSE(ascii->flags & SVf_UTF8);
    EXPECT_EQ(sv_char_length(gcb, nullptr), 0u);
    EXPECT_EQ(sv_byte_length(gcb, nullptr), 0u);
}

TEST_F(Utf8, ByteOffsetsToCharacters)
{
    SV* sv = utf8("\xC3\xA9" "ab");
    // An offset inside a character counts that character: byte 1 lies in the first one, so the
    // answer is 1.
    struct Case {
        int32_t in, out;
    } cases[] = {{3, 2}, {1, 1}, {4, 3}, {0, 0}};
    for (const Case& c : cases) {
        int32_t off = c.in;
        sv_pos_b2u(gcb, sv, &off);
        EXPECT_EQ(off, c.out) << c.in;
    }
    SV* zero = utf8(std::string("a\0b", 3));
    int32_t off = 3;
    sv_pos_b2u(gcb, zero, &off);
    EXPECT_EQ(off, 3);
    int32_t bad = 5;
    EXPECT_EQ(run([&] { sv_pos_b2u(gcb, sv, &bad); }), 2);
    EXPECT_EQ(err_text(), "panic: sv_pos_b2u: bad byte offset.\n");
    bad = -1;
    EXPECT_EQ(run([&] { sv_pos_b2u(gcb, sv, &bad); }), 2);
}

// A pos read counts the characters of its value's text on from the place
// where the last count of the same text stopped, so that a loop reading pos
// after each //g match reads the text once. Shown by changing the bytes
// behind that place in the buffer itself (a store would forget it): a later
// count past the place does not see them, one before it counts from the
// start. A store into the value (its pos record's set), another buffer or
// a malformed character on the way count from the start, as sv_pos_b2u does.
TEST_F(Utf8, PosCountsGoOnFromTheLastPlace)
{
    const std::string text = "\xC4\xAC" "a" "\xC4\xAC" "b" "\xC4\xAC" "c";  // 6 characters, 9 bytes
    SV* sv = utf8(text);
    sv_add_magic(gcb, sv, nullptr, 'g', nullptr, 0);
    MAGIC* mg = mg_find_by_type(gcb, sv, 'g');
    ASSERT_NE(mg, nullptr);
    // Leaves the remembered place at byte 3, character 2, from which the cases below go on.
    EXPECT_EQ(sv_pos_b2u_known(gcb, sv, mg, 3), 2);
    sv_pv(sv)[0] = 'x';
    sv_pv(sv)[1] = 'y';  // "xy" where the first character stood: one more before byte 3
    // The order of the cases matters, since each depends on the place the one before it left. Byte
    // 6 gives 2 + 2 = 4, where a count from the start would include both x and y and give 5. Byte
    // 7 lies before the place at 9, so x, y, a, the next character, b and the straddled one are
    // counted: 6.
    struct Case {
        int32_t in, out;
    } cases[] = {
        {6, 4},  // on from byte 3
        {9, 6},  // on from byte 6
        {7, 6},  // inside the last character, before the place: from the start, "xy" counted
        {2, 2},
        {4, 4},  // a character straddling the offset counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(sv_pos_b2u_known(gcb, sv, mg, c.in), c.out) << c.in;
    sv_pv(sv)[0] = '\xC4';
    sv_pv(sv)[1] = '\xAC';
    magic_mglob_set(gcb, sv, mg);  // what a store into the value runs
    EXPECT_EQ(sv_pos_b2u_known(gcb, sv, mg, 9), 6);
    // pos set by hand finds its byte offset the same way; past the end it
    // stands at the end
    int32_t bytes = -1;
    EXPECT_TRUE(utf8_pos_seek(gcb, mg, sv_pv(sv), sv_cur(sv), 2, &bytes));
    EXPECT_EQ(bytes, 3);
    sv_pv(sv)[0] = 'x';
    sv_pv(sv)[1] = 'y';
    // Character 4 goes on from character 2 at byte 3 and ends at byte 6. Character 1 lies before
    // the place and is found from the start, where x takes one byte and not two.
    struct Seek {
        int64_t in;
        int32_t out;
    } seeks[] = {{4, 6}, {6, 9}, {7, 9}, {1, 1}};
    for (const Seek& c : seeks) {
        EXPECT_TRUE(utf8_pos_seek(gcb, mg, sv_pv(sv), sv_cur(sv), c.in, &bytes)) << c.in;
        EXPECT_EQ(bytes, c.out) << c.in;
    }
    sv_pv(sv)[0] = '\xC4';
    sv_pv(sv)[1] = '\xAC';
    magic_mglob_set(gcb, sv, mg);
    SV* other = utf8(text);
    sv_add_magic(gcb, other, nullptr, 'g', nullptr, 0);
    EXPECT_EQ(sv_pos_b2u_known(gcb, other, mg_find_by_type(gcb, other, 'g'), 6), 4);
    sv_pv(sv)[4] = 'q';  // the second character malformed: the count ends before it
    magic_mglob_set(gcb, sv, mg);  // what a store into the value runs
    // Asked twice to show that a count cut short leaves no place from which the next one would go
    // on wrongly.
    for (int round = 0; round < 2; round++)
        EXPECT_EQ(sv_pos_b2u_known(gcb, sv, mg, 9), 2) << round;
    int32_t off = 9;
    sv_pos_b2u(gcb, sv, &off);
    EXPECT_EQ(off, 2);
}

TEST_F(Utf8, EqualityAndOrderAcrossForms)
{
    SV* u8 = utf8("\xC3\xA9");
    SV* b = bytes("\xE9");
    EXPECT_EQ(sv_strings_equal(gcb, u8, b), 1);
    EXPECT_EQ(sv_strings_equal(gcb, b, u8), 1);
    EXPECT_EQ(sv_compare_strings(gcb, u8, b), 0);
    EXPECT_EQ(sv_compare_strings(gcb, bytes("\xEA"), u8), 1);
    // From here on the raw bytes are compared: C3 A9 differs from E9 and sorts before it. The hint
    // is not cleared again, so the comparisons by character have to come first.
    runtime_cop.op.op_private |= HINT_BYTES;
    EXPECT_EQ(sv_strings_equal(gcb, u8, b), 0);
    EXPECT_EQ(sv_compare_strings(gcb, u8, b), -1);
    EXPECT_EQ(sv_strings_equal(gcb, utf8("\xE2\x82\xAC"), bytes("\xE2\x82\xAC")), 1);
}

// A byte string and UTF-8 text are equal exactly when the order finds them
// equal: the same characters, also where the UTF-8 side has a character above
// 0xFF and so no byte form, whose bytes must not pass for byte characters.
TEST_F(Utf8, EqualityAcrossFormsIsOrderAtZero)
{
    // eq is 1 exactly where cmp is 0. In the first row both sides hold the same three bytes, yet
    // U+20AC is above E2, the first byte character, so the text sorts higher.
    struct Case {
        const char* u8;  // UTF-8 text
        const char* b;   // byte string
        int32_t eq;
        int32_t cmp;     // order of the UTF-8 text against the bytes
    } cases[] = {
        {"\xE2\x82\xAC", "\xE2\x82\xAC", 0, 1},   // U+20AC against three byte characters
        {"\xC4\xAC", "\xC4\xAC", 0, 1},             // U+012C against two
        {"a\xC4\xAC", "a\xC4", 0, 1},
        {"\xC3\xA9", "\xE9", 1, 0},
        {"a\xC3\xA9" "b", "a\xE9" "b", 1, 0},
        {"a\xC3\xA9" "b", "a\xE9" "c", 0, -1},
        {"abc", "abc", 1, 0},                       // ASCII marked UTF-8
        {"ab", "abc", 0, -1},
        {"\xC3\xA9", "\xE9\xE9", 0, -1},
        {"\xC3\xA9\xC3", "\xE9", 0, 1},           // a cut character is no byte character
        {"\xE9", "\xE9", 0, 1},                    // nor is a lone byte of malformed text
    };
    for (const Case& c : cases) {
        SV* u = utf8(c.u8);
        SV* b = bytes(c.b);
        EXPECT_EQ(sv_strings_equal(gcb, u, b), c.eq) << c.u8;
        EXPECT_EQ(sv_strings_equal(gcb, b, u), c.eq) << c.u8;
        EXPECT_EQ(sv_compare_strings(gcb, u, b), c.cmp) << c.u8;
        EXPECT_EQ(sv_compare_strings(gcb, b, u), -c.cmp) << c.u8;
        // A comparison across forms must leave both operands and their flags as they were,
        // whatever it converts to get its answer.
        EXPECT_EQ(str(u), c.u8);
        EXPECT_EQ(str(b), c.b);
        EXPECT_TRUE(u->flags & SVf_UTF8);
        EXPECT_FALSE(b->flags & SVf_UTF8);
    }
}

TEST_F(Utf8, AppendingAcrossForms)
{
    SV* d = bytes("\xE9");
    // The target's own byte has to become C3 A9 as well; appending to it unconverted would mix two
    // forms in one value.
    sv_append_sv(gcb, d, utf8("\xC3\xA8"));
    EXPECT_EQ(str(d), "\xC3\xA9\xC3\xA8");
    EXPECT_TRUE(d->flags & SVf_UTF8);
    SV* src = bytes("\xE8");
    SV* d2 = utf8("\xC3\xA9");
    sv_append_sv(gcb, d2, src);
    EXPECT_EQ(str(d2), "\xC3\xA9\xC3\xA8");
    EXPECT_EQ(str(src), "\xE8");
    EXPECT_FALSE(src->flags & SVf_UTF8);
    // The formatter on a UTF-8 target.
    SV* target = utf8("");
    // 200 is U+00C8 and arrives as C3 88, not as the single byte C8, because the target is marked
    // UTF-8.
    sv_append_formatted(gcb, target, "%c|%s", 200, "x");
    EXPECT_EQ(str(target), "\xC3\x88|x");
    SV* t2 = sv_new_head(gcb);
    // %_ takes a scalar, and the UTF-8 flag of that scalar passes to the target.
    sv_set_formatted(gcb, t2, "%_!", utf8("\xC3\xA9"));
    EXPECT_EQ(str(t2), "\xC3\xA9!");
    EXPECT_TRUE(t2->flags & SVf_UTF8);
}

}  // namespace
