// Messages and their suffix, fatal errors over the jump environments, and
// warnings by category.
#include "fixture.h"

#include "ds/src/prxgv.h"
#include "ds/src/prxmsg.h"

namespace {

using prxtest::Interp;

// Checks how message text gets its suffix, how a fatal error leaves through the jump environments,
// and which warnings the current statement's setting lets through. The tests steer the code by
// setting fields of gcb and of the running statement, then compare the jump code and the text
// written. run gives 0 when the call returns normally and the jump code otherwise. Error output
// accumulates, so a test that looks at a second message on its own first sets err.len back to 0.
class Msg : public Interp {
protected:
    // A glob named `name` whose I/O record has read `lines` lines.
    GV* handle(const char* name, int32_t lines)
    {
        SV* gv = sv_new_head(gcb);
        sv_upgrade_body(gcb, gv, SVt_PVGV);
        PVGV* b = static_cast<PVGV*>(gv->any);
        b->name = pool_strdup(gcb, name);
        b->namelen = std::strlen(name);
        GP* gp = static_cast<GP*>(pool_malloc(gcb, sizeof(GP)));
        // The suffix code follows the glob to its I/O record through this block, so the slots not
        // filled in below must read as null rather than as leftover pool bytes.
        std::memset(gp, 0, sizeof *gp);
        SV* io = sv_new_head(gcb);
        sv_upgrade_body(gcb, io, SVt_PVIO);
        static_cast<PVIO*>(io->any)->lines = lines;
        gp->gp_io = sv_as<IO>(io);
        b->gp = gp;
        return sv_as<GV>(gv);
    }
    std::string built(const char* text)
    {
        SV* sv = build_message(gcb, "%s", text);
        return str(sv);
    }
};

TEST_F(Msg, SuffixRule)
{
    EXPECT_EQ(built("done\n"), "done\n");
    EXPECT_EQ(built("x"), "x.\n");
    EXPECT_EQ(built(""), ".\n");
    // The handle part needs a last-read handle with a non-zero line count. The unit is "line" when
    // the separator is a newline and "chunk" for another string or a null separator; a handle that
    // is also argv_glob is shown as an empty <>.
    gcb->rs = sv_new_from_bytes(gcb, "\n", 1);
    gcb->last_input_glob = handle("FH", 3);
    EXPECT_EQ(built("x"), "x, <FH> line 3.\n");
    EXPECT_EQ(built("y\n"), "y\n");
    gcb->rs = sv_new_from_bytes(gcb, "--", 2);
    EXPECT_EQ(built("x"), "x, <FH> chunk 3.\n");
    gcb->rs = nullptr;
    EXPECT_EQ(built("x"), "x, <FH> chunk 3.\n");
    gcb->argv_glob = gcb->last_input_glob;
    EXPECT_EQ(built("x"), "x, <> chunk 3.\n");
    gcb->last_input_glob = handle("NONE", 0);
    EXPECT_EQ(built("x"), "x.\n");
    gcb->dirty = 1;
    EXPECT_EQ(built("x"), "x during global destruction.\n");
    EXPECT_EQ(str(build_message(gcb, "%s", "y")), "y during global destruction.\n");
    EXPECT_EQ(build_message(gcb, "a"), gcb->reusable_message);  // reused
    // The huge count keeps ordinary releases from freeing the shared message scalar. Its text
    // lasts only until the next message is built in it, so a caller that needs it longer must copy
    // it.
    EXPECT_EQ(gcb->reusable_message->refcnt, 1u << 30);
    EXPECT_STREQ(format_message(gcb, "%d-%s", 4, "z"), "4-z");
}

TEST_F(Msg, FatalErrorOutsideAnEvalExits)
{
    int32_t code = run([&] { fatal_error(gcb, "boom %d", 7); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err_text(), "boom 7.\n");
    // The raw form keeps the markers around the message, with %n where err_text shows the newline.
    // The jump code 2 is separate from exit_status, which becomes 255.
    EXPECT_EQ(err_raw(), "%1zboom 7.%n");
    EXPECT_EQ(gcb->exit_status, 255);
}

TEST_F(Msg, QueuedErrorsComeFirst)
{
    gcb->errors = sv_new_from_bytes(gcb, "queued\n", 7);
    EXPECT_EQ(run([&] { fatal_error(gcb, "last"); }), 2);
    EXPECT_EQ(err_text(), "queued\nlast.\n");
    // The queue is emptied once written, so a later error does not print the same text again.
    EXPECT_EQ(sv_cur(gcb->errors), 0u);
}

TEST_F(Msg, GuardTripJumpsWithCodeFourBeforeAnythingElse)
{
    gcb->errno_cell = GUARD_ERRNO_MARK;
    gcb->die_hook = sv_new_from_bytes(gcb, "hook", 4);  // would be resolved if it were called
    gcb->in_eval = 1;
    EXPECT_EQ(run([&] { fatal_error(gcb, "Catastrophic backtracking detected"); }), 4);
    EXPECT_EQ(err_raw(), "");
    // No restart point is set although in_eval is on: the guard jump passes the eval by instead of
    // resuming after it.
    EXPECT_EQ(gcb->restartop, nullptr);
    // The mark held for that one jump only.
    EXPECT_EQ(gcb->errno_cell, 0);
    gcb->in_eval = 0;
    gcb->die_hook = nullptr;
    EXPECT_EQ(run([&] { fatal_error(gcb, "later"); }), 2);
    EXPECT_EQ(err_text(), "later.\n");
}

TEST_F(Msg, NoOuterEnvironmentEndsAtTheBridge)
{
    // Only the start environment is linked: the jump goes to the bridge's
    // buffer at the head of the block with -1.
    gcb->errno_cell = GUARD_ERRNO_MARK;
    int32_t code = jump_run(gcb, head_env(gcb), false, [&] { fatal_error(gcb, "guard"); });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(err_text(), "panic: top_env\n");

    gcb->err.len = 0;
    // Without the mark the error prints its own text before the jump; the guard case above prints
    // only the panic line.
    code = jump_run(gcb, head_env(gcb), false, [&] { fatal_error(gcb, "plain"); });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(err_text(), "plain.\n");
}

TEST_F(Msg, WarningsByCategory)
{
    struct Case {
        const char* what;
        uintptr_t setting;
        uint32_t warn_switch;
        bool enabled;          // warn_enabled(category 12)
        bool enabled_default;  // warn_enabled_default(category 12)
    } cases[] = {
        {"standard", WARNINGS_STD, 0, false, true},
        {"standard with -w", WARNINGS_STD, 1, true, true},
        {"all", WARNINGS_ALL, 0, true, true},
        {"none", WARNINGS_NONE, 1, false, false},
    };
    for (const Case& c : cases) {
        // The fixed settings are marker values kept in a pointer field, not real scalars, hence
        // the cast. The -w switch matters only under the standard setting: "none" stays off even
        // with it on.
        runtime_cop.cop_warnings = reinterpret_cast<SV*>(c.setting);
        gcb->warn_switch = c.warn_switch;
        EXPECT_EQ(warn_enabled(gcb, WARN_NUMERIC), c.enabled) << c.what;
        EXPECT_EQ(warn_enabled_default(gcb, WARN_NUMERIC), c.enabled_default) << c.what;
    }
    // An explicit bit set decides alone: the switch is still 1 from the last case, yet unlisted
    // categories are off, even those asked for as on by default.
    warnings_bits({WARN_NUMERIC});
    EXPECT_TRUE(warn_enabled(gcb, WARN_NUMERIC));
    EXPECT_FALSE(warn_enabled(gcb, WARN_UNINITIALIZED));
    EXPECT_FALSE(warn_enabled_default(gcb, WARN_INTERNAL));
    // Left at 1, the switch would turn WARN_NUMERIC on under the standard setting, as in the
    // "standard with -w" case, and the last check would fail.
    gcb->warn_switch = 0;
    gcb->current_statement = nullptr;  // no statement: the standard setting
    EXPECT_TRUE(warn_enabled_default(gcb, WARN_INTERNAL));
    EXPECT_FALSE(warn_enabled(gcb, WARN_NUMERIC));
}

TEST_F(Msg, CategoryWarningsPlainAndFatal)
{
    warnings_bits({WARN_NUMERIC});
    EXPECT_EQ(run([&] { category_warning(gcb, WARN_NUMERIC, "soft %s", "one"); }), 0);
    EXPECT_EQ(err_text(), "soft one.\n");
    gcb->err.len = 0;
    // The second list marks categories as fatal, so the same call now jumps with 2 instead of
    // returning.
    warnings_bits({WARN_NUMERIC}, {WARN_NUMERIC});
    EXPECT_EQ(run([&] { category_warning(gcb, WARN_NUMERIC, "hard"); }), 2);
    EXPECT_EQ(err_text(), "hard.\n");
    // Bit 1 makes every category fatal.
    gcb->err.len = 0;
    warnings_bits({WARN_UTF8}, {WARN_ALL});
    EXPECT_EQ(run([&] { category_warning(gcb, WARN_UTF8, "all fatal"); }), 2);
    // A fixed setting is never fatal.
    gcb->err.len = 0;
    warnings_all();
    EXPECT_EQ(run([&] { category_warning(gcb, WARN_UTF8, "w"); warning(gcb, "plain\n"); }), 0);
    EXPECT_EQ(err_text(), "w.\nplain\n");
}

TEST_F(Msg, BadFilehandleWithoutAName)
{
    set_op(209, "print", "print");
    op_descs[236] = "-R";
    op_descs[223] = "socket";
    SV* io = sv_new_head(gcb);
    sv_upgrade_body(gcb, io, SVt_PVIO);
    // An I/O record that exists gives "closed", a null one "unopened". Operator 223 says "socket"
    // in place of "filehandle", and the file test -R is named without parentheses.
    static_cast<PVIO*>(io->any)->type = ' ';
    warn_bad_filehandle(gcb, nullptr, sv_as<IO>(io), 209);
    warn_bad_filehandle(gcb, nullptr, nullptr, 236);
    warn_bad_filehandle(gcb, nullptr, nullptr, 26);
    warn_bad_filehandle(gcb, nullptr, sv_as<IO>(io), 223);
    // A non-null dirp adds the dirhandle hint as a second line, so it is set only before the last
    // call.
    static_cast<PVIO*>(io->any)->dirp = &gcb;
    warn_bad_filehandle(gcb, nullptr, sv_as<IO>(io), 207);
    EXPECT_EQ(err_text(),
              "print() on closed filehandle.\n"
              "-R on unopened filehandle.\n"
              "readline() on unopened filehandle.\n"
              "socket() on closed socket.\n"
              "write() on closed filehandle.\n"
              "\t(Are you trying to call write() on dirhandle?)\n");
}

}  // namespace
