// Memory that runs out under a text evaluated through the entry table, as
// the host sees it: "Out of memory!" once, the exit taken as the callback's
// ("Callback called exit."), no result and no error in $@, and the next text
// evaluated with memory as short as before, whether the text that ran out
// was the interpreter's first or a later one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/alloc_sweep.h"
#include "support/entry_table.h"

namespace {

class OutOfMemory : public prxtest::EntryTableTest {
protected:
    PERLGCB* interp = nullptr;

    void TearDown() override
    {
        host->fail = hostsim::FailPolicy{};
        if (interp)
            table->interp_destroy(interp, task());
    }
    // The entry's result ("(none)" when it gave none), $@ after it, and what
    // the error capture handed to the host.
    struct Answer {
        std::string value;
        std::string error;
        std::string told;
    };
    Answer eval(const std::string& text)
    {
        Answer a;
        const char* r = table->eval_text(interp, text.c_str(), 0);
        a.value = r ? r : "(none)";
        const char* e = nullptr;
        int64_t len = 0;
        table->get_sv_text(interp, "@", &e, &len);
        a.error.assign(e ? e : "", e ? static_cast<size_t>(len) : 0);
        size_t seen = host->lines.size();
        table->report_notes(task(), interp, "TEST");
        table->report_errors(task(), interp, "TEST");
        for (size_t i = seen; i < host->lines.size(); i++)
            a.told += host->lines[i].text;
        return a;
    }
    uint64_t live_bytes() const
    {
        uint64_t live = 0;
        for (const auto& p : host->pools)
            if (!p->destroyed)
                live += p->live_bytes;
        return live;
    }

    // Evaluates text with room for room bytes more than the pools hold
    // now, in a new interpreter that has evaluated a text first or not;
    // the room stays as short for the texts that follow.
    Answer run_out(const char* text, uint64_t room, bool first)
    {
        interp = table->interp_create(task());
        EXPECT_NE(interp, nullptr);
        if (!first) {
            EXPECT_EQ(eval("'first'").value, "first");
        }
        host->fail.byte_limit = live_bytes() + room;
        Answer out = eval(text);
        EXPECT_GT(host->fail.failures, 0u);
        EXPECT_EQ(out.value, "(none)");
        EXPECT_EQ(out.error, "");
        return out;
    }
    // Ends the interpreter of run_out, memory back.
    void end_run()
    {
        host->fail = hostsim::FailPolicy{};
        table->interp_destroy(interp, task());
        interp = nullptr;
    }
};

// The reproducers, each as an interpreter's first text and as a later one,
// with room for far fewer than the values they make: lists built on the
// argument stack (a range, map, join, a string range), a list repeated,
// an array grown a push at a time, a hash grown a key at a time, a string
// grown an append at a time. Then texts that need memory of their own run
// with memory as short as before: what the text took (the stacks it grew)
// is back.
TEST_F(OutOfMemory, TheExitIsTakenOnceAndTheNextTextRuns)
{
    const char* texts[] = {
        "my @a = (1 .. 30000); 1",
        "my @a = map { $_ } 1 .. 30000; 1",
        "my $x = join ',', 1 .. 30000; 1",
        "my @a = ('a' .. 'zzzz'); 1",
        "my @a = (1) x 30000; 1",
        "my @a; push @a, $_ for 1 .. 30000; 1",
        "my %h; $h{$_} = 1 for 1 .. 30000; 1",
        "my $s = ''; $s .= 'abcdefgh' x 8 for 1 .. 30000; 1",
    };
    for (const char* text : texts) {
        for (bool first : {true, false}) {
            SCOPED_TRACE(std::string(text) + (first ? " (first text)" : " (a later text)"));
            EXPECT_EQ(run_out(text, 512u << 10, first).told, "Out of memory!\nCallback called exit.\n");
            for (const char* next : {"'next'", "join ',', map { $_ * 2 } 1 .. 5"}) {
                Answer n = eval(next);
                EXPECT_NE(n.value, "(none)") << next;
                EXPECT_EQ(n.error, "") << next;
                EXPECT_EQ(n.told, "") << next;
            }
            end_run();
        }
    }
}

// Code that an op or the compile runs (a tied fetch, a sort block, the warn
// and die hooks, an eval block or text, a destructor, a BEGIN block) runs
// out as the text does: "Out of memory!" once, then each guard of a call
// that the exit passes says that the call exited (a destructor's, a BEGIN
// block's, whose queue then fails as BEGIN's, and the entry's own).
TEST_F(OutOfMemory, CodeRunFromTheTextRunsOutAsTheTextDoes)
{
    const std::string once = "Out of memory!\nCallback called exit.\n";
    const struct {
        const char* text;
        std::string told;
    } cases[] = {
        {"package T; sub TIESCALAR { bless [] } sub FETCH { my @a = (1 .. 30000); 1 } "
         "package main; tie my $t, 'T'; my $v = $t; 1",
         once},
        {"my @s = sort { my @a = (1 .. 30000); $a <=> $b } 3, 2, 1; 1", once},
        {"local $SIG{__WARN__} = sub { my @a = (1 .. 30000) }; warn 'w'; 1", once},
        {"local $SIG{__DIE__} = sub { my @a = (1 .. 30000) }; eval { die 'd' }; 1", once},
        {"eval { my @a = (1 .. 30000) }; 'after'", once},
        {"eval 'my @a = (1 .. 30000); 1'; 'after'", once},
        {"package D; sub DESTROY { my @a = (1 .. 30000) } package main; { my $o = bless [], 'D'; } 1",
         "Out of memory!\nCallback called exit.\nCallback called exit.\n"},
        {"BEGIN { my @a = (1 .. 30000) } 1",
         "Out of memory!\nCallback called exit.\nBEGIN failed--compilation aborted.\nCallback called exit.\n"},
    };
    for (const auto& c : cases) {
        for (bool first : {true, false}) {
            SCOPED_TRACE(std::string(c.text) + (first ? " (first text)" : " (a later text)"));
            EXPECT_EQ(run_out(c.text, 512u << 10, first).told, c.told);
            EXPECT_EQ(eval("'next'").value, "next");
            end_run();
        }
    }
}

// Memory that stays short: the same text run out of it again and again in
// one interpreter is told each time, with no memory taken back between.
TEST_F(OutOfMemory, RunningOutAgainIsToldAgain)
{
    const char* text = "my $r = []; $r = [$r] for 1 .. 30000; 1";
    EXPECT_EQ(run_out(text, 256u << 10, true).told, "Out of memory!\nCallback called exit.\n");
    for (int i = 0; i < 3; i++) {
        Answer again = eval(text);
        EXPECT_EQ(again.value, "(none)") << i;
        EXPECT_EQ(again.told, "Out of memory!\nCallback called exit.\n") << i;
    }
    end_run();
}

// Memory that runs out for good at any allocation of a text (that one and
// every later one fail): "Out of memory!" is told once, however much the
// way out (the frames, scopes and temporaries it undoes, the compile state
// a string eval puts back, the guard's error) would take, and with memory
// back the interpreter answers as before.
TEST_F(OutOfMemory, ToldOnceWhereverMemoryRunsOut)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"sub f { local $_ = shift; my @a = map { [$_, \"k$_\"] } 1 .. $_; scalar @a } "
         "my %h = map { $_ => f($_) } 1 .. 6; my $n = eval { f(8) + eval 'f(4)' }; "
         "join ',', $n, map { \"$_=$h{$_}\" } sort keys %h",
         "12,1=1,2=2,3=3,4=4,5=5,6=6"},
        // The temporaries stack grows inside a string eval, whose scope
        // puts the compile state back with a temporary of its own.
        {"my $n = eval 'my @a = map { [$_] } 1 .. 300; scalar @a'; sub g { 7 } $n + g()", "307"},
    };
    interp = table->interp_create(task());
    ASSERT_NE(interp, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(eval(c.text).value, c.want);
        prxtest::sweep_allocations(prxtest::Failing::AndOn, 100000, [&](prxtest::FailingRun& attempt) {
            Answer out;
            bool failed = attempt([&] { out = eval(c.text); });
            if (failed) {
                EXPECT_EQ(out.told.find("Out of memory!\n"), 0u) << out.told;
                EXPECT_EQ(out.told.find("Out of memory!", 1), std::string::npos) << out.told;
            } else {
                EXPECT_EQ(out.value, c.want);
            }
            ASSERT_EQ(eval(c.text).value, c.want);
            ASSERT_EQ(eval("sub h { 3 } h() + 1").value, "4");
        });
    }
}

// Memory that runs out at any allocation of a text in a new interpreter,
// while a name is first made a glob and given its behaviour (the glob's
// parts, the magic of $1, $&, @+ and @-, or of @ISA): the text, run again
// with memory back, answers as it does in an interpreter that never ran
// out.
TEST_F(OutOfMemory, NamesFirstUsedWhenMemoryRanOutWorkLater)
{
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"my $s = 'aaa bbb'; $s =~ s/(\\w+)/ucfirst($1) . length($1)/ge; $s", "Aaa3 Bbb3"},
        {"'xay' =~ /a/; \"$`|$&|$'\"", "x|a|y"},
        {"'abc' =~ /(b)/; \"$+[0] $-[0]\"", "2 1"},
        {"@Hk::ISA = ('Hb'); sub Hb::m { 'hb' } Hk->m", "hb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        prxtest::sweep_allocations(prxtest::Failing::Alone, 100000, [&](prxtest::FailingRun& attempt) {
            interp = table->interp_create(task());
            ASSERT_NE(interp, nullptr);
            Answer out;
            bool failed = attempt([&] { out = eval(c.text); });
            if (!failed || out.value != "(none)") {
                EXPECT_EQ(out.value, c.want);
            }
            EXPECT_EQ(eval(c.text).value, c.want);
            end_run();
        });
    }
}

// A failed allocation anywhere in a text, in a new interpreter: the text
// answers as it does with memory, or gives no result and tells "Out of
// memory!"; never a result that memory running out made wrong. The
// clock's record of localtime and gmtime, in either context, besides
// matches with groups, substitution, split, sprintf, join and hashes.
TEST_F(OutOfMemory, NoAnswerButTheRightOne)
{
    const char* texts[] = {
        "scalar(localtime(0)) . '|' . scalar(gmtime(5))",
        "join ',', localtime(0), gmtime(1)",
        "my $s = 'abc' x 20; $s =~ /(b)(c)/; \"$1$2|$-[0]|$+[0]|$&\"",
        "(my $t = 'a1b2' x 10) =~ s/(\\d)/<$1>/g; $t",
        "join '|', split /(,)/, 'a,b,,c' x 5",
        "sprintf('%s-%05d-%.3f-%x|', 'abc', 42, 3.14159, 255) x 2",
        "my %h = map { (\"k$_\" => $_) } 1 .. 40; join ',', map { \"$_=$h{$_}\" } sort keys %h",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        interp = table->interp_create(task());
        ASSERT_NE(interp, nullptr);
        const Answer want = eval(text);
        ASSERT_EQ(want.error, "");
        end_run();
        prxtest::sweep_allocations(prxtest::Failing::Alone, 100000, [&](prxtest::FailingRun& attempt) {
            interp = table->interp_create(task());
            ASSERT_NE(interp, nullptr);
            Answer out;
            bool failed = attempt([&] { out = eval(text); });
            if (failed && out.value == "(none)") {
                EXPECT_EQ(out.told.find("Out of memory!\n"), 0u) << out.told;
            } else {
                EXPECT_EQ(out.value, want.value);
                EXPECT_EQ(out.error, "");
            }
            end_run();
        });
    }
}

}  // namespace
