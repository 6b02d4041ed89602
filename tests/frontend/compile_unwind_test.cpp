// Compiles left midway by a jump: require and do FILE whose text dies while
// it compiles (a BEGIN block, nesting too deep for the native stack), and a
// string eval whose text value dies when the lexer reads it. Each gives back
// everything it took, and the interpreter goes on as before.
#include "support/pool_rounds.h"

#include "core/re_fixture.h"

#include <string>

namespace {

class CompileUnwind : public prxtest::PoolRoundsTest {
protected:
    void expect_still_working(const std::string& after)
    {
        prxtest::EvalResult r = eval("my $n = 2; my $f = sub { $n * $_[0] }; join ',', map { $f->($_) } 1 .. 3");
        EXPECT_EQ(r.error, "") << "after " << after;
        EXPECT_EQ(r.value, "2,4,6") << "after " << after;
    }
    // Evaluates text again and again (on a thread with a host task's 1 MB
    // native stack); every round gives value, and once the first rounds
    // have grown tables for good, the pool stays as it was.
    void expect_steady(const std::string& text, const std::string& value)
    {
        const std::string head = text.substr(0, 60);
        expect_flat_after(head, 7, 3, [&] {
            prxtest::EvalResult r;
            prxtest::on_thread_with_stack(1 << 20, [&] { r = eval(text); });
            EXPECT_EQ(r.error, "") << head;
            EXPECT_EQ(r.value, value) << head;
        });
        expect_still_working(head);
    }
};

// @INC holds one hook, which answers every name with the lines of @main::l
// through a filter sub.
std::string hooked(const std::string& lines, const std::string& rest)
{
    return "our @l = (" + lines + "); delete $INC{'D.pm'}; "
           "@INC = (sub { return sub { $_ = @main::l ? shift @main::l : ''; length $_ ? 1 : 0 } }); " + rest;
}

// The filter of a hook holds the sub the hook returned; a compile that dies
// before the end of the text lets go of it all the same.
TEST_F(CompileUnwind, RequireAndDoThatDieWhileCompilingGiveAllBack)
{
    const std::string deep = "'[' x 40000 . ']' x 40000 . ';'";
    const struct {
        std::string text;
        const char* value;
    } cases[] = {
        {hooked("'BEGIN { die \"b\\n\" }'", "my $r = eval { require D }; \"r=$r e=$@\""),
         "r= e=b\nBEGIN failed--compilation aborted.\nCompilation failed in require.\n"},
        {hooked("'BEGIN { die \"b\\n\" }'", "my $r = do 'd.pl'; \"r=$r e=$@\""),
         "r= e=b\nBEGIN failed--compilation aborted.\n"},
        {hooked(deep, "my $r = eval { require D }; \"r=$r e=$@\""),
         "r= e=Nesting too deep for the native stack.\nCompilation failed in require.\n"},
        {hooked(deep, "my $r = do 'd.pl'; \"r=$r e=$@\""), "r= e=Nesting too deep for the native stack.\n"},
        // A file that requires another that is not true, and a syntax error.
        {hooked("'BEGIN { require E } 1;'", "delete $INC{'E.pm'}; my $r = eval { require D }; \"r=$r e=$@\""),
         "r= e=E.pm did not return a true value.\nBEGIN failed--compilation aborted.\n"
         "Compilation failed in require.\n"},
        {hooked("'1 +;'", "my $r = eval { require D }; \"r=$r e=$@\""),
         "r= e=syntax error near \"+;\"\nCompilation failed in require.\n"},
        // UTF-16 text that cannot be converted, on the first line (after
        // its byte-order mark) and on a later one: a broken surrogate, half
        // a code unit.
        {hooked("\"\\xFE\\xFF\\xD8\\x00\"", "my $r = eval { require D }; \"r=$r e=$@\""),
         "r= e=Malformed UTF-16 surrogate.\nCompilation failed in require.\n"},
        {hooked("\"\\xFE\\xFF\\0001\\0;\\0\\n\", \"\\xD8\\x00\\0\\n\"", "my $r = do 'd.pl'; \"r=$r e=$@\""),
         "r= e=Malformed UTF-16 surrogate.\n"},
        {hooked("\"\\xFF\\xFE7\\0\\n\", \"\\0;\\0\\n\\0\"", "my $r = eval { require D }; \"r=$r e=$@\""),
         "r= e=panic: utf16_to_utf8: odd bytelen.\nCompilation failed in require.\n"},
        {hooked("\"\\xFE\\xFF\\0007\\0;\\0\\n\", \"\\0008\\0;\"", "my $r = eval { require D }; \"r=$r e=$@\""),
         "r=8 e="},
        // Texts that compile give their value, twice over.
        {hooked("'1;', '2;'", "my $r = eval { require D }; \"r=$r e=$@\""), "r=2 e="},
    };
    for (const auto& c : cases)
        expect_steady(c.text, c.value);
}

// The lexer starts a required file on an empty line, not on an undefined
// value: no "uninitialized" warning under -w, which a dying warning handler
// would turn into a failed require.
TEST_F(CompileUnwind, ARequiredFileStartsWithoutAWarning)
{
    expect_steady(hooked("'BEGIN { $^W = 1 } 7;'",
                         "local $SIG{__WARN__} = sub { die \"W: $_[0]\" }; my $r = eval { require D }; "
                         "\"r=$r e=$@\""),
                  "r=7 e=");
    expect_steady(hooked("'7;'", "BEGIN { $^W = 1 } my @w; local $SIG{__WARN__} = sub { push @w, $_[0] }; "
                                 "my $r = do 'd.pl'; \"r=$r w=@w\""),
                  "r=7 w=");
}

// A string eval whose text dies when the lexer takes it up (its string form
// read a second time dies, before the eval is under way): the error goes
// out to the caller, the record separator the lexer had saved comes back
// with the count it had, and nothing else is lost.
TEST_F(CompileUnwind, AnEvalTextThatDiesWhenReadLeavesTheSeparator)
{
    const std::string text =
        "sub overload::nil {} package P; $OVERLOAD{dummy}++; *{'P::()'} = \\&overload::nil; "
        "*{'P::(\"\"'} = sub { die \"second\\n\" if $main::n++ % 2; '1' }; package main; $main::n = 0; "
        "my $o = bless [], 'P'; my $r = eval $o; 'not reached'";
    expect_flat_after("", 7, 3, [&] {
        prxtest::EvalResult r = eval(text);
        EXPECT_EQ(r.error, "second\n");
        EXPECT_FALSE(r.defined);
        r = eval("my @l = split /\\n/, \"a\\nb\\n\"; \"@l\"");
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.value, "a b");
    });
    expect_still_working("an eval text that died");
}

// With the debugger's source lines kept, an eval keeps the lines the lexer
// reads, its closing ";" line too, also for a text that is a temporary
// value (a sub's result), which the lexer grows in place.
TEST_F(CompileUnwind, TheDebuggerKeepsTheLinesTheLexerReads)
{
    gcb->debugger_flags |= DBG_LINES;
    const std::string body =
        "my @l = @{\"::_<\" . __FILE__};\njoin '|', map { defined $_ ? length $_ : 'u' } @l";
    expect_steady("sub f { q{" + body + "} } my $r = eval f(); \"r=$r e=$@\"", "r=u|30|50|1 e=");
    expect_steady("my $t = q{" + body + "}; my $r = eval $t; \"r=$r e=$@\"", "r=u|30|50|1 e=");
}

}  // namespace
