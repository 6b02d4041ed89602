// Texts evaluated again and again on one interpreter, through the evaluation
// entry as a host calls it: after the first rounds, every later round gives
// back each block it takes from the interpreter's pool, and a destruction at
// level 2 leaves the pool nothing of what the rounds did.
#include <gtest/gtest.h>

#include <string>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "support/entry_table.h"

extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

struct GrowthCase {
    const char* text;
    const char* value;  // what each evaluation answers
};

class PoolGrowth : public prxtest::EntryTableTest {
protected:
    // The module's entry, linked in, and its table bound as the host binds it.
    void SetUp() override
    {
        host = &hostsim::reset();
        host->record_calls = false;
        mcn_main(&host->vec, nullptr);
        rexhost_bind();
        take_table();
    }
    std::string eval(PERLGCB* interp, const char* text)
    {
        const char* r = table->eval_text(interp, text, 0);
        table->report_notes(task(), interp, "GROWTH");
        table->report_errors(task(), interp, "GROWTH");
        host->clear_records();
        return r ? r : "(none)";
    }
    // A new interpreter evaluates the text three times for its answer, then
    // twenty times more with the same answer, and its pool's live blocks stay
    // where the third left them; the interpreter then goes on.
    void expect_level(const GrowthCase& c)
    {
        PERLGCB* interp = table->interp_create(task());
        ASSERT_NE(interp, nullptr);
        hostsim::Pool* pool = pool_of(interp);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(eval(interp, c.text), c.value) << c.text;
        size_t blocks = pool->live.size();
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(eval(interp, c.text), c.value) << c.text;
        EXPECT_EQ(pool->live.size(), blocks) << c.text;
        EXPECT_EQ(eval(interp, "my $t = 'on'; $t . scalar(@{[1, 2]})"), "on2") << c.text;
        table->interp_destroy(interp, task());
    }
};

TEST_F(PoolGrowth, RepeatedTextsGiveBackWhatTheyTake)
{
    const GrowthCase cases[] = {
        // Stores into %ENV and deletes from it, plain and localized.
        {"$ENV{PRX_GROWTH} = 'abc'; 1", "1"},
        {"{ local $ENV{PRX_GROWTH} = 'def'; } 2", "2"},
        {"delete $ENV{PRX_GROWTH}; 3", "3"},
        {"{ local %ENV = (A => 1, B => 2); } 4", "4"},
        // A loop variable that is no glob dies.
        {"eval { foreach my$$i (1, 2) { } }; $@", "Can't use an undefined value as a symbol reference.\n"},
        // A transliteration of wide characters dies at compile time for want
        // of the character tables, after its texts were copied as UTF-8.
        {"eval q{y/a/\\x{262}/}; $@ =~ /^Can't locate utf8.pm/ ? 'no tables' : $@", "no tables"},
        {"eval q{tr/\\x{262}a-c//c}; $@ =~ /^Can't locate utf8.pm/ ? 'no tables' : $@", "no tables"},
        {"eval q{tr/\\xe9-\\xff/\\x{100}-\\x{11a}/d}; $@ =~ /^Can't locate utf8.pm/ ? 'no tables' : $@",
         "no tables"},
        // A transliteration of wide characters dropped by a syntax error
        // before its tables were built: its byte table is no value.
        {"eval q{1 1 y/\\x{263}/a/}; $@", "syntax error near \"1 1\"\n"},
        {"eval q{1 1 y/a/\\x{263}/}; $@", "syntax error near \"1 1\"\n"},
        // A dump op's label goes with it, as a loop exit's does.
        {"eval q{0 and dump FOO; 2}", "2"},
        {"eval q{dump %n if 0; 3}", "3"},
        // A compile that fails with an op made but left out of the tree.
        {"eval q{map B{ 1 }}; $@", "Not enough arguments for map at EOF\n"},
        {"eval q{grep f}; $@", "Not enough arguments for grep at EOF\n"},
    };
    for (const GrowthCase& c : cases)
        expect_level(c);
}

// Glob values and their glob bodies share one kind of body cell: globs made,
// aliased, localized, undefined and deleted give their cells back, and the
// interpreter goes on.
TEST_F(PoolGrowth, GlobsMadeAndDroppedGiveBackTheirCells)
{
    const GrowthCase cases[] = {
        {"*ga = *gb; $gb = 5; $ga", "5"},
        {"{ local *gx; $gx = 3; } defined $gx ? 1 : 0", "0"},
        {"$gy = 1; undef *gy; defined $gy ? 1 : 2", "2"},
        {"{ local *gq = \\$gw; $gw = 7; $gq } ", "7"},
        {"${\"gp$_\"} = $_ for 1..50; my $s = 0; $s += ${\"gp$_\"} for 1..50; "
         "delete $main::{\"gp$_\"} for 1..50; $s",
         "1275"},
        {"@GlobCellsA::ISA = ('GlobCellsB'); sub GlobCellsB::DESTROY { $gd++ } "
         "{ my $o = bless {}, 'GlobCellsA'; } "
         "($gd > 0 ? 'destroyed' : 'kept') . (exists $GlobCellsA::{DESTROY} ? ' cached' : '')",
         "destroyed cached"},
    };
    for (const GrowthCase& c : cases)
        expect_level(c);
}

}  // namespace
