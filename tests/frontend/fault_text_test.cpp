// Program texts at the seams of the interpreter: empty matches over UTF-8
// text, the pool after string evals that fail to compile, diagnostics that
// describe only their own eval, and what a scope's end restores.
#include "support/eval_fixture.h"

#include <string>

#include "ds/src/prxrun.h"
#include "support/pool_rounds.h"

namespace {

class FaultText : public prxtest::StartedEvalTest {};

// An empty match in UTF-8 text moves on by whole characters: split's pieces,
// global matches and substitutions never cut a character in two.
TEST_F(FaultText, EmptyMatchesStepByCharactersInUtf8Text)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"my @a = split //, \"\\x{263a}b\\x{e9}\"; join ',', map { length } @a", "1,1,1"},
        {"my @a = split //, \"\\x{263a}b\\x{e9}\"; scalar(@a)", "3"},
        {"my @a = split //, \"\\x{263a}b\\x{e9}\"; join ',', map { ord } @a", "9786,98,233"},
        {"my @a = split /(?:)/, \"\\x{263a}b\\x{e9}\"; join ',', map { length } @a", "1,1,1"},
        {"my @a = split //, \"\\x{263a}b\\x{e9}\", 2; join ',', map { length } @a", "1,2"},
        {"my @a = split /x*/, \"\\x{263a}\\x{263b}\"; join ',', map { ord } @a", "9786,9787"},
        {"my @a = split /(?:)/, \"a\\x{100}\"; join ',', map { ord } @a", "97,256"},
        {"my $s = \"\\x{263a}b\\x{e9}\"; my @p; while ($s =~ //g) { push @p, pos($s) } join ',', @p", "0,1,2,3"},
        {"my $s = \"\\x{263a}b\\x{e9}\"; my @m = ($s =~ /()/g); scalar(@m)", "4"},
        {"my $s = \"\\x{263a}b\"; $s =~ s//-/g; join ',', length($s), map { ord } split //, $s", "5,45,9786,45,98,45"},
        // Byte text is unchanged.
        {"my @a = split //, \"abc\"; join ',', @a", "a,b,c"},
        {"my $s = 'ab'; my @p; while ($s =~ //g) { push @p, pos($s) } join ',', @p", "0,1,2"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

}  // namespace

namespace {

class FaultPool : public FaultText {
protected:
    // Live bytes of the interpreter's pool apart from the captured text,
    // once the temporaries the evaluations left are gone.
    uint64_t live()
    {
        tmps_free_to_floor(gcb);
        auto* pool = reinterpret_cast<hostsim::Pool*>(gcb->pool);
        return pool->live.size();
    }
};

// A string eval whose text does not compile gives back every op its parse
// had built, those on the parser's stack when it gave up and those that the
// error recovery popped or dropped: failing evals leave the pool as it was.
TEST_F(FaultPool, FailingEvalsGiveTheirOpsBack)
{
    const char* texts[] = {
        "1 + 2",
        "foo(1, 2 +",
        "$a = (1, [2, 3]",
        "if (1) { 1 +* 2 } 3; 4 4",
        "my ($x, $y); $x = (1, 'a' . $y",
        "L1: print 'a', 'b'",
        "L2: foo 1; L3: bar 2 3; L4: baz(4",
        "sub f { my $x = 1; $x + } 3",
        "eval q{$h{a}{b} = [1, 2 +}; 1",
        "$x =~ /a$y/ && s/b/c/ && (1, 2",
        // The recovery drops a pattern or transliteration op while the
        // lexer is still filling it in: it must live until the parse ends.
        "1 1 y/a/b/; 3",
        "1 ) ) tr/ab/cd/; 3",
        "1 1 1 m/a$x/; 3",
        "1 1 s/a$x/b$y/e; 3",
        // A constant pattern that does not compile dies in the middle of the
        // parse, with its op, its text and any replacement still unlinked.
        "qr/(/",
        "$x =~ s/(/a$y/",
        "$x =~ s/a[/b . 'c'/e",
        "split /a{2,1}/, $x",
        // A fatal error in the lexer after the recovery dropped values, with
        // ops on the stack and in the interpolated string.
        "1 1 y/a/b/; $x . \"a$y\\Q\\Q\\Q\\Q\\Q\\Q\\Q\\Q\\Q.\"",
        "($a, [1, $b . \"\\Q\\Q\\Q\\Q\\Q\\Q\\Q\\Q\\Q.\"",
    };
    for (const char* text : texts) {
        prxtest::expect_flat_after(text, 8, 4, [&] { eval(text); }, [this] { return live(); });
    }
}

// The runaway-string hint of a syntax error describes a multi-line string
// of the same text only: an earlier eval's string, ended on the line before
// the error's line number, gives no hint; one in the same text does.
TEST_F(FaultText, RunawayHintStaysWithItsOwnEval)
{
    prxtest::EvalResult first = eval("$x = qq{a\nb\nc}; 1");
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.value, "1");
    prxtest::EvalResult second = eval("\n\n1 )");
    EXPECT_EQ(second.error, "syntax error near \"1 )\n\"\n");

    prxtest::EvalResult same = eval("$x = qq{a\nb\nc}; 1 )");
    EXPECT_EQ(same.error,
              "syntax error near \"1 )\n\"\n  (Might be a runaway multi-line {} string starting on line 1)\n");
}

// A repeating format line that makes no headway dies "Runaway format" even
// when a write that died before left the accumulator's line count past the
// point of the first check: a second, wider format of the same kind used to
// repeat forever.
TEST_F(FaultText, RunawayFormatAfterARunawayWrite)
{
    const char* const widths[] = {"^<<<<", "^<<<<<<", "^<<<<<<<<<<"};
    for (const char* w : widths) {
        SCOPED_TRACE(w);
        std::string text = std::string("our $t = \"ab cd\"; format STDOUT =\n") + w + "~~\n*$t\n.\nwrite; 1";
        prxtest::EvalResult r = eval(text.c_str());
        EXPECT_EQ(r.error, "Runaway format.\n");
    }
    EXPECT_EQ(eval("1 + 1").value, "2");
}

// goto LABEL leaves an eval block for a label of the enclosing string eval
// (every text here runs as one), and a later goto finds its labels as well.
TEST_F(FaultText, GotoLeavesAnEvalBlock)
{
    struct Case {
        const char* text;
        const char* value;
        const char* error;
    } cases[] = {
        {"my $n = 0; eval { goto OUT; }; $n = 5; OUT: $n + 1", "1", ""},
        {"my $n = 0; eval { eval { goto OUT; }; $n = 7; }; $n = 5; OUT: $n + 1", "1", ""},
        {"my $r = eval q{ my $n = 0; eval { goto OUT; }; $n = 5; OUT: $n + 1 }; \"$r|$@\"", "1|", ""},
        {"my $n = 0; eval { goto A; }; A: $n++; goto B if $n < 3; $n = 10; B: $n", "1", ""},
        {"my $n = 0; eval { goto NOWHERE; }; $@", "Can't find label NOWHERE.\n", ""},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// Each \Q quotes the \Q inside it again, doubling its backslashes: nested
// ones are taken while the literal text they quote stays within 16 times
// the string's length plus 8192 bytes, and a deeper one is refused as its
// text is read instead of folding a short string into a long one.
TEST_F(FaultText, NestedQuoteModifiersAreBounded)
{
    auto quotes = [](int n, const char* close) {
        std::string t = "\"";
        for (int i = 0; i < n; i++)
            t += "\\Qa.";
        t += close;
        return t + "\"";
    };
    struct Case {
        int depth;
        const char* length;
    } cases[] = {{8, "518"}, {9, "1031"}, {11, "4105"}, {12, "8202"}};
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval("length " + quotes(c.depth, ""));
        EXPECT_EQ(r.error, "") << c.depth;
        EXPECT_EQ(r.value, c.length) << c.depth;
    }
    std::string closed;
    for (int i = 0; i < 20; i++)
        closed += "\\Qa.\\E";
    EXPECT_EQ(eval("\"" + closed + "\" eq 'a\\.' x 20 ? 'same' : 'differs'").value, "same");
    prxtest::EvalResult deep = eval("my $x = 1; " + quotes(40, "") + "; $x");
    EXPECT_EQ(deep.error.rfind("\\Q nested 13 deep would quote more than 10752 bytes", 0), 0u) << deep.error;
    EXPECT_EQ(deep.value, "");
}

// A loop whose test is a constant true is linked round on itself, with no
// way out by next links: the compile steps that walk a block or an
// expression in run order to its end (a grep or map block, a sort block, the
// sides of a list assignment, a replacement) stop there instead of walking
// round for ever, and the code runs as written.
TEST_F(FaultText, CompileWalksStopAtEndlessLoops)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        // Blocks never run: only the compile is at stake.
        {"my @x = grep { 1 while 1 } (); 5", "5"},
        {"my @x = map { 1 until 0 } (); 5", "5"},
        {"my @x = grep { 1 while 1; 2 } (); 5", "5"},
        {"my @x = grep { do { 1 } while 1 } (); 5", "5"},
        {"my @x = map { for (;;) {} } (); 5", "5"},
        {"my @x = sort { 1 while 1; $a } (); 5", "5"},
        {"my @x = sort { $a <=> $b; 1 until 0 } (); 5", "5"},
        {"our ($p, $q); ($p, $q) = (do { 1 while 1 }, $q) if 0; 5", "5"},
        {"$_ = 'a'; s/x/@{[do { 1 while 1 }]}/; 5", "5"},
        // Run: the loops are left by die or last.
        {"my $n = 0; eval { grep { while (1) { die \"out\\n\" if ++$n > 3 } } 1, 2 }; \"$n $@\"", "4 out\n"},
        {"my @s = eval { sort { while (1) { die \"s\\n\" } } 2, 1 }; $@", "s\n"},
        {"our ($p, $q) = (1, 2); ($p, $q) = (do { while (1) { last } $q }, $p); \"$p$q\"", "21"},
        {"my $k = 0; $_ = 'abab'; s/b/@{[do { while (1) { last } ++$k }]}/g; $_", "a1a2"},
    };
    for (const Case& c : cases) {
        prxtest::EvalResult r = eval(c.text);
        EXPECT_EQ(r.error, "") << c.text;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

// Memory running out deep in nested subs and loops ends in the exit for
// want of it, and that exit's unwinding takes no memory of its own for a
// loop's variable: it used to fail again making each loop's variable a
// temporary and begin the exit anew, until the native stack ran out. A
// frame whose unwinding does fail (a sub's reified @_ made anew) is not
// undone twice. The exit has closed every frame, the text's eval frame
// too (its eval state with it), so the callback's exit is an error outside
// every eval: its message follows "Out of memory!", once, on standard
// error, and $@ stays empty. The interpreter goes on afterwards.
TEST_F(FaultText, ExitForWantOfMemoryUnwindsDeepLoops)
{
    const char* texts[] = {
        "sub f { for my $i (1) { f() } } f(); 1",
        "sub g { shift; for my $i (1, 2) { g(1, 2) } } g(1); 1",
        "sub h { for my $i (1) { for my $j (2) { h() } } } h(); 1",
    };
    for (const char* text : texts) {
        uint64_t live = 0;
        for (const auto& p : host->pools)
            if (!p->destroyed)
                live += p->live_bytes;
        host->fail.byte_limit = live + (1u << 20);
        size_t captured = err_text().size();
        prxtest::EvalResult r = eval(text);
        host->fail.byte_limit = 0;
        EXPECT_EQ(r.error, "") << text;
        std::string err = err_text().substr(captured);
        EXPECT_EQ(err, "Out of memory!\nCallback called exit.\n") << text;
        EXPECT_EQ(gcb->in_eval, 0) << text;
        EXPECT_EQ(gcb->current_level->si_cxix, -1) << text;
        prxtest::EvalResult next = eval("my @a = map { $_ * 2 } 1 .. 5; qq{@a}");
        EXPECT_EQ(next.error, "") << text;
        EXPECT_EQ(next.value, "2 4 6 8 10") << text;
    }
}

}  // namespace
