// exit and die in code the interpreter calls back: a destructor that runs
// while an array or a hash is being freed or emptied (the container's
// remains, the elements and entries not yet released, are not left
// behind), a sort comparator, tie methods, an overload method, the die and
// warn hooks, a format's expression; several objects going together, each
// destructor exiting; a dump without a label in a sub or a callback. The
// interpreter goes on as before, each destructor runs once, and destruction
// gives the pool back whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "support/pool_leftovers.h"

namespace {

struct Freed {
    std::string out;    // what the destructors printed, destruction's included
    std::string err;    // standard error after destruction
    size_t left = 0;    // blocks left to the pool, the captured texts aside
};

// Evaluates text in a new interpreter, then after (when given), and
// destroys it at destruct level 2 (destruction frees everything itself),
// counting what its pool still held.
Freed evaluate_and_destroy(const char* text, const char* after = nullptr, std::string* after_value = nullptr)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    host_task* task = &h.main_task()->handle;
    PERLGCB* gcb = rexhost_interp_create(task);
    Freed f;
    if (!gcb)
        return f;
    gcb->destruct_level = 2;
    rexhost_eval_text(gcb, text, 0);
    if (after) {
        const char* value = rexhost_eval_text(gcb, after, 0);
        *after_value = value ? value : "";
    }
    f.left = prxtest::destroy_reading_captures(h, gcb, &f.out, &f.err);
    return f;
}

#define EXITS "package P; sub DESTROY { exit 0 } package main; "

TEST(ExitWhileFreeing, TheContainersRemainsAreFreed)
{
    const char* texts[] = {
        // The last reference to an array or a hash goes.
        EXITS "our $r = [map({ [$_] } 1 .. 50), bless({}, 'P')]; $r = 1; 1",
        EXITS "my $r = [map({ [$_] } 1 .. 50), bless({}, 'P'), 'x' x 100]; undef $r; 1",
        EXITS "our $r = {map({ ($_ => [$_]) } 1 .. 50), x => bless({}, 'P')}; $r = 1; 1",
        // Nested: the inner container is freed by the outer one's release.
        EXITS "our $r = [[map({ [$_] } 1 .. 50), bless({}, 'P')]]; $r = 1; 1",
        EXITS "our $r = {a => {map({ ($_ => [$_]) } 1 .. 50), x => bless({}, 'P')}}; $r = 1; 1",
        EXITS "our $r = [{map({ ($_ => [$_]) } 1 .. 20), x => [bless({}, 'P'), 1 .. 5]}]; $r = 1; 1",
        // A live array or hash emptied.
        EXITS "our @g = (map({ [$_] } 1 .. 50), bless({}, 'P')); undef @g; 1",
        EXITS "our @g = (map({ [$_] } 1 .. 50), bless({}, 'P')); @g = (); 1",
        EXITS "our %g = (map({ ($_ => [$_]) } 1 .. 50), x => bless({}, 'P')); %g = (); 1",
        EXITS "our %g = (map({ ($_ => [$_]) } 1 .. 50), x => bless({}, 'P')); undef %g; 1",
        // A reference whose referent's destructor exits.
        EXITS "our $r = \\bless([], 'P'); $r = 1; 1",
        // Several objects, each destructor exiting.
        EXITS "our $r = [map({ bless [$_], 'P' } 1 .. 5), {map { ($_ => bless {}, 'P') } 1 .. 5}]; $r = 1; 1",
        // Several objects going together, each destructor exiting: the
        // lexicals of the evaluated text, the values a splice removes, the
        // results of a call in void context, the elements of a freed array.
        EXITS "my $x = bless [1], 'P'; my $y = bless [2], 'P'; 1",
        EXITS "my $x = bless [1], 'P'; my $y = bless [2], 'P'; my $z = bless [3], 'P'; 1",
        EXITS "our @h = map { bless [$_], 'P' } 1 .. 3; splice(@h, 0, 3); 1",
        EXITS "our @h = map { bless [$_], 'P' } 1 .. 3; my $r = splice(@h, 0, 3); 1",
        EXITS "sub g { (bless([1], 'P'), bless([2], 'P')) } g(); 1",
        EXITS "our $x = [map { bless [$_], 'P' } 1 .. 3]; undef $x; 1",
    };
    for (const char* text : texts) {
        Freed f = evaluate_and_destroy(text);
        EXPECT_EQ(f.err, "") << text;
        EXPECT_EQ(f.left, 0u) << text;
    }
}

// Every object of a freed array has its destructor run once, those after
// the exit included (some while the exit unwinds, the rest at destruction).
TEST(ExitWhileFreeing, EachDestructorRunsOnce)
{
    Freed f = evaluate_and_destroy("package P; sub DESTROY { print \"D$_[0][0] \"; exit 0 } package main; "
                                   "our $r = [map({ bless [$_], 'P' } 1 .. 5)]; $r = 1; 1");
    for (const char* d : {"D1 ", "D2 ", "D3 ", "D4 ", "D5 "}) {
        size_t at = f.out.find(d);
        EXPECT_NE(at, std::string::npos) << d << " in " << f.out;
        EXPECT_EQ(f.out.find(d, at + 1), std::string::npos) << d << " twice in " << f.out;
    }
    EXPECT_EQ(f.out.size(), 15u) << f.out;
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(f.left, 0u);
}

// Each text leaves its callback by exit or die; the interpreter then runs
// a closure over a lexical as before, and destruction frees everything.
TEST(ExitInCallbacks, TheInterpreterGoesOnAndGivesAllBack)
{
    const char* texts[] = {
        "my @a = sort { exit 0 } 3, 2, 1; 1",
        "my @a = sort { die \"s\\n\" } 3, 2, 1; 1",
        "my @a = eval { sort { $a <=> $b or exit 0 } 3, 3, 1 }; 1",
        "package T; sub TIESCALAR { bless [] } sub FETCH { exit 0 } package main; tie my $t, 'T'; my $x = $t; 1",
        "package T; sub TIESCALAR { bless [] } sub STORE { die \"t\\n\" } package main; tie my $t, 'T'; "
        "eval { $t = 1 }; 1",
        "package T; sub TIEHASH { bless {} } sub STORE { exit 0 } package main; tie my %t, 'T'; $t{a} = 1; 1",
        "package T; sub TIEHASH { bless {} } sub FETCH { die \"f\\n\" } package main; tie our %t, 'T'; "
        "my $x = eval { $t{a} . 'x' }; 1",
        "package T; sub TIEARRAY { bless [] } sub FETCHSIZE { exit 0 } package main; tie my @t, 'T'; "
        "my $n = @t; 1",
        "sub overload::nil {} package P; $OVERLOAD{dummy}++; *{'P::()'} = \\&overload::nil; "
        "*{'P::(+'} = sub { exit 0 }; package main; my $o = bless [], 'P'; my $x = $o + 1; 1",
        "sub overload::nil {} package P; $OVERLOAD{dummy}++; *{'P::()'} = \\&overload::nil; "
        "*{'P::(\"\"'} = sub { die \"o\\n\" }; package main; my $o = bless [], 'P'; my $x = eval { \"$o\" }; 1",
        "local $SIG{__DIE__} = sub { exit 0 }; eval { die \"x\\n\" }; 1",
        "local $SIG{__DIE__} = sub { die \"again: $_[0]\" }; eval { die \"x\\n\" }; 1",
        "local $SIG{__WARN__} = sub { exit 0 }; warn \"w\\n\"; 1",
        "local $SIG{__WARN__} = sub { die \"wd\\n\" }; eval { warn \"w\\n\" }; 1",
        "format STDOUT =\n@<<< @<<<\n1, exit(0)\n.\nwrite; 1",
        "format STDOUT =\n@<<< @<<<\n1, die(\"fd\\n\")\n.\neval { write }; 1",
        "package P; sub DESTROY { exit 0 } package main; { my $o = bless [], 'P'; my @k = (1) x 9; } 1",
        "package P; sub DESTROY { die \"d\\n\" } package main; { my $o = bless {}, 'P'; } 1",
    };
    for (const char* text : texts) {
        std::string value;
        Freed f = evaluate_and_destroy(text, "my $n = 2; my $f = sub { $n * $_[0] }; join ',', map { $f->($_) } 1 .. 3",
                                       &value);
        EXPECT_EQ(value, "2,4,6") << text;
        EXPECT_EQ(f.err, "") << text;
        EXPECT_EQ(f.left, 0u) << text;
    }
}

// An exit ends an evaluation of the entry without coming back to it: the
// evaluation's text is not left behind, however often that happens.
TEST(ExitInCallbacks, ExitsThroughTheEntryKeepNothing)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    host_task* task = &h.main_task()->handle;
    PERLGCB* gcb = rexhost_interp_create(task);
    ASSERT_NE(gcb, nullptr);
    std::vector<size_t> sizes;
    for (int i = 0; i < 8; i++) {
        rexhost_eval_text(gcb, i % 2 ? "exit 0" : "sub { exit 3 }->(); 1", 0);
        const char* value = rexhost_eval_text(gcb, "6 * 7", 0);
        EXPECT_STREQ(value, "42");
        sizes.push_back(reinterpret_cast<hostsim::Pool*>(gcb->pool)->live.size());
    }
    for (size_t i = 4; i < sizes.size(); i++)
        EXPECT_EQ(sizes[i], sizes[2]) << "round " << i;
    rexhost_interp_destroy(gcb, task);
}

// A dump without a label ends the run where it stands, inside a sub or a
// callback: the frames that run opened are closed, so that no sub stays
// active.
#define TIED "package T; sub TIESCALAR { bless [] } sub STORE {} sub FETCH { CORE::dump } package main; "
#define OVERLOADED                                                                                                  \
    "sub overload::nil {} package P; $OVERLOAD{dummy}++; *{'P::()'} = \\&overload::nil; "                          \
    "*{'P::(\"\"'} = sub { CORE::dump }; package main; "

TEST(DumpInsideARun, TheFramesItOpenedAreClosed)
{
    const char* texts[] = {
        "sub f { CORE::dump } f(); 1",
        "sub f { local $x = 5; my $o = bless []; CORE::dump } f(); 1",
        "sub f { for (1 .. 3) { CORE::dump } } f(); 1",
        "sub f { eval { CORE::dump } } f(); 1",
        "sub AUTOLOAD { CORE::dump } nosuch(); 1",
        TIED "tie $t, 'T'; my $x = 'aaa' =~ /$t/; 1",
        TIED "tie $t, 'T'; my $x = 'aaa'; $x =~ s/a/$t/g; 1",
        "package X; sub DESTROY { CORE::dump } package main; our %h = map { $_ => bless [], 'X' } 1 .. 3; %h = (); 1",
        OVERLOADED "my $o = bless [], 'P'; my $s = \"$o\"; 1",
        "local $SIG{__DIE__} = sub { CORE::dump }; eval { die 'z' }; 1",
        "local $SIG{__WARN__} = sub { CORE::dump }; warn 'w'; 1",
    };
    for (const char* text : texts) {
        std::string value;
        Freed g = evaluate_and_destroy(text, "sub g { my $n = shift; $n * 2 } join ',', map { g($_) } 1 .. 3", &value);
        EXPECT_EQ(value, "2,4,6") << text;
        EXPECT_EQ(g.left, 0u) << text;
    }
}

}  // namespace
