// Delivering quote constructs, as the tokens the reader gives for them:
// finished terms, single-quoted bodies, the sub-lexer's entry into a body,
// its pieces, a replacement part, and the way back to the outer text.
#include "lex/read_fixture.h"

namespace lextest {
namespace {

struct QuoteCase {
    const char* text;
    const char* stream;  // the tokens the reader gives for it
};

class Quotes : public Reader {
protected:
    void expect_streams(std::initializer_list<QuoteCase> cases)
    {
        for (const QuoteCase& c : cases)
            EXPECT_EQ(tokens(c.text), c.stream) << c.text;
    }
};

// An input operator is finished by the scanner: one term, its op ready.
// qw's list is one term too, in parentheses of its own.
TEST_F(Quotes, FinishedConstructsAreOneTerm)
{
    expect_streams({
        {"<FH>", "TERM_OP(readline p0x1(gv)) ; EOF"},
        {"<$fh> . 1", "TERM_OP(readline p0x1(rv2sv p0x1(gv))) ADD_OP(concat) TERM_OP('1') ; EOF"},
        {"qw(a b)", "( TERM_OP(list('a', 'b')) ) ; EOF"},
    });
}

// A body between single quotes is one constant: an escaped backslash is one
// backslash, any other backslash stays; a here-document between single
// quotes keeps every backslash. A double-quoted body with nothing to
// interpolate is a constant as well.
TEST_F(Quotes, SingleQuotedBodiesAreOneConstant)
{
    expect_streams({
        {"'a\\\\b'", "TERM_OP('a\\b') ; EOF"},
        {"'a\\'b\\q'", "TERM_OP('a'b\\q') ; EOF"},
        {"q(x\\\\\\\\)", "TERM_OP('x\\\\') ; EOF"},
        {"<<'EOT';\na\\\\b\nEOT\n", "TERM_OP('a\\\\b\n') ; ; EOF"},
        {"\"plain\"", "TERM_OP('plain') ; EOF"},
    });
}

// Under string overloading with no handler for the kind, the constant is
// kept as it is and the compile is told.
TEST_F(Quotes, StringOverloadingWithoutAHandler)
{
    gcb->compile_hints |= HINT_NEW_STRING;
    EXPECT_EQ(tokens("'a\\\\b'"), "TERM_OP('a\\b') ; EOF");
    EXPECT_EQ(queued_errors, std::vector<std::string>{"Constant(q) unknown:  near \"'a\\\\b'\"\n"});
}

// An interpolating construct is a call in parentheses: its kind's function
// (or its pattern op), then the body's pieces joined by concatenations.
TEST_F(Quotes, InterpolatingConstructsEnterTheSubLexer)
{
    expect_streams({
        {"\"a$x\"", "FUNC_PAREN(stringify) ( TERM_OP('a') ADD_OP(concat) $ BAREWORD('x' entered) ) ; EOF"},
        {"\"$x b\"", "FUNC_PAREN(stringify) ( $ BAREWORD('x' entered) ADD_OP(concat) TERM_OP(' b') ) ; EOF"},
        {"`ls $d`", "FUNC_PAREN(backtick) ( TERM_OP('ls ') ADD_OP(concat) $ BAREWORD('d' entered) ) ; EOF"},
        {"<<\"EOT\";\na\\\\b\nEOT\n", "FUNC_PAREN(scalar) ( TERM_OP('a\\b\n') ) ; ; EOF"},
        {"/a$x/", "PATTERN_OP(match 0x0) ( TERM_OP('a') ADD_OP(concat) $ BAREWORD('x' entered) ) ; EOF"},
        {"qr/b/", "PATTERN_OP(qr 0x0) ( TERM_OP('b') ) ; EOF"},
    });
}

// A body with nothing in it still gives one piece. A body is read at the
// line it starts on; after it the reader goes on in the outer text, its
// brackets and lines as they were.
TEST_F(Quotes, EmptyBodiesGiveOnePieceAndTheOuterTextReturns)
{
    expect_streams({
        {"qq() . 1", "FUNC_PAREN(stringify) ( TERM_OP('') ) ADD_OP(concat) TERM_OP('1') ; EOF"},
        {"{ (qq{$x}) }", "{ ( FUNC_PAREN(stringify) ( $ BAREWORD('x' entered) ) ) ; } ; EOF"},
        {"qq(a\nb) . 1;\nif (1) {}",
         "FUNC_PAREN(stringify) ( TERM_OP('a\nb') ) ADD_OP(concat) TERM_OP('1') ; "
         "KW_IF@3 ( TERM_OP('1') ) { ; } ; EOF"},
        {"\"a\n${\\ __LINE__}\" . __LINE__",
         "FUNC_PAREN(stringify) ( TERM_OP('a\n') ADD_OP(concat) $ { REF_GEN TERM_OP('1') ; } ) "
         "ADD_OP(concat) TERM_OP('2') ; EOF"},
    });
}

// The replacement of s/// and tr/// is a second part of the body, after a
// comma; an evaluated one is read as code. The outer text goes on after it.
TEST_F(Quotes, SubstitutionsContinueWithTheirReplacement)
{
    expect_streams({
        {"s/a/b/", "PATTERN_OP(subst 0x0) ( TERM_OP('a') , TERM_OP('b') ) ; EOF"},
        {"s/a/$x/", "PATTERN_OP(subst 0x0) ( TERM_OP('a') , $ BAREWORD('x' entered) ) ; EOF"},
        {"s/a/b/e", "PATTERN_OP(subst 0x400) ( TERM_OP('a') , KW_DO { BAREWORD('b' bare) ; } ) ; EOF"},
        {"s/a/b/; 1", "PATTERN_OP(subst 0x0) ( TERM_OP('a') , TERM_OP('b') ) ; TERM_OP('1') ; EOF"},
        {"tr/a/b/", "PATTERN_OP(trans) ( TERM_OP('a') , TERM_OP('b') ) ; EOF"},
        {"y/a-c//d", "PATTERN_OP(trans p0x10) ( TERM_OP('abc') , TERM_OP('') ) ; EOF"},
    });
}

}  // namespace
}  // namespace lextest
