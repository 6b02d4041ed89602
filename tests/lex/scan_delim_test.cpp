// Delimited texts and the pattern, substitution and transliteration
// scanners: bodies, nesting, backslashes, flags and the missing-terminator
// errors.
#include "lex/scan_fixture.h"

#include "ds/src/prxsv.h"

namespace lextest {
namespace {

// Fixture that owns the two texts a scan leaves in gcb, `quote_body` and `replacement_text`. A
// scan that finds `quote_body` already set stores its text in `replacement_text` instead, so a
// test that scans twice for unrelated texts has to call `release_bodies` in between.
class ScanDelim : public Lex {
protected:
    // Scans the delimited text at the start of text; the body (or "<null>")
    // and the offset after the closing delimiter.
    std::string body(const std::string& text, int32_t keep_backslashes, int32_t keep_delimiters,
                     size_t* stop = nullptr)
    {
        char* s = set_text(text);
        char* end = nullptr;
        EXPECT_EQ(run([&] { end = scan_delimited(gcb, s, keep_backslashes, keep_delimiters); }), 0) << err_text();
        if (stop)
            *stop = end ? offset(end) : 0;
        // The text is copied out before `release_bodies` drops the value it came from.
        std::string out = text_of(gcb->quote_body);
        release_bodies();
        return out;
    }
    void release_bodies()
    {
        sv_release(gcb, gcb->quote_body);
        sv_release(gcb, gcb->replacement_text);
        // Clearing both pointers sends the next scan back to `quote_body`, and keeps TearDown from
        // releasing the same values a second time after `body` has done so.
        gcb->quote_body = gcb->replacement_text = nullptr;
    }
    void TearDown() override
    {
        release_bodies();
        Lex::TearDown();
    }
};

TEST_F(ScanDelim, BodiesByDelimiterAndSwitches)
{
    // A backslash is dropped only where it protects a delimiter: `(a\)b)` gives `a)b`, while the
    // pair in `/a\\b/` stays a pair. With `keep_backslashes` set, the first also keeps its
    // backslash. Bracket delimiters nest, so `(a(b)c) x` ends at the outer `)`, offset 7. A
    // backslash can itself be the delimiter, and then it protects nothing: `\ab\c` ends at offset
    // 4.
    struct Case {
        const char* text;
        int32_t keep_backslashes, keep_delimiters;
        const char* body;
        size_t stop;
    } cases[] = {
        {"(a(b)c) x", 0, 0, "a(b)c", 7},
        {"(a\\)b)", 0, 0, "a)b", 6},
        {"(a\\)b)", 1, 0, "a\\)b", 6},
        {"(a\\(b)", 0, 0, "a(b", 6},
        {"/a\\/b/", 0, 0, "a/b", 6},
        {"/a\\\\b/", 0, 0, "a\\\\b", 6},
        {"\\ab\\c", 0, 0, "ab", 4},
        {"<a<b>>", 0, 1, "<a<b>>", 6},
        {"[x]", 1, 1, "[x]", 3},
        {"{a}{b}", 0, 0, "a", 3},
    };
    for (const Case& c : cases) {
        size_t stop = 0;
        EXPECT_EQ(body(c.text, c.keep_backslashes, c.keep_delimiters, &stop), c.body) << c.text;
        EXPECT_EQ(stop, c.stop) << c.text;
    }
}

// White space and comments before the delimiter go through the reader's
// skipper: a "#" after white space starts a comment.
TEST_F(ScanDelim, WhiteSpaceBeforeTheDelimiter)
{
    char* s = set_text("  # note\n 'q'");
    char* end = nullptr;
    int32_t code = run([&] { end = scan_delimited(gcb, s, 0, 0); });
    ASSERT_EQ(code, 0) << err_text();
    EXPECT_EQ(offset(end), 13u);
    EXPECT_EQ(str(gcb->quote_body), "q");
    // Without this the pattern `a` of the substitution below would find `quote_body` still holding
    // `q`.
    release_bodies();
    s = set_text("{a} {b}e");
    code = run([&] { end = scan_substitution(gcb, s); });
    ASSERT_EQ(code, 0) << err_text();
    EXPECT_EQ(str(gcb->replacement_text), "do { b }");
    // The op is freed by hand because the TearDown of this fixture releases the two texts but not
    // `scanned_op`.
    op_free_tree(gcb, gcb->scanned_op);
    gcb->scanned_op = nullptr;
}

TEST_F(ScanDelim, DelimiterRecordsAndTheIntegerSlot)
{
    char* s = set_text("q{a\nb\nc}");
    compile_cop.cop_line = 4;
    char* end = nullptr;
    // The scan starts at `s + 1`, on the `{`, since the scanner expects the delimiter and not the
    // `q` before it. Two newlines in the body take the line from 4 to 6, while `statement_line`
    // stays with the opening delimiter.
    ASSERT_EQ(run([&] { end = scan_delimited(gcb, s + 1, 0, 0); }), 0) << err_text();
    EXPECT_EQ(offset(end), 8u);
    EXPECT_EQ(gcb->open_delim, '{');
    EXPECT_EQ(gcb->close_delim, '}');
    EXPECT_EQ(gcb->multi_start_line, 4);
    EXPECT_EQ(gcb->multi_end_line, 6);
    EXPECT_EQ(compile_cop.cop_line, 6);
    EXPECT_EQ(gcb->statement_line, 4);
    // The body value carries two things at once: its string is the text and its integer is the
    // closing delimiter.
    EXPECT_EQ(sv_iv(gcb->quote_body), '}');
    EXPECT_EQ(str(gcb->quote_body), "a\nb\nc");
}

TEST_F(ScanDelim, SecondCallFillsTheReplacement)
{
    char* s = set_text("{a}{b}");
    char* end = nullptr;
    ASSERT_EQ(run([&] { end = scan_delimited(gcb, s, 0, 0); }), 0);
    // The second call starts where the first one stopped, and `quote_body` being set is what makes
    // it fill the replacement.
    ASSERT_EQ(run([&] { end = scan_delimited(gcb, end, 0, 0); }), 0);
    EXPECT_EQ(str(gcb->quote_body), "a");
    EXPECT_EQ(str(gcb->replacement_text), "b");
}

TEST_F(ScanDelim, UnterminatedTextGivesNothingAndRestoresTheLine)
{
    char* s = set_text("(abc\ndef\n");
    compile_cop.cop_line = 7;
    // Starting from `s` rather than null shows that the null checked below was returned by the
    // scanner. An unterminated text does not die here; the null leaves the error message to the
    // caller. The two newlines passed on the way are taken back from the line count.
    char* end = s;
    ASSERT_EQ(run([&] { end = scan_delimited(gcb, s, 0, 0); }), 0);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(gcb->quote_body, nullptr);
    EXPECT_EQ(gcb->replacement_text, nullptr);
    EXPECT_EQ(compile_cop.cop_line, 7);
}

TEST_F(ScanDelim, MissingTerminatorMessages)
{
    // The delimiter is shown in double quotes unless it is a double quote itself, which gets
    // single ones. A control character is shown as `^` and the character 64 above it, so 1 becomes
    // `^A`.
    struct Case {
        int32_t close;
        const char* message;
    } cases[] = {
        {'/', "Can't find string terminator \"/\" anywhere before EOF.\n"},
        {'"', "Can't find string terminator '\"' anywhere before EOF.\n"},
        {1, "Can't find string terminator \"^A\" anywhere before EOF.\n"},
    };
    for (const Case& c : cases) {
        gcb->err.len = 0;
        gcb->close_delim = c.close;
        EXPECT_NE(run([&] { lex_missing_terminator(gcb); }), 0);
        EXPECT_EQ(err_text(), c.message);
    }
}

// Adds `scanned_op`, the op that the three quote-like scanners leave behind, to what has to be
// released between scans.
class ScanQuoteLike : public ScanDelim {
protected:
    // Runs a scanner over text; the offset where it stopped.
    template <class Scan>
    size_t scan(const std::string& text, Scan&& scanner)
    {
        char* s = set_text(text);
        char* end = nullptr;
        EXPECT_EQ(run([&] { end = scanner(s); }), 0) << err_text();
        return end ? offset(end) : 0;
    }
    op_pattern* pm() { return op_as_pattern(gcb->scanned_op); }
    void TearDown() override
    {
        op_free_tree(gcb, gcb->scanned_op);
        gcb->scanned_op = nullptr;
        ScanDelim::TearDown();
    }
    // Called between the rounds of a loop, so that the next pattern goes to `quote_body` again and
    // no op is lost when `scanned_op` is overwritten.
    void reset()
    {
        op_free_tree(gcb, gcb->scanned_op);
        gcb->scanned_op = nullptr;
        release_bodies();
    }
};

TEST_F(ScanQuoteLike, PatternFlags)
{
    // The type decides which letters are flags: for OP_QR the `g` of `/a/g` is left unread and the
    // scan stops at 3, while OP_MATCH takes `gc` as 0x0100 and 0x0200. A `?` delimiter sets 0x0002
    // under either type.
    struct Case {
        const char* text;
        int32_t type;
        uint16_t flags;
        const char* body;
        size_t stop;
    } cases[] = {
        {"/ab+c/imsxo", OP_QR, 0xF080, "ab+c", 11},
        {"/a/g", OP_QR, 0x0000, "a", 3},
        {"/a/gc;", OP_MATCH, 0x0300, "a", 5},
        {"?a?", OP_MATCH, 0x0002, "a", 3},
        {"?a?", OP_QR, 0x0002, "a", 3},
        {"(a(b)c)i", OP_QR, 0x4000, "a(b)c", 8},
        {"#a#x", OP_QR, 0x8000, "a", 4},
    };
    for (const Case& c : cases) {
        size_t stop = scan(c.text, [&](char* s) { return scan_pattern(gcb, s, c.type); });
        ASSERT_NE(gcb->scanned_op, nullptr) << c.text;
        EXPECT_EQ(gcb->scanned_op->op_type, c.type) << c.text;
        EXPECT_EQ(pm()->op_pmflags, c.flags) << c.text;
        EXPECT_EQ(pm()->op_pmpermflags, c.flags) << c.text;
        EXPECT_EQ(str(gcb->quote_body), c.body) << c.text;
        EXPECT_EQ(stop, c.stop) << c.text;
        // The token value is OP_MATCH even for OP_QR, so the two can be told apart only by the
        // type of the op.
        EXPECT_EQ(gcb->token_value.ival, OP_MATCH);
        reset();
    }
}

TEST_F(ScanQuoteLike, Substitutions)
{
    // Flags add up: `egi` is 0x0400 + 0x0100 + 0x4000 = 0x4500. Repeated `e` letters set the one
    // bit once; the first wraps the replacement in `do { }` and each further one puts an `eval` in
    // front, so `eee` gives two.
    struct Case {
        const char* text;
        uint16_t flags;
        const char* replacement;
        bool evaluated;
    } cases[] = {
        {"/a/b/gi", 0x4100, "b", false},
        {"/a/b/egi", 0x4500, "do { b }", true},
        {"{a}{b}e", 0x0400, "do { b }", true},
        {"/a/b/eee", 0x0400, "eval eval do { b }", true},
    };
    for (const Case& c : cases) {
        scan(c.text, [&](char* s) { return scan_substitution(gcb, s); });
        ASSERT_NE(gcb->scanned_op, nullptr) << c.text;
        EXPECT_EQ(gcb->scanned_op->op_type, OP_SUBST);
        EXPECT_EQ(pm()->op_pmflags, c.flags) << c.text;
        EXPECT_EQ(str(gcb->quote_body), "a") << c.text;
        EXPECT_EQ(str(gcb->replacement_text), c.replacement) << c.text;
        EXPECT_EQ((gcb->replacement_text->flags & SVf_EVALED) != 0, c.evaluated) << c.text;
        EXPECT_EQ(gcb->token_value.ival, OP_SUBST);
        reset();
    }
}

TEST_F(ScanQuoteLike, Transliterations)
{
    // The lists take 9 bytes and the letters `cds` 3 more, so the scan stops at 12, on the `;`.
    // The letters go into `op_private`, not into pattern flags.
    size_t stop = scan("/a-z/A-Z/cds;", [&](char* s) { return scan_transliteration(gcb, s); });
    ASSERT_NE(gcb->scanned_op, nullptr);
    EXPECT_EQ(gcb->scanned_op->op_type, OP_TRANS);
    EXPECT_EQ(gcb->scanned_op->op_private, 0x38);
    EXPECT_NE(op_string_pv(gcb->scanned_op), nullptr);
    EXPECT_EQ(str(gcb->quote_body), "a-z");
    EXPECT_EQ(str(gcb->replacement_text), "A-Z");
    EXPECT_EQ(stop, 12u);
    EXPECT_EQ(gcb->token_value.ival, OP_TRANS);
    reset();
    // A list that ends the text takes no letters from beyond it.
    stop = scan("/a/b/", [&](char* s) { return scan_transliteration(gcb, s); });
    EXPECT_EQ(gcb->scanned_op->op_private, 0);
    EXPECT_EQ(stop, 5u);
}

TEST_F(ScanQuoteLike, UnterminatedConstructs)
{
    struct Case {
        const char* text;
        int which;  // 0 pattern, 1 substitution, 2 transliteration
        const char* message;
    } cases[] = {
        {"/abc", 0, "Search pattern not terminated.\n"},
        {"/abc", 1, "Substitution pattern not terminated.\n"},
        {"/a/", 1, "Substitution replacement not terminated.\n"},
        {"/abc", 2, "Transliteration pattern not terminated.\n"},
        {"{a}{b", 2, "Transliteration replacement not terminated.\n"},
    };
    for (const Case& c : cases) {
        gcb->err.len = 0;
        char* s = set_text(c.text);
        int32_t code = run([&] {
            if (c.which == 0)
                scan_pattern(gcb, s, OP_MATCH);
            else if (c.which == 1)
                scan_substitution(gcb, s);
            else
                scan_transliteration(gcb, s);
        });
        // Unlike `scan_delimited`, which returns null, these scanners die with a message naming
        // the missing part.
        EXPECT_NE(code, 0) << c.text;
        EXPECT_EQ(err_text(), c.message) << c.text;
        // Holds also where the first part was complete, as in `/a/`: its text is released before
        // the error is raised.
        EXPECT_EQ(gcb->quote_body, nullptr) << c.text;
        reset();
    }
}

}  // namespace
}  // namespace lextest

namespace lextest {
namespace {

// Lines of a source read through a filter, one per read.
std::vector<std::string> delim_lines;
size_t source_next = 0;
// Filter callback: appends one line to `buf` and returns the length of the whole buffer, or 0 once
// the lines are used up, which the reader takes as the end of the source.
int32_t delim_line_source(PERLGCB* gcb, int32_t, SV* buf, int32_t)
{
    if (source_next >= delim_lines.size())
        return 0;
    const std::string& l = delim_lines[source_next++];
    sv_append_bytes(gcb, buf, l.data(), l.size());
    return static_cast<int32_t>(sv_cur(buf));
}

class SourceLines : public ScanDelim {
protected:
    void SetUp() override
    {
        ScanDelim::SetUp();
        // The position is a global that outlives each test, so it is rewound here; the tests
        // assign `delim_lines` themselves.
        source_next = 0;
        ASSERT_EQ(run([&] { filter_add(gcb, delim_line_source, nullptr); }), 0);
    }
    void TearDown() override
    {
        gcb->source_handle = 0;
        sv_release(gcb, as_sv(gcb->source_filters));
        gcb->source_filters = nullptr;
        ScanDelim::TearDown();
    }
};

TEST_F(SourceLines, BodyAcrossLinesOfASource)
{
    delim_lines = {"b\r\n", "c) + 1;\n"};
    char* s = set_text("q(a\r\n");
    // A nonzero handle makes the scanner ask for further lines, which then come from the filter.
    gcb->source_handle = 1;
    compile_cop.cop_line = 3;
    char* end = nullptr;
    ASSERT_EQ(run([&] { end = scan_delimited(gcb, s + 1, 0, 0); }), 0) << err_text();
    ASSERT_NE(end, nullptr);
    // Each `\r\n` is reduced to `\n`, both in the line set as text and in the line read from the
    // source.
    EXPECT_EQ(str(gcb->quote_body), "a\nb\nc");
    EXPECT_EQ(std::string(end), " + 1;\n");
    EXPECT_EQ(gcb->multi_start_line, 3);
    EXPECT_EQ(gcb->multi_end_line, 5);
    EXPECT_EQ(compile_cop.cop_line, 5);
    // Reading replaces the contents of the line buffer, so the returned position lies in the last
    // line read and `line_start` is the start of the buffer.
    EXPECT_EQ(gcb->line_start, sv_pv(gcb->line_buffer));
}

TEST_F(SourceLines, EndOfSourceLeavesNothing)
{
    delim_lines = {"more\n"};
    char* s = set_text("'abc\n");
    gcb->source_handle = 1;
    compile_cop.cop_line = 8;
    char* end = s;
    ASSERT_EQ(run([&] { end = scan_delimited(gcb, s, 0, 0); }), 0) << err_text();
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(gcb->quote_body, nullptr);
    // The count is restored to 8 even though a further line was read from the source.
    EXPECT_EQ(compile_cop.cop_line, 8);
}

TEST_F(SourceLines, HereDocumentFromTheSource)
{
    delim_lines = {"one\n", "two\n", "END\n"};
    char* s = set_text("print <<END, 1;\n");
    gcb->source_handle = 1;
    compile_cop.cop_line = 1;
    char* end = nullptr;
    // `s + 6` is the `<<` after `print `. The scan resumes behind the tag, on the rest of that
    // same line, although three more lines were read; these take the count from 1 to 4, the `END`
    // line included.
    ASSERT_EQ(run([&] { end = scan_here_document(gcb, s + 6); }), 0) << err_text();
    EXPECT_EQ(str(gcb->quote_body), "one\ntwo\n");
    EXPECT_EQ(std::string(end, static_cast<size_t>(gcb->buffer_end - end)), ", 1;\n");
    EXPECT_EQ(compile_cop.cop_line, 4);
}

}  // namespace
}  // namespace lextest
