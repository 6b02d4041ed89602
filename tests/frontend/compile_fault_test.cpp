// Program texts that once broke the compiler: barewords where a modifiable
// operand is expected, op trees freed twice, nesting deeper than the native
// stack allows, and the interpreter's state after each of them.
#include "support/eval_fixture.h"

#include "core/re_fixture.h"

#include "ds/src/prxbridge.h"
#include "ds/src/prxrun.h"
#include "support/alloc_sweep.h"
#include "support/pool_rounds.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

struct Case {
    const char* text;
    const char* error;
};

class CompileFault : public prxtest::StartedEvalTest {
protected:
    // The interpreter still compiles and runs code, closures included.
    void expect_still_working(const std::string& after)
    {
        prxtest::EvalResult r = eval("my $n = 2; my $f = sub { $n * $_[0] }; join ',', map { $f->($_) } 1 .. 3");
        EXPECT_EQ(r.error, "") << "after " << after;
        EXPECT_EQ(r.value, "2,4,6") << "after " << after;
    }
    // Each text leaves its error text in $@, and the interpreter works on.
    template <size_t N>
    void expect_errors(const Case (&cases)[N])
    {
        for (const Case& c : cases) {
            prxtest::EvalResult r = eval(c.text);
            EXPECT_EQ(r.error, c.error) << c.text;
            expect_still_working(c.text);
        }
    }
};

// A format compiled inside an anonymous sub whose compile then fails keeps
// the sub alive, but not the text around it, which goes with the failed
// compile: the sub's link to it goes too, and a write of the format finds
// its variables fresh instead of reading freed pads.
TEST_F(CompileFault, FormatsInsideASubWhoseCompileFailed)
{
    const char* const texts[] = {
        "my $x = 5; sub { format STDOUT =\n@<<<<\n$x\n.\n",
        "my $x = 5; sub { $x; format STDOUT =\n@<<<<\n$x\n.\n",
        "my $f = 5; $f = sub { format STDOUT =\n^<<<<~~\n\"$f\"",
        "my @a = (1); sub { format STDOUT =\n@<<<<\n\"@a\"",
    };
    for (const char* text : texts) {
        prxtest::EvalResult r = eval(text);
        EXPECT_NE(r.error, "") << text;
        r = eval("write; 1");
        EXPECT_EQ(r.error, "") << text;
        EXPECT_EQ(r.value, "1") << text;
        expect_still_working(text);
    }
}

// A bareword that stays where it is in its parent's operands cannot be
// replaced by a sub call or a handle: it is a constant, and reported so.
TEST_F(CompileFault, BarewordInAModifiablePlaceIsAConstant)
{
    const Case cases[] = {
        {"chomp(STDOUT)", "Can't modify constant item in chomp near \"STDOUT)\n\"\n"},
        {"chop ss", "Can't modify constant item in chop at EOF\n"},
        {"undef x", "Can't modify constant item in undef operator at EOF\n"},
        {"tie f", "Can't modify constant item in tie at EOF\nNot enough arguments for tie at EOF\n"},
        {"tied x", "Can't modify constant item in tied at EOF\n"},
        {"untie x", "Can't modify constant item in untie at EOF\n"},
        {"read(T, b)", "Can't modify constant item in read near \"b)\n\"\nNot enough arguments for read near \"b)\n\"\n"},
        {"vec(w,1,4)=5", "Can't modify constant item in scalar assignment at EOF\n"},
        {"pos foo", "Can't modify constant item in match position at EOF\n"},
        {"chomp(foo => 1)", "Can't modify constant item in chomp near \"1)\n\"\n"},
        {"local(zq => 1)", "Can't modify constant item in local at EOF\n"},
        {"my $x; ($x, abc => 1) = (1, 2, 3)", "Can't modify constant item in list assignment at EOF\n"},
        {"($x, abc) = (1, 2)", "Can't modify constant item in list assignment at EOF\n"},
        {"for (1 ? abc : $x) { } 1", ""},
        // The quoted forms, for comparison.
        {"chomp('STDOUT')", "Can't modify constant item in chomp near \"'STDOUT')\n\"\n"},
        {"local('zq' => 1)", "Can't modify constant item in local at EOF\n"},
    };
    expect_errors(cases);
}

// readline, readpipe and prototype need their operand: written without one
// they are refused, where their run would take the handle, the command or
// the sub from a stack slot that an earlier statement (here a sub call)
// left behind.
TEST_F(CompileFault, ReadlineReadpipeAndPrototypeNeedTheirOperand)
{
    const Case cases[] = {
        {"sub f { 1 } f(); 1", ""},
        {"my @r = readline", "Not enough arguments for <HANDLE> at EOF\n"},
        {"my @r = readline()", "Not enough arguments for <HANDLE> near \"readline()\n\"\n"},
        {"my $r = readline; 1", "Not enough arguments for <HANDLE> at EOF\n"},
        {"my @r = readpipe", "Not enough arguments for quoted execution (``, qx) at EOF\n"},
        {"my @r = readline(*STDIN); scalar(@r)", ""},
        // prototype too: it read a freed value head.
        {"my $v = prototype; $v", "Not enough arguments for subroutine prototype at EOF\n"},
        {"prototype()", "Not enough arguments for subroutine prototype near \"prototype()\n\"\n"},
        {"sub g($) {} prototype \\&g", ""},
    };
    expect_errors(cases);
}

// Their operand is one value: an operand that could leave no item (a match
// in list context) is read in scalar context. Before, readline then read
// below the stack's base and wrote its result over the undefined value the
// base holds, and a later text read a freed value there.
TEST_F(CompileFault, ReadlineReadpipeAndPrototypeTakeTheirOperandAsOneValue)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"my $s = '10J'; my @d = readline $s =~ /(\\d+)(?= d)/; scalar @d", "0"},
        {"my @d = (7, readline 'a' =~ /(b)/); scalar @d", "1"},
        {"my @d = readpipe 'a' =~ /(b)/; scalar @d", "0"},
        {"my @d = prototype 'a' =~ /(b)/; scalar(@d) . (defined $d[0] ? 'd' : 'u')", "1u"},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 2; round++) {
            prxtest::EvalResult r = eval(c.text);
            EXPECT_EQ(r.value, c.want) << c.text;
            EXPECT_EQ(gcb->arg_base[0], &gcb->sv_undef) << c.text;
        }
    }
    expect_still_working("readline of a match");
}

// A text that ends in `sub` fails inside the sub's compile, whose pad is
// still the current one when the program is put together: nothing of the
// failed program is optimised, which would read that pad's names by the
// program's own pad indexes, past its end.
TEST_F(CompileFault, ProgramsThatFailInASubStartAreLeftAsTheyAre)
{
    const Case cases[] = {
        {"my $y; $y->{k}; sub", "syntax error at EOF\n"},
        {"{ my $y; $y->{k} } sub", "syntax error at EOF\n"},
        {"my $y; eval q{ my $z; $z->{k}; sub }; $@", ""},
    };
    expect_errors(cases);
}

// A bareword that is the whole modifiable operand is still replaced by the
// sub call or the handle's glob it names.
TEST_F(CompileFault, BarewordAsTheWholeOperandIsReplaced)
{
    const Case cases[] = {
        {"foo = 5; 1", "Undefined subroutine &main::foo called.\n"},
        {"local(zq); 1", "Undefined subroutine &main::zq called.\n"},
    };
    expect_errors(cases);
    prxtest::EvalResult r = eval("STDOUT = 5; 1");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.value, "1");
}

// Terms in places that give their ops another meaning: a file test under a
// reference keeps its operand as a kid, and a term after a sub's name is no
// prototype text. Each op is freed once.
TEST_F(CompileFault, TermsInForeignPlacesAreFreedOnce)
{
    const Case cases[] = {
        {"ref \\-e $x", ""},
        {"ref \\stat $x", ""},
        {"ref \\(-s $x, -f $x)", ""},
        {"sub f<>", "syntax error near \"sub f<>\"\n"},
        {"BEGIN<>", "syntax error near \"BEGIN<>\"\n"},
        {"sub f <STDIN>", "syntax error near \"sub f <STDIN>\"\n"},
        {"sub g (<>) { 1 } 4", ""},
    };
    expect_errors(cases);
    EXPECT_EQ(eval("ref \\-e $x").value, "SCALAR");
    EXPECT_EQ(eval("sub g2 (<>) { 1 } 4").value, "4");
}

// After a syntax error a block can close in another text than the one it
// began in: a block opened in a substitution's pattern and closed by a "}"
// of its replacement, an outer block closed by the code of an s///e. The
// block's end leaves what keeps the text being read (the replacement, which
// a here-document inside it had rewritten, was freed and read on), and
// each text leaves its error.
TEST_F(CompileFault, BlocksClosedInAnotherTextLeaveItsBuffer)
{
    const Case cases[] = {
        {"s/@{_]/@{<<E}\nE\n/", "syntax error near \"_]\"\n"},
        {"s/@{_]/@{<<E}\nE\n/; 1", "syntax error near \"_]\"\n"},
        {"s/@{_]/@{1}x/", "syntax error near \"_]\"\n"},
        {"s/${_]/${1}/", "syntax error near \"_]\"\n"},
        {"{ s/a/ } /e; 1 }", "Bad evalled substitution pattern.\n"},
        {"sub f { s/a/}/e } 1", "Bad evalled substitution pattern.\n"},
    };
    expect_errors(cases);
}

// A block opened in an interpolation that a syntax error let its string end
// with ("]" taken for the "}" of "@{"), and closed by a "}" after the
// string, once a sub's start had saved its compile state above the block's
// floor: the string's end took the block's scope with it, and the block's
// end leaves the saves above its floor alone (it put back half of the
// sub's, and read a pad of names that was not there: SIGSEGV).
TEST_F(CompileFault, BlocksOpenedInAStringThatEndedAreNotClosedAgain)
{
    const Case cases[] = {
        {"/@{_]/\"\";sub$r}", "syntax error near \"_]\"\nUnmatched right curly bracket at end of line\n"},
        {"\"@{_]\"; sub }", "syntax error near \"_]\"\nUnmatched right curly bracket at end of line\n"},
        {"\"${_]\"; sub $r }", "syntax error near \"_]\"\nUnmatched right curly bracket at end of line\n"},
        {"\"@{_]\"; my $x = sub }",
         "syntax error near \"_]\"\nUnmatched right curly bracket at end of line\nsyntax error at EOF\n"},
        {"\"@{_]\"; { 1 }", "syntax error near \"_]\"\nsyntax error at EOF\n"},
    };
    expect_errors(cases);
}

// A sub's body that began in the program and closed, after a syntax error
// (the "{" of "${" dropped), at a "}" of an interpolation in a pattern or a
// string: the compile state the sub's start saved below that text (the sub
// being compiled, its pad) comes back at the end of the text, and until
// then no definition undefines a sub whose compilation has not ended. The
// sub around it was defined as the inner sub itself, and undefining its old
// definition freed the pad being compiled (a null pad read, SIGSEGV); a sub
// of the same name begun in the string undefined the closed one, whose pad
// its start had saved to go back to (a freed pad read), and a stub of the
// name given the closed body's pad, which was still compiled into, was
// undefined by the sub around it.
TEST_F(CompileFault, SubsClosedInAnInterpolationGiveBackTheirCompileState)
{
    const Case cases[] = {
        {"sub D{sub D{~./${$_}[format=\n/",
         "syntax error near \"~.\"\nsyntax error near \"[format\"\nFormat not terminated near \"=\n\"\n  (Might be "
         "a runaway multi-line // string starting on line 1)\nMissing right curly or square bracket at end of line\n"},
        {"sub add{\"${p[}sub add{my}\"",
         "syntax error at EOF\nsyntax error at EOF\nMissing right curly or square bracket within string\n"},
        // A stub of the name took the pad of the body closed in the string.
        {"sub f; sub f{sub f{\"${}[}\"", "syntax error near \"${\"\nsyntax error at EOF\n"},
        {"sub AUTOLOAD; AUTOLOAD{AUTOLOAD{\"${}[}\"", "syntax error near \"${\"\nsyntax error at EOF\n"},
        {"sub f{sub f{1//${}[]///${$_}/", "syntax error near \"${\"\nsyntax error near \"//${}[]/\"\n"},
        {"AUTOLOAD{AUTOLOAD{:://${}[]///${$_}/", "syntax error near \"${\"\nsyntax error near \"//${}[]/\"\n"},
        {"sub f{sub g{1//${}[]///${$_}/", "syntax error near \"${\"\nsyntax error near \"//${}[]/\"\n"},
        {"my $x = sub {sub f{1//${}[]///${$_}/",
         "syntax error near \"${\"\nsyntax error near \"//${}[]/\"\nMissing right curly or square bracket at end "
         "of line\n"},
    };
    expect_errors(cases);
}

// After a syntax error the folder folds nothing, so the test of "until 1"
// stays not(1): a loop with such a test keeps no pointer into the body the
// logical builder drops (a do-block's loop linked the freed block into the
// program, which then ran off it), and without errors each loop runs as
// its constant test says.
TEST_F(CompileFault, LoopsWithAConstantTestLeftUnfolded)
{
    const Case cases[] = {
        {"f($n ; $m; do {1} until 1", "syntax error at EOF\n"},
        {"f($n ; $m; do {1} until 1; 2", "syntax error at EOF\n"},
        {"my $n = 0; g($n .x ; my $m = 10; do { $m++ } until h5; \"$n $m\"", "syntax error at EOF\n"},
        {"f($n ; $m; until (1) {1}", "syntax error at EOF\n"},
        {"f($n ; $m; until (1) {1} continue {2}", "syntax error at EOF\n"},
        {"f($n ; $m; while (0) {1}", "syntax error at EOF\n"},
        {"f($n ; $m; 1 until 1", "syntax error at EOF\n"},
        {"f($n ; $m; do {1} while 0", "syntax error at EOF\n"},
    };
    expect_errors(cases);
    const char* runs[][2] = {
        {"my $i = 0; do { $i++ } until 1; $i", "1"},
        {"my $i = 0; do { $i++ } until !0; $i", "1"},
        {"my $i = 0; do { $i++ } while 0; $i", "1"},
        {"my $i = 0; until (1) { $i++ } $i", "0"},
        {"my $i = 0; $i++ until 1; $i", "0"},
        {"my $i = 0; do { $i++ } until $i > 3; $i", "4"},
    };
    for (const auto& run : runs) {
        prxtest::EvalResult r = eval(run[0]);
        EXPECT_EQ(r.error, "") << run[0];
        EXPECT_EQ(r.value, run[1]) << run[0];
    }
}

}  // namespace

namespace {

class EntryNames : public prxtest::StartedEvalTest {};

// The variable and call entries take any name, a non-ASCII first character
// included; the compile state they pass through stays whole, and the next
// closure built works.
TEST_F(EntryNames, NonAsciiNamesLeaveTheCompileStateWhole)
{
    const char* names[] = {"\xC3\xA9", "main::\xC3\xA9", "\xC3\xA9::x", "\xFF", "\xC3", "a\xC3\xA9", "", "::", "1\xC3"};
    for (const char* name : names) {
        const char* text = nullptr;
        int64_t len = -1;
        EXPECT_EQ(rexhost_get_sv_text(gcb, name, &text, &len), 1) << name;
        double d = -1;
        EXPECT_EQ(rexhost_get_sv_number(gcb, name, &d), 1) << name;
        EXPECT_EQ(rexhost_call(gcb, name), 1) << name;
        prxtest::EvalResult r = eval("my $n = 2; my $f = sub { $n * $_[0] }; join ',', map { $f->($_) } 1 .. 3");
        EXPECT_EQ(r.error, "") << name;
        EXPECT_EQ(r.value, "2,4,6") << name;
    }
}

}  // namespace

namespace {

class CompileMemory : public prxtest::StartedEvalTest {};

// Running out of memory anywhere in the compile of a text fails that text
// only: with memory back, the next text declares, compiles and runs as
// before. Every allocation of each text is failed in turn.
TEST_F(CompileMemory, NoMemoryInACompileLeavesTheInterpreterWhole)
{
    const char* texts[] = {
        "my $x = 1; my ($y, @z) = (2, 3); $x + $y",
        "my %h = (a => 1); sub { my $q = shift; $q . $h{a} }->('v')",
        "our @o = map { [$_] } 1 .. 3; local $_ = 2; my $s = \"@{[1 + 1]}\"; $s",
        "for my $i (1, 2) { my $j = $i } if (1) { my $k } else { my $l } 7",
        "my ($p, $q) = @_; my $t = $_ for 1 .. 2; my @w = (my $u, my $v); 8",
        // A string eval inside: its entry, its compile state and its BEGIN queue.
        ("package P9; my $r = eval q{ BEGIN { our $bq = 2 } __PACKAGE__ . $bq . (__FILE__ =~ /eval/ ? 'e' : 'n') }; "
         "package main; $r . (defined $r ? '' : $@)"),
    };
    // One allocation fails, or every allocation from the failing one on.
    for (prxtest::Failing how : {prxtest::Failing::Alone, prxtest::Failing::AndOn})
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        prxtest::sweep_allocations(how, 100000, [&](prxtest::FailingRun& attempt) {
            prxtest::EvalResult r;
            bool failed = attempt([&] { r = eval(text); });
            prxtest::EvalResult next = eval("$_ = 1; my $m = 5; my $c = sub { $m + $_[0] }; $c->($_)");
            ASSERT_EQ(next.error, "");
            ASSERT_EQ(next.value, "6");
            if (!failed) {
                EXPECT_EQ(r.error, "") << text;
            }
        });
    }
}

}  // namespace

namespace {

using prxtest::repeat;

// Texts nested far deeper than a host task's stack allows compile or die
// with the message an eval traps, never crash; their trees are freed
// whatever their depth, and the interpreter goes on working.
TEST_F(CompileFault, DeepNestingDiesTrappablyOrCompiles)
{
    const int n = 100000;
    const std::string texts[] = {
        repeat("{", n) + repeat("}", n) + " 7",
        repeat("if ($y) {", n) + repeat("}", n) + " 7",
        "my $x = " + repeat("$y ? 1 : ", n / 2) + "2; 7",
        "my $x = " + repeat("$y ? ", n / 2) + "1" + repeat(" : 2", n / 2) + "; 7",
        "if (0) { my $r = " + repeat("[", n) + repeat("]", n) + " } 7",
        "if (0) { my $r = " + repeat("{a => ", n) + "1" + repeat("}", n) + " } 7",
        "my $x = " + repeat("(", n) + "1" + repeat(")", n) + "; 7",
        "my $x = " + repeat("$y && ", n) + "1; 7",
        "my $x = " + repeat("- ", n) + "1; 7",
        "if ($y) { 1 }" + repeat(" elsif ($y) { 1 }", n) + " 7",
        repeat("do {", n) + "1" + repeat("}", n) + "; 7",
    };
    for (const std::string& text : texts) {
        prxtest::EvalResult r = eval(text);
        if (r.error.empty())
            EXPECT_EQ(r.value, "7") << text.substr(0, 40);
        else
            EXPECT_EQ(r.error, "Nesting too deep for the native stack.\n") << text.substr(0, 40);
        expect_still_working(text.substr(0, 40));
    }
}

// Anonymous subs inside one another: each is a code value held by the op
// tree of the one around it, freed with it, whatever the depth.
TEST_F(CompileFault, DeeplyNestedSubsAreFreed)
{
    const int n = 100000;
    const std::string texts[] = {
        "my $f = " + repeat("sub { my $x = 1; ", n) + "$x" + repeat(" }", n) + "; 7",
        "sub outer { " + repeat("sub { ", n) + "1" + repeat(" }", n) + " } undef &outer; 7",
    };
    for (const std::string& text : texts) {
        prxtest::EvalResult r = eval(text);
        EXPECT_EQ(r.error, "") << text.substr(0, 40);
        EXPECT_EQ(r.value, "7") << text.substr(0, 40);
        expect_still_working(text.substr(0, 40));
    }
}

// A long program of statements that each have a branch (a conditional, a
// loop, a block, a substitution's code) is flat however many it has: on a
// host task's small stack (256 KB here) it compiles and runs, and the
// compile's last walk reaches its end, where a bareword is still refused
// under strict subs.
TEST_F(CompileFault, LongProgramsOfBranchingStatementsCompile)
{
    const int n = 5000;
    const char* statements[] = {
        "if ($c >= 0) { $c++ } ",
        "if ($c < 0) { $c = 0 } else { $c++ } ",
        "{ $c++ } ",
        "L: { $c++ } ",
        "for (1) { $c++ } ",
        "$c >= 0 && $c++; ",
        "$c++ unless $c < 0; ",
        "$c = $c >= 0 ? $c + 1 : 0; ",
        "$c ||= 0; $c++; ",
        "$s =~ s/a/$c++; 'a'/e; ",
        "$c += grep { $_ } 1; ",
    };
    for (const char* statement : statements) {
        const std::string body = repeat(statement, n);
        prxtest::EvalResult r, strict;
        prxtest::on_thread_with_stack(256 << 10, [&] {
            r = eval("my $c = 0; my $s = 'a'; " + body + "$c");
            strict = eval("BEGIN { $^H |= 0x200 } my $c = 0; my $s = 'a'; " + body + "my $q = nope; $c");
        });
        EXPECT_EQ(r.error, "") << statement;
        EXPECT_EQ(r.value, std::to_string(n)) << statement;
        EXPECT_EQ(strict.error, "Bareword \"nope\" not allowed while \"strict subs\" in use.\n") << statement;
        expect_still_working(statement);
    }
}

// The walks of the last pass that wait for a branch's walk are the
// interpreter's: a warning handler that compiles code while some wait (its
// pass makes the list grow and move), or a fatal error met in a branch
// several deep, leaves none behind, and later compiles are walked whole.
TEST_F(CompileFault, WaitingWalksOutliveNestedPassesAndErrors)
{
    const std::string inner = "'my $k = 0; ' . ('if ($k >= 0) { $k++ } ' x 100) . '$k'";
    ASSERT_EQ(eval("our @w; $SIG{__WARN__} = sub { push @w, $_[0], eval(" + inner + ") }; 1").value, "1");
    eval("BEGIN { $^W = 1 } if ($c) { if ($d) { f(1) } } if ($e) { 1 } sub f ($) { 1 } 1");
    EXPECT_EQ(gcb->peep_walk_top, 0);
    EXPECT_EQ(eval("$SIG{__WARN__} = 'DEFAULT'; join '|', @w").value,
              "main::f() called too early to check prototype.\n|100");
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"package Dog; our %FIELDS = (a => 1); package main; my Dog $d = [{a => 1}, 5]; "
         "if ($x) { 1 } elsif ($y) { while ($z) { $d->{zz} } } 1",
         "No such pseudo-hash field \"zz\" in variable $d of type Dog.\n"},
        {"BEGIN { $^H |= 0x200 } " + repeat("if ($x) { 1 } ", 100) + "my $q = nope; 1",
         "Bareword \"nope\" not allowed while \"strict subs\" in use.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eval(c.text).error, c.error) << c.text;
        EXPECT_EQ(gcb->peep_walk_top, 0) << c.text;
    }
    expect_still_working("waiting walks");
}

// A named sub can be called by its name while its body is still being
// finished: when the last walks over a body nested too deep die, the sub is
// left without a body, never with a half-linked tree; a format likewise.
TEST_F(CompileFault, SubsWhoseBodiesDiedStayUndefined)
{
    const std::string deep = repeat("($y + ", 40000) + "1" + repeat(")", 40000);
    const Case cases[] = {
        {"d()", "Undefined subroutine &main::d called.\n"},
        {"&d", "Undefined subroutine &main::d called.\n"},
        {"defined &d ? 1 : 0", ""},
    };
    prxtest::EvalResult r;
    prxtest::on_thread_with_stack(1 << 20, [&] { r = eval("sub d { " + deep + " } 7"); });
    EXPECT_EQ(r.error, "Nesting too deep for the native stack.\n");
    expect_errors(cases);
    EXPECT_EQ(eval("defined &d ? 1 : 0").value, "0");
    prxtest::on_thread_with_stack(1 << 20, [&] { r = eval("format F =\n@<<\n" + deep + "\n.\n7"); });
    EXPECT_EQ(r.error, "Nesting too deep for the native stack.\n");
    // Writing with it runs no part of the abandoned tree.
    r = eval("$~ = 'F'; write; 1");
    EXPECT_TRUE(r.error.empty() || r.error == "Undefined format \"F\" called.\n") << r.error;
    expect_still_working("write F");
}

}  // namespace

namespace {

class CompilePool : public CompileFault {
protected:
    // Live blocks of the interpreter's pool, once the temporaries the
    // evaluations left are gone.
    uint64_t live()
    {
        tmps_free_to_floor(gcb);
        return reinterpret_cast<hostsim::Pool*>(gcb->pool)->live.size();
    }
    // expect_flat_after on these live blocks.
    template <class Round>
    void expect_flat_after(const std::string& what, int rounds, int settled, Round&& round)
    {
        prxtest::expect_flat_after(what, rounds, settled, round, [this] { return live(); });
    }
};

// A compile that dies in the middle of a check, with the op being checked in
// no one's hands yet, gives that op back: the same failing text evaluated
// again and again leaves the pool as it was.
TEST_F(CompilePool, ChecksThatDieGiveTheirOpBack)
{
    const Case cases[] = {
        // The glob op loads its module, which is not there.
        {"my @x = glob('*.c'); 1", "Can't locate File/Glob.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                                    "BEGIN failed--compilation aborted.\n"},
        {"my @y = <*.c>; 1", "Can't locate File/Glob.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                             "BEGIN failed--compilation aborted.\n"},
        {"exists $x", "exists argument is not a HASH or ARRAY element.\n"},
        {"exists &f()", "exists argument is not a subroutine name.\n"},
        {"delete $x", "delete argument is not a HASH or ARRAY element or slice.\n"},
        {"sub mp1 (\\x) { } mp1($x)", "Malformed prototype for main::mp1: \\x.\n"},
        {"sub mp2 ($\\[$@]) { } mp2(1, $x)", "Malformed prototype for main::mp2: $\\[$@].\n"},
        {"sub L w(", "syntax error near \"sub L w\"\n"},
        // A call's argument that cannot be modified as the call needs.
        {"u{$[}", "That use of $[ is unsupported.\n"},
        {"sub u2 { } u2 $[", "That use of $[ is unsupported.\n"},
        {"{0}u{()=();$[}join\"\"", "That use of $[ is unsupported.\n"},
        {"< >", "Can't locate File/Glob.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                "BEGIN failed--compilation aborted.\n"},
        {"2..sub:e{}", "Can't locate attributes.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                       "BEGIN failed--compilation aborted.\n"},
        // Attributes whose module is not there: the sub's body, the anonymous
        // sub and the declared variables are dropped with the compile.
        {"sub fa : bogus { my $q = 1; $q + 2 }", "Can't locate attributes.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                                                 "BEGIN failed--compilation aborted.\n"},
        {"my $g = sub : lvalue { 1 }; 1", "Can't locate attributes.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                                          "BEGIN failed--compilation aborted.\n"},
        {"my $v : bogus = 1", "Can't locate attributes.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                              "BEGIN failed--compilation aborted.\n"},
        {"my ($v, @w) : bogus = 1", "Can't locate attributes.pm in @INC (@INC contains: 5.6.1 5.6.1 .).\n"
                                    "BEGIN failed--compilation aborted.\n"},
    };
    for (const Case& c : cases) {
        expect_flat_after(c.text, 8, 4, [&] { EXPECT_EQ(eval(c.text).error, c.error) << c.text; });
        expect_still_working(c.text);
    }
}

}  // namespace

namespace {

// A fatal compile error in the walk that marks an operand as modified (or
// localised, or referenced), or in a constant fold, leaves the operands the
// builders held to the unwinding: the same text evaluated again and again
// leaves the pool as it was.
TEST_F(CompilePool, LvalueWalkThatDiesGivesItsOperandsBack)
{
    const Case cases[] = {
        {"my $x; local $x", "Can't localize lexical variable $x.\n"},
        {"my $x; local($x) = 1", "Can't localize lexical variable $x.\n"},
        {"my @a; local @a = (1, 2)", "Can't localize lexical variable @a.\n"},
        {"my %h; local(%h, $y) = (1, 2)", "Can't localize lexical variable %h.\n"},
        {"local $$x", "Can't localize through a reference.\n"},
        {"local ${\\ $x}", "Can't localize through a reference.\n"},
        {"local @{$x} = (1)", "Can't localize through a reference.\n"},
        {"local %$x = (a => 1)", "Can't localize through a reference.\n"},
        {"($[, $x) = (1, 2)", "That use of $[ is unsupported.\n"},
        {"for ($[) { }", "That use of $[ is unsupported.\n"},
        {"map { 1 } $[", "That use of $[ is unsupported.\n"},
        {"$[ =~ s/a/b/", "That use of $[ is unsupported.\n"},
        {"$[++", "That use of $[ is unsupported.\n"},
        {"$[ .= 1", "That use of $[ is unsupported.\n"},
        {"L: for ($[) { 1 } continue { 2 }", "That use of $[ is unsupported.\n"},
        // A $[ the walk takes leaves its restoring entry above the held op.
        {"local($[, $x) = 1; $x", ""},
        {"chop($[, $x)", "That use of $[ is unsupported.\n"},
        {"$x ||= 1; $[ .= 3 while 0", "That use of $[ is unsupported.\n"},
        {"u{$[}", "That use of $[ is unsupported.\n"},
        {"undef $[", "That use of $[ is unsupported.\n"},
        {"read F, $[, 1", "That use of $[ is unsupported.\n"},
        {"s/a/b/ for $[", "That use of $[ is unsupported.\n"},
        {"my $x; $y = 1 + local $x", "Can't localize lexical variable $x.\n"},
        {"my @a; local $a[0]; local @a", "Can't localize lexical variable @a.\n"},
        // A map or grep after an error makes no op it keeps.
        {"1 = 1; map { $_ } @a", "Can't modify constant item in scalar assignment at EOF\n"},
        {"1 = 1; grep { $_ } sort { $a } @a", "Can't modify constant item in scalar assignment at EOF\n"},
        // Constant folding that dies gives back the op it was folding.
        {"print 1 / 0", "Illegal division by zero.\n"},
        {"print sqrt(-1)", "Can't take sqrt of -1.\n"},
        {"log(0)", "Can't take log of 0.\n"},
        // The tenth error, raised by a my declaration, gives the parse up.
        {"{2);@r)}my s;(d;(qs;(my d\"\";//0my$",
         "syntax error near \"2)\"\nsyntax error near \"@r)\"\nNo such class s near \"}my s\"\n"
         "syntax error at EOF\nsyntax error at EOF\nsyntax error at EOF\nNo such class d near \"(my d\"\n"
         "syntax error near \"my d\"\"\"\nsyntax error near \"//0\"\nCan't use global $; in \"my\" near \"my$\n;\"\n"
         "(eval N) has too many errors.\n"},
    };
    for (const Case& c : cases) {
        expect_flat_after(c.text, 8, 4, [&] {
            prxtest::EvalResult r = eval(c.text);
            // The evaluation's number in a message is not the case's.
            std::string error = r.error;
            size_t at = error.find("(eval ");
            if (at != std::string::npos)
                error.replace(at + 6, error.find(')', at) - at - 6, "N");
            EXPECT_EQ(error, c.error) << c.text;
        });
        expect_still_working(c.text);
    }
}

}  // namespace

namespace {

// A compile that dies anywhere, with its ops in any builder's or walk's
// hands, gives every op it made back with the unwinding: a constant range
// folded in list context that is out of range, and nesting too deep for the
// native stack raised inside a context walk. The same text evaluated again
// and again leaves the pool as it was.
TEST_F(CompilePool, UnfinishedCompilesGiveEveryOpBack)
{
    const std::string range_error = "Range iterator outside integer range.\n";
    const std::string deep_error = "Nesting too deep for the native stack.\n";
    const int n = 40000;
    const std::string sum = repeat("($y + ", n) + "1" + repeat(")", n);
    const struct {
        std::string text;
        std::string error;
        bool deep;
    } cases[] = {
        {"map{$x}0..~1", range_error, false},
        {"my @a = (1, 0 .. ~1)", range_error, false},
        {"print 0 .. ~1", range_error, false},
        {"my @b = map { $_ } 1, (-~1) .. 0", range_error, false},
        {"sub r { my $q = 2; my @q = (1, 0 .. ~1) } 1", range_error, false},
        {"my $x = " + repeat("($y && ", n) + "1" + repeat(")", n) + "; 7", deep_error, true},
        {"my $x = " + repeat("$y ? 1 : ", n / 2) + "2; 7", deep_error, true},
        {"local $x = " + repeat("($y || ", n) + "1" + repeat(")", n) + "; 7", deep_error, true},
        {"(" + repeat("$y ? ", n / 2) + "$a" + repeat(" : $b", n / 2) + ") = 1; 7", deep_error, true},
        {"my $r = " + repeat("[", n) + repeat("]", n) + "; 7", deep_error, true},
        {repeat("do {", n) + "1" + repeat("}", n) + "; 7", deep_error, true},
        {repeat("{", n) + repeat("}", n) + " 7", deep_error, true},
        {"sub d { " + sum + " } 7", deep_error, true},
        {"my $f = sub { " + sum + " }; 7", deep_error, true},
        {"my @a = map { " + sum + " } 1; 7", deep_error, true},
    };
    for (const auto& c : cases) {
        const std::string head = c.text.substr(0, 40);
        expect_flat_after(head, c.deep ? 6 : 8, 3, [&] {
            // Deep texts run as on a host task with a 1 MB native stack.
            prxtest::EvalResult r;
            if (c.deep)
                prxtest::on_thread_with_stack(1 << 20, [&] { r = eval(c.text); });
            else
                r = eval(c.text);
            EXPECT_EQ(r.error, c.error) << head;
        });
        expect_still_working(head);
    }
}

}  // namespace

namespace {

// A compile that runs out of memory gives back the pool copies it made of
// names: a label's block goes with the failure when the statement or the
// loop exit that was to take it over could not be made, and the shown form
// of a name "my" refuses is never a pool copy. Each allocation of each text
// is failed in turn; no block holding such a name alone is left.
TEST_F(CompilePool, NoMemoryInACompileLeavesNoNameBehind)
{
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"LA: $main::n++; 1", "LA"},
        {"LB: for my $i (1, 2) { next LB } 2", "LB"},
        {"LC: { last LC } 3", "LC"},
        {"LD: while (1) { last LD } 4", "LD"},
        {"eval qq{my \\$\x01 = 1}; 5", "$^A"},
    };
    auto* pool = reinterpret_cast<hostsim::Pool*>(gcb->pool);
    auto copies_of = [&](const char* name) {
        int n = 0;
        for (const auto& kv : pool->live)
            n += kv.second >= std::strlen(name) + 1 && std::memcmp(kv.first, name, std::strlen(name) + 1) == 0;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        prxtest::sweep_allocations(prxtest::Failing::Alone, 100000, [&](prxtest::FailingRun& attempt) {
            int before = copies_of(c.name);
            attempt([&] { eval(c.text); });
            EXPECT_EQ(copies_of(c.name), before);
        });
    }
}

}  // namespace
