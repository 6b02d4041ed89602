// An exit in the destructor of one of several objects that go together: the
// lexicals of an evaluated text, the values a splice removes, the results of
// a call in void context, the elements of a freed array. Each destructor
// runs once and destruction gives the pool back whole. And a dump without a
// label, which ends the run where it stands, inside a sub or a callback: the
// frames that run opened are closed, so that no sub stays active.
#include <gtest/gtest.h>

#include <string>

#include "hostsim/hostsim.h"
#include "support/pool_leftovers.h"

namespace {

struct Gone {
    std::string out;  // what the destructors printed, destruction's included
    std::string err;  // standard error after destruction
    size_t left = 0;  // blocks left to the pool, the captured texts aside
};

Gone evaluate_and_destroy(const char* text, const char* after = nullptr, std::string* after_value = nullptr)
{
    hostsim::Host& h = hostsim::reset();
    mcn_main(&h.vec, nullptr);
    host_task* task = &h.main_task()->handle;
    PERLGCB* gcb = rexhost_interp_create(task);
    Gone g;
    if (!gcb)
        return g;
    gcb->destruct_level = 2;
    rexhost_eval_text(gcb, text, 0);
    if (after) {
        const char* value = rexhost_eval_text(gcb, after, 0);
        *after_value = value ? value : "";
    }
    g.left = prxtest::destroy_reading_captures(h, gcb, &g.out, &g.err);
    return g;
}

#define EXITS "package X; sub DESTROY { print \"D$_[0][0] \"; exit 3 } package main; "

TEST(ExitWhileObjectsGo, EachDestructorRunsOnceAndNothingIsLeft)
{
    const char* texts[] = {
        EXITS "my $x = bless [1], 'X'; my $y = bless [2], 'X'; 1",
        EXITS "my $x = bless [1], 'X'; my $y = bless [2], 'X'; my $z = bless [3], 'X'; 1",
        EXITS "our @h = map { bless [$_], 'X' } 1 .. 3; splice(@h, 0, 3); 1",
        EXITS "our @h = map { bless [$_], 'X' } 1 .. 3; my $r = splice(@h, 0, 3); 1",
        EXITS "sub g { (bless([1], 'X'), bless([2], 'X')) } g(); 1",
        EXITS "our $x = [map { bless [$_], 'X' } 1 .. 3]; undef $x; 1",
    };
    for (const char* text : texts) {
        Gone g = evaluate_and_destroy(text);
        EXPECT_EQ(g.err, "") << text;
        EXPECT_EQ(g.left, 0u) << text;
        for (const char* d : {"D1 ", "D2 "}) {
            size_t at = g.out.find(d);
            EXPECT_NE(at, std::string::npos) << d << " in " << g.out << " of " << text;
            EXPECT_EQ(g.out.find(d, at + 1), std::string::npos) << d << " twice in " << g.out << " of " << text;
        }
    }
}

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
        Gone g = evaluate_and_destroy(text, "sub g { my $n = shift; $n * 2 } join ',', map { g($_) } 1 .. 3", &value);
        EXPECT_EQ(value, "2,4,6") << text;
        EXPECT_EQ(g.left, 0u) << text;
    }
}

}  // namespace
