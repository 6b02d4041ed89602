// Setters, assignment, references and their release.
#include "fixture.h"

#include <climits>

#include "ds/src/prxav.h"
#include "ds/src/prxmg.h"

namespace {

using prxtest::Interp;
using SvSet = Interp;

// Every flag that says which datum is valid, with the two that qualify it. Comparing flags & OKS
// for equality catches a stale flag as well as a missing one.
constexpr uint32_t OKS = SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK | SVf_UTF8 | SVf_IsUV;

TEST_F(SvSet, SettersFollowTheirUpgradeRules)
{
    enum Setter { INT, DOUBLE, BYTES };
    // A setter upgrades to a type that has room for the old datum and the new one: an integer
    // given a double goes from SVt_IV to SVt_PVNV, since no smaller type holds both. Types that
    // already have the room, such as SVt_PVMG, stay as they are.
    struct Case {
        uint32_t from;
        Setter setter;
        uint32_t got;
        uint32_t oks;
    } cases[] = {
        {SVt_NULL, INT, SVt_IV, SVf_IOK | SVp_IOK},       {SVt_NULL, DOUBLE, SVt_NV, SVf_NOK | SVp_NOK},
        {SVt_NULL, BYTES, SVt_PV, SVf_POK | SVp_POK},     {SVt_IV, DOUBLE, SVt_PVNV, SVf_NOK | SVp_NOK},
        {SVt_IV, BYTES, SVt_PVIV, SVf_POK | SVp_POK},     {SVt_NV, INT, SVt_PVNV, SVf_IOK | SVp_IOK},
        {SVt_NV, BYTES, SVt_PVNV, SVf_POK | SVp_POK},     {SVt_PV, INT, SVt_PVIV, SVf_IOK | SVp_IOK},
        {SVt_PV, DOUBLE, SVt_PVNV, SVf_NOK | SVp_NOK},    {SVt_PVIV, DOUBLE, SVt_PVNV, SVf_NOK | SVp_NOK},
        {SVt_PVMG, INT, SVt_PVMG, SVf_IOK | SVp_IOK},     {SVt_PVLV, BYTES, SVt_PVLV, SVf_POK | SVp_POK},
    };
    for (const Case& c : cases) {
        SV* sv = sv_new_head(gcb);
        // A new head already has type SVt_NULL, so there is nothing to upgrade.
        if (c.from != SVt_NULL)
            sv_upgrade_body(gcb, sv, c.from);
        sv->flags |= SVf_UTF8 | SVf_IsUV;     // cleared by every setter
        switch (c.setter) {
        case INT: sv_set_int(gcb, sv, -12); break;
        case DOUBLE: sv_set_double(gcb, sv, 2.5); break;
        case BYTES: sv_set_bytes(gcb, sv, "ab", 2); break;
        }
        EXPECT_EQ(sv_type(sv), c.got) << c.from << "/" << c.setter;
        EXPECT_EQ(sv->flags & OKS, c.oks) << c.from << "/" << c.setter;
    }
}

TEST_F(SvSet, SetterEdgeValues)
{
    SV* u = sv_new_head(gcb);
    sv_set_uint(gcb, u, UINT64_MAX);
    // The value does not fit a signed integer, so SVf_IsUV has to mark the stored bits as
    // unsigned; without it they would read as -1.
    EXPECT_EQ(u->flags & OKS, SVf_IOK | SVp_IOK | SVf_IsUV);
    EXPECT_EQ(sv_uv(u), UINT64_MAX);

    // INT64_MIN is the hard case: its magnitude, 9223372036854775808, is one more than INT64_MAX,
    // so it cannot be negated as a signed number. Zero must still give one digit.
    struct TextCase {
        int64_t value;
        const char* text;
    } texts[] = {{INT64_MIN, "-9223372036854775808"}, {0, "0"}, {INT64_MAX, "9223372036854775807"}, {-5, "-5"}};
    for (const TextCase& t : texts) {
        SV* sv = sv_new_head(gcb);
        sv_set_int_text(gcb, sv, t.value);
        EXPECT_EQ(str(sv), t.text);
        EXPECT_EQ(sv->flags & OKS, SVf_POK | SVp_POK);
    }

    SV* n = sv_new_head(gcb);
    // A null pointer makes the value undefined whatever the length says, and the type stays
    // SVt_NULL, so no upgrade takes place.
    sv_set_bytes(gcb, n, nullptr, 4);
    EXPECT_EQ(sv_type(n), SVt_NULL);
    EXPECT_FALSE(sv_ok(n));

    SV* a = sv_new_from_int(gcb, 1);
    sv_adopt_buffer(gcb, a, nullptr, 0);
    // Unlike sv_set_bytes, adopting a null buffer still upgrades, here from SVt_IV to SVt_PVIV,
    // before the value becomes undefined.
    EXPECT_EQ(sv_type(a), SVt_PVIV);
    EXPECT_FALSE(sv_ok(a));

    SV* b = sv_new_head(gcb);
    // Exactly three bytes with no room for a terminator. Adoption has to enlarge the block to 4
    // and write the zero at index 3. The block belongs to b from then on, and because it may move,
    // the checks read it through sv_pv.
    char* block = static_cast<char*>(pool_malloc(gcb, 3));
    std::memcpy(block, "xyz", 3);
    sv_adopt_buffer(gcb, b, block, 3);
    EXPECT_EQ(str(b), "xyz");
    EXPECT_EQ(sv_len(b), 4u);
    EXPECT_EQ(sv_pv(b)[3], 0);

    SV* c = sv_new_from_bytes(gcb, "abcdef", 6);
    // Source and destination overlap in one buffer, so the bytes must be moved in a way that
    // allows overlap, and the buffer must not be freed first.
    sv_set_cstring(gcb, c, sv_pv(c) + 2);   // the value's own bytes
    EXPECT_EQ(str(c), "cdef");
}

TEST_F(SvSet, ReadOnlyValuesCanBeSetWhileCompiling)
{
    SV* sv = sv_new_from_int(gcb, 1);
    sv->flags |= SVf_READONLY;
    // While the current statement is the compiling one, the read-only flag does not stop a setter
    // or an assignment.
    gcb->current_statement = gcb->compiling_statement;
    sv_set_int(gcb, sv, 2);
    sv_assign(gcb, sv, &gcb->sv_yes);
    EXPECT_EQ(str(sv), "1");
    sv_assign(gcb, sv, sv);   // self assignment does nothing, read-only or not
}

TEST_F(SvSet, AssignmentTakesTheBufferOfADyingTemporary)
{
    // A temporary with a single count is about to go away, so assignment may take its buffer
    // instead of copying it.
    SV* src = sv_new_temporary(gcb);
    sv_set_bytes(gcb, src, "payload", 7);
    char* buf = sv_pv(src);
    SV* dst = sv_new_from_bytes(gcb, "old", 3);
    sv_assign(gcb, dst, src);
    EXPECT_EQ(sv_pv(dst), buf);
    EXPECT_EQ(str(dst), "payload");
    // The flag must not travel with the buffer: a destination marked temporary would lose its own
    // string at the next assignment from it.
    EXPECT_FALSE(dst->flags & SVs_TEMP);
    EXPECT_FALSE(sv_ok(src));
    // The source has to let go of the buffer completely. If it kept the pointer, its release would
    // free memory that dst now owns.
    EXPECT_EQ(sv_pv(src), nullptr);
    EXPECT_EQ(sv_len(src), 0u);
    EXPECT_FALSE(src->flags & SVs_TEMP);
}

TEST_F(SvSet, AssignmentCopiesOtherwise)
{
    // A temporary held twice, and one with an offset start, are copied.
    SV* twice = sv_new_temporary(gcb);
    sv_set_bytes(gcb, twice, "shared", 6);
    // Set by hand to stand for a second holder, who would find the string gone if the buffer were
    // taken.
    twice->refcnt = 2;
    SV* d1 = sv_new_head(gcb);
    sv_assign(gcb, d1, twice);
    EXPECT_NE(sv_pv(d1), sv_pv(twice));
    EXPECT_EQ(str(twice), "shared");

    SV* ook = sv_new_temporary(gcb);
    sv_set_bytes(gcb, ook, "xxtail", 6);
    // The string now starts two bytes into its block. A destination that took this pointer would
    // own an address that is not the start of an allocation.
    sv_chop_front(gcb, ook, sv_pv(ook) + 2);
    SV* d2 = sv_new_head(gcb);
    sv_assign(gcb, d2, ook);
    EXPECT_EQ(str(d2), "tail");
    EXPECT_EQ(str(ook), "tail");
    EXPECT_NE(sv_pv(d2), sv_pv(ook));
}

TEST_F(SvSet, AssignmentCarriesFlags)
{
    // The second row drops the private integer: without a string, only a public SVf_IOK carries it
    // over. In the last row the source has a string and just SVp_IOK, yet the destination ends
    // with the public SVf_IOK too.
    struct Case {
        const char* what;
        uint32_t extra;     // flags set on the source besides its datum
        bool string;        // the source holds a string
        bool pnok;          // and a private double
        uint32_t want;      // value flags of the destination
    } cases[] = {
        {"utf8 string", SVf_UTF8, true, false, SVf_POK | SVp_POK | SVf_UTF8},
        {"number only privately integer", 0, false, true, SVf_NOK | SVp_NOK},
        {"number with public integer", SVf_IOK | SVp_IOK, false, true, SVf_NOK | SVp_NOK | SVf_IOK | SVp_IOK},
        {"string and number", SVf_NOK, true, true, SVf_POK | SVp_POK | SVf_NOK | SVp_NOK | SVf_IOK | SVp_IOK},
    };
    for (const Case& c : cases) {
        SV* src = sv_new_head(gcb);
        // SVt_PVNV has room for a string, an integer and a double, so each row can be built in the
        // same body.
        sv_upgrade_body(gcb, src, SVt_PVNV);
        if (c.string)
            sv_set_bytes(gcb, src, "12", 2);
        if (c.pnok) {
            // Written straight into the body, because the setters would clear the flags of the
            // string set before.
            sv_nv(src) = 12.0;
            sv_iv(src) = 12;
            src->flags |= SVp_NOK | SVp_IOK;
            if (!c.string)
                src->flags |= SVf_NOK;
        }
        src->flags |= c.extra;
        SV* dst = sv_new_from_bytes(gcb, "was", 3);
        // The destination starts with SVf_UTF8 on, so rows that do not want it also prove that
        // assignment clears it.
        dst->flags |= SVf_UTF8;
        sv_assign(gcb, dst, src);
        EXPECT_EQ(dst->flags & OKS, c.want) << c.what;
    }
    // Numbers clear UTF8.
    SV* d = sv_new_from_bytes(gcb, "\xC3\xA9", 2);
    d->flags |= SVf_UTF8;
    SV* num = sv_new_from_int(gcb, 7);
    sv_assign(gcb, d, num);
    EXPECT_EQ(d->flags & OKS, SVf_IOK | SVp_IOK);
    EXPECT_EQ(sv_iv(d), 7);
}

TEST_F(SvSet, AssigningUndefAndNull)
{
    SV* dst = sv_new_from_int(gcb, 5);
    // A null source counts as undefined and does not fail.
    sv_assign(gcb, dst, nullptr);
    EXPECT_FALSE(sv_ok(dst));
    SV* d2 = sv_new_from_bytes(gcb, "x", 1);
    sv_assign(gcb, d2, &gcb->sv_undef);
    EXPECT_FALSE(sv_ok(d2));
}

TEST_F(SvSet, ReferencesCountTheirReferent)
{
    SV* target = sv_new_from_int(gcb, 1);
    SV* ref = sv_new_reference(gcb, target);
    EXPECT_EQ(target->refcnt, 2u);
    EXPECT_EQ(sv_rv(ref), target);
    SV* copy = sv_new_head(gcb);
    sv_assign(gcb, copy, ref);
    EXPECT_TRUE(copy->flags & SVf_ROK);
    // One count from creation, one for ref and one for copy.
    EXPECT_EQ(target->refcnt, 3u);
    // A setter drops the reference; the referent is released once.
    sv_set_int(gcb, copy, 4);
    EXPECT_EQ(target->refcnt, 2u);
    EXPECT_FALSE(copy->flags & SVf_ROK);
    sv_release(gcb, ref);
    EXPECT_EQ(target->refcnt, 1u);
}

TEST_F(SvSet, DroppingTheLastReferenceDefersTheReferent)
{
    SV* target = sv_new_from_bytes(gcb, "t", 1);
    SV* ref = sv_new_reference(gcb, target);
    // Gives back the creation count, 2 to 1, and leaves the referent alive through ref alone.
    sv_release(gcb, target);   // ref now holds the only count
    int32_t ix = gcb->temps_ix;
    sv_set_int(gcb, ref, 0);
    EXPECT_EQ(gcb->temps_ix, ix + 1);
    // The referent is not freed on the spot: the count that ref held passes to the temporaries
    // stack, so refcnt stays 1 and the value lives until that stack is cleared.
    EXPECT_EQ(gcb->temps[gcb->temps_ix], target);
    EXPECT_TRUE(target->flags & SVs_TEMP);
    EXPECT_EQ(target->refcnt, 1u);
}

// A referent with a back-reference list and two weak references to it.
struct WeakPair {
    SV* referent;
    SV* w1;
    SV* w2;
    AV* list;
};

// Builds by hand what the release and modify code expects to find. w1 sits in slots 0 and 2 and w2
// in slot 1, so removing w1 is complete only if the whole list is scanned.
WeakPair make_weak_pair(PERLGCB* gcb)
{
    WeakPair p{};
    p.referent = sv_new_from_int(gcb, 11);
    p.list = sv_as<AV>(sv_new_head(gcb));
    sv_upgrade_body(gcb, as_sv(p.list), SVt_PVAV);
    PVAV* b = av_body(p.list);
    b->alloc = b->array = static_cast<SV**>(pool_malloc(gcb, 4 * sizeof(SV*)));
    // max is the last usable index, so four allocated slots give 3; fill = 2 below leaves one slot
    // spare.
    b->max = 3;
    auto weak = [&] {
        SV* w = sv_new_head(gcb);
        sv_upgrade_body(gcb, w, SVt_RV);
        // The pointer is stored without raising the referent's count, which is what makes the
        // reference weak.
        sv_rv(w) = p.referent;
        w->flags |= SVf_ROK | SVf_WEAKREF;
        return w;
    };
    p.w1 = weak();
    p.w2 = weak();
    b->array[0] = p.w1;
    b->array[1] = p.w2;
    b->array[2] = p.w1;
    b->fill = 2;
    // The '<' magic ties the list to the referent, so the list can be found from the value a weak
    // reference points to.
    sv_add_magic(gcb, p.referent, as_sv(p.list), '<', nullptr, 0);
    return p;
}

TEST_F(SvSet, WeakReferencesLeaveTheirListOnRelease)
{
    WeakPair p = make_weak_pair(gcb);
    EXPECT_EQ(p.referent->refcnt, 1u);
    sv_release(gcb, p.w1);
    SV** a = av_body(p.list)->array;
    // Entries are overwritten with sv_undef in place. Nothing shifts and fill stays 2, so a walk
    // over the list must expect undefined slots.
    EXPECT_EQ(av_body(p.list)->fill, 2);
    EXPECT_EQ(a[0], &gcb->sv_undef);
    EXPECT_EQ(a[1], p.w2);
    EXPECT_EQ(a[2], &gcb->sv_undef);
    // A weak reference holds no count, so its release must give none back; taking one off here
    // would free the referent.
    EXPECT_EQ(p.referent->refcnt, 1u);
}

TEST_F(SvSet, ModifyCheckDropsAWeakReference)
{
    WeakPair p = make_weak_pair(gcb);
    // The setter has to take w2 off the list before it drops the reference, or the list would keep
    // pointing at a value that is no longer a weak reference.
    sv_set_bytes(gcb, p.w2, "plain", 5);
    EXPECT_FALSE(p.w2->flags & (SVf_ROK | SVf_WEAKREF));
    EXPECT_EQ(str(p.w2), "plain");
    EXPECT_EQ(av_body(p.list)->array[1], &gcb->sv_undef);
    EXPECT_EQ(av_body(p.list)->array[0], p.w1);
    EXPECT_EQ(p.referent->refcnt, 1u);
}

TEST_F(SvSet, ImmortalsSurviveEveryRelease)
{
    for (SV* imm : {&gcb->sv_undef, &gcb->sv_yes, &gcb->sv_no}) {
        // Two releases bring this to 0, where an ordinary value would be freed. An immortal gets
        // its count put back to 0x7FFFFFFF instead.
        imm->refcnt = 2;
        sv_release(gcb, imm);
        sv_release(gcb, imm);
        EXPECT_EQ(imm->refcnt, 0x7FFFFFFFu);
        // Releasing at a count of 0 must restore the count too, and without any message.
        imm->refcnt = 0;
        sv_release(gcb, imm);
        EXPECT_EQ(imm->refcnt, 0x7FFFFFFFu);
        EXPECT_NE(sv_type(imm), SVt_FREED);
    }
    EXPECT_EQ(err_raw(), "");
}

TEST_F(SvSet, ReplaceMovesTheBodyAndFreesTheNewHead)
{
    SV* sv = sv_new_from_bytes(gcb, "old", 3);
    // The count belongs to the head: its three holders keep their pointer and see the new body, so
    // replacing must not touch it.
    sv->refcnt = 3;
    SV* nsv = sv_new_from_int(gcb, 99);
    uint32_t live = gcb->sv_live_count;
    sv_replace(gcb, sv, nsv);
    EXPECT_EQ(sv->refcnt, 3u);
    EXPECT_EQ(sv_type(sv), SVt_IV);
    EXPECT_EQ(sv_iv(sv), 99);
    // The body of nsv now belongs to sv and its head is freed, so callers must not use nsv after
    // the call. The live count falls by that one head.
    EXPECT_EQ(sv_head_flags(nsv), SVt_FREED);
    EXPECT_EQ(gcb->sv_live_count, live - 1);
}

}  // namespace
