// Run-time functions of the array and hash built-ins: slices, each, keys
// and values, delete and exists, lists and list slices, the anonymous
// constructors, splice, push, pop, shift, unshift, reverse, the hash
// element, lock and the per-thread variable.
#include <cstring>

#include "prxav.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxpool.h"
#include "prxpp.h"
#include "prxscope.h"
#include "prxutf8.h"

namespace {

const char no_aelem[] = "Modification of non-creatable array value attempted, subscript %d";
const char no_helem[] = "Modification of non-creatable hash value attempted, subscript \"%s\"";
const char no_hash[] = "Not a HASH reference";

OP* next_with(PERLGCB* gcb, SV** sp)
{
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

int32_t arybase(PERLGCB* gcb) { return gcb->current_statement ? gcb->current_statement->cop_arybase : 0; }

// The tie record of a tied array or hash, or null.
MAGIC* tie_record(PERLGCB* gcb, SV* sv)
{
    return (sv->flags & SVs_RMG) ? mg_find_by_type(gcb, sv, 'P') : nullptr;
}

const char* key_text(PERLGCB* gcb, SV* key)
{
    uint64_t len = 0;
    return sv_text(gcb, key, &len);
}

// Outside list context only the last item stays, in the mark's slot (the
// immortal undef when the list is empty).
OP* last_of_list(PERLGCB* gcb, int32_t mark, SV** sp)
{
    SV* last = sp > gcb->arg_base + mark ? *sp : &gcb->sv_undef;
    sp = gcb->arg_base + mark + 1;
    *sp = last;
    return next_with(gcb, sp);
}

// Calls a tied array's method on the marked list whose first item (the
// array, at mark + 1) is replaced by the tie object; the results are left
// above the mark.
void call_tied_method(PERLGCB* gcb, int32_t mark, SV* av, MAGIC* mg, const char* method, int32_t flags)
{
    gcb->arg_base[mark + 1] = tie_object(gcb, av, mg);
    push_mark(gcb, gcb->arg_base + mark);
    scope_enter(gcb);
    RUNS(interp_call_method_by_name(gcb, method, flags));
    scope_leave(gcb);
}

// The call flags of an op's context.
int32_t call_flags_of(uint8_t gimme) { return gimme == CTX_LIST ? 1 : gimme == CTX_VOID ? 128 : 0; }

// The element count of an array into the target, which becomes the result.
// A push or unshift of a statement of its own (void context) leaves nothing,
// unless counting runs code (a tied array's FETCHSIZE), which it still does.
OP* push_count(PERLGCB* gcb, int32_t mark, AV* av)
{
    if ((gcb->op->op_flags & OPf_WANT) == OPf_WANT_VOID && !(av->flags & SVs_RMG))
        return next_with(gcb, gcb->arg_base + mark);
    SV* targ = pp_pad_target(gcb, gcb->op);
    RUNS(sv_set_int(gcb, targ, static_cast<int64_t>(av_highest_index(gcb, av)) + 1));
    RUNS(pp_set_magic(gcb, targ));
    SV** sp = pp_extend(gcb, gcb->arg_base + mark, 1);
    *++sp = targ;
    return next_with(gcb, sp);
}

// A removed element: a temporary when the array owned it.
SV* removed(PERLGCB* gcb, AV* av, SV* sv)
{
    if (!sv)
        return &gcb->sv_undef;
    if (av_body(av)->avflags & AVf_REAL)
        sv_make_temporary(gcb, sv);
    return sv;
}

// One deletion of delete: by the container's kind; null when nothing was
// there, or for the discard flag.
SV* delete_one(PERLGCB* gcb, OP* op, SV* container, SV* key, int32_t discard, bool* bad)
{
    switch (sv_type(container)) {
    case SVt_PVHV:
        return hv_delete_sv(gcb, sv_as<HV>(container), key, discard, 0);
    case SVt_PVAV:
        if (op->op_flags & OPf_SPECIAL)
            return RUNS(av_delete_element(gcb, sv_as<AV>(container), sv_to_int32(gcb, key), discard));
        return pseudohash_delete(gcb, sv_as<AV>(container), key, discard, 0);
    default:
        *bad = true;
        return nullptr;
    }
}

// Operands after the mark (subscripts, values to store) whose reading runs
// program text (a tied value's fetch, an overloaded conversion) are read
// once, before the container is looked at: the text may change the container
// or drop it, and would free elements a slice had already put on the stack.
// The container and the operands are held for the statement.
void read_operands_once(PERLGCB* gcb, SV* container, int32_t mark, SV** last, ReadOnce kind)
{
    SV** first = gcb->arg_base + mark + 1;
    int32_t n = static_cast<int32_t>(last - first + 1);
    if (sv_hold_while_read(gcb, container, first, n))
        sv_read_each_once(gcb, first, n, kind);
}

}  // namespace

// ---- slices ----------------------------------------------------------------------

OP* pp_aslice(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t mark = pop_mark(gcb);
    SV** sp = pp_sp(gcb);
    SV* container = *sp--;
    bool lval = pp_lvalue_use(gcb, op);
    bool localizing = (op->op_private & OPpLVAL_INTRO) != 0;
    if (sv_type(container) == SVt_PVAV) {
        AV* av = sv_as<AV>(container);
        RUNS(read_operands_once(gcb, container, mark, sp, ReadOnce::number));
        int32_t base = arybase(gcb);
        if (lval && localizing) {
            int32_t max = -1;
            for (SV** p = gcb->arg_base + mark + 1; p <= sp; p++) {
                int32_t elem = RUNS(sv_to_int32(gcb, *p));
                if (elem > max)
                    max = elem;
            }
            if (max > av_body(av)->max)
                RUNS(av_grow_to_index(gcb, av, max));
        }
        pp_put_sp(gcb, sp);
        int32_t top = static_cast<int32_t>(sp - gcb->arg_base);
        for (int32_t i = mark + 1; i <= top; i++) {
            int32_t elem = RUNS(sv_to_int32(gcb, gcb->arg_base[i]));
            if (elem > 0)
                elem -= base;
            SV** svp = RUNS(av_fetch_element(gcb, av, elem, lval));
            SV* sv = svp && *svp ? *svp : &gcb->sv_undef;
            if (lval) {
                if (sv == &gcb->sv_undef)
                    return die_error(gcb, no_aelem, elem);
                if (localizing)
                    sv = RUNS(save_push_aelem(gcb, av, elem, svp));
            }
            gcb->arg_base[i] = sv;
        }
        sp = gcb->arg_base + top;
    }
    if (!pp_wants_list(gcb, op))
        return last_of_list(gcb, mark, sp);
    return next_with(gcb, sp);
}

OP* pp_hslice(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t mark = pop_mark(gcb);
    SV** sp = pp_sp(gcb);
    SV* container = *sp--;
    pp_put_sp(gcb, sp);
    bool lval = pp_lvalue_use(gcb, op);
    bool localizing = (op->op_private & OPpLVAL_INTRO) != 0;
    uint32_t type = sv_type(container);
    if (type == SVt_PVAV && localizing)
        return die_error(gcb, "Can't localize pseudo-hash element");
    if (type == SVt_PVHV || type == SVt_PVAV) {
        // A tied hash's methods get each key's value itself.
        RUNS(read_operands_once(gcb, container, mark, sp, tie_record(gcb, container) ? ReadOnce::value : ReadOnce::text));
        int32_t top = static_cast<int32_t>(sp - gcb->arg_base);
        for (int32_t i = mark + 1; i <= top; i++) {
            SV* key = gcb->arg_base[i];
            SV** svp;
            if (type == SVt_PVHV) {
                hash_entry* he = RUNS(hv_fetch_sv(gcb, sv_as<HV>(container), key, lval, 0));
                svp = he ? &he->value : nullptr;
            } else {
                svp = RUNS(pseudohash_fetch(gcb, sv_as<AV>(container), key, lval, 0));
            }
            SV* sv = svp && *svp ? *svp : &gcb->sv_undef;
            if (lval) {
                if (sv == &gcb->sv_undef)
                    return RUNS(die_error(gcb, no_helem, key_text(gcb, key)));
                if (localizing)
                    sv = RUNS(save_push_helem(gcb, sv_as<HV>(container), key, svp));
            }
            gcb->arg_base[i] = sv;
        }
        sp = gcb->arg_base + top;
    }
    if (!pp_wants_list(gcb, op))
        return last_of_list(gcb, mark, sp);
    return next_with(gcb, sp);
}

// ---- each, keys, values, delete, exists -----------------------------------------------

OP* pp_each(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* container = *sp--;
    uint8_t gimme = pp_context(gcb, op);
    bool real = sv_type(container) == SVt_PVHV;
    hash_entry* he = PP_PROTECT(real ? hv_iter_advance(gcb, sv_as<HV>(container))
                                     : pseudohash_next_entry(gcb, sv_as<AV>(container)));
    if (he) {
        SV* key = RUNS(hv_entry_key_sv(gcb, he));
        sp = pp_extend(gcb, sp, 2);
        *++sp = key;
        if (gimme == CTX_LIST) {
            SV* value = PP_PROTECT(real ? hv_entry_value(gcb, sv_as<HV>(container), he)
                                        : pseudohash_entry_value(gcb, sv_as<AV>(container), he));
            *++sp = value;
        }
    } else if (gimme == CTX_SCALAR) {
        sp = pp_extend(gcb, sp, 1);
        *++sp = &gcb->sv_undef;
    }
    return next_with(gcb, sp);
}

OP* pp_values(PERLGCB* gcb) { return do_keys_values(gcb); }

OP* pp_delete(PERLGCB* gcb)
{
    OP* op = gcb->op;
    uint8_t gimme = pp_context(gcb, op);
    int32_t discard = gimme == CTX_VOID ? HV_DISCARD : 0;
    bool bad = false;
    if (op->op_private & OPpDELETE_SLICE) {
        int32_t mark = pop_mark(gcb);
        SV** sp = pp_sp(gcb);
        SV* container = *sp--;
        pp_put_sp(gcb, sp);
        RUNS(read_operands_once(gcb, container, mark, sp,
                             sv_type(container) != SVt_PVHV ? ReadOnce::number
                             : tie_record(gcb, container) ? ReadOnce::value
                                                          : ReadOnce::text));
        int32_t top = static_cast<int32_t>(sp - gcb->arg_base);
        for (int32_t i = mark + 1; i <= top; i++) {
            SV* sv = RUNS(delete_one(gcb, op, container, gcb->arg_base[i], discard, &bad));
            if (bad)
                return die_error(gcb, no_hash);
            gcb->arg_base[i] = sv ? sv : &gcb->sv_undef;
        }
        sp = gcb->arg_base + top;
        if (gimme == CTX_VOID)
            return next_with(gcb, gcb->arg_base + mark);
        if (gimme == CTX_SCALAR)
            return last_of_list(gcb, mark, sp);
        return next_with(gcb, sp);
    }
    SV** sp = pp_sp(gcb);
    SV* key = *sp--;
    SV* container = *sp--;
    // Reading the key may run program text that drops the container.
    if (sv_runs_code_when_read(key))
        sv_hold_while_read(gcb, container, &key, 1);
    SV* sv = PP_PROTECT(delete_one(gcb, op, container, key, discard, &bad));
    if (bad)
        return die_error(gcb, no_hash);
    if (!discard)
        *++sp = sv ? sv : &gcb->sv_undef;
    return next_with(gcb, sp);
}

OP* pp_exists(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    bool yes;
    if (op->op_private & OPpEXISTS_SUB) {
        SV* sv = *sp;
        HV* stash = nullptr;
        GV* gv = nullptr;
        CV* cv = RUNS(sv_to_code(gcb, sv, &stash, &gv, 0));
        yes = cv || (gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) && gv_gp(gv)->gp_cv && !gv_gp(gv)->gp_cvgen);
        *pp_sp(gcb) = pp_bool(gcb, yes);
        return op->op_next;
    }
    SV* key = *sp--;
    SV* container = *sp;
    pp_put_sp(gcb, sp);
    // Reading the key may run program text that drops the container.
    if (sv_runs_code_when_read(key))
        sv_hold_while_read(gcb, container, &key, 1);
    switch (sv_type(container)) {
    case SVt_PVHV:
        yes = RUNS(hv_exists_sv(gcb, sv_as<HV>(container), key, 0));
        break;
    case SVt_PVAV:
        if (op->op_flags & OPf_SPECIAL)
            yes = RUNS(av_element_exists(gcb, sv_as<AV>(container), sv_to_int32(gcb, key)));
        else
            yes = RUNS(pseudohash_exists(gcb, sv_as<AV>(container), key, 0));
        break;
    default:
        return die_error(gcb, no_hash);
    }
    *pp_sp(gcb) = pp_bool(gcb, yes);
    return op->op_next;
}

// ---- lists ------------------------------------------------------------------------

OP* pp_list(PERLGCB* gcb)
{
    int32_t mark = pop_mark(gcb);
    if (!pp_wants_list(gcb, gcb->op))
        return last_of_list(gcb, mark, pp_sp(gcb));
    return gcb->op->op_next;
}

OP* pp_lslice(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** lastrelem = pp_sp(gcb);
    SV** lastlelem = gcb->arg_base + pop_mark(gcb);
    SV** firstlelem = gcb->arg_base + pop_mark(gcb) + 1;
    SV** firstrelem = lastlelem + 1;
    int32_t base = arybase(gcb);
    int64_t max = lastrelem - lastlelem;
    auto select = [&](SV* subscript, bool* found) {
        int64_t ix = RUNS(pp_int(gcb, subscript));
        ix = ix < 0 ? ix + max : ix - base;
        if (ix < 0 || ix >= max)
            return &gcb->sv_undef;
        *found = true;
        return firstrelem[ix] ? firstrelem[ix] : &gcb->sv_undef;
    };
    if (!pp_wants_list(gcb, op)) {
        bool found = false;
        *firstlelem = lastlelem >= firstlelem ? RUNS(select(*lastlelem, &found)) : &gcb->sv_undef;
        return next_with(gcb, firstlelem);
    }
    if (max == 0)
        return next_with(gcb, firstlelem - 1);
    bool something = (op->op_flags & OPf_MOD) != 0;
    for (SV** p = firstlelem; p <= lastlelem; p++)
        *p = RUNS(select(*p, &something));
    return next_with(gcb, something ? lastlelem : firstlelem - 1);
}

OP* pp_anonlist(PERLGCB* gcb)
{
    int32_t mark = pop_mark(gcb);
    SV** sp = pp_sp(gcb);
    int32_t items = static_cast<int32_t>(sp - (gcb->arg_base + mark));
    AV* av = RUNS(av_new_from_copies(gcb, items, gcb->arg_base + mark + 1));
    sv_make_temporary(gcb, as_sv(av));
    sp = gcb->arg_base + mark;
    *++sp = as_sv(av);
    return next_with(gcb, sp);
}

OP* pp_anonhash(PERLGCB* gcb)
{
    int32_t mark = pop_mark(gcb);
    HV* hv = hv_new_empty(gcb);
    sv_make_temporary(gcb, as_sv(hv));
    int32_t top = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base);
    for (int32_t i = mark + 1; i <= top; i++) {
        SV* key = gcb->arg_base[i];
        SV* val;
        if (i < top) {
            val = RUNS(sv_new_copy(gcb, gcb->arg_base[++i]));
        } else {
            val = sv_new_undef(gcb, 0);
            if (warn_enabled(gcb, WARN_MISC))
                RUNS(category_warning(gcb, WARN_MISC, "Odd number of elements in hash assignment"));
        }
        if (!RUNS(hv_store_sv(gcb, hv, key, val, 0)))
            RUNS(sv_release(gcb, val));
    }
    SV** sp = gcb->arg_base + mark;
    *++sp = as_sv(hv);
    return next_with(gcb, sp);
}

// ---- splice, push, pop, shift, unshift ------------------------------------------------

OP* pp_splice(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t origmark = pop_mark(gcb);
    SV** base = gcb->arg_base;
    AV* ary = sv_as<AV>(base[origmark + 1]);
    if (MAGIC* mg = tie_record(gcb, as_sv(ary))) {
        RUNS(call_tied_method(gcb, origmark, as_sv(ary), mg, "SPLICE", call_flags_of(pp_context(gcb, op))));
        return op->op_next;
    }
    // Indexes of the argument stack: items lie in (mark, end).
    int32_t mark = origmark + 1;
    int32_t end = static_cast<int32_t>(pp_sp(gcb) - base) + 1;
    if (end - mark > 1) {
        // The offset and the length, then the values to insert.
        SV** last = base + end - 1;
        SV** length_at = base + mark + 2;
        RUNS(read_operands_once(gcb, as_sv(ary), mark, last < length_at ? last : length_at, ReadOnce::number));
        RUNS(read_operands_once(gcb, as_sv(ary), mark + 2, last, ReadOnce::value));
    }
    PVAV* b = av_body(ary);
    int32_t offset, length;
    if (++mark < end) {
        int32_t i = RUNS(sv_to_int32(gcb, base[mark]));
        offset = i;
        if (offset < 0)
            offset += b->fill + 1;
        else
            offset -= arybase(gcb);
        if (offset < 0)
            return die_error(gcb, no_aelem, i);
        if (++mark < end) {
            length = RUNS(sv_to_int32(gcb, base[mark++]));
            if (length < 0) {
                length += b->fill - offset + 1;
                if (length < 0)
                    length = 0;
            }
        } else {
            length = b->max + 1;
        }
    } else {
        offset = 0;
        length = b->max + 1;
    }
    if (offset > b->fill + 1)
        offset = b->fill + 1;
    // Counted wide: an offset at the end and a length at the 32-bit bound
    // add up past it.
    int64_t rest = static_cast<int64_t>(b->fill) + 1 - (static_cast<int64_t>(offset) + length);
    if (rest < 0) {
        length = static_cast<int32_t>(length + rest);
        rest = 0;
        if (!b->alloc)
            RUNS(av_grow_to_index(gcb, ary, 0));
    }
    int32_t after = static_cast<int32_t>(rest);
    int32_t newlen = end - mark;
    int32_t diff = newlen - length;
    if (newlen && !(av_body(ary)->avflags & AVf_REAL) && (av_body(ary)->avflags & AVf_REIFY))
        av_make_real(gcb, ary);
    b = av_body(ary);
    bool real = (b->avflags & AVf_REAL) != 0;
    bool list = pp_context(gcb, op) == CTX_LIST;
    int32_t out = origmark + 1;   // where the results begin
    int32_t last;                 // index of the last result

    // Whatever can run out of memory comes first, while the array is as it
    // was, so that an exit for want of memory leaves it whole: the
    // temporaries' room, the copies of the new values (held there), the
    // stack's room for the results, the array's growth. The moves after it
    // allocate nothing. The removed values the array owns go to the
    // temporaries first with a reference of their own, and give up the
    // array's once nothing can fail: freeing one may run code, which must
    // not find the array half moved, so they go at the statement's end. The
    // copies run no code (the values whose reading would were read once
    // above), so nothing else takes a temporary's place above them: they
    // are the top ones until the array takes them over.
    tmps_room(gcb, newlen + (real ? length : 0));
    // The removed values, in the order their releases run (top first): in
    // scalar context the returned one first.
    auto each_removed = [&](auto&& fn) {
        if (list || length == 0) {
            for (int32_t i = 0; i < length; i++)
                fn(b->array[offset + i]);
        } else {
            fn(b->array[offset + length - 1]);
            for (int32_t i = 0; i < length - 1; i++)
                fn(b->array[offset + i]);
        }
    };
    if (real)
        each_removed([&](SV* sv) { sv_make_temporary(gcb, sv_refinc(sv)); });
    const int32_t copies = gcb->temps_ix + 1;
    for (int32_t i = 0; i < newlen; i++)
        tmps_push(gcb, RUNS(sv_new_copy(gcb, gcb->arg_base[mark + i])));
    if (list && length > newlen) {
        SV** sp = arg_stack_extend(gcb, pp_sp(gcb), gcb->arg_base + out, length);
        pp_put_sp(gcb, sp);
    }
    bool head_room = offset < after && diff > 0 && diff <= b->array - b->alloc;
    if (diff > 0 && !head_room && b->fill + diff >= b->max) {
        RUNS(av_grow_to_index(gcb, ary, b->fill + diff));
        b = av_body(ary);
        head_room = offset < after && diff <= b->array - b->alloc;
    }

    // The results: the removed values. The array's references go (the
    // temporaries hold theirs, so none reaches 0 here).
    base = gcb->arg_base;
    if (list) {
        for (int32_t i = 0; i < length; i++) {
            SV* sv = b->array[offset + i];
            base[out + i] = sv ? sv : &gcb->sv_undef;
        }
        last = out + length - 1;
    } else if (length) {
        SV* sv = b->array[offset + length - 1];
        base[out] = sv ? sv : &gcb->sv_undef;
        last = out;
    } else {
        base[out] = &gcb->sv_undef;
        last = out;
    }
    if (real)
        each_removed([](SV* sv) {
            if (sv)
                sv->refcnt--;
        });

    // The moves, then the copies in the room made.
    if (diff < 0) {
        b->fill += diff;
        SV** dst;
        if (offset < after) {
            // Pull the head up; the start advances.
            for (int32_t i = offset - 1; i >= 0; i--)
                b->array[i - diff] = b->array[i];
            dst = b->array;
            b->array -= diff;
            b->max += diff;
        } else {
            if (after)
                std::memmove(b->array + offset + length + diff, b->array + offset + length,
                             static_cast<size_t>(after) * sizeof(SV*));
            dst = b->array + b->fill + 1;
        }
        for (int32_t i = -diff; i > 0;)
            dst[--i] = &gcb->sv_undef;
    } else if (diff > 0) {
        if (head_room) {
            if (offset)
                std::memmove(b->array - diff, b->array, static_cast<size_t>(offset) * sizeof(SV*));
            b->array -= diff;
            b->max += diff;
            b->fill += diff;
        } else {
            b->fill += diff;
            for (int32_t i = 0; i < after; i++)
                b->array[b->fill - i] = b->array[b->fill - diff - i];
        }
    }
    // The copies leave the temporaries for the array.
    tmps_move_from(gcb, copies, b->array + offset);
    return next_with(gcb, gcb->arg_base + last);
}

OP* pp_push(PERLGCB* gcb)
{
    int32_t mark = pop_mark(gcb);
    AV* av = sv_as<AV>(gcb->arg_base[mark + 1]);
    if (MAGIC* mg = tie_record(gcb, as_sv(av))) {
        RUNS(call_tied_method(gcb, mark, as_sv(av), mg, "PUSH", CALL_DISCARD));
        return push_count(gcb, mark, av);
    }
    int32_t top = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base);
    RUNS(read_operands_once(gcb, as_sv(av), mark + 1, gcb->arg_base + top, ReadOnce::value));
    for (int32_t i = mark + 2; i <= top; i++) {
        SV* item = gcb->arg_base[i];
        RUNS(av_append(gcb, av, item ? sv_new_copy(gcb, item) : sv_new_undef(gcb, 0)));
    }
    return push_count(gcb, mark, av);
}

OP* pp_unshift(PERLGCB* gcb)
{
    int32_t mark = pop_mark(gcb);
    AV* av = sv_as<AV>(gcb->arg_base[mark + 1]);
    if (MAGIC* mg = tie_record(gcb, as_sv(av))) {
        RUNS(call_tied_method(gcb, mark, as_sv(av), mg, "UNSHIFT", CALL_DISCARD));
        return push_count(gcb, mark, av);
    }
    int32_t top = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base);
    int32_t n = top - (mark + 1);
    if (n > 0) {
        RUNS(read_operands_once(gcb, as_sv(av), mark + 1, gcb->arg_base + top, ReadOnce::value));
        RUNS(av_insert_front(gcb, av, n));
        for (int32_t i = 0; i < n; i++) {
            SV* item = gcb->arg_base[mark + 2 + i];
            RUNS(av_store_element(gcb, av, i, item ? sv_new_copy(gcb, item) : sv_new_undef(gcb, 0)));
        }
    }
    return push_count(gcb, mark, av);
}

OP* pp_pop(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    AV* av = sv_as<AV>(*sp);
    SV* sv = RUNS(av_remove_last(gcb, av));
    *pp_sp(gcb) = removed(gcb, av, sv);
    return gcb->op->op_next;
}

OP* pp_shift(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    AV* av = sv_as<AV>(*sp);
    SV* sv = RUNS(av_remove_first(gcb, av));
    *pp_sp(gcb) = removed(gcb, av, sv);
    return gcb->op->op_next;
}

// ---- reverse ------------------------------------------------------------------------

OP* pp_reverse(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t mark = pop_mark(gcb);
    SV** sp = pp_sp(gcb);
    if (pp_wants_list(gcb, op)) {
        for (SV **lo = gcb->arg_base + mark + 1, **hi = sp; lo < hi; lo++, hi--) {
            SV* t = *lo;
            *lo = *hi;
            *hi = t;
        }
        return next_with(gcb, sp);
    }
    SV* targ = pp_pad_target(gcb, op);
    targ->flags &= ~SVf_UTF8;
    int64_t n = sp - (gcb->arg_base + mark);
    if (n > 1)
        RUNS(do_join_list(gcb, targ, &gcb->sv_no, gcb->arg_base + mark, sp));
    else
        RUNS(sv_assign(gcb, targ, n == 1 ? *sp : pp_default_var(gcb)));
    uint64_t len = 0;
    char* s = RUNS(sv_force_string(gcb, targ, &len));
    if (len > 1) {
        uint8_t* up = reinterpret_cast<uint8_t*>(s);
        uint8_t* end = up + len;
        if ((targ->flags & SVf_UTF8) && !pp_bytes_hint(gcb)) {
            // Each character's bytes first, so that the whole reversal
            // restores their order.
            for (uint8_t* p = up; p < end;) {
                if (*p < 0x80) {
                    p++;
                    continue;
                }
                int64_t clen = 0;
                if (!RUNS(utf8_decode_simple(gcb, p, &clen)) || clen <= 0 || clen > end - p)
                    break;
                for (uint8_t *a = p, *z = p + clen - 1; a < z; a++, z--) {
                    uint8_t t = *a;
                    *a = *z;
                    *z = t;
                }
                p += clen;
            }
        }
        for (uint8_t *a = up, *z = end - 1; a < z; a++, z--) {
            uint8_t t = *a;
            *a = *z;
            *z = t;
        }
        sv_flag_plain_string(targ, (targ->flags & SVf_UTF8) != 0);
    }
    RUNS(pp_set_magic(gcb, targ));
    sp = gcb->arg_base + mark;
    *++sp = targ;
    return next_with(gcb, sp);
}

// ---- hash element, lock, per-thread variables ------------------------------------------

OP* pp_helem(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* key = *sp--;
    SV* container = *sp;
    pp_put_sp(gcb, sp);
    bool lval = pp_lvalue_use(gcb, op);
    bool defer = (op->op_private & OPpLVAL_DEFER) != 0;
    SV** svp;
    if (sv_type(container) == SVt_PVHV) {
        hash_entry* he = RUNS(hv_fetch_sv(gcb, sv_as<HV>(container), key, lval && !defer, 0));
        svp = he ? &he->value : nullptr;
    } else if (sv_type(container) == SVt_PVAV) {
        if (op->op_private & OPpLVAL_INTRO)
            return die_error(gcb, "Can't localize pseudo-hash element");
        svp = RUNS(pseudohash_fetch(gcb, sv_as<AV>(container), key, lval && !defer, 0));
    } else {
        *pp_sp(gcb) = &gcb->sv_undef;
        return op->op_next;
    }
    // Read at once: the code run below may free the entry, and a tied
    // hash's next fetch reuses its cell.
    SV* sv = svp && *svp ? *svp : &gcb->sv_undef;
    if (lval) {
        if (sv == &gcb->sv_undef) {
            if (!defer)
                return RUNS(die_error(gcb, no_helem, key_text(gcb, key)));
            // A deferred element: assigning to it creates the element.
            SV* lv = sv_new_temporary(gcb);
            sv_upgrade_body(gcb, lv, SVt_PVLV);
            SV* key_copy = RUNS(sv_new_copy(gcb, key));
            sv_add_magic(gcb, lv, key_copy, 'y', nullptr, 0);
            RUNS(sv_release(gcb, key_copy));
            PVLV* body = static_cast<PVLV*>(lv->any);
            body->type = 'y';
            body->targ = sv_refinc(container);
            body->targlen = 1;
            *pp_sp(gcb) = lv;
            return op->op_next;
        }
        if (op->op_private & OPpLVAL_INTRO) {
            HV* hv = sv_as<HV>(container);
            if (hv_body(hv)->name && sv_is_glob(sv))
                RUNS(save_push_gp(gcb, sv_as<GV>(sv), !(op->op_flags & OPf_SPECIAL)));
            else
                sv = RUNS(save_push_helem(gcb, hv, key, svp));
        } else if (op->op_private & OPpDEREF) {
            RUNS(elem_autovivify(gcb, sv, op->op_private & OPpDEREF));
        }
    }
    if (!lval && (sv->flags & SVs_GMG))
        sv = RUNS(sv_new_temporary_copy(gcb, sv));
    *pp_sp(gcb) = sv;
    return op->op_next;
}

OP* pp_lock(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    uint32_t t = sv_type(*sp);
    if (t == SVt_PVAV || t == SVt_PVHV || t == SVt_PVCV) {
        SV* rv = RUNS(pp_reference_to(gcb, *sp));
        *pp_sp(gcb) = rv;
    }
    return gcb->op->op_next;
}

OP* pp_threadsv(PERLGCB* gcb) { return die_error(gcb, "tried to access per-thread data in non-threaded perl"); }
