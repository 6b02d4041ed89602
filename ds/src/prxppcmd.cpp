// Run-time functions that read lines: the line reader behind readline,
// rcatline and glob, the readline op itself, quoted execution (backtick)
// and the glob op.
#include <cstring>

#include "prxav.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxio.h"
#include "prxlibc.h"
#include "prxpp.h"
#include "prxproc.h"
#include "prxscope.h"

namespace {

// Backtick's private bits: the stream mode.
constexpr uint8_t OPpOPEN_IN_RAW = 0x10;
constexpr uint8_t OPpOPEN_IN_CRLF = 0x20;
// Flags of the iteration overload: unary, no right operand.
constexpr int32_t ITER_FLAGS = AMGf_noright | AMGf_unary;
// The characters that make an expanded name a pattern still to match.
constexpr const char* GLOB_WILDCARDS = "$&*(){}[]'\";\\|?<>~`";
// This is both the starting room for a record and, in scalar context, the slack that a newly made
// buffer may keep.
constexpr uint64_t RECORD_START = 80;

// Makes the target undefined: its value flags go, magic and read-only stay.
void make_undefined(PERLGCB* gcb, SV* sv)
{
    // The reference and the buffer offset are undone while their flags are still set; once the
    // flags are cleared, nothing would show that there was anything to undo.
    if (sv->flags & SVf_ROK)
        RUNS(sv_drop_reference(gcb, sv));
    if (sv->flags & SVf_OOK)
        sv_undo_offset(gcb, sv);
    sv->flags &= ~(SV_VALUE_FLAGS | SVf_OOK);
    pp_set_magic(gcb, sv);
}

// Gives the spare room of a string buffer back to the pool.
void shrink_buffer(PERLGCB* gcb, SV* sv, uint64_t size)
{
    // An offset string is left alone because its text pointer is not the start of its allocation
    // and cannot be reallocated. The size must also leave a byte for the closing NUL: 12 bytes of
    // text need at least 13.
    if (sv_type(sv) < SVt_PV || (sv->flags & SVf_OOK) || !sv_pv(sv) || size <= sv_cur(sv))
        return;
    sv_pv(sv) = static_cast<char*>(pool_realloc(gcb, sv_pv(sv), size));
    sv_len(sv) = size;
}

// A missing handle body counts as tainting. The interpreter's flag is raised in either mode, but
// the value itself is marked only when taint checking is on.
void taint_record(PERLGCB* gcb, PVIO* b, SV* sv)
{
    if (b && (b->ioflags & IOf_UNTAINT))
        return;
    gcb->tainted = 1;
    if (gcb->tainting)
        sv_mark_tainted(gcb, sv);
}

// Whether an expanded name still holds a wildcard: it then names nothing
// unless it stats.
bool unmatched_name(PERLGCB* gcb, SV* sv)
{
    uint64_t len = 0;
    const char* p = RUNS(sv_text(gcb, sv, &len));
    for (uint64_t i = 0; i < len; i++) {
        uint8_t c = static_cast<uint8_t>(p[i]);
        // The test for a zero byte is needed because strchr also finds the terminator of the
        // wildcard list and would report NUL as a wildcard.
        if (host_is_alnum(c) || !c || !std::strchr(GLOB_WILDCARDS, c))
            continue;
        // The first wildcard settles the answer, since the stat covers the whole name: "a[1].c" is
        // kept if such a file exists, while a left-over "*.c" normally is not. The stat overwrites
        // the interpreter's shared stat buffer.
        return prx_stat(p, &gcb->stat_buf) < 0;
    }
    return false;
}

}  // namespace

// From the last-read glob into the target (scalar context) or new
// temporaries (list context).
OP* io_readline(PERLGCB* gcb)
{
    OP* op = gcb->op;
    int32_t type = op->op_type;
    SV** sp = pp_sp(gcb);
    SV* targ;
    // Callers have already taken their handle operand off, so a stacked target is now on top. It
    // is popped here and pushed again as the result.
    if (op->op_flags & OPf_STACKED)
        targ = *sp--;
    else
        targ = op->op_targ ? pp_pad_target(gcb, op) : &gcb->sv_undef;
    pp_put_sp(gcb, sp);
    uint8_t ctx = pp_context(gcb, op);
    GV* gv = gcb->last_input_glob;

    MAGIC* mg = gv && sv_is_glob(as_sv(gv)) && (as_sv(gv)->flags & SVs_RMG) ? mg_find_by_type(gcb, as_sv(gv), 'q')
                                                                              : nullptr;
    if (mg) {
        // The result's place is kept as an index, not a pointer, because the method may grow the
        // argument stack and move it.
        int32_t at = static_cast<int32_t>(sp - gcb->arg_base) + 1;
        push_mark(gcb, sp);
        pp_push_one(gcb, sp, tie_object(gcb, as_sv(gv), mg));
        scope_enter(gcb);
        RUNS(interp_call_method_by_name(gcb, "READLINE", pp_call_flags(ctx)));
        RUNS(scope_leave(gcb));
        if (ctx == CTX_SCALAR && gcb->arg_sp >= gcb->arg_base + at) {
            SV* result = gcb->arg_base[at];
            if (result != targ) {
                // In Perl an assignment may take over the buffer of a value marked temporary.
                // Hiding the mark during the copy leaves the method's result intact, and the saved
                // bit is then put back.
                uint32_t temp = result->flags & SVs_TEMP;
                result->flags &= ~SVs_TEMP;
                RUNS(sv_assign(gcb, targ, result));
                result->flags |= temp;
                gcb->arg_base[at] = targ;
            }
            RUNS(pp_set_magic(gcb, targ));
        }
        return op->op_next;
    }

    IO* io = gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) ? gv_gp(gv)->gp_io : nullptr;
    PVIO* b = io ? io_body(io) : nullptr;
    PrxStream fp = b ? b->ifp : 0;
    // Standard input opened for an ARGV walk over no files: it has no
    // stream here, which is the end of the input, not a closed handle.
    bool opened_stdin = false;
    if (!fp) {
        if (b && (b->ioflags & IOf_ARGV)) {
            // On the first read of an ARGV walk the line count starts over, and an empty array
            // (highest index -1) means reading standard input instead of files.
            if (b->ioflags & IOf_START) {
                b->lines = 0;
                AV* av = gv_gp(RUNS(gv_ensure_array(gcb, gv)))->gp_av;
                if (RUNS(av_highest_index(gcb, av)) < 0) {
                    RUNS(pp_argv_open_stdin(gcb, gv));
                    fp = b->ifp;
                    opened_stdin = true;
                }
            }
            if (!opened_stdin) {
                fp = RUNS(do_next_argv_file(gcb, gv));
                if (!fp)
                    RUNS(do_close_glob(gcb, gv, 0));
            }
        } else if (type == OP_GLOB) {
            // Expansion would run a shell command built from the pattern
            // text; no process is started: the pattern is dropped and the
            // glob reads nothing.
            sp = pp_sp(gcb);
            pp_put_sp(gcb, sp - 1);
        }
    } else if (type == OP_GLOB) {
        // The pattern is still on the stack and has to go before any name is pushed, so that the
        // names take its place.
        sp = pp_sp(gcb);
        pp_put_sp(gcb, sp - 1);
    } else if (warn_enabled(gcb, WARN_IO) && (b->type == '>' || fp == PRX_STDOUT || fp == PRX_STDERR)) {
        // This only warns; the read below still goes ahead on the stream.
        RUNS(pp_warn_output_only(gcb, as_sv(gv)));
    }

    if (!fp) {
        if (!opened_stdin && (warn_enabled(gcb, WARN_GLOB) || warn_enabled(gcb, WARN_CLOSED)) &&
            (!b || !(b->ioflags & IOf_START))) {
            if (type == OP_GLOB)
                RUNS(category_warning(gcb, WARN_GLOB, "glob failed (can't start child: %s)",
                                 prx_strerror(gcb->errno_cell)));
            else
                RUNS(warn_bad_filehandle(gcb, gv, io, type));
        }
        // Scalar context must leave exactly one value, so the undefined target is pushed; in list
        // context nothing is pushed and the result is an empty list.
        if (ctx == CTX_SCALAR) {
            RUNS(make_undefined(gcb, targ));
            pp_push_one(gcb, pp_sp(gcb), targ);
        }
        return op->op_next;
    }

    SV* sv;
    int32_t offset = 0;
    bool fresh = false;
    if (ctx == CTX_SCALAR) {
        sv = targ;
        if (sv->flags & SVf_ROK)
            RUNS(sv_drop_reference(gcb, sv));
        if (sv_type(sv) < SVt_PV)
            sv_upgrade_body(gcb, sv, SVt_PV);
        // A target that already has a buffer is reused as it is. Only one allocated here is marked
        // fresh, which later allows its spare room to be trimmed.
        if (!sv_len(sv)) {
            RUNS(sv_grow_buffer(gcb, sv, RECORD_START));
            fresh = true;
        }
        // Appending needs existing text to append to: a defined non-string is turned into its
        // string first, and an undefined value becomes empty. A target holding 42 becomes "42" and
        // the record is read in at offset 2.
        if (type == OP_RCATLINE) {
            if (!(sv->flags & SVf_POK)) {
                if (sv_ok(sv)) {
                    uint64_t n = 0;
                    RUNS(sv_force_string(gcb, sv, &n));
                } else {
                    RUNS(sv_set_bytes(gcb, sv, "", 0));
                }
            }
            offset = static_cast<int32_t>(sv_cur(sv));
        }
    } else {
        sv = sv_make_temporary(gcb, sv_new_undef(gcb, RECORD_START));
    }

    for (;;) {
        if (!RUNS(sv_read_record(gcb, sv, fp, offset))) {
            // A slurped empty file is one empty record, once.
            bool empty_slurp = type != OP_GLOB && ctx == CTX_SCALAR && sv_cur(sv) == static_cast<uint64_t>(offset) &&
                               !(gcb->rs && sv_ok(gcb->rs)) && !(b->ioflags & IOf_NOLINE);
            if (!empty_slurp) {
                if (b->ioflags & IOf_ARGV) {
                    // The next file is read into the same value at the same offset, so the caller
                    // sees no break between files.
                    fp = RUNS(do_next_argv_file(gcb, gv));
                    if (fp)
                        continue;
                    RUNS(do_close_glob(gcb, gv, 0));
                } else if (type == OP_GLOB) {
                    // The status has the wait layout, with the exit code in the high byte and 0x80
                    // for a core dump: 0x0100 is reported as status 1.
                    if (!RUNS(do_close_glob(gcb, gv, 0)) && warn_enabled(gcb, WARN_GLOB))
                        RUNS(category_warning(gcb, WARN_GLOB, "glob failed (child exited with status %d%s)",
                                         gcb->child_status >> 8, (gcb->child_status & 0x80) ? ", core dumped" : ""));
                }
                // In list context the temporary prepared for the next record is never pushed; the
                // records already on the stack are the result.
                if (ctx == CTX_SCALAR) {
                    RUNS(make_undefined(gcb, targ));
                    pp_push_one(gcb, pp_sp(gcb), targ);
                }
                taint_record(gcb, b, sv);
                return op->op_next;
            }
        }
        taint_record(gcb, b, sv);
        b->lines++;
        b->ioflags |= IOf_NOLINE;
        RUNS(pp_set_magic(gcb, sv));
        pp_push_one(gcb, pp_sp(gcb), sv);
        if (type == OP_GLOB) {
            uint64_t rslen = 0;
            const char* rs = gcb->rs && sv_ok(gcb->rs) ? RUNS(sv_text(gcb, gcb->rs, &rslen)) : nullptr;
            // pp_glob sets the separator to a newline, so "foo.c\n" is cut to "foo.c" before the
            // name is tested with stat.
            if (sv_cur(sv) && rslen && sv_pv(sv)[sv_cur(sv) - 1] == rs[0])
                sv_pv(sv)[--sv_cur(sv)] = '\0';
            // A rejected name is popped and the loop reads again into the same value; the offset
            // is 0 for a glob, so the next name overwrites it.
            if (RUNS(unmatched_name(gcb, sv))) {
                pp_put_sp(gcb, pp_sp(gcb) - 1);
                continue;
            }
        }
        if (ctx != CTX_SCALAR) {
            // A list may hold many records, so each gives back its slack: a 12-byte line in an
            // 80-byte buffer shrinks to 13 bytes.
            if (sv_len(sv) - sv_cur(sv) > 20)
                shrink_buffer(gcb, sv, sv_cur(sv) + 1);
            sv = sv_make_temporary(gcb, sv_new_undef(gcb, RECORD_START));
            offset = 0;
            continue;
        }
        // Some room is kept for reuse by later reads: in a 400-byte buffer, a 50-byte record
        // leaves 80 bytes and a 200-byte one leaves 240.
        if (fresh && sv_len(sv) - sv_cur(sv) > RECORD_START)
            shrink_buffer(gcb, sv, sv_cur(sv) < 60 ? RECORD_START : sv_cur(sv) + 40);
        return op->op_next;
    }
}

// Resolves the operand to a glob and hands it to io_readline through last_input_glob. An object
// overloading iteration supplies the value itself, and no handle is read.
OP* pp_readline(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* operand = *sp;
    if (gcb->overload_generation && (operand->flags & SVf_OVERLOAD)) {
        SV* result = RUNS(overload_call_operator(gcb, operand, &gcb->sv_undef, AMG_ITER, ITER_FLAGS));
        if (result) {
            SV* targ = (op->op_flags & OPf_STACKED) ? sp[-1] : pp_pad_target(gcb, op);
            RUNS(sv_assign(gcb, targ, result));
            RUNS(pp_set_magic(gcb, targ));
            // The overload call and the set magic may run code that moves the stack, so the slot
            // is looked up again.
            sp = pp_sp(gcb);
            *sp = targ;
            return op->op_next;
        }
    }
    sp--;
    pp_put_sp(gcb, sp);
    if (sv_is_glob(operand)) {
        gcb->last_input_glob = sv_as<GV>(operand);
    } else if ((operand->flags & SVf_ROK) && sv_is_glob(sv_rv(operand))) {
        gcb->last_input_glob = sv_as<GV>(sv_rv(operand));
    } else {
        // The operand goes back on the stack because pp_rv2gv takes it from there. If no glob
        // comes out, the null stored below makes io_readline treat it as having no handle.
        pp_push_one(gcb, sp, operand);
        RUNS(pp_rv2gv(gcb));
        sp = pp_sp(gcb);
        gcb->last_input_glob = sv_is_glob(*sp) ? sv_as<GV>(*sp) : nullptr;
        pp_put_sp(gcb, sp - 1);
        // io_readline takes its type, flags and target from the current op, so this op must be
        // current again whatever the conversion left there.
        gcb->op = op;
    }
    return io_readline(gcb);
}

// The op carries the glob of the handle it reads.
OP* pp_rcatline(PERLGCB* gcb)
{
    gcb->last_input_glob = sv_as<GV>(op_value_sv(gcb->op));
    return io_readline(gcb);
}

// Runs io_readline with the handle and separator replaced for the length of one scope, so the
// program's last-read handle and its separator are back in force afterwards.
OP* pp_glob(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* handle = sp[0];
    SV* pattern = sp[-1];
    if (gcb->overload_generation && (pattern->flags & SVf_OVERLOAD)) {
        SV* result = RUNS(overload_call_operator(gcb, pattern, &gcb->sv_undef, AMG_ITER, ITER_FLAGS));
        if (result) {
            SV* targ = (op->op_flags & OPf_STACKED) ? pattern : pp_pad_target(gcb, op);
            RUNS(sv_assign(gcb, targ, result));
            RUNS(pp_set_magic(gcb, targ));
            // Handle and pattern together give way to one result, so the top moves down a slot and
            // the result replaces the pattern.
            sp = pp_sp(gcb) - 1;
            *sp = targ;
            pp_put_sp(gcb, sp);
            return op->op_next;
        }
    }
    scope_enter(gcb);
    if (gcb->tainting) {
        // Raising the flag before the check makes every glob count as tainted under taint
        // checking, whatever its pattern.
        gcb->tainted = 1;
        RUNS(taint_check_dependency(gcb, "Insecure dependency in %s%s", "glob"));
    }
    save_push_generic_ptr(gcb, reinterpret_cast<void**>(&gcb->last_input_glob));
    gcb->last_input_glob = sv_is_glob(handle) ? sv_as<GV>(handle) : nullptr;
    pp_put_sp(gcb, pp_sp(gcb) - 1);
    // The old separator has to be saved before it is replaced. Names are read one per line even if
    // the program has undefined or changed its own separator.
    save_push_value_ptr(gcb, &gcb->rs);
    gcb->rs = sv_make_temporary(gcb, sv_new_from_bytes(gcb, "\n", 1));
    OP* next = RUNS(io_readline(gcb));
    RUNS(scope_leave(gcb));
    return next;
}

OP* pp_backtick(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    SV* cmd = *sp;
    uint64_t len = 0;
    const char* text = RUNS(sv_text(gcb, cmd, &len));
    uint8_t ctx = pp_context(gcb, op);
    if (gcb->tainting)
        RUNS(taint_check_dependency(gcb, nullptr, "``"));
    const char* mode = (op->op_private & OPpOPEN_IN_RAW) ? "rb" : (op->op_private & OPpOPEN_IN_CRLF) ? "rt" : "r";
    // The pipe gets its own terminated copy of the command, which is freed as soon as the pipe is
    // open or has failed.
    char* command = pool_strndup(gcb, text, static_cast<int32_t>(len));
    PrxStream fp = RUNS(pipe_open(gcb, command, mode));
    pool_free(gcb, command);
    sp = pp_sp(gcb);
    if (!fp) {
        gcb->child_status = -1;
        if (ctx == CTX_SCALAR)
            *sp = &gcb->sv_undef;
        else
            pp_put_sp(gcb, sp - 1);
        return op->op_next;
    }
    // Unwanted output is still read to its end, so that the child is not left blocked on a full
    // pipe or cut off while writing.
    if (ctx == CTX_VOID) {
        char block[256];
        while (prx_fread(block, 1, sizeof block, fp) > 0) {
        }
        pp_put_sp(gcb, sp - 1);
    } else if (ctx == CTX_SCALAR) {
        SV* targ = pp_pad_target(gcb, op);
        // Each record is appended at the current length, so the separator does not matter to the
        // result: "a\n" and then "b\n" give "a\nb\n".
        RUNS(sv_set_bytes(gcb, targ, "", 0));
        while (RUNS(sv_read_record(gcb, targ, fp, static_cast<int32_t>(sv_cur(targ))))) {
        }
        if (gcb->tainting)
            sv_mark_tainted(gcb, targ);
        sp = pp_sp(gcb);
        *sp = targ;
    } else {
        pp_put_sp(gcb, sp - 1);
        for (;;) {
            // The value becomes a temporary only once it holds a record; the one left over at the
            // end of output is released directly.
            SV* sv = sv_new_undef(gcb, 79);
            if (!RUNS(sv_read_record(gcb, sv, fp, 0))) {
                RUNS(sv_release(gcb, sv));
                break;
            }
            sv_make_temporary(gcb, sv);
            if (sv_len(sv) - sv_cur(sv) > 20)
                shrink_buffer(gcb, sv, sv_cur(sv) + 1);
            if (gcb->tainting)
                sv_mark_tainted(gcb, sv);
            pp_push_one(gcb, pp_sp(gcb), sv);
        }
    }
    int32_t status = RUNS(pipe_close(gcb, fp));
    // A failed close stays -1; masking it as well would turn it into 65535, which looks like a
    // real wait status.
    gcb->child_status = status == -1 ? -1 : (status & 0xFFFF);
    gcb->tainted = 1;
    return op->op_next;
}
