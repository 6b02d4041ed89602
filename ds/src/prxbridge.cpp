// The bridge's life entries: a call site's pattern compiled and released,
// the task's interpreter made and taken down, and the entries that evaluate
// text, read scalars and call subs in an interpreter a caller holds.
#include <cstring>

#include "prxbridge.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxlibc.h"
#include "prxmsg.h"
#include "prxperl.h"
#include "prxpool.h"
#include "prxre.h"
#include "prxrun.h"
#include "prxscope.h"
#include "prxsv.h"
#include "prxtbl.h"

namespace {

constexpr const char BRIDGE_NAME[] = "PRXGCB";
constexpr int32_t BRIDGE_NAME_LEN = 6;
constexpr int32_t REPORTING_LIMIT = 4;  // failures after which a call site goes quiet

// The command line of every bridge interpreter: an empty program name, -e
// and the program 0. The interpreter keeps the vector, so it is static.
constinit char arg_name[] = "";
constinit char arg_switch[] = "-e";
constinit char arg_program[] = "0";
constinit char* startup_args[] = {arg_name, arg_switch, arg_program, nullptr};

PRXGCB* bridge_block_of(host_task* task)
{
    void* block = nullptr;
    if (xkNamedBlockGet(task, NAMED_BLOCK_GET, BRIDGE_NAME, BRIDGE_NAME_LEN, &block, 0) != 0)
        return nullptr;
    return static_cast<PRXGCB*>(block);
}

// Drops one reference of the task's bridge block; the last one deletes its
// name, destroys the interpreter and frees the block. False when the block
// and its interpreter stay: another reference holds them, or the host would
// not delete the name, which would then lead the task's next compile to
// freed memory; that compile takes the block up again instead.
bool bridge_block_release(host_task* task, PRXGCB* block)
{
    if (--block->refcnt > 0)
        return false;
    if (xkNamedBlockSet(task, NAMED_BLOCK_SET, BRIDGE_NAME, BRIDGE_NAME_LEN, nullptr) != 0) {
        block->refcnt = 0;
        return false;
    }
    RUNS(rexhost_interp_destroy(block->interp, task));
    host_pool_free(task->allocator, block, 0, POOL_FREE);
    return true;
}

// Counts a failing compile; the fifth failure of a record is announced.
uint32_t counted(host_task* task, PrxCompiled* record, const char* name, uint32_t status)
{
    if (record->failures == REPORTING_LIMIT)
        xkIssueMessage(task, MSG_TABLE, MSG_FIFTH_FAILURE, name);
    record->failures++;
    return status;
}

// The text of a value: its string when it holds one, else the conversion.
const char* text_of(PERLGCB* gcb, SV* sv, uint64_t* len)
{
    if (!sv) {
        *len = 0;
        return "";
    }
    return sv_text(gcb, sv, len);
}

// The start-up of an interpreter block: the table copies, the case-fold
// table, construction, then the parse of the command line. False when the
// block is no interpreter (no memory for the tables, or construction fell
// back to the head); a start-up that failed in the parse leaves its text in
// the captured standard error.
bool start_interpreter(PERLGCB* gcb)
{
    if (init_table_block(gcb) != 0)
        return false;
    rexhost_build_fold(gcb);
    if (RUNS(bridge_head_run(gcb, [&] { interp_construct(gcb); })) != 0)
        return false;
    bridge_head_run(gcb, [&] {
        JumpEnv env;
        jump_run(gcb, &env, true, [&] { interp_parse(gcb, nullptr, 3, startup_args, nullptr); });
    });
    return true;
}

// A compile that failed left its error in the captured standard error and
// in $@. The evaluation keeps $@ (CALL_KEEPERR) and reads it afterwards, so
// an error left there fails every later compile in the interpreter with that
// text, and the captured text would be handed over again with the next
// failure's own. A text not handed over (the site has gone quiet, or no name
// was given) is dropped and $@ emptied, as a hand-over does; nothing is
// written anywhere.
void drop_errors(PERLGCB* gcb)
{
    gcb->err.len = 0;
    bridge_entry_run(gcb, [&] { errsv_set_empty(gcb); });
}

// The work of an interpreter that failed to start is lost with it: its
// captured text has been handed over or dropped, and nothing refers to it.
void discard_interpreter(PERLGCB* gcb, host_task* task) { rexhost_interp_destroy(gcb, task); }

}  // namespace

void bridge_memory_recover(PERLGCB* gcb)
{
    if (gcb->memory_ran_out) {
        gcb->memory_exit = MEMORY_EXIT_NONE;
        gcb->memory_ran_out = 0;
        stack_give_back(gcb);
    }
    pool_reserve_take(gcb);
}

bool bridge_unwind_to(PERLGCB* gcb, const run_mark& mark)
{
    bool jumped = false;
    while (RUNS(bridge_head_run(gcb, [&] { stack_unwind_to(gcb, mark); })) != JUMP_NONE)
        jumped = true;
    return jumped;
}

namespace {

// The task's interpreter, made as slot 2 makes it. working_only: a copy of
// the start-up image takes its working part only, for the compile entry,
// whose interpreter is reached by nothing else before an entry that puts
// the rest in place (interp_image_complete).
PERLGCB* create_interpreter(host_task* task, bool working_only, const PatternImage* compiled = nullptr,
                            bool* copied = nullptr)
{
    TaskGuard guard;
    if (!task_guard_enter(task, &guard))
        return nullptr;
    PERLGCB* gcb = nullptr;
    try {
        bool made = false;
        // A block that will be a copy of an image need not be zeroed first,
        // and holds the copy's other blocks as well.
        uint64_t room = compiled ? interp_pattern_image_room(compiled) : interp_image_room();
        gcb = room ? interp_alloc_with_room(&made, room) : interp_alloc(&made, true);
        // A new block starts as a copy of the start-up image where it can
        // (or of the image of the compile it is made for); the task's
        // existing block (whose start-up failed, or which could not be
        // destroyed on its task) starts again, from the whole of what it
        // holds: a copy's settled part is put in place first.
        if (gcb && !made)
            interp_image_complete(gcb);
        if (gcb && made && compiled) {
            interp_pattern_image_copy(gcb, compiled);
            *copied = true;
        } else if (gcb && !(made && RUNS(interp_image_copy(gcb, &start_interpreter, room, working_only))) &&
                   !RUNS(start_interpreter(gcb))) {
            // The block is no interpreter; it goes with its pool and its name.
            interp_free(gcb);
            gcb = nullptr;
        }
    } catch (...) {
    }
    task_guard_leave(&guard);
    return gcb;
}

}  // namespace

extern "C" {

PERLGCB* rexhost_interp_create(host_task* task) { return create_interpreter(task, false); }

void rexhost_interp_destroy(PERLGCB* gcb, host_task* task)
{
    if (!gcb)
        return;
    TaskGuard guard;
    if (!task_guard_enter(task, &guard))
        return;
    try {
        // A subject whose release runs no code, in an interpreter whose
        // destruction would only free pool memory, goes with the pool too:
        // nothing is left that could run code or jump.
        if (sv_release_may_run_code(gcb->subject) || !interp_destruct_frees_only(gcb)) {
            RUNS(bridge_head_run(gcb, [&] {
                if (gcb->subject) {
                    SV* subject = gcb->subject;
                    gcb->subject = nullptr;
                    sv_release(gcb, subject);
                }
                interp_destruct_before_free(gcb);
            }));
        }
        // Whatever destruction left, the pool takes with it.
        interp_free(gcb);
    } catch (...) {
    }
    task_guard_leave(&guard);
}

PERLGCB* rexhost_interp_create_here()
{
    PERLGCB* gcb = nullptr;
    try {
        gcb = interp_alloc();
        if (!gcb)
            return nullptr;
        if (RUNS(bridge_head_run(gcb, [&] { interp_construct(gcb); })) != 0) {
            interp_free(gcb);
            return nullptr;
        }
        if (init_table_block(gcb) != 0) {
            interp_free(gcb);
            return nullptr;
        }
        rexhost_build_fold(gcb);
        RUNS(bridge_entry_run(gcb, [&] {
            if (interp_parse(gcb, nullptr, 3, startup_args, nullptr) == 0)
                interp_run(gcb);
        }));
    } catch (...) {
    }
    return gcb;
}

void rexhost_interp_free(PERLGCB* gcb)
{
    if (!gcb)
        return;
    try {
        RUNS(bridge_head_run(gcb, [&] { interp_destruct_before_free(gcb); }));
        interp_free(gcb);
    } catch (...) {
    }
}

void rexhost_regfree(PERLGCB* gcb, host_task* task, re_compiled* pattern, ReplaceNode* tree)
{
    if (!gcb || !pattern)
        return;
    TaskGuard guard;
    if (!task_guard_enter(task, &guard))
        return;
    try {
        RUNS(bridge_head_run(gcb, [&] {
            JumpEnv env;
            jump_run(gcb, &env, true, [&] {
                pregfree(gcb, pattern);
                if (tree)
                    rexhost_free_tree(gcb, tree);
            });
        }));
    } catch (...) {
    }
    task_guard_leave(&guard);
}

namespace {

// The bridge's compile of a text, for the records of its image.
bool compile_for_image(PERLGCB* gcb, host_task* task, const char* text, int64_t length, re_compiled** pattern)
{
    ReplaceNode* tree = nullptr;
    uint32_t status = RUNS(rexhost_parse(gcb, task, text, text + length, pattern, &tree));
    return status == 0 && *pattern && !tree;
}

// The engine's shortcuts were turned off on an interpreter copied from the
// image of its compile: it becomes a copy of the start-up image, or starts
// itself, and compiles on the plain road. False when it is no interpreter.
bool restart_for_plain_compile(PERLGCB* gcb)
{
    interp_image_complete(gcb);
    return (RUNS(interp_image_copy(gcb, &start_interpreter, 0, true)) || RUNS(start_interpreter(gcb))) &&
           gcb->err.len == 0 && gcb->out.len == 0;
}

}  // namespace

uint32_t rexhost_compile(PrxCompiled* record, host_task* task, const char* text, int32_t length, const char* name,
                         int32_t constant)
{
    try {
        bool reporting = record->failures <= REPORTING_LIMIT;
        if (record->failures > REPORTING_LIMIT && (constant & 1))
            return counted(task, record, name, ST_NOT_COMPILED);

        // A negative length is a text of no bytes.
        const char* text_end = text && length > 0 ? text + length : text;
        const int64_t text_length = text_end - text;
        PRXGCB* block = bridge_block_of(task);
        // A new interpreter compiles (fresh), or is a copy of the image of
        // the text's compile when the host has one (compiled).
        bool fresh = false, copied = false;
        const PatternImage* compiled = nullptr;
        if (block) {
            block->refcnt++;
        } else {
            fresh = true;
            compiled = text_length > 0 ? interp_pattern_image_find(text, text_length) : nullptr;
            block = static_cast<PRXGCB*>(host_pool_alloc(task->allocator, sizeof(PRXGCB), POOL_ALLOC_UNSIZED));
            if (!block)
                return counted(task, record, name, ST_NO_MEMORY);
            block->refcnt = 1;
            block->interp = RUNS(create_interpreter(task, true, compiled, &copied));
            if (!block->interp) {
                host_pool_free(task->allocator, block, 0, POOL_FREE);
                return counted(task, record, name, ST_NO_MEMORY);
            }
            PERLGCB* gcb = block->interp;
            rexhost_report_notes(task, gcb, name);
            if (gcb->err.len > 0) {
                // The interpreter reported errors while it started: it is
                // of no use, and a later compile makes a fresh one.
                if (reporting)
                    RUNS(rexhost_report_errors(task, gcb, name));
                RUNS(discard_interpreter(gcb, task));
                host_pool_free(task->allocator, block, 0, POOL_FREE);
                return counted(task, record, name, ST_TASK_SWITCH);
            }
            // A block the host would not register is found by no later
            // compile of the task, which would make a second block over
            // this same interpreter (the task's "PERLGCB") and take it down
            // under the first: the block is not made.
            if (xkNamedBlockSet(task, NAMED_BLOCK_SET, BRIDGE_NAME, BRIDGE_NAME_LEN, block) != 0) {
                RUNS(discard_interpreter(gcb, task));
                host_pool_free(task->allocator, block, 0, POOL_FREE);
                return counted(task, record, name, ST_NO_MEMORY);
            }
        }

        record->last_status = ST_NO_MATCH;
        record->bridge = block;
        PERLGCB* gcb = block->interp;
        if (re_compiled* pattern = copied ? interp_pattern_image_pattern(gcb, compiled) : nullptr) {
            if (!re_shortcuts_off(gcb)) {
                record->pattern = pattern;
                return 0;
            }
            if (!RUNS(restart_for_plain_compile(gcb))) {
                record->bridge = nullptr;
                RUNS(bridge_block_release(task, block));
                return counted(task, record, name, ST_NO_MEMORY);
            }
            gcb->re_shortcuts_off = true;
            fresh = false;
        }
        uint32_t status = RUNS(rexhost_parse(gcb, task, text, text_end, &record->pattern, &record->tree));
        if (status) {
            if (reporting)
                xkReportStatus(task, status);
            status = ST_NOT_COMPILED;
        }
        // A text that compiled cleanly in a new interpreter may come again:
        // the second time, its compile is recorded as an image.
        // The records name their interpreter under the task, as its own.
        if (fresh && !status && record->pattern && !record->tree && gcb->out.len == 0 && gcb->err.len == 0 &&
            !re_shortcuts_off(gcb) && interp_pattern_image_wanted(text, text_length)) {
            TaskGuard guard;
            if (task_guard_enter(task, &guard)) {
                RUNS(interp_pattern_image_record(gcb, &compile_for_image, text, text_length));
                task_guard_leave(&guard);
            }
        }
        rexhost_report_notes(task, gcb, name);
        if (record->pattern)
            return status ? counted(task, record, name, status) : 0;

        if (reporting) {
            RUNS(rexhost_report_errors(task, gcb, name));
            xkIssueMessage(task, MSG_TABLE, MSG_COMPILE_FAILED, name);
        }
        // The interpreter outlives this compile when another record holds
        // it: what the failure left is not to meet the next compile.
        record->bridge = nullptr;
        if (!RUNS(bridge_block_release(task, block)))
            RUNS(drop_errors(gcb));
        return counted(task, record, name, ST_NOT_COMPILED);
    } catch (...) {
    }
    return ST_NOT_COMPILED;
}

void rexhost_release(host_task* task, PrxCompiled* record)
{
    if (!record)
        return;
    try {
        if (PRXGCB* block = record->bridge) {
            // The last reference takes the interpreter down, and with its
            // pool the pattern and the tree, which only hold memory; an
            // interpreter that stays frees them.
            re_compiled* pattern = record->pattern;
            ReplaceNode* tree = record->tree;
            record->bridge = nullptr;
            record->pattern = nullptr;
            record->tree = nullptr;
            if (!RUNS(bridge_block_release(task, block)))
                RUNS(rexhost_regfree(block->interp, task, pattern, tree));
        }
        host_pool_free(task->allocator, record, 0, POOL_FREE);
    } catch (...) {
    }
}

// ---- evaluation, variable and call entries ---------------------------------------
//
// These run on the caller's task. A fatal error that no eval takes ends at
// the head buffer and the entry answers its empty result; so does an
// interpreter whose start-up parse did not run to its end (no memory), whose
// symbol table and handles may be missing.

uint32_t rexhost_set_option(PERLGCB* gcb, int32_t on)
{
    if (!gcb)
        return 0;
    uint32_t previous = gcb->debug_flags & DEBUG_RE_TRACE;
    if (on)
        gcb->debug_flags |= DEBUG_RE_TRACE;
    else
        gcb->debug_flags &= ~DEBUG_RE_TRACE;
    return previous;
}

const char* rexhost_eval_text(PERLGCB* gcb, const char* text, int32_t raise)
{
    if (!gcb || !text || !gcb->started)
        return nullptr;
    const char* result = nullptr;
    // The statement the interpreter stands at goes back to where it was: the
    // evaluation's own statements go with its op tree when its scope closes.
    COP* statement = gcb->current_statement;
    try {
        // The previous evaluation's temporaries, its result among them, go
        // now: its caller has had the text. The result of this one stays
        // until the next evaluation. A release runs destructors, and a jump
        // out of one (the backtracking guard's stop, an exit) ends the run
        // with its level and scope still open: those are undone, and the
        // releases go on after the temporary that jumped, which is off the
        // list by then.
        while (RUNS(bridge_entry_run(gcb, [&] { tmps_free_to_floor(gcb); })) != JUMP_NONE) {
        }
        int32_t scopes = gcb->scope_ix;
        // A jump that ends the evaluation (an exit, the backtracking
        // guard's stop, a failed allocation) leaves no result, and every
        // frame, scope and temporary of the text goes with it.
        JumpCode code = RUNS(bridge_entry_run(gcb, [&] {
            // The evaluation's own save entries go with this scope.
            scope_enter(gcb);
            SV* sv = interp_eval_string(gcb, text, raise);
            uint64_t len = 0;
            result = text_of(gcb, sv, &len);
        }));
        // Leaving the scope runs destructors too: a jump out of one is
        // undone as above, and the scope's other entries are left after it.
        while (code == JUMP_NONE && gcb->scope_ix > scopes) {
            RUNS(bridge_entry_run(gcb, [&] {
                while (gcb->scope_ix > scopes)
                    scope_leave(gcb);
            }));
        }
    } catch (...) {
    }
    gcb->current_statement = statement;
    return result;
}

// The variable and call entries run as an entry's run (bridge_entry_run).
// Looking a name up may compile and run code (a name that starts with a
// non-ASCII character asks for the utf8 module through a BEGIN block), and a
// call runs the sub: when a jump ends the body, what it left (the sub's
// frames, the compile state of that block, its lexer context, temporaries)
// is undone, so that the interpreter is as it was before the entry.

int32_t rexhost_get_sv_text(PERLGCB* gcb, const char* name, const char** text, int64_t* length)
{
    const char* t = "";
    uint64_t len = 0;
    if (gcb && name && gcb->started) {
        try {
            RUNS(bridge_entry_run(gcb, [&] { t = text_of(gcb, interp_get_scalar(gcb, name, 0), &len); }));
        } catch (...) {
        }
    }
    if (text)
        *text = t;
    if (length)
        *length = static_cast<int64_t>(len);
    return 1;
}

int32_t rexhost_get_sv_number(PERLGCB* gcb, const char* name, double* number)
{
    double d = 0.0;
    if (gcb && name && gcb->started) {
        try {
            RUNS(bridge_entry_run(gcb, [&] {
                SV* sv = interp_get_scalar(gcb, name, 0);
                if (sv)
                    d = (sv->flags & SVf_NOK) ? sv_nv(sv) : sv_to_double(gcb, sv);
            }));
        } catch (...) {
        }
    }
    if (number)
        *number = d;
    return 1;
}

int32_t rexhost_call(PERLGCB* gcb, const char* name)
{
    if (!gcb || !name || !gcb->started)
        return 1;
    try {
        bridge_entry_run(gcb, [&] {
            push_mark(gcb, gcb->arg_sp);
            interp_call_named(gcb, name, CALL_DISCARD | CALL_NOARGS);
        });
    } catch (...) {
    }
    return 1;
}

}  // extern "C"
