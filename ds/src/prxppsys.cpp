// Run-time functions of stat and the file tests, of the file-system,
// process and time ops, and of the file, process, IPC and database ops the
// host does not provide. The system calls behind them are C-library
// substitutes that report themselves unsupported and answer a failure.
#include <cstring>

#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxlibc.h"
#include "prxpp.h"
#include "prxproc.h"
#include "prxutf8.h"

namespace {

// Pushes sv above the stack top and stores the new top.
OP* push_result(PERLGCB* gcb, SV* sv)
{
    // The top is read here, after the caller has worked out sv, so an op must have popped its
    // operands and stored the new top with pp_put_sp before it calls this.
    pp_push_one(gcb, pp_sp(gcb), sv);
    return gcb->op->op_next;
}

// The op's target holding an integer, set magic run.
SV* targ_int(PERLGCB* gcb, int64_t n)
{
    // The value is stored before set magic runs, so the magic sees the new number. The target
    // belongs to the op and is reused, so it can carry one result per run.
    SV* targ = pp_pad_target(gcb, gcb->op);
    RUNS(sv_set_int(gcb, targ, n));
    RUNS(pp_set_magic(gcb, targ));
    return targ;
}

// The counterpart of targ_int for fractional answers, with the same order of store and magic. The
// age tests use it for days.
SV* targ_double(PERLGCB* gcb, double n)
{
    SV* targ = pp_pad_target(gcb, gcb->op);
    RUNS(sv_set_double(gcb, targ, n));
    RUNS(pp_set_magic(gcb, targ));
    return targ;
}

// Each call gives a fresh temporary. List results need these, because the op's single target
// cannot hold several values at once.
SV* temp_int(PERLGCB* gcb, int64_t n) { return sv_make_temporary(gcb, sv_new_from_int(gcb, n)); }
SV* temp_uint(PERLGCB* gcb, uint64_t n) { return sv_make_temporary(gcb, sv_new_from_uint(gcb, n)); }

// The glob of the `_` handle, which names the cached stat.
GV* underscore_glob(PERLGCB* gcb) { return gv_fetch_by_name(gcb, "_", GV_ADD, SVt_PV); }

// Null comes back for a null gv, for something that is not a glob and for a glob without a body,
// so callers may pass the result of a failed lookup. A handle that is found may still be closed:
// ifp has to be tested separately.
IO* glob_io(GV* gv) { return gv && sv_is_glob(as_sv(gv)) && gv_gp(gv) ? gv_gp(gv)->gp_io : nullptr; }

// The handle an operand names: a glob, or a reference to one; else null.
GV* operand_glob(SV* sv)
{
    // A plain string is not looked up as a handle name. It gives null, and the callers then treat
    // the operand as a file name; pp_fttty alone goes on to look the name up.
    if (sv_is_glob(sv))
        return sv_as<GV>(sv);
    if ((sv->flags & SVf_ROK) && sv_is_glob(sv_rv(sv)))
        return sv_as<GV>(sv_rv(sv));
    return nullptr;
}

void set_stat_name(PERLGCB* gcb, const char* text, uint64_t len)
{
    // The scalar is created on first use and overwritten afterwards. Text that points into
    // stat_name itself must be copied first, as text_test does, since this call replaces that
    // buffer.
    if (!gcb->stat_name)
        gcb->stat_name = sv_new_undef(gcb, 0);
    sv_set_bytes(gcb, gcb->stat_name, text, len);
}

void newline_warning(PERLGCB* gcb, const char* name, uint64_t len, const char* what)
{
    // The search covers len bytes rather than stopping at a NUL, so a newline behind an embedded
    // NUL is still found. The warning category is tested first, which spares the scan when it is
    // off.
    if (warn_enabled(gcb, WARN_NEWLINE) && std::memchr(name, '\n', len))
        category_warning(gcb, WARN_NEWLINE, "Unsuccessful %s on filename containing newline", what);
}

void warn_unusable_handle(PERLGCB* gcb, GV* gv, IO* io)
{
    // One enabled category is enough to go on. Which message fits is left to warn_bad_filehandle,
    // which receives the handle and the type of the running op.
    if (warn_enabled(gcb, WARN_UNOPENED) || warn_enabled(gcb, WARN_CLOSED))
        warn_bad_filehandle(gcb, gv, io, gcb->op->op_type);
}

// A 32-bit difference of two clock readings.
int32_t seconds_between(int32_t from, int32_t to)
{
    // The subtraction is done unsigned because a signed one could overflow, which is undefined in
    // C++. From 100 to 103 gives 3, from 103 to 100 gives -3, and a difference too large for 32
    // bits wraps.
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

}  // namespace

// ---- stat and the file tests -------------------------------------------------------

OP* pp_lstat(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    GV* gv = nullptr;
    SV* operand = nullptr;
    // With OPf_REF the handle is attached to the op and nothing was pushed for it, so the stack is
    // left alone. Otherwise one operand is popped, and it may be a handle or a file name.
    if (op->op_flags & OPf_REF) {
        gv = sv_as<GV>(op_value_sv(op));
    } else {
        operand = *sp--;
        pp_put_sp(gcb, sp);
        gv = operand_glob(operand);
    }
    bool ok;
    if (gv) {
        IO* io = glob_io(gv);
        // For `_` no new stat is made: the result and buffer of the previous one are used as they
        // stand, including a previous failure. Any other handle replaces the cached state.
        if (gv != RUNS(underscore_glob(gcb))) {
            // A stat through a handle is recorded as OP_STAT even when the running op is lstat.
            // The stat name is emptied too, so that stat_glob alone tells where the cached data
            // came from.
            gcb->last_stat_type = OP_STAT;
            gcb->stat_glob = gv;
            RUNS(set_stat_name(gcb, "", 0));
            // A handle that is missing or not open stores -1, which also makes a later use of `_`
            // fail instead of answering from the older contents of the buffer.
            gcb->last_stat_result =
                io && io_body(io)->ifp ? prx_fstat(prx_fileno(io_body(io)->ifp), &gcb->stat_buf) : -1;
        }
        ok = gcb->last_stat_result >= 0;
        if (!ok)
            RUNS(warn_unusable_handle(gcb, gv, io));
    } else {
        uint64_t len = 0;
        const char* name = RUNS(sv_text(gcb, operand, &len));
        // The name is kept before the call, and the stat then reads the kept copy. Clearing
        // stat_glob marks the cached stat as one made by name, which text_test relies on when it
        // resolves `_`.
        RUNS(set_stat_name(gcb, name, len));
        gcb->stat_glob = nullptr;
        // -l _ asks whether this stat of a name was an lstat.
        gcb->last_stat_type = op->op_type;
        // Both ops make this same call; for a name they differ only in the type recorded above.
        gcb->last_stat_result = prx_stat(sv_pv(gcb->stat_name), &gcb->stat_buf);
        ok = gcb->last_stat_result >= 0;
        if (!ok)
            RUNS(newline_warning(gcb, sv_pv(gcb->stat_name), sv_cur(gcb->stat_name), "stat"));
    }

    // Context decides the shape of the answer: void pushes nothing, scalar pushes true or false,
    // and list pushes thirteen items, or none when the stat failed. The stat itself has been made
    // by now in every case.
    uint8_t gimme = pp_context(gcb, op);
    if (gimme == CTX_VOID)
        return op->op_next;
    if (gimme == CTX_SCALAR)
        return push_result(gcb, pp_bool(gcb, ok));
    if (!ok)
        return op->op_next;
    const prx_statbuf& st = gcb->stat_buf;
    // The ids and times are narrowed to signed 32 bits, while the size keeps its full width. The
    // order of the items is what scripts index by, so the two unknown values still take up their
    // places as empty strings.
    SV* items[13] = {
        temp_int(gcb, static_cast<int32_t>(st.dev)),
        temp_int(gcb, static_cast<int32_t>(st.ino)),
        temp_uint(gcb, st.mode),
        temp_uint(gcb, st.nlink),
        temp_int(gcb, static_cast<int32_t>(st.uid)),
        temp_int(gcb, static_cast<int32_t>(st.gid)),
        temp_int(gcb, static_cast<int32_t>(st.rdev)),
        temp_int(gcb, st.size),
        temp_int(gcb, static_cast<int32_t>(st.atime)),
        temp_int(gcb, static_cast<int32_t>(st.mtime)),
        temp_int(gcb, static_cast<int32_t>(st.ctime)),
        // Block size and block count are not known here.
        sv_make_temporary(gcb, sv_new_from_bytes(gcb, "", 0)),
        sv_make_temporary(gcb, sv_new_from_bytes(gcb, "", 0)),
    };
    // Room is made before the plain writes below, which check nothing. The pointer returned by the
    // extension is the one to use, since growing the stack may move it.
    sp = pp_extend(gcb, pp_sp(gcb), 13);
    for (SV* item : items)
        *++sp = item;
    pp_put_sp(gcb, sp);
    return op->op_next;
}

namespace {

// The access tests: the stat of the operand, then the permission bits
// against the real or the effective ids.
OP* access_test(PERLGCB* gcb, int32_t bits, int32_t effective)
{
    // A failed stat answers undef rather than false, so a script can tell a file that could not be
    // examined from one whose permission is denied.
    if (RUNS(do_file_stat(gcb)) < 0)
        return push_result(gcb, &gcb->sv_undef);
    return push_result(gcb, pp_bool(gcb, do_check_access(gcb, bits, effective, &gcb->stat_buf) != 0));
}

// A test that stats its operand and answers from the stat buffer.
template <class F>
OP* stat_test(PERLGCB* gcb, F answer)
{
    // The functor runs only after a successful stat, so the lambdas below can read the buffer
    // without a check. Failure answers undef for all the tests built on this.
    if (RUNS(do_file_stat(gcb)) < 0)
        return push_result(gcb, &gcb->sv_undef);
    return push_result(gcb, RUNS(answer(gcb->stat_buf)));
}

// -M, -A, -C: days from the time of the file to the program's start.
OP* age_test(PERLGCB* gcb, int64_t prx_statbuf::*field)
{
    // The member pointer selects which of the three times is used, so the ops differ in nothing
    // else.
    if (RUNS(do_file_stat(gcb)) < 0)
        return push_result(gcb, &gcb->sv_undef);
    // The start of the program is the end point, not the present moment. A file changed 43200
    // seconds before the start gives 0.5, and one changed after the start gives a negative age.
    int32_t secs = seconds_between(static_cast<int32_t>(gcb->stat_buf.*field), gcb->start_time);
    return push_result(gcb, RUNS(targ_double(gcb, static_cast<double>(secs) / 86400.0)));
}

}  // namespace

// The six access ops differ in two arguments: the permission bit, and 0 for the real or 1 for the
// effective ids. The owner's bit names the kind of access in each of them.
OP* pp_ftrread(PERLGCB* gcb) { return access_test(gcb, MODE_OWNER_READ, 0); }
OP* pp_ftrwrite(PERLGCB* gcb) { return access_test(gcb, MODE_OWNER_WRITE, 0); }
OP* pp_ftrexec(PERLGCB* gcb) { return access_test(gcb, MODE_OWNER_EXEC, 0); }
OP* pp_fteread(PERLGCB* gcb) { return access_test(gcb, MODE_OWNER_READ, 1); }
OP* pp_ftewrite(PERLGCB* gcb) { return access_test(gcb, MODE_OWNER_WRITE, 1); }
OP* pp_fteexec(PERLGCB* gcb) { return access_test(gcb, MODE_OWNER_EXEC, 1); }

// Existence needs no look at the buffer: that the stat succeeded is the whole answer, and a
// failure has already given undef.
OP* pp_ftis(PERLGCB* gcb)
{
    return stat_test(gcb, [gcb](const prx_statbuf&) { return &gcb->sv_yes; });
}

OP* pp_fteowned(PERLGCB* gcb)
{
    // The id is cast to the signed type it is compared with. Ownership by the effective user is
    // tested here, and pp_ftrowned does the same with the real one.
    return stat_test(gcb, [gcb](const prx_statbuf& st) {
        return pp_bool(gcb, static_cast<int32_t>(st.uid) == gcb->euid);
    });
}

OP* pp_ftrowned(PERLGCB* gcb)
{
    return stat_test(gcb, [gcb](const prx_statbuf& st) {
        return pp_bool(gcb, static_cast<int32_t>(st.uid) == gcb->uid);
    });
}

OP* pp_ftzero(PERLGCB* gcb)
{
    // Only a file that stats can answer here. One that cannot be examined gives undef, so it is
    // not taken for an empty file.
    return stat_test(gcb, [gcb](const prx_statbuf& st) { return pp_bool(gcb, st.size == 0); });
}

// An empty file gives a defined 0, which keeps it apart from the undef of a failed stat.
OP* pp_ftsize(PERLGCB* gcb)
{
    // Size 0 is a size like any other: the target, not false.
    return stat_test(gcb, [gcb](const prx_statbuf& st) { return targ_int(gcb, st.size); });
}

OP* pp_ftmtime(PERLGCB* gcb) { return age_test(gcb, &prx_statbuf::mtime); }
OP* pp_ftatime(PERLGCB* gcb) { return age_test(gcb, &prx_statbuf::atime); }
OP* pp_ftctime(PERLGCB* gcb) { return age_test(gcb, &prx_statbuf::ctime); }

OP* pp_ftsock(PERLGCB* gcb)
{
    // The stat buffer carries no file type here: -S, -c, -b, -f, -d and -p
    // answer no for every file that stats.
    return stat_test(gcb, [gcb](const prx_statbuf&) { return &gcb->sv_no; });
}

OP* pp_ftlink(PERLGCB* gcb)
{
    // This goes through do_link_stat instead of do_file_stat. Success still answers no, in line
    // with pp_readlink, so the only difference a script can see is no against undef.
    if (RUNS(do_link_stat(gcb)) < 0)
        return push_result(gcb, &gcb->sv_undef);
    return push_result(gcb, &gcb->sv_no);
}

OP* pp_ftsuid(PERLGCB* gcb)
{
    // The mask is compared with zero to get a plain bool, whatever the position of the bit.
    return stat_test(gcb, [gcb](const prx_statbuf& st) { return pp_bool(gcb, (st.mode & MODE_SETUID) != 0); });
}

OP* pp_ftsgid(PERLGCB* gcb)
{
    return stat_test(gcb, [gcb](const prx_statbuf& st) { return pp_bool(gcb, (st.mode & MODE_SETGID) != 0); });
}

OP* pp_ftsvtx(PERLGCB* gcb)
{
    // No stat: the operand stays on the stack below the answer.
    return push_result(gcb, &gcb->sv_no);
}

OP* pp_fttty(PERLGCB* gcb)
{
    OP* op = gcb->op;
    GV* gv = nullptr;
    const char* name = nullptr;
    // The handle is sought in three steps: the one attached to the op, then a glob or glob
    // reference on the stack, then a handle with the operand's name.
    if (op->op_flags & OPf_REF) {
        gv = sv_as<GV>(op_value_sv(op));
    } else {
        SV** sp = pp_sp(gcb);
        SV* operand = *sp--;
        pp_put_sp(gcb, sp);
        gv = operand_glob(operand);
        if (!gv) {
            // name is set only when the operand was not itself a glob. A closed handle passed
            // directly therefore gives undef below and is not read as a number.
            uint64_t len = 0;
            name = RUNS(sv_text(gcb, operand, &len));
            // With 0 for the flags the lookup does not ask for a missing glob to be created. A
            // null result is fine, because glob_io accepts it.
            gv = RUNS(gv_fetch_by_name(gcb, name, 0, SVt_PVIO));
        }
    }
    int32_t fd;
    IO* io = glob_io(gv);
    // An open handle wins over a numeric reading of the name. Only the first character has to be a
    // digit, so "3" and "3x" both name descriptor 3.
    if (io && io_body(io)->ifp)
        fd = prx_fileno(io_body(io)->ifp);
    else if (name && host_is_digit(static_cast<uint8_t>(name[0])))
        fd = prx_atoi(name);
    else
        return push_result(gcb, &gcb->sv_undef);
    // The terminal test answers 0 for every descriptor: no terminal.
    return push_result(gcb, pp_bool(gcb, prx_return_zero(fd) != 0));
}

// Counts the bytes that do not belong in text and compares three times that count with the length.
// Of 9 bytes, 3 odd ones still pass, since 9 > 9 is false, while 4 give 12 > 9 and fail. A length
// of 0 counts as text.
bool pp_looks_like_text(const uint8_t* s, int32_t len)
{
    int32_t odd = 0;
    for (int32_t i = 0; i < len; i++) {
        uint8_t c = s[i];
        // Adding the whole length settles the result at once: odd is then at least len, so three
        // times odd exceeds len however ordinary the other bytes are.
        if (c == 0) {
            // A NUL byte never stands in text.
            odd += len;
            break;
        }
        if (c < 0x80) {
            // Line ends, backspace, tab, form feed and escape (27) are accepted as controls that
            // occur in text. The other values below 32 are odd, while 127 passes.
            if (c < 32 && c != '\n' && c != '\r' && c != '\b' && c != '\t' && c != '\f' && c != 27)
                odd++;
            continue;
        }
        if (c >= 0xC0 && c <= 0xFD) {
            // A whole UTF-8 sequence counts as text.
            int32_t ulen = utf8_skip_table[c];
            if (ulen < len - i) {
                // Counts the continuation bytes, those of the form 10xxxxxx, after the lead byte.
                // For E2 82 AC with more text behind it, ulen is 3 and j reaches 3, so i moves on
                // by 2 and the loop's own step skips the third byte.
                int32_t j = 1;
                while (j < ulen && (s[i + j] & 0xC0) == 0x80)
                    j++;
                if (j == ulen) {
                    i += ulen - 1;
                    continue;
                }
            }
        }
        // Stray continuation bytes, FE and FF end up here, as does the lead byte of a sequence
        // that is not accepted. In that last case the bytes after it are judged one by one.
        odd++;
    }
    // At most a third of the bytes odd is text.
    return !(static_cast<int64_t>(odd) * 3 > len);
}

namespace {

// -T and -B: the op type decides which answer "text" gives.
OP* text_test(PERLGCB* gcb)
{
    OP* op = gcb->op;
    bool want_text = op->op_type == OP_FTTEXT;
    GV* gv = nullptr;
    SV* operand = nullptr;
    if (op->op_flags & OPf_REF) {
        gv = sv_as<GV>(op_value_sv(op));
    } else {
        SV** sp = pp_sp(gcb);
        operand = *sp--;
        pp_put_sp(gcb, sp);
        gv = operand_glob(operand);
    }

    // A null name after the next block means that the test concerns a handle. A non-null one, even
    // if empty, sends control on to the opening of a file.
    const char* name = nullptr;
    uint64_t namelen = 0;
    if (gv) {
        // `_` stands for whatever was examined last. If that was a handle, its glob takes the
        // place of gv; if it was a name, the file is opened again by that name, or by an empty one
        // when no name was ever kept.
        if (gv == RUNS(underscore_glob(gcb))) {
            if (gcb->stat_glob)
                gv = gcb->stat_glob;
            else
                name = gcb->stat_name ? RUNS(sv_text(gcb, gcb->stat_name, &namelen)) : "";
        } else {
            // A newly named handle becomes the subject of the cache, but with a failed result,
            // because no stat is made for it here.
            gcb->stat_glob = gv;
            gcb->last_stat_result = -1;
            RUNS(set_stat_name(gcb, "", 0));
        }
        if (!name) {
            IO* io = glob_io(gv);
            // An open handle ends the op with an exception. One that is missing or closed only
            // warns, sets the error number and answers undef.
            if (io && io_body(io)->ifp)
                return die_error(gcb, "-T and -B not implemented on filehandles");
            RUNS(warn_unusable_handle(gcb, gv, io));
            gcb->errno_cell = 2;
            return push_result(gcb, &gcb->sv_undef);
        }
    } else {
        name = RUNS(sv_text(gcb, operand, &namelen));
    }

    // The cache is marked as failed before the file is tried, so each early return below leaves
    // `_` failing rather than showing data of an earlier file.
    gcb->stat_glob = nullptr;
    gcb->last_stat_result = -1;
    // The stat name holds its own copy: name may be its old text.
    SV* copy = sv_new_temporary(gcb);
    RUNS(sv_set_bytes(gcb, copy, name, namelen));
    RUNS(set_stat_name(gcb, sv_pv(copy), namelen));
    const char* path = sv_pv(gcb->stat_name);
    PrxStream stream = static_cast<PrxStream>(prx_return_one(path, "r"));
    if (!stream) {
        RUNS(newline_warning(gcb, path, namelen, "open"));
        return push_result(gcb, &gcb->sv_undef);
    }
    // The stat is taken from the opened stream and written to the shared buffer, so later tests on
    // `_` can use it without another stat.
    gcb->last_stat_result = prx_fstat(prx_fileno(stream), &gcb->stat_buf);
    if (gcb->last_stat_result < 0) {
        prx_return_zero(stream);
        return push_result(gcb, &gcb->sv_undef);
    }
    prx_return_one(stream);
    // At most the first 512 bytes are judged, whatever the size of the file. The byte count
    // therefore always fits the 32-bit length passed on below.
    uint8_t buf[512];
    size_t got = prx_fread(buf, 1, sizeof buf, stream);
    prx_return_zero(stream);
    // When nothing is read, as with an empty file, both -T and -B answer yes.
    if (got < 1)
        return push_result(gcb, &gcb->sv_yes);
    // Comparing the two flags serves both ops: for -B want_text is false, so a buffer that does
    // not look like text gives false == false, which is yes.
    bool text = pp_looks_like_text(buf, static_cast<int32_t>(got));
    return push_result(gcb, pp_bool(gcb, text == want_text));
}

}  // namespace

OP* pp_fttext(PERLGCB* gcb) { return text_test(gcb); }
OP* pp_ftbinary(PERLGCB* gcb) { return text_test(gcb); }

// ---- file-system ops --------------------------------------------------------------

namespace {

// The text of an environment variable from %ENV, or null.
const char* env_text(PERLGCB* gcb, const char* key, int32_t klen)
{
    // gv_ensure_hash comes first because gp_hv is used right after it without a null check.
    GV* gv = RUNS(gv_ensure_hash(gcb, gv_fetch_by_name(gcb, "ENV", GV_ADD, SVt_PVHV)));
    // klen must be the exact length of key, such as 4 for HOME. The final 0 asks for a plain read,
    // so looking for a variable does not add it to %ENV.
    SV** svp = RUNS(hv_fetch_str(gcb, gv_gp(gv)->gp_hv, key, klen, 0));
    // Null means that the variable is absent. One that is set but empty yields empty text, which
    // is why pp_chdir tests the first character as well as the pointer.
    if (!svp || !*svp)
        return nullptr;
    uint64_t len = 0;
    return sv_text(gcb, *svp, &len);
}

// Replaces the operands from (first, top] by the target holding ok.
OP* replace_with_flag(PERLGCB* gcb, SV** first, bool ok)
{
    // first points at the slot below the first operand, and the result goes into the slot above
    // it. For rename, with two operands, that is the top less two: the result lands where the old
    // name was, and the stack ends one item shorter.
    SV* targ = RUNS(targ_int(gcb, ok ? 1 : 0));
    *++first = targ;
    pp_put_sp(gcb, first);
    return gcb->op->op_next;
}

}  // namespace

OP* pp_chdir(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    const char* dir = nullptr;
    // The argument is popped only if the op was given one. An argument that is empty text is
    // treated like none and falls back to HOME, then to LOGDIR.
    if (op_arg_count(op) != 0) {
        SV* operand = *sp--;
        pp_put_sp(gcb, sp);
        uint64_t len = 0;
        dir = RUNS(sv_text(gcb, operand, &len));
    }
    if (!dir || !*dir)
        dir = RUNS(env_text(gcb, "HOME", 4));
    if (!dir || !*dir)
        dir = RUNS(env_text(gcb, "LOGDIR", 6));
    // The taint check comes before the system call, so a refusal leaves the directory as it was.
    // The other file-system ops here keep the same order.
    if (gcb->tainting)
        RUNS(taint_check_dependency(gcb, nullptr, "chdir"));
    // When no source gave a directory the call receives null instead of an empty string. The
    // script sees 1 or 0.
    bool ok = prx_chdir(dir && *dir ? dir : nullptr) >= 0;
    return push_result(gcb, RUNS(targ_int(gcb, ok ? 1 : 0)));
}

OP* pp_unlink(PERLGCB* gcb)
{
    // The mark is an offset from arg_base, and the operands are the slots above it up to the top.
    // An offset stays valid if the stack moves, where a pointer would not.
    int32_t mark = pop_mark(gcb);
    int32_t count = RUNS(do_apply_to_files(gcb, gcb->op->op_type, gcb->arg_base + mark, pp_sp(gcb)));
    SV* targ = RUNS(targ_int(gcb, count));
    // The slot is worked out again from arg_base after the calls above. All the operands give way
    // to one count, and an empty list still gets its result just above the mark.
    SV** sp = gcb->arg_base + mark;
    *++sp = targ;
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

OP* pp_rename(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    uint64_t len = 0;
    // The new name is on top and the old one below it, the reverse of the order in which
    // prx_rename takes them. Both stay on the stack until the result replaces them.
    const char* to = RUNS(sv_text(gcb, sp[0], &len));
    const char* from = RUNS(sv_text(gcb, sp[-1], &len));
    if (gcb->tainting)
        RUNS(taint_check_dependency(gcb, nullptr, "rename"));
    bool ok = prx_rename(from, to) >= 0;
    return replace_with_flag(gcb, pp_sp(gcb) - 2, ok);
}

OP* pp_mkdir(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    int32_t mode = MODE_MKDIR_DEFAULT;
    // The optional mode lies above the name. Once it is popped and the top stored, the name is the
    // topmost operand in both forms, so the last line can count one slot down either way.
    if (op_arg_count(gcb->op) >= 2) {
        mode = static_cast<int32_t>(RUNS(pp_int(gcb, *sp--)));
        pp_put_sp(gcb, sp);
    }
    uint64_t len = 0;
    const char* name = RUNS(sv_text(gcb, *sp, &len));
    if (gcb->tainting)
        RUNS(taint_check_dependency(gcb, nullptr, "mkdir"));
    bool ok = prx_mkdir(name, mode) >= 0;
    return replace_with_flag(gcb, pp_sp(gcb) - 1, ok);
}

OP* pp_rmdir(PERLGCB* gcb)
{
    uint64_t len = 0;
    // The single operand is read in place and not popped. replace_with_flag later overwrites it,
    // so the height of the stack does not change.
    const char* name = RUNS(sv_text(gcb, *pp_sp(gcb), &len));
    if (gcb->tainting)
        RUNS(taint_check_dependency(gcb, nullptr, "rmdir"));
    bool ok = prx_rmdir(name) >= 0;
    return replace_with_flag(gcb, pp_sp(gcb) - 1, ok);
}

OP* pp_readlink(PERLGCB* gcb)
{
    // There are no symbolic links to read.
    *pp_sp(gcb) = &gcb->sv_undef;
    return gcb->op->op_next;
}

// ---- process ops --------------------------------------------------------------------

namespace {

// pp_system compares the error cell with these two: the first makes it pause and fork again, the
// second makes it repeat an interrupted wait.
constexpr int32_t ERRNO_AGAIN = 8;
constexpr int32_t ERRNO_INTERRUPTED = 16;

// Forks once. The fork substitute leaves the error-number cell as it was, so
// the error a failure reports is only the one the fork itself stored: the
// cell is cleared for the call and given back its value unless the fork set
// one. *forked_errno receives the fork's own error, 0 for none.
int32_t fork_once(PERLGCB* gcb, int32_t* forked_errno)
{
    // If the cell held 2 and the fork stored nothing, the caller gets 0 and the cell is 2 again.
    // If the fork stored 8, the caller gets 8 and the cell keeps it.
    int32_t saved = gcb->errno_cell;
    gcb->errno_cell = 0;
    int32_t pid = prx_fork();
    *forked_errno = gcb->errno_cell;
    if (!*forked_errno)
        gcb->errno_cell = saved;
    return pid;
}

// The child status from a wait's result and status word.
void set_child_status(PERLGCB* gcb, int32_t result, int32_t status)
{
    // The value -1 is sorted out before the mask, because -1 & 0xFFFF would give 65535 and look
    // like a real status. Other values keep their low 16 bits, so 256 stays 256.
    if (result < 0 || status == -1)
        gcb->child_status = -1;
    else
        gcb->child_status = status & 0xFFFF;
}

}  // namespace

OP* pp_fork(PERLGCB* gcb)
{
    prx_return_zero();
    int32_t forked_errno = 0;
    int32_t pid = fork_once(gcb, &forked_errno);
    // Failure is undef and not a number, so it can be told from the defined 0 that the child gets.
    if (pid < 0)
        return push_result(gcb, &gcb->sv_undef);
    if (pid == 0) {
        // The child's side: $$ is its own process id and no child of the
        // parent is its child.
        GV* gv = RUNS(gv_fetch_by_name(gcb, "$", GV_ADD, SVt_PV));
        // The glob may exist without a scalar in it, so the pointer is tested before the id is
        // stored.
        SV* pidsv = gv_gp(gv)->gp_sv;
        if (pidsv)
            RUNS(sv_set_int(gcb, pidsv, prx_return_zero()));
        if (gcb->child_status_hash)
            RUNS(hv_remove_all(gcb, gcb->child_status_hash));
    }
    return push_result(gcb, RUNS(targ_int(gcb, pid)));
}

OP* pp_wait(PERLGCB* gcb)
{
    int32_t status = 0;
    // -1 asks for any child. Only a positive result means that status was filled in for a child;
    // with 0 or -1 the child status becomes -1.
    int32_t pid = wait_child(gcb, -1, &status, 0);
    if (pid > 0)
        set_child_status(gcb, 0, status);
    else
        gcb->child_status = -1;
    return push_result(gcb, RUNS(targ_int(gcb, pid)));
}

OP* pp_waitpid(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    // The flags were pushed last, so they are on top with the process id below. Both are read in
    // place before the stack is shortened.
    int32_t flags = static_cast<int32_t>(RUNS(pp_int(gcb, sp[0])));
    int32_t pid = static_cast<int32_t>(RUNS(pp_int(gcb, sp[-1])));
    int32_t status = 0;
    int32_t result = wait_child(gcb, pid, &status, flags);
    // A result of 0, which a wait that does not block can give while the child still runs, sets
    // the child status to -1 just as an error does.
    if (result > 0)
        set_child_status(gcb, 0, status);
    else
        gcb->child_status = -1;
    SV* targ = RUNS(targ_int(gcb, result));
    // The result goes into the slot of the process id, and the slot of the flags is dropped.
    sp = pp_sp(gcb) - 1;
    *sp = targ;
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

OP* pp_system(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    int32_t mark = pop_mark(gcb);
    // The difference is the number of items. Only the form with a single command string is checked
    // here, and that happens before a pipe or a process is made.
    if (sp - (gcb->arg_base + mark) == 1 && gcb->tainting) {
        uint64_t len = 0;
        RUNS(sv_text(gcb, *sp, &len));
        RUNS(taint_check_environment(gcb));
        RUNS(taint_check_dependency(gcb, nullptr, "system"));
    }
    prx_return_zero();
    // The pipe carries an exec failure from child to parent. Failing to get one does not stop the
    // op: did_pipe guards the uses of the descriptors, and such a failure then goes unreported.
    int32_t pipefd[2] = {-1, -1};
    bool did_pipe = prx_pipe(pipefd) >= 0;

    int32_t pid;
    // A fork refused with ERRNO_AGAIN is tried again after five seconds, without limit. Any other
    // error leaves the loop with -1 as the result and the child status untouched.
    for (;;) {
        int32_t forked_errno = 0;
        pid = fork_once(gcb, &forked_errno);
        if (pid >= 0)
            break;
        if (forked_errno != ERRNO_AGAIN) {
            if (did_pipe) {
                prx_return_zero(pipefd[0]);
                prx_return_zero(pipefd[1]);
            }
            SV* targ = RUNS(targ_int(gcb, -1));
            SV** at = gcb->arg_base + mark;
            *++at = targ;
            pp_put_sp(gcb, at);
            return op->op_next;
        }
        prx_sleep(5);
    }

    // The parent lets go of the write end before it reads, because a pipe reports end of file only
    // when no write end is left open.
    if (pid > 0) {
        if (did_pipe)
            prx_return_zero(pipefd[1]);
        // Both signals are set to the ignoring handler only for the duration of the wait. The old
        // handlers are kept in locals and put back straight after it, before any step that could
        // raise an error.
        prx_sighandler ignore = reinterpret_cast<prx_sighandler>(static_cast<intptr_t>(1));
        prx_sighandler saved_int = nullptr;
        prx_sighandler saved_quit = nullptr;
        signal_save(gcb, 1, ignore, &saved_int);
        signal_save(gcb, 16, ignore, &saved_quit);
        int32_t status = 0;
        int32_t result;
        // A wait broken off by a signal has not collected the child, so it is repeated. Any other
        // failure ends the loop and is recorded as a child status of -1.
        do {
            result = wait_child(gcb, pid, &status, 0);
        } while (result == -1 && gcb->errno_cell == ERRNO_INTERRUPTED);
        signal_restore(gcb, 1, saved_int);
        signal_restore(gcb, 16, saved_quit);
        set_child_status(gcb, result, result == -1 ? -1 : status);
        do_exec_free_args(gcb);
        // Drops all the items at once, so that the push at the end lands just above the mark.
        pp_put_sp(gcb, gcb->arg_base + mark);
        if (did_pipe) {
            // The child writes its error number here when its exec fails.
            int32_t child_errno = 0;
            uint8_t* into = reinterpret_cast<uint8_t*>(&child_errno);
            int32_t got = 0;
            // A pipe may deliver fewer bytes than asked for, so the reads add up, for example 1
            // and then 3. The sum tells the cases apart: 0 means that no error was sent, 4 is a
            // whole error number, and 1 to 3 is a broken message.
            while (got < 4) {
                int64_t n = prx_read(pipefd[0], into + got, static_cast<size_t>(4 - got));
                if (n <= 0)
                    break;
                got += static_cast<int32_t>(n);
            }
            prx_return_zero(pipefd[0]);
            if (got > 0 && got < 4)
                fatal_error(gcb, "panic: kid popen errno read");
            // The child's exec error becomes the parent's own, and the status from the wait is
            // replaced, so the script gets -1 with the reason in the error number.
            if (got == 4) {
                gcb->errno_cell = child_errno;
                gcb->child_status = -1;
            }
        }
        return push_result(gcb, RUNS(targ_int(gcb, gcb->child_status)));
    }

    // The child's side: the exec routines report themselves unsupported and
    // the exit substitute returns, so the items stay on the stack.
    if (did_pipe)
        prx_return_zero(pipefd[0]);
    // first is the slot below the items, as the exec routines are passed it. With OPf_STACKED the
    // first item names the program to run and is stepped over, so the argument list begins after
    // it.
    SV** first = gcb->arg_base + mark;
    if (op->op_flags & OPf_STACKED) {
        SV* really = *++first;
        RUNS(do_exec_list(gcb, really, first, sp, pipefd[1], did_pipe));
    } else if (sp - first != 1) {
        RUNS(do_exec_list(gcb, nullptr, first, sp, pipefd[1], did_pipe));
    } else {
        // A single item is run as a command string. It is passed as the text of a temporary copy,
        // so changes made to that text cannot reach the script's own scalar.
        SV* copy = RUNS(sv_new_temporary_copy(gcb, *sp));
        uint64_t len = 0;
        RUNS(do_exec_command(gcb, sv_text(gcb, copy, &len), pipefd[1], did_pipe));
    }
    prx__exit(-1);
    return op->op_next;
}

OP* pp_exec(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    int32_t mark = pop_mark(gcb);
    SV** first = gcb->arg_base + mark;
    prx_return_zero();
    int32_t value;
    // Takes the same three forms as the child in pp_system, but in the present process and without
    // a pipe. The result of the exec routine is kept, since it becomes the op's value.
    if (op->op_flags & OPf_STACKED) {
        SV* really = *++first;
        value = RUNS(do_exec_list(gcb, really, first, sp));
    } else if (sp - first != 1) {
        value = RUNS(do_exec_list(gcb, nullptr, first, sp));
    } else {
        // As in pp_system, only the single command string is checked here, and before the copy is
        // made and run.
        if (gcb->tainting) {
            uint64_t len = 0;
            RUNS(sv_text(gcb, *sp, &len));
            RUNS(taint_check_environment(gcb));
            RUNS(taint_check_dependency(gcb, nullptr, "exec"));
        }
        SV* copy = RUNS(sv_new_temporary_copy(gcb, *sp));
        uint64_t len = 0;
        value = RUNS(do_exec_command(gcb, sv_text(gcb, copy, &len)));
    }
    // This point is reached only when the exec routine has returned. Its value replaces all the
    // items, in a slot worked out afresh from arg_base.
    SV* targ = RUNS(targ_int(gcb, value));
    SV** at = gcb->arg_base + mark;
    *++at = targ;
    pp_put_sp(gcb, at);
    return op->op_next;
}

// ---- time ops -----------------------------------------------------------------------

OP* pp_time(PERLGCB* gcb) { return push_result(gcb, RUNS(targ_int(gcb, prx_time(nullptr)))); }

OP* pp_localtime(PERLGCB* gcb)
{
    static constexpr const char* day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    int32_t when;
    // A given time is narrowed to 32 bits, the width in which the clock is read as well. Without
    // an argument the current time is used.
    if (op_arg_count(op) != 0) {
        when = static_cast<int32_t>(RUNS(pp_int(gcb, *sp--)));
        pp_put_sp(gcb, sp);
    } else {
        prx_time(&when);
    }
    // localtime and gmtime alike: the host keeps one clock.
    prx_tm* tm = static_cast<prx_tm*>(prx_localtime(&when, nullptr));
    // The fields are copied so that the block can be freed at once, ahead of the steps that may
    // raise an error. After that tm serves only as a flag for success and must not be followed.
    prx_tm t{};
    if (tm) {
        t = *tm;
        // The record is a fresh pool block that nothing else holds.
        pool_free(gcb, tm);
    }
    // Room for nine values and nine temporaries is made up front, because the loop at the end
    // writes without checking. The scalar form uses only one of them.
    sp = pp_extend(gcb, pp_sp(gcb), 9);
    tmps_stack_extend(gcb, 9);
    pp_put_sp(gcb, sp);
    // Everything other than list context takes the text form. A failed conversion gives undef here
    // and an empty list below.
    if (pp_context(gcb, op) != CTX_LIST) {
        if (!tm)
            return push_result(gcb, &gcb->sv_undef);
        const char* day = t.wday >= 0 && t.wday < 7 ? day_names[t.wday] : "???";
        const char* month = t.mon >= 0 && t.mon < 12 ? month_names[t.mon] : "???";
        // The year is stored as years since 1900. With wday 6, mon 0, mday 1, year 100 and a time
        // of zero the text is "Sat Jan  1 00:00:00 2000", the day padded to two columns.
        SV* text = RUNS(sv_new_formatted(gcb, "%s %s %2d %02d:%02d:%02d %d", day, month, t.mday, t.hour, t.min, t.sec,
                                    static_cast<int32_t>(static_cast<uint32_t>(t.year) + 1900u)));
        return push_result(gcb, sv_make_temporary(gcb, text));
    }
    if (!tm)
        return op->op_next;
    // The list hands out the raw fields: the month counts from 0 and the year from 1900, so the
    // year 2000 is 100 here although the text form shows it in full.
    const int32_t fields[9] = {t.sec, t.min, t.hour, t.mday, t.mon, t.year, t.wday, t.yday, t.isdst};
    for (int32_t f : fields)
        *++sp = temp_int(gcb, f);
    pp_put_sp(gcb, sp);
    return op->op_next;
}

OP* pp_sleep(PERLGCB* gcb)
{
    OP* op = gcb->op;
    // The clock is read before and after, and the answer is the time that passed, not the time
    // asked for. Readings of 100 and 103 give 3, even if 10 seconds were requested.
    int32_t before = prx_time(nullptr);
    if (op_arg_count(op) != 0) {
        SV** sp = pp_sp(gcb);
        int32_t seconds = static_cast<int32_t>(RUNS(pp_int(gcb, *sp--)));
        pp_put_sp(gcb, sp);
        prx_sleep(static_cast<uint32_t>(seconds));
    } else {
        // Without an argument there is no time limit: the op goes on when prx_pause returns.
        prx_pause();
    }
    int32_t after = prx_time(nullptr);
    return push_result(gcb, RUNS(targ_int(gcb, seconds_between(before, after))));
}

// ---- ops the host does not provide ----------------------------------------------------
//
// Each dies at once with its fixed message; the operands stay unread. The
// die unwinds the stack to the eval that catches it.

namespace {

// The text in what goes into the message as it is, so the strings passed below are part of what a
// script sees when it catches the error. For "chroot" it reads "The chroot function is
// unimplemented".
OP* unimplemented(PERLGCB* gcb, const char* what) { return die_error(gcb, "The %s function is unimplemented", what); }
OP* no_directory(PERLGCB* gcb, const char* what)
{
    return die_error(gcb, "Unsupported directory function \"%s\" called", what);
}
// The host, network, protocol and service lookups share this wording, while the user and group
// lookups further down go through unimplemented.
OP* no_socket(PERLGCB* gcb, const char* what) { return die_error(gcb, "Unsupported socket function \"%s\" called", what); }

}  // namespace

OP* pp_chown(PERLGCB* gcb)
{
    // This op takes a list and so has a mark of its own. It is taken off before dying, and its
    // value is not needed because the operands are not read.
    pop_mark(gcb);
    return unimplemented(gcb, "Unsupported function chown");
}
OP* pp_chroot(PERLGCB* gcb) { return unimplemented(gcb, "chroot"); }
OP* pp_link(PERLGCB* gcb) { return unimplemented(gcb, "Unsupported function link"); }
OP* pp_symlink(PERLGCB* gcb) { return unimplemented(gcb, "symlink"); }
OP* pp_open_dir(PERLGCB* gcb) { return no_directory(gcb, "opendir"); }
OP* pp_readdir(PERLGCB* gcb) { return no_directory(gcb, "readdir"); }
OP* pp_telldir(PERLGCB* gcb) { return no_directory(gcb, "telldir"); }
OP* pp_seekdir(PERLGCB* gcb) { return no_directory(gcb, "seekdir"); }
OP* pp_rewinddir(PERLGCB* gcb) { return no_directory(gcb, "rewinddir"); }
OP* pp_closedir(PERLGCB* gcb) { return no_directory(gcb, "closedir"); }
OP* pp_kill(PERLGCB* gcb)
{
    // Popped for the same reason as in pp_chown: the op has a mark, and it should not be left
    // behind.
    pop_mark(gcb);
    return unimplemented(gcb, "Unsupported function kill");
}
OP* pp_getppid(PERLGCB* gcb) { return unimplemented(gcb, "getppid"); }
OP* pp_getpgrp(PERLGCB* gcb) { return unimplemented(gcb, "getpgrp()"); }
OP* pp_setpgrp(PERLGCB* gcb) { return unimplemented(gcb, "setpgrp()"); }
OP* pp_getpriority(PERLGCB* gcb) { return unimplemented(gcb, "getpriority()"); }
OP* pp_setpriority(PERLGCB* gcb) { return unimplemented(gcb, "setpriority()"); }
// This message and the one of pp_shmget do not fit the shared wordings, so they go to die_error
// directly.
OP* pp_tms(PERLGCB* gcb) { return die_error(gcb, "times not implemented"); }
OP* pp_alarm(PERLGCB* gcb) { return unimplemented(gcb, "Unsupported function alarm"); }
OP* pp_shmget(PERLGCB* gcb) { return die_error(gcb, "System V IPC is not implemented on this machine"); }
OP* pp_getlogin(PERLGCB* gcb) { return unimplemented(gcb, "getlogin"); }
OP* pp_syscall(PERLGCB* gcb) { return unimplemented(gcb, "syscall"); }

// The string is the function name a script writes, which the op name shortens: ghbyname reports
// itself as gethostbyname. The same holds for the lookups that follow.
OP* pp_ghbyname(PERLGCB* gcb) { return no_socket(gcb, "gethostbyname"); }
OP* pp_ghbyaddr(PERLGCB* gcb) { return no_socket(gcb, "gethostbyaddr"); }
OP* pp_ghostent(PERLGCB* gcb) { return no_socket(gcb, "gethostent"); }
OP* pp_gnbyname(PERLGCB* gcb) { return no_socket(gcb, "getnetbyname"); }
OP* pp_gnbyaddr(PERLGCB* gcb) { return no_socket(gcb, "getnetbyaddr"); }
OP* pp_gnetent(PERLGCB* gcb) { return no_socket(gcb, "getnetent"); }
OP* pp_gpbyname(PERLGCB* gcb) { return no_socket(gcb, "getprotobyname"); }
OP* pp_gpbynumber(PERLGCB* gcb) { return no_socket(gcb, "getprotobynumber"); }
OP* pp_gprotoent(PERLGCB* gcb) { return no_socket(gcb, "getprotoent"); }
OP* pp_gsbyname(PERLGCB* gcb) { return no_socket(gcb, "getservbyname"); }
OP* pp_gsbyport(PERLGCB* gcb) { return no_socket(gcb, "getservbyport"); }
OP* pp_gservent(PERLGCB* gcb) { return no_socket(gcb, "getservent"); }
OP* pp_shostent(PERLGCB* gcb) { return no_socket(gcb, "sethostent"); }
OP* pp_snetent(PERLGCB* gcb) { return no_socket(gcb, "setnetent"); }
OP* pp_sprotoent(PERLGCB* gcb) { return no_socket(gcb, "setprotoent"); }
OP* pp_sservent(PERLGCB* gcb) { return no_socket(gcb, "setservent"); }
OP* pp_ehostent(PERLGCB* gcb) { return no_socket(gcb, "endhostent"); }
OP* pp_enetent(PERLGCB* gcb) { return no_socket(gcb, "endnetent"); }
OP* pp_eprotoent(PERLGCB* gcb) { return no_socket(gcb, "endprotoent"); }
OP* pp_eservent(PERLGCB* gcb) { return no_socket(gcb, "endservent"); }

// The user and group ops likewise report the script's function name and not the op's own, as with
// gpwnam and getpwnam.
OP* pp_gpwnam(PERLGCB* gcb) { return unimplemented(gcb, "getpwnam"); }
OP* pp_gpwuid(PERLGCB* gcb) { return unimplemented(gcb, "getpwuid"); }
OP* pp_gpwent(PERLGCB* gcb) { return unimplemented(gcb, "getpwent"); }
OP* pp_spwent(PERLGCB* gcb) { return unimplemented(gcb, "setpwent"); }
OP* pp_epwent(PERLGCB* gcb) { return unimplemented(gcb, "endpwent"); }
OP* pp_ggrnam(PERLGCB* gcb) { return unimplemented(gcb, "getgrnam"); }
OP* pp_ggrgid(PERLGCB* gcb) { return unimplemented(gcb, "getgrgid"); }
OP* pp_ggrent(PERLGCB* gcb) { return unimplemented(gcb, "getgrent"); }
OP* pp_sgrent(PERLGCB* gcb) { return unimplemented(gcb, "setgrent"); }
OP* pp_egrent(PERLGCB* gcb) { return unimplemented(gcb, "endgrent"); }
