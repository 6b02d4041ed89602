// Run-time functions of references, globs and pads: dereferencing to a
// glob, scalar or sub, the reference constructors, ref and bless, glob
// slots, lexical arrays and hashes, pos, prototype, study, chop and chomp,
// defined, undef, and the decrement and post-increment ops.
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxlex.h"
#include "prxpad.h"
#include "prxpool.h"
#include "prxpp.h"
#include "prxscope.h"

namespace {

const char no_modify[] = "Modification of a read-only value attempted";
const char no_usym[] = "Can't use an undefined value as %s reference";
// The precision in the format cuts the quoted string at 32 bytes, so a long value used as a name
// cannot flood the message.
const char no_symref[] = "Can't use string (\"%.32s\") as %s ref while \"strict refs\" in use";

// The ops work on a local copy of the stack pointer; this stores it back before handing over the
// next op. An op that pushes or pops must leave through here, while one that only replaces the top
// slot may return op_next directly.
OP* next_with(PERLGCB* gcb, SV** sp)
{
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

bool strict_refs(const OP* op) { return (op->op_private & OPpHINT_STRICT_REFS) != 0; }

// Makes sv a reference to referent, which it takes over; a string body loses
// its buffer first.
void make_reference(PERLGCB* gcb, SV* sv, SV* referent)
{
    // Three cases: a type below SVt_RV is upgraded so that it has room for a reference, SVt_RV
    // itself needs nothing, and a type from SVt_PV up may own a string buffer that has to go
    // first.
    if (sv_type(sv) < SVt_RV) {
        sv_upgrade_body(gcb, sv, SVt_RV);
    } else if (sv_type(sv) >= SVt_PV) {
        // With an offset in force sv_pv does not point at the start of the allocation, so the
        // offset is undone before the pointer goes to pool_free.
        if (sv->flags & SVf_OOK)
            sv_undo_offset(gcb, sv);
        if (sv_len(sv))
            pool_free(gcb, sv_pv(sv));
        // A zero sv_len means that no buffer is owned, the same test as above. Left nonzero, it
        // would let later code free memory that is already gone.
        sv_cur(sv) = 0;
        sv_len(sv) = 0;
    }
    // All the old value flags go before SVf_ROK is set, so no stale string or number can be read
    // beside the reference. Set magic runs last, on the finished value.
    sv->flags &= ~SV_VALUE_FLAGS;
    sv_rv(sv) = referent;
    sv->flags |= SVf_ROK;
    pp_set_magic(gcb, sv);
}

// The value a reference constructor refers to, with one reference raised
// for the new reference (a PADTMP value is copied instead).
SV* referent_of(PERLGCB* gcb, SV* sv)
{
    // A type 'y' value stands for an element whose creation was put off. Taking a reference forces
    // it: with targlen set the element is created first, and the body is read again because that
    // call may have changed it. When there is still no target, the reference is to the immortal
    // undef.
    if (sv_type(sv) == SVt_PVLV && static_cast<PVLV*>(sv->any)->type == 'y') {
        PVLV* lv = static_cast<PVLV*>(sv->any);
        if (lv->targlen)
            RUNS(magic_create_deferred_element(gcb, sv));
        lv = static_cast<PVLV*>(sv->any);
        return sv_refinc(lv->targ ? lv->targ : &gcb->sv_undef);
    }
    if (sv_type(sv) == SVt_PVAV) {
        AV* av = sv_as<AV>(sv);
        // Such an array, typically @_, holds elements it does not count. A reference may outlive
        // the call that filled it, so it must own its elements before one is made.
        if (!(av_body(av)->avflags & AVf_REAL) && (av_body(av)->avflags & AVf_REIFY))
            av_make_real(gcb, av);
    } else if (sv->flags & SVs_PADTMP) {
        // The op that owns a PADTMP value writes into it again on its next run, which would change
        // what the reference sees; hence the copy. The copy is already a new value, so its count
        // is not raised again.
        return sv_new_copy(gcb, sv);
    }
    // Once referred to, the value must not pass for a temporary whose buffer an assignment may
    // take over.
    sv->flags &= ~SVs_TEMP;
    return sv_refinc(sv);
}

// The flag test is cheap and spares most values the walk through the magic chain; type 'P' marks a
// tied array or hash.
bool tied(PERLGCB* gcb, SV* sv) { return (sv->flags & SVs_RMG) && mg_find_by_type(gcb, sv, 'P'); }


// Which of the dereference ops runs.
enum class Deref { Glob, Scalar };

}  // namespace

// Pushes the elements of an array in place of sp's slot: fetched one by one
// when the array has magic of the kinds given, else copied as they stand
// (a hole as the immortal undef).
SV** pp_push_elements(PERLGCB* gcb, SV** sp, AV* av, uint32_t fetch_magic)
{
    // The magic is looked at before the count: a tie whose FETCHSIZE
    // untied the array counted elements the array need not hold, which
    // fetches answer as missing.
    bool magic = (av->flags & fetch_magic) != 0;
    // The highest index is -1 for an empty array, which gives a count of 0.
    int32_t count = RUNS(av_highest_index(gcb, av)) + 1;
    // Steps back over the array itself, so the first element lands in its slot. With three
    // elements and the array in slot 7, the results fill slots 7 to 9 and the returned pointer is
    // at 9; with none, it is at 6.
    sp--;
    if (count <= 0)
        return sp;
    sp = pp_extend(gcb, sp, count);
    if (magic) {
        for (int32_t i = 0; i < count; i++) {
            // The final 0 asks for a plain read, so a missing element is not created; a null
            // answer becomes undef on the stack.
            SV** slot = PP_PROTECT(av_fetch_element(gcb, av, i, 0));
            *++sp = slot && *slot ? *slot : &gcb->sv_undef;
        }
    } else {
        // Neither loop raises a reference count: the stack borrows the elements from the array.
        SV** elems = av_body(av)->array;
        for (int32_t i = 0; i < count; i++)
            *++sp = elems[i] ? elems[i] : &gcb->sv_undef;
    }
    return sp;
}

// ---- shared with the other op families ----------------------------------------

SV* pp_reference_to(PERLGCB* gcb, SV* sv)
{
    // The raised count on the referent passes to rv. This runs before rv is allocated, so an error
    // while the referent is being settled leaves no half-built reference behind.
    SV* referent = RUNS(referent_of(gcb, sv));
    SV* rv = sv_new_temporary(gcb);
    sv_upgrade_body(gcb, rv, SVt_RV);
    sv_rv(rv) = referent;
    rv->flags |= SVf_ROK;
    return rv;
}

// Follows overloaded dereferences until a value is reached that can be dereferenced as it stands.
// sv must come in as a reference; the result is one too, since an operator result without SVf_ROK
// is an error. An object without the wanted operator is returned unchanged.
SV* pp_overload_deref(PERLGCB* gcb, SV* sv, int32_t method)
{
    uint32_t steps = 0;
    while (gcb->overload_generation && (sv->flags & SVf_OVERLOAD)) {
        SV* res = RUNS(overload_call_operator(gcb, sv, &gcb->sv_undef, method, AMGf_noright | AMGf_unary));
        if (!res)
            break;
        if (!(res->flags & SVf_ROK))
            fatal_error(gcb, "Overloaded dereference did not return a reference");
        if (res == sv || sv_rv(res) == sv_rv(sv))
            break;
        sv = res;
        // The counter lives across the whole chain, so that objects which keep answering with
        // further objects are counted together.
        overload_chain_step(gcb, &steps, "dereference");
    }
    return sv;
}

// Looks $_ up by name at each call rather than keeping a pointer, so a scalar that has since been
// put in the glob's slot is the one returned.
SV* pp_default_var(PERLGCB* gcb)
{
    GV* gv = RUNS(gv_fetch_by_name(gcb, "_", GV_ADD, SVt_PV));
    return gv_gp(gv)->gp_sv;
}

// Gives a hash its value in scalar context. max is the highest bucket index, so a max of 7 stands
// for 8 buckets. A hash with no bucket in use gets the plain number 0, which keeps an empty hash
// false.
void pp_set_bucket_usage(PERLGCB* gcb, SV* dst, HV* hv)
{
    PVHV* b = hv_body(hv);
    if (b->fill)
        sv_set_formatted(gcb, dst, "%ld/%ld", static_cast<int>(b->fill), static_cast<int>(b->max + 1));
    else
        sv_set_int(gcb, dst, 0);
}

// ---- pads ------------------------------------------------------------------------

OP* pp_stub(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    uint8_t want = op->op_flags & OPf_WANT;
    // The op's own context decides when it is known; otherwise the context of the enclosing call
    // does. Scalar context must leave exactly one value, so undef is pushed; in list and void
    // context the empty parentheses push nothing.
    if (want == OPf_WANT_SCALAR || (want == 0 && cx_gimme(gcb) == CTX_SCALAR)) {
        sp = pp_extend(gcb, sp, 1);
        *++sp = &gcb->sv_undef;
    }
    return next_with(gcb, sp);
}

OP* pp_padav(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_extend(gcb, pp_sp(gcb), 1);
    AV* av = sv_as<AV>(gcb->curpad[op->op_targ]);
    // For a "my" declaration the address of the pad slot is saved, not the array, so that leaving
    // the scope can clear or replace the entry.
    if (op->op_private & OPpLVAL_INTRO)
        save_push_clear_pad_entry(gcb, &gcb->curpad[op->op_targ]);
    *++sp = as_sv(av);
    // The surrounding op wants the array itself, for example to push onto it, so the elements are
    // not spread out.
    if (op->op_flags & OPf_REF)
        return next_with(gcb, sp);
    bool list = pp_wants_list(gcb, op);
    // As the last value of an lvalue sub called for assignment, the array itself is returned so
    // that the caller can assign to it. This has to come before the elements are read.
    if ((op->op_private & OPpMAYBE_LVSUB) && cx_lvalue_sub(gcb)) {
        if (list)
            return next_with(gcb, sp);
        fatal_error(gcb, "Can't return array to lvalue scalar context");
    }
    // The array was pushed first because pp_push_elements overwrites the slot on top. Scalar
    // context instead puts a new temporary with the element count there, the highest index plus
    // one.
    if (list)
        return next_with(gcb, RUNS(pp_push_elements(gcb, sp, av, SVs_GMG | SVs_SMG | SVs_RMG)));
    *sp = sv_make_temporary(gcb, sv_new_from_int(gcb, static_cast<int64_t>(RUNS(av_highest_index(gcb, av))) + 1));
    return next_with(gcb, sp);
}

OP* pp_padhv(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_extend(gcb, pp_sp(gcb), 1);
    HV* hv = sv_as<HV>(gcb->curpad[op->op_targ]);
    *++sp = as_sv(hv);
    if (op->op_private & OPpLVAL_INTRO)
        save_push_clear_pad_entry(gcb, &gcb->curpad[op->op_targ]);
    if (op->op_flags & OPf_REF)
        return next_with(gcb, sp);
    uint8_t gimme = pp_context(gcb, op);
    if ((op->op_private & OPpMAYBE_LVSUB) && cx_lvalue_sub(gcb)) {
        if (gimme == CTX_LIST)
            return next_with(gcb, sp);
        fatal_error(gcb, "Can't return hash to lvalue scalar context");
    }
    // do_keys_values takes the hash from the top of the stored stack, so the local pointer is
    // written back before the call.
    if (gimme == CTX_LIST) {
        pp_put_sp(gcb, sp);
        return do_keys_values(gcb);
    }
    // Only scalar context builds the usage value; in void context the hash simply stays on the
    // stack.
    if (gimme == CTX_SCALAR) {
        SV* usage = sv_new_temporary(gcb);
        RUNS(pp_set_bucket_usage(gcb, usage, hv));
        *sp = usage;
    }
    return next_with(gcb, sp);
}

OP* pp_padany(PERLGCB* gcb) { return die_error(gcb, "NOT IMPL LINE %d", 209); }

// ---- dereference to a glob or a scalar -------------------------------------------

static OP* deref_glob_or_scalar(PERLGCB* gcb, Deref kind)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    GV* gv = nullptr;   // the glob reached, when one was
    const char* what = kind == Deref::Glob ? "a symbol" : "a SCALAR";
    // Each turn settles sv and breaks, returns, or continues after sv has just become a reference.
    // The continue happens after get magic or after creating a glob, and the next turn then takes
    // the reference branch.
    for (;;) {
        if (sv->flags & SVf_ROK) {
            sv = RUNS(pp_overload_deref(gcb, sv, kind == Deref::Glob ? AMG_TO_GV : AMG_TO_SV));
            SV* ref = sv_rv(sv);
            if (kind == Deref::Glob) {
                if (sv_type(ref) == SVt_PVIO) {
                    // A handle alone: a nameless temporary glob holds it.
                    SV* g = sv_new_temporary(gcb);
                    // The nameless glob is a temporary, so it goes away after the statement. Its
                    // gp_io gets a raised count, since the handle is owned by the reference's side
                    // as well.
                    RUNS(gv_convert_to_glob(gcb, sv_as<GV>(g), nullptr, "", 0, 0));
                    gv_gp(sv_as<GV>(g))->gp_io = sv_as<IO>(sv_refinc(ref));
                    gv = sv_as<GV>(g);
                } else if (sv_type(ref) != SVt_PVGV) {
                    return die_error(gcb, "Not a GLOB reference");
                } else {
                    gv = sv_as<GV>(ref);
                }
                sv = as_sv(gv);
            } else {
                // Arrays, hashes and subs are refused; other referents, a glob among them, are
                // taken as the scalar itself. gv stays null on this path, and the localizing step
                // below relies on that.
                uint32_t t = sv_type(ref);
                if (t == SVt_PVAV || t == SVt_PVHV || t == SVt_PVCV)
                    return die_error(gcb, "Not a SCALAR reference");
                sv = ref;
            }
            break;
        }
        if (sv_type(sv) == SVt_PVGV) {
            gv = sv_as<GV>(sv);
            // The scalar slot stands in for the glob, while gv keeps the glob so that "local" can
            // still save the slot.
            if (kind == Deref::Scalar)
                sv = gv_gp(gv)->gp_sv;
            break;
        }
        // The value of a magical scalar is known only after its get magic has run, so the
        // reference test is repeated after it.
        if (sv->flags & SVs_GMG) {
            RUNS(mg_call_get(gcb, sv));
            if (sv->flags & SVf_ROK)
                continue;
        }
        // The immortal undef is shared and must not be turned into a reference, so a glob
        // dereference of it skips this block and goes on to the name lookup.
        if (!sv_ok(sv) && (kind == Deref::Scalar || sv != &gcb->sv_undef)) {
            // An undefined variable used where a handle is needed, as in open(my $fh, ...),
            // receives a reference to a new glob. When op_targ is set, that pad entry holds the
            // name for the glob; otherwise a name is generated in the current package, or in
            // "main" when there is no named one.
            if (kind == Deref::Glob && (op->op_private & OPpDEREF)) {
                GV* fresh;
                if (op->op_targ) {
                    uint64_t len = 0;
                    const char* name = RUNS(sv_text(gcb, gcb->curpad[op->op_targ], &len));
                    fresh = sv_as<GV>(sv_new_undef(gcb, 0));
                    RUNS(gv_convert_to_glob(gcb, fresh, gcb->current_statement->cop_stash, name, static_cast<int32_t>(len), 0));
                } else {
                    HV* stash = gcb->current_statement->cop_stash;
                    const char* pkg = stash && hv_body(stash)->name ? hv_body(stash)->name : "main";
                    fresh = sv_as<GV>(sv_refinc(as_sv(RUNS(gv_new_generated(gcb, pkg)))));
                }
                // fresh carries one count, which the new reference takes over. The next turn of
                // the loop then dereferences sv in the usual way.
                RUNS(make_reference(gcb, sv, as_sv(fresh)));
                continue;
            }
            // Undef is an error under strict refs or where the container itself is wanted. A plain
            // read only warns and yields undef.
            if ((op->op_flags & OPf_REF) || strict_refs(op))
                return die_error(gcb, no_usym, what);
            if (warn_enabled(gcb, WARN_UNINITIALIZED))
                RUNS(warn_uninitialized(gcb));
            *sp = &gcb->sv_undef;
            return next_with(gcb, sp);
        }
        uint64_t len = 0;
        const char* sym = RUNS(sv_text(gcb, sv, &len));
        uint32_t type = kind == Deref::Glob ? SVt_PVGV : SVt_PV;
        // A lookup that must not create the symbol: a name that is not found gives undef, except
        // that special variables are brought into being on first use. This path does not test
        // strict refs.
        if ((op->op_flags & OPf_SPECIAL) && !(op->op_flags & OPf_MOD)) {
            gv = RUNS(gv_fetch_by_name(gcb, sym, 0, type));
            if (!gv && gv_is_special_name(gcb, sym, static_cast<uint32_t>(len)))
                gv = RUNS(gv_fetch_by_name(gcb, sym, GV_ADD, type));
            if (!gv) {
                *sp = &gcb->sv_undef;
                return next_with(gcb, sp);
            }
        } else {
            if (strict_refs(op))
                return die_error(gcb, no_symref, sym, what);
            gv = RUNS(gv_fetch_by_name(gcb, sym, GV_ADD, type));
        }
        sv = kind == Deref::Glob ? as_sv(gv) : gv_gp(gv)->gp_sv;
        break;
    }
    if (kind == Deref::Glob) {
        if (op->op_private & OPpLVAL_INTRO)
            RUNS(save_push_gp(gcb, gv, !(op->op_flags & OPf_SPECIAL)));
    } else if (op->op_flags & OPf_MOD) {
        // The old scalar is saved for the end of the scope and the op goes on with the one that
        // save_push_scalar returns, so later assignments hit the localized value.
        if (op->op_private & OPpLVAL_INTRO) {
            // local of a scalar reached through a reference has no glob to save.
            if (!gv)
                return die_error(gcb, "Can't localize through a reference");
            sv = RUNS(save_push_scalar(gcb, gv));
        } else if (op->op_private & OPpDEREF) {
            // In a chain such as $$x[0] the scalar is about to be dereferenced again; the OPpDEREF
            // bits tell which kind of container an undefined one should become.
            RUNS(elem_autovivify(gcb, sv, op->op_private & OPpDEREF));
        }
    }
    *pp_sp(gcb) = sv;
    return op->op_next;
}

OP* pp_rv2gv(PERLGCB* gcb) { return deref_glob_or_scalar(gcb, Deref::Glob); }
OP* pp_rv2sv(PERLGCB* gcb) { return deref_glob_or_scalar(gcb, Deref::Scalar); }

// The scalar for $#array is made once, kept in the array body and returned again on later calls.
// It holds no count of its own: its '#' magic connects it to the array.
OP* pp_av2arylen(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    AV* av = sv_as<AV>(*sp);
    PVAV* b = av_body(av);
    if (!b->arylen) {
        SV* lv = sv_new_undef(gcb, 0);
        sv_upgrade_body(gcb, lv, SVt_IV);
        sv_add_magic(gcb, lv, as_sv(av), '#', nullptr, 0);
        av_body(av)->arylen = lv;
    }
    *sp = av_body(av)->arylen;
    return next_with(gcb, sp);
}

OP* pp_pos(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    SV* targ = pp_pad_target(gcb, op);
    if (pp_lvalue_use(gcb, op)) {
        if (sv_type(targ) < SVt_PVLV) {
            sv_upgrade_body(gcb, targ, SVt_PVLV);
            sv_add_magic(gcb, targ, nullptr, '.', nullptr, 0);
        }
        PVLV* lv = static_cast<PVLV*>(targ->any);
        lv->type = '.';
        // The new target is stored before the old one is released, because a release may run a
        // destructor, which must not find a pointer to a dying value here.
        if (lv->targ != sv) {
            SV* old = lv->targ;
            lv->targ = sv_refinc(sv);
            RUNS(sv_release(gcb, old));
        }
        *sp = targ;
        return next_with(gcb, sp);
    }
    // The position is the len field of the 'g' magic, where a negative number means that none is
    // set. Reading pos adds no magic; without a position the answer is undef.
    MAGIC* mg = sv_type(sv) >= SVt_PVMG && sv_magic_chain(sv) ? mg_find_by_type(gcb, sv, 'g') : nullptr;
    if (mg && mg->len >= 0) {
        // The stored position counts bytes. For a UTF-8 string outside "use bytes" it is turned
        // into characters: after a two-byte character and one ASCII letter, byte 3 becomes
        // position 2. The array base in force is then added.
        int32_t pos = mg->len;
        if ((sv->flags & SVf_UTF8) && !pp_bytes_hint(gcb))
            pos = RUNS(sv_pos_b2u_known(gcb, sv, mg, pos));
        RUNS(sv_set_int(gcb, targ, static_cast<int64_t>(pos) + gcb->current_statement->cop_arybase));
        *sp = targ;
    } else {
        *sp = &gcb->sv_undef;
    }
    return next_with(gcb, sp);
}

// ---- subs -----------------------------------------------------------------------

OP* pp_rv2cv(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    HV* stash = nullptr;
    GV* gv = nullptr;
    CV* cv = RUNS(sv_to_code(gcb, *sp, &stash, &gv, !(op->op_flags & OPf_SPECIAL)));
    if (cv) {
        // A sub marked CVf_CLONE is only the pattern for a closure, so a copy that captures the
        // present variables is used. As a temporary it is released after the statement unless
        // something keeps it.
        if (static_cast<PVCV*>(cv->any)->cvflags & CVf_CLONE)
            cv = sv_as<CV>(sv_make_temporary(gcb, as_sv(RUNS(cv_clone(gcb, cv)))));
        // The call is to be assigned to, so the sub must carry the lvalue attribute. When cv is
        // the glob's own sub and an AUTOLOAD is found, the attribute is checked on the AUTOLOAD
        // sub instead. A clone made above differs from gp_cv and is checked itself.
        if (op->op_private & OPpLVAL_INTRO) {
            if (gv && gv_gp(gv) && gv_gp(gv)->gp_cv == cv) {
                PVGV* g = gv_body(gv);
                GV* autoload = RUNS(gv_find_autoload(gcb, g->gvstash, g->name, static_cast<uint32_t>(g->namelen), 0));
                if (autoload)
                    cv = gv_gp(autoload)->gp_cv;
            }
            if (!cv || !(static_cast<PVCV*>(cv->any)->cvflags & CVf_LVALUE))
                return die_error(gcb, "Can't modify non-lvalue subroutine call");
        }
    }
    *pp_sp(gcb) = cv ? as_sv(cv) : &gcb->sv_undef;
    return op->op_next;
}

OP* pp_prototype(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    SV* top = *sp;
    SV* ret = &gcb->sv_undef;
    // Seven bytes are the six of "CORE::" and at least one of a name, so the bare prefix is not
    // treated as a builtin.
    if ((top->flags & SVf_POK) && sv_cur(top) >= 7 && std::memcmp(sv_pv(top), "CORE::", 6) == 0) {
        const char* s = sv_pv(top) + 6;
        int64_t len = static_cast<int64_t>(sv_cur(top)) - 6;
        int32_t code = RUNS(keyword_lookup(gcb, s, static_cast<int32_t>(len)));
        if (code == 0)
            return die_error(gcb, "Can't find an opnumber for \"%s\"", s);
        // Only keywords with a negative code get a prototype built here; a positive code leaves
        // ret as undef at this point.
        if (code < 0) {
            int32_t found = -1;
            for (int32_t i = 0; i < OP_max && found < 0; i++) {
                const char* name = gcb->op_name_table[i];
                const char* desc = gcb->op_desc_table[i];
                // An op matches by its name or by its description, and the first match in table
                // order wins.
                if (xk_padcmp64(name, static_cast<int64_t>(std::strlen(name)), s, len) == 0 ||
                    xk_padcmp64(desc, static_cast<int64_t>(std::strlen(desc)), s, len) == 0)
                    found = i;
            }
            if (found < 0)
                return die_error(gcb, "Can't find an opnumber for \"%s\"", s);
            char buf[48];
            int32_t n = 0;
            bool seen_optional = false;
            bool defined = true;
            // The operand kinds are packed in one number, lowest first. Each turn reads one field
            // and shifts it out, and the loop ends when no bits are left.
            for (uint32_t oa = op_args_of(gcb, found) >> OA_OPERAND_SHIFT; oa; oa >>= OA_OPERAND_STEP) {
                if (oa & OA_OPTIONAL) {
                    seen_optional = true;
                    buf[n++] = ';';
                } else if (n && buf[0] == ';' && seen_optional) {
                    defined = false;
                    break;
                }
                uint32_t kind = oa & OA_KIND_MASK;
                if (kind == OA_AVREF || kind == OA_HVREF)
                    buf[n++] = '\\';
                // The kind is an index into this string: 1 gives '$', 4 gives '%' and 5 gives '&'.
                // Operands that must be a real array or hash have had a backslash put in front.
                buf[n++] = "?$@@%&*$"[kind];
            }
            if (defined)
                ret = sv_make_temporary(gcb, sv_new_from_bytes(gcb, buf, static_cast<uint64_t>(n)));
        }
    }
    HV* stash = nullptr;
    GV* gv = nullptr;
    CV* cv = RUNS(sv_to_code(gcb, top, &stash, &gv, 0));
    // A sub keeps its prototype as its own string value. The flag is tested rather than the
    // length, so an empty prototype comes back as an empty string and a sub without one as undef.
    if (cv && (cv->flags & SVf_POK))
        ret = sv_make_temporary(gcb, sv_new_from_bytes(gcb, sv_pv(as_sv(cv)), sv_cur(as_sv(cv))));
    *pp_sp(gcb) = ret;
    return gcb->op->op_next;
}

OP* pp_anoncode(PERLGCB* gcb)
{
    OP* op = gcb->op;
    CV* cv = sv_as<CV>(gcb->curpad[op->op_targ]);
    // Each run of "sub {...}" that captures variables yields a new closure; one without the flag
    // yields the same sub from the pad every time. The code value is pushed bare, not as a
    // reference.
    if (static_cast<PVCV*>(cv->any)->cvflags & CVf_CLONE)
        cv = sv_as<CV>(sv_make_temporary(gcb, as_sv(RUNS(cv_clone(gcb, cv)))));
    SV** sp = pp_extend(gcb, pp_sp(gcb), 1);
    *++sp = as_sv(cv);
    return next_with(gcb, sp);
}

// ---- references ------------------------------------------------------------------

OP* pp_srefgen(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    // The stack pointer is fetched again after the call, because creating a deferred element can
    // run code that moves the stack.
    SV* rv = RUNS(pp_reference_to(gcb, *sp));
    *pp_sp(gcb) = rv;
    return gcb->op->op_next;
}

OP* pp_refgen(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t mark = pop_mark(gcb);
    // In list context each argument is replaced in place by a reference to it. Slots are addressed
    // as arg_base plus an index, not by a saved pointer, so they stay right if the stack moves
    // between two calls.
    if (pp_wants_list(gcb, op)) {
        int32_t n = static_cast<int32_t>(pp_sp(gcb) - (gcb->arg_base + mark));
        // Room for all the temporaries is asked for once, instead of growing the temporaries stack
        // reference by reference.
        tmps_stack_extend(gcb, n);
        for (int32_t i = 1; i <= n; i++) {
            SV* rv = RUNS(pp_reference_to(gcb, gcb->arg_base[mark + i]));
            gcb->arg_base[mark + i] = rv;
        }
        return op->op_next;
    }
    SV** sp = pp_sp(gcb);
    // Scalar context refers to the last argument alone, or to undef when there is none. With the
    // mark at 4 and arguments in slots 5 to 7, the reference to slot 7 ends up in slot 5 and
    // becomes the new top.
    SV* last = sp > gcb->arg_base + mark ? *sp : &gcb->sv_undef;
    SV* rv = RUNS(pp_reference_to(gcb, last));
    gcb->arg_base[mark + 1] = rv;
    pp_put_sp(gcb, gcb->arg_base + mark + 1);
    return op->op_next;
}

OP* pp_ref(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    // Get magic runs before the test, since a tied scalar may only then turn out to hold a
    // reference.
    if (sv)
        RUNS(pp_get_magic(gcb, sv));
    if (!sv || !(sv->flags & SVf_ROK)) {
        *sp = &gcb->sv_no;
        return next_with(gcb, sp);
    }
    // The last argument asks for the class name of a blessed referent in place of its basic type
    // such as ARRAY.
    const char* name = sv_referent_type_name(gcb, sv_rv(sv), 1);
    SV* targ = pp_pad_target(gcb, op);
    RUNS(sv_set_cstring(gcb, targ, name ? name : ""));
    RUNS(pp_set_magic(gcb, targ));
    *sp = targ;
    return next_with(gcb, sp);
}

OP* pp_bless(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    HV* stash;
    if (op_arg_count(op) < 2) {
        // With one argument the class is the package in which the running statement was compiled.
        stash = gcb->current_statement->cop_stash;
    } else {
        // The class name is popped and the stack stored before any code can run, so only the
        // reference remains on top. That same reference is the result of the op.
        SV* ssv = *sp--;
        pp_put_sp(gcb, sp);
        // The class name is read after its own reading and a warning may
        // have run code.
        sv_hold_while_read(gcb, nullptr, &ssv, 1);
        uint64_t len = 0;
        const char* name = RUNS(sv_text(gcb, ssv, &len));
        if (len == 0 && warn_enabled(gcb, WARN_MISC))
            RUNS(category_warning(gcb, WARN_MISC, "Explicit blessing to '' (assuming package main)"));
        // The final 1 creates the package if it does not exist yet, so blessing into an undeclared
        // class works.
        stash = RUNS(gv_stash_by_name_len(gcb, name, static_cast<uint32_t>(len), 1));
    }
    RUNS(sv_bless_referent(gcb, *sp, stash));
    return next_with(gcb, sp);
}

// ---- glob slots --------------------------------------------------------------------

OP* pp_gelem(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    // The slot name is popped; the glob's place below it receives the result.
    SV* namesv = *sp--;
    GV* gv = sv_as<GV>(*sp);
    uint64_t len = 0;
    const char* name = RUNS(sv_text(gcb, namesv, &len));
    auto is = [&](const char* word) {
        return xk_padcmp64(name, static_cast<int64_t>(len), word, static_cast<int64_t>(std::strlen(word))) == 0;
    };
    // A value that is not a glob leaves gp null, which skips the lookup and gives undef, as an
    // empty name does.
    GP* gp = sv_type(as_sv(gv)) == SVt_PVGV ? gv_gp(gv) : nullptr;
    SV* target = nullptr;   // the referent of the result
    SV* result = nullptr;   // or a new value
    if (gp && len) {
        // The first letter narrows the choice to a word or two; is() then compares the full
        // length, so "ARRAYS" matches nothing.
        switch (name[0]) {
        case 'A':
            if (is("ARRAY"))
                target = as_sv(gp->gp_av);
            break;
        case 'C':
            // A nonzero gp_cvgen marks a method cached from a parent class. It is not the glob's
            // own sub, so the slot counts as empty.
            if (is("CODE") && gp->gp_cvgen == 0)
                target = as_sv(gp->gp_cv);
            break;
        case 'F':
            if (is("FILEHANDLE"))
                target = as_sv(gp->gp_io);
            break;
        case 'G':
            if (is("GLOB"))
                target = as_sv(gv);
            break;
        case 'H':
            if (is("HASH"))
                target = as_sv(gp->gp_hv);
            break;
        case 'I':
            if (is("IO"))
                target = as_sv(gp->gp_io);
            break;
        case 'N':
            // NAME and PACKAGE yield new strings, unlike the other words, which yield references.
            // A package without a name gives an empty string.
            if (is("NAME"))
                result = sv_new_from_bytes(gcb, gv_body(gv)->name, gv_body(gv)->namelen);
            break;
        case 'P':
            if (is("PACKAGE")) {
                HV* st = gv_body(gv)->gvstash;
                const char* pkg = st && hv_body(st)->name ? hv_body(st)->name : "";
                result = sv_new_from_cstring(gcb, pkg, 0);
            }
            break;
        case 'S':
            if (is("SCALAR"))
                target = gp->gp_sv;
            break;
        default:
            break;
        }
    }
    // An empty slot leaves target null and so gives undef; nothing is created in the glob by
    // asking.
    if (target)
        result = sv_new_reference(gcb, target);
    *sp = result ? sv_make_temporary(gcb, result) : &gcb->sv_undef;
    return next_with(gcb, sp);
}

// ---- study ------------------------------------------------------------------------

OP* pp_study(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    // The string studied last and still flagged needs no new scan. If its flag was dropped by a
    // change, the tables are rebuilt below.
    if (sv == gcb->study_last) {
        if (sv->flags & SVp_SCREAM) {
            *sp = &gcb->sv_yes;
            return next_with(gcb, sp);
        }
    } else {
        // There is one set of tables, so only one string can count as studied. The old string
        // loses its flag first, or searches would read tables that describe another string, and
        // study_last is cleared before a release that may run code.
        if (SV* old = gcb->study_last) {
            old->flags &= ~SVp_SCREAM;
            gcb->study_last = nullptr;
            RUNS(sv_release(gcb, old));
        }
        gcb->study_last = sv_refinc(sv);
    }
    uint64_t len = 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(RUNS(sv_text(gcb, sv, &len)));
    if (len == 0) {
        *sp = &gcb->sv_no;
        return next_with(gcb, sp);
    }
    if (len > INT32_MAX - len / 4 - 80)
        return die_error(gcb, "do_study: out of memory");
    int32_t pos = static_cast<int32_t>(len);
    if (pos > gcb->study_max || !gcb->study_first || !gcb->study_next) {
        // The first call creates both tables: 256 list heads, one for each byte value, and links
        // for the string plus 80 spare positions.
        if (gcb->study_max < 0 || !gcb->study_first) {
            int32_t max = pos + 80;
            int32_t* first = static_cast<int32_t*>(pool_try_malloc(gcb, 256 * sizeof(int32_t)));
            int32_t* next = static_cast<int32_t*>(pool_try_realloc(gcb, gcb->study_next, static_cast<uint64_t>(max) * sizeof(int32_t)));
            // A successful reallocation has already given up the old block, so the new pointer is
            // kept even when the other allocation failed. study_max is raised only once both have
            // succeeded.
            if (next)
                gcb->study_next = next;
            if (!first || !next) {
                pool_free(gcb, first);
                return die_error(gcb, "do_study: out of memory");
            }
            pool_free(gcb, gcb->study_first);
            gcb->study_first = first;
            gcb->study_max = max;
        } else {
            // Growth adds a quarter to spare repeated reallocations for slightly longer strings:
            // 1000 bytes get 1250 links. The heads table has a fixed size and stays.
            int32_t max = pos + pos / 4;
            int32_t* next = static_cast<int32_t*>(pool_try_realloc(gcb, gcb->study_next, static_cast<uint64_t>(max) * sizeof(int32_t)));
            if (!next)
                return die_error(gcb, "do_study: out of memory");
            gcb->study_next = next;
            gcb->study_max = max;
        }
    }
    int32_t* first = gcb->study_first;
    int32_t* next = gcb->study_next;
    // -1 marks a byte value that has not been met in the string.
    for (int32_t c = 0; c < 256; c++)
        first[c] = -1;
    // Scanning from the end makes first[] finish with the earliest position of each byte, and
    // next[] hold the distance to its following occurrence, or minus the position at the last one.
    // For "abca", first['a'] is 0, next[0] is 3 and next[3] is -3, so a link that is not positive
    // ends a chain.
    while (--pos >= 0) {
        uint8_t ch = s[pos];
        next[pos] = first[ch] >= 0 ? first[ch] - pos : -pos;
        first[ch] = pos;
    }
    sv->flags |= SVp_SCREAM;
    // The pos magic's set hook drops the flag when the string changes; one
    // added here starts with no pos (a value that has one keeps it).
    sv_add_magic(gcb, sv, nullptr, 'g', nullptr, -1);
    *pp_sp(gcb) = &gcb->sv_yes;
    return gcb->op->op_next;
}

// ---- mutators ------------------------------------------------------------------------

OP* pp_schop(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    // do_chop_value puts the removed character into targ, which is the value of the op; the
    // argument itself is shortened.
    RUNS(do_chop_value(gcb, targ, *sp));
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

OP* pp_chop(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t mark = pop_mark(gcb);
    SV* targ = pp_pad_target(gcb, op);
    int32_t last = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base);
    // Each call overwrites targ, so after a list the result comes from the last argument. Indexes
    // are used since a call may move the stack.
    for (int32_t i = mark + 1; i <= last; i++)
        RUNS(do_chop_value(gcb, targ, gcb->arg_base[i]));
    RUNS(pp_set_magic(gcb, targ));
    // All the arguments are dropped and one slot is asked for, since an empty list leaves no slot
    // to reuse.
    SV** sp = pp_extend(gcb, gcb->arg_base + mark, 1);
    *++sp = targ;
    return next_with(gcb, sp);
}

OP* pp_schomp(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* targ = pp_pad_target(gcb, op);
    // Unlike chop, chomp answers with how much was removed, not with what was removed.
    int32_t count = RUNS(do_chomp_value(gcb, *sp));
    RUNS(sv_set_int(gcb, targ, count));
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    return op->op_next;
}

OP* pp_chomp(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t mark = pop_mark(gcb);
    SV* targ = pp_pad_target(gcb, op);
    int64_t count = 0;
    // The counts of all the arguments are added up, so the result is the total for the list; it is
    // 0 when there are no arguments.
    for (int32_t i = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base); i > mark; i--)
        count += RUNS(do_chomp_value(gcb, gcb->arg_base[i]));
    RUNS(sv_set_int(gcb, targ, count));
    RUNS(pp_set_magic(gcb, targ));
    SV** sp = pp_extend(gcb, gcb->arg_base + mark, 1);
    *++sp = targ;
    return next_with(gcb, sp);
}

OP* pp_defined(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    bool defined;
    if (!sv || !sv->any) {
        defined = false;
    } else {
        switch (sv_type(sv)) {
        case SVt_PVAV:
            // An array counts as defined once it has storage or is tied or magical. One that was
            // filled and then emptied but kept its storage is therefore still defined.
            defined = av_body(sv_as<AV>(sv))->max >= 0 || (sv->flags & SVs_GMG) || tied(gcb, sv);
            break;
        case SVt_PVHV:
            // The same rule for hashes: an allocated bucket array is enough, whether or not it
            // holds a key.
            defined = hv_body(sv_as<HV>(sv))->array || (sv->flags & SVs_GMG) || tied(gcb, sv);
            break;
        case SVt_PVCV: {
            PVCV* body = static_cast<PVCV*>(sv->any);
            // A sub is defined when it has a compiled body or a native function; one that is
            // merely declared has neither.
            defined = body->root || body->xsub;
            break;
        }
        default:
            // Get magic comes first so that the test sees the current value of a tied or otherwise
            // magical scalar.
            RUNS(pp_get_magic(gcb, sv));
            defined = sv_ok(sv);
            break;
        }
    }
    *pp_sp(gcb) = pp_bool(gcb, defined);
    return gcb->op->op_next;
}

OP* pp_undef(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    // Without an argument undef is just a value, so it is pushed. With one, the argument's slot is
    // reused for the result at the end.
    if (!op->op_private) {
        sp = pp_extend(gcb, sp, 1);
        *++sp = &gcb->sv_undef;
        return next_with(gcb, sp);
    }
    SV* sv = *sp;
    if (!sv) {
        *sp = &gcb->sv_undef;
        return next_with(gcb, sp);
    }
    // This has to precede the switch: the default case below only clears flags and does not
    // release a referent, so a value with SVf_ROK must pass through here first.
    if (sv->flags & (SVf_UTF8 | SVf_READONLY | SVf_FAKE | SVf_ROK))
        RUNS(sv_make_modifiable(gcb, sv));
    switch (sv_type(sv)) {
    case SVt_NULL:
        break;
    // For arrays and hashes only the storage is freed; the container itself stays, so references
    // to it remain good.
    case SVt_PVAV:
        RUNS(av_free_storage(gcb, sv_as<AV>(sv)));
        break;
    case SVt_PVHV:
        RUNS(hv_free_storage(gcb, sv_as<HV>(sv)));
        break;
    case SVt_PVCV:
    case SVt_PVFM: {
        CV* cv = sv_as<CV>(sv);
        PVCV* body = static_cast<PVCV*>(sv->any);
        // The warning is given before cv_undefine, while the constant and the name can still be
        // read.
        if (sv_type(sv) == SVt_PVCV && warn_enabled(gcb, WARN_MISC) && cv_const_value(gcb, cv)) {
            const char* name = "(anonymous)";
            if (!(body->cvflags & CVf_ANON) && body->gv)
                name = gv_body(body->gv)->name;
            RUNS(category_warning(gcb, WARN_MISC, "Constant subroutine %s undefined", name));
        }
        // The sub keeps its name. The glob is held for the statement: code
        // that the undefining runs (a destructor of a value the sub's pad
        // held) may delete it from its package meanwhile.
        GV* gv = body->gv;
        if (gv)
            sv_make_temporary(gcb, sv_refinc(as_sv(gv)));
        RUNS(cv_undefine(gcb, cv));
        // The body is read again from sv->any after the undefining, and the glob saved above is
        // put back as the sub's name.
        cv_name_glob(static_cast<PVCV*>(sv->any), gv);
        break;
    }
    case SVt_PVGV:
        // SVf_FAKE marks a scalar that merely holds a copy of a glob, so it is undefined like any
        // scalar, by assignment.
        if (sv->flags & SVf_FAKE) {
            RUNS(sv_assign(gcb, sv, &gcb->sv_undef));
            RUNS(pp_set_magic(gcb, sv));
        } else {
            GV* gv = sv_as<GV>(sv);
            // A real glob gets a new gp with one owner, a fresh scalar and itself as gp_egv. The
            // old gp is not emptied in place, because aliased globs may share it.
            GP* gp = gp_new(gcb);
            gp->gp_refcnt = 1;
            gp->gp_sv = sv_new_undef(gcb, 0);
            gp->gp_line = gcb->current_statement ? gcb->current_statement->cop_line : 0;
            gp->gp_egv = gv;
            RUNS(gp_replace(gcb, gv, gp));
            gv_body(gv)->gvflags |= GVf_MULTI;
        }
        break;
    default:
        // A nonzero sv_len shows that the scalar owns its buffer; only then is it freed. The
        // offset is undone first so that the pointer given back is the one that was allocated.
        if (sv_type(sv) >= SVt_PV && sv_pv(sv) && sv_len(sv)) {
            if (sv->flags & SVf_OOK)
                sv_undo_offset(gcb, sv);
            pool_free(gcb, sv_pv(sv));
            sv_pv(sv) = nullptr;
            sv_len(sv) = 0;
            sv_cur(sv) = 0;
        }
        // Clearing the flags is what makes the scalar undefined. Set magic follows, so that a tied
        // variable learns of it.
        sv->flags &= ~SV_VALUE_FLAGS;
        RUNS(pp_set_magic(gcb, sv));
        break;
    }
    *pp_sp(gcb) = &gcb->sv_undef;
    return op->op_next;
}

// ---- decrement and post-increment ------------------------------------------------------

namespace {

enum class Step { PreDec, PostInc, PostDec };

OP* step(PERLGCB* gcb, Step kind)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    // Besides read-only values this refuses the types above SVt_PVLV, such as arrays, hashes and
    // subs, which have no number to step.
    if ((sv->flags & SVf_READONLY) || sv_type(sv) > SVt_PVLV)
        return die_error(gcb, no_modify);
    SV* targ = nullptr;
    if (kind != Step::PreDec) {
        // The post forms return the old value, so it is copied to the pad target before sv
        // changes. The pre form leaves sv itself on the stack as the result.
        targ = pp_pad_target(gcb, op);
        RUNS(sv_assign(gcb, targ, sv));
    }
    if (kind == Step::PostInc)
        RUNS(sv_increment_fast(gcb, sv));
    else
        RUNS(sv_decrement_fast(gcb, sv));
    // Set magic runs after the change and on the variable, not on the copy, so a tied variable
    // stores the new value.
    RUNS(pp_set_magic(gcb, sv));
    if (targ) {
        // An undefined variable gives 0 from $x++ but undef from $x--, so only the increment
        // replaces an undefined copy.
        if (kind == Step::PostInc && !sv_ok(targ))
            RUNS(sv_set_int(gcb, targ, 0));
        *sp = targ;
    }
    return op->op_next;
}

}  // namespace

OP* pp_predec(PERLGCB* gcb) { return step(gcb, Step::PreDec); }
OP* pp_postinc(PERLGCB* gcb) { return step(gcb, Step::PostInc); }
OP* pp_postdec(PERLGCB* gcb) { return step(gcb, Step::PostDec); }
