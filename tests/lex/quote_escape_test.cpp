// Escapes of interpolated text: the escape table, numeric and named
// characters, where a run stops, a pattern's own escapes, comments and code
// blocks, substitution replacements and transliteration ranges.
#include "lex/scan_fixture.h"

#include "ds/src/prxre.h"
#include "ds/src/prxsv.h"

namespace lextest {
namespace {

class Escapes : public Lex {
protected:
    // Built by the first esc call that scans a pattern and reused by later calls in the same test.
    // It stays null when a test scans only strings, and TearDown frees it.
    OP* pattern = nullptr;

    struct Result {
        std::string text;  // the constant's text, or "<none>"
        bool utf8 = false;
        // Byte offset from the start of the body to where the scanner stopped. It is also 0 when
        // the scan gave back no pointer.
        size_t stop = 0;
    };
    // Runs the escape scanner over body as the construct kind would see it.
    Result esc(const std::string& body, int32_t kind = OP_STRINGIFY, uint16_t pmflags = 0)
    {
        char* s = set_text(body);
        gcb->quote_op_kind = kind;
        // Cleared on each call, so a string scanned after a pattern doesn't still see that
        // pattern.
        gcb->in_pattern = nullptr;
        if (kind == OP_MATCH || kind == OP_QR) {
            if (!pattern)
                pattern = op_new_pattern(gcb, kind, 0);
            // The flags are set anew on each call because the op is shared, so flags from an
            // earlier case don't carry over.
            op_as_pattern(pattern)->op_pmflags = pmflags;
            gcb->in_pattern = pattern;
        }
        gcb->token_value.op = nullptr;
        char* end = nullptr;
        // An EXPECT is used because gtest's ASSERT macros return without a value, which doesn't
        // compile in a function that returns Result.
        EXPECT_EQ(run([&] { end = scan_escapes(gcb, s); }), 0) << err_text();
        Result r;
        r.stop = end ? offset(end) : 0;
        OP* o = gcb->token_value.op;
        if (!o) {
            r.text = "<none>";
            return r;
        }
        EXPECT_EQ(o->op_type, OP_CONST);
        // The text and flag are copied into the result before the op is freed, so a Result stays
        // valid after later scans.
        r.text = str(const_sv(o));
        r.utf8 = (const_sv(o)->flags & SVf_UTF8) != 0;
        op_free_tree(gcb, o);
        gcb->token_value.op = nullptr;
        return r;
    }
    void TearDown() override
    {
        op_free_tree(gcb, pattern);
        Lex::TearDown();
    }
};

// An octal escape takes at most three digits: "\1234" is octal 123, or 83, the letter S, followed
// by a plain 4. A control escape flips bit 64 of the upper-case letter, so both "\cA" and "\ca"
// give 1. A character above 0xFF turns the whole constant into UTF-8, including bytes already
// copied: in "\xFF\x{100}" the first becomes C3 BF.
TEST_F(Escapes, TableOfEscapes)
{
    struct Case {
        const char* body;
        std::string text;
        bool utf8;
    } cases[] = {
        {"a\\tb", "a\tb", false},
        {"\\a\\b\\e\\f\\n\\r\\t", "\x07\x08\x1b\x0c\x0a\x0d\x09", false},
        {"\\x41\\101", "AA", false},
        {"\\x{263A}", "\xe2\x98\xba", true},
        {"\\xFF", "\xff", false},
        {"\\xFF\\x{100}", "\xc3\xbf\xc4\x80", true},
        // A byte from 0x80 after a backslash is that character, in UTF-8
        // text as in bytes.
        {"\\x{100}\\\xff", "\xc4\x80\xc3\xbf", true},
        {"\\\xff\\x{100}", "\xc3\xbf\xc4\x80", true},
        {"\\\xff", "\xff", false},
        {"\\cA\\c[\\ca", "\x01\x1b\x01", false},
        {"\\0", std::string(1, '\0'), false},
        {"\\1234", "S4", false},
        {"\\q\\\\", "q\\", false},
        {"a\\", "a\\", false},
    };
    for (const Case& c : cases) {
        Result r = esc(c.body);
        EXPECT_EQ(r.text, c.text) << c.body;
        EXPECT_EQ(r.utf8, c.utf8) << c.body;
        EXPECT_EQ(r.stop, std::strlen(c.body)) << c.body;
    }
    EXPECT_TRUE(queued_errors.empty());
}

// A run ends before a variable or a case escape and leaves it unread: for "a\Ub" the stop is 1, at
// the backslash. An "@" at the end or before a space is plain text. In a pattern, "$" at the end
// or before "|" is kept as an anchor, while "$x" still ends the run. With no text before the
// variable there is no constant at all.
TEST_F(Escapes, WhereARunStops)
{
    struct Case {
        const char* body;
        int32_t kind;
        const char* text;
        size_t stop;
    } cases[] = {
        {"ab$x", OP_STRINGIFY, "ab", 2},
        {"ab@x", OP_STRINGIFY, "ab", 2},
        {"ab@", OP_STRINGIFY, "ab@", 3},
        {"a@ b", OP_STRINGIFY, "a@ b", 4},
        {"a\\Ub", OP_STRINGIFY, "a", 1},
        {"a\\Eb", OP_STRINGIFY, "a", 1},
        {"$x", OP_STRINGIFY, "<none>", 0},
        {"a$", OP_MATCH, "a$", 2},
        {"(a$|b)", OP_MATCH, "(a$|b)", 6},
        {"a$x", OP_MATCH, "a", 1},
    };
    for (const Case& c : cases) {
        Result r = esc(c.body, c.kind);
        EXPECT_EQ(r.text, c.text) << c.body;
        EXPECT_EQ(r.stop, c.stop) << c.body;
    }
}

// Plain bytes are copied a run at a time: each byte that one of the tests
// treats otherwise ends the run, in strings and patterns, in the middle of
// a long run and at its end.
TEST_F(Escapes, PlainRunsEndAtEachSpecialByte)
{
    // The flag 0x8000 changes how "#" is read in a pattern. With it, everything from "#" to the
    // newline is kept as a comment, so "$x" and "@y" there don't end the run. The "(?#...)" row
    // needs no flag for the same effect.
    struct Case {
        const char* body;
        int32_t kind;
        uint16_t flags;
        const char* text;
        size_t stop;
    } cases[] = {
        {"hello world, again@x", OP_STRINGIFY, 0, "hello world, again", 18},
        {"one two three$x rest", OP_STRINGIFY, 0, "one two three", 13},
        {"tab\\there\\x41nd\\101 then(#)", OP_STRINGIFY, 0, "tab\thereAndA then(#)", 27},
        {"plain run\\Uupper", OP_STRINGIFY, 0, "plain run", 9},
        {"abc(def)ghi#jkl", OP_MATCH, 0, "abc(def)ghi#jkl", 15},
        {"abc(?#x$y@z)def(?:g)h", OP_MATCH, 0, "abc(?#x$y@z)def(?:g)h", 21},
        {"abc # c$x @y\\n\ndef", OP_MATCH, 0x8000, "abc # c$x @y\\n\ndef", 18},
        {"word\\d{4}\\s+[A-Z]end$", OP_MATCH, 0, "word\\d{4}\\s+[A-Z]end$", 21},
        {"abc(d)e$x", OP_MATCH, 0, "abc(d)e", 7},
    };
    for (const Case& c : cases) {
        Result r = esc(c.body, c.kind, c.flags);
        EXPECT_EQ(r.text, c.text) << c.body;
        EXPECT_EQ(r.stop, c.stop) << c.body;
    }
}

// Escapes with a meaning in patterns, such as "\d", "\1" and "\n", keep their backslash. "\x41" is
// already turned into A here, and "\q" loses its backslash. Variables inside a "(?#...)" comment
// or a "(?{...})" block don't end the run, so the stop is the full length.
TEST_F(Escapes, PatternKeepsItsOwnEscapes)
{
    struct Case {
        const char* body;
        uint16_t flags;
        const char* text;
    } cases[] = {
        {"\\d\\w\\.\\1\\n", 0, "\\d\\w\\.\\1\\n"},
        {"a(?#c $x @y)b", 0, "a(?#c $x @y)b"},
        {"a(?{ $x{1} })b", 0, "a(?{ $x{1} })b"},
        {"a # $x\nb", 0x8000, "a # $x\nb"},
        {"\\x41\\q", 0, "\\x41q"},
    };
    for (const Case& c : cases) {
        Result r = esc(c.body, OP_MATCH, c.flags);
        EXPECT_EQ(r.text, c.text) << c.body;
        EXPECT_EQ(r.stop, std::strlen(c.body)) << c.body;
    }
    // A backslash before a NUL byte: a pattern keeps both.
    const std::string nul("a\\\0b", 4);
    EXPECT_EQ(esc(nul, OP_MATCH).text, nul);
    EXPECT_TRUE(queued_errors.empty());
}

TEST_F(Escapes, UnbalancedCodeBlockIsACompileError)
{
    // The error is queued and the scan still returns normally, as esc expects a code of 0.
    esc("(?{ a ", OP_MATCH);
    ASSERT_EQ(queued_errors.size(), 1u);
    EXPECT_EQ(queued_errors[0], "Sequence (?{...}) not terminated or not {}-balanced at EOF\n");
}

TEST_F(Escapes, BracesOfHexAndNamedCharacters)
{
    // After each error the scan goes on and keeps the characters behind the bad escape as text.
    // The three calls share one queue, so their messages are compared together and in order.
    Result r = esc("\\x{41");
    EXPECT_EQ(r.text, "41");
    r = esc("\\Nx");
    EXPECT_EQ(r.text, "x");
    r = esc("\\N{ab");
    EXPECT_EQ(r.text, "{ab");
    EXPECT_EQ(queued_errors, (std::vector<std::string>{"Missing right brace on \\x{} at EOF\n",
                                                        "Missing braces on \\N{} at EOF\n",
                                                        "Missing right brace on \\N{} at EOF\n"}));
}

TEST_F(Escapes, NamedCharacterWithoutAHandler)
{
    Result r = esc("a\\N{SNOWMAN}b");
    EXPECT_EQ(r.text, "aSNOWMANb");  // the name stands for itself
    EXPECT_EQ(queued_errors, std::vector<std::string>{
                                 "Constant(\\N{...}) unknown: (possibly a missing \"use charnames ...\") at EOF\n"});
}

TEST_F(Escapes, UnrecognizedEscapeWarns)
{
    gcb->current_statement = &runtime_cop;
    warnings_all();
    // Both escapes lose their backslash, but only "\q" warns; "\8" passes silently.
    Result r = esc("\\q\\8");
    EXPECT_EQ(r.text, "q8");
    EXPECT_EQ(err_text(), "Unrecognized escape \\q passed through.\n");
}

TEST_F(Escapes, ReplacementGroupReference)
{
    gcb->current_statement = &runtime_cop;
    warnings_all();
    // A one-digit group reference in a replacement is rewritten in the line buffer as "$1". The
    // run stops before it, at offset 1, so the reference can then be read as a variable.
    Result r = esc("x\\1", OP_SUBST);
    EXPECT_EQ(r.text, "x");
    EXPECT_EQ(r.stop, 1u);
    EXPECT_EQ(std::string(sv_pv(gcb->line_buffer)), "x$1");
    EXPECT_EQ(err_text(), "\\1 better written as $1.\n");
    gcb->err.len = 0;
    // Two digits are read as an octal character instead: octal 12 is 10, a newline, and no warning
    // is given.
    r = esc("\\12", OP_SUBST);
    EXPECT_EQ(r.text, "\n");
    EXPECT_EQ(err_text(), "");
}

// A "-" makes a range only between two characters. Escaped, first or last, it stands for itself.
// An end of a range may be an escape, so "\x41-C" is A to C, and text after a range is added to
// it: "x-za" gives x, y, z and then a.
TEST_F(Escapes, TransliterationRanges)
{
    struct Case {
        const char* body;
        const char* text;
    } cases[] = {
        {"a-e", "abcde"},
        {"e-a", ""},
        {"a\\-e", "a-e"},
        {"-ab-", "-ab-"},
        {"x-za", "xyza"},
        {"\\x41-C", "ABC"},
    };
    for (const Case& c : cases) {
        Result r = esc(c.body, OP_TRANS);
        EXPECT_EQ(r.text, c.text) << c.body;
        EXPECT_EQ(r.stop, std::strlen(c.body)) << c.body;
    }
}

TEST_F(Escapes, TransliterationCaseLettersAreText)
{
    // In a string "\U" would end the run; here the backslash is dropped and the scan goes on.
    Result r = esc("\\U\\l", OP_TRANS);
    EXPECT_EQ(r.text, "Ul");
}

TEST_F(Escapes, Utf8SourceBytes)
{
    // With the hint on, source bytes are read as UTF-8. The pair C3 A9 stays as it is, while the
    // lone E9 is encoded to the same pair.
    gcb->compile_hints |= HINT_UTF8;
    Result r = esc("\xc3\xa9t\xe9");
    EXPECT_EQ(r.text, "\xc3\xa9t\xc3\xa9");  // a valid character kept, a lone byte encoded
    EXPECT_TRUE(r.utf8);
    // The same byte without the hint stays a single byte, and the constant isn't marked as UTF-8.
    gcb->compile_hints &= ~HINT_UTF8;
    r = esc("\xe9");
    EXPECT_EQ(r.text, "\xe9");
    EXPECT_FALSE(r.utf8);
}

}  // namespace
}  // namespace lextest
