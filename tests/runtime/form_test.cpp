// Formats at run time: the compiled picture and its code program, the field
// kinds (justified, centred, numeric, chopping, whole-value), blank and
// repeated lines, the ellipsis, the warnings and the failures.
#include "runtime/strop_fixture.h"

#include <cstring>

#include "ds/src/prxmg.h"
#include "support/pool_leftovers.h"

namespace {

class Form : public runtime::OpCall {
protected:
    void SetUp() override
    {
        OpCall::SetUp();
        gcb->chop_set = " \n-";
        SV* acc = sv_new_from_bytes(gcb, "", 0);
        sv_upgrade_body(gcb, acc, SVt_PVFM);
        gcb->format_body_target = acc;
        gcb->format_target = acc;
    }

    // Runs formline over the picture and values as the run loop would:
    // while it asks for its operand list again, it runs again with the same
    // operands. Returns the accumulated text; runs counts the calls.
    std::string formline(SV* picture, std::vector<SV*> values, int32_t* runs = nullptr)
    {
        OP* o = op(OP_FORMLINE, OPf_WANT_SCALAR | OPf_KIDS);
        op_first_kid(o) = &kid;
        values.insert(values.begin(), picture);
        int32_t n = 0;
        for (;;) {
            last = call(o, values, true);
            n++;
            if (last.code != 0 || last.next != &kid || n > 1000)
                break;
            EXPECT_TRUE(last.results.empty());
        }
        if (runs)
            *runs = n;
        if (last.code == 0) {
            EXPECT_EQ(last.next, &after);
            EXPECT_EQ(one(last), &gcb->sv_yes);
        }
        return accumulated();
    }
    std::string formline(const char* picture, std::vector<SV*> values, int32_t* runs = nullptr)
    {
        return formline(bytes(picture), std::move(values), runs);
    }
    std::string accumulated() { return str(gcb->format_target); }
    int32_t lines() { return static_cast<PVFM*>(gcb->format_target->any)->lines; }
    void reset_accumulator()
    {
        sv_set_bytes(gcb, gcb->format_target, "", 0);
        static_cast<PVFM*>(gcb->format_target->any)->lines = 0;
    }

    OP kid{};
    Outcome last;
};

TEST_F(Form, Fields)
{
    struct Case {
        const char* picture;
        std::vector<const char*> values;
        const char* expect;
    } cases[] = {
        {"@<<< @>>>", {"abc", "de"}, "abc    de"},
        {"@|||", {"ab"}, " ab"},
        {"@||||", {"ab"}, " ab"},
        {"@|||| |", {"ab"}, " ab   |"},
        {"@>>>>", {"ab"}, "   ab"},
        {"@<<<", {"toolong"}, "tool"},
        {"@", {"xyz"}, "x"},
        {"Name: @<<<!", {"Bob"}, "Name: Bob !"},
        {"@<<<", {"a\tb"}, "a b"},
        {"@<<<<<", {"ab\ncd"}, "ab"},
        {"@<\n@<", {"a", "b"}, "a\nb"},
        {"@<<   \n", {"a"}, "a\n"},
        {"a  @<", {"b"}, "a  b"},
        {"@<<<...", {"abcdefgh"}, "abcd..."},
        {"@<<<<<...", {"ab"}, "ab"},
    };
    for (const Case& c : cases) {
        reset_accumulator();
        std::vector<SV*> values;
        for (const char* v : c.values)
            values.push_back(bytes(v));
        EXPECT_EQ(formline(c.picture, values), c.expect) << c.picture;
    }
}

TEST_F(Form, NumericFields)
{
    struct Case {
        const char* picture;
        SV* value;
        const char* expect;
    } cases[] = {
        {"@##.##", num(3.14159), "  3.14"},
        {"@###", num(42), "  42"},
        {"@###", num(-7.6), "  -8"},
        {"@.##", num(0.5), "0.50"},
        {"^###", sv_new_undef(gcb, 0), "    "},
        {"^###", num(5), "   5"},
        {"@#", num(12345), "12"},
        {"@###.#", bytes("2.25"), "   2.2"},
    };
    for (Case& c : cases) {
        reset_accumulator();
        EXPECT_EQ(formline(c.picture, {c.value}), c.expect) << c.picture;
    }
}

TEST_F(Form, ChoppingFieldsConsumeTheirValue)
{
    SV* v = bytes("hi there");
    EXPECT_EQ(formline("^<<<<", {v}), "hi");
    EXPECT_EQ(str(v), "there");
    reset_accumulator();
    v = bytes("hello world");
    EXPECT_EQ(formline("^<<<", {v}), "hell");
    EXPECT_EQ(str(v), "o world");
    reset_accumulator();
    v = bytes("well-known");
    EXPECT_EQ(formline("^<<<<<<", {v}), "well-");
    EXPECT_EQ(str(v), "known");
    reset_accumulator();
    v = bytes("ab\rcd");
    EXPECT_EQ(formline("^<<<<<<", {v}), "ab");
    reset_accumulator();
    v = bytes("abcdefghij");
    EXPECT_EQ(formline("^<<<...", {v}), "abcd...");
    EXPECT_EQ(str(v), "hij");
}

TEST_F(Form, BlankAndRepeatedLines)
{
    // A line with a tilde whose fields are all empty leaves nothing.
    EXPECT_EQ(formline("~ @<<<\nend\n", {bytes("")}), "end\n");
    EXPECT_EQ(lines(), 1);
    reset_accumulator();
    EXPECT_EQ(formline("~ @<<<\n", {bytes("x")}), "  x\n");

    // Two tildes repeat the line until its fields are used up.
    reset_accumulator();
    SV* v = bytes("abc def ghi");
    int32_t runs = 0;
    EXPECT_EQ(formline("~~^<<<\n", {v}, &runs), "  abc\n  def\n  ghi\n");
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(lines(), 3);
    EXPECT_EQ(str(v), "");
}

TEST_F(Form, RunawayFormat)
{
    int32_t runs = 0;
    formline("~~@<<\n", {bytes("ab")}, &runs);
    EXPECT_NE(last.code, 0);
    EXPECT_EQ(err_text(), "Runaway format.\n");
    EXPECT_EQ(runs, 200);
}

// A repeating line may rightly give the line before it again (a value
// chopped into equal pieces) while the accumulator's line count, left by
// formlines before, is past 200: only the 200th line, and each later
// multiple of 200 the count reaches, is checked for headway. A line that
// makes none still dies there, wherever the count starts.
TEST_F(Form, RepeatedEqualLinesPastTheRunawayCheck)
{
    struct Case {
        int32_t lines_before;
        const char* value;
        const char* expect;
    } cases[] = {
        {200, "ab ab ab ab", "ab\nab\nab\nab\n"},
        {250, "ab ab ab", "ab\nab\nab\n"},
        {0, "ab ab", "ab\nab\n"},
        // The 200th line gives the line before it again: taken as no headway.
        {198, "ab ab ab", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines_before);
        reset_accumulator();
        static_cast<PVFM*>(gcb->format_target->any)->lines = c.lines_before;
        std::string got = formline("^<<~~\n", {bytes(c.value)});
        if (c.expect) {
            EXPECT_EQ(last.code, 0) << err_text();
            EXPECT_EQ(got, c.expect);
            EXPECT_EQ(lines(), c.lines_before + static_cast<int32_t>(std::strlen(c.expect) / 3));
        } else {
            EXPECT_NE(last.code, 0);
            EXPECT_EQ(err_text(), "Runaway format.\n");
            gcb->err.len = 0;
        }
    }
    // A line that never makes headway dies at the next multiple of 200
    // (from 199 the 200th line is the first, with no line before it).
    const struct {
        int32_t lines_before, runs;
    } endless[] = {{199, 201}, {250, 150}, {401, 199}};
    for (const auto& e : endless) {
        SCOPED_TRACE(e.lines_before);
        reset_accumulator();
        static_cast<PVFM*>(gcb->format_target->any)->lines = e.lines_before;
        int32_t runs = 0;
        formline("~~@<<\n", {bytes("ab")}, &runs);
        EXPECT_NE(last.code, 0);
        EXPECT_EQ(err_text(), "Runaway format.\n");
        EXPECT_EQ(runs, e.runs);
        gcb->err.len = 0;
    }
}

TEST_F(Form, WholeValueField)
{
    EXPECT_EQ(formline("@*", {bytes("one\ntwo\n")}), "one\ntwo");
    EXPECT_EQ(lines(), 2);
    reset_accumulator();
    EXPECT_EQ(formline("[@*]\n", {bytes("a\nb\nc")}), "[a\nb\nc]\n");
    EXPECT_EQ(lines(), 3);
    reset_accumulator();
    EXPECT_EQ(formline("<@*>", {bytes("")}), "<>");
    // The text after the field, on its line and the next, stays in step.
    reset_accumulator();
    EXPECT_EQ(formline("@*\nend @<\n", {bytes("x"), bytes("y")}), "x\nend y\n");
}

TEST_F(Form, TheProgramLivesBehindThePicture)
{
    SV* picture = bytes("~ @<<");
    formline(picture, {bytes("x")});
    EXPECT_NE(mg_find_by_type(gcb, picture, 'f'), nullptr);
    EXPECT_TRUE(picture->flags & SVf_COMPILED);
    // The tilde became a space; the text keeps its length.
    EXPECT_EQ(str(picture), "  @<<");
    const uint8_t* program = reinterpret_cast<const uint8_t*>(sv_pv(picture)) + 6;
    uint16_t first;
    std::memcpy(&first, program, 2);
    EXPECT_EQ(first, 1);  // form_line_start

    // Once compiled, a second run uses the program as it stands.
    reset_accumulator();
    EXPECT_EQ(formline(picture, {bytes("yz")}), "  yz");

    SV* constant = bytes("@>>");
    constant->flags |= SVf_READONLY;
    reset_accumulator();
    EXPECT_EQ(formline(constant, {bytes("a")}), "  a");
    EXPECT_TRUE(constant->flags & SVf_READONLY);
    EXPECT_TRUE(constant->flags & SVf_COMPILED);
}

TEST_F(Form, AppendsToTheAccumulator)
{
    sv_set_bytes(gcb, gcb->format_target, "head\n", 5);
    EXPECT_EQ(formline("@<<\n", {bytes("ab")}), "head\nab\n");
    EXPECT_EQ(formline("@<<\n", {bytes("cd")}), "head\nab\ncd\n");
    EXPECT_EQ(lines(), 2);
}

TEST_F(Form, ManyShortFields)
{
    // Every "^" alone is a chopping field of its own: the program is five
    // codes for each picture byte.
    std::string picture(40, '^');
    std::vector<SV*> values;
    for (int i = 0; i < 40; i++)
        values.push_back(bytes("xy"));
    EXPECT_EQ(formline(picture.c_str(), values), std::string(40, 'x'));
    EXPECT_EQ(str(values[0]), "y");
    reset_accumulator();
    std::string mixed;
    for (int i = 0; i < 20; i++)
        mixed += "^@";
    values.clear();
    for (int i = 0; i < 40; i++)
        values.push_back(bytes("q"));
    EXPECT_EQ(formline(mixed.c_str(), values), std::string(40, 'q'));
}

TEST_F(Form, MissingArguments)
{
    warnings_all();
    EXPECT_EQ(formline("@< @< @<", {bytes("a")}), "a     ");
    EXPECT_EQ(err_text(), "Not enough format arguments.\n"
                          "Not enough format arguments.\n");
    clear_err();
    warnings_none();
    reset_accumulator();
    // A chopping field without a value chops nothing.
    EXPECT_EQ(formline("^<<<|", {}), "    |");
    EXPECT_EQ(err_text(), "");
}

TEST_F(Form, NullPicture)
{
    formline("", {});
    EXPECT_EQ(last.code, 2);
    EXPECT_EQ(err_text(), "Null picture in formline.\n");
}

// A picture that is an immortal (undef, or the yes and no of a comparison)
// is compiled from a copy: the immortal takes no buffer and no program, and
// stays what it was. A constant picture that dies as empty keeps its
// read-only flag. Destruction then leaves nothing to the pool (an undef
// picture once left the one byte of the immortal's string).
TEST(FormDestroy, PicturesThatAreImmortalsOrDieLeaveNothing)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"formline undef; 1", ""},
        {"eval { formline undef }; $@", "Null picture in formline.\n"},
        {"eval { formline undef } for 1, 2; defined(undef) ? 'defined' : 'undef'", "undef"},
        {"$^A = ''; formline(1 == 1); formline(1 == 1); eval { formline(1 == 0) }; "
         "$^A . '|' . (1 == 1) . '|' . (1 == 0) . '|' . length($@)",
         "11|1||26"},
        {"my $e; for my $p ('') { eval { formline $p }; eval { $p = 'x' }; $e = $@ } $e",
         "Modification of a read-only value attempted.\n"},
        {"formline(''); 1", ""},
        // The constant dies with the text that owns it: its flag goes back
        // before, not after, the unwinding.
        {"eval q{formline ''}; length $@", "26"},
    };
    for (const auto& c : cases)
        prxtest::expect_nothing_left(c.text, c.value);
}

TEST_F(Form, Utf8Items)
{
    // Three two-byte characters fit a field of four: counted as characters.
    SV* v = utf8("\xce\xb1\xce\xb2\xce\xb3");
    EXPECT_EQ(hex(formline("@<<<|", {v})), hex("\xce\xb1\xce\xb2\xce\xb3 |"));
    reset_accumulator();
    v = utf8("\xe2\x98\xba\xe2\x98\xba\xe2\x98\xba\xe2\x98\xba\xe2\x98\xba");
    EXPECT_EQ(hex(formline("@<|", {v})), hex("\xe2\x98\xba\xe2\x98\xba|"));
    reset_accumulator();
    v = utf8("\xce\xb1\xce\xb2 \xce\xb3\xce\xb4");
    EXPECT_EQ(hex(formline("^<<|", {v})), hex("\xce\xb1\xce\xb2 |"));
    EXPECT_EQ(hex(str(v)), "ceb3ceb4");
}

// The ellipsis of a field whose value goes on takes the place of the last
// three characters of a UTF-8 field, whole ones: three bytes back lie inside
// a wider character, which was left as a lone lead byte. Blanks before it
// are passed over as in byte text.
TEST_F(Form, EllipsisAndBreaksInUtf8Text)
{
    struct Case {
        const char* picture;
        const char* value;
        const char* expect;
    } cases[] = {
        // Seven two-byte characters fill the field; the last three go.
        {"^<<<...|", "\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce\xb8", "\xce\xb1\xce\xb2\xce\xb3\xce\xb4...|"},
        // Four-byte characters.
        {"@<<<...", "\xf0\x90\x80\x80\xf0\x90\x80\x80\xf0\x90\x80\x80\xf0\x90\x80\x80\xf0\x90\x80\x80\xf0\x90\x80\x80"
                    "\xf0\x90\x80\x80\xf0\x90\x80\x80",
         "\xf0\x90\x80\x80\xf0\x90\x80\x80\xf0\x90\x80\x80\xf0\x90\x80\x80..."},
        // A short line padded with blanks: the dots follow its text.
        {"^<<<<<<<...|", "\xce\xb1\xce\xb2 \xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce\xb8\xce\xb1\xce\xb2\xce\xb3\xce\xb4",
         "\xce\xb1\xce\xb2...      |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        reset_accumulator();
        EXPECT_EQ(hex(formline(c.picture, {utf8(c.value)})), hex(c.expect));
    }
    // The break characters ($:) are matched by byte: in UTF-8 text only a
    // byte below 0x80 is a character of its own, so a set holding the bytes
    // of a wide character cuts no value inside one (the rest of the value
    // was left malformed, and its lines lost).
    gcb->chop_set = "\xc4\x80\xce-";
    reset_accumulator();
    SV* v = utf8("\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6");
    EXPECT_EQ(hex(formline("^<<<~~\n", {v})), hex("\xce\xb1\xce\xb2\xce\xb3\xce\xb4\n\xce\xb5\xce\xb6\n"));
    reset_accumulator();
    v = utf8("\xc4\x80-\xce\xb2\xce\xb3\xce\xb4\xce\xb5");
    EXPECT_EQ(hex(formline("^<<<~~\n", {v})), hex("\xc4\x80-\n\xce\xb2\xce\xb3\xce\xb4\xce\xb5\n"));
    gcb->chop_set = " \n-";
    // A byte value with high bytes goes into a UTF-8 target as characters.
    reset_accumulator();
    EXPECT_EQ(hex(formline("@:@<<<<<...", {utf8("\xce\xb1"), bytes("\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9")})),
              hex("\xce\xb1:\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9..."));
}

}  // namespace
