// Objects at interpreter destruction: destructors that resurrect their
// object, exit, die, make new objects, untie, unbless or empty their own
// class. Each text must let destruction walk to its end: every destructor
// the text fixes runs, none twice for one death, and nothing is left to the
// pool but the captured text.
#include <gtest/gtest.h>

#include <string>

#include "support/pool_leftovers.h"
#include "hostsim/hostsim.h"
#include "runtime/goes_on_fixture.h"

namespace {

struct Destroyed {
    std::string value;  // the evaluation's result
    std::string out;    // standard output after destruction
    std::string err;    // standard error after destruction
    int32_t jump = 0;   // the code destruction ended with at the bridge's head
    size_t left = 0;    // blocks left to the pool, the captured text's aside
};

// Evaluates text in a new interpreter, destroys it at the destruct level
// given (1 is the bridge's; at 2 destruction frees everything itself) and
// counts what its pool still held.
Destroyed destroy_after(const char* text, int32_t level)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    host_task* task = &h.main_task()->handle;
    PERLGCB* gcb = rexhost_interp_create(task);
    Destroyed d;
    if (!gcb)
        return d;
    gcb->destruct_level = level;
    const char* value = rexhost_eval_text(gcb, text, 0);
    d.value = value ? value : "";
    d.left = prxtest::destroy_reading_captures(h, gcb, &d.out, &d.err, &d.jump);
    return d;
}

struct DestructCase {
    const char* text;
    const char* out;  // what the destructors printed, in order
    const char* err;
};

#define RESURRECTED_TEXT "DESTROY created new reference to dead object 'P' during global destruction.\n"
const char* const RESURRECTED = RESURRECTED_TEXT;
const char* const RESURRECTED_TWICE = RESURRECTED_TEXT RESURRECTED_TEXT;

void check(const DestructCase& c)
{
    for (int32_t level : {2, 1}) {
        Destroyed d = destroy_after(c.text, level);
        EXPECT_EQ(d.value, "1") << c.text;
        EXPECT_EQ(d.jump, 0) << c.text;
        EXPECT_EQ(d.out, c.out) << c.text << " at level " << level;
        EXPECT_EQ(d.err, c.err) << c.text << " at level " << level;
        if (level == 2) {
            EXPECT_EQ(d.left, 0u) << c.text;
        }
    }
}

// A destructor that stores its object where the object sweep finds it
// again: the sweep tells it, as a fatal error, once, and goes on; the
// object's memory goes back.
TEST(DestructObjects, ResurrectedObjectIsToldOnceAndFreed)
{
    const DestructCase cases[] = {
        {"package P; sub DESTROY { print \"D\\n\"; our $k = $_[0] } package main; { my $o = bless {}, 'P'; } 1",
         "D\nD\n", RESURRECTED},
        {"package P; sub DESTROY { our $k = $_[0] } package main; { my $o = bless {}, 'P'; } 1", "", RESURRECTED},
        {"package P; sub DESTROY { print \"D\\n\"; $_[0]{self} = $_[0] } package main; our $g = bless {}, 'P'; 1",
         "D\n", RESURRECTED},
        {"package P; sub DESTROY { print \"D\\n\"; our $k = $_[0]; exit 1 } package main; our $g = bless {}, 'P'; 1",
         "D\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; our $k = $_[0] } package main; "
         "$SIG{__DIE__} = sub { print \"H $_[0]\" }; our $g = bless {}, 'P'; 1",
         "D\nH DESTROY created new reference to dead object 'P' during global destruction.\n", RESURRECTED},
        {"package P; sub DESTROY { print \"D $_[0]{n}\\n\"; our @k; push @k, $_[0] } package main; "
         "our $g = bless {n => 1}, 'P'; our $h = bless {n => 2}, 'P'; 1",
         "D 1\nD 2\n", RESURRECTED_TWICE},
    };
    for (const DestructCase& c : cases)
        check(c);
}

// Destructors that exit, die or hook the die: the objects after them are
// destroyed all the same.
TEST(DestructObjects, ExitAndDieInDestructorsEndOnlyThemselves)
{
    const DestructCase cases[] = {
        {"package P; sub DESTROY { print \"D\\n\"; exit 3 } package main; our $g = bless {}, 'P'; "
         "our $h = bless [], 'P'; 1",
         "D\nD\n", ""},
        {"package P; sub DESTROY { print \"D $_[0][0]\\n\"; exit 4 } package main; "
         "our $g = bless [1, bless([2], 'P')], 'P'; 1",
         "D 1\nD 2\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; eval { exit 5 }; print \"after\\n\" } package main; "
         "our $g = bless {}, 'P'; our $h = bless {}, 'P'; 1",
         "D\nD\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; die \"dd\\n\" } package main; our $g = bless {}, 'P'; "
         "our $h = bless {}, 'P'; 1",
         "D\nD\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; die \"in d\\n\" } package main; "
         "$SIG{__DIE__} = sub { print \"H $_[0]\" }; our $g = bless {}, 'P'; 1",
         "D\nH in d\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; local $SIG{__DIE__} = sub { print \"H\\n\"; exit 2 }; "
         "die \"x\\n\" } package main; our $g = bless {}, 'P'; our $h = bless {}, 'P'; 1",
         "D\nH\nD\nH\n", ""},
    };
    for (const DestructCase& c : cases)
        check(c);
}

// Objects made by destructors while destruction runs are destroyed too.
TEST(DestructObjects, ObjectsMadeByDestructorsAreDestroyed)
{
    const DestructCase cases[] = {
        {"package P; my $n = 0; sub DESTROY { print \"D$n\\n\"; our @k; push @k, bless {}, 'P' if $n++ < 3 } "
         "package main; our $g = bless {}, 'P'; 1",
         "D0\nD1\nD2\nD3\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; $@ = bless {}, 'Q' } package Q; sub DESTROY { print \"Q\\n\" } "
         "package main; our $g = bless {}, 'P'; 1",
         "D\nQ\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; bless $_[0], 'Q' } package Q; sub DESTROY { print \"Q\\n\" } "
         "package main; our $g = bless {}, 'P'; 1",
         "D\nQ\n", ""},
    };
    for (const DestructCase& c : cases)
        check(c);
}

// A class whose destructor always makes another object, kept in a global or
// thrown: destruction ends all the same, each object destroyed once.
TEST(DestructObjects, DestructorThatAlwaysMakesAnotherEnds)
{
    const char* const texts[] = {
        "package P; sub DESTROY { print \"D\\n\"; our $k = bless {}, 'P' } package main; our $g = bless {}, 'P'; 1",
        "package P; sub DESTROY { print \"D\\n\"; die bless({}, 'P') } package main; our $g = bless {}, 'P'; 1",
        "package P; sub DESTROY { print \"D\\n\"; my $x = bless {}, 'P' } package main; our $g = bless {}, 'P'; 1",
    };
    for (const char* text : texts) {
        Destroyed d = destroy_after(text, 2);
        EXPECT_EQ(d.jump, 0) << text;
        EXPECT_EQ(d.left, 0u) << text;
        EXPECT_EQ(d.out.substr(0, 4), "D\nD\n") << text;
    }
}

// Objects held in the places the program keeps them: each destroyed once.
TEST(DestructObjects, ObjectsWhereverTheyAreHeld)
{
    const DestructCase cases[] = {
        {"package P; sub DESTROY { print \"D $_[0]{n}\\n\" } package main; "
         "{ my $a = bless {n => 1}, 'P'; my $b = bless {n => 2, a => $a}, 'P'; $a->{b} = $b; } 1",
         "D 1\nD 2\n", ""},
        {"package P; sub DESTROY { print \"D\\n\" } package main; our $c; { my $o = bless {}, 'P'; "
         "$c = sub { $o } } 1",
         "D\n", ""},
        {"package P; sub DESTROY { print \"D\\n\" } package main; my $o = bless {}, 'P'; *main::G = sub { $o }; 1",
         "D\n", ""},
        {"package P; sub DESTROY { print \"D\\n\" } package main; $SIG{FOO} = bless {}, 'P'; 1", "D\n", ""},
        {"package Q; sub DESTROY { print \"Q\\n\" } package main; $@ = bless {}, 'Q'; 1", "Q\n", ""},
        {"package P; sub DESTROY { print \"D\\n\" } package main; eval { die bless {}, 'P' }; 1", "D\n", ""},
        {"package P; sub DESTROY { print \"D\\n\" } package main; our $x = bless {}, 'P'; "
         "sub f { local $x = bless [], 'P'; 1 } f()",
         "D\nD\n", ""},
        {"package T; sub TIESCALAR { bless {}, shift } sub FETCH { 1 } sub DESTROY { print \"D\\n\"; untie $main::t } "
         "package main; tie $t, 'T'; 1",
         "D\n", ""},
        {"package T; sub TIEHASH { bless {}, shift } sub DESTROY { print \"D\\n\"; untie %main::t } "
         "package main; tie %t, 'T'; 1",
         "D\n", ""},
        {"package P; sub DESTROY { my $s = shift; print \"D $s->{n}\\n\" } package main; "
         "our @a = map { bless {n => $_}, 'P' } 1 .. 3; 1",
         "D 1\nD 2\nD 3\n", ""},
    };
    for (const DestructCase& c : cases)
        check(c);
}

// A destructor that takes away its own sub or its class's symbols.
TEST(DestructObjects, DestructorThatRemovesItsClass)
{
    const DestructCase cases[] = {
        {"package P; sub DESTROY { print \"D\\n\"; undef &DESTROY } package main; our $g = bless {}, 'P'; "
         "our $h = bless {}, 'P'; 1",
         "D\nD\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; delete $P::{DESTROY} } package main; our $g = bless {}, 'P'; "
         "our $h = bless {}, 'P'; 1",
         "D\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; undef %P:: } package main; our $g = bless {}, 'P'; "
         "our $h = bless {}, 'P'; 1",
         "D\n", ""},
        {"package P; sub DESTROY { print \"D\\n\"; delete $main::{'P::'} } package main; our $g = bless {}, 'P'; "
         "our $h = bless {}, 'P'; 1",
         "D\nD\n", ""},
        {"package P; sub DESTROY { print \"D\\n\" } package main; our $g = bless {}, 'P'; delete $main::{'P::'}; 1",
         "D\n", ""},
        {"package P; sub DESTROY { print \"D\\n\" } package main; our $g = bless {}, 'P'; undef %P::; 1", "", ""},
    };
    for (const DestructCase& c : cases)
        check(c);
}

class DestructorsAtRunTime : public runtime::GoesOnTest {};

// A destructor that makes and drops an object of its own class: each new
// object's destructor runs inside the one before, through the pending list,
// until the depth where destructors stop; the chain ends and the
// interpreter goes on.
TEST_F(DestructorsAtRunTime, DestructorThatMakesAndDropsAnotherEnds)
{
    check({
        {"package P; our $n = 0; sub DESTROY { $n++; my $x = bless {}, 'P' } package main; "
         "{ my $o = bless {}, 'P' } $P::n",
         "1048576", ""},
        {"package Q; our $n = 0; sub DESTROY { $n++; bless {}, 'Q' } package main; { my $o = bless {}, 'Q' } $Q::n",
         "1048576", ""},
    });
}

}  // namespace
