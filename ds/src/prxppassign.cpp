// Run-time functions of the array and hash dereferences, list assignment
// and print.
#include <cstring>

#include "prxav.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxlibc.h"
#include "prxpp.h"
#include "prxscope.h"

namespace {

// Warning category of I/O misuse.

// Delayed changes of the process ids by a list assignment (delayed_ids).
enum : int32_t {
    DM_UID = 0x03,     // real and effective user id
    DM_GID = 0x30,     // real and effective group id
    // Set alone when pp_aassign starts, so any other bit in delayed_ids means that an id variable
    // was assigned during the statement.
    DM_DELAY = 0x100,  // set magic of the id variables only records its bit
};

OP* next_with(PERLGCB* gcb, SV** sp)
{
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

// ---- array and hash dereference ------------------------------------------------

enum class Agg { Array, Hash };

// Works in two stages: the loop finds the aggregate from a reference, the aggregate itself, a glob
// or a symbol name, and the code after it delivers the container, its contents or a scalar
// summary, as the op's flags and context ask.
OP* deref_aggregate(PERLGCB* gcb, Agg kind)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* sv = *sp;
    bool is_array = kind == Agg::Array;
    const char* an = is_array ? "an ARRAY" : "a HASH";
    bool list = pp_wants_list(gcb, op);
    SV* agg = nullptr;
    // A second pass happens only when get magic turns the operand into a reference; every other
    // path breaks out or returns.
    for (;;) {
        if (sv->flags & SVf_ROK) {
            // An overloaded object may supply another reference, so the type check below looks at
            // what that one points to.
            sv = RUNS(pp_overload_deref(gcb, sv, is_array ? AMG_TO_AV : AMG_TO_HV));
            agg = sv_rv(sv);
            uint32_t t = sv_type(agg);
            // A hash dereference also accepts an array, which is then treated as a pseudo-hash.
            if (is_array ? t != SVt_PVAV : (t != SVt_PVHV && t != SVt_PVAV))
                return die_error(gcb, is_array ? "Not an ARRAY reference" : "Not a HASH reference");
            break;
        }
        uint32_t t = sv_type(sv);
        if (t == SVt_PVAV || (!is_array && t == SVt_PVHV)) {
            agg = sv;
            break;
        }
        GV* gv;
        if (t == SVt_PVGV) {
            gv = sv_as<GV>(sv);
        } else {
            // The fetch must come before the tests for a reference and for an undefined value,
            // since it determines both.
            if (sv->flags & SVs_GMG) {
                RUNS(mg_call_get(gcb, sv));
                if (sv->flags & SVf_ROK)
                    continue;
            }
            // Undefined is an error under strict refs or when the container itself is wanted.
            // Otherwise it reads as an empty list, by dropping the operand, or as undef in scalar
            // context.
            if (!sv_ok(sv)) {
                if ((op->op_flags & OPf_REF) || (op->op_private & OPpHINT_STRICT_REFS))
                    return die_error(gcb, "Can't use an undefined value as %s reference", an);
                if (warn_enabled(gcb, WARN_UNINITIALIZED))
                    RUNS(warn_uninitialized(gcb));
                if (list)
                    return next_with(gcb, sp - 1);
                *sp = &gcb->sv_undef;
                return next_with(gcb, sp);
            }
            uint64_t len = 0;
            const char* sym = RUNS(sv_text(gcb, sv, &len));
            uint32_t type = is_array ? SVt_PVAV : SVt_PVHV;
            // This form looks the name up without creating it, so merely asking about an unknown
            // variable adds no symbol. Special names are the exception and are created on demand.
            if ((op->op_flags & OPf_SPECIAL) && !(op->op_flags & OPf_MOD)) {
                gv = RUNS(gv_fetch_by_name(gcb, sym, 0, type));
                if (!gv && gv_is_special_name(gcb, sym, static_cast<uint32_t>(len)))
                    gv = RUNS(gv_fetch_by_name(gcb, sym, GV_ADD, type));
                if (!gv) {
                    if (list)
                        return next_with(gcb, sp - 1);
                    *sp = &gcb->sv_undef;
                    return next_with(gcb, sp);
                }
            } else {
                // Only this branch refuses names under strict refs. The message shows at most 32
                // bytes of the name.
                if (op->op_private & OPpHINT_STRICT_REFS)
                    return die_error(gcb, "Can't use string (\"%.32s\") as %s ref while \"strict refs\" in use", sym,
                                     an);
                gv = RUNS(gv_fetch_by_name(gcb, sym, GV_ADD, type));
            }
        }
        if (is_array) {
            RUNS(gv_ensure_array(gcb, gv));
            // With OPpLVAL_INTRO the result of save_push_array is used, which lets local work on a
            // fresh array; otherwise the glob's current one is taken. The ensure call before it
            // means gp_av is there to be read.
            agg = op->op_private & OPpLVAL_INTRO ? as_sv(RUNS(save_push_array(gcb, gv))) : as_sv(gv_gp(gv)->gp_av);
        } else {
            RUNS(gv_ensure_hash(gcb, gv));
            agg = op->op_private & OPpLVAL_INTRO ? as_sv(RUNS(save_push_hash(gcb, gv))) : as_sv(gv_gp(gv)->gp_hv);
        }
        break;
    }
    // The fetches, overload calls and lookups above can run program text that moves the stack, so
    // the pointer is read again.
    sp = pp_sp(gcb);
    // The op's user wants the container itself, for example as the left side of pp_aassign, so
    // nothing is flattened or counted.
    if (op->op_flags & OPf_REF) {
        *sp = agg;
        return next_with(gcb, sp);
    }
    // An lvalue subroutine returning the aggregate must also pass on the container; there is no
    // such container for scalar context, hence the fatal error.
    if ((op->op_private & OPpMAYBE_LVSUB) && cx_lvalue_sub(gcb)) {
        if (!list)
            fatal_error(gcb, is_array ? "Can't return array to lvalue scalar context"
                                      : "Can't return hash to lvalue scalar context");
        *sp = agg;
        return next_with(gcb, sp);
    }
    if (is_array) {
        AV* av = sv_as<AV>(agg);
        if (list)
            return next_with(gcb, RUNS(pp_push_elements(gcb, sp, av, SVs_RMG)));
        SV* targ = pp_pad_target(gcb, op);
        // The count is the highest index plus one, so an empty array, whose highest index is -1,
        // gives 0.
        RUNS(sv_set_int(gcb, targ, av_highest_index(gcb, av) + 1));
        RUNS(pp_set_magic(gcb, targ));
        *sp = targ;
        return next_with(gcb, sp);
    }
    if (list) {
        *sp = agg;
        // do_keys_values takes the hash from the stack, so the slot and the stack pointer must be
        // in place before the call.
        pp_put_sp(gcb, sp);
        return do_keys_values(gcb);
    }
    // For a pseudo-hash the bucket usage is that of the hash mapping field names to positions, as
    // the array has no buckets of its own.
    HV* hv = sv_type(agg) == SVt_PVAV ? RUNS(pseudohash_field_map(gcb, sv_as<AV>(agg))) : sv_as<HV>(agg);
    SV* targ = pp_pad_target(gcb, op);
    RUNS(pp_set_bucket_usage(gcb, targ, hv));
    RUNS(pp_set_magic(gcb, targ));
    *pp_sp(gcb) = targ;
    // The result was written through a fresh pp_sp because the calls above may have moved the
    // stack; the depth is unchanged, so nothing needs publishing.
    return op->op_next;
}

// ---- list assignment ------------------------------------------------------------

// The op of the left-hand item at index (0 the first): the left list's kids
// past its leading pushmark.
OP* left_item_op(OP* op, int64_t index)
{
    OP* left = op_last_kid(op);
    OP* kid = op_has_kids(left) ? op_first_kid(left) : nullptr;
    // The loop takes index + 1 steps, the first of them over the pushmark. It stops with null when
    // the list has fewer kids or none.
    for (int64_t i = 0; kid && i <= index; i++)
        kid = kid->op_sibling;
    return kid;
}

// Stores a value into a magical aggregate's new element: set magic on it,
// and a value the store did not keep becomes temporary.
void after_store(PERLGCB* gcb, bool magic, bool stored, SV* value)
{
    if (magic)
        RUNS(pp_set_magic(gcb, value));
    if (!stored)
        sv_make_temporary(gcb, value);
}

// The odd element of a hash (or pseudo-hash) assignment: warned about and
// stored as a key with an undefined value.
void store_odd_element(PERLGCB* gcb, SV* container, SV** relem, SV** firstrelem)
{
    SV* key = *relem;
    if (!key)
        return;
    if (warn_enabled(gcb, WARN_MISC)) {
        uint32_t t = (key->flags & SVf_ROK) ? sv_type(sv_rv(key)) : 0;
        // A reference to an array or hash in first place suggests braces or brackets used for
        // parentheses, as in %h = {...}, and gets the more specific warning.
        if (relem == firstrelem && (t == SVt_PVAV || t == SVt_PVHV))
            RUNS(category_warning(gcb, WARN_MISC, "Reference found where even-sized list expected"));
        else
            RUNS(category_warning(gcb, WARN_MISC, "Odd number of elements in hash assignment"));
    }
    bool magic = (container->flags & (SVs_GMG | SVs_SMG | SVs_RMG)) != 0;
    // The two containers differ in ownership: this value is a temporary, so a successful store
    // needs its own reference, while the hash branch creates a value whose one reference the store
    // takes over.
    if (sv_type(container) == SVt_PVAV) {
        SV* value = sv_new_temporary(gcb);
        if (RUNS(pseudohash_store(gcb, sv_as<AV>(container), key, value, 0)))
            sv_refinc(value);
        if (magic)
            RUNS(pp_set_magic(gcb, value));
    } else {
        SV* value = sv_new_undef(gcb, 0);
        bool stored = RUNS(hv_store_sv(gcb, sv_as<HV>(container), key, value, 0)) != nullptr;
        RUNS(after_store(gcb, magic, stored, value));
    }
    // Taint from this element must not spread to whatever is assigned next.
    gcb->tainted = 0;
}

// Applies the id changes a list assignment delayed. The delay ends first,
// so that an error leaves the id variables acting at once again; returns
// null, or die_error's result.
OP* apply_delayed_ids(PERLGCB* gcb)
{
    int32_t delayed = gcb->delayed_ids;
    gcb->delayed_ids = 0;
    if (delayed & DM_UID) {
        // Real and effective ids can only be set together here, so an assignment that leaves them
        // different is refused.
        if (gcb->uid != gcb->euid)
            return die_error(gcb, "No setreuid available");
        prx_setuid(gcb->uid);
        // Both fields are reloaded through prx_getid, not left at the values the program assigned.
        gcb->uid = prx_getid();
        gcb->euid = prx_getid();
    }
    if (delayed & DM_GID) {
        if (gcb->gid != gcb->egid)
            return die_error(gcb, "No setregid available");
        prx_setgid(gcb->gid);
        gcb->gid = prx_getid();
        gcb->egid = prx_getid();
    }
    // A nonzero real user id with a differing effective user or group id turns taint checks on.
    // Nothing here turns them off again.
    if (gcb->uid && (gcb->euid != gcb->uid || gcb->egid != gcb->gid))
        gcb->tainting = 1;
    return nullptr;
}

}  // namespace

OP* pp_rv2av(PERLGCB* gcb) { return deref_aggregate(gcb, Agg::Array); }
OP* pp_rv2hv(PERLGCB* gcb) { return deref_aggregate(gcb, Agg::Hash); }

OP* pp_aassign(PERLGCB* gcb)
{
    OP* op = gcb->op;
    // Stack indexes: right-hand values in [firstr, lastr], lvalues in [firstl, lastl].
    int32_t lastl = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base);
    // The upper mark separates the two lists and the lower one precedes the right list. For ($a,
    // $b) = (1, 2, 3) with marks at 3 and 0, the values are at 1 to 3 and the lvalues at 4 and 5.
    int32_t lastr = pop_mark(gcb);
    int32_t firstr = pop_mark(gcb) + 1;
    int32_t firstl = lastr + 1;
    SV** base = gcb->arg_base;
    gcb->delayed_ids = DM_DELAY;

    // A right-hand value whose reading runs program text (a tied fetch, an
    // overloaded key) may drop the last reference to a value waiting on the
    // stack on either side: all are held for the statement, and the
    // right-hand ones are read once before any is assigned.
    if (sv_hold_while_read(gcb, nullptr, base + firstr, lastr - firstr + 1)) {
        // The left side is held only when reading the right side may run program text, which is
        // what the test above reports.
        tmps_hold(gcb, base + firstl, lastl - firstl + 1);
        RUNS(sv_read_each_once(gcb, base + firstr, lastr - firstr + 1, ReadOnce::value));
    }

    // The same variable may occur on both sides. In ($a, $b) = ($b, $a) the first assignment would
    // change a value the second still needs, so every right-hand value is copied first.
    if (op->op_private & OPpASSIGN_COMMON) {
        tmps_stack_extend(gcb, lastr - firstr + 1);
        for (int32_t r = firstr; r <= lastr; r++) {
            gcb->tainted = 0;
            base[r] = RUNS(sv_new_temporary_copy(gcb, base[r]));
        }
    }

    // One cursor runs through the right-hand values for all left items. An array or hash takes
    // everything that remains and leaves the cursor past lastr, so later scalars become undefined
    // and later aggregates empty.
    int32_t relem = firstr;
    bool aggregate = false;
    for (int32_t l = firstl; l <= lastl; l++) {
        gcb->tainted = 0;
        SV* sv = base[l];
        switch (sv_type(sv)) {
        case SVt_PVAV: {
            aggregate = true;
            AV* ary = sv_as<AV>(sv);
            bool magic = (sv->flags & (SVs_GMG | SVs_SMG | SVs_RMG)) != 0;
            // An array reached through a hash dereference is a pseudo-hash, and only the op tells
            // the two apart. The private bit avoids searching the left list when no hash is
            // assigned.
            OP* item = (op->op_private & OPpASSIGN_HASH) ? left_item_op(op, l - firstl) : nullptr;
            if (item && item->op_type == OP_RV2HV) {
                // Element 0 holds the field map of a pseudo-hash and must survive, so the array is
                // cut back to that one element instead of being emptied.
                if (RUNS(av_highest_index(gcb, ary)) > 0)
                    RUNS(av_set_highest_index(gcb, ary, 0));
                // The loop needs a key and a value, so with three values it stores one pair and
                // leaves the last for store_odd_element.
                for (; relem < lastr; relem += 2) {
                    SV* value = sv_new_temporary(gcb);
                    RUNS(sv_assign(gcb, value, base[relem + 1]));
                    base[relem + 1] = value;
                    // The value is a temporary with its own release pending, so the array needs a
                    // reference of its own once it keeps it.
                    if (RUNS(pseudohash_store(gcb, ary, base[relem], value, 0)))
                        sv_refinc(value);
                    if (magic)
                        RUNS(pp_set_magic(gcb, value));
                    gcb->tainted = 0;
                }
                if (relem == lastr)
                    RUNS(store_odd_element(gcb, sv, base + relem, base + firstr));
                relem = lastr + 1;
                break;
            }
            // The array is emptied before the values are read, so elements of this same array on
            // the right survive only through the copies made under OPpASSIGN_COMMON.
            RUNS(av_remove_all(gcb, ary));
            // Growing once to the final highest index avoids repeated growth: three remaining
            // values need index 2.
            if (lastr >= relem)
                RUNS(av_grow_to_index(gcb, ary, lastr - relem));
            for (int32_t i = 0; relem <= lastr; i++, relem++) {
                SV* value = sv_new_undef(gcb, 0);
                if (base[relem])
                    RUNS(sv_assign(gcb, value, base[relem]));
                // The slot now holds the new element, so the list result refers to what is in the
                // array and not to the source value.
                base[relem] = value;
                bool stored = RUNS(av_store_element(gcb, ary, i, value)) != nullptr;
                RUNS(after_store(gcb, magic, stored, value));
                gcb->tainted = 0;
            }
            break;
        }
        case SVt_PVHV: {
            aggregate = true;
            HV* hash = sv_as<HV>(sv);
            bool magic = (sv->flags & (SVs_GMG | SVs_SMG | SVs_RMG)) != 0;
            RUNS(hv_remove_all(gcb, hash));
            while (relem < lastr) {
                // A null slot is used as the empty key. When a key occurs twice, the later pair is
                // stored last and wins.
                SV* key = base[relem] ? base[relem] : &gcb->sv_no;
                relem++;
                SV* value = sv_new_undef(gcb, 0);
                if (base[relem])
                    RUNS(sv_assign(gcb, value, base[relem]));
                base[relem++] = value;
                bool stored = RUNS(hv_store_sv(gcb, hash, key, value, 0)) != nullptr;
                RUNS(after_store(gcb, magic, stored, value));
                gcb->tainted = 0;
            }
            if (relem == lastr) {
                RUNS(store_odd_element(gcb, sv, base + relem, base + firstr));
                relem++;
            }
            break;
        }
        default:
            // A constant such as undef in the left list is a placeholder: it uses up one
            // right-hand value without storing it.
            if (sv_is_immortal(gcb, sv)) {
                if (relem <= lastr)
                    relem++;
                break;
            }
            if (relem <= lastr) {
                RUNS(sv_assign(gcb, sv, base[relem]));
                // The slot now holds the variable assigned to, so the result in list context
                // consists of lvalues.
                base[relem++] = sv;
            } else {
                RUNS(sv_assign(gcb, sv, &gcb->sv_undef));
            }
            // For the id variables this set magic just records a bit while the delay is on; the
            // change itself waits until all left items are done.
            RUNS(pp_set_magic(gcb, sv));
            break;
        }
        // Assigning may run program text that moves the stack, so the base is read again for the
        // next item. The positions are kept as indexes and stay valid.
        base = gcb->arg_base;
    }

    if (gcb->delayed_ids & ~DM_DELAY) {
        if (OP* resume = RUNS(apply_delayed_ids(gcb)))
            return resume;
    }
    gcb->delayed_ids = 0;

    switch (pp_context(gcb, op)) {
    case CTX_VOID:
        return next_with(gcb, base + firstr - 1);
    case CTX_SCALAR: {
        SV* targ = pp_pad_target(gcb, op);
        // In scalar context the answer is the number of right-hand values, whether or not they
        // found a variable: ($a, $b) = (1, 2, 3) gives 3.
        RUNS(sv_set_int(gcb, targ, lastr - firstr + 1));
        RUNS(pp_set_magic(gcb, targ));
        base[firstr] = targ;
        return next_with(gcb, base + firstr);
    }
    default: {
        // With an aggregate the result covers the right-hand slots, otherwise it has one entry per
        // left item. In ($a, $b, $c) = (7), slot 1 already holds $a, and the loop moves $b and $c
        // from slots 3 and 4 down to 2 and 3.
        int32_t top = aggregate ? lastr : firstr + (lastl - firstl);
        int32_t l = firstl + (relem - firstr);
        for (int32_t r = relem; r <= top; r++)
            base[r] = l <= lastl ? base[l++] : &gcb->sv_undef;
        return next_with(gcb, base + top);
    }
    }
}

// ---- print -------------------------------------------------------------------------

OP* pp_print(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t origmark = pop_mark(gcb);
    int32_t mark = origmark;
    SV** sp = pp_sp(gcb);
    // An explicit handle is the first entry above the mark, so mark moves past it and the items
    // start at mark + 1 in both forms.
    SV* handle = (op->op_flags & OPf_STACKED) ? gcb->arg_base[++mark] : as_sv(gcb->default_output_glob);
    GV* gv = handle && sv_is_glob(handle) ? sv_as<GV>(handle) : nullptr;
    IO* io = gv && gv_gp(gv) ? gv_gp(gv)->gp_io : nullptr;

    // A tied handle: its PRINT method gets the tie object and the items.
    SV* tied = nullptr;
    MAGIC* mg = nullptr;
    if (gv && (handle->flags & SVs_RMG) && (mg = mg_find_by_type(gcb, handle, 'q')))
        tied = handle;
    // When the glob has no I/O part, the tie is also looked for on the glob named in gp_egv.
    if (!tied && gv && !io) {
        GV* egv = gv_gp(gv) ? gv_gp(gv)->gp_egv : nullptr;
        if (egv && (as_sv(egv)->flags & SVs_RMG) && (mg = mg_find_by_type(gcb, as_sv(egv), 'q')))
            tied = as_sv(egv);
    }
    if (tied) {
        // Without an explicit handle there is no slot for the tie object, so the items move up by
        // one. With one, the object simply replaces the handle.
        if (mark == origmark) {
            sp = pp_extend(gcb, sp, 1);
            SV** first = gcb->arg_base + origmark + 1;
            std::memmove(first + 1, first, static_cast<size_t>(sp - first + 1) * sizeof(SV*));
            sp++;
            pp_put_sp(gcb, sp);
        }
        SV* obj = tie_object(gcb, tied, mg);
        gcb->arg_base[origmark + 1] = obj;
        // The method call needs its own mark just below the object, since the one for this op was
        // popped at the start.
        push_mark(gcb, gcb->arg_base + origmark);
        scope_enter(gcb);
        RUNS(interp_call_method_by_name(gcb, "PRINT", 0));
        RUNS(scope_leave(gcb));
        // The method's answer is moved down to the first slot above the original mark, which drops
        // whatever else is on the stack.
        SV* result = *pp_sp(gcb);
        gcb->arg_base[origmark + 1] = result;
        return next_with(gcb, gcb->arg_base + origmark + 1);
    }

    bool ok = false;
    PrxStream stream = io ? io_body(io)->ofp : 0;
    if (!io) {
        if (warn_enabled(gcb, WARN_UNOPENED) || warn_enabled(gcb, WARN_CLOSED))
            RUNS(warn_bad_filehandle(gcb, gv, nullptr, op->op_type));
        gcb->errno_cell = 2;
    } else if (!stream) {
        // An input stream without an output one means that the handle was opened for reading,
        // which gets its own warning.
        if (io_body(io)->ifp) {
            if (warn_enabled(gcb, WARN_IO) || warn_enabled(gcb, WARN_CLOSED)) {
                SV* name = sv_new_temporary(gcb);
                RUNS(gv_qualified_name(gcb, name, gv, nullptr, 0));
                uint64_t len = 0;
                const char* text = RUNS(sv_text(gcb, name, &len));
                if (len)
                    RUNS(category_warning(gcb, WARN_IO, "Filehandle %s opened only for input", text));
                else
                    RUNS(category_warning(gcb, WARN_IO, "Filehandle opened only for input"));
            }
        } else if (warn_enabled(gcb, WARN_UNOPENED) || warn_enabled(gcb, WARN_CLOSED)) {
            RUNS(warn_bad_filehandle(gcb, gv, io, op->op_type));
        }
        gcb->errno_cell = 2;
    } else {
        ok = true;
        int32_t top = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base);
        // Items are reached through arg_base each time, because printing a value may run program
        // text and move the stack. The loop stops at the first failed write.
        for (int32_t i = mark + 1; ok && i <= top; i++) {
            if (!RUNS(do_print_value(gcb, gcb->arg_base[i], stream))) {
                ok = false;
            } else if (i < top && gcb->output_field_sep && gcb->output_field_sep_len) {
                // The separator goes between items and not after the last, so three items get two
                // of them.
                uint32_t n = static_cast<uint32_t>(gcb->output_field_sep_len);
                // A zero return means nothing was written; the error flag also catches a write
                // that stopped partway.
                if (prx_fwrite(gcb->output_field_sep, 1, n, stream) == 0 || prx_ferror(stream))
                    ok = false;
            }
        }
        // The record separator is written once, after all items have gone out without error, and
        // even when there were none.
        if (ok && gcb->output_record_sep && gcb->output_record_sep_len) {
            uint32_t n = static_cast<uint32_t>(gcb->output_record_sep_len);
            if (prx_fwrite(gcb->output_record_sep, 1, n, stream) == 0 || prx_ferror(stream))
                ok = false;
        }
        // The flush substitute answers 0; -1 would be a failure.
        if (ok && (io_body(io)->ioflags & IOf_FLUSH) && prx_return_zero(stream) == -1)
            ok = false;
    }
    // The stack is cut back to the mark in one step. Room for the answer is requested because a
    // print without handle or items leaves no slot to reuse.
    sp = pp_extend(gcb, gcb->arg_base + origmark, 1);
    *++sp = ok ? &gcb->sv_yes : &gcb->sv_undef;
    return next_with(gcb, sp);
}
