// Glob values and their glob bodies share one kind of body cell: texts that
// make, alias, localize, undefine and delete globs, evaluated again and
// again on one interpreter, give back every block they take, answer what
// they answered the first time, and leave the interpreter able to go on.
#include <gtest/gtest.h>

#include <string>

#include "ds/src/prx.h"
#include "ds/src/prxbridge.h"
#include "host/prxabi.h"
#include "hostsim/hostsim.h"

// Runs Perl texts through the interpreter's host entry table on a simulated host. SetUp resets
// that host, loads the module and binds the table, in that order, before an interpreter can be
// created. The test gives each case its own interpreter, and eval folds result and error text into
// one string to compare. The leak check reads the live block count straight from the interpreter's
// pool.
extern "C" const TOV_Image_Information* mcn_main(void* host, void* module);

namespace {

struct Case {
    const char* text;
    const char* value;  // what each evaluation answers
};

class GlobCells : public ::testing::Test {
protected:
    hostsim::Host* host = nullptr;
    const rexhost_entry_table* table = nullptr;

    void SetUp() override
    {
        host = &hostsim::reset();
        host->record_calls = false;
        mcn_main(&host->vec, nullptr);
        rexhost_bind();
        ASSERT_NE(host->vec.groups[REXHOST_GROUP], nullptr);
        // The group slot points three pointers past the start of the table, so step back to reach
        // its first field.
        table = reinterpret_cast<const rexhost_entry_table*>(
            reinterpret_cast<void* const*>(host->vec.groups[REXHOST_GROUP]) - 3);
    }
    host_task* task() { return &host->main_task()->handle; }
    static hostsim::Pool* pool_of(PERLGCB* interp)
    {
        return reinterpret_cast<hostsim::Pool*>(reinterpret_cast<PrxGcbHead*>(interp)->pool);
    }
    std::string eval(PERLGCB* interp, const char* text)
    {
        const char* r = table->eval_text(interp, text, 0);
        const char* at = nullptr;
        int64_t len = 0;
        std::string err;
        if (table->get_sv_text(interp, "@", &at, &len) == 1 && at)
            err.assign(at, static_cast<size_t>(len));
        table->report_notes(task(), interp, "GLOBS");
        table->report_errors(task(), interp, "GLOBS");
        host->clear_records();
        // A clean run ends in a bare bar, as in "5|"; an error adds its text after it and so fails
        // the comparison.
        return std::string(r ? r : "(none)") + "|" + err;
    }
};

TEST_F(GlobCells, GlobsMadeAndDroppedGiveBackTheirCells)
{
    // Package variables outlive an evaluation, so each text must answer the same on every run: $gd
    // keeps counting up, hence the test for > 0. 1275 is 1 + 2 + ... + 50.
    const Case cases[] = {
        {"*ga = *gb; $gb = 5; $ga", "5|"},
        {"{ local *gx; $gx = 3; } defined $gx ? 1 : 0", "0|"},
        {"$gy = 1; undef *gy; defined $gy ? 1 : 2", "2|"},
        {"{ local *gq = \\$gw; $gw = 7; $gq } ", "7|"},
        {"${\"gp$_\"} = $_ for 1..50; my $s = 0; $s += ${\"gp$_\"} for 1..50; "
         "delete $main::{\"gp$_\"} for 1..50; $s",
         "1275|"},
        {"@GlobCellsA::ISA = ('GlobCellsB'); sub GlobCellsB::DESTROY { $gd++ } "
         "{ my $o = bless {}, 'GlobCellsA'; } "
         "($gd > 0 ? 'destroyed' : 'kept') . (exists $GlobCellsA::{DESTROY} ? ' cached' : '')",
         "destroyed cached|"},
    };
    for (const Case& c : cases) {
        PERLGCB* interp = table->interp_create(task());
        ASSERT_NE(interp, nullptr);
        hostsim::Pool* pool = pool_of(interp);
        // Globs and stashes that stay are made in these first rounds, so they don't count as leaks
        // below.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(eval(interp, c.text), c.value) << c.text;
        size_t blocks = pool->live.size();
        // One block lost per round would leave the count 20 too high.
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(eval(interp, c.text), c.value) << c.text;
        EXPECT_EQ(pool->live.size(), blocks) << c.text;
        EXPECT_EQ(eval(interp, "my $t = 'on'; $t . scalar(@{[1, 2]})"), "on2|") << c.text;
        table->interp_destroy(interp, task());
    }
}

}  // namespace
