// An exit in a destructor that runs while an array or a hash is being freed
// or emptied: the container's remains (the elements and entries not yet
// released, its storage and head) are not left behind. Each destructor runs
// once, and destruction gives the pool back whole.
#include <gtest/gtest.h>

#include <string>

#include "bridge/life_fixture.h"
#include "hostsim/hostsim.h"
#include "support/pool_leftovers.h"

namespace {

struct Freed {
    std::string out;    // what the destructors printed, destruction's included
    std::string err;    // standard error after destruction
    size_t left = 0;    // blocks left to the pool, the captured texts aside
};

const void* kept_blocks[3];
size_t left_blocks = 0;

// Evaluates text in a new interpreter and destroys it at destruct level 2
// (destruction frees everything itself), counting what its pool still held.
Freed evaluate_and_destroy(const char* text)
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
    bridge_head_run(gcb, [&] { interp_destruct_before_free(gcb); });
    f.out = bridgetest::decoded(gcb->out);
    f.err = bridgetest::decoded(gcb->err);
    kept_blocks[0] = gcb->op_run_function_table;
    kept_blocks[1] = gcb->out.buf;
    kept_blocks[2] = gcb->err.buf;
    left_blocks = 0;
    h.over.xkPoolDestroy = [](host_pool* pool) {
        auto* p = reinterpret_cast<hostsim::Pool*>(pool);
        for (const auto& kv : p->live)
            if (kv.first != kept_blocks[0] && kv.first != kept_blocks[1] && kv.first != kept_blocks[2])
                left_blocks++;
        p->host->destroy_pool(p);
    };
    interp_free(gcb);
    h.over.xkPoolDestroy = nullptr;
    f.left = left_blocks;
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

}  // namespace
