// The string built-ins: substr (positions, replacement, lvalue, the
// outside-of-string cases), index and rindex at their edges, length, ord
// and chr with UTF-8, the case functions in place and by copy, quotemeta,
// crypt's refusal, and the ops whose workers live elsewhere (vec, sprintf).
#include "runtime/strop_fixture.h"

#include "ds/src/prxmg.h"
#include "ds/src/prxuni.h"

namespace {

// Runs string ops one at a time and checks what each returns, what it does to its operands and
// what it reports. A helper builds the op record, the inherited call() pushes the operands and
// runs the op's function, and one() insists on a single result without a jump. Tests then compare
// that result with the op's own pad target, since identity matters as much as text. Error text
// accumulates in the interpreter, so tests call clear_err() between expected messages, and hints
// or an array base set on runtime_cop also affect the calls that follow.
class Strop : public runtime::OpCall {
protected:
    // substr with 2, 3 or 4 operands; its result.
    Outcome substr(std::vector<SV*> operands, uint8_t flags = OPf_WANT_SCALAR)
    {
        // The operand count goes into the private bits; it tells a call with a length or a
        // replacement from one without, as no mark is pushed.
        OP* o = op(OP_SUBSTR, flags, static_cast<uint8_t>(operands.size()));
        last_op = o;
        return call(o, operands);
    }
    // Undef gets a text of its own, so a test cannot confuse it with an empty substring.
    std::string text(SV* sv) { return sv_ok(sv) ? str(sv) : "undef"; }
    // Runs index or rindex and reads the answer as a signed number, because a miss is -1. It does
    // not set last_op.
    int64_t position(uint16_t type, std::vector<SV*> operands)
    {
        OP* o = op(type, OPf_WANT_SCALAR, static_cast<uint8_t>(operands.size()));
        SV* r = one(call(o, operands));
        EXPECT_EQ(r, target(o));
        return sv_to_int(gcb, r);
    }
    // The default private value 1 is the operand count; the case function tests pass 0 or a flag
    // bit instead.
    SV* unary(uint16_t type, SV* operand, uint8_t priv = 1)
    {
        OP* o = op(type, OPf_WANT_SCALAR, priv);
        last_op = o;
        Outcome out = call(o, {operand});
        // The op must hand back its op_next, here the sentinel, or execution would continue in the
        // wrong place.
        EXPECT_EQ(out.next, &after);
        return one(out);
    }
    // Switches the ops between counting characters and counting bytes. The complement is an int,
    // so it is cast back to the width of op_private before the mask is applied.
    void bytes_hint(bool on)
    {
        if (on)
            runtime_cop.op.op_private |= HINT_BYTES;
        else
            runtime_cop.op.op_private &= static_cast<uint8_t>(~HINT_BYTES);
    }
    // Set by substr() and unary() so that a test can find the target of the op just run, or run
    // the same record again. Null before the first such call.
    OP* last_op = nullptr;
};

// A negative position counts from the end, and a negative length leaves that many characters off
// the end: for "abcdef", 1, -2 the end is 6 - 2 = 4, giving characters 1 to 3, "bcd". With 2, -10
// the end falls before the start and the result is empty.
TEST_F(Strop, SubstrPositions)
{
    struct Case {
        const char* s;
        int pos;
        int len;  // -99: no length operand
        const char* expect;
    } cases[] = {
        {"abcdef", 2, -99, "cdef"},
        {"abcdef", -2, -99, "ef"},
        {"abcdef", 1, -2, "bcd"},
        {"abcdef", -3, 2, "de"},
        {"abcdef", 0, 100, "abcdef"},
        {"abcdef", -100, -99, "abcdef"},
        {"abcdef", 2, -10, ""},
        {"abc", 3, -99, ""},
        {"abc", 3, 1, ""},
        {"", 0, -99, ""},
    };
    // Warnings are on so that the final check proves these edge cases silent, including a position
    // equal to the length.
    warnings_all();
    for (const Case& c : cases) {
        std::vector<SV*> operands{bytes(c.s), num(c.pos)};
        if (c.len != -99)
            operands.push_back(num(c.len));
        Outcome out = substr(operands);
        EXPECT_EQ(text(one(out)), c.expect) << c.s << " " << c.pos << " " << c.len;
        EXPECT_EQ(out.results[0], target(last_op));
    }
    EXPECT_EQ(err_text(), "");
}

TEST_F(Strop, SubstrOutsideOfString)
{
    warnings_all();
    Outcome out = substr({bytes("abc"), num(5)});
    // The result is the interpreter's shared undef itself, not the op's target holding an
    // undefined value.
    EXPECT_EQ(one(out), &gcb->sv_undef);
    EXPECT_EQ(err_text(), "substr outside of string.\n");
    clear_err();
    warnings_none();
    EXPECT_EQ(one(substr({bytes("abc"), num(4), num(1)})), &gcb->sv_undef);
    // With a length the window ends at 6 - 100 + 2 = -92, wholly before the string, so it is
    // outside; without a length the same position is clipped to the start.
    EXPECT_EQ(one(substr({bytes("abcdef"), num(-100), num(2)})), &gcb->sv_undef);
    EXPECT_EQ(err_text(), "");

    // As an lvalue or with a replacement it is fatal.
    out = substr({bytes("abc"), num(5)}, OPf_WANT_SCALAR | OPf_MOD);
    EXPECT_EQ(out.code, 2);
    EXPECT_EQ(err_text(), "substr outside of string.\n");
    clear_err();
    // No OPf_MOD here: the fourth operand alone turns the warning into a fatal error.
    out = substr({bytes("abc"), num(5), num(1), bytes("x")});
    EXPECT_EQ(out.code, 2);
    EXPECT_EQ(err_text(), "substr outside of string.\n");
}

TEST_F(Strop, SubstrReplacement)
{
    // The call returns the old text while s changes in place, so the second call works on
    // "aXYZdef" and removes its last character.
    SV* s = bytes("abcdef");
    EXPECT_EQ(text(one(substr({s, num(1), num(2), bytes("XYZ")}))), "bc");
    EXPECT_EQ(str(s), "aXYZdef");
    EXPECT_EQ(text(one(substr({s, num(-1), num(1), bytes("")}))), "f");
    EXPECT_EQ(str(s), "aXYZde");

    // A UTF-8 replacement turns a byte string into UTF-8 text first.
    SV* b = bytes("a\xe9z");
    // After the upgrade the byte e9 is the two-byte character c3 a9, and the replacement must
    // remove both bytes to leave 61, e2 98 ba, 7a.
    one(substr({b, num(1), num(1), utf8("\xe2\x98\xba")}));
    EXPECT_TRUE(b->flags & SVf_UTF8);
    EXPECT_EQ(hex(str(b)), "61e298ba7a");
    // A byte replacement in UTF-8 text is converted on the way in.
    SV* u = utf8("\xe2\x98\xba!");
    // The byte e9 goes in as c3 a9, so three bytes give way to two. The removed character is
    // returned with its UTF-8 flag.
    SV* r = one(substr({u, num(0), num(1), bytes("\xe9")}));
    EXPECT_EQ(hex(str(r)), "e298ba");
    EXPECT_TRUE(r->flags & SVf_UTF8);
    EXPECT_EQ(hex(str(u)), "c3a921");
}

TEST_F(Strop, SubstrUtf8CountsCharacters)
{
    SV* s = utf8("\xce\xb1\xce\xb2\xce\xb3");  // three Greek letters
    SV* r = one(substr({s, num(1)}));
    EXPECT_EQ(hex(str(r)), "ceb2ceb3");
    EXPECT_TRUE(r->flags & SVf_UTF8);
    r = one(substr({s, num(-1), num(1)}));
    EXPECT_EQ(hex(str(r)), "ceb3");
    bytes_hint(true);
    // The same operands now count bytes: bytes 1 and 2 of ce b1 ce b2 are b1 ce, halves of two
    // letters, so the result must not be flagged as UTF-8.
    r = one(substr({s, num(1), num(2)}));
    EXPECT_EQ(hex(str(r)), "b1ce");
    EXPECT_FALSE(r->flags & SVf_UTF8);
}

TEST_F(Strop, SubstrLvalue)
{
    SV* s = bytes("abcdef");
    Outcome out = substr({s, num(1), num(2)}, OPf_WANT_SCALAR | OPf_MOD);
    SV* lv = one(out);
    ASSERT_EQ(lv, target(last_op));
    ASSERT_EQ(sv_type(lv), SVt_PVLV);
    EXPECT_NE(mg_find_by_type(gcb, lv, 'x'), nullptr);
    EXPECT_EQ(str(lv), "bc");
    // The lvalue holds a reference to the string, which keeps it alive until a later store.
    EXPECT_EQ(s->refcnt, 2u);
    // This changes only the lvalue's own text; the set magic called next writes it through into s,
    // over the recorded range.
    sv_set_bytes(gcb, lv, "XYZ", 3);
    EXPECT_EQ(run([&] { mg_call_set(gcb, lv); }), 0) << err_text();
    EXPECT_EQ(str(s), "aXYZdef");

    // The same op on another string lets the first one go.
    SV* t = bytes("uvw");
    // Rerunning the record reuses its target, so the reference must move from s to t. Kept on s it
    // would leak, and a store would reach the wrong string.
    out = call(last_op, {t, num(0), num(1)});
    EXPECT_EQ(one(out), lv);
    EXPECT_EQ(s->refcnt, 1u);
    EXPECT_EQ(t->refcnt, 2u);

    // An undefined string becomes the empty string; a number its text.
    SV* undef = sv_new_undef(gcb, 0);
    one(substr({undef, num(0), num(0)}, OPf_WANT_SCALAR | OPf_MOD));
    EXPECT_TRUE(undef->flags & SVf_POK);
    EXPECT_EQ(str(undef), "");
    SV* n = num(12.5);
    one(substr({n, num(0), num(2)}, OPf_WANT_SCALAR | OPf_MOD));
    // The number flag has to go, or a later numeric read would use the old number after the text
    // was changed through the lvalue.
    EXPECT_EQ(n->flags & (SVf_NOK | SVf_POK), SVf_POK);
    EXPECT_EQ(str(n), "12.5");
}

TEST_F(Strop, SubstrLvalueOfReferenceWarns)
{
    warnings_all();
    SV* ref = sv_new_reference(gcb, bytes("x"));
    one(substr({ref, num(0), num(1)}, OPf_WANT_SCALAR | OPf_MOD));
    // The operand stops being a reference: it becomes plain text that a substring can be stored
    // into, which is why the op warns.
    EXPECT_FALSE(ref->flags & SVf_ROK);
    EXPECT_EQ(err_text(), "Attempt to use reference as lvalue in substr.\n");
}

// For index the position is the lowest start allowed, for rindex the highest: "l" sits at 2 and 3,
// so rindex from 2 finds 2 and from 1 finds nothing. Index treats -5 as 0, but rindex from -3 does
// not find the "h" at 0. An empty substring matches at the clamped position, so index from 10
// gives 5.
TEST_F(Strop, IndexAndRindex)
{
    struct Case {
        uint16_t type;
        const char* big;
        const char* little;
        int pos;  // -99: no position operand
        int64_t expect;
    } cases[] = {
        {OP_INDEX, "hello", "l", -99, 2},
        {OP_RINDEX, "hello", "l", -99, 3},
        {OP_INDEX, "hello", "z", -99, -1},
        {OP_RINDEX, "hello", "z", -99, -1},
        {OP_INDEX, "hello", "", -99, 0},
        {OP_RINDEX, "hello", "", -99, 5},
        {OP_INDEX, "hello", "l", 10, -1},
        {OP_INDEX, "hello", "l", 3, 3},
        {OP_INDEX, "hello", "l", -5, 2},
        {OP_INDEX, "hello", "", 10, 5},
        {OP_RINDEX, "hello", "l", 2, 2},
        {OP_RINDEX, "hello", "l", 1, -1},
        {OP_RINDEX, "hello", "l", 100, 3},
        {OP_RINDEX, "hello", "", 2, 2},
        {OP_RINDEX, "hello", "h", -3, -1},
        {OP_RINDEX, "hello", "h", 0, 0},
        {OP_INDEX, "", "", -99, 0},
        {OP_INDEX, "abcabc", "bc", 2, 4},
    };
    for (const Case& c : cases) {
        std::vector<SV*> operands{bytes(c.big), bytes(c.little)};
        if (c.pos != -99)
            operands.push_back(num(c.pos));
        EXPECT_EQ(position(c.type, operands), c.expect)
            << (c.type == OP_INDEX ? "index " : "rindex ") << c.big << " " << c.little << " " << c.pos;
    }
}

// A substring that is not a string (undef, a number) is read once: one
// warning for undef, found as its text.
TEST_F(Strop, IndexReadsASubstringThatIsNoStringOnce)
{
    warnings_all();
    for (uint16_t type : {OP_INDEX, OP_RINDEX}) {
        const char* name = type == OP_INDEX ? "index" : "rindex";
        clear_err();
        // Undef is searched for as the empty string, which index finds at 0 and rindex at the
        // length, 5.
        EXPECT_EQ(position(type, {bytes("hello"), sv_new_undef(gcb, 0)}), type == OP_INDEX ? 0 : 5) << name;
        // The whole captured text is compared, so a second warning from reading the operand again
        // would fail here.
        EXPECT_EQ(err_text(), std::string("Use of uninitialized value in ") + name + ".\n");
        clear_err();
        EXPECT_EQ(position(type, {bytes("a1.5b1.5"), num(1.5)}), type == OP_INDEX ? 1 : 5) << name;
        EXPECT_EQ(position(type, {bytes("ab42c"), sv_new_from_int(gcb, 42)}), 2) << name;
        EXPECT_EQ(err_text(), "") << name;
    }
}

// The base is taken off a position on the way in and added to the answer on the way out. The "l"
// at 2 is reported as 3, and a miss becomes -1 + 1 = 0. A length is not shifted.
TEST_F(Strop, IndexWithArrayBase)
{
    runtime_cop.cop_arybase = 1;
    EXPECT_EQ(position(OP_INDEX, {bytes("hello"), bytes("l")}), 3);
    EXPECT_EQ(position(OP_RINDEX, {bytes("hello"), bytes("l")}), 4);
    EXPECT_EQ(position(OP_INDEX, {bytes("hello"), bytes("z")}), 0);
    EXPECT_EQ(position(OP_INDEX, {bytes("hello"), bytes("l"), num(4)}), 4);
    EXPECT_EQ(text(one(substr({bytes("abcdef"), num(1)}))), "abcdef");
    EXPECT_EQ(text(one(substr({bytes("abcdef"), num(3), num(2)}))), "cd");
}

TEST_F(Strop, IndexUtf8CountsCharacters)
{
    SV* s = utf8("\xce\xb1\xce\xb2\xce\xb3\xce\xb2");
    EXPECT_EQ(position(OP_INDEX, {s, utf8("\xce\xb2")}), 1);
    // Position 2 means the third character, at byte 4. Taken as byte 2, it would find the earlier
    // match and give 1.
    EXPECT_EQ(position(OP_INDEX, {s, utf8("\xce\xb2"), num(2)}), 3);
    EXPECT_EQ(position(OP_RINDEX, {s, utf8("\xce\xb2")}), 3);
    EXPECT_EQ(position(OP_RINDEX, {s, utf8("\xce\xb2"), num(2)}), 1);
    EXPECT_EQ(position(OP_INDEX, {s, utf8("\xce\xb1")}), 0);
}

TEST_F(Strop, Length)
{
    SV* smiles = utf8("\xe2\x98\xba\xe2\x98\xba\xe2\x98\xba");
    EXPECT_EQ(sv_iv(unary(OP_LENGTH, smiles)), 3);
    EXPECT_EQ(sv_iv(unary(OP_LENGTH, bytes("abcd"))), 4);
    EXPECT_EQ(sv_iv(unary(OP_LENGTH, bytes(""))), 0);
    // A number is measured by its text, "1.25".
    EXPECT_EQ(sv_iv(unary(OP_LENGTH, num(1.25))), 4);
    bytes_hint(true);
    EXPECT_EQ(sv_iv(unary(OP_LENGTH, smiles)), 9);
}

TEST_F(Strop, OrdAndChr)
{
    EXPECT_EQ(str(unary(OP_CHR, num(65))), "A");
    SV* wide = unary(OP_CHR, num(256));
    EXPECT_EQ(hex(str(wide)), "c480");
    EXPECT_TRUE(wide->flags & SVf_UTF8);
    SV* smile = unary(OP_CHR, num(0x263A));
    EXPECT_EQ(hex(str(smile)), "e298ba");
    // 233 still fits in one byte and stays an unflagged byte; 256 above is past that range and
    // needs UTF-8.
    SV* byte = unary(OP_CHR, num(233));
    EXPECT_EQ(hex(str(byte)), "e9");
    EXPECT_FALSE(byte->flags & SVf_UTF8);

    EXPECT_EQ(sv_uv(unary(OP_ORD, bytes(""))), 0u);
    EXPECT_EQ(sv_uv(unary(OP_ORD, bytes("A"))), 65u);
    EXPECT_EQ(sv_uv(unary(OP_ORD, bytes("\xe9"))), 233u);
    EXPECT_EQ(sv_uv(unary(OP_ORD, utf8("\xe2\x98\xba" "x"))), 9786u);
    EXPECT_EQ(sv_uv(unary(OP_ORD, utf8(""))), 0u);

    bytes_hint(true);
    // Under the bytes hint only the low eight bits remain: 256 & 255 is 0, so the result is one
    // NUL byte. The expected string needs its explicit length to hold it.
    SV* cut = unary(OP_CHR, num(256));
    EXPECT_EQ(str(cut), std::string("\0", 1));
    EXPECT_FALSE(cut->flags & SVf_UTF8);
    EXPECT_EQ(sv_uv(unary(OP_ORD, utf8("\xe2\x98\xba"))), 0xe2u);
}

// Only ASCII letters change in byte strings; c9 and e9 pass through as they are.
TEST_F(Strop, CaseFunctions)
{
    struct Case {
        uint16_t type;
        const char* in;
        const char* out;
    } cases[] = {
        {OP_UCFIRST, "hello", "Hello"}, {OP_UCFIRST, "", ""},         {OP_UCFIRST, "1a", "1a"},
        {OP_LCFIRST, "HELLO", "hELLO"}, {OP_UC, "abc1_z", "ABC1_Z"},    {OP_LC, "ABC1_Z", "abc1_z"},
        {OP_UC, "", ""},                {OP_LC, "\xc9", "\xc9"},        {OP_UC, "\xe9", "\xe9"},
    };
    for (const Case& c : cases) {
        SV* operand = bytes(c.in);
        SV* r = unary(c.type, operand, 0);
        EXPECT_EQ(str(r), c.out) << c.in;
        // A value that is no pad temporary is not touched.
        EXPECT_EQ(str(operand), c.in);
        EXPECT_EQ(r, target(last_op));
    }
}

TEST_F(Strop, CaseFunctionsInPlaceOnPadTemporaries)
{
    SV* temp = bytes("abc");
    temp->flags |= SVs_PADTMP;
    SV* r = unary(OP_UC, temp, 0);
    // The pad temporary itself comes back instead of the op's target, so the next call starts from
    // "ABC".
    EXPECT_EQ(r, temp);
    EXPECT_EQ(str(temp), "ABC");
    r = unary(OP_LCFIRST, temp, 0);
    EXPECT_EQ(r, temp);
    EXPECT_EQ(str(temp), "aBC");

    // A read-only constant is copied, never changed.
    SV* constant = bytes("const");
    // Both flags are set to show that the read-only one wins over the permission to reuse a pad
    // temporary.
    constant->flags |= SVs_PADTMP | SVf_READONLY;
    r = unary(OP_UC, constant, 0);
    EXPECT_NE(r, constant);
    EXPECT_EQ(str(r), "CONST");
    EXPECT_EQ(str(constant), "const");
    r = unary(OP_UCFIRST, constant, 0);
    EXPECT_EQ(str(r), "Const");
    EXPECT_EQ(str(constant), "const");
}

TEST_F(Strop, CaseFunctionsUnderLocaleTaint)
{
    gcb->tainted = 0;
    unary(OP_UC, bytes("x"), 0x40);
    EXPECT_EQ(gcb->tainted, 1);
    gcb->tainted = 0;
    // An empty string has nothing to convert, so the same private bit leaves the taint flag at 0.
    unary(OP_LC, bytes(""), 0x40);
    EXPECT_EQ(gcb->tainted, 0);
}

TEST_F(Strop, CaseFunctionsOnUtf8Text)
{
    // Case maps of a, the e with acute accent, and nothing for U+263A.
    gcb->swash_slots[SWASH_TOUPPER] = swash({{0x61, 0x41}, {0xE9, 0xC9}}, 0, {0x263A});
    gcb->swash_slots[SWASH_TOLOWER] = swash({{0x41, 0x61}, {0xC9, 0xE9}}, 0, {0x263A});
    gcb->swash_slots[SWASH_TOTITLE] = swash({{0x61, 0x41}, {0xE9, 0xC9}}, 0, {0x263A});

    // A map entry of 0 means no mapping, so U+263A is copied unchanged after the two converted
    // letters.
    SV* r = unary(OP_UC, utf8("a\xc3\xa9\xe2\x98\xba"), 0);
    EXPECT_EQ(hex(str(r)), "41c389e298ba");
    EXPECT_TRUE(r->flags & SVf_UTF8);
    r = unary(OP_LC, utf8("A\xc3\x89"), 0);
    EXPECT_EQ(hex(str(r)), "61c3a9");
    r = unary(OP_UC, utf8(""), 0);
    EXPECT_EQ(str(r), "");
    // An empty operand yields a result without the UTF-8 flag, although the operand carried it.
    EXPECT_FALSE(r->flags & SVf_UTF8);

    SV* operand = utf8("\xc3\xa9" "a");
    r = unary(OP_UCFIRST, operand, 0);
    EXPECT_EQ(hex(str(r)), "c38961");
    EXPECT_TRUE(r->flags & SVf_UTF8);
    EXPECT_EQ(hex(str(operand)), "c3a961");
    // A pad temporary whose first character keeps its length changes in place.
    SV* temp = utf8("\xc3\x89x");
    temp->flags |= SVs_PADTMP;
    // c3 89 becomes c3 a9, two bytes for two, so the text after it need not move.
    r = unary(OP_LCFIRST, temp, 0);
    EXPECT_EQ(r, temp);
    EXPECT_EQ(hex(str(temp)), "c3a978");
}

// In a byte string a high byte gets a backslash, but in UTF-8 text the bytes of such a character
// must stay together, so none is put before or between them. The last case is a character cut
// short: its two bytes are copied as they stand.
TEST_F(Strop, Quotemeta)
{
    struct Case {
        std::string in;
        std::string out;
        bool utf8;
    } cases[] = {
        {"a.b*c", "a\\.b\\*c", false},
        {"a_1", "a_1", false},
        {"", "", false},
        {"x y\n", "x\\ y\\\n", false},
        {"\xe9", "\\\xe9", false},
        {"\xc3\xa9.", "\xc3\xa9\\.", true},
        {"\xe2\x98", "\xe2\x98", true},
    };
    for (const Case& c : cases) {
        SV* in = c.utf8 ? utf8(c.in) : bytes(c.in);
        SV* r = unary(OP_QUOTEMETA, in);
        EXPECT_EQ(str(r), c.out) << c.in;
        EXPECT_EQ(bool(r->flags & SVf_UTF8), c.utf8 && !c.in.empty()) << c.in;
    }
}

TEST_F(Strop, CryptRefuses)
{
    Outcome out = call(op(OP_CRYPT), {bytes("pw"), bytes("sa")});
    // The op ends in a jump, so there is no result to look at, only the code and the message.
    EXPECT_NE(out.code, 0);
    EXPECT_EQ(err_text(), "The crypt() function is unimplemented due to excessive paranoia..\n");
}

TEST_F(Strop, VecReadsAndMakesItsLvalue)
{
    SV* s = bytes("abc");
    OP* o = op(OP_VEC, OPf_WANT_SCALAR | OPf_MOD);
    Outcome out = call(o, {s, num(1), num(8)});
    SV* lv = one(out);
    EXPECT_EQ(lv, target(o));
    // The lvalue already holds the value read: element 1 of width 8 is "b", 98.
    EXPECT_EQ(sv_uv(lv), 98u);
    ASSERT_EQ(sv_type(lv), SVt_PVLV);
    EXPECT_NE(mg_find_by_type(gcb, lv, 'v'), nullptr);
    PVLV* body = static_cast<PVLV*>(lv->any);
    EXPECT_EQ(body->targ, s);
    // The offset is kept in elements, not bits, beside the width; a later store through the lvalue
    // needs both.
    EXPECT_EQ(body->targoff, 1u);
    EXPECT_EQ(body->targlen, 8u);
}

TEST_F(Strop, SprintfFormatsIntoItsTarget)
{
    OP* o = op(OP_SPRINTF);
    // The mark shows the op where its list starts, so it can tell the format from the values after
    // it.
    Outcome out = call(o, {bytes("%s-%03d"), bytes("x"), num(7)}, true);
    SV* r = one(out);
    EXPECT_EQ(r, target(o));
    EXPECT_EQ(str(r), "x-007");
}

}  // namespace
