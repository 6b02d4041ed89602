// Every abrupt way out of interpreter code run through an entry (the
// backtracking guard's stop, which passes every frame and eval by design, a
// die or an exit that passes the entry's frames, the native-stack bound, no
// memory) leaves the interpreter as the entry found it: no frame, level,
// scope, save entry, temporary or last match of the abandoned code stays
// behind, and the pool keeps nothing per way out.
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "ds/src/prxpp.h"
#include "ds/src/prxre.h"
#include "ds/src/prxrun.h"
#include "support/alloc_sweep.h"
#include "support/pool_leftovers.h"

namespace {

using bridgetest::BridgeInterp;

// A subject of 5,000 "a" and a "b" against a star over alternatives of
// different lengths: the guard stops the match (the back-reference keeps it
// to the backtracking matcher; the linear road would answer).
#define STOPPED "((\"a\" x 5000) . \"b\") =~ /^(a|aa)*\\1$/"

// The stacks and the run state an entry must leave as it found them: the
// entry's own mark, and the eval state and the innermost environment.
struct Stacks {
    run_mark mark;
    int32_t in_eval;
    JumpEnv* top_env;
    bool operator==(const Stacks&) const = default;
};

class WaysOut : public BridgeInterp {
protected:
    // The entry's result text, "(none)" when it gave none, and $@.
    std::string eval(const std::string& text, std::string* error = nullptr)
    {
        const char* value = rexhost_eval_text(gcb, text.c_str(), 0);
        std::string v = value ? value : "(none)";
        const char* e = nullptr;
        int64_t len = 0;
        rexhost_get_sv_text(gcb, "@", &e, &len);
        if (error)
            error->assign(e, static_cast<size_t>(len));
        // The captured text goes to the host, so that its buffers stop growing.
        rexhost_report_notes(task(), gcb, "TEST");
        rexhost_report_errors(task(), gcb, "TEST");
        return v;
    }
    // A text that needs a frame, a closure, a pad and a match of its own.
    std::string probe() { return eval("my $n = 2; 'x7y' =~ /(\\d)/; join ',', map { $n * $_ } 1 .. 3, $1"); }
    Stacks stacks() const { return Stacks{run_mark_take(gcb), gcb->in_eval, gcb->top_env}; }
    static std::string describe(const Stacks& s)
    {
        const run_mark& m = s.mark;
        char buf[320];
        std::snprintf(buf, sizeof buf,
                      "level %p frame %d sp %d marks %d returns %d scopes %d saves %d temps %d/%d statement %p "
                      "eval %d match %p env %p",
                      (void*)m.level, m.cxix, m.sp, m.marks, m.returns, m.scopes, m.saves, m.temps, m.temps_floor,
                      (void*)m.statement, s.in_eval, (void*)m.last_match, (void*)s.top_env);
        return buf;
    }
    size_t blocks() const { return reinterpret_cast<hostsim::Pool*>(gcb->pool)->live.size(); }

    // Runs the way out `rounds` times, each followed by the probe: after
    // every round the stacks are as they were and the probe answers as
    // before, and the rounds after the second never grow the pool.
    template <class WayOut>
    void expect_whole(const std::string& what, WayOut&& way_out, int rounds = 8)
    {
        ASSERT_EQ(probe(), "2,4,6,14");
        Stacks before = stacks();
        size_t second = 0;
        for (int i = 1; i <= rounds; i++) {
            way_out();
            EXPECT_EQ(probe(), "2,4,6,14") << what << ", round " << i;
            EXPECT_TRUE(stacks() == before) << what << ", round " << i << ": " << describe(stacks()) << " against "
                                            << describe(before);
            if (i == 2)
                second = blocks();
        }
        EXPECT_LE(blocks(), second) << what;
    }

    // Evaluates text with each of its allocations failing in turn (and every
    // one after it): a run that fails leaves the stacks as they were and the
    // probe answering as before; one that does not answers want.
    void expect_whole_when_memory_runs_out(const char* text, const char* want)
    {
        ASSERT_EQ(eval(text), want);
        ASSERT_EQ(probe(), "2,4,6,14");
        Stacks before = stacks();
        prxtest::sweep_allocations(prxtest::Failing::AndOn, 100000, [&](prxtest::FailingRun& attempt) {
            std::string value;
            bool failed = attempt([&] { value = eval(text); });
            ASSERT_EQ(probe(), "2,4,6,14");
            ASSERT_TRUE(stacks() == before) << describe(stacks()) << " against " << describe(before);
            if (!failed) {
                EXPECT_EQ(value, want);
            }
        });
    }
};

// The reproducers: a text that the guard stopped inside a loop (or a sub, or
// after a match) left its frames and its last match pointing into its freed
// op tree, and the next text jumped through them.
TEST_F(WaysOut, TheTextAfterAGuardStopFindsNoneOfItsFrames)
{
    struct Case {
        const char* stopped;
        const char* next;
        const char* value;
        const char* error;
    } cases[] = {
        {"for my $i (1 .. 3) { " STOPPED " } 1", "last; 'after last'", "", "Can't \"last\" outside a loop block.\n"},
        {"for my $i (1 .. 3) { " STOPPED " } 1", "next; 'after next'", "", "Can't \"next\" outside a loop block.\n"},
        {"L: while (1) { " STOPPED " } 1", "redo L; 'after redo'", "", "Label not found for \"redo L\".\n"},
        {"for my $i (1 .. 3) { " STOPPED " } 1", "goto FOO; 1", "", "Can't find label FOO.\n"},
        {"'abc' =~ /(b)/; " STOPPED "; 1", "'<' . $1 . '>'", "<>", ""},
        {"for (1) { 'abc' =~ /(b)/; " STOPPED " } 1", "defined $1 ? 'set' : 'unset'", "unset", ""},
        {"sub f { for (1 .. 2) { " STOPPED " } } f(); 1", "defined(caller(1)) ? 'in f' : 'at the top'", "at the top",
         ""},
        {"sub g { " STOPPED " } my @s = sort { g() } 1, 2; 1", "last; 'after last'", "",
         "Can't \"last\" outside a loop block.\n"},
        {"eval { for (1) { " STOPPED " } }; 1", "next; 'after next'", "", "Can't \"next\" outside a loop block.\n"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(eval(c.stopped, &error), "(none)") << c.stopped;
        EXPECT_EQ(error, "") << c.stopped;
        EXPECT_EQ(eval(c.next, &error), c.value) << c.stopped << " then " << c.next;
        EXPECT_EQ(error, c.error) << c.stopped << " then " << c.next;
        EXPECT_EQ(gcb->current_level->si_cxix, -1) << c.stopped;
    }
}

// Each way out of a text run through the eval entry, many times over.
TEST_F(WaysOut, EveryWayOutOfATextLeavesTheInterpreterWhole)
{
    struct Case {
        const char* text;
        const char* value;    // the entry's result
        const char* error;    // $@ afterwards
    } cases[] = {
        // The guard's stop, from wherever the match runs.
        {"for my $i (1 .. 3) { " STOPPED " } 1", "(none)", ""},
        {"sub f { " STOPPED " } f(); 1", "(none)", ""},
        {"eval { " STOPPED " }; 1", "(none)", ""},
        {"eval q{ " STOPPED " }; 1", "(none)", ""},
        {"my @a = sort { " STOPPED "; $a <=> $b } 3, 2, 1; 1", "(none)", ""},
        {"sub by { " STOPPED "; $a <=> $b } my @a = sort by 3, 2, 1; 1", "(none)", ""},
        {"my @x = map { " STOPPED " } 1 .. 2; 1", "(none)", ""},
        {"my $s = 'aaa'; $s =~ s{a}{" STOPPED "}e; 1", "(none)", ""},
        {"our $g = 1; local $g = 2; " STOPPED "; 1", "(none)", ""},
        {"BEGIN { " STOPPED " } 1", "(none)", ""},
        {"package P; sub DESTROY { " STOPPED " } package main; { my $o = bless [], 'P'; } 1", "(none)", ""},
        // An object the text left among its temporaries (the call died
        // before it took its arguments): the next evaluation frees it
        // before it begins, and the destructor is stopped there.
        {"package P; sub DESTROY { " STOPPED " } package main; { nosuch(bless [], 'P'); 0 } 1", "",
         "Undefined subroutine &main::nosuch called.\n"},
        {"package T; sub TIESCALAR { bless [] } sub FETCH { " STOPPED " } package main; tie my $t, 'T'; "
         "my $x = $t; 1",
         "(none)", ""},
        {"local $SIG{__DIE__} = sub { " STOPPED " }; eval { die \"x\\n\" }; 1", "(none)", ""},
        {"local $SIG{__WARN__} = sub { " STOPPED " }; warn \"w\\n\"; 1", "(none)", ""},
        // Dies and exits that pass frames, and the native-stack bound.
        {"my @a = sort { die \"s\\n\" } 3, 2, 1; 1", "", "s\n"},
        {"package Q; sub DESTROY { die \"d\\n\" } package main; { my $o = bless [], 'Q'; } 'on'", "on", ""},
        {"sub e { for (1 .. 2) { exit 0 } } e(); 1", "(none)", ""},
        {"eval q{ for (1 .. 2) { exit 0 } }; 1", "(none)", ""},
        {"my @a = sort { exit 0 } 3, 2, 1; 1", "(none)", ""},
        {"sub r { my @x = sort { r() } 1, 2 } r(); 1", "", "Nesting too deep for the native stack.\n"},
    };
    for (const auto& c : cases) {
        expect_whole(c.text, [&] {
            std::string error;
            EXPECT_EQ(eval(c.text, &error), c.value) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
        });
    }
}

// Each way out of a sub run through the call entry, many times over.
TEST_F(WaysOut, EveryWayOutOfACallLeavesTheInterpreterWhole)
{
    ASSERT_EQ(eval("sub stopped { for (1 .. 2) { " STOPPED " } } "
                   "sub stopped_sort { my @s = sort { " STOPPED " } 1, 2 } "
                   "package P; sub DESTROY { " STOPPED " } package main; "
                   "sub stopped_destroy { my $o = bless [], 'P'; 1 } "
                   "sub dies { for (1 .. 2) { die \"d\\n\" } } "
                   "sub dies_in_sort { my @s = sort { die \"s\\n\" } 1, 2 } "
                   "sub exits { for (1 .. 2) { exit 0 } } "
                   "sub deep { my @x = sort { deep() } 1, 2 } "
                   "1"),
              "1");
    for (const char* name :
         {"stopped", "stopped_sort", "stopped_destroy", "dies", "dies_in_sort", "exits", "deep", "missing"})
        expect_whole(name, [&] { rexhost_call(gcb, name); });
}

// An exit that passes every environment ends at the head buffer of the
// interpreter it leaves, whatever the host's registry answers meanwhile: a
// refused look-up, no block, or the block of another task's interpreter,
// which runs no entry. The text ends with no result, the interpreter whole.
TEST_F(WaysOut, ExitsEndAtTheHeadWhateverTheRegistryAnswers)
{
    PERLGCB* other = rexhost_interp_create(task(1));
    ASSERT_NE(other, nullptr);
    struct Answer {
        const char* what;
        int32_t status;
        void* block;
    } answers[] = {
        {"a refused look-up", 1, nullptr},
        {"no block", 0, nullptr},
        {"another task's interpreter", 0, other},
    };
    const char* texts[] = {
        "exit 0",
        "sub e { for (1 .. 2) { exit 3 } } e(); 1",
        "eval q{ exit 0 }; 1",
        "my @a = sort { exit 0 } 3, 2, 1; 1",
        "BEGIN { exit 1 } 1",
    };
    for (const Answer& a : answers) {
        for (const char* text : texts) {
            expect_whole(std::string(text) + " with " + a.what, [&] {
                host->over.xkNamedBlockGet = [&](host_task*, int32_t, const char*, int32_t, void** out, int32_t) {
                    *out = a.block;
                    return a.status;
                };
                const char* value = rexhost_eval_text(gcb, text, 0);
                host->over.xkNamedBlockGet = nullptr;
                EXPECT_EQ(value, nullptr) << text << " with " << a.what;
            }, 3);
        }
    }
    rexhost_interp_destroy(other, task(1));
}

// Running out of memory at any allocation of a text that defines and runs
// subs, loops, sorts and matches fails that text only: the exit for want of
// memory closes every frame the text opened, its eval frame and its eval
// state too, and the next text runs as before.
TEST_F(WaysOut, NoMemoryInATextLeavesTheInterpreterWhole)
{
    const char* text = "sub w { my @r = sort { $b <=> $a } map { $_ * 2 } @_; join '-', @r } "
                       "my $t = ''; for my $i (1 .. 3) { 'k' . $i =~ /(\\d)/; $t .= w($1, $i) } $t";
    expect_whole_when_memory_runs_out(text, "2-24-46-6");
}

// An exit in a destructor that a compile runs while it frees what it made:
// ops it folded away, values its error recovery dropped, what a jump out of
// the parse left on its stacks, the eval's root made just before the parse
// returned. Each op and block of the compile is freed once, by one owner:
// destruction leaves nothing to the pool.
TEST(WaysOutOfACompile, ExitsInDestructorsLeaveNothingToThePool)
{
#define HOLDER "package X; sub DESTROY { exit 3 } package main; BEGIN { $P::g = bless [], q(X) } "
    const char* const texts[] = {
        HOLDER "0 && do { $P::g; BEGIN { delete $P::{g} } }; 1",
        HOLDER "0 && do { $P::g; BEGIN { delete $P::{g} } { local $/ = }; 1",
        HOLDER "my $y = $P::g + do { BEGIN { delete $P::{g} } 1 } . \"unterminated",
        HOLDER "my $y = $P::g + do { BEGIN { delete $P::{g} } 1 } + ;",
        HOLDER "sub f { $P::g . BEGIN { delete $P::{g} } } }",
    };
#undef HOLDER
    for (const char* text : texts)
        prxtest::expect_nothing_left(text, "");
}

// The guard's stop in a destructor that the sweep of values waiting on the
// stacks runs (an element whose array went while the element stood on the
// stack, read by the op below): the list of waiting values goes with the
// sweep, and destruction leaves nothing to the pool.
TEST(WaysOutOfADestructor, GuardStopsInTheWaitingSweepLeaveNothingToThePool)
{
#define STOPPING "package P; sub DESTROY { " STOPPED " } package main; "
    const char* const texts[] = {
        STOPPING "our $r = [bless [], 'P']; sub fh { undef $r; 1 } my $v = $r->[0] . fh(); 1",
        STOPPING "our @a = (bless [], 'P'); sub fa { @a = (); 1 } my $v = $a[0] . fa(); 1",
        STOPPING "our %h = (k => bless [], 'P'); sub fk { %h = (); 'x' } my $v = $h{k} . fk(); 1",
    };
#undef STOPPING
    for (const char* text : texts)
        prxtest::expect_nothing_left(text, "");
}

// Evaluates text in a fresh interpreter with each of its allocations
// failing in turn (alone): whatever the failure, destruction leaves
// nothing to the pool.
void expect_nothing_left_when_memory_runs_out(const std::string& text)
{
    SCOPED_TRACE(text);
    prxtest::sweep_allocations(prxtest::Failing::Alone, 100000, [&](prxtest::FailingRun& attempt) {
        hostsim::Host& h = hostsim::reset();
        mcn_main(&h.vec, nullptr);
        host_task* task = &h.main_task()->handle;
        PERLGCB* gcb = rexhost_interp_create(task);
        ASSERT_NE(gcb, nullptr);
        gcb->destruct_level = 2;
        attempt([&] { rexhost_eval_text(gcb, text.c_str(), 0); });
        std::string out, err;
        EXPECT_EQ(prxtest::destroy_reading_captures(h, gcb, &out, &err), 0u) << err;
    });
}

// Evaluates text in a fresh interpreter whose pool may hold, besides what
// it held before the text, a number of bytes that rises by step from run to
// run until the text runs whole. A large block (a new arena of values)
// fails first under such a limit, so that each run runs out of memory at
// another place of the text, in the middle of the op that wanted it:
// whatever the place, destruction leaves nothing to the pool and reports
// no value freed too often, and the run that met no limit answers want.
void expect_whole_under_rising_limits(const std::string& text, const std::string& want, uint64_t step)
{
    SCOPED_TRACE(text);
    for (uint64_t room = 0;; room += step) {
        hostsim::Host& h = hostsim::reset();
        mcn_main(&h.vec, nullptr);
        PERLGCB* gcb = rexhost_interp_create(&h.main_task()->handle);
        ASSERT_NE(gcb, nullptr);
        gcb->destruct_level = 2;
        ASSERT_STREQ(rexhost_eval_text(gcb, "1", 0), "1");
        uint64_t live = 0;
        for (const auto& p : h.pools)
            live += p->live_bytes;
        h.fail.byte_limit = live + room;
        const char* value = rexhost_eval_text(gcb, text.c_str(), 0);
        bool met = h.fail.failures > 0;
        std::string answer = value ? value : "(none)";
        h.fail = hostsim::FailPolicy{};
        std::string out, err;
        size_t left = prxtest::destroy_reading_captures(h, gcb, &out, &err);
        bool freed_twice = err.find("Attempt to free") != std::string::npos;
        EXPECT_EQ(left, 0u) << "room " << room << "\n" << err;
        EXPECT_FALSE(freed_twice) << "room " << room << "\n" << err;
        if (left || freed_twice)
            return;
        if (!met) {
            EXPECT_EQ(answer, want);
            return;
        }
    }
}

// Stores that put a new value, or a new copy of a text, in place of an old
// one (the loop variable of a foreach over a range, a string range or an
// array with holes; $/, $\, $, and $# and the other variables the
// interpreter keeps a copy of) make the new one first: memory that runs out
// while it is made leaves the old one in place, with its reference, where
// the old one went first and the unwinding then let go of it again.
TEST(WaysOutOfAStore, ValuesPutInPlaceOfOthersAreMadeFirst)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"our @k; for our $i (1 .. 300) { push @k, \\$i } scalar @k", "300"},
        {"my @k; for my $i (1 .. 300) { push @k, \\$i } scalar @k", "300"},
        {"our @k; for our $i ('aa' .. 'lz') { push @k, \\$i } scalar @k", "312"},
        {"my @k; my @src; $#src = 299; for my $i (@src) { push @k, \\$i } scalar @k", "300"},
        {"our @k; for (1 .. 300) { local $/ = \"x$_\"; push @k, [$_] } scalar @k", "300"},
        {"our @k; for (1 .. 300) { local $\\ = \"x$_\"; local $, = \"y$_\"; push @k, [$_] } scalar @k", "300"},
        {"our @k; for (1 .. 300) { local $^O = \"x$_\"; local $# = \"%.${_}g\"; push @k, [$_] } scalar @k", "300"},
    };
    for (const auto& c : cases)
        expect_whole_under_rising_limits(c.text, c.want, 97);
}

// A splice that shrinks, keeps or grows its array makes the copies of its
// new values, the room for its results and the array's growth before it
// moves anything: memory that runs out then leaves the array as it was.
// Before, the copies were made last: a shrinking splice left slots holding
// values the temporaries had taken over (released twice), and its list of
// replacements, or the growing one's of removed values, was left to the pool.
TEST(WaysOutOfASplice, TheArrayIsWholeWhenMemoryRunsOut)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"my @k; for (1 .. 120) { my @a = map { [$_] } 1 .. 6; my @r = splice(@a, 1, 3, \"x$_\"); "
         "push @k, \\@a, \\@r } scalar @k",
         "240"},
        {"my @k; for (1 .. 120) { my @a = map { [$_] } 1 .. 6; my $r = splice(@a, 4, 2, \"x$_\"); "
         "push @k, \\@a, $r } scalar @k",
         "240"},
        {"my @k; for (1 .. 120) { my @a = map { [$_] } 1 .. 6; my @r = splice(@a, 1, 1, \"x$_\", \"y\", \"z\"); "
         "push @k, \\@a, \\@r } scalar @k",
         "240"},
    };
    for (const auto& c : cases)
        expect_whole_under_rising_limits(c.text, c.want, 97);
}

// An object whose destruction memory cut short (its destructor could not
// be looked up) and that the waiting list could not take (no memory for
// it either) stays at a count of 0, its elements still its own. Global
// destruction destroys such values before each of its sweeps: a sweep
// released their elements as theirs, and their destruction after it
// released them again ("Attempt to free unreferenced scalar"). The second
// text also runs out of memory while the entry a tied hash's fetch fills is
// made: its first block was left to nobody.
TEST(WaysOutOfDestruction, ObjectsLeftAtZeroGoBeforeTheSweeps)
{
    const char* const texts[] = {
        "package T; sub TIESCALAR { bless [$_[1]] } sub FETCH { $_[0][0] } sub STORE { $_[0][0] = $_[1] } "
        "package main; my @k; for (1 .. 150) { tie my $t, 'T', $_; push @k, \\$t; $t = $_ * 2 } scalar @k",
        "package T; sub TIEHASH { bless {} } sub FETCH { $_[0]{$_[1]} } sub STORE { $_[0]{$_[1]} = $_[1] } "
        "package main; tie my %t, 'T'; my @k; for (1 .. 150) { local $t{a} = $_; push @k, [$t{a}] } scalar @k",
    };
    for (const char* text : texts)
        expect_whole_under_rising_limits(text, "150", 53);
}

// A package or file name too long for the stack (a class name read from a
// string, a qualified variable, a #line file) is looked up from a buffer of
// the pool: when the glob or stash it names cannot be made for want of
// memory, the buffer goes with the jump, and destruction leaves nothing. A
// string eval that runs out of memory as it sets up its entry has its room
// made before the entry is pushed, whose record already says what it saved
// (its undo read an uninitialised record: SIGSEGV).
TEST(WaysOutOfANameLookUp, LongNamesLeaveNothingWhenMemoryRunsOut)
{
    const std::string name(300, 'q');
    const std::string texts[] = {
        "my $c = '" + name + "'; eval { $c->m }; 1",
        "${'" + name + "::x'} = 1; 1",
        "eval qq{#line 1 \"" + name + "\"\n1}; 1",
    };
    for (const std::string& text : texts)
        expect_nothing_left_when_memory_runs_out(text);
}

// An op that builds its result in a block of its own (a complement or a
// quotemeta of a string, a string bitwise operator on UTF-8 into one of its
// operands, pack's "w" of a long decimal string) holds the block while it
// stores the result: when memory runs out there, the block goes with the
// exit, and destruction leaves nothing. The text an %ENV store hands the
// environment is put together in its block without allocating more.
TEST(WaysOutOfAScratchBlock, ResultsBuiltAsideLeaveNothingWhenMemoryRunsOut)
{
    const std::string texts[] = {
        "my $w = \"\\x{100}\" x 40; my $c = ~$w; 1",
        "my $q = quotemeta('a.b' x 40); 1",
        "my $x = \"\\x{101}\" x 40; $x |= 'p' x 50; 1",
        "my $p = pack('w', '1' x 60); 1",
        "$ENV{PRXV} = 'x' x 40; 1",
    };
    for (const std::string& text : texts)
        expect_nothing_left_when_memory_runs_out(text);
}

// Memory that runs out during destruction, and stays out (every allocation
// from the n-th on fails) or not (the n-th alone), while the destructors are
// looked up (the standard handles' class among them) and run. Destruction
// leaves out the destructors from the first failure on, and frees
// everything all the same.
TEST(WaysOutOfDestruction, NoMemoryWhileDestroyingLeavesNothing)
{
    const char* texts[] = {
        "1",
        "package K; sub DESTROY { our @log; push @log, 'k' . $_[0][0] x 20; our %seen; $seen{$_[0][0]}++ } "
        "package P; sub m { 1 } "
        "package main; our @k = map { bless [$_], 'K' } 1 .. 3; our $p = bless {}, 'P'; "
        "my $lex = bless [9], 'K'; our %h = (a => bless([4], 'K')); *G = \\*STDOUT; "
        "our $g = bless [5], 'K'; our @g = (bless [6], 'K'); our $c = do { my $o = bless [7], 'K'; sub { $o } }; 1",
    };
    for (const char* text : texts) {
        for (prxtest::Failing how : {prxtest::Failing::AndOn, prxtest::Failing::Alone}) {
            SCOPED_TRACE(text);
            prxtest::sweep_allocations(how, 100000, [&](prxtest::FailingRun& attempt) {
                hostsim::Host& h = hostsim::reset();
                mcn_main(&h.vec, nullptr);
                PERLGCB* gcb = rexhost_interp_create(&h.main_task()->handle);
                ASSERT_NE(gcb, nullptr);
                gcb->destruct_level = 2;
                ASSERT_STREQ(rexhost_eval_text(gcb, text, 0), "1");
                std::string out, err;
                size_t left = 0;
                attempt([&] { left = prxtest::destroy_reading_captures(h, gcb, &out, &err); });
                EXPECT_EQ(left, 0u) << err;
            });
        }
    }
}

// Running out of memory at any allocation of a text whose compile runs code:
// a BEGIN block that loops, and a destructor that loops, run while the
// compile frees ops it folded away. The exit for want of memory unwinds the
// compile, whose ops are each freed once, and the next text runs as before.
TEST_F(WaysOut, NoMemoryInACompileTimeRunLeavesTheInterpreterWhole)
{
    const char* text = "package Y; sub DESTROY { for my $i (1 .. 2) { our @d = map { $_ } 1 .. 3 } } "
                       "package main; BEGIN { for my $i (1 .. 2) { $P::h = bless [$i], 'Y' } } "
                       "0 && do { $P::h . 'x'; BEGIN { delete $P::{h} } }; scalar(@Y::d)";
    expect_whole_when_memory_runs_out(text, "3");
}

// Running out of memory at any allocation of a call of subs that loop, sort,
// match and return lists leaves the interpreter as the call found it, and
// each failure repeated leaves the pool as the first left it: no sub stays
// entered (its next call would take a new pad each time), no loop keeps its
// variable.
TEST_F(WaysOut, NoMemoryInACallLeavesTheInterpreterWhole)
{
    ASSERT_EQ(eval("sub w { my @r = sort { $b <=> $a } map { $_ * 2 } @_; return @r if @r > 4; join '-', @r } "
                   "sub x { my $t = ''; for my $i (1 .. 3) { 'k' . $i =~ /(\\d)/; $t .= w($1, $i) } "
                   "L: for my $j (1, 2) { $t .= $j; last L } our $r = $t . scalar(() = w(1 .. 5)) } "
                   "x(); our $r"),
              "2-24-46-615");
    ASSERT_EQ(probe(), "2,4,6,14");
    Stacks before = stacks();
    prxtest::sweep_allocations(prxtest::Failing::AndOn, 100000, [&](prxtest::FailingRun& attempt) {
        size_t first = 0;
        for (int repeat = 0; repeat < 3; repeat++) {
            attempt([&] { rexhost_call(gcb, "x"); });
            rexhost_report_errors(task(), gcb, "TEST");
            ASSERT_EQ(probe(), "2,4,6,14");
            ASSERT_TRUE(stacks() == before) << describe(stacks()) << " against " << describe(before);
            if (repeat == 1) {
                first = blocks();
            } else if (repeat == 2) {
                EXPECT_EQ(blocks(), first);
            }
        }
        if (!attempt.met) {
            EXPECT_EQ(eval("our $r"), "2-24-46-615");
        }
    });
}

// At the match entry, each guard stop and each failed allocation leaves
// nothing behind: the error's message and the save entries of the match go
// with it.
TEST_F(WaysOut, EveryWayOutOfAMatchLeavesTheInterpreterWhole)
{
    re_compiled* rx = nullptr;
    ReplaceNode* tree = nullptr;
    const std::string pattern = "/^(a|aa)*\\1$/";  // (the matcher's: a back-reference)
    ASSERT_EQ(rexhost_parse(gcb, task(), pattern.data(), pattern.data() + pattern.size(), &rx, &tree), 0u);
    ASSERT_NE(rx, nullptr);
    const std::string stopped = std::string(5000, 'a') + "b";
    const std::string matched(40, 'a');
    auto match = [&](const std::string& s) {
        return rexhost_match(gcb, task(), rx, s.data(), s.data() + s.size(), s.data(), 0, 0);
    };
    ASSERT_EQ(match(matched), 0u);
    // Matches follow one another with no evaluation between them that
    // would free temporaries, as at a call site that keeps its pattern.
    expect_whole("the guard's stop", [&] {
        int32_t temps = gcb->temps_ix;
        for (int i = 0; i < 20; i++) {
            EXPECT_EQ(match(stopped), 4u);
            EXPECT_EQ(match(matched), 0u);
        }
        EXPECT_EQ(gcb->temps_ix, temps);
    });
    // A subject too large for the pool: the copy's growth fails (the entry
    // answers as for any jump but the guard's).
    expect_whole("no memory for the subject", [&] {
        int32_t temps = gcb->temps_ix;
        std::string big(100000, 'a');
        for (int i = 0; i < 20; i++) {
            host->fail.byte_limit = reinterpret_cast<hostsim::Pool*>(gcb->pool)->live_bytes + 1000;
            EXPECT_EQ(match(big), 0x8001C80Bu);
            host->fail.byte_limit = 0;
            EXPECT_EQ(match(matched), 0u);
        }
        EXPECT_EQ(gcb->temps_ix, temps);
        rexhost_report_errors(task(), gcb, "TEST");
    });
    rexhost_regfree(gcb, task(), rx, nullptr);
}

}  // namespace
