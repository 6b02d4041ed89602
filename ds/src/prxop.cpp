// Op construction: the builders of every record shape, the list helpers the
// grammar grows argument lists with, freeing and nulling of ops, block ops,
// and the pattern lists of packages.
#include "prxop.h"

#include <cstring>

#include "prxhv.h"
#include "prxmsg.h"
#include "prxpad.h"
#include "prxpool.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

// A zero-filled record of the given size with TYPE and RUN set.
OP* op_alloc(PERLGCB* gcb, uint64_t size, int32_t type)
{
    OP* o = op_record_new(gcb, size);
    op_set_type(gcb, o, static_cast<uint32_t>(type));
    return o;
}

// Refusal under the op mask: the op goes as a tree would, then the error.
void check_op_mask(PERLGCB* gcb, OP* o, int32_t type)
{
    if (gcb->op_mask && gcb->op_mask[type]) {
        op_free_tree(gcb, o);
        fatal_error(gcb, "%s trapped by operation mask", gcb->op_desc_table[type]);
    }
}

OP* run_check(PERLGCB* gcb, OP* o, int32_t type) { return gcb->op_check_table[type](gcb, o); }

// What every leaf builder does once its op is made and filled: the op is
// its own next op and takes its flags byte (and, for the base shape only,
// its private byte from the flags' second byte), scalar context and a pad
// target where its type's argument class asks for them; then the operation
// mask is checked and the type's check routine runs, whose op is the result.
OP* finish_leaf(PERLGCB* gcb, OP* o, int32_t type, int32_t flags, bool private_from_flags)
{
    o->op_next = o;
    o->op_flags = static_cast<uint8_t>(flags);
    if (private_from_flags)
        o->op_private = static_cast<uint8_t>(flags >> 8);
    uint32_t args = op_args_of(gcb, type);
    if (args & OA_RETSCALAR)
        op_scalar_context(gcb, o);
    if (args & OA_TARGET)
        o->op_targ = pad_alloc(gcb, type, PAD_KIND_TMP);
    check_op_mask(gcb, o, type);
    return run_check(gcb, o, type);
}

// The pad target of an op goes back to the pool of temporaries.
void release_target(PERLGCB* gcb, OP* o)
{
    if (o->op_targ && gcb->curpad)
        pad_free(gcb, o->op_targ);
    o->op_targ = 0;
}

// The pattern part of match, qr, subst and pushre.
void clear_pattern(PERLGCB* gcb, op_pattern* pm)
{
    op_pattern_list_remove(gcb, pm);
    pm->op_pmreplroot = nullptr;
    re_compiled* rx = pm->op_pmregexp;
    pm->op_pmregexp = nullptr;
    if (rx)
        gcb->re_hook_free(gcb, rx);
}

}  // namespace

// ---- leaf builders ----------------------------------------------------------

OP* op_new_base(PERLGCB* gcb, int32_t type, int32_t flags)
{
    OP* o = op_alloc(gcb, sizeof(OP), type);
    return finish_leaf(gcb, o, type, flags, true);
}

OP* op_new_stub(PERLGCB* gcb) { return op_new_base(gcb, OP_STUB, 0); }

OP* op_new_value(PERLGCB* gcb, int32_t type, int32_t flags, SV* sv)
{
    // The op owns the value from the call on: when its record cannot be
    // had, the value goes before the failure is reported.
    OP* o = op_record_try_new(gcb, sizeof(op_value));
    if (!o) [[unlikely]] {
        sv_release(gcb, sv);
        return static_cast<OP*>(pool_out_of_memory(gcb));
    }
    op_set_type(gcb, o, static_cast<uint32_t>(type));
    op_value_sv(o) = sv;
    return finish_leaf(gcb, o, type, flags, false);
}

OP* op_new_glob(PERLGCB* gcb, int32_t type, int32_t flags, GV* gv)
{
    return op_new_value(gcb, type, flags, sv_refinc(as_sv(gv)));
}

OP* op_new_padref(PERLGCB* gcb, int32_t type, int32_t flags, SV* sv)
{
    OP* o = op_alloc(gcb, sizeof(op_pad), type);
    uint32_t slot = pad_alloc(gcb, type, PAD_KIND_TMP);
    reinterpret_cast<op_pad*>(o)->op_padix = slot;
    SV* old = gcb->curpad[slot];
    gcb->curpad[slot] = sv;
    sv_release(gcb, old);
    sv->flags |= SVs_PADTMP | SVs_PADBUSY;
    return finish_leaf(gcb, o, type, flags, false);
}

OP* op_new_string(PERLGCB* gcb, int32_t type, int32_t flags, char* pv)
{
    OP* o = op_record_new_taking(gcb, sizeof(op_string), pv);
    op_set_type(gcb, o, static_cast<uint32_t>(type));
    reinterpret_cast<op_string*>(o)->op_pv = pv;
    return finish_leaf(gcb, o, type, flags, false);
}

// ---- ops with kids ------------------------------------------------------------

namespace {

// The operands of an operator that reads them as scalars each leave one
// item, also a parenthesised declaration (op_scalar_operand); the target of
// an assigning form (stacked) keeps what it is, for its lvalue check.
void scalar_operands(PERLGCB* gcb, OP* o, int32_t type)
{
    if (!(op_args_of(gcb, type) & OA_RETSCALAR))
        return;
    for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling) {
        bool target = kid == op_first_kid(o) && (o->op_flags & OPf_STACKED);
        if (!target && (kid->op_flags & OPf_PARENS) && op_want(kid) == OPf_WANT_LIST)
            op_scalar_operand(gcb, kid);
    }
}

}  // namespace

OP* op_new_unary(PERLGCB* gcb, int32_t type, int32_t flags, OP* first)
{
    if (!first)
        first = op_new_base(gcb, OP_STUB, 0);
    if (op_args_of(gcb, type) & OA_MARK)
        first = op_wrap_in_list(gcb, first);
    OP* o = op_alloc(gcb, sizeof(op_unary), type);
    op_first_kid(o) = first;
    o->op_flags = static_cast<uint8_t>(flags | OPf_KIDS);
    o->op_private = static_cast<uint8_t>((flags >> 8) | 1);
    scalar_operands(gcb, o, type);
    check_op_mask(gcb, o, type);
    o = run_check(gcb, o, type);
    if (o->op_next)
        return o;
    return op_fold_constant_subtree(gcb, o);
}

OP* op_new_binary(PERLGCB* gcb, int32_t type, int32_t flags, OP* first, OP* last)
{
    OP* o = op_alloc(gcb, sizeof(op_binary), type);
    if (!first)
        first = op_new_base(gcb, OP_NULL, 0);
    op_first_kid(o) = first;
    o->op_flags = static_cast<uint8_t>(flags | OPf_KIDS);
    if (last) {
        o->op_private = static_cast<uint8_t>((flags >> 8) | 2);
        first->op_sibling = last;
    } else {
        o->op_private = static_cast<uint8_t>((flags >> 8) | 1);
    }
    scalar_operands(gcb, o, type);
    check_op_mask(gcb, o, type);
    o = run_check(gcb, o, type);
    if (o->op_next || o->op_type != type)
        return o;
    op_last_kid(o) = op_first_kid(o)->op_sibling;
    return op_fold_constant_subtree(gcb, o);
}

OP* op_new_list(PERLGCB* gcb, int32_t type, int32_t flags, OP* first, OP* last)
{
    OP* o = op_alloc(gcb, sizeof(op_list), type);
    uint8_t f = static_cast<uint8_t>(flags);
    if (first) {
        f |= OPf_KIDS;
        if (last)
            first->op_sibling = last;
        else
            last = first;
    } else if (last) {
        f |= OPf_KIDS;
        first = last;
    }
    o->op_flags = f;
    op_first_kid(o) = first;
    op_last_kid(o) = last;
    if (type == OP_LIST) {
        OP* mark = op_new_base(gcb, OP_PUSHMARK, 0);
        mark->op_sibling = first;
        o->op_flags |= OPf_KIDS;
        op_first_kid(o) = mark;
        if (!last)
            op_last_kid(o) = mark;
    }
    return o;
}

OP* op_convert_list(PERLGCB* gcb, int32_t type, int32_t flags, OP* o)
{
    if (!o || o->op_type != OP_LIST)
        o = op_new_list(gcb, OP_LIST, 0, o, nullptr);
    else
        o->op_flags &= static_cast<uint8_t>(~OPf_WANT);
    if (!(op_args_of(gcb, type) & OA_MARK)) {
        OP* mark = op_first_kid(o);
        if (mark && mark->op_type != OP_NULL)
            op_nullify(gcb, mark);
    }
    op_set_type(gcb, o, static_cast<uint32_t>(type));
    o->op_flags |= static_cast<uint8_t>(flags);
    check_op_mask(gcb, o, type);
    o = run_check(gcb, o, type);
    if (o->op_type != type)
        return o;
    return op_fold_constant_subtree(gcb, o);
}

OP* op_wrap_in_list(PERLGCB* gcb, OP* o)
{
    if (!o || o->op_type != OP_LIST)
        o = op_new_list(gcb, OP_LIST, 0, o, nullptr);
    op_nullify(gcb, o);
    return o;
}

// ---- list helpers ---------------------------------------------------------------

OP* op_list_append(PERLGCB* gcb, int32_t type, OP* first, OP* last)
{
    if (!first)
        return last;
    if (!last)
        return first;
    if (first->op_type != type || (type == OP_LIST && (first->op_flags & OPf_PARENS)))
        return op_new_list(gcb, type, 0, first, last);
    if (op_has_kids(first)) {
        op_last_kid(first)->op_sibling = last;
    } else {
        first->op_flags |= OPf_KIDS;
        op_first_kid(first) = last;
    }
    op_last_kid(first) = last;
    return first;
}

OP* op_list_prepend(PERLGCB* gcb, int32_t type, OP* first, OP* last)
{
    if (!first)
        return last;
    if (!last)
        return first;
    if (last->op_type != type)
        return op_new_list(gcb, type, 0, first, last);
    if (type == OP_LIST) {
        // Behind the pushmark; a list that held only its pushmark ends at the new kid.
        OP* mark = op_first_kid(last);
        first->op_sibling = mark->op_sibling;
        mark->op_sibling = first;
        if (op_last_kid(last) == mark)
            op_last_kid(last) = first;
    } else {
        if (!op_has_kids(last)) {
            op_last_kid(last) = first;
            op_first_kid(last) = nullptr;
        }
        first->op_sibling = op_first_kid(last);
        op_first_kid(last) = first;
    }
    last->op_flags |= OPf_KIDS;
    return last;
}

OP* op_list_concat(PERLGCB* gcb, int32_t type, OP* first, OP* last)
{
    if (!first)
        return last;
    if (!last)
        return first;
    if (first->op_type != type)
        return op_list_prepend(gcb, type, first, last);
    if (last->op_type != type)
        return op_list_append(gcb, type, first, last);
    if (op_has_kids(last)) {
        if (op_has_kids(first))
            op_last_kid(first)->op_sibling = op_first_kid(last);
        else
            op_first_kid(first) = op_first_kid(last);
        op_last_kid(first) = op_last_kid(last);
        first->op_flags |= OPf_KIDS;
    }
    op_record_free(gcb, last);
    return first;
}

// ---- freeing and nulling ----------------------------------------------------------

namespace {

// Whether freeing leaves o in place: a static op, or a counted root that
// other holders still reference (freeing drops one reference).
bool free_keeps(OP* o)
{
    if (o->op_static)
        return true;
    if (op_is_counted_root_type(o->op_type) && (o->op_private & OPpREFCOUNTED)) {
        if (o->op_targ > 0)
            o->op_targ--;
        if (o->op_targ != 0)
            return true;
    }
    return false;
}

// Puts o on the list of ops still to free, chained through the sibling
// field (o is freed, so its own chain is no longer read).
void free_later(OP*& pending, OP* o)
{
    if (!o || free_keeps(o))
        return;
    o->op_sibling = pending;
    pending = o;
}

}  // namespace

int32_t op_hold(PERLGCB* gcb, OP* o)
{
    int32_t entry = gcb->savestack_ix;
    save_push_free_op_tree(gcb, o);
    return entry;
}

int32_t op_hold_block(PERLGCB* gcb, char* block)
{
    int32_t entry = gcb->savestack_ix;
    save_push_free_block(gcb, block);
    return entry;
}

void op_let_go(PERLGCB* gcb, int32_t entry) { save_cancel_free(gcb, entry); }

// ---- the op registry -------------------------------------------------------------------

namespace {

constexpr uint32_t REGISTRY_STEP = 256;  // first capacity of the registry, in entries

bool registered(PERLGCB* gcb, OP* o)
{
    uint32_t entry = o->op_reg;
    return entry != 0 && entry <= gcb->op_registry_top && gcb->op_registry[entry - 1] == o;
}

// Takes o out; the top comes down over the freed entries behind it, never
// below the floor of the parse running, so that the ops a parse makes all
// sit at or above the entry it began at.
void registry_remove(PERLGCB* gcb, OP* o)
{
    if (!registered(gcb, o))
        return;
    gcb->op_registry[o->op_reg - 1] = nullptr;
    o->op_reg = 0;
    uint32_t top = gcb->op_registry_top;
    while (top > gcb->op_registry_floor && !gcb->op_registry[top - 1])
        top--;
    gcb->op_registry_top = top;
}

}  // namespace

OP* op_record_try_new(PERLGCB* gcb, uint64_t size)
{
    if (gcb->op_registry_top == gcb->op_registry_cap) {
        // Both arrays grow before the capacity says so: a failure leaves it as it was.
        uint32_t n = gcb->op_registry_cap ? gcb->op_registry_cap * 2 : REGISTRY_STEP;
        auto* registry = static_cast<OP**>(pool_try_realloc(gcb, gcb->op_registry, uint64_t(n) * sizeof(OP*)));
        if (!registry)
            return nullptr;
        gcb->op_registry = registry;
        auto* walk = static_cast<OP**>(pool_try_realloc(gcb, gcb->op_registry_walk, uint64_t(n) * sizeof(OP*)));
        if (!walk)
            return nullptr;
        gcb->op_registry_walk = walk;
        gcb->op_registry_cap = n;
    }
    OP* o = static_cast<OP*>(pool_try_malloc(gcb, size));
    if (!o)
        return nullptr;
    std::memset(o, 0, size);
    gcb->op_registry[gcb->op_registry_top++] = o;
    o->op_reg = gcb->op_registry_top;
    return o;
}

OP* op_record_new(PERLGCB* gcb, uint64_t size)
{
    OP* o = op_record_try_new(gcb, size);
    return o ? o : static_cast<OP*>(pool_out_of_memory(gcb));
}

OP* op_record_new_taking(PERLGCB* gcb, uint64_t size, void* block)
{
    OP* o = op_record_try_new(gcb, size);
    if (o)
        return o;
    pool_free(gcb, block);
    return static_cast<OP*>(pool_out_of_memory(gcb));
}

OP* op_record_resize(PERLGCB* gcb, OP* o, uint64_t size)
{
    bool entered = registered(gcb, o);
    o = static_cast<OP*>(pool_realloc(gcb, o, size));
    if (entered)
        gcb->op_registry[o->op_reg - 1] = o;
    return o;
}

void op_record_free(PERLGCB* gcb, OP* o)
{
    registry_remove(gcb, o);
    pool_free(gcb, o);
}

void op_registry_adopt(PERLGCB* gcb, OP* root)
{
    if (!root || !registered(gcb, root))
        return;
    // Every op on the walk's list is one taken out, so the list never holds
    // more than the registry did.
    OP** walk = gcb->op_registry_walk;
    uint32_t n = 0;
    registry_remove(gcb, root);
    walk[n++] = root;
    while (n > 0) {
        OP* o = walk[--n];
        if (op_has_kids(o)) {
            for (OP* kid = op_first_kid(o); kid; kid = kid->op_sibling) {
                if (registered(gcb, kid)) {
                    registry_remove(gcb, kid);
                    walk[n++] = kid;
                }
            }
        }
        if (o->op_type == OP_SUBST) {
            OP* repl = reinterpret_cast<op_pattern*>(o)->op_pmreplroot;
            if (repl && registered(gcb, repl)) {
                registry_remove(gcb, repl);
                walk[n++] = repl;
            }
        }
    }
}

void op_registry_free(PERLGCB* gcb)
{
    pool_free(gcb, gcb->op_registry);
    pool_free(gcb, gcb->op_registry_walk);
    gcb->op_registry = nullptr;
    gcb->op_registry_walk = nullptr;
    gcb->op_registry_top = 0;
    gcb->op_registry_cap = 0;
    gcb->op_registry_floor = 0;
}

namespace {

// Frees one record with what its fields own; its kids are the caller's.
// The current statement or last match goes with its tree only when an
// unwinding frees the tree before it puts back its own (an undo step above
// the free put back one of the tree's): what reads them until then finds
// the compiling statement and no last match, never the freed record.
void free_one(PERLGCB* gcb, OP* o)
{
    if (o == gcb->last_match_op)
        gcb->last_match_op = nullptr;
    if (op_is_statement_type(op_real_type(o))) {
        COP* cop = reinterpret_cast<COP*>(o);
        if (cop == gcb->current_statement)
            gcb->current_statement = gcb->compiling_statement;
        pool_free(gcb, cop->cop_label);
        cop->cop_label = nullptr;
        GV* file = cop->cop_filegv;
        cop->cop_filegv = nullptr;
        if (file)
            sv_release(gcb, as_sv(file));
        SV* warnings = cop->cop_warnings;
        cop->cop_warnings = nullptr;
        if (!warnings_is_marker(warnings))
            sv_release(gcb, warnings);
    }
    op_clear_fields(gcb, o);
    op_record_free(gcb, o);
}

}  // namespace

// Trees as deep as the input made them are freed without recursion: the ops
// still to free wait on a list, each op's kids (and a substitution's
// replacement tree) join it, and every op is gone once the list is empty, so
// a free never stops halfway. An op's fields may hold the last reference to
// a value whose destructor leaves by a jump: the op being freed (its fields
// are taken off before they go) and the ops still waiting are then parked,
// each a tree of its own, and the unwinding frees them; with no room for
// the parks they are lost to the pool.
//
// The tree is this free's alone from its start: ops of a compile still under
// way leave the op registry first, since an exit in a destructor that the
// free runs unwinds that compile (op_registry_unwind) before its jump comes
// back here to park what waits.
void op_free_tree(PERLGCB* gcb, OP* o)
{
    op_registry_adopt(gcb, o);
    OP* pending = nullptr;
    OP* freeing = nullptr;
    free_later(pending, o);
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, [&] {
        while (pending) {
            o = pending;
            pending = o->op_sibling;
            if (op_has_kids(o)) {
                OP* next;
                for (OP* kid = op_first_kid(o); kid; kid = next) {
                    next = kid->op_sibling;  // read before the kid joins the list
                    free_later(pending, kid);
                }
                op_first_kid(o) = nullptr;
                o->op_flags &= static_cast<uint8_t>(~OPf_KIDS);
            }
            if (o->op_type == OP_SUBST) {
                op_pattern* pm = reinterpret_cast<op_pattern*>(o);
                free_later(pending, pm->op_pmreplroot);
                pm->op_pmreplroot = nullptr;
            }
            freeing = o;
            free_one(gcb, o);
            freeing = nullptr;
        }
    });
    if (code == JUMP_NONE)
        return;
    int32_t n = freeing ? 1 : 0;
    for (OP* p = pending; p; p = p->op_sibling)
        n++;
    if (save_room_for_parks(gcb, 2 * n)) {
        // A parked op that heads a counted tree has had its count taken
        // already: it is at 0 and goes.
        while (pending) {
            OP* p = pending;
            pending = p->op_sibling;
            p->op_sibling = nullptr;
            save_park_op_tree(gcb, p);
        }
        if (freeing)
            save_park_op_tree(gcb, freeing);
    }
    jump_pass_on(gcb, code);
}

void op_registry_unwind(PERLGCB* gcb, uint32_t mark)
{
    // The pads of an abandoned compile go with it: no slot is given back.
    SV** pad = gcb->curpad;
    gcb->curpad = nullptr;
    while (gcb->op_registry_top > mark) {
        OP* o = gcb->op_registry[gcb->op_registry_top - 1];
        if (!o) {
            gcb->op_registry_top--;
            continue;
        }
        // Kids and replacement trees are entries of their own (or owned
        // elsewhere): each record goes by itself.
        if (op_has_kids(o)) {
            op_first_kid(o) = nullptr;
            o->op_flags &= static_cast<uint8_t>(~OPf_KIDS);
        }
        if (o->op_type == OP_SUBST)
            reinterpret_cast<op_pattern*>(o)->op_pmreplroot = nullptr;
        if (o->op_static)
            registry_remove(gcb, o);
        else
            free_one(gcb, o);
    }
    gcb->curpad = pad;
}

void op_clear_fields(PERLGCB* gcb, OP* o)
{
    uint32_t type = o->op_type;
    switch (type) {
    case OP_NULL:
    case OP_ENTEREVAL:
        // TARG holds the former type, or the compile hints: no pad slot.
        o->op_targ = 0;
        return;
    case OP_CONST:
    case OP_GVSV:
    case OP_GV:
    case OP_AELEMFAST:
    case OP_METHOD_NAMED: {
        SV* sv = op_value_sv(o);
        op_value_sv(o) = nullptr;
        if (sv)
            sv_release(gcb, sv);
        break;
    }
    case OP_LAST:
    case OP_NEXT:
    case OP_REDO:
    case OP_GOTO:
    case OP_DUMP:
        if (!(o->op_flags & (OPf_KIDS | OPf_STACKED | OPf_SPECIAL))) {
            op_string* ps = reinterpret_cast<op_string*>(o);
            pool_free(gcb, ps->op_pv);
            ps->op_pv = nullptr;
        }
        break;
    case OP_TRANS: {
        op_string* ps = reinterpret_cast<op_string*>(o);
        if (o->op_private & (OPpTRANS_FROM_UTF8 | OPpTRANS_TO_UTF8)) {
            SV* map = reinterpret_cast<SV*>(ps->op_pv);
            ps->op_pv = nullptr;
            if (map)
                sv_release(gcb, map);
        } else {
            pool_free(gcb, ps->op_pv);
            ps->op_pv = nullptr;
        }
        break;
    }
    case OP_SUBST: {
        op_pattern* pm = reinterpret_cast<op_pattern*>(o);
        op_free_tree(gcb, pm->op_pmreplroot);
        clear_pattern(gcb, pm);
        break;
    }
    case OP_PUSHRE: {
        op_pattern* pm = reinterpret_cast<op_pattern*>(o);
        SV* target = reinterpret_cast<SV*>(pm->op_pmreplroot);
        pm->op_pmreplroot = nullptr;
        if (target)
            sv_release(gcb, target);
        clear_pattern(gcb, pm);
        break;
    }
    case OP_MATCH:
    case OP_QR:
        clear_pattern(gcb, reinterpret_cast<op_pattern*>(o));
        break;
    default:
        // The flag first: the test reads a table most frees never need.
        if ((o->op_flags & OPf_REF) && op_is_file_test(type)) {
            SV* sv = op_value_sv(o);
            op_value_sv(o) = nullptr;
            if (sv)
                sv_release(gcb, sv);
        }
        break;
    }
    release_target(gcb, o);
}

void op_nullify(PERLGCB* gcb, OP* o)
{
    if (o->op_type == OP_NULL)
        return;
    uint16_t former = o->op_type;
    op_clear_fields(gcb, o);
    o->op_targ = former;
    op_set_type(gcb, o, OP_NULL);
}

// ---- block ops --------------------------------------------------------------------

OP* op_new_scope(PERLGCB* gcb, OP* o)
{
    if (!o)
        return nullptr;
    if ((o->op_flags & OPf_PARENS) || (gcb->debugger_flags & DBG_NO_OPTIMISE) || gcb->tainting) {
        o = op_list_prepend(gcb, OP_LINESEQ, op_new_base(gcb, OP_ENTER, 0), o);
        op_set_type(gcb, o, OP_LEAVE);
        return o;
    }
    if (o->op_type == OP_LINESEQ) {
        op_set_type(gcb, o, OP_SCOPE);
        OP* kid = op_first_kid(o);
        if (kid && (kid->op_type == OP_NEXTSTATE || kid->op_type == OP_DBSTATE))
            op_nullify(gcb, kid);
        return o;
    }
    return op_new_list(gcb, OP_SCOPE, 0, o, nullptr);
}

// ---- pattern lists of packages -----------------------------------------------------

void op_pattern_list_add(PERLGCB*, op_pattern* pm, HV* stash)
{
    PVHV* body = hv_body(stash);
    pm->op_pmnext = reinterpret_cast<op_pattern*>(body->pmroot);
    body->pmroot = &pm->op;
    pm->op_pmstash = stash;
}

void op_pattern_list_remove(PERLGCB*, op_pattern* pm)
{
    HV* stash = pm->op_pmstash;
    if (!stash)
        return;
    PVHV* body = hv_body(stash);
    op_pattern** link = reinterpret_cast<op_pattern**>(&body->pmroot);
    while (*link && *link != pm)
        link = &(*link)->op_pmnext;
    if (*link)
        *link = pm->op_pmnext;
    pm->op_pmnext = nullptr;
    pm->op_pmstash = nullptr;
}

void op_pattern_list_detach(PERLGCB*, HV* stash)
{
    PVHV* body = hv_body(stash);
    op_pattern* pm = reinterpret_cast<op_pattern*>(body->pmroot);
    body->pmroot = nullptr;
    while (pm) {
        op_pattern* next = pm->op_pmnext;
        pm->op_pmnext = nullptr;
        pm->op_pmstash = nullptr;
        pm = next;
    }
}
