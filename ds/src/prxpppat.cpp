// Pattern ops at run time: qr, the run-time compile of a pattern, match in
// its scalar, list and global forms, substitution with a constant or an
// evaluated replacement, split, and the saving of a match's capture state.
//
// A substitution whose replacement is code (s///e, or a replacement that
// interpolates) runs as a loop through the op tree: pp_subst finds the
// first match and pushes a substitution frame (CXt_SUBST) that takes the
// state over, the replacement's ops run, and pp_substcont, where they end,
// appends their value, finds the next match and sends the run back into
// them, until no match is left and the target takes the built string. The
// frame holds a reference on the target and on the pattern, and owns the
// string being built and the saved capture state; cx_pop_subst gives all
// of them up, whether the substitution ends or a die unwinds the frame.
#include <algorithm>
#include <cstring>

#include "prxav.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxmg.h"
#include "prxpp.h"
#include "prxre.h"
#include "prxscope.h"
#include "prxsearch.h"
#include "prxutf8.h"

namespace {

// The words of a saved capture state: the owned subject copy, the group
// count, the subject pointer and length, the value holding the subject
// when there is no copy, whether the subject is UTF-8 text, the known place
// of the copy's characters (bytes in the low half, characters in the
// high), then the offset pairs.
enum : int32_t {
    RS_COPY = 0,
    RS_GROUPS = 1,
    RS_SUBJECT = 2,
    RS_LENGTH = 3,
    RS_VALUE = 4,
    RS_UTF8 = 5,
    RS_KNOWN = 6,
    RS_OFFSETS = 7
};

// The string a match or substitution works on: the bound operand, popped
// when the op is STACKED, else $_ with room kept above sp for the result.
// sp follows and the top is stored. The subject is held for the statement:
// no stack holds it now, and what the op runs before it is done with it (a
// tied subject's or replacement's fetch, the hook of a warning such as an
// undefined subject's, a destructor that a reference's conversion to a
// string sets off) may drop its last reference, an element's by freeing
// its container, $_'s by replacing it.
SV* pattern_subject(PERLGCB* gcb, const OP* op, SV**& sp)
{
    SV* targ;
    if (op->op_flags & OPf_STACKED) {
        targ = *sp--;
    } else {
        targ = RUNS(pp_default_var(gcb));
        sp = pp_extend(gcb, sp, 1);
    }
    pp_put_sp(gcb, sp);
    tmps_hold(gcb, &targ, 1);
    return targ;
}

// Whether a match keeps a copy of its subject for @- and @+: on a match
// over UTF-8 text (utf8_subject: whatever the pattern's form) they count
// characters over the subject, which must outlive the target's string as
// it does for $& once the program has them. A byte subject's offsets are
// its characters already, whatever the pattern's form.
inline bool utf8_offsets_read(PERLGCB* gcb, bool utf8_subject)
{
    return gcb->match_offsets_seen && utf8_subject;
}

// The pos magic of a value, or none.
MAGIC* pos_magic(PERLGCB* gcb, SV* sv)
{
    if (sv_type(sv) < SVt_PVMG || !sv_magic_chain(sv))
        return nullptr;
    return mg_find_by_type(gcb, sv, 'g');
}

// The pos magic of a value, added when missing.
MAGIC* pos_magic_added(PERLGCB* gcb, SV* sv)
{
    MAGIC* mg = pos_magic(gcb, sv);
    if (!mg) {
        if (sv_type(sv) < SVt_PVMG)
            sv_upgrade_body(gcb, sv, SVt_PVMG);
        sv_add_magic(gcb, sv, nullptr, 'g', nullptr, 0);
        mg = mg_find_by_type(gcb, sv, 'g');
    }
    return mg;
}

// The flags an op runs a compiled pattern it took whole by (a qr object's):
// its own, as a compile of its text starts from them, with the pattern's
// multi-line and single-line modifiers in place of the op's where the
// pattern names either (in its flags or as a switch at its top level). The
// switch the match sets from them is then the one the pattern was compiled
// for, which the finder's reading of `$` and `^` relies on; a pattern that
// names neither leaves the op's own, or $*, in force.
void take_line_flags(op_pattern* pm, const re_compiled* rx)
{
    constexpr uint16_t line = PMf_MULTILINE | PMf_SINGLELINE;
    uint16_t own = static_cast<uint16_t>(rx->line_flags & line);
    pm->op_pmflags = static_cast<uint16_t>((pm->op_pmpermflags & ~line) | (own ? own : pm->op_pmpermflags & line));
}

// A pattern op's multi-line or single-line modifier switches $* for the
// match (undone when the save stack is unwound).
void apply_multiline(PERLGCB* gcb, const op_pattern* pm)
{
    if (pm->op_pmflags & (PMf_MULTILINE | PMf_SINGLELINE)) {
        save_push_int(gcb, &gcb->multiline);
        gcb->multiline = (pm->op_pmflags & PMf_MULTILINE) ? 1 : 0;
    }
}

// The finder's guess over a subject whose value does not tell where it
// begins (a reference, whose text is made when it is read): the guess data
// name the beginning, where the matcher reads from.
[[gnu::noinline]] const char* guess_from(PERLGCB* gcb, re_compiled* rx, SV* targ, const char* s, const char* strend,
                                         uint32_t r_flags, const char* beginning)
{
    re_guess_data subject{nullptr, nullptr, beginning, nullptr, nullptr};
    return gcb->re_hook_guess(gcb, rx, targ, s, strend, r_flags, &subject);
}

// Takes the built value's buffer into the target, as the finish of a
// substitution does; the built value is released.
void adopt_result(PERLGCB* gcb, SV* targ, SV* dstr)
{
    // An evaluated replacement may have made the target a reference or a
    // glob, or left it without a string body.
    if (targ->flags & SV_THINK_FIRST & ~SVf_UTF8)
        RUNS(sv_make_modifiable(gcb, targ));
    if (sv_type(targ) < SVt_PV)
        sv_upgrade_body(gcb, targ, SVt_PV);
    if (targ->flags & SVf_OOK)
        sv_undo_offset(gcb, targ);
    if (sv_len(targ))
        pool_free(gcb, sv_pv(targ));
    sv_pv(targ) = sv_pv(dstr);
    sv_cur(targ) = sv_cur(dstr);
    sv_len(targ) = sv_len(dstr);
    bool utf8 = pp_utf8_mode(gcb, dstr);
    sv_pv(dstr) = nullptr;
    sv_cur(dstr) = 0;
    sv_len(dstr) = 0;
    dstr->flags &= ~(SVf_POK | SVp_POK | SVf_UTF8);
    RUNS(sv_release(gcb, dstr));
    targ->flags &= ~(SV_VALUE_FLAGS | SVf_OOK);
    targ->flags |= SVf_POK | SVp_POK;
    if (utf8)
        targ->flags |= SVf_UTF8;
}

// The last steps of every substitution that changed the target: a tainted
// pattern or replacement taints the statement, the target's set magic runs
// and it is marked tainted under taint checks, then the op's saves unwind.
void close_subst(PERLGCB* gcb, SV* targ, int32_t rxtainted, int32_t oldsave)
{
    if (rxtainted)
        gcb->tainted = 1;
    RUNS(pp_set_magic(gcb, targ));
    if (gcb->tainting && gcb->tainted)
        sv_mark_tainted(gcb, targ);
    leave_scope(gcb, oldsave);
}

// The end of a substitution that built its result in dstr.
void finish_subst(PERLGCB* gcb, SV* targ, SV* dstr, int32_t rxtainted, int32_t count, int32_t oldsave)
{
    RUNS(adopt_result(gcb, targ, dstr));
    if (rxtainted & 1)
        gcb->tainted = 1;
    pp_push_one(gcb, pp_sp(gcb), sv_make_temporary(gcb, sv_new_from_int(gcb, count)));
    close_subst(gcb, targ, rxtainted, oldsave);
}

// Pushes a new value of the bytes as a field or a group of a match.
inline void push_text(PERLGCB* gcb, SV*** spp, const char* s, int64_t len, bool mortal, bool utf8)
{
    SV* sv = sv_new_from_bytes(gcb, s, static_cast<uint64_t>(len));
    if (mortal)
        sv_make_temporary(gcb, sv);
    if (utf8)
        sv->flags |= SVf_UTF8;
    SV** sp = pp_extend(gcb, *spp, 1);
    *++sp = sv;
    *spp = sp;
}

// Pushes the substitution frame of an evaluated replacement.
// Its block part is filled too, though nothing pops it as a block: a
// statement inside an evaluated replacement resets the stack to the top
// frame's height, which must be the one in force here.
cx_frame* push_subst(PERLGCB* gcb)
{
    uint8_t gimme = cx_gimme(gcb);
    cx_frame* cx = cx_push_block(gcb, CXt_SUBST, pp_sp(gcb), gimme);
    cx->subst.rxres = nullptr;
    return cx;
}

}  // namespace

// Gives up what a substitution frame holds: the saved capture state (with
// the subject copy it owns), the string being built, the target and the
// pattern.
void cx_pop_subst(PERLGCB* gcb, cx_frame* cx)
{
    // Taken out first: releasing may run destructors, which push frames
    // over this one.
    uint64_t* saved = static_cast<uint64_t*>(cx->subst.rxres);
    SV* dstr = cx->subst.dstr;
    SV* targ = cx->subst.targ;
    re_compiled* rx = cx->subst.rx;
    cx->subst.rxres = nullptr;
    cx->subst.dstr = nullptr;
    cx->subst.targ = nullptr;
    cx->subst.rx = nullptr;
    if (saved) {
        if (char* copy = reinterpret_cast<char*>(saved[RS_COPY])) {
            // A pattern that still reads the copy (the frame is unwound
            // by a die in the replacement) takes it back; else it goes.
            if (rx && (rx->analysis_flags & REA_COPY_SAVED) && rx->subject_copy == copy)
                rx->analysis_flags = (rx->analysis_flags & ~REA_COPY_SAVED) | REA_COPY_DONE;
            else
                pool_free(gcb, copy);
        }
        pool_free(gcb, saved);
    }
    RUNS(sv_release(gcb, dstr));
    RUNS(sv_release(gcb, targ));
    if (rx)
        gcb->re_hook_free(gcb, rx);
}

// Saves the pattern's capture state in the block at *place, made or grown
// here and owned by the caller: the replacement's code may run matches of
// the same pattern, which overwrite it. A subject copy the pattern owns
// moves into the saved state with it.
void re_offsets_save(PERLGCB* gcb, void** place, re_compiled* rx)
{
    uint64_t* p = static_cast<uint64_t*>(*place);
    uint32_t groups = rx->group_count;
    if (!p || p[RS_GROUPS] < groups) {
        uint64_t words = static_cast<uint64_t>(groups) * 2 + 2 + RS_OFFSETS;
        p = static_cast<uint64_t*>(p ? pool_realloc(gcb, p, words * sizeof(uint64_t))
                                     : pool_malloc(gcb, words * sizeof(uint64_t)));
        *place = p;
    }
    // The subject copy moves to the saved state; the pattern still reads
    // it (the replacement's $1) until a match of its own records another.
    p[RS_COPY] = (rx->analysis_flags & REA_COPY_DONE) ? reinterpret_cast<uint64_t>(rx->subject_copy) : 0;
    if (p[RS_COPY])
        rx->analysis_flags = (rx->analysis_flags & ~REA_COPY_DONE) | REA_COPY_SAVED;
    p[RS_GROUPS] = groups;
    p[RS_SUBJECT] = reinterpret_cast<uint64_t>(rx->subject_copy);
    p[RS_LENGTH] = static_cast<uint32_t>(rx->subject_copy_length);
    p[RS_VALUE] = reinterpret_cast<uint64_t>(rx->subject_value);
    p[RS_UTF8] = (rx->analysis_flags & REA_UTF8_TEXT) ? 1 : 0;
    p[RS_KNOWN] = static_cast<uint32_t>(rx->known_bytes) | uint64_t{static_cast<uint32_t>(rx->known_chars)} << 32;
    for (uint32_t i = 0; i <= groups; i++) {
        p[RS_OFFSETS + 2 * i] = static_cast<uint32_t>(rx->start_offsets[i]);
        p[RS_OFFSETS + 2 * i + 1] = static_cast<uint32_t>(rx->end_offsets[i]);
    }
}

// Puts the saved state back into the pattern: a copy the pattern came to
// own meanwhile is freed, and the saved copy is the pattern's again. A
// pattern that recorded no subject since (it still reads the saved copy)
// keeps the place its counts of the copy's characters have reached.
void re_offsets_restore(PERLGCB* gcb, void** place, re_compiled* rx)
{
    uint64_t* p = static_cast<uint64_t*>(*place);
    bool reads_saved = p[RS_COPY] && (rx->analysis_flags & REA_COPY_SAVED) &&
                       rx->subject_copy == reinterpret_cast<char*>(p[RS_COPY]);
    if (rx->analysis_flags & REA_COPY_DONE)
        pool_free(gcb, rx->subject_copy);
    rx->analysis_flags &= ~(REA_COPY_DONE | REA_COPY_SAVED | REA_COPY_KEPT);
    if (p[RS_COPY])
        rx->analysis_flags |= REA_COPY_DONE;
    p[RS_COPY] = 0;
    rx->group_count = static_cast<uint32_t>(p[RS_GROUPS]);
    rx->subject_copy = reinterpret_cast<char*>(p[RS_SUBJECT]);
    rx->subject_copy_length = static_cast<int32_t>(p[RS_LENGTH]);
    rx->subject_value = reinterpret_cast<SV*>(p[RS_VALUE]);
    if (!reads_saved) {
        rx->known_bytes = static_cast<int32_t>(static_cast<uint32_t>(p[RS_KNOWN]));
        rx->known_chars = static_cast<int32_t>(static_cast<uint32_t>(p[RS_KNOWN] >> 32));
    }
    rx->analysis_flags = p[RS_UTF8] ? rx->analysis_flags | REA_UTF8_TEXT : rx->analysis_flags & ~REA_UTF8_TEXT;
    for (uint32_t i = 0; i <= rx->group_count; i++) {
        rx->start_offsets[i] = static_cast<int32_t>(static_cast<uint32_t>(p[RS_OFFSETS + 2 * i]));
        rx->end_offsets[i] = static_cast<int32_t>(static_cast<uint32_t>(p[RS_OFFSETS + 2 * i + 1]));
    }
}

// qr: a new temporary reference to a new scalar blessed into Regexp, whose
// 'r' magic holds the op's compiled pattern with a reference of its own;
// the op keeps its own reference.
OP* pp_qr(PERLGCB* gcb)
{
    op_pattern* pm = op_as_pattern(gcb->op);
    re_compiled* rx = pm->op_pmregexp;
    SV* rv = sv_new_temporary(gcb);
    // The referent is blessed into Regexp, which is what makes the value
    // layer print the pattern as "(?flags:text)" and ref() answer "Regexp":
    // sv_make_ref_to_new's blessing by name, with the stash's key and its
    // hash known here.
    SV* referent = RUNS(sv_make_ref_to_new(gcb, rv, nullptr));
    static constexpr char regexp_key[] = "Regexp::";
    constexpr uint32_t key_len = sizeof regexp_key - 1;
    constexpr uint32_t key_hash = hv_key_hash(regexp_key, key_len);
    RUNS(sv_bless_referent(gcb, rv, gv_stash_of_key(gcb, regexp_key, key_len, key_hash, 1)));
    rx->ref_count++;
    // Freeing the magic drops the reference through the engine's free hook.
    sv_add_magic(gcb, referent, reinterpret_cast<SV*>(rx), 'r', nullptr, 0);
    // The object's text is UTF-8 text when its pattern is (as its string
    // conversion says again each time).
    if (rx->analysis_flags & REA_UTF8)
        rv->flags |= SVf_UTF8;
    pp_push_one(gcb, pp_sp(gcb), rv);
    return gcb->op->op_next;
}

// Before the text of a run-time pattern is built: its interpolation count
// starts again.
OP* pp_regcreset(PERLGCB* gcb)
{
    gcb->interp_count = 0;
    return gcb->op->op_next;
}

// The compile of a pattern whose text is built at run time, the value on
// the stack: a qr object's pattern is shared (one more reference) and the op
// takes its line modifiers (take_line_flags), a text is compiled unless it
// is the one compiled last time. The pattern op owns
// its pattern and drops the one it had first. An empty pattern then stands
// for the last successful one, "\s+" is split's white-space mode, and with
// the o modifier the text's chain is cut out of the op order for good.
OP* pp_regcomp(PERLGCB* gcb)
{
    OP* op = gcb->op;
    op_pattern* pm = op_as_pattern(op_other_op(op));
    SV** sp = pp_sp(gcb);
    SV* tmpstr = *sp;
    MAGIC* mg = nullptr;
    if (tmpstr->flags & SVf_ROK) {
        SV* referent = sv_rv(tmpstr);
        if (referent->flags & SV_MAGIC_FLAGS)
            mg = mg_find_by_type(gcb, referent, 'r');
    }
    if (mg) {
        re_compiled* rx = reinterpret_cast<re_compiled*>(mg->obj);
        // Taken again, the pattern's flags are in place already.
        if (pm->op_pmregexp != rx || !(pm->op_pmdynflags & PMdf_TAKEN)) {
            if (pm->op_pmregexp != rx) {
                RUNS(gcb->re_hook_free(gcb, pm->op_pmregexp));
                rx->ref_count++;
                pm->op_pmregexp = rx;
            }
            take_line_flags(pm, rx);
            // A match's text is UTF-8 when the pattern it ran is.
            pm->op_pmdynflags = static_cast<uint8_t>((pm->op_pmdynflags & ~PMdf_UTF8) | PMdf_TAKEN |
                                                     ((rx->analysis_flags & REA_UTF8) ? PMdf_UTF8 : 0));
        }
    } else {
        uint64_t len = 0;
        const char* t = RUNS(sv_text(gcb, tmpstr, &len));
        re_compiled* old = pm->op_pmregexp;
        // The text's kind: UTF-8 when its value says so (outside `use
        // bytes`), or always for an op built under `use utf8`.
        const bool utf8 = (pm->op_pmdynflags & PMdf_UTF8_SOURCE) || pp_utf8_mode(gcb, tmpstr);
        // A text that has not changed, in its bytes and its kind, is not
        // compiled again, unless the pattern is a qr object's, compiled
        // under that object's modifiers.
        bool same = old && !(pm->op_pmdynflags & PMdf_TAKEN) && old->pattern_text &&
                    ((old->analysis_flags & REA_UTF8) != 0) == utf8 &&
                    static_cast<uint64_t>(old->pattern_length) == len && std::memcmp(old->pattern_text, t, len) == 0;
        if (!same) {
            pm->op_pmdynflags &= static_cast<uint8_t>(~PMdf_TAKEN);
            if (old) {
                // Cleared first: a compile that fails leaves no pattern.
                pm->op_pmregexp = nullptr;
                RUNS(gcb->re_hook_free(gcb, old));
            }
            if (op->op_flags & OPf_SPECIAL)
                gcb->interp_count = 2147483647;
            pm->op_pmflags = pm->op_pmpermflags;
            // The compile takes the new text's kind, not the last one's.
            pm->op_pmdynflags = static_cast<uint8_t>((pm->op_pmdynflags & ~PMdf_UTF8) | (utf8 ? PMdf_UTF8 : 0));
            pp_put_sp(gcb, sp);
            pm->op_pmregexp = RUNS(gcb->re_hook_compile(gcb, t, t + len, pm));
            gcb->interp_count = 0;
        }
    }
    if (gcb->tainting) {
        if (gcb->tainted)
            pm->op_pmdynflags |= PMdf_TAINTED;
        else
            pm->op_pmdynflags &= static_cast<uint8_t>(~PMdf_TAINTED);
    }
    re_compiled* rx = pm->op_pmregexp;
    if (!rx->pattern_length && gcb->last_match_op) {
        pm = op_as_pattern(gcb->last_match_op);
    } else if (rx->pattern_length == 3 && std::memcmp(rx->pattern_text, "\\s+", 3) == 0) {
        pm->op_pmflags |= PMf_WHITE;
    }
    // A pattern compiled once (the o modifier) is never compiled again:
    // the chain that builds its text is bypassed from now on.
    if (pm->op_pmflags & PMf_KEEP) {
        pm->op.op_private &= static_cast<uint8_t>(~OPpRUNTIME);
        op_first_kid(op)->op_next = op->op_next;
    }
    pp_put_sp(gcb, sp - 1);
    return op->op_next;
}

namespace {

// What the phases of a match op share.
struct match_run {
    OP* op;
    op_pattern* pm;         // the pattern op in use (the last successful one for an empty pattern)
    re_compiled* rx;
    SV* targ;
    const char* truebase;   // the subject's start, where the offsets count from
    const char* strend;
    const char* s;          // where this round's search begins; the guess moves it
    const char* t;          // this round's start, from which the least end counts
    int32_t from;           // where a //g round goes on (pos, then the last round's end), or -1
    int32_t minmatch;       // the least end of this round's match, from t
    uint32_t r_flags;       // the match flags of this round
    int32_t oldsave;        // the save stack's height at the op's start
    bool list;              // list context
    bool global;            // //g
    bool rxtainted;         // the match taints what it sets
    bool plain;             // the engine's shortcuts are off: no guess, no take, no length refusal
    bool update_minmatch;   // false while the least end comes from pos (the first round)
    bool had_zerolen;       // the last round of a //g list matched the empty string
    re_scan rounds;         // a //g list's attempts: one scan of the engine's, begun at the first
};

// A //g match goes on from pos, the end of the last match, and after an
// empty match (MINMATCH) it must end past it: no round matches the empty
// string at one place twice. The first round starts at pos, with MINMATCH
// for its least end. A pattern that holds \G without being anchored at it
// may match before a pos set by hand (\G standing at pos), so a round from
// such a pos searches from the subject's beginning, with the least end
// still counted from pos. A pos that a //g match left (MGf_MATCH_END) is
// where that match ended, and the round goes on from there as the next
// round of a //g list and of s///g do: the scalar rounds, the list and
// s///g of one op find the same matches, each once. The rounds of a list
// go on from each match with their own least end.
[[gnu::always_inline]] inline void match_start_at_pos(PERLGCB* gcb, match_run& m)
{
    re_compiled* rx = m.rx;
    if (MAGIC* mg = pos_magic(gcb, m.targ); mg && mg->len >= 0) {
        m.minmatch = (mg->mgflags & MGf_MINMATCH) ? 1 : 0;
        if (!(rx->analysis_flags & REA_GPOS_SEEN) || (mg->mgflags & MGf_MATCH_END)) {
            m.from = mg->len;
            m.update_minmatch = false;
        } else if (rx->analysis_flags & REA_GPOS) {
            m.r_flags |= REXEC_IGNORE_POS;
            m.from = mg->len;
            m.update_minmatch = false;
        } else {
            m.minmatch = static_cast<int32_t>(std::min<int64_t>(int64_t{mg->len} + m.minmatch, INT32_MAX));
        }
    }
}

// The start of a //g round after a match (or from pos): the end of that
// match, and the least end it asks for. False when the rest of the subject
// is too short for any match.
[[gnu::always_inline]] inline bool match_next_round(match_run& m)
{
    re_compiled* rx = m.rx;
    if (m.global && m.from != -1) {
        m.t = m.s = m.truebase + m.from;
        if (m.s + rx->min_length > m.strend && !m.plain)
            return false;
        if (!m.update_minmatch)
            m.update_minmatch = true;
        else
            m.minmatch = m.had_zerolen ? 1 : 0;
    }
    return true;
}

// How the guess left the round.
enum class match_guessed : uint8_t {
    none,     // no match can start at or after s
    attempt,  // the matcher runs from s
    take,     // the check substring at s is the whole match
};

// The guess. The engine's finder (re_guess_start through the guess hook:
// its planned cases, then its general steps, in one call) decides where a
// match may start at or after s, or that none can. It runs when the
// pattern's analysis asks for it, the subject is of the pattern's form
// (both UTF-8 or both bytes) and the shortcuts are on; otherwise the
// matcher starts at s. It reads r_flags (REXEC_STUDIED for a studied
// subject; REXEC_IGNORE_POS and REXEC_NOT_FIRST from a //g list's second
// round on) and moves only s: t stays this round's start, so that the least
// end, t + minmatch, counts from there whatever the finder answered. No
// answer is no match: the op ends as a failed match does (for //g, pos is
// reset). REXEC_CHECKED, in r_flags from the start, tells re_exec that its
// caller has run the finder (or chose not to).
//
// The bridge's match entry asks the same finder in two halves,
// re_start_planned (which never jumps, before it sets up its environment)
// and re_start_general (under it); pp_match runs inside the run loop's
// environment and makes one call. The take is the engine's rule with two
// conditions of pp_match's own: no match variables, no reference subject
// (re_op_check_is_whole_match in prxre.h says why). A subject without a
// string of its own (a reference) does not tell the finder where it begins:
// the guess data then name truebase, where the matcher reads from, so that
// the tests of the byte before s (\b, \B, ^) see the byte the matcher sees.
// pp_match does not, unlike the match entry (re_start_settle), also compare
// the answer with where the check was found.
[[gnu::always_inline]] inline match_guessed match_guess(PERLGCB* gcb, match_run& m, bool utf8_subject)
{
    re_compiled* rx = m.rx;
    if (!(rx->analysis_flags & REA_USE_FINDER) || utf8_subject != ((rx->analysis_flags & REA_UTF8) != 0) || m.plain)
        return match_guessed::attempt;
    SV* targ = m.targ;
    if ((targ->flags & (SVf_POK | SVf_ROK)) == SVf_POK) [[likely]]
        m.s = RUNS(gcb->re_hook_guess(gcb, rx, targ, m.s, m.strend, m.r_flags, nullptr));
    else
        m.s = RUNS(guess_from(gcb, rx, targ, m.s, m.strend, m.r_flags, m.truebase));
    if (!m.s)
        return match_guessed::none;
    // A round that ignores pos (a //g list's later rounds, a pattern
    // anchored at \G) has \G stand where the exec hook starts: the matcher
    // starts at the round's start, whatever later start the finder found.
    if ((m.r_flags & REXEC_IGNORE_POS) && (rx->analysis_flags & REA_GPOS_SEEN))
        m.s = m.t;
    return re_op_check_is_whole_match(gcb, rx, m.r_flags, m.s, m.t + m.minmatch, (targ->flags & SVf_ROK) != 0)
               ? match_guessed::take
               : match_guessed::attempt;
}

// The take: the required substring is the whole match, with no matcher
// run. The op records the match itself rather than through
// re_take_whole_match: group 0 over the check's extent from s, the op
// marked the last successful one (and used, for ?...?), any copy of an
// earlier subject freed. A //g round keeps the subject's own buffer as the
// recorded subject, with no copy, for the next round's offsets; any other
// round records the offsets from the subject's start, drops the groups and,
// in scalar context, answers yes at once (true: the op is done). A list
// context goes on to the match's list as a matcher's match would.
bool match_take(PERLGCB* gcb, match_run& m)
{
    re_compiled* rx = m.rx;
    gcb->last_match_op = &m.pm->op;
    if (m.pm->op_pmflags & PMf_ONCE)
        m.pm->op_pmdynflags |= PMdf_USED;
    if (rx->analysis_flags & REA_COPY_DONE)
        pool_free(gcb, rx->subject_copy);
    // The take runs only where subject and pattern are bytes.
    rx->analysis_flags &= ~(REA_COPY_DONE | REA_COPY_SAVED | REA_UTF8_TEXT | REA_COPY_KEPT);
    rx->subject_copy = nullptr;
    rx->known_bytes = 0;
    rx->known_chars = 0;
    int32_t extent = static_cast<int32_t>(re_check_extent(rx));
    if (m.global) {
        rx->subject_copy = const_cast<char*>(m.truebase);
        rx->subject_copy_length = static_cast<int32_t>(m.strend - m.truebase);
        rx->subject_value = m.targ;
        rx->start_offsets[0] = static_cast<int32_t>(m.s - m.truebase);
        rx->end_offsets[0] = static_cast<int32_t>(m.s - m.truebase) + extent;
        return false;
    }
    if (gcb->match_variables_seen) {
        rx->subject_copy = pool_strndup(gcb, m.t, static_cast<int32_t>(m.strend - m.t));
        rx->subject_copy_length = static_cast<int32_t>(m.strend - m.t);
        rx->analysis_flags |= REA_COPY_DONE;
        rx->start_offsets[0] = static_cast<int32_t>(m.s - m.t);
    } else {
        rx->start_offsets[0] = static_cast<int32_t>(m.s - m.truebase);
    }
    rx->end_offsets[0] = rx->start_offsets[0] + extent;
    rx->group_count = 0;
    rx->last_group = 0;
    if (m.rxtainted)
        rx->analysis_flags |= REA_TAINTED;
    if (rx->analysis_flags & REA_TAINTED)
        gcb->tainted = 1;
    if (m.list)
        return false;
    RUNS(leave_scope(gcb, m.oldsave));
    pp_push_one(gcb, pp_sp(gcb), &gcb->sv_yes);
    return true;
}

// The attempts: the matcher from s. True for a match, which the op
// becomes the last successful one of (and used, for ?...?). The least end
// counts from t, the round's start; the exec hook counts it from where it
// starts, s, which the guess may have moved past t.
[[gnu::always_inline]] inline bool match_attempt(PERLGCB* gcb, match_run& m)
{
    pp_put_sp(gcb, pp_sp(gcb));
    int64_t past = m.s - m.t;
    int32_t min_end = past < m.minmatch ? static_cast<int32_t>(m.minmatch - past) : 0;
    // The rounds of a //g list push only their groups between them.
    if (m.list && m.global) {
        if (m.rounds.begin != m.truebase)
            re_scan_begin(gcb, &m.rounds, m.rx, m.truebase, m.strend, m.targ, m.r_flags);
        if (!RUNS(re_scan_match(gcb, &m.rounds, m.s, min_end, m.r_flags)))
            return false;
    } else if (!RUNS(gcb->re_hook_exec(gcb, m.rx, m.s, m.strend, m.truebase, min_end, m.targ, nullptr, m.r_flags))) {
        return false;
    }
    gcb->last_match_op = &m.pm->op;
    if (m.pm->op_pmflags & PMf_ONCE)
        m.pm->op_pmdynflags |= PMdf_USED;
    return true;
}

// A match in list context: the groups as new temporaries (the whole match
// for a //g pattern without groups).
void match_push_groups(PERLGCB* gcb, const match_run& m)
{
    re_compiled* rx = m.rx;
    uint32_t iters = rx->group_count;
    uint32_t first = (m.global && !iters) ? 0 : 1;
    bool utf8 = (rx->analysis_flags & REA_UTF8_TEXT) && !pp_bytes_hint(gcb);
    SV** sp = pp_extend(gcb, pp_sp(gcb), static_cast<int32_t>(iters + 1));
    for (uint32_t i = first; i <= iters; i++) {
        SV* sv = sv_new_temporary(gcb);
        *++sp = sv;
        if (rx->start_offsets[i] != -1 && rx->end_offsets[i] != -1) {
            RUNS(sv_set_bytes(gcb, sv, m.truebase + rx->start_offsets[i],
                         static_cast<uint64_t>(rx->end_offsets[i] - rx->start_offsets[i])));
            if (utf8) {
                sv->flags |= SVf_UTF8;
                RUNS(sv_convert_to_bytes(gcb, sv, 1));
            }
        }
    }
    pp_put_sp(gcb, sp);
}

// A //g match in scalar context: pos moves to the match's end, marked as
// left by a match (MGf_MATCH_END). An empty match sets MINMATCH, and so
// does one that leaves pos where it was (one that began before a pos set
// by hand and ends at it): the next round must move on.
[[gnu::always_inline]] inline void match_set_pos(PERLGCB* gcb, const match_run& m)
{
    // The interpreter's one undef (what $$r gives for an undefined $r, say)
    // and its yes and no are shared by every op and never freed: they keep
    // no pos, which would stay on them for every later reader.
    if (sv_is_immortal(gcb, m.targ)) [[unlikely]]
        return;
    re_compiled* rx = m.rx;
    MAGIC* mg = pos_magic_added(gcb, m.targ);
    if (rx->start_offsets[0] != -1) {
        int32_t end = rx->end_offsets[0];
        bool stays = rx->start_offsets[0] == end || mg->len == end;
        mg->len = end;
        if (stays)
            mg->mgflags |= MGf_MINMATCH;
        else
            mg->mgflags &= static_cast<uint8_t>(~MGf_MINMATCH);
        mg->mgflags |= MGf_MATCH_END;
    }
}

// A //g round over UTF-8 text in a program that reads @- or @+ (or $`,
// $& or $'), which count its offsets and lengths in characters over the
// pattern's copy of the subject (match_length): the count from the start
// (@-, @+, the length of $`) starts from the place of the text that a walk
// of it knows (utf8_pos_place), at or before the match, and the round moves
// that place on to its end, pos, where the next round starts. A loop that
// reads the offsets after each match so walks the text once.
void match_note_utf8_place(PERLGCB* gcb, const match_run& m)
{
    re_compiled* rx = m.rx;
    SV* targ = m.targ;
    uint64_t len = static_cast<uint64_t>(m.strend - m.truebase);
    if (rx->start_offsets[0] == -1 || !(rx->analysis_flags & (REA_COPY_DONE | REA_COPY_SAVED)) ||
        static_cast<uint64_t>(rx->subject_copy_length) != len || !(targ->flags & SVf_POK) ||
        sv_pv(targ) != m.truebase || sv_cur(targ) != len)
        return;
    MAGIC* mg = pos_magic(gcb, targ);
    int32_t bytes = 0;
    int32_t chars = 0;
    if (utf8_pos_place(gcb, mg, m.truebase, len, rx->start_offsets[0], &bytes, &chars) && bytes > rx->known_bytes) {
        rx->known_bytes = bytes;
        rx->known_chars = chars;
    }
    if (utf8_pos_walk(gcb, mg, m.truebase, len, rx->end_offsets[0], &chars)) {
        gcb->utf8_copy_rx = rx;
        gcb->utf8_copy = rx->subject_copy;
        gcb->utf8_copy_mg = mg;
        rx->analysis_flags |= REA_COPY_KEPT;
    }
}

// Whether the pattern's own copy of the subject, made by the last //g round
// over the same value (match_note_utf8_place), still holds the value's
// text: nothing was stored into the value since (a store forgets the
// claim), its string is the same buffer of the same length, its place is
// still known, and the pattern has recorded no other subject since. The
// round then keeps that copy rather than copy the whole text again.
bool match_keeps_utf8_copy(PERLGCB* gcb, const match_run& m)
{
    re_compiled* rx = m.rx;
    uint64_t len = static_cast<uint64_t>(m.strend - m.truebase);
    int32_t bytes = 0;
    int32_t chars = 0;
    const MAGIC* mg = pos_magic(gcb, m.targ);
    return gcb->utf8_copy_rx == rx && (rx->analysis_flags & (REA_COPY_DONE | REA_COPY_KEPT)) == (REA_COPY_DONE | REA_COPY_KEPT) &&
           rx->subject_copy == gcb->utf8_copy && mg && gcb->utf8_copy_mg == mg &&
           static_cast<uint64_t>(rx->subject_copy_length) == len && (m.targ->flags & SVf_POK) &&
           sv_pv(m.targ) == m.truebase && sv_cur(m.targ) == len &&
           utf8_pos_place(gcb, mg, m.truebase, len, INT32_MAX, &bytes, &chars);
}

// No (further) match: a //g pattern without the c modifier resets pos, and
// scalar context answers no.
OP* match_none(PERLGCB* gcb, const match_run& m)
{
    if (m.global && !(m.pm->op_pmflags & PMf_CONTINUE)) {
        if (MAGIC* mg = pos_magic(gcb, m.targ))
            mg->len = -1;
    }
    RUNS(leave_scope(gcb, m.oldsave));
    SV** sp = pp_sp(gcb);
    if (!m.list) {
        sp = pp_extend(gcb, sp, 1);
        *++sp = &gcb->sv_no;
    }
    pp_put_sp(gcb, sp);
    return m.op->op_next;
}

}  // namespace

// The match op in its phases: the subject and the pattern, the //g start
// at pos, then per round the guess (or the take of the check substring as
// the whole match) and the attempts, and on a match the groups in list
// context (the next //g round after them) or pos and yes in scalar context.
OP* pp_match(PERLGCB* gcb)
{
    OP* op = gcb->op;
    op_pattern* pm = op_as_pattern(op);
    uint8_t want = op->op_flags & OPf_WANT;
    bool list = want ? want == OPf_WANT_LIST : cx_wantarray(gcb) == 1;
    int32_t oldsave = gcb->savestack_ix;
    SV** sp = pp_sp(gcb);
    SV* targ = RUNS(pattern_subject(gcb, op, sp));
    uint64_t len = 0;
    const char* s = RUNS(sv_text(gcb, targ, &len));
    if (!s)
        return die_error(gcb, "panic: pp_match");
    bool rxtainted = (pm->op_pmdynflags & PMdf_TAINTED) || (gcb->tainted && (pm->op_pmflags & PMf_RETAINT));
    gcb->tainted = 0;

    auto failure = [&]() {
        sp = pp_sp(gcb);
        if (!list) {
            sp = pp_extend(gcb, sp, 1);
            *++sp = &gcb->sv_no;
        }
        pp_put_sp(gcb, sp);
        return op->op_next;
    };
    if ((pm->op_pmflags & PMf_ONCE) && (pm->op_pmdynflags & PMdf_USED))
        return failure();
    re_compiled* rx = pm->op_pmregexp;
    if (!rx->pattern_length && gcb->last_match_op) {
        pm = op_as_pattern(gcb->last_match_op);
        rx = pm->op_pmregexp;
    }
    // With the engine's shortcuts off nothing is ruled out before the
    // matcher runs: no minimum length, no guess, no take.
    const bool plain = re_shortcuts_off(gcb);
    if (static_cast<uint64_t>(rx->min_length) > len && !plain)
        return failure();

    match_run m{.op = op,
                .pm = pm,
                .rx = rx,
                .targ = targ,
                .truebase = s,
                .strend = s + len,
                .s = s,
                .t = s,
                .from = -1,
                .minmatch = 0,
                .r_flags = REXEC_CHECKED,
                .oldsave = oldsave,
                .list = list,
                .global = (pm->op_pmflags & PMf_GLOBAL) != 0,
                .rxtainted = rxtainted,
                .plain = plain,
                .update_minmatch = true,
                .had_zerolen = false,
                .rounds = {}};
    if (m.global)
        match_start_at_pos(gcb, m);
    // A text that is not the subject's own string (made from a reference, a
    // number, a glob: sv_text answers the buffer itself only for SVf_POK)
    // may live in a temporary: the match variables read it after this
    // statement only from a copy (re_subject_text).
    bool utf8_subject = pp_utf8_mode(gcb, targ);
    if ((!m.global && rx->group_count) || (targ->flags & SVs_TEMP) || gcb->match_variables_seen ||
        utf8_offsets_read(gcb, utf8_subject) || (targ->flags & (SVf_POK | SVf_ROK)) != SVf_POK)
        m.r_flags |= REXEC_COPY;
    // A scalar //g round over the UTF-8 text a round of the same pattern
    // copied keeps that copy (REXEC_NOT_FIRST keeps the recorded subject):
    // a loop over the text copies it once.
    if (m.global && !list && utf8_subject && (m.r_flags & REXEC_COPY) && gcb->utf8_copy_rx == rx) [[unlikely]]
        if (match_keeps_utf8_copy(gcb, m))
            m.r_flags = (m.r_flags & ~REXEC_COPY) | REXEC_NOT_FIRST;
    if (targ->flags & SVp_SCREAM)
        m.r_flags |= REXEC_STUDIED;
    apply_multiline(gcb, pm);

    for (;;) {
        if (!match_next_round(m))
            break;
        match_guessed how = RUNS(match_guess(gcb, m, utf8_subject));
        if (how == match_guessed::none)
            break;
        if (how == match_guessed::take) {
            if (RUNS(match_take(gcb, m)))
                return op->op_next;
        } else if (!RUNS(match_attempt(gcb, m))) {
            break;
        }

        // A match.
        if (rxtainted)
            rx->analysis_flags |= REA_TAINTED;
        if (rx->analysis_flags & REA_TAINTED)
            gcb->tainted = 1;
        if (list) {
            RUNS(match_push_groups(gcb, m));
            if (m.global) {
                m.from = rx->end_offsets[0];
                m.had_zerolen = rx->start_offsets[0] == rx->end_offsets[0];
                m.r_flags |= REXEC_IGNORE_POS | REXEC_NOT_FIRST;
                continue;
            }
            if (!rx->group_count)
                pp_push_one(gcb, pp_sp(gcb), &gcb->sv_yes);
            RUNS(leave_scope(gcb, oldsave));
            return op->op_next;
        }
        if (m.global) {
            match_set_pos(gcb, m);
            if (utf8_subject && (gcb->match_offsets_seen | gcb->match_variables_seen)) [[unlikely]]
                match_note_utf8_place(gcb, m);
        }
        RUNS(leave_scope(gcb, oldsave));
        pp_push_one(gcb, pp_sp(gcb), &gcb->sv_yes);
        return op->op_next;
    }
    return match_none(gcb, m);
}

namespace {

// What the phases of a substitution share once the first match is found.
struct subst_run {
    OP* op;
    op_pattern* pm;       // the pattern op in use (the last successful one for an empty pattern)
    op_pattern* rpm;      // the substitution's own op
    re_compiled* rx;
    SV* targ;
    char* orig;           // start of the subject the offsets count from
    char* s;              // where the search began
    char* strend;
    const char* c;        // a constant replacement, or none
    uint64_t clen;
    int32_t maxiters;
    int32_t oldsave;
    int32_t rxtainted;    // 1 the pattern, 2 the replacement
    uint32_t r_flags;
    bool once;
    bool utf8;            // the subject is UTF-8 text
    bool repl_utf8;       // the constant replacement is UTF-8 text
};

// Appends n bytes of the subject to the value being built, as it is or,
// widened, each byte as the character it stands for (a byte subject whose
// result has become UTF-8 text).
inline void append_subject(PERLGCB* gcb, SV* built, const char* s, uint64_t n, bool widen)
{
    if (widen)
        sv_append_bytes_as_utf8(gcb, built, s, n);
    else
        sv_append_bytes(gcb, built, s, n);
}

// Whether an evaluated replacement made the value being built UTF-8 text
// while the subject is bytes.
inline bool subject_widened(PERLGCB* gcb, const cx_frame* cx)
{
    return !cx->subst.subject_utf8 && (cx->subst.dstr->flags & SVf_UTF8) && !pp_bytes_hint(gcb);
}

// The value that tells the matches after the first the subject's form: the
// target, unless the replacement's code has stored a value of the other
// form in it. The frame's text is still the subject the substitution began
// with (a copy of its own), in that subject's form; an empty temporary of
// that form stands in for the target then, for the one match. (Not kept on
// the frame: the frame stays the size it is, on this rare road.)
SV* subst_subject_form(PERLGCB* gcb, cx_frame* cx)
{
    SV* targ = cx->subst.targ;
    if (pp_utf8_mode(gcb, targ) == (cx->subst.subject_utf8 != 0))
        return targ;
    SV* form = sv_new_temporary(gcb);
    RUNS(sv_set_bytes(gcb, form, "", 0));
    if (cx->subst.subject_utf8)
        form->flags |= SVf_UTF8;
    return form;
}

// A constant replacement no longer than the shortest match, in a subject
// that needs no copy: the target's string is edited in place. With one
// match the shorter side of the string moves (the tail down, or the head
// up, the string's start moved forward); with /g the kept text moves down
// behind each replacement in one pass. The target is a plain string after.
OP* subst_in_place(PERLGCB* gcb, subst_run& r)
{
    re_compiled* rx = r.rx;
    SV* targ = r.targ;
    const char* c = r.c;
    uint64_t clen = r.clen;
    char* orig = r.orig;
    char* s = r.s;
    char* strend = r.strend;
    char* d = s;
    char* m;
    gcb->last_match_op = &r.pm->op;
    targ->flags &= ~SVp_SCREAM;
    if (r.once) {
        if (rx->analysis_flags & REA_TAINTED)
            r.rxtainted |= 1;
        m = orig + rx->start_offsets[0];
        d = orig + rx->end_offsets[0];
        s = orig;
        if (m - s > strend - d) {
            // Shorter to move the tail down behind the replacement.
            if (clen) {
                std::memcpy(m, c, clen);
                m += clen;
            }
            int64_t i = strend - d;
            if (i > 0) {
                std::memmove(m, d, static_cast<size_t>(i));
                m += i;
            }
            *m = '\0';
            sv_cur(targ) = static_cast<uint64_t>(m - s);
        } else if (int64_t i = m - s) {
            // Shorter to move the head up in front of the replacement;
            // the string's start moves forward by the shortening.
            d -= clen;
            m = d;
            RUNS(sv_chop_front(gcb, targ, d - i));
            s += i;
            while (i--)
                *--d = *--s;
            if (clen)
                std::memcpy(m, c, clen);
        } else if (clen) {
            d -= clen;
            RUNS(sv_chop_front(gcb, targ, d));
            std::memcpy(d, c, clen);
        } else {
            RUNS(sv_chop_front(gcb, targ, d));
        }
        if (r.rxtainted & 1)
            gcb->tainted = 1;
        pp_push_one(gcb, pp_sp(gcb), &gcb->sv_yes);
    } else {
        // The rounds after the first are one scan of the engine's over the
        // subject, which only the edits behind each match change.
        int32_t iters = 0;
        re_scan rounds;
        re_scan_begin(gcb, &rounds, rx, orig, strend, targ, REXEC_NOT_FIRST | REXEC_IGNORE_POS);
        do {
            if (iters++ > r.maxiters)
                return die_error(gcb, "Substitution loop");
            if (rx->analysis_flags & REA_TAINTED)
                r.rxtainted |= 1;
            m = orig + rx->start_offsets[0];
            if (int64_t i = m - s) {
                if (s != d)
                    std::memmove(d, s, static_cast<size_t>(i));
                d += i;
            }
            if (clen) {
                std::memcpy(d, c, clen);
                d += clen;
            }
            s = orig + rx->end_offsets[0];
        } while (RUNS(re_scan_match(gcb, &rounds, s, s == m ? 1 : 0, REXEC_NOT_FIRST | REXEC_IGNORE_POS)));
        if (s != d) {
            int64_t i = strend - s;
            sv_cur(targ) = static_cast<uint64_t>(d - sv_pv(targ) + i);
            std::memmove(d, s, static_cast<size_t>(i) + 1);
        }
        if (r.rxtainted & 1)
            gcb->tainted = 1;
        pp_push_one(gcb, pp_sp(gcb), sv_make_temporary(gcb, sv_new_from_int(gcb, iters)));
    }
    sv_flag_plain_string(targ, (targ->flags & SVf_UTF8) != 0);
    RUNS(close_subst(gcb, targ, r.rxtainted, r.oldsave));
    return r.op->op_next;
}

// An evaluated replacement: the substitution frame takes the state over and
// the replacement's code runs next; pp_substcont goes on from there.
// built holds the subject before the search's start; the frame owns it from
// here, and its oldsave is where the op's saves unwind when it finishes.
// Returns the first op of the replacement's code.
OP* subst_start_evaluated(PERLGCB* gcb, subst_run& r, SV* built)
{
    cx_frame* cx = push_subst(gcb);
    cx->subst.iters = 0;
    cx->subst.maxiters = r.maxiters;
    cx->subst.rflags = static_cast<int32_t>(r.r_flags);
    cx->subst.oldsave = r.oldsave;
    cx->subst.once = r.once ? 1 : 0;
    cx->subst.rxtainted = r.rxtainted;
    cx->subst.subject_utf8 = r.utf8 ? 1 : 0;
    cx->subst.orig = r.orig;
    cx->subst.dstr = built;
    // The frame holds the target and the pattern until it goes: the
    // replacement's code may drop every other reference to them.
    cx->subst.targ = sv_refinc(r.targ);
    r.rx->ref_count++;
    cx->subst.s = r.s;
    cx->subst.m = r.orig;
    cx->subst.strend = r.strend;
    cx->subst.rx = r.rx;
    re_offsets_save(gcb, &cx->subst.rxres, r.rx);
    return r.rpm->op_pmreplroot;
}

// A constant replacement built into a new string, which the target takes
// over at the end. A match that ran on a copy of the subject (REXEC_COPY)
// is followed into the copy, whose offsets the match reports.
OP* subst_built(PERLGCB* gcb, subst_run& r, SV* built)
{
    re_compiled* rx = r.rx;
    char* orig = r.orig;
    char* s = r.s;
    char* strend = r.strend;
    char* m;
    uint32_t r_flags = r.r_flags | REXEC_IGNORE_POS | REXEC_NOT_FIRST;
    // A replacement of the other kind than the subject: a UTF-8 one makes
    // the result UTF-8 text, which takes the subject's bytes as the
    // characters they stand for; a byte one above ASCII goes into UTF-8
    // text through a UTF-8 copy.
    bool widen_subject = false;
    if (r.repl_utf8 != r.utf8) {
        auto high = [](char ch) { return static_cast<uint8_t>(ch) >= 0x80; };
        if (r.repl_utf8) {
            RUNS(sv_become_utf8(gcb, built));
            widen_subject = true;
        } else if (std::any_of(r.c, r.c + r.clen, high)) {
            SV* copy = sv_make_temporary(gcb, sv_new_from_bytes(gcb, r.c, r.clen));
            RUNS(sv_convert_to_utf8(gcb, copy));
            r.c = RUNS(sv_text(gcb, copy, &r.clen));
        }
    }
    // The rounds after the first are one scan of the engine's over the
    // subject (or over the copy the first match made), begun at the first
    // of them.
    int32_t iters = 0;
    re_scan rounds;
    rounds.begin = nullptr;
    do {
        if (iters++ > r.maxiters)
            return die_error(gcb, "Substitution loop");
        if (rx->analysis_flags & REA_TAINTED)
            r.rxtainted |= 1;
        if ((rx->analysis_flags & REA_COPY_DONE) && rx->subject_copy != orig) {
            // The match ran on a copy of the subject: follow it.
            m = s;
            s = orig;
            orig = rx->subject_copy;
            s = orig + (m - s);
            strend = s + (strend - m);
        }
        m = orig + rx->start_offsets[0];
        RUNS(append_subject(gcb, built, s, static_cast<uint64_t>(m - s), widen_subject));
        s = orig + rx->end_offsets[0];
        if (r.clen)
            RUNS(sv_append_bytes(gcb, built, r.c, r.clen));
        if (r.once)
            break;
        if (rounds.begin != orig)
            re_scan_begin(gcb, &rounds, rx, orig, strend, r.targ, r_flags);
    } while (RUNS(re_scan_match(gcb, &rounds, s, s == m ? 1 : 0, r_flags)));
    RUNS(append_subject(gcb, built, s, static_cast<uint64_t>(strend - s), widen_subject));
    RUNS(finish_subst(gcb, r.targ, built, r.rxtainted, iters, r.oldsave));
    return r.op->op_next;
}

}  // namespace

// The target is checked and its string taken; the first match decides the
// way on: an edit in place, a new string built from a constant, or a frame
// for a replacement that runs code.
OP* pp_subst(PERLGCB* gcb)
{
    subst_run r;
    r.op = gcb->op;
    r.pm = op_as_pattern(r.op);
    r.rpm = r.pm;
    r.oldsave = gcb->savestack_ix;
    SV** sp = pp_sp(gcb);
    SV* dstr = (r.pm->op_pmflags & PMf_CONST) ? *sp-- : nullptr;
    SV* targ = RUNS(pattern_subject(gcb, r.op, sp));
    // The constant replacement is off the stack too, and is read after
    // code may have run (the subject's fetch, a warning's hook).
    if (dstr)
        tmps_hold(gcb, &dstr, 1);
    r.targ = targ;
    if ((targ->flags & SVf_FAKE) && (targ->flags & SVf_READONLY))
        RUNS(sv_make_modifiable(gcb, targ));
    if ((targ->flags & SVf_READONLY) ||
        (sv_type(targ) > SVt_PVLV && !(sv_type(targ) == SVt_PVGV && (targ->flags & SVf_FAKE))))
        return die_error(gcb, "Modification of a read-only value attempted");

    // A replacement whose reading runs code (a tied value's fetch, or the
    // hook of a warning the read gives, as an undefined one does) may
    // change or free the target's string: it is read first, once, and its
    // text kept apart from anything that code or the target's own reading
    // may free.
    const char* dstr_text = nullptr;
    uint64_t dstr_len = 0;
    if (dstr && sv_reading_runs_code(gcb, &dstr, 1)) {
        const char* p = RUNS(sv_text(gcb, dstr, &dstr_len));
        dstr_text = RUNS(sv_kept_text(gcb, p ? p : "", dstr_len));
    }
    uint64_t len = 0;
    char* s = RUNS(sv_text(gcb, targ, &len));
    bool force_on_match = !(targ->flags & SVp_POK) || sv_type(targ) == SVt_PVGV;
    r.rxtainted = ((r.pm->op_pmdynflags & PMdf_TAINTED) || (gcb->tainted && (r.pm->op_pmflags & PMf_RETAINT))) ? 1 : 0;
    if (gcb->tainted)
        r.rxtainted |= 2;
    gcb->tainted = 0;
    r.utf8 = pp_utf8_mode(gcb, targ);
    r.rx = r.pm->op_pmregexp;

    for (;;) {  // restarted once when the subject must first become a string
        if (!s)
            return die_error(gcb, "panic: pp_subst");
        r.strend = s + len;
        uint64_t slen = r.utf8 ? utf8_length(gcb, reinterpret_cast<uint8_t*>(s), reinterpret_cast<uint8_t*>(r.strend)) : len;
        // More replacements than this is a pattern that matches without
        // advancing: the substitution dies as a loop.
        r.maxiters = static_cast<int32_t>(2 * slen + 10);
        // An empty pattern stands for the last one that matched.
        if (!r.rx->pattern_length && gcb->last_match_op) {
            r.pm = op_as_pattern(gcb->last_match_op);
            r.rx = r.pm->op_pmregexp;
        }
        re_compiled* rx = r.rx;
        // The match works on a copy of the subject when its groups or the
        // match variables may be read after the target has changed, or the
        // target is a temporary that may go before they are read.
        r.r_flags = (rx->group_count || (targ->flags & SVs_TEMP) || gcb->match_variables_seen ||
                     utf8_offsets_read(gcb, r.utf8))
                        ? static_cast<uint32_t>(REXEC_COPY)
                        : 0u;
        if (targ->flags & SVp_SCREAM)
            r.r_flags |= REXEC_STUDIED;
        apply_multiline(gcb, r.pm);
        r.orig = s;
        auto nope = [&]() {
            pp_push_one(gcb, pp_sp(gcb), &gcb->sv_no);
            RUNS(leave_scope(gcb, r.oldsave));
            return r.op->op_next;
        };
        // The finder reads a subject of the pattern's own form only; over the
        // other the matcher runs its own (re_exec).
        if ((rx->analysis_flags & REA_USE_FINDER) && r.utf8 == ((rx->analysis_flags & REA_UTF8) != 0) &&
            !re_shortcuts_off(gcb)) {
            // s is the subject's beginning: the finder takes it for one.
            s = const_cast<char*>(RUNS(gcb->re_hook_guess(gcb, rx, targ, s, r.strend, r.r_flags, nullptr)));
            if (!s)
                return nope();
        }
        r.s = s;
        r.once = !(r.rpm->op_pmflags & PMf_GLOBAL);
        r.clen = 0;
        if (dstr_text) {
            r.c = dstr_text;
            r.clen = dstr_len;
        } else {
            r.c = dstr ? RUNS(sv_text(gcb, dstr, &r.clen)) : nullptr;
        }
        r.repl_utf8 = r.c && pp_utf8_mode(gcb, dstr);
        // An evaluated replacement may change or free the target's string:
        // the matches of such a substitution read a copy of their own.
        if (!r.c)
            r.r_flags |= REXEC_COPY;

        // The rounds of /g in place read the subject behind each edit; a
        // pattern that reads before its match's start (a lookbehind, \b,
        // \B, and ^ for /g) would read bytes already overwritten there.
        bool in_place = r.c && r.clen <= static_cast<uint64_t>(rx->min_length) && (r.once || !(r.r_flags & REXEC_COPY)) &&
                        !(rx->analysis_flags & REA_LOOKBEHIND_SEEN) &&
                        (r.once || !(rx->analysis_flags & REA_LINE_START_SEEN)) && r.repl_utf8 == r.utf8;
        if (!RUNS(gcb->re_hook_exec(gcb, rx, s, r.strend, r.orig, 0, targ, nullptr, r.r_flags | REXEC_CHECKED)))
            return nope();
        // A target that is not yet a string (a number, a glob) becomes one
        // now that a match is found, and the search runs again on its text.
        if (force_on_match) {
            force_on_match = false;
            s = RUNS(sv_force_string(gcb, targ, &len));
            continue;
        }
        if (in_place)
            return subst_in_place(gcb, r);

        if (rx->analysis_flags & REA_TAINTED)
            r.rxtainted |= 1;
        // The new string starts as the subject before the first match; it is
        // a new value, owned here until a frame or the target takes it.
        SV* built = sv_new_undef(gcb, len + 1);
        RUNS(sv_set_bytes(gcb, built, r.orig, static_cast<uint64_t>(s - r.orig)));
        if (r.utf8)
            built->flags |= SVf_UTF8;
        gcb->last_match_op = &r.pm->op;
        if (!r.c)
            return subst_start_evaluated(gcb, r, built);
        return subst_built(gcb, r, built);
    }
}

// Where the replacement's code ends, once per match, with the frame on top.
// From the second call on, the replacement's value is appended to the
// string being built and the next match is looked for; when there is none
// (or the substitution is not global) the rest of the subject is appended,
// the target takes the string over (the frame lets go of it first), the
// frame goes and the op after the substitution runs. Otherwise the text
// before the match is appended, the target's pos is set to the match (the
// code may read it), the capture state is saved again and the code runs
// once more.
OP* pp_substcont(PERLGCB* gcb)
{
    OP* op = gcb->op;
    op_pattern* pm = op_as_pattern(op_other_op(op));
    cx_frame* cx = cx_current(gcb);
    SV* dstr = cx->subst.dstr;
    char* s = cx->subst.s;
    char* m = cx->subst.m;
    char* orig = cx->subst.orig;
    re_compiled* rx = cx->subst.rx;
    re_offsets_restore(gcb, &cx->subst.rxres, rx);

    if (cx->subst.iters++) {
        if (cx->subst.iters > cx->subst.maxiters)
            return die_error(gcb, "Substitution loop");
        SV** sp = pp_sp(gcb);
        SV* repl = *sp;
        pp_put_sp(gcb, sp - 1);
        if (!(cx->subst.rxtainted & 2) && sv_is_tainted(gcb, repl))
            cx->subst.rxtainted |= 2;
        RUNS(sv_append_sv(gcb, dstr, repl));
        uint32_t flags = (cx->subst.rflags & REXEC_COPY) ? (REXEC_IGNORE_POS | REXEC_NOT_FIRST)
                                                         : (REXEC_COPY | REXEC_IGNORE_POS | REXEC_NOT_FIRST);
        if (cx->subst.once ||
            !RUNS(gcb->re_hook_exec(gcb, rx, s, cx->subst.strend, orig, s == m ? 1 : 0, subst_subject_form(gcb, cx),
                                    nullptr, flags))) {
            SV* targ = cx->subst.targ;
            RUNS(append_subject(gcb, dstr, s, static_cast<uint64_t>(cx->subst.strend - s), subject_widened(gcb, cx)));
            if (rx->analysis_flags & REA_TAINTED)
                cx->subst.rxtainted |= 1;
            int32_t count = cx->subst.iters - 1;
            int32_t rxtainted = cx->subst.rxtainted;
            int32_t oldsave = cx->subst.oldsave;
            cx->subst.dstr = nullptr;  // the target takes it over
            RUNS(finish_subst(gcb, targ, dstr, rxtainted, count, oldsave));
            // Code that the finish ran may have pushed and popped frames.
            cx = cx_current(gcb);
            gcb->current_level->si_cxix--;
            RUNS(cx_pop_subst(gcb, cx));
            return pm->op.op_next;
        }
    }
    if ((rx->analysis_flags & REA_COPY_DONE) && rx->subject_copy != orig) {
        m = s;
        s = orig;
        cx->subst.orig = orig = rx->subject_copy;
        s = orig + (m - s);
        cx->subst.strend = s + (cx->subst.strend - m);
    }
    cx->subst.m = m = orig + rx->start_offsets[0];
    RUNS(append_subject(gcb, dstr, s, static_cast<uint64_t>(m - s), subject_widened(gcb, cx)));
    cx->subst.s = orig + rx->end_offsets[0];
    SV* targ = cx->subst.targ;
    MAGIC* mg = pos_magic_added(gcb, targ);
    // A match position is a byte offset, which pos turns into characters
    // for UTF-8 text. Code that stored a shorter string in the target gets
    // no position past its end.
    int64_t i = m - orig;
    if (pp_utf8_mode(gcb, targ))
        i = std::min<int64_t>(i, (targ->flags & SVf_POK) ? static_cast<int64_t>(sv_cur(targ)) : 0);
    mg->len = static_cast<int32_t>(i);
    mg->mgflags &= static_cast<uint8_t>(~MGf_MATCH_END);
    if (rx->analysis_flags & REA_TAINTED)
        cx->subst.rxtainted |= 1;
    re_offsets_save(gcb, &cx->subst.rxres, rx);
    return pm->op_pmreplstart;
}

namespace {

// The scan of split's subject: the position reached, the end, the start that
// offsets count from, the stack the fields go to, the fields still allowed
// (counted down before each one) and the iteration limit.
struct split_scan {
    const char* s;
    const char* strend;
    const char* orig;
    SV** sp;
    int64_t limit;
    int64_t maxiters;
    uint64_t slen;        // the subject's length in characters
    bool mortal;
    bool utf8;
    bool locale;
};

// Whether the pattern is split's line-start text: "^" alone, or followed
// only by white space that the pattern's own /x leaves out of it.
bool is_line_start_text(const re_compiled* rx)
{
    const char* text = rx->pattern_text;
    int32_t len = rx->pattern_length;
    if (len < 1 || text[0] != '^')
        return false;
    if (len > 1 && !(rx->analysis_flags & PMf_EXTENDED))
        return false;
    return std::all_of(text + 1, text + len, [](char ch) { return host_is_space(static_cast<uint8_t>(ch)); });
}

// Pushes the fields before the last one, by the kind of pattern: white
// space, line starts, a single fixed substring, or any pattern through the
// matcher (with its groups). The rest of the subject from scan.s on is the
// last field, which the caller takes.
void split_fields(PERLGCB* gcb, op_pattern* pm, SV* sv, split_scan& scan)
{
    re_compiled* rx = pm->op_pmregexp;
    const char* s = scan.s;
    const char* strend = scan.strend;
    const char* orig = scan.orig;
    SV** sp = scan.sp;
    int64_t limit = scan.limit;
    bool mortal = scan.mortal;
    bool utf8 = scan.utf8;
    bool locale = scan.locale;
    auto is_field_space = [&](char ch) {
        uint8_t b = static_cast<uint8_t>(ch);
        return host_is_space(b) && (!locale || b <= 0x7F);
    };
    if (pm->op_pmflags & PMf_SKIPWHITE)
        while (s < strend && is_field_space(*s))
            s++;

    if (pm->op_pmflags & PMf_WHITE) {
        while (--limit) {
            const char* m = s;
            while (m < strend && !is_field_space(*m))
                ++m;
            if (m >= strend)
                break;
            push_text(gcb, &sp, s, m - s, mortal, utf8);
            s = m + 1;
            while (s < strend && is_field_space(*s))
                ++s;
        }
    } else if (is_line_start_text(rx)) {
        while (--limit) {
            const char* m = s;
            while (m < strend && *m != '\n')
                m++;
            m++;
            if (m >= strend)
                break;
            push_text(gcb, &sp, s, m - s, mortal, utf8);
            s = m;
        }
    } else if (utf8 == ((rx->analysis_flags & REA_UTF8) != 0) && (rx->analysis_flags & REA_USE_FINDER) &&
               !rx->group_count && (rx->analysis_flags & REA_CHECK_ALL) && !(rx->analysis_flags & REA_ANCH) &&
               !re_shortcuts_off(gcb)) {
        bool tail = (rx->analysis_flags & REA_CHECK_TAIL) != 0;
        pp_put_sp(gcb, sp);
        SV* csv = gcb->re_hook_check(gcb, rx);
        int32_t mlen = rx->min_length;
        auto step = [&](const char* m) {
            return utf8 ? reinterpret_cast<const char*>(utf8_skip_chars(gcb, reinterpret_cast<const uint8_t*>(m), mlen))
                        : m + mlen;
        };
        if (mlen == 1 && !(rx->analysis_flags & REA_UTF8) && !tail) {
            uint64_t clen = 0;
            char ch = *RUNS(sv_text(gcb, csv, &clen));
            while (--limit) {
                const char* m = s;
                while (m < strend && *m != ch)
                    m++;
                if (m >= strend)
                    break;
                push_text(gcb, &sp, s, m - s, mortal, utf8);
                s = step(m);
            }
        } else {
            while (s < strend && --limit) {
                const char* m = boyer_moore_search(gcb, const_cast<char*>(s), const_cast<char*>(strend), csv,
                                                   gcb->multiline ? BM_MULTILINE : 0);
                if (!m)
                    break;
                push_text(gcb, &sp, s, m - s, mortal, utf8);
                s = step(m);
            }
        }
    } else {
        // Any other pattern through the matcher: each match gives the field
        // before it and one per group (undef for a group that took no
        // part), so the iteration bound grows by the groups.
        scan.maxiters += static_cast<int64_t>(scan.slen) * rx->group_count;
        // The matches after the first are a series over the one subject
        // (REXEC_NOT_FIRST): what the first recorded stands, and a pattern
        // of the other form keeps the subject's copy it made.
        // The matches are one scan of the engine's (only the fields are
        // pushed between them); should a match go on in a copy of the
        // subject, the scan goes on over the copy.
        uint32_t r_flags = 0;
        re_scan matches;
        re_scan_begin(gcb, &matches, rx, orig, strend, sv, 0);
        while (s < strend && --limit) {
            pp_put_sp(gcb, sp);
            if (!RUNS(re_scan_match(gcb, &matches, s, 1, r_flags)))
                break;
            r_flags = REXEC_NOT_FIRST;
            sp = pp_sp(gcb);
            if (rx->analysis_flags & REA_TAINTED)
                gcb->tainted = 1;
            if ((rx->analysis_flags & REA_COPY_DONE) && rx->subject_copy != orig) {
                const char* m = s;
                s = orig;
                orig = rx->subject_copy;
                s = orig + (m - s);
                strend = s + (strend - m);
                re_scan_begin(gcb, &matches, rx, orig, strend, sv, 0);
            }
            const char* m = orig + rx->start_offsets[0];
            push_text(gcb, &sp, s, m - s, mortal, utf8);
            for (uint32_t i = 1; i <= rx->group_count; i++) {
                if (rx->start_offsets[i] != -1 && rx->end_offsets[i] != -1) {
                    push_text(gcb, &sp, orig + rx->start_offsets[i], rx->end_offsets[i] - rx->start_offsets[i],
                              mortal, utf8);
                } else {
                    SV* undef = sv_new_undef(gcb, 0);
                    if (mortal)
                        sv_make_temporary(gcb, undef);
                    sp = pp_extend(gcb, sp, 1);
                    *++sp = undef;
                }
            }
            s = orig + rx->end_offsets[0];
        }
    }
    scan.s = s;
    scan.strend = strend;
    scan.sp = sp;
}

}  // namespace

// In phases: the operands and the receiving array (emptied first), the
// subject's text, the array set up as the argument stack, the fields
// (split_fields), the last field or the trailing empty ones dropped, then
// the fields delivered to the array, a tie, the list or a count.
OP* pp_split(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    // The pattern op (split's first kid, which pushed itself) stands under
    // the string and the limit. An operand that left other than one item
    // (a list given list context before scalar context reached it, as in
    // `my ($x, $y) + 1`) moves it: nothing on the stack is read then.
    if (sp - 2 <= gcb->arg_base || sp[-2] != reinterpret_cast<SV*>(op_first_kid(op)))
        return die_error(gcb, "panic: pp_split");
    SV* limsv = *sp--;
    SV* sv = *sp--;
    op_pattern* pm = reinterpret_cast<op_pattern*>(*sp--);
    pp_put_sp(gcb, sp);
    if (!pm)
        return die_error(gcb, "panic: pp_split");
    // The subject may be an element of the target array, which is emptied
    // first, and emptying it may run destructors; reading the limit may run
    // program text too (a tied fetch): the subject is held for the statement
    // before either, and its text taken only afterwards.
    tmps_push(gcb, sv_refinc(sv));
    int64_t limit = (limsv->flags & SVf_IOK) ? sv_iv(limsv) : RUNS(sv_to_int(gcb, limsv));
    int64_t origlimit = limit;
    uint8_t gimme = pp_context(gcb, op);
    int32_t oldsave = gcb->savestack_ix;
    bool locale = (pm->op_pmflags & PMf_LOCALE) != 0;
    if (locale && (pm->op_pmflags & (PMf_WHITE | PMf_SKIPWHITE)))
        gcb->tainted = 1;

    AV* ary = nullptr;
    if (pm->op_pmreplroot) {
        GV* gv = reinterpret_cast<GV*>(pm->op_pmreplroot);
        ary = gv_gp(RUNS(gv_ensure_array(gcb, gv)))->gp_av;
    } else if (gimme != CTX_LIST) {
        GV* gv = RUNS(gv_fetch_by_name(gcb, "_", GV_ADD, SVt_PVGV));
        ary = gv_gp(RUNS(gv_ensure_array(gcb, gv)))->gp_av;
    }
    bool realarray = ary && (gimme != CTX_LIST || (pm->op_pmflags & PMf_ONCE));
    if (realarray) {
        RUNS(av_grow_to_index(gcb, ary, 0));
        RUNS(av_remove_all(gcb, ary));
    }
    // Any code the text runs (a tie's fetch, an overloaded conversion) runs
    // before the array becomes the argument stack.
    uint64_t len = 0;
    const char* s = RUNS(sv_text(gcb, sv, &len));
    if (!s)
        return die_error(gcb, "panic: pp_split");
    bool utf8 = pp_utf8_mode(gcb, sv);
    const char* strend = s + len;
    uint64_t slen = utf8 ? utf8_length(gcb, reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(strend)) : len;
    int64_t maxiters = static_cast<int64_t>(slen) + 10;

    // The fields are new values: temporaries of the statement, unless they
    // go straight into an untied array, which then owns them (mortal false).
    // A tied array gets them as the arguments of its PUSH method.
    bool mortal = true;
    MAGIC* tie = nullptr;
    AV* oldstack = gcb->current_arg_stack;
    if (realarray) {
        sp = pp_sp(gcb);
        if ((as_sv(ary)->flags & SVs_RMG) && (tie = mg_find_by_type(gcb, as_sv(ary), 'P'))) {
            push_mark(gcb, sp);
            sp = pp_push_one(gcb, sp, tie_object(gcb, as_sv(ary), tie));
        } else {
            PVAV* b = av_body(ary);
            if (!(b->avflags & AVf_REAL)) {
                b->avflags = static_cast<uint8_t>((b->avflags | AVf_REAL) & ~AVf_REIFY);
                for (int32_t i = b->fill; i >= 0; i--)
                    b->array[i] = &gcb->sv_undef;
            }
            // The fields land in the array itself: it is the argument stack
            // until they are all pushed.
            av_body(oldstack)->fill = static_cast<int32_t>(sp - gcb->arg_base);
            b = av_body(ary);
            gcb->arg_base = b->array;
            gcb->arg_max = b->array + b->max;
            gcb->arg_sp = sp = b->array + b->fill;
            gcb->current_arg_stack = ary;
            mortal = false;
        }
    }
    sp = pp_sp(gcb);
    int64_t base = sp - gcb->arg_base;
    if (((pm->op_pmflags & PMf_MULTILINE) != 0) != (gcb->multiline != 0)) {
        save_push_int(gcb, &gcb->multiline);
        gcb->multiline = (pm->op_pmflags & PMf_MULTILINE) ? 1 : 0;
    }
    split_scan scan = {s, strend, s, sp, limit ? limit : maxiters + 2, maxiters, slen, mortal, utf8, locale};
    RUNS(split_fields(gcb, pm, sv, scan));
    s = scan.s;
    strend = scan.strend;
    sp = scan.sp;
    maxiters = scan.maxiters;
    pp_put_sp(gcb, sp);
    RUNS(leave_scope(gcb, oldsave));
    sp = pp_sp(gcb);
    int64_t iters = (sp - gcb->arg_base) - base;
    if (iters > maxiters)
        return die_error(gcb, "Split loop");
    if (s < strend || (iters && origlimit)) {
        push_text(gcb, &sp, s, strend - s, mortal, utf8);
        iters++;
    } else if (!origlimit) {
        while (iters > 0 && (!*sp || !(*sp)->any || !((*sp)->flags & SVp_POK) || sv_cur(*sp) == 0)) {
            // A trailing empty field owned by the array goes with it.
            if (!mortal && *sp) {
                RUNS(sv_release(gcb, *sp));
                *sp = nullptr;
            }
            iters--;
            sp--;
        }
    }
    pp_put_sp(gcb, sp);

    if (realarray) {
        if (!tie) {
            arg_stack_give_back(gcb);
            sp = pp_sp(gcb);
            if (as_sv(ary)->flags & SVs_SMG)
                RUNS(mg_call_set(gcb, as_sv(ary)));
            if (gimme == CTX_LIST) {
                sp = pp_extend(gcb, sp, static_cast<int32_t>(iters));
                for (int64_t i = 0; i < iters; i++)
                    *++sp = av_body(ary)->array[i];
                pp_put_sp(gcb, sp);
                return op->op_next;
            }
        } else {
            scope_enter(gcb);
            RUNS(interp_call_method_by_name(gcb, "PUSH", CALL_DISCARD));
            RUNS(scope_leave(gcb));
            sp = pp_sp(gcb);
            if (gimme == CTX_LIST) {
                sp = pp_extend(gcb, sp, static_cast<int32_t>(iters));
                for (int64_t i = 0; i < iters; i++) {
                    SV** svp = RUNS(av_fetch_element(gcb, ary, static_cast<int32_t>(i), 0));
                    *++sp = svp ? *svp : &gcb->sv_undef;
                }
                pp_put_sp(gcb, sp);
                return op->op_next;
            }
        }
    } else if (gimme == CTX_LIST) {
        return op->op_next;
    }
    sp = pp_extend(gcb, pp_sp(gcb), 1);
    if (iters || !origlimit) {
        SV* targ = pp_pad_target(gcb, op);
        RUNS(sv_set_int(gcb, targ, iters));
        RUNS(pp_set_magic(gcb, targ));
        *++sp = targ;
    } else {
        *++sp = &gcb->sv_undef;
    }
    pp_put_sp(gcb, sp);
    return op->op_next;
}
