// Fatal errors and warnings of the value layer.
#include "fixture.h"

#include "ds/src/prxmsg.h"

namespace {

using prxtest::Interp;

// Drives the value layer into its refusals and warnings and compares the exact text that reaches
// standard error. The class builds values of a chosen body type and wraps a call for which run
// must return 2; tests that care about the value afterwards, or about a call that returns
// normally, use run or the call itself. Everything works on the interpreter block gcb, whose error
// buffer, current op and warning set keep what the last step left. A step that expects certain
// text or silence therefore needs those put in order first.
class SvError : public Interp {
protected:
    // The table test also asks for SVt_NULL on a new head, which must return normally, although
    // the same request on a PVIV value is fatal.
    SV* of_type(uint32_t type)
    {
        SV* sv = sv_new_head(gcb);
        sv_upgrade_body(gcb, sv, type);
        return sv;
    }
    // Runs body; expects an exit with the given standard-error text.
    template <class Body>
    void expect_fatal(Body&& body, const std::string& text)
    {
        // Resetting the length drops earlier output, so the comparison sees the text of this call
        // alone.
        gcb->err.len = 0;
        // A non-fatal check with the expected text as its message: a failure shows which call went
        // wrong, and the later calls still run.
        EXPECT_EQ(run(body), 2) << text;
        EXPECT_EQ(err_text(), text);
    }
};

TEST_F(SvError, FatalErrors)
{
    // The two texts are told apart on purpose: integer coercion reports the second,
    // "multiplication (*)", while number coercion and the bizarre copy report the first,
    // "multiply".
    set_op(55, "multiply", "multiplication (*)");
    SV* av = of_type(SVt_PVAV);
    SV* hv = of_type(SVt_PVHV);
    SV* ro = sv_new_from_int(gcb, 1);
    ro->flags |= SVf_READONLY;
    SV* plain = sv_new_from_int(gcb, 2);

    expect_fatal([&] { sv_set_int(gcb, av, 1); }, "Can't coerce ARRAY to integer in multiplication (*).\n");
    expect_fatal([&] { sv_set_uint(gcb, hv, 1); }, "Can't coerce HASH to integer in multiplication (*).\n");
    expect_fatal([&] { sv_set_double(gcb, av, 1.0); }, "Can't coerce ARRAY to number in multiply.\n");
    expect_fatal([&] { sv_set_int(gcb, of_type(SVt_PVIO), 1); }, "Can't coerce IO to integer in multiplication (*).\n");
    // The source is at fault here: plain could take a new value, but a hash cannot be copied into
    // a scalar.
    expect_fatal([&] { sv_assign(gcb, plain, hv); }, "Bizarre copy of HASH in multiply.\n");
    expect_fatal([&] { sv_upgrade_body(gcb, av, SVt_PVMG); }, "Can't upgrade that kind of scalar.\n");
    expect_fatal([&] { sv_upgrade_body(gcb, of_type(SVt_PVIV), SVt_NULL); }, "Can't upgrade to undef.\n");
    expect_fatal([&] { sv_set_int(gcb, ro, 3); }, "Modification of a read-only value attempted.\n");
    expect_fatal([&] { sv_assign(gcb, ro, plain); }, "Modification of a read-only value attempted.\n");
    // Letter 't' is not exempt from the read-only check, unlike 'g', which a read-only value
    // accepts.
    expect_fatal([&] { sv_add_magic(gcb, ro, nullptr, 't', nullptr, 0); },
                 "Modification of a read-only value attempted.\n");
    // The target is a new, writable head, so only the unknown letter can cause the refusal.
    expect_fatal([&] { sv_add_magic(gcb, sv_new_head(gcb), nullptr, 'Q', nullptr, 0); },
                 "Don't know how to handle magic of type 'Q'.\n");
    // plain holds the integer 2 and no reference, and that is reported although the stash is null
    // as well.
    expect_fatal([&] { sv_bless_referent(gcb, plain, nullptr); }, "Can't bless non-reference value.\n");
    expect_fatal([&] { sv_insert(gcb, nullptr, 0, 0, "", 0); }, "Can't modify non-existent substring.\n");
    SV* ros = sv_new_from_bytes(gcb, "abc", 3);
    ros->flags |= SVf_READONLY;
    // The pointer lies inside the value's own buffer, one byte in, so the read-only flag is the
    // only ground for refusal.
    expect_fatal([&] { sv_chop_front(gcb, ros, sv_pv(ros) + 1); }, "Modification of a read-only value attempted.\n");
    // With no current op the two messages differ: the bizarre copy drops its "in ..." part, while
    // the coercion says "in null operation".
    gcb->op = nullptr;
    expect_fatal([&] { sv_assign(gcb, plain, av); }, "Bizarre copy of ARRAY.\n");
    expect_fatal([&] { sv_set_int(gcb, av, 1); }, "Can't coerce ARRAY to integer in null operation.\n");
    // Neither the refused set to 3 nor the refused assignment of 2 reached the value.
    EXPECT_EQ(sv_iv(ro), 1);
}

// Every body type under the integer and the double setter: the type it ends
// as, or the refusal that names it.
TEST_F(SvError, NumberSettersOverEveryType)
{
    // word is read only in refused rows, where it names the type in the message.
    struct Case {
        uint32_t type;
        uint32_t after_int;     // 0xFF: refused
        uint32_t after_double;  // 0xFF: refused
        const char* word;
    };
    // An NV body stays NV under a double but becomes PVNV under an integer, and an IV body does
    // the reverse. From PVNV to PVLV the type no longer changes, and from PVAV on both setters
    // refuse.
    const Case cases[] = {
        {SVt_NULL, SVt_IV, SVt_NV, ""},          {SVt_IV, SVt_IV, SVt_PVNV, ""},
        {SVt_NV, SVt_PVNV, SVt_NV, ""},          {SVt_RV, SVt_PVIV, SVt_PVNV, ""},
        {SVt_PV, SVt_PVIV, SVt_PVNV, ""},        {SVt_PVIV, SVt_PVIV, SVt_PVNV, ""},
        {SVt_PVNV, SVt_PVNV, SVt_PVNV, ""},      {SVt_PVMG, SVt_PVMG, SVt_PVMG, ""},
        {SVt_PVBM, SVt_PVBM, SVt_PVBM, ""},      {SVt_PVLV, SVt_PVLV, SVt_PVLV, ""},
        {SVt_PVAV, 0xFF, 0xFF, "ARRAY"},         {SVt_PVHV, 0xFF, 0xFF, "HASH"},
        {SVt_PVCV, 0xFF, 0xFF, "CODE"},          {SVt_PVGV, 0xFF, 0xFF, "GLOB"},
        {SVt_PVFM, 0xFF, 0xFF, "FORMAT"},        {SVt_PVIO, 0xFF, 0xFF, "IO"},
    };
    set_op(55, "multiply", "multiplication (*)");
    for (const Case& c : cases) {
        // Each setter gets its own value, because the first may change the type. An NV body given
        // an integer is PVNV afterwards, so a double set on that same value could not show that NV
        // stays NV.
        SV* a = of_type(c.type);
        SV* b = of_type(c.type);
        // Testing one column is enough, since refused rows carry 0xFF in both.
        if (c.after_int == 0xFF) {
            expect_fatal([&] { sv_set_int(gcb, a, 1); },
                         std::string("Can't coerce ") + c.word + " to integer in multiplication (*).\n");
            expect_fatal([&] { sv_set_double(gcb, b, 1.0); },
                         std::string("Can't coerce ") + c.word + " to number in multiply.\n");
            // Skips the checks below, which would compare 0xFF with a real type.
            continue;
        }
        // A fatal assertion, so that a setter that exits ends the test before the value is read.
        ASSERT_EQ(run([&] { sv_set_int(gcb, a, 7); }), 0) << c.type;
        EXPECT_EQ(sv_type(a), c.after_int) << c.type;
        EXPECT_EQ(sv_iv(a), 7) << c.type;
        ASSERT_EQ(run([&] { sv_set_double(gcb, b, 2.5); }), 0) << c.type;
        EXPECT_EQ(sv_type(b), c.after_double) << c.type;
        EXPECT_EQ(sv_nv(b), 2.5) << c.type;
    }
}

TEST_F(SvError, UpgradeErrorsLeaveTheValueIntact)
{
    SV* sv = sv_new_from_bytes(gcb, "keep", 4);
    sv_upgrade_body(gcb, sv, SVt_PVIV);
    // The message is covered in FatalErrors; here only the status matters, then the type and text
    // that must survive the exit.
    EXPECT_EQ(run([&] { sv_upgrade_body(gcb, sv, SVt_NULL); }), 2);
    EXPECT_EQ(sv_type(sv), SVt_PVIV);
    EXPECT_EQ(str(sv), "keep");
}

TEST_F(SvError, FreeingAnUnreferencedScalar)
{
    SV* sv = sv_new_from_int(gcb, 1);
    // Forces the count to 0 without freeing, so the next release finds a live head that nobody
    // owns.
    sv->refcnt = 0;
    sv_release(gcb, sv);   // standard warnings: the category is on by default
    EXPECT_EQ(err_text(), "Attempt to free unreferenced scalar.\n");
    gcb->err.len = 0;
    // Four silent releases follow, each with a single reason for silence: warnings off, the swept
    // flag, sv_clean_all, and a set without the internal category. Each condition is undone before
    // the next, or it could hide a failure there.
    warnings_none();
    sv_release(gcb, sv);
    warnings_all();
    sv->flags |= SVf_SWEPT;
    sv_release(gcb, sv);
    sv->flags &= ~SVf_SWEPT;
    gcb->sv_clean_all = 1;
    sv_release(gcb, sv);
    gcb->sv_clean_all = 0;
    warnings_bits({WARN_NUMERIC});
    sv_release(gcb, sv);
    // One check covers all four releases, as the buffer was last emptied before them.
    EXPECT_EQ(err_raw(), "");
    // A release at count 0 must not free the head; the fatal case below uses the same value again.
    EXPECT_NE(sv->flags, SVt_FREED);
    // Made fatal by its category.
    warnings_bits({WARN_INTERNAL}, {WARN_INTERNAL});
    EXPECT_EQ(run([&] { sv_release(gcb, sv); }), 2);
    EXPECT_EQ(err_text(), "Attempt to free unreferenced scalar.\n");
}

// The release of a value the interpreter's own code made plain (the pattern
// optimiser's substrings) frees it without a warning or a hook, and refuses
// a value that could own something that runs code.
TEST_F(SvError, PlainReleaseRunsNoCode)
{
    // Taken before either value exists, so freeing both must bring the count back to it.
    uint32_t live = gcb->sv_live_count;
    SV* text = sv_new_from_bytes(gcb, "needle", 6);
    SV* number = sv_new_from_int(gcb, 7);
    sv_upgrade_body(gcb, text, SVt_PVBM);
    // With two owners, the first plain release only lowers the count to 1 and the text stays
    // readable.
    sv_refinc(text);
    sv_release_plain(gcb, text);
    EXPECT_EQ(text->refcnt, 1u);
    EXPECT_EQ(str(text), "needle");
    sv_release_plain(gcb, text);
    sv_release_plain(gcb, number);
    // Reads the heads after their release, which works because a freed head is marked and can
    // still be inspected.
    EXPECT_TRUE(sv_head_freed(text));
    EXPECT_TRUE(sv_head_freed(number));
    EXPECT_EQ(gcb->sv_live_count, live);
    // Already at 0: left to whatever is freeing it, with no warning even
    // when the internal category is fatal.
    SV* dying = sv_new_from_int(gcb, 1);
    dying->refcnt = 0;
    warnings_bits({WARN_INTERNAL}, {WARN_INTERNAL});
    // A warning would be fatal under this setting, so a result of 0 already shows that none was
    // raised.
    EXPECT_EQ(run([&] { sv_release_plain(gcb, dying); }), 0);
    EXPECT_EQ(err_raw(), "");
    EXPECT_FALSE(sv_head_freed(dying));
    warnings_all();

    SV* magical = sv_new_from_bytes(gcb, "x", 1);
    sv_add_magic(gcb, magical, nullptr, 'B', nullptr, 0);
    expect_fatal([&] { sv_release_plain(gcb, magical); }, "panic: sv_release_plain of a value that is not plain.\n");
    // A reference is refused even though its referent is a simple integer.
    SV* ref = sv_new_reference(gcb, sv_new_from_int(gcb, 1));
    expect_fatal([&] { sv_release_plain(gcb, ref); }, "panic: sv_release_plain of a value that is not plain.\n");
}

TEST_F(SvError, InternalWarnings)
{
    SV* freed = sv_new_head(gcb);
    sv_release(gcb, freed);
    // Copying a freed head gives a null pointer and a warning, not an exit, so callers have to
    // expect null.
    EXPECT_EQ(sv_new_copy(gcb, freed), nullptr);
    EXPECT_EQ(err_text(), "semi-panic: attempt to dup freed string.\n");
    gcb->err.len = 0;
    SV* sv = sv_new_from_int(gcb, 1);
    SV* nsv = sv_new_from_int(gcb, 2);
    // The replacement should have a single owner; the forced count of 2 triggers the miscount
    // warning.
    nsv->refcnt = 2;
    sv_replace(gcb, sv, nsv);
    EXPECT_EQ(err_text(), "Reference miscount in sv_replace().\n");
    // The replacement goes ahead despite the warning, and sv now holds 2.
    EXPECT_EQ(sv_iv(sv), 2);
}

TEST_F(SvError, UndefinedValueAssignedToAGlob)
{
    SV* gv = sv_new_head(gcb);
    sv_upgrade_body(gcb, gv, SVt_PVGV);
    // A null source counts as undefined, just like sv_undef below.
    sv_assign(gcb, gv, nullptr);
    EXPECT_EQ(err_raw(), "");   // category 11 is off by default
    warnings_bits({WARN_MISC});
    sv_assign(gcb, gv, &gcb->sv_undef);
    EXPECT_EQ(err_text(), "Undefined value assigned to typeglob.\n");
    // The undefined value does not turn the glob into another type.
    EXPECT_EQ(sv_type(gv), SVt_PVGV);
}

}  // namespace
