// Here-documents, the input operator, format text and names.
#include "lex/scan_fixture.h"

#include "ds/src/prxgv.h"
#include "ds/src/prxsv.h"

namespace lextest {
namespace {

class HereDoc : public Lex {
protected:
    // The scanners leave their results in gcb, where the tests only look at them, so they are
    // released here. Both fields are nulled so that no pointer to freed data remains for the base
    // teardown.
    void TearDown() override
    {
        sv_release(gcb, gcb->quote_body);
        gcb->quote_body = nullptr;
        op_free_tree(gcb, gcb->scanned_op);
        gcb->scanned_op = nullptr;
        Lex::TearDown();
    }
};

TEST_F(HereDoc, KindsAndTheRestOfTheLine)
{
    // The type and slot depend on how the terminator is quoted. A bare or double-quoted word gives
    // OP_SCALAR with 0, a single-quoted or backslashed one OP_CONST with -1, and backticks
    // OP_BACKTICK with a backslash. The slot is the integer value stored on the body next to its
    // text. All line endings in the body come out as a single "\n".
    struct Case {
        const char* text;
        int32_t type;
        int64_t slot;
        const char* doc;
        const char* rest;
    } cases[] = {
        {"<<END . 'x';\nline1\nline2\nEND\nmore;", OP_SCALAR, 0, "line1\nline2\n", " . 'x';\nmore;"},
        {"<<'END';\na $b\nEND\n", OP_CONST, -1, "a $b\n", ";\n"},
        {"<<\"E\";\n$x\nE\n", OP_SCALAR, 0, "$x\n", ";\n"},
        {"<<`CMD`;\nls\nCMD\n", OP_BACKTICK, '\\', "ls\n", ";\n"},
        {"<<\\END;\nq\nEND\n", OP_CONST, -1, "q\n", ";\n"},
        {"<<END;\r\nx\r\nEND\r\n", OP_SCALAR, 0, "x\n", ";\n"},
        // Line feed and carriage return, the first pair too; a lone
        // carriage return.
        {"<<END;\n\rx\n\rEND\n\r", OP_SCALAR, 0, "x\n", ";\n"},
        {"<<END . 'y';\n\r\n\rx\rEND\r", OP_SCALAR, 0, "\nx\n", " . 'y';\n"},
    };
    for (const Case& c : cases) {
        // The body of the previous row is released first, since the next scan stores a new one in
        // the same field.
        sv_release(gcb, gcb->quote_body);
        gcb->quote_body = nullptr;
        char* s = set_text(c.text);
        // Set before each scan because multi_start_line is compared with it below.
        compile_cop.cop_line = 1;
        char* end = nullptr;
        ASSERT_EQ(run([&] { end = scan_here_document(gcb, s); }), 0) << err_text();
        EXPECT_EQ(gcb->token_value.ival, c.type) << c.text;
        ASSERT_NE(gcb->quote_body, nullptr);
        EXPECT_EQ(str(gcb->quote_body), c.doc) << c.text;
        EXPECT_EQ(sv_iv(gcb->quote_body), c.slot) << c.text;
        // What remains to be read is the rest of the first line followed directly by the text
        // after the terminator. In the first row " . 'x';" is followed by "more;", with the body
        // and END taken out.
        EXPECT_EQ(std::string(end, static_cast<size_t>(gcb->buffer_end - end)), c.rest) << c.text;
        EXPECT_EQ(gcb->open_delim, '<');
        EXPECT_EQ(gcb->multi_start_line, 1);
    }
}

TEST_F(HereDoc, TerminatorMustStandAlone)
{
    // The two spaces after END keep that line from being the terminator, so the search runs to the
    // end of the text and fails. No partial body is left in quote_body.
    char* s = set_text("<<END;\nbody\nEND  \nx\n");
    EXPECT_NE(run([&] { scan_here_document(gcb, s); }), 0);
    EXPECT_EQ(err_text(), "Can't find string terminator \"END\" anywhere before EOF.\n");
    EXPECT_EQ(gcb->quote_body, nullptr);
}

TEST_F(HereDoc, DelimiterTooLong)
{
    // The text has no body or terminator either, so the message shows that the length is checked
    // before the search begins.
    std::string text = "<<" + std::string(300, 'A') + ";\n";
    char* s = set_text(text);
    EXPECT_NE(run([&] { scan_here_document(gcb, s); }), 0);
    EXPECT_EQ(err_text(), "Delimiter for here document is too long.\n");
}

TEST_F(HereDoc, InputOperatorForms)
{
    GV* stdin_gv = gv_fetch_by_name(gcb, "STDIN", GV_ADD, SVt_PVIO);
    // Only the "<$fh>" row, which reads through a variable, has OPf_SPECIAL set. The stop is just
    // past the closing ">", so 5 for "<$fh>".
    struct Case {
        const char* text;
        bool special;
        size_t stop;
    } cases[] = {
        {"<STDIN>;", false, 7},
        {"<$fh> x", true, 5},
        {"<>", false, 2},
    };
    for (const Case& c : cases) {
        // The op of the previous row is freed before the scan puts another in its place.
        op_free_tree(gcb, gcb->scanned_op);
        gcb->scanned_op = nullptr;
        char* s = set_text(c.text);
        char* end = nullptr;
        ASSERT_EQ(run([&] { end = scan_input_operator(gcb, s); }), 0) << err_text();
        EXPECT_EQ(offset(end), c.stop) << c.text;
        // For a read, the finished op is in scanned_op and the token value is OP_NULL. A glob
        // pattern gives OP_GLOB and leaves its text in quote_body instead.
        EXPECT_EQ(gcb->token_value.ival, OP_NULL);
        OP* o = gcb->scanned_op;
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->op_type, OP_READLINE) << c.text;
        EXPECT_EQ((o->op_flags & OPf_SPECIAL) != 0, c.special) << c.text;
    }
    // <STDIN> reads the handle's glob; <> reads ARGV.
    op_free_tree(gcb, gcb->scanned_op);
    gcb->scanned_op = nullptr;
    char* s = set_text("<STDIN>");
    ASSERT_EQ(run([&] { scan_input_operator(gcb, s); }), 0);
    OP* kid = reinterpret_cast<op_unary*>(gcb->scanned_op)->op_first;
    ASSERT_EQ(kid->op_type, OP_GV);
    // Flags of 0 look up the glob without adding it, so this check doesn't itself create ARGV.
    EXPECT_NE(gv_fetch_by_name(gcb, "ARGV", 0, SVt_PVIO), nullptr);
    (void)stdin_gv;
}

TEST_F(HereDoc, InputOperatorGlobsAndErrors)
{
    // "*.c" is neither a handle name nor a simple variable, so the text between the brackets is
    // taken as a file pattern.
    char* s = set_text("<*.c>;");
    char* end = nullptr;
    ASSERT_EQ(run([&] { end = scan_input_operator(gcb, s); }), 0) << err_text();
    EXPECT_EQ(gcb->token_value.ival, OP_GLOB);
    EXPECT_EQ(str(gcb->quote_body), "*.c");
    EXPECT_EQ(offset(end), 5u);
    // In the first row a ">" does follow, but only after the newline, so the operator has to close
    // on its own line. The second closes properly and fails on its length alone.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"<abc\n>", "Unterminated <> operator.\n"},
        {"<" + std::string(300, 'a') + ">", "Excessively long <> operator.\n"},
    };
    for (const Case& c : cases) {
        gcb->err.len = 0;
        s = set_text(c.text);
        EXPECT_NE(run([&] { scan_input_operator(gcb, s); }), 0);
        EXPECT_EQ(err_text(), c.message);
    }
}

TEST_F(HereDoc, FormatLines)
{
    gcb->in_eval = 1;
    char* s = set_text(".\nrest");
    char* end = nullptr;
    ASSERT_EQ(run([&] { end = scan_format(gcb, s); }), 0) << err_text();
    // With no lines before the "." the scan hands back the position it was given, still at the
    // dot.
    EXPECT_EQ(offset(end), 0u);
    EXPECT_EQ(gcb->queued_count, 0) << "an empty format queues nothing";
    EXPECT_EQ(gcb->format_bracket_depth, 0);

    s = set_text("@<<< @>>>\n$a, $b\n.\n");
    int32_t code = run([&] { end = scan_format(gcb, s); });
    ASSERT_EQ(code, 0) << err_text();
    // The picture line is 10 bytes with its newline, so the scan stops at the start of "$a, $b".
    // The argument line is left to be read as ordinary code.
    EXPECT_EQ(offset(end), 10u);
    EXPECT_EQ(gcb->queued_count, 3);
    // Read from the highest index down, the queue spells the FORMLINE operator, the picture as a
    // constant and a comma, which the arguments then follow.
    EXPECT_EQ(gcb->queued_types[2], LIST_OP);
    EXPECT_EQ(gcb->queued_values[2].ival, OP_FORMLINE);
    EXPECT_EQ(gcb->queued_types[1], TERM_OP);
    EXPECT_EQ(str(const_sv(gcb->queued_values[1].op)), "@<<< @>>>\n");
    EXPECT_EQ(gcb->queued_types[0], ',');
    // No parser takes the queued constant in this test, so it is freed by hand.
    op_free_tree(gcb, gcb->queued_values[1].op);
}

TEST_F(HereDoc, UnterminatedFormatInAStringStops)
{
    gcb->in_eval = 1;
    char* s = set_text("text line\n;");
    int32_t code = run([&] { scan_format(gcb, s); });
    // The scan stops at the end of the text and reports the error before
    // it queues the lines.
    EXPECT_EQ(queued_errors, std::vector<std::string>{"Format not terminated at EOF\n"});
    // A code of 0 means the scan returned normally, with the error only queued.
    ASSERT_EQ(code, 0) << err_text();
}

class Names : public Lex {};

TEST_F(Names, WordsWithPackageSeparators)
{
    // With allow set to 0 the name ends at the first separator. Otherwise "'" is stored as "::",
    // so the name can be longer than its source: "foo::bar'baz" is 12 bytes and its name 13. A
    // separator is taken only when a name can follow it, which "$" in "foo::$bar" and "9" in "x'9"
    // don't allow.
    struct Case {
        const char* text;
        int32_t allow;
        const char* name;
        size_t stop;
    } cases[] = {
        {"foo::bar'baz x", 1, "foo::bar::baz", 12},
        {"foo::bar'baz x", 0, "foo", 3},
        {"foo::$bar", 1, "foo", 3},
        {"a1_b;", 1, "a1_b", 4},
        {"it's", 1, "it::s", 4},
        {"x'9", 1, "x", 1},
    };
    for (const Case& c : cases) {
        char buf[256];
        // Starts at -1, a length no name has, so a scan that didn't set it would be noticed.
        int32_t len = -1;
        char* s = set_text(c.text);
        char* end = nullptr;
        ASSERT_EQ(run([&] { end = scan_name_chars(gcb, s, buf, sizeof buf, c.allow, &len); }), 0);
        EXPECT_EQ(std::string(buf), c.name) << c.text;
        EXPECT_EQ(len, static_cast<int32_t>(std::strlen(c.name)));
        EXPECT_EQ(offset(end), c.stop) << c.text;
    }
    char buf[256];
    int32_t len = 0;
    // With its final NUL this name needs 255 bytes of the 256, and it is still refused, so the
    // limit lies a little below the buffer size.
    std::string longest(254, 'n');
    char* s = set_text(longest);
    EXPECT_NE(run([&] { scan_name_chars(gcb, s, buf, sizeof buf, 1, &len); }), 0);
    EXPECT_EQ(err_text(), "Identifier too long.\n");
}

TEST_F(Names, VariableNames)
{
    // The "${x[1]}" row records an open bracket, so the stack needs memory before the scans.
    gcb->bracket_stack = static_cast<char*>(pool_malloc(gcb, LEX_BRACKET_STACK));
    struct Case {
        const char* text;
        // A caret name is stored with its first letter as a control character: W is 0x57, and
        // flipping 0x40 gives 0x17. The expected text is written as two literals because "A" is a
        // hex digit and would be read as part of "\x17".
        std::string name;
        // An empty name with stop 1 means that only the "$" was taken, and what follows is left as
        // an expression to dereference. In "${x[1]}" the scan stops at "[", with the open brace
        // counted in brackets.
        size_t stop;
        int32_t brackets;
    } cases[] = {
        {"$foo::bar;", "foo::bar", 9, 0},
        {"$foo'bar;", "foo::bar", 8, 0},
        {"${foo::bar};", "foo::bar", 11, 0},
        {"$1;", "1", 2, 0},
        {"$12;", "12", 3, 0},
        {"$0;", "0", 2, 0},
        {"$^W;", "\x17", 3, 0},
        {"${^WARNING_BITS};", "\x17" "ARNING_BITS", 16, 0},
        {"$;;", ";", 2, 0},
        {"$$;", "$", 2, 0},
        {"$$x", "", 1, 0},
        {"${ time() }", "", 1, 0},
        {"${x[1]}", "x", 3, 1},
    };
    for (const Case& c : cases) {
        // The depth and state are set again for each row because a scan can change both.
        gcb->bracket_depth = 0;
        gcb->lex_state = LEX_NORMAL;
        char buf[256];
        char* s = set_text(c.text);
        char* end = nullptr;
        int32_t code = run([&] { end = scan_variable_name(gcb, s, gcb->buffer_end, buf, sizeof buf, 0); });
        ASSERT_EQ(code, 0) << c.text << err_text();
        EXPECT_EQ(std::string(buf), c.name) << c.text;
        EXPECT_EQ(offset(end), c.stop) << c.text;
        EXPECT_EQ(gcb->bracket_depth, c.brackets) << c.text;
        if (c.brackets) {
            EXPECT_EQ(gcb->bracket_stack[0], LEX_BRACKET_IN_NAME);
        }
    }
    pool_free(gcb, gcb->bracket_stack);
    gcb->bracket_stack = nullptr;
}

TEST_F(Names, InterpolatedNameMayContinue)
{
    // In interpolated text the scan also sets the next state. After "$abc" a "[" may continue the
    // variable, hence LEX_INTERPENDMAYBE, while the closing brace of "${abc}" ends it.
    gcb->lex_state = LEX_INTERPNORMAL;
    char buf[256];
    char* s = set_text("$abc[1]");
    ASSERT_EQ(run([&] { scan_variable_name(gcb, s, gcb->buffer_end, buf, sizeof buf, 0); }), 0);
    EXPECT_EQ(std::string(buf), "abc");
    EXPECT_EQ(gcb->lex_state, LEX_INTERPENDMAYBE);
    gcb->lex_state = LEX_INTERPNORMAL;
    s = set_text("${abc}x");
    ASSERT_EQ(run([&] { scan_variable_name(gcb, s, gcb->buffer_end, buf, sizeof buf, 0); }), 0);
    EXPECT_EQ(gcb->lex_state, LEX_INTERPEND);
    EXPECT_EQ(gcb->expect, XREF);
}

TEST_F(Names, FindPackage)
{
    // The package is created first, as the lookup only finds existing ones: "Nope" gives null.
    // "__PACKAGE__" stands for current_package, and a trailing "::" doesn't change which package
    // is found.
    HV* foo = gv_stash_by_name(gcb, "Foo", 1);
    gcb->current_package = foo;
    EXPECT_EQ(lex_find_package(gcb, "__PACKAGE__", 11), foo);
    EXPECT_EQ(lex_find_package(gcb, "Foo", 3), foo);
    EXPECT_EQ(lex_find_package(gcb, "Foo::", 5), foo);
    EXPECT_EQ(lex_find_package(gcb, "Nope", 4), nullptr);
}

}  // namespace
}  // namespace lextest
