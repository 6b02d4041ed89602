// Scopes whose restores raise in turn (a store through %SIG's magic that
// refuses the value put back, a tie's STORE that dies, a destructor that
// exits while a local is put back), and locals of tied elements: evaluated
// again and again through the evaluation entry, as a host calls it, each
// gives back every block it takes from the interpreter's pool, leaves what
// it localized as it was, and the interpreter goes on.
#include <gtest/gtest.h>

#include <string>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "ds/src/prxmsg.h"
#include "support/entry_table.h"
#include "support/pool_rounds.h"

extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

// What one evaluation gave: the entry's result ("(none)" when it gave none),
// $@ afterwards, and the error text the interpreter handed to the host.
struct UnwindOutcome {
    std::string value;
    std::string error;
    std::string stderr_text;
};

class RestoreUnwind : public prxtest::EntryTableTest {
protected:
    PERLGCB* interp = nullptr;

    // The module's entry, linked in, and its table bound as the host binds it.
    void SetUp() override
    {
        host = &hostsim::reset();
        host->record_calls = false;
        mcn_main(&host->vec, nullptr);
        rexhost_bind();
        take_table();
    }
    void TearDown() override
    {
        if (interp)
            table->interp_destroy(interp, task());
    }
    size_t blocks() const { return pool_of(interp)->live.size(); }
    UnwindOutcome eval(const std::string& text)
    {
        UnwindOutcome o;
        const char* r = table->eval_text(interp, text.c_str(), 0);
        o.value = r ? r : "(none)";
        const char* e = nullptr;
        int64_t len = 0;
        table->get_sv_text(interp, "@", &e, &len);
        o.error.assign(e ? e : "", static_cast<size_t>(len));
        host->lines.clear();
        table->report_errors(task(), interp, "RESTORE");
        for (const hostsim::LinesHandOver& l : host->lines)
            o.stderr_text += l.text;
        table->report_notes(task(), interp, "RESTORE");
        host->clear_records();
        return o;
    }
    // A new interpreter runs setup, then evaluates text `rounds` times, each
    // with the same outcome: from the fourth round on, the pool's live
    // blocks stay where that round left them (unless not counted). Then
    // check gives check_value, and the interpreter goes on.
    void expect_flat(const std::string& setup, const std::string& text, const UnwindOutcome& want, int rounds,
                     const std::string& check = "", const std::string& check_value = "", bool counted = true)
    {
        interp = table->interp_create(task());
        ASSERT_NE(interp, nullptr);
        if (!setup.empty()) {
            UnwindOutcome s = eval(setup);
            ASSERT_EQ(s.error, "") << setup;
        }
        int round = 0;
        auto one = [&] {
            UnwindOutcome o = eval(text);
            round++;
            EXPECT_EQ(o.value, want.value) << text << ", round " << round;
            EXPECT_EQ(o.error, want.error) << text << ", round " << round;
            EXPECT_EQ(o.stderr_text, want.stderr_text) << text << ", round " << round;
        };
        if (counted) {
            prxtest::expect_flat_after(text, rounds, 3, one, [this] { return blocks(); });
        } else {
            for (int i = 0; i < rounds; i++)
                one();
        }
        if (!check.empty()) {
            EXPECT_EQ(eval(check).value, check_value) << text;
        }
        EXPECT_EQ(eval("my $t = 'on'; $t . scalar(@{[1, 2]})").value, "on2") << text;
        table->interp_destroy(interp, task());
        interp = nullptr;
    }
};

// A restore that raises a fatal error takes its entry off, and whatever it
// held goes all the same: the container, the key, the value put back and
// the value it replaced. The error goes on past the scope (inside an eval
// or not); outside every eval it becomes an exit, which the evaluation
// entry reports.
TEST_F(RestoreUnwind, RestoresThatRaiseLeaveNothingBehind)
{
    const std::string tied =
        "package TS; sub TIEHASH { bless {} } sub TIEARRAY { bless [] } sub TIESCALAR { bless [] } "
        "sub FETCH { 1 } sub FETCHSIZE { 3 } sub STORE { die \"store\\n\" if $main::r } package main; "
        "our %h; tie %h, 'TS'; our @a; tie @a, 'TS'; our $t; tie $t, 'TS'; ";
    const std::string notie = "package TN; sub TIEHASH { bless {} } sub TIEARRAY { bless [] } sub FETCHSIZE { 3 } "
                              "sub EXTEND { } package main; our %h; tie %h, 'TN'; our @a; tie @a, 'TN'; ";
    const std::string nostore = "Can't locate object method \"STORE\" via package \"TN\".\n";
    // Destructors that leave by a jump: an exit, and the backtracking
    // guard's stop (the back-reference keeps the pattern to the matcher,
    // whose guard stops it). An object whose destructor exited stays for
    // destruction's sweeps, one each round: those rounds are not counted.
    const std::string globals = "our $g = 5; our %hh = (k => 1); our $q = 3; our @ar = (1, 2); our %he = (k => 1); ";
    const std::string exits = "package D; sub DESTROY { exit 0 } package main; " + globals;
    const std::string stops = "package D; sub DESTROY { ('a' x 5000 . 'b') =~ /^(a|aa)*\\1$/ } package main; " + globals;
    const std::string sig = "No such hook: _X.\n";
    const struct {
        std::string setup;
        std::string text;
        UnwindOutcome want;
        std::string check;
        std::string check_value;
        bool counted = true;
    } cases[] = {
        // %SIG refuses the key when the local stores the new value and when
        // the restore puts the old one back: for the text's own scope the
        // second error comes outside every eval; inside an eval block, or a
        // sub called there, it goes on to the text's eval. With a die hook
        // that dies again.
        {"", "local $SIG{_X} = 1; 1", {"(none)", sig, sig + "Callback called exit.\n"}, "", ""},
        {"", "eval { local $SIG{_X} = 1 }; 'not reached'", {"", sig, ""}, "", ""},
        {"sub lx { local $SIG{_X} = 1 }", "eval { lx() }; 'not reached'", {"", sig, ""}, "", ""},
        {"$SIG{__DIE__} = sub { die @_ }", "local $SIG{_X} = 1; 1", {"(none)", sig, sig + "Callback called exit.\n"},
         "", ""},
        // A tie's STORE dies when the local is put back, for a hash element,
        // an array element and a scalar.
        {tied, "$r = 0; eval { local $h{k} = 2; $r = 1 }; 'not reached'", {"", "store\n", ""}, "$r = 0; $h{k}", "1"},
        {tied, "$r = 0; eval { local $a[1] = 2; $r = 1 }; 'not reached'", {"", "store\n", ""}, "$r = 0; $a[1]", "1"},
        {tied, "$r = 0; eval { local $t = 2; $r = 1 }; 'not reached'", {"", "store\n", ""}, "$r = 0; $t", "1"},
        // A tie with neither FETCH nor STORE: the local's fetch of the old
        // value dies before its magic has moved to the fresh value, and the
        // restore's store dies too, for one element and for a slice.
        {notie, "eval { local $h{k} = 2 }; 'not reached'", {"", nostore, ""}, "", ""},
        {notie, "eval { local @h{'x', 'y'} = (1, 2) }; 'not reached'", {"", nostore, ""}, "", ""},
        {notie, "eval { local @a[0, 2] = (1, 2) }; 'not reached'", {"", nostore, ""}, "", ""},
        // A destructor leaves by a jump when the local value goes: the old
        // value is back all the same.
        {stops, "{ local $g; $g = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "$g", "5"},
        {stops, "{ local %hh; $hh{a} = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "join ',', %hh", "k,1"},
        {stops, "{ local *q; $q = bless [], 'D'; @q = (1, bless [], 'D'); 1 } 1", {"(none)", "", ""}, "$q", "3"},
        {stops, "{ local $ar[1]; $ar[1] = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "\"@ar\"", "1 2"},
        {stops, "{ local $he{k}; $he{k} = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "join ',', %he", "k,1"},
        // A sub's own @_, which an assignment made hold its values, goes
        // when the call returns, after the sub's depth is back: the next
        // call finds a fresh one, at the depth of the first.
        {stops + "sub ff { @_ = (bless [], 'D') if $_[0]; scalar @_ } ", "ff(1); 2", {"(none)", "", ""},
         "ff(0, 7, 8) . ff(0)", "31"},
        // A string eval's file glob goes when the eval's scope ends: a
        // destructor of what it holds leaves by a jump, and the next eval
        // is named all the same.
        {stops, "eval q{ ${'main::_<' . __FILE__} = bless [], 'D'; 1 }; 'not reached'", {"(none)", "", ""},
         "(eval q{ __FILE__ }) =~ /^\\(eval \\d+\\)$/ ? 'named' : 'not'", "named"},
        // %SIG lets go of the local handler when the old value goes back.
        {stops, "{ local $SIG{INT} = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "defined $SIG{INT} ? 1 : 0", "0"},
        {exits, "{ local $g; $g = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "$g", "5", false},
        {exits, "{ local %hh; $hh{a} = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "join ',', %hh", "k,1", false},
        {exits, "{ local *q; $q = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "$q", "3", false},
        {exits, "{ local $ar[1]; $ar[1] = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "\"@ar\"", "1 2", false},
        {exits, "{ local $he{k}; $he{k} = bless [], 'D'; 1 } 1", {"(none)", "", ""}, "join ',', %he", "k,1", false},
        // The offsets array refuses the local and the restore; its element
        // is a cell the fetch made, which the restore does not release.
        {"", "'ab' =~ /b/; { local $-[0]; } 1",
         {"(none)", "Modification of a read-only value attempted.\n",
          "Modification of a read-only value attempted.\nCallback called exit.\n"},
         "", ""},
    };
    for (const auto& c : cases)
        expect_flat(c.setup, c.text, c.want, 40, c.check, c.check_value, c.counted);
}

// A local whose magic dies half way (a tie's FETCH of the old value, its
// STORE of the fresh one) leaves the variable as it was: a tied scalar
// stays tied, as a tied element does.
TEST_F(RestoreUnwind, LocalsWhoseMagicDiesLeaveTheVariableTied)
{
    const std::string tq = "package TQ; sub TIESCALAR { bless [] } sub TIEHASH { bless {} } "
                           "sub FETCH { die \"fetchdie\\n\" if $main::f; 'v' } "
                           "sub STORE { die \"storedie\\n\" if $main::s-- > 0; 1 } "
                           "package main; our ($f, $s) = (0, 0); our $tq; tie $tq, 'TQ'; our %h; tie %h, 'TQ'; ";
    const std::string outcome = "join ',', (defined $r ? 'd' : 'u'), $@, (tied $tq ? 'tied' : 'untied'), $tq";
    const struct {
        std::string text;
        const char* value;
    } cases[] = {
        {"$f = 1; my $r = eval { local $tq = 5; 1 }; $f = 0; " + outcome, "u,fetchdie\n,tied,v"},
        {"$f = 1; my $r = eval { local $tq; 1 }; $f = 0; " + outcome, "u,fetchdie\n,tied,v"},
        {"$s = 1; my $r = eval { local $tq = 5; 1 }; " + outcome, "u,storedie\n,tied,v"},
        {"$f = 1; my $r = eval { local $h{k} = 5; 1 }; $f = 0; "
         "join ',', (defined $r ? 'd' : 'u'), $@, (tied %h ? 'tied' : 'untied'), $h{k}",
         "u,fetchdie\n,tied,v"},
        // A tied element of a plain hash or array: the old value keeps its
        // chain when its get dies, and goes back with it.
        {"our %e; tie $e{k}, 'TQ'; $f = 1; my $r = eval { local $e{k} = 5; 1 }; $f = 0; "
         "join ',', (defined $r ? 'd' : 'u'), $@, (tied $e{k} ? 'tied' : 'untied'), $e{k}",
         "u,fetchdie\n,tied,v"},
        {"our @ea; tie $ea[3], 'TQ'; $f = 1; my $r = eval { local $ea[3] = 5; 1 }; $f = 0; "
         "join ',', (defined $r ? 'd' : 'u'), $@, (tied $ea[3] ? 'tied' : 'untied'), $ea[3]",
         "u,fetchdie\n,tied,v"},
        {"our @ea; tie $ea[0], 'TQ'; $s = 1; my $r = eval { local $ea[0] = 5; 1 }; "
         "join ',', (defined $r ? 'd' : 'u'), $@, (tied $ea[0] ? 'tied' : 'untied'), $ea[0]",
         "u,storedie\n,tied,v"},
    };
    for (const auto& c : cases)
        expect_flat(tq, c.text, {c.value, "", ""}, 20, "$f = 0; my $r = eval { local $tq = 7; $tq }; $r", "v");
    // The first FETCH dies, the next ones answer.
    expect_flat("",
                "package TQ; sub TIESCALAR { bless [0] } sub FETCH { die \"fetchdie\\n\" if $_[0][0]++ == 0; \"v\" } "
                "sub STORE { 1 } package main; our $tq; tie $tq, \"TQ\"; my $r = eval { local $tq = 5; 1 }; "
                "join \",\", (defined $r ? \"d\" : \"u\"), $@, (tied $tq ? \"tied\" : \"untied\")",
                {"u,fetchdie\n,tied", "", ""}, 1, "", "", false);
}

// The fresh value of a local owns the old value's magic while the scope
// lasts, and the restore takes back whatever magic the slot then holds:
// the fresh value may leave its slot (the container emptied, made again,
// its element tied anew, during the get of the old value or in the
// scope), and either value may be untied through a reference, without a
// chain freed twice, read once freed or left to no one.
TEST_F(RestoreUnwind, LocalsWhoseFreshValueLeavesItsSlot)
{
    const std::string setup = "package TS; sub TIESCALAR { bless [$_[1]], $_[0] } sub STORE { $_[0][1] = $_[1] } "
                              "sub FETCH { $main::run ? $main::run->() : $_[0][0] } package main; "
                              "our ($run, @a, %h, $t); ";
    const std::string tied_a = "join ',', (defined $r ? 'd' : 'u'), $@, (tied $a[0] ? 'tied' : 'untied'), $a[0]";
    const std::string tied_h = "join ',', (defined $r ? 'd' : 'u'), $@, (tied $h{a} ? 'tied' : 'untied'), $h{a}";
    const struct {
        std::string text;
        const char* value;
    } cases[] = {
        // The get empties the container and dies: the element comes back
        // with the old value, still tied.
        {"%h = (); tie $h{a}, 'TS', 'o'; $run = sub { %h = (); die \"x\\n\" }; "
         "my $r = eval { local $h{a} = 5; 1 }; $run = undef; " + tied_h,
         "u,x\n,tied,o"},
        {"@a = (1); tie $a[0], 'TS', 'o'; $run = sub { undef @a; die \"x\\n\" }; "
         "my $r = eval { local $a[0] = 5; 1 }; $run = undef; " + tied_a,
         "u,x\n,tied,o"},
        // The get makes the array again and ties its element anew, then
        // dies or returns: the new tie is the one that stays.
        {"@a = (1); tie $a[0], 'TS', 'o'; $run = sub { $run = undef; @a = (1); tie $a[0], 'TS', 'n'; die \"x\\n\" }; "
         "my $r = eval { local $a[0] = 5; 1 }; " + tied_a,
         "u,x\n,tied,n"},
        {"@a = (1); tie $a[0], 'TS', 'o'; $run = sub { $run = undef; @a = (1); tie $a[0], 'TS', 'n'; 'f' }; "
         "my $r = eval { local $a[0] = 5; 1 }; " + tied_a,
         "d,,tied,n"},
        // The get ties the fresh value in the slot: that tie goes, and the
        // old value's is the local's.
        {"@a = (1); tie $a[0], 'TS', 'o'; $run = sub { $run = undef; tie $a[0], 'TS', 'n'; 'f' }; "
         "my $r = eval { local $a[0] = 5; 1 }; " + tied_a,
         "d,,tied,o"},
        // The same in the scope, with other magic made in between.
        {"@a = (1); tie $a[0], 'TS', 'o'; my $r = eval { local $a[0] = 5; @a = (1, 2); tie $a[1], 'TS', 'x'; "
         "tie $a[0], 'TS', 'n'; 1 }; " + tied_a + ", $a[1]",
         "d,,tied,n,x"},
        {"%h = (); tie $h{a}, 'TS', 'o'; my $r = eval { local $h{a} = 5; delete $h{a}; $h{b} = 1; "
         "tie $h{b}, 'TS', 'x'; $h{a} = 2; tie $h{a}, 'TS', 'n'; 1 }; " + tied_h,
         "d,,tied,n"},
        // Untied through a reference to the old value, or in the scope.
        {"tie $t, 'TS', 'o'; my $p = \\$t; my $in; { local $t = 5; untie $$p; $in = $t; } "
         "join ',', $in, (tied $t ? 'tied' : 'untied'), $t",
         "o,tied,o"},
        {"tie $t, 'TS', 'o'; my $p = \\$t; my $in; { local $t = 5; untie $t; $in = $$p; } "
         "join ',', $in, (tied $t ? 'tied' : 'untied'), $t",
         "o,untied,o"},
    };
    for (const auto& c : cases)
        expect_flat(setup, c.text, {c.value, "", ""}, 20);
}

// A string bitwise operator that dies half way leaves no buffer: a
// read-only target refuses the result it was handed, and a tied operand's
// FETCH dies once the target is a UTF-8 string (the operand is fetched
// once, before the result is made).
TEST_F(RestoreUnwind, StringBitOperatorsThatDieLeaveNoBuffer)
{
    const std::string setup = "package TD; sub TIESCALAR { bless [0], $_[0] } "
                              "sub FETCH { die \"fetch\\n\" } package main; our $t; "
                              "tie $t, 'TD'; ";
    const std::string readonly = "Modification of a read-only value attempted.\n";
    const struct {
        const char* text;
        std::string value;
    } cases[] = {
        {"eval { $& &= 'p' }; $@", readonly},
        {"eval { $& |= 'p' }; $@", readonly},
        {"eval { $& ^= \"\\x{101}\" }; $@", readonly},
        {"my $x = \"\\x{101}\"; eval { $x |= $t }; $@", "fetch\n"},
        {"my $x = \"\\x{101}\"; eval { $x &= $t }; $@", "fetch\n"},
    };
    for (const auto& c : cases)
        expect_flat(setup, c.text, {c.value, "", ""}, 20);
}

// A glob that a number was assigned to holds it as its value, beside its
// body, as one a string was assigned to holds the string: the local of the
// glob takes the number away with the string, and a reference then
// assigned to the glob under the local frees nothing twice. A glob read as
// a number or a string under its local goes back without what it was read
// as, whose string the restore frees: its name is read afresh (the string
// flag stood over a null string, which the store of undef read).
TEST_F(RestoreUnwind, LocalOfAGlobThatANumberWasAssignedTo)
{
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"my $n = 7; *x = $n; { local *x = [1]; } 1", "1"},
        {"*x = 2.5; { local *x = \\'s'; } 1", "1"},
        {"*x = 0 + 7; my $in; { local *x = [3]; $in = \"@x\"; } $in", "3"},
        {"sub h { local *y = [1]; die \"x\\n\" } sub g { *y = 0 + 1; goto &h } eval { g(5) }; 'ok'", "ok"},
        {"our $n; { local *x < [1]; } *x = $n; '' . *x", "*main::x"},
        {"{ local *x; my $v = *x + 0; } *x = undef; *x eq '*main::x' ? 'name' : 'lost'", "name"},
        {"{ local *x; my $v = '' . *x; } my $w = *x + 0; '' . *x", "*main::x"},
    };
    for (const auto& c : cases)
        expect_flat("", c.text, {c.value, "", ""}, 20);
}

// A reference assigned to a glob under its local goes into a fresh body,
// whose slot the scope puts back. A glob that lets go of that body during
// the scope (undef *x) left the entry writing into the freed body and
// releasing what it found there; the scope now holds the body until the
// entry is undone.
TEST_F(RestoreUnwind, GlobUndefinedUnderItsLocal)
{
    const std::string setup = "sub f { 5 } package D; sub DESTROY { $D::d++ } package main; ";
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"{ local *x = [1]; undef *x; } scalar(@x)", "0"},
        {"sub g { local *_ = [1]; undef *_; die \"x\\n\" } eval { g(5) }; $@", "x\n"},
        {"$D::d = 0; { local *x = bless [], 'D'; undef *x; } $D::d", "1"},
        {"{ local *f = sub { 6 }; undef *f; } f()", "5"},
        {"our @y; { local *x = [1, 2]; *y = *x; undef *x; } scalar(@y)", "0"},
    };
    for (const auto& c : cases)
        expect_flat(setup, c.text, {c.value, "", ""}, 20);
}

// The local of a tied element stores through the tie and puts the old
// value back through it; the fresh value it stored belongs to nobody but
// the statement, so that a loop of locals grows nothing, whether the
// elements are taken one by one or as a slice.
TEST_F(RestoreUnwind, LocalsOfTiedElementsGiveBackTheirValues)
{
    const std::string setup =
        "package TH; sub TIEHASH { bless {} } sub TIEARRAY { bless [] } sub FETCHSIZE { 3 } sub EXTEND { } "
        "sub FETCH { \"v$_[1]\" } sub STORE { push @main::log, \"$_[1]=\" . (defined $_[2] ? $_[2] : 'u') } "
        "package main; our %h; tie %h, 'TH'; our @a; tie @a, 'TH'; our @log;";
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"@log = (); { local $h{k} = 1; } join ',', @log", "k=u,k=1,k=vk"},
        {"@log = (); { local $a[2] = 1; } join ',', @log", "2=u,2=1,2=v2"},
        {"@log = (); { local @h{'x', 'y'} = (1, 2); } join ',', @log", "x=u,y=u,x=1,y=2,y=vy,x=vx"},
        {"@log = (); { local @a[0, 1] = (1, 2); } join ',', @log", "0=u,1=u,0=1,1=2,1=v1,0=v0"},
        {"for (1 .. 50) { local $h{k} = 1 } @log = (); 'done'", "done"},
        {"for (1 .. 50) { local $a[1] = 1 } @log = (); 'done'", "done"},
        {"for (1 .. 50) { local @h{'x', 'y'} = (1, 2) } @log = (); 'done'", "done"},
        {"for (1 .. 50) { local @a[0, 1] = (1, 2) } @log = (); 'done'", "done"},
    };
    for (const auto& c : cases)
        expect_flat(setup, c.text, {c.value, "", ""}, 30);
}

// A destructor that the backtracking guard stops while something that owns
// more is being freed: a glob and its other parts, a closure and its pads, a
// tied container and its contents, an op tree and its other ops, the state
// an eval puts back when its text is done. Whatever was still to free goes
// all the same, round after round, and the interpreter goes on.
TEST_F(RestoreUnwind, DestructionsThatStopLeaveNothingBehind)
{
    // (The back-reference keeps the pattern to the matcher, whose guard
    // stops it.)
    const std::string stops = "package D; sub DESTROY { ('a' x 5000 . 'b') =~ /^(a|aa)*\\1$/ } "
                              "package TD; our @ISA = ('D'); sub TIEHASH { bless [] } sub TIEARRAY { bless [] } "
                              "sub TIESCALAR { bless [] } sub FETCH { 1 } sub STORE { } sub FETCHSIZE { 0 } "
                              "package main; ";
    const struct {
        std::string text;
        std::string check;
        std::string check_value;
    } cases[] = {
        // A glob taken out of its stash: its scalar's object stops, and its
        // array, hash and body go all the same.
        {"${'main::zz'} = bless [], 'D'; @{'main::zz'} = (1, 2); %{'main::zz'} = (a => 1); delete $main::{zz}; 1",
         "defined ${'main::zz'} ? 1 : 0", "0"},
        // A string eval's file glob goes when the eval's text is done; the
        // rest of what the eval puts back goes after it.
        {"eval q{ ${'main::_<' . __FILE__} = bless [], 'D'; 1 }; 'not reached'",
         "(eval q{ __FILE__ }) =~ /^\\(eval \\d+\\)$/ ? 'named' : 'not'", "named"},
        // A closure's pads.
        {"my $c = do { my $o = bless [], 'D'; my @k = (1, 2); my %h = (a => 1); sub { $o; @k; %h } }; undef $c; 1",
         "", ""},
        // A tied hash, array and scalar whose tie objects stop.
        {"{ my %h; tie %h, 'TD'; } 1", "", ""},
        {"{ my @a; tie @a, 'TD'; } 1", "", ""},
        {"{ my $s; tie $s, 'TD'; } 1", "", ""},
        // The ops of an eval's text hold a glob that was taken out of its
        // stash; the other ops go after it.
        {"eval q{ $main::zy = bless [], 'D'; @main::zy = (1); delete $main::{zy}; my @x = (1, 2, 3); 1 }; 1",
         "defined $main::zy ? 1 : 0", "0"},
    };
    for (const auto& c : cases)
        expect_flat(stops, c.text, {"(none)", "", ""}, 30, c.check, c.check_value);
}

// A split into an array makes the array the argument stack while it pushes
// the fields: a stop in the middle (the backtracking guard's, running out of
// memory) gives the level's own stack back, and the array keeps the fields
// pushed so far.
TEST_F(RestoreUnwind, SplitIntoAnArrayStoppedInTheMiddle)
{
    const struct {
        std::string text;
        UnwindOutcome want;
    } cases[] = {
        {"my $n = split /^(a|aa)*$/, 'a' x 5000 . 'b'; 1", {"(none)", "", ""}},
        {"our @f; @f = split /,|^(a|aa)*$/m, \"x,y,\\n\" . 'a' x 5000 . 'b'; 1", {"(none)", "", ""}},
    };
    for (const auto& c : cases)
        expect_flat("", c.text, c.want, 10, "my @x = (1, 2); join ',', @x, scalar(@_)", "1,2,0");
}

// The engine's match entry, dying at its call number die_at_call (counted
// from 1) as a host's limit on a match would.
int32_t (*engine_exec)(PERLGCB*, re_compiled*, const char*, const char*, const char*, int32_t, SV*, void*,
                       uint32_t) = nullptr;
int die_at_call = 0;
int exec_calls = 0;
int32_t exec_dying_at(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* subject,
                      int32_t minend, SV* sv, void* data, uint32_t flags)
{
    if (++exec_calls == die_at_call)
        fatal_error(gcb, "match refused\n");
    return engine_exec(gcb, rx, start, end, subject, minend, sv, data, flags);
}

// A die in the middle of a split into an array, caught by an eval around it
// or by the evaluation entry's own: the eval goes on on the level's own
// stack, the array keeps the fields pushed before the die (and owns them),
// and what the statements after it push lands on no array.
TEST_F(RestoreUnwind, SplitIntoAnArrayThatDiesInTheMiddle)
{
    const std::string show = "join ',', scalar(@f), map { defined($_) ? $_ : 'u' } @f";
    const struct {
        int die_at;
        std::string text;
        std::string value;
        std::string error;
    } cases[] = {
        {1, "our @f = (5); eval { @f = split /(,)/, 'x,y,z' }; my @g = (1, 2, 3); \"$@|\" . " + show,
         "match refused\n|0", ""},
        {2, "our @f = (5); eval { @f = split /(,)/, 'x,y,z' }; my @g = (1, 2, 3); \"$@|\" . " + show,
         "match refused\n|2,x,,", ""},
        {3, "our @f = (5); eval { @f = split /(,)|(;)/, 'x,y;z' }; my @g = (1, 2, 3); \"$@|\" . " + show,
         "match refused\n|6,x,,,u,y,u,;", ""},
        {2, "our @f = (5); my @h = (7, 8, eval { @f = split /(,)/, 'x,y,z'; 9 }, 10); \"@h|\" . " + show,
         "7 8 10|2,x,,", ""},
        // The entry's own eval catches it: the statements after never run.
        {2, "our @f = (5); @f = split /(,)/, 'x,y,z'; 'not reached'", "", "match refused\n"},
    };
    for (const auto& c : cases) {
        interp = table->interp_create(task());
        ASSERT_NE(interp, nullptr);
        engine_exec = interp->re_hook_exec;
        interp->re_hook_exec = &exec_dying_at;
        for (int round = 0; round < 3; round++) {
            exec_calls = 0;
            die_at_call = c.die_at;
            UnwindOutcome o = eval(c.text);
            EXPECT_EQ(o.value, c.value) << c.text << ", round " << round;
            EXPECT_EQ(o.error, c.error) << c.text << ", round " << round;
            EXPECT_EQ(o.stderr_text, "") << c.text << ", round " << round;
        }
        die_at_call = 0;
        EXPECT_EQ(eval("my $t = 'on'; $t . scalar(@{[1, 2]}) . scalar(@_)").value, "on20") << c.text;
        table->interp_destroy(interp, task());
        interp = nullptr;
    }
}

}  // namespace
