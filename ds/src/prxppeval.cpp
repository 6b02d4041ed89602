// String eval and eval blocks: the eval ops, the compiler driver that string
// evals and require share, and the run of an eval body under a jump
// environment of its own.
#include <cstring>
#include <utility>

#include "prxav.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxlex.h"
#include "prxlibc.h"
#include "prxpad.h"
#include "prxperl.h"
#include "prxpp.h"
#include "prxscope.h"

namespace {

// Releases the separator value the compile used and takes the normal one;
// nothing to do when that is the one in use (the kept value holds a
// reference of its own).
void restore_record_separator(PERLGCB* gcb)
{
    if (gcb->rs == gcb->newline_rs && gcb->rs)
        return;
    // In place before the old one goes: its release may run a destructor.
    if (SV* old = std::exchange(gcb->rs, sv_refinc(gcb->newline_rs)))
        sv_release(gcb, old);
}

// A separator "\n" for the compile. The one the lexer's set-up has just put
// in place serves while it is still a plain "\n", a value of its own that
// nothing else holds or the one kept for $/: separators are only ever read
// and replaced, so another fresh value would differ in nothing.
void fresh_record_separator(PERLGCB* gcb)
{
    SV* rs = gcb->rs;
    if (rs && lex_plain_newline(rs) && (rs == gcb->newline_rs || rs->refcnt == 1))
        return;
    if (rs)
        RUNS(sv_release(gcb, rs));
    gcb->rs = sv_new_from_bytes(gcb, "\n", 1);
}

// The debugger's copy of the eval's lines: each line (with its newline) as a
// value of the file's line array, from index 1.
[[gnu::cold, gnu::noinline]] void keep_source_lines(PERLGCB* gcb, GV* filegv, const char* text, uint64_t len)
{
    if (!filegv)
        return;
    RUNS(gv_ensure_array(gcb, filegv));
    AV* lines = gv_gp(filegv)->gp_av;
    int32_t n = 1;
    uint64_t i = 0;
    while (i < len) {
        uint64_t j = i;
        while (j < len && text[j] != '\n')
            j++;
        if (j < len)
            j++;
        SV* line = sv_new_from_bytes(gcb, text + i, j - i);
        sv_upgrade_body(gcb, line, SVt_PVMG);
        RUNS(av_store_element(gcb, lines, n++, line));
        i = j;
    }
}

// Compiles the eval's text under an environment of its own while an armed
// one is the top (a sort's comparison runs under it, a level above its
// catcher's): a fatal error of the compile, which has already popped the
// eval frame and set the restart op to the op after the eval, resumes there
// on this level. Any other jump goes on outward.
OP* compile_caught(PERLGCB* gcb, uint8_t gimme)
{
    stack_level* level = gcb->current_level;
    OP* start = nullptr;
    JumpEnv env{};
    JumpCode code = RUNS(jump_run(gcb, &env, true, [&] { start = eval_compile(gcb, gimme, nullptr); }));
    if (code == JUMP_NONE)
        return start;
    if (code == JUMP_DIE && gcb->restartop && gcb->current_level == level) {
        start = gcb->restartop;
        gcb->restartop = nullptr;
        return start;
    }
    jump_to(gcb, gcb->top_env, code);
}

// The compile state of the enclosing code, as eval_compile keeps it: one
// save-stack record (save_push_record), put back when the eval's scope ends.
// The fields follow the gcb fields of the same names; none of them holds a
// reference but code, the compile's code value, which the record hands to
// the temporaries when it is put back.
struct pad_state {
    SV* code;                   // the eval's code value (one reference), or null before it is made
    HV* current_package;        // put back when package_saved
    int32_t package_saved;
    int32_t error_count;        // these two are put back by restore_compile_counts,
    AV* begin_queue;            //   which runs first

    int32_t padix;
    int32_t padix_floor;
    int32_t comppad_name_fill;
    int32_t comppad_name_floor;
    int32_t min_intro_pending;
    int32_t max_intro_pending;
    SV** curpad;
    AV* comppad;
    AV* comppad_name;
    CV* compile_cv;
};
static_assert(std::is_standard_layout_v<pad_state> && std::is_trivially_copyable_v<pad_state>);

// Puts the error count and the BEGIN queue of the enclosing compile back,
// releasing the queue of this one: the first step of putting the state
// saved at offset back.
void restore_compile_counts(PERLGCB* gcb, void* offset_arg)
{
    const auto* st = save_record_at<pad_state>(gcb, offset_arg);
    gcb->error_count = st->error_count;
    AV* queue = gcb->begin_queue;
    gcb->begin_queue = st->begin_queue;
    if (queue)
        sv_release(gcb, as_sv(queue));
}

// Puts the rest of the state saved at offset back.
void restore_pad_state(PERLGCB* gcb, void* offset_arg)
{
    const auto* st = save_record_at<pad_state>(gcb, offset_arg);
    if (st->package_saved)
        gcb->current_package = st->current_package;
    if (SV* code = st->code)
        sv_make_temporary(gcb, code);
    st = save_record_at<pad_state>(gcb, offset_arg);
    gcb->compile_cv = st->compile_cv;
    gcb->max_intro_pending = st->max_intro_pending;
    gcb->min_intro_pending = st->min_intro_pending;
    gcb->comppad_name_floor = st->comppad_name_floor;
    gcb->comppad_name_fill = st->comppad_name_fill;
    gcb->comppad_name = st->comppad_name;
    gcb->comppad = st->comppad;
    gcb->curpad = st->curpad;
    gcb->padix_floor = st->padix_floor;
    gcb->padix = st->padix;
}

// Saves the state restore_pad_state puts back; returns the record's offset.
int32_t save_pad_state(PERLGCB* gcb)
{
    int32_t offset = save_push_record_offset(gcb, sizeof(pad_state), restore_pad_state);
    auto* st = save_record_at<pad_state>(gcb, offset);
    st->code = nullptr;
    st->current_package = gcb->current_package;
    st->package_saved = 0;
    st->error_count = gcb->error_count;
    st->begin_queue = gcb->begin_queue;
    st->padix = gcb->padix;
    st->padix_floor = gcb->padix_floor;
    st->comppad_name_fill = gcb->comppad_name_fill;
    st->comppad_name_floor = gcb->comppad_name_floor;
    st->min_intro_pending = gcb->min_intro_pending;
    st->max_intro_pending = gcb->max_intro_pending;
    st->curpad = gcb->curpad;
    st->comppad = gcb->comppad;
    st->comppad_name = gcb->comppad_name;
    st->compile_cv = gcb->compile_cv;
    return offset;
}

pad_state* pad_state_at(PERLGCB* gcb, int32_t offset)
{
    return save_record_at<pad_state>(gcb, offset);
}

// What a string eval's entry changes around its compile, kept as one
// save-stack record (save_push_record) in place of an entry for each, and
// put back when the eval's scope ends in the order those entries would have
// been undone. A part is put back only once its flag says it was saved, so
// that a jump midway through the set-up undoes exactly what was done.
struct entry_state {
    uint16_t saved;             // ENTRY_* bits: the parts saved so far
    int16_t line;               // of the compiling statement
    int32_t temps_floor;
    int32_t key_len;
    uint32_t seq;               // the eval's number, which names its file glob when key is null
    uint32_t hints;             // the compile hints, when they were saved here
    int32_t unused;
    GV* filegv;                 // the compiling statement's file glob: the slot's reference and one more
    char* key;                  // the file glob's name in the main symbol table, deleted at the end: a
                                //   pool block the record owns, or null for "_<(eval seq)"
    HV* stash;                  // the table the key is deleted from, held
    SV* warnings;               // the compiling statement's warnings word (no reference)
    SV* warnings_copy;          // the copy that replaced it, held; or null
};
static_assert(std::is_standard_layout_v<entry_state> && std::is_trivially_copyable_v<entry_state>);

static_assert(sizeof(entry_state) == 64);

// ENTRY_KEY_SPOILED: the name's head was overwritten (spoil_key) so that the
// deletion misses the glob.
constexpr uint16_t ENTRY_FILEGV = 1, ENTRY_LINE = 2, ENTRY_DELETE = 4, ENTRY_WARNINGS = 8, ENTRY_KEY_SPOILED = 16,
                   ENTRY_HINTS = 32;

int32_t eval_file_name(char* buf, uint32_t n);

// The debugger's form of the eval's file glob name, "_<(eval n)[file:line]"
// for the statement cop, in a temporary; its length in *len.
[[gnu::cold, gnu::noinline]] const char* debugger_file_name(PERLGCB* gcb, COP* cop, uint32_t seq, int32_t* len)
{
    SV* name = sv_new_temporary(gcb);
    const char* file = gv_statement_file(gcb, cop);
    RUNS(sv_set_formatted(gcb, name, "_<(eval %lu)[%s:%ld]", seq, file ? file : "", static_cast<int32_t>(cop->cop_line)));
    *len = static_cast<int32_t>(sv_cur(name));
    return sv_pv(name);
}

// Overwrites the head of a file glob's name with "_<(eval )", at most its
// length.
void spoil_key(char* key, int32_t len)
{
    std::memcpy(key, "_<(eval )", len < 10 ? static_cast<size_t>(len) : 10u);
}

entry_state* entry_state_at(PERLGCB* gcb, int32_t offset)
{
    return save_record_at<entry_state>(gcb, offset);
}

// The slots that restore_entry_state parks in above its destructor entry's
// three, which the push reserves: the temporaries floor, the file glob and
// the line (three each), the key and the stash (two each).
constexpr int32_t ENTRY_PARK_ROOM = 13 - 3;

void restore_entry_state(PERLGCB* gcb, void* offset_arg)
{
    // A record does not move while it is being undone, but its fields are
    // copied out first.
    entry_state st = *save_record_at<entry_state>(gcb, offset_arg);
    COP* comp = gcb->compiling_statement;
    if (st.saved & ENTRY_HINTS)
        gcb->compile_hints = st.hints;
    if (st.saved & ENTRY_WARNINGS) {
        if (st.warnings_copy)
            RUNS(sv_release(gcb, st.warnings_copy));
        comp->cop_warnings = st.warnings;
    }
    // The file glob's deletion and the release of the glob the statement
    // names now may run destructors (of what the globs hold): what follows
    // the deletion is parked first, to be undone newest first after it, or
    // by the unwinding when a destructor leaves by a jump. The file glob's
    // park puts the saved one back into the slot, whose glob loses the
    // slot's reference, and drops the record's extra one.
    save_park_field(gcb, &gcb->temps_floor, st.temps_floor);
    if (st.saved & ENTRY_FILEGV)
        save_park_slot(gcb, reinterpret_cast<SV**>(&comp->cop_filegv), as_sv(st.filegv));
    if (st.saved & ENTRY_LINE)
        save_park_field(gcb, reinterpret_cast<int16_t*>(&comp->cop_line), st.line);
    if (st.saved & ENTRY_DELETE) {
        save_park_block(gcb, st.key);
        save_park(gcb, as_sv(st.stash));
        char name[24];
        const char* key = st.key;
        if (!key) {
            eval_file_name(name, st.seq);
            if (st.saved & ENTRY_KEY_SPOILED)
                spoil_key(name, st.key_len);
            key = name;
        }
        hv_delete_str(gcb, st.stash, key, st.key_len, HV_DISCARD);
    }
}

// The name of the n-th eval's file glob, "_<(eval n)", in buf (room for 24
// bytes: 19 at most and a NUL); returns its length.
int32_t eval_file_name(char* buf, uint32_t n)
{
    char digits[10];
    int32_t nd = 0;
    do {
        digits[nd++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    std::memcpy(buf, "_<(eval ", 8);
    int32_t len = 8;
    while (nd)
        buf[len++] = digits[--nd];
    buf[len++] = ')';
    return len;
}

}  // namespace

OP* eval_catch(PERLGCB* gcb, OP* o)
{
    // Nothing to run (a failed compile with nothing after the eval).
    if (!o)
        return nullptr;
    OP* oldop = gcb->op;
    stack_level* level = gcb->current_level;
    gcb->op = o;
    JumpEnv env{};
    for (;;) {
        JumpCode code = RUNS(jump_run(gcb, &env, true, [&] {
            // Evals reached from this run nest no further environments.
            env.must_catch = 0;
            gcb->run_loop_hook(gcb);
        }));
        if (code == JUMP_NONE)
            break;
        if (code == JUMP_DIE && gcb->restartop && gcb->current_level == level) {
            gcb->op = gcb->restartop;
            gcb->restartop = nullptr;
            continue;
        }
        // Not this environment's to resume: the code goes on outward.
        gcb->op = oldop;
        JumpEnv* outer = gcb->top_env;
        if (outer && outer->prev)
            jump_to(gcb, outer, code);
        if (code == JUMP_EXIT)
            bridge_fatal_jump_in(gcb);
        static const char text[] = "panic: top_env\n";
        prx_stderr_write(gcb, text, sizeof text - 1);
        bridge_fatal_jump_in(gcb);
    }
    gcb->op = oldop;
    return nullptr;
}

OP* eval_compile(PERLGCB* gcb, uint8_t gimme, OP** start_out)
{
    OP* saveop = gcb->op;
    bool require = saveop && saveop->op_type == OP_REQUIRE;
    gcb->in_eval = require ? (EVAL_INREQUIRE | (gcb->in_eval & EVAL_INEVAL)) : EVAL_INEVAL;
    push_mark(gcb, pp_sp(gcb));

    // The compile's code value is made first, so that the record that puts
    // the enclosing state back owns it from the moment the state changes.
    SV* cvsv = sv_new_undef(gcb, 0);
    sv_upgrade_body(gcb, cvsv, SVt_PVCV);
    cvsv->flags &= ~SVf_FAKE;
    CV* cv = sv_as<CV>(cvsv);
    cv_body(cv)->cvflags |= CVf_UNIQUE;
    int32_t state_offset = save_pad_state(gcb);
    pad_state_at(gcb, state_offset)->code = cvsv;

    // The code that encloses the eval, for closures: the sub or format of
    // the nearest frame below, unless an eval frame comes first.
    CV* caller = gcb->compile_cv;
    stack_level* si = gcb->current_level;
    for (int32_t i = si->si_cxix - 1; i >= 0; i--) {
        const cx_frame* cx = &si->si_cxstack[i];
        uint32_t t = cx_type(cx);
        if (t == CXt_EVAL)
            break;
        if (t == CXt_SUB || t == CXt_FORMAT) {
            caller = cx->sub.cv;
            break;
        }
    }

    gcb->compile_cv = cv;
    pad_new_for_code(gcb, cv);
    gcb->comppad_name_floor = 0;
    gcb->max_intro_pending = 0;
    gcb->padix_floor = 0;
    if (!require && !(saveop && saveop->op_type == OP_DOFILE))
        cv_body(cv)->outside = sv_as<CV>(sv_refinc(as_sv(caller)));

    COP* cop = gcb->current_statement;
    if (cop && cop->cop_stash != gcb->current_package) {
        pad_state_at(gcb, state_offset)->package_saved = 1;
        gcb->current_package = cop->cop_stash;
    }
    // The compile's BEGIN queue is made by the first BEGIN block, if any
    // (queue_special); the scope's end releases it, then puts the
    // enclosing compile's back.
    save_push_destructor(gcb, restore_compile_counts, reinterpret_cast<void*>(static_cast<intptr_t>(state_offset)));
    gcb->begin_queue = nullptr;

    // eval_start still names the start of the last text compiled, whose
    // tree may be gone; the assignments of this parse set it afresh.
    gcb->eval_root = nullptr;
    gcb->eval_start = nullptr;
    gcb->error_count = 0;
    gcb->current_statement = gcb->compiling_statement;
    gcb->compiling_statement->cop_arybase = 0;
    RUNS(fresh_record_separator(gcb));
    if (saveop && (saveop->op_flags & OPf_SPECIAL))
        gcb->in_eval |= EVAL_KEEPERR;
    else
        RUNS(errsv_set_empty(gcb));

    int32_t parsed = RUNS(grammar_parse(gcb));
    // The root is this compile's from here on, freed below or by the eval
    // (op_new_program left it entered, for a jump out of the parse).
    if (gcb->eval_root)
        op_registry_adopt(gcb, gcb->eval_root);
    if (parsed == 0 && gcb->error_count == 0 && gcb->eval_root) {
        // The start is taken before the walks below, whose warnings' handler
        // may evaluate a text: its compile leaves its own start behind.
        OP* start = gcb->eval_start;
        RUNS(restore_record_separator(gcb));
        gcb->compiling_statement->cop_line = 0;
        OP* root = gcb->eval_root;
        if (start_out) {
            *start_out = root;
            if (CV* outside = cv_body(cv)->outside) {
                cv_body(cv)->outside = nullptr;
                RUNS(sv_release(gcb, as_sv(outside)));
            }
        } else {
            RUNS(save_push_free_op_tree(gcb, root));
        }
        if (gimme == CTX_VOID) {
            // Void context reaches no further than the root by itself: the
            // body's statements take it here, as a program's do, with their
            // useless-use warnings. The walk makes each statement current
            // in turn; the compiling one is current again afterwards.
            RUNS(op_void_context(gcb, op_first_kid(root)));
            gcb->current_statement = gcb->compiling_statement;
            RUNS(op_void_context(gcb, root));
        }
        else if (gimme == CTX_LIST)
            RUNS(op_list_context(gcb, root));
        else
            RUNS(op_scalar_context(gcb, root));
        if ((gcb->debugger_flags & DBG_INTERACTIVE) && require) {
            CV* post = RUNS(interp_get_sub(gcb, "DB::postponed", 0));
            if (post) {
                SV** sp = pp_sp(gcb);
                push_mark(gcb, sp);
                sp = pp_push_one(gcb, sp, as_sv(gcb->compiling_statement->cop_filegv));
                RUNS(interp_call_value(gcb, post, CALL_DISCARD));
            }
        }
        cv_body(cv)->depth = 1;
        pp_put_sp(gcb, gcb->arg_base + pop_mark(gcb));
        gcb->op = saveop;
        gcb->lex_state = LEX_NOTPARSING;
        return start;
    }

    gcb->op = saveop;
    if (gcb->eval_root) {
        RUNS(op_free_tree(gcb, gcb->eval_root));
        gcb->eval_root = nullptr;
    }
    SV** sp = gcb->arg_base + pop_mark(gcb);
    pp_put_sp(gcb, sp);
    int32_t optype = 0;
    if (!start_out) {
        cx_frame* cx = cx_pop_block(gcb);
        gcb->last_match_op = cx->blk.oldpm;
        RUNS(cx_pop_eval(gcb, cx));
        optype = cx->eval.old_op_type;
        return_stack_pop(gcb);
    }
    lex_context_end(gcb);
    RUNS(scope_leave(gcb));
    uint64_t len = 0;
    const char* msg = RUNS(sv_text(gcb, errsv(gcb), &len));
    if (optype == OP_REQUIRE)
        return die_error(gcb, "%sCompilation failed in require", len ? msg : "Unknown error\n");
    if (start_out) {
        cx_frame* cx = cx_pop_block(gcb);
        gcb->last_match_op = cx->blk.oldpm;
        RUNS(cx_pop_eval(gcb, cx));
        fatal_error(gcb, "%sCompilation failed in regexp", len ? msg : "Unknown error\n");
    }
    RUNS(restore_record_separator(gcb));
    pp_push_one(gcb, pp_sp(gcb), &gcb->sv_undef);
    return saveop ? saveop->op_next : nullptr;
}

OP* pp_entereval(PERLGCB* gcb)
{
    OP* op = gcb->op;
    uint8_t gimme = pp_context(gcb, op);
    uint32_t generation = gcb->method_cache_generation;
    SV** sp = pp_sp(gcb);
    SV* text = *sp;
    uint64_t len = 0;
    const char* s = RUNS(sv_text(gcb, text, &len));
    if (!s || !len) {
        *sp = &gcb->sv_undef;
        return op->op_next;
    }
    if (gcb->tainting)
        RUNS(taint_check_dependency(gcb, "%s", "eval"));
    // The set-up below takes long enough for the parse's table lines to arrive.
    grammar_prefetch_tables(gcb);

    scope_enter(gcb);
    RUNS(lex_context_begin(gcb, text));
    // The record says what it saved before its entry is pushed: a push that
    // fails for want of memory is undone with it as it stands.
    int32_t entry_offset = save_push_alloc(gcb, sizeof(entry_state), 0);
    entry_state_at(gcb, entry_offset)->saved = 0;
    entry_state_at(gcb, entry_offset)->temps_floor = gcb->temps_floor;
    save_reserve_parks(gcb, 3 + ENTRY_PARK_ROOM);
    save_push_destructor(gcb, restore_entry_state, reinterpret_cast<void*>(static_cast<intptr_t>(entry_offset)));
    gcb->temps_floor = gcb->temps_ix;

    // The file glob's name, "_<(eval n)": in a buffer of the frame, or in a
    // temporary when the debugger's form names the caller's place.
    char buf[24];
    const char* namep = buf;
    int32_t keylen = 0;
    uint32_t seq = ++gcb->eval_count;
    COP* cop = gcb->current_statement;
    if ((gcb->debugger_flags & DBG_NAME_EVALS) && cop && cop->cop_line != 0 && cop->cop_line != 65535) [[unlikely]] {
        namep = RUNS(debugger_file_name(gcb, cop, seq, &keylen));
    } else {
        keylen = eval_file_name(buf, seq);
        buf[keylen] = '\0';
    }
    COP* comp = gcb->compiling_statement;
    // The glob first: the saved slot gets its new value with no jump between.
    GV* filegv = RUNS(gv_fetch_file_glob_key(gcb, namep, static_cast<uint32_t>(keylen), hv_key_hash(namep, keylen)));
    entry_state* st = entry_state_at(gcb, entry_offset);
    st->filegv = sv_as<GV>(sv_refinc(as_sv(comp->cop_filegv)));
    st->line = static_cast<int16_t>(comp->cop_line);
    st->saved |= ENTRY_FILEGV | ENTRY_LINE;
    comp->cop_filegv = sv_as<GV>(sv_refinc(as_sv(filegv)));
    comp->cop_line = 1;
    // The eval's file glob goes from the main symbol table when the scope
    // closes. The record keeps the key: by the eval's number when it is the
    // plain name, else in a pool block it owns.
    char* key = namep == buf ? nullptr : pool_strndup(gcb, namep, keylen);
    st = entry_state_at(gcb, entry_offset);
    st->key = key;
    st->key_len = keylen;
    st->seq = seq;
    st->stash = sv_as<HV>(sv_refinc(as_sv(gcb->main_stash)));
    st->warnings = comp->cop_warnings;
    st->warnings_copy = nullptr;
    st->saved |= ENTRY_DELETE | ENTRY_WARNINGS;

    // Plain hints go in the record, as the entry of their own that
    // scope_save_compile_hints makes would (put back first); hints with a
    // localized hint hash take that routine's entries.
    if (gcb->compile_hints & HINT_LOCALIZE_HH) {
        RUNS(scope_save_compile_hints(gcb));
    } else {
        st = entry_state_at(gcb, entry_offset);
        st->hints = gcb->compile_hints;
        st->saved |= ENTRY_HINTS;
    }
    gcb->compile_hints = op->op_targ;

    SV* warnings = cop ? cop->cop_warnings : nullptr;
    if (warnings && !warnings_is_marker(warnings)) {
        warnings = RUNS(sv_new_copy(gcb, warnings));
        entry_state_at(gcb, entry_offset)->warnings_copy = warnings;
    }
    comp->cop_warnings = warnings;

    return_stack_push(gcb, op->op_next);
    cx_frame* cx = cx_push_block(gcb, CXt_EVAL | CXp_REAL, sp - 1, gimme);
    cx_push_eval(gcb, cx, OP_ENTEREVAL, nullptr);

    // The lines kept are those the lexer reads: its buffer, which may be the
    // text itself grown by the closing "\n;" (a temporary text), so that
    // what s pointed to may be gone.
    if ((gcb->debugger_flags & DBG_LINES) && cop && gcb->current_package != RUNS(gv_stash_by_name(gcb, "DB", 0))) {
        s = RUNS(sv_text(gcb, gcb->line_buffer, &len));
        RUNS(keep_source_lines(gcb, filegv, s, len));
    }

    pp_put_sp(gcb, sp - 1);
    bool armed = gcb->top_env && gcb->top_env->must_catch;
    OP* start = armed ? RUNS(compile_caught(gcb, gimme)) : RUNS(eval_compile(gcb, gimme, nullptr));
    if ((gcb->debugger_flags & DBG_INTERACTIVE) && generation != gcb->method_cache_generation && start != op->op_next) {
        if (key)
            spoil_key(key, keylen);
        else
            entry_state_at(gcb, entry_offset)->saved |= ENTRY_KEY_SPOILED;
    }
    if (gcb->top_env && gcb->top_env->must_catch) {
        eval_catch(gcb, start);
        return nullptr;
    }
    return start;
}

OP* pp_leaveeval(PERLGCB* gcb)
{
    OP* op = gcb->op;
    cx_frame* cx = cx_pop_block(gcb);
    RUNS(cx_pop_eval(gcb, cx));
    SV** newsp = gcb->arg_base + cx->blk.oldsp;
    uint8_t gimme = cx->blk.gimme;
    OP* newpm = cx->blk.oldpm;
    int32_t optype = cx->eval.old_op_type;
    SV* namesv = cx->eval.old_namesv;
    OP* retop = return_stack_pop(gcb);
    gcb->tainted = 0;
    SV** sp = pp_sp(gcb);
    bool has_results = sp > newsp;
    // Only a require asks whether its value is true. The truth of any other
    // eval's value is still taken where taking it can run code (get magic,
    // an overloaded conversion), so that such code runs as often as before.
    bool top_true = has_results && (optype == OP_REQUIRE || (*sp && sv_runs_code_when_read(*sp))) &&
                    RUNS(pp_truth(gcb, *sp));
    sp = RUNS(pp_leave_results(gcb, newsp, sp, gimme, SVs_TEMP));
    pp_put_sp(gcb, sp);
    gcb->last_match_op = newpm;
    if (gcb->compile_cv)
        cv_body(gcb->compile_cv)->depth = 0;
    lex_context_end(gcb);
    if (optype == OP_REQUIRE && !(gimme == CTX_SCALAR ? top_true : has_results)) {
        uint64_t len = 0;
        const char* name = namesv ? RUNS(sv_text(gcb, namesv, &len)) : "";
        HV* inc = gv_gp(RUNS(gv_fetch_by_name(gcb, "INC", GV_ADD, SVt_PVHV)))->gp_hv;
        if (inc)
            RUNS(hv_delete_str(gcb, inc, name, static_cast<int32_t>(len), HV_DISCARD));
        return die_error(gcb, "%s did not return a true value", name);
    }
    // Closing the scope frees the eval's tree, this op with it.
    bool keep_error = (op->op_flags & OPf_SPECIAL) != 0;
    RUNS(scope_leave(gcb));
    if (!keep_error)
        RUNS(errsv_set_empty(gcb));
    return retop;
}

OP* pp_entertry(PERLGCB* gcb)
{
    OP* op = gcb->op;
    uint8_t gimme = pp_context(gcb, op);
    pp_scope_with_temps(gcb);
    return_stack_push(gcb, op_other_op(op)->op_next);
    cx_frame* cx = cx_push_block(gcb, CXt_EVAL | CXp_TRYBLOCK, pp_sp(gcb), gimme);
    cx_push_eval(gcb, cx, OP_ENTERTRY, nullptr);
    gcb->eval_root = op;
    gcb->in_eval = EVAL_INEVAL;
    RUNS(errsv_set_empty(gcb));
    if (gcb->top_env && gcb->top_env->must_catch) {
        eval_catch(gcb, op->op_next);
        return nullptr;
    }
    return op->op_next;
}

OP* pp_leavetry(PERLGCB* gcb)
{
    cx_frame* cx = cx_pop_block(gcb);
    RUNS(cx_pop_eval(gcb, cx));
    SV** newsp = gcb->arg_base + cx->blk.oldsp;
    uint8_t gimme = cx->blk.gimme;
    OP* newpm = cx->blk.oldpm;
    return_stack_pop(gcb);
    gcb->tainted = 0;
    SV** sp = RUNS(pp_leave_results(gcb, newsp, pp_sp(gcb), gimme, SVs_TEMP | SVs_PADTMP));
    pp_put_sp(gcb, sp);
    gcb->last_match_op = newpm;
    RUNS(scope_leave(gcb));
    RUNS(errsv_set_empty(gcb));
    return gcb->op->op_next;
}
