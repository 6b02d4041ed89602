// Loops and loop control at run time: loop entry, the foreach iterator with
// its element proxies, loop exit, last, next, redo and return with the frame
// searches they share, the small logical ops, and range with flip and flop.
#include <algorithm>
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxio.h"
#include "prxlex.h"
#include "prxpad.h"
#include "prxpp.h"
#include "prxscope.h"
#include "prxutf8.h"

namespace {

// The loop part of a frame just pushed.
void push_loop(cx_frame* cx, OP* op, SV** resetsp_at, PERLGCB* gcb, SV** itervar)
{
    op_loop* lp = op_as_loop(op);
    COP* cop = gcb->current_statement;
    cx->loop.label = cop ? cop->cop_label : nullptr;
    cx->loop.resetsp = static_cast<int32_t>(resetsp_at - gcb->arg_base);
    cx->loop.redo_op = lp->op_redoop;
    cx->loop.next_op = lp->op_nextop;
    cx->loop.last_op = lp->op_lastop;
    cx->loop.itervar = itervar;
    cx->loop.itersave = nullptr;
    cx->loop.iterlval = nullptr;
    cx->loop.iterary = nullptr;
    cx->loop.iterix = -1;
    cx->loop.itermax = 0;
}

// Whether a value holds a number or is no plain string (the range tests).
inline bool numeric_or_not_string(const SV* sv)
{
    return (sv->flags & (SVp_IOK | SVp_NOK)) || !(sv->flags & SVp_POK);
}

// Whether the two ends of a range make a numeric range: a numeric or
// non-string end, or two texts that look like numbers without a leading "0"
// (a leading zero keeps "01".."03" a string range).
bool numeric_range(PERLGCB* gcb, SV* left, SV* right)
{
    if (numeric_or_not_string(left) || numeric_or_not_string(right))
        return true;
    uint64_t llen = 0;
    uint64_t rlen = 0;
    const char* l = RUNS(sv_text(gcb, left, &llen));
    const char* r = RUNS(sv_text(gcb, right, &rlen));
    return RUNS(sv_number_class(gcb, left)) && RUNS(sv_number_class(gcb, right)) && !(llen && l[0] == '0') &&
           !(rlen && r[0] == '0');
}

// Whether a string range's current string has come to its end: the two
// compare as blank-padded texts, so that blanks after the end's last
// character do not count.
inline bool at_range_end(const char* cur, uint64_t curlen, const char* end, uint64_t endlen)
{
    return xk_padcmp64(cur, static_cast<int64_t>(curlen), end, static_cast<int64_t>(endlen)) == 0;
}

// The length of a range end's text without its trailing blanks.
inline uint64_t unpadded_length(const char* text, uint64_t len)
{
    while (len && text[len - 1] == ' ')
        len--;
    return len;
}

// The length of a string range's end or current string (text, len bytes) as
// the range compares lengths: in characters for UTF-8 text, so that a byte
// string and UTF-8 text of one value give one range. The strings the
// increment makes are ASCII, and an end with a character above 0x7F is never
// one of them, whatever its bytes.
uint64_t range_length(PERLGCB* gcb, const SV* sv, const char* text, uint64_t len)
{
    if (!pp_utf8_mode(gcb, sv))
        return len;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    return utf8_length(gcb, s, s + len);
}

// Counting what a string range in list context pushes, without running the
// string increment: one more than the list bound means "too many".
constexpr double RANGE_TOO_MANY = 2147483648.0;

// One step of a mixed-radix count, held within +-RANGE_TOO_MANY: once a count
// is at least 1 (or at most -1) every further step keeps it so, so the clamp
// changes no decision taken on it.
inline double count_step(double n, int32_t base, int32_t digit)
{
    n = n * base + digit;
    return n > RANGE_TOO_MANY ? RANGE_TOO_MANY : n < -RANGE_TOO_MANY ? -RANGE_TOO_MANY : n;
}

// The first byte of the run a byte of an incrementable string counts in.
inline uint8_t count_low(uint8_t c) { return host_is_digit(c) ? '0' : c >= 'a' ? 'a' : 'A'; }

// The place of e (elen bytes) among the strings of that length the string
// increment gives after it has grown s (slen bytes, slen < elen): the extra
// front places count as s's first; a digit string starts at "1000...".
// Negative when e is none of them.
double grown_rank(const uint8_t* s, uint64_t slen, const uint8_t* e, uint64_t elen)
{
    double n = 0;
    for (uint64_t j = 0; j < elen; j++) {
        uint8_t c = j <= elen - slen ? s[0] : s[j - (elen - slen)];
        uint8_t low = count_low(c);
        int32_t base = low == '0' ? 10 : 26;
        if (j == 0 && low == '0') {
            low = '1';
            base = 9;
        }
        int32_t d = static_cast<int32_t>(e[j]) - low;
        if (d < 0 || d >= base)
            return -1;
        n = count_step(n, base, d);
    }
    return n;
}

// How many values the list-context string range from s (slen bytes) to e
// (elen bytes, the end without its trailing blanks) pushes, at most
// RANGE_TOO_MANY: the string increment counts each place of
// letters-then-digits in its own run (a-z, A-Z or 0-9) and grows the string
// at the front when the first place carries; the range stops at e or before
// the first string longer than bound (the end's length, its blanks
// counted). 0 for a start the increment turns into a number (the range then
// pushes at most one more).
double string_range_count(const uint8_t* s, uint64_t slen, const uint8_t* e, uint64_t elen, uint64_t bound)
{
    uint64_t k = 0;
    while (k < slen && host_is_alpha(s[k]))
        k++;
    while (k < slen && host_is_digit(s[k]))
        k++;
    if (slen == 0 || k < slen || slen > bound)
        return 0;
    // Within s's own length: the strings after s, and s itself, up to e
    // when e is one of them and not before s.
    double left = 0;    // strings after s of its length
    double block = 1;   // strings of s's length
    double to_end = 0;  // e's place after s, when e has s's length
    bool end_here = elen == slen;
    for (uint64_t i = 0; i < slen; i++) {
        uint8_t low = count_low(s[i]);
        int32_t base = low == '0' ? 10 : 26;
        left = count_step(left, base, base - 1 - (s[i] - low));
        block = count_step(block, base, 0);
        if (end_here) {
            int32_t d = static_cast<int32_t>(e[i]) - low;
            if (d < 0 || d >= base)
                end_here = false;
            else
                to_end = count_step(to_end, base, d - (s[i] - low));
        }
    }
    if (end_here && to_end >= 0)
        return to_end + 1;
    double total = left + 1;
    // Each longer length: one more front place of s's first run (a digit
    // string's first place runs 1-9).
    bool digits = host_is_digit(s[0]);
    double size = block;
    for (uint64_t len = slen + 1; len <= bound && total < RANGE_TOO_MANY; len++) {
        size = len == slen + 1 ? (digits ? 9 : 26) * size : (digits ? 10 : 26) * size;
        if (len == elen) {
            double rank = grown_rank(s, slen, e, elen);
            if (rank >= 0)
                return total + rank + 1 < RANGE_TOO_MANY ? total + rank + 1 : RANGE_TOO_MANY;
        }
        total += size;
    }
    return total < RANGE_TOO_MANY ? total : RANGE_TOO_MANY;
}

// Whether a numeric range's ends lie outside the integer range (a NaN end
// lies in none).
bool outside_integer_range(PERLGCB* gcb, SV* left, SV* right)
{
    return !(RUNS(pp_double(gcb, left)) >= -2147483648.0) || !(RUNS(pp_double(gcb, right)) <= 2147483647.0);
}

// How many values the list-context string range from the string cur to the
// end final, whose text is ftext (flen bytes), pushes, at most
// RANGE_TOO_MANY; *chars gets the end's length as the range compares
// lengths.
double string_range_size(PERLGCB* gcb, SV* cur, const SV* final, const char* ftext, uint64_t flen,
                         uint64_t* chars)
{
    uint64_t fchars = range_length(gcb, final, ftext, flen);
    *chars = fchars;
    // An end of UTF-8 text is counted by its length in characters: its
    // first that many bytes hold a byte above 0x7F when it is no ASCII
    // (its trailing blanks are as many bytes as characters).
    return string_range_count(reinterpret_cast<const uint8_t*>(sv_pv(cur)), sv_cur(cur),
                              reinterpret_cast<const uint8_t*>(ftext), fchars - (flen - unpadded_length(ftext, flen)),
                              fchars);
}

// Pushes the list-context range from left to right (their get magic called
// here) above the stack's top, as new temporaries. False when it died
// instead: *died is then the op to go on with.
bool push_range_list(PERLGCB* gcb, SV* left, SV* right, OP** died)
{
    SV** sp = pp_sp(gcb);
    RUNS(pp_get_magic(gcb, left));
    RUNS(pp_get_magic(gcb, right));
    if (RUNS(numeric_range(gcb, left, right))) {
        if (RUNS(outside_integer_range(gcb, left, right))) {
            *died = RUNS(die_error(gcb, "Range iterator outside integer range"));
            return false;
        }
        int64_t i = RUNS(sv_to_int(gcb, left));
        int64_t max = RUNS(sv_to_int(gcb, right));
        if (max >= i) {
            if (max - i + 1 > STACK_ITEMS_MAX - (sp - gcb->arg_base)) {
                *died = RUNS(die_error(gcb, "Out of memory during list extend"));
                return false;
            }
            int32_t n = static_cast<int32_t>(max - i + 1);
            sp = pp_extend(gcb, sp, n);
            tmps_room(gcb, n);
            for (int32_t k = 0; k < n; k++) {
                SV* sv = sv_new_from_int(gcb, i + k);
                *++sp = sv_make_temporary(gcb, sv);
            }
        }
    } else {
        SV* final = RUNS(pp_temp_copy(gcb, right));
        uint64_t flen = 0;
        const char* ftext = RUNS(sv_text(gcb, final, &flen));
        SV* cur = RUNS(pp_temp_copy(gcb, left));
        uint64_t clen = 0;
        RUNS(sv_force_string(gcb, cur, &clen));
        uint64_t fchars = 0;
        if (string_range_size(gcb, cur, final, ftext, flen, &fchars) >= RANGE_TOO_MANY) {
            *died = RUNS(die_error(gcb, "Out of memory during list extend"));
            return false;
        }
        while (!(cur->flags & (SVp_IOK | SVp_NOK)) && range_length(gcb, cur, sv_pv(cur), sv_cur(cur)) <= fchars) {
            sp = pp_extend(gcb, sp, 1);
            *++sp = cur;
            if (at_range_end(sv_pv(cur), sv_cur(cur), ftext, flen))
                break;
            cur = RUNS(pp_temp_copy(gcb, cur));
            RUNS(sv_increment(gcb, cur));
        }
    }
    pp_put_sp(gcb, sp);
    return true;
}

// Assigns an integer to the loop variable: in place when nobody else holds
// the value and it has no magic that would see the change, else a new value.
// The slot holds its value until the new one is in its place: running out
// of memory for that leaves the slot's reference to the frame's unwinding.
void set_iter_int(PERLGCB* gcb, SV** slot, int64_t value)
{
    SV* cur = *slot;
    if (cur && cur->refcnt == 1 && !(cur->flags & SV_MAGIC_FLAGS)) {
        sv_set_int(gcb, cur, value);
        return;
    }
    *slot = sv_new_from_int(gcb, value);
    if (cur)
        sv_release(gcb, cur);
}

void set_iter_copy(PERLGCB* gcb, SV** slot, SV* value)
{
    SV* cur = *slot;
    if (cur && cur->refcnt == 1 && !(cur->flags & SV_MAGIC_FLAGS)) {
        sv_assign(gcb, cur, value);
        return;
    }
    *slot = RUNS(sv_new_copy(gcb, value));
    if (cur)
        sv_release(gcb, cur);
}

// The results of a loop or a loop exit: the values above mark move to
// newsp + 1 and up as the context asks. Values of a sub frame that are
// already temporary pass as they are; all others are copied.
SV** loop_results(PERLGCB* gcb, SV** newsp, SV** mark, SV** sp, uint8_t gimme, bool sub_frame)
{
    if (gimme == CTX_SCALAR) {
        if (mark < sp)
            *++newsp = (sub_frame && ((*sp)->flags & SVs_TEMP)) ? *sp : RUNS(pp_temp_copy(gcb, *sp));
        else
            *++newsp = &gcb->sv_undef;
    } else if (gimme == CTX_LIST) {
        while (++mark <= sp) {
            SV* sv = *mark;
            *++newsp = (sub_frame && (sv->flags & SVs_TEMP)) ? sv : RUNS(pp_temp_copy(gcb, sv));
            gcb->tainted = 0;
        }
    }
    return newsp;
}

// Frame search shared by the loop exits: what each frame type does when the
// search passes it. Returns true when the search stops at a pseudo-block.
bool passes(PERLGCB* gcb, const cx_frame* cx)
{
    const char* name = gcb->op_name_table[gcb->op->op_type];
    const char* what = nullptr;
    switch (cx_type(cx)) {
    case CXt_NULL:
        if (warn_enabled(gcb, WARN_EXITING))
            category_warning(gcb, WARN_EXITING, "Exiting pseudo-block via %s", name);
        return true;
    case CXt_SUB:
        what = "Exiting subroutine via %s";
        break;
    case CXt_EVAL:
        what = "Exiting eval via %s";
        break;
    case CXt_SUBST:
        what = "Exiting substitution via %s";
        break;
    case CXt_FORMAT:
        what = "Exiting format via %s";
        break;
    default:
        return false;
    }
    if (warn_enabled(gcb, WARN_EXITING))
        category_warning(gcb, WARN_EXITING, what, name);
    return false;
}

// The target frame of last, next and redo, or -1 after die_error set the
// restart op (returned in *die_op).
int32_t loop_target(PERLGCB* gcb, const char* opname, OP** die_op)
{
    OP* op = gcb->op;
    int32_t ix;
    if (op->op_flags & OPf_SPECIAL) {
        ix = RUNS(cx_find_loop(gcb, gcb->current_level->si_cxix));
        if (ix < 0)
            *die_op = RUNS(die_error(gcb, "Can't \"%s\" outside a loop block", opname));
    } else {
        const char* label = op_string_pv(op);
        ix = RUNS(cx_find_label(gcb, label));
        if (ix < 0)
            *die_op = RUNS(die_error(gcb, "Label not found for \"%s %s\"", opname, label ? label : ""));
    }
    return ix;
}

// next and redo: the target frame stays; everything above it goes.
OP* restart_loop(PERLGCB* gcb, const char* opname, bool redo)
{
    OP* die_op = nullptr;
    int32_t ix = RUNS(loop_target(gcb, opname, &die_op));
    if (ix < 0)
        return die_op;
    if (ix < gcb->current_level->si_cxix)
        RUNS(cx_unwind(gcb, ix));
    cx_frame* cx = cx_current(gcb);
    int32_t inner = gcb->scope_ix;
    cx_restore_heights(gcb, cx);
    // The scopes opened inside the loop's inner scope are undone at once.
    if (gcb->scope_ix < inner)
        RUNS(leave_scope(gcb, gcb->scope_stack[gcb->scope_ix]));
    return redo ? cx->loop.redo_op : cx->loop.next_op;
}

// Whether a range or flip-flop op runs in list context: its WANT bits, else
// the nearest sub, eval or format frame (void and no frame are scalar).
bool list_context(PERLGCB* gcb, const OP* op)
{
    uint8_t want = op->op_flags & OPf_WANT;
    if (want)
        return want == OPf_WANT_LIST;
    return cx_wantarray(gcb) == 1;
}

// The flip-flop's condition on a value: the line number of the last-read
// handle in the line-number form, else the value's truth.
bool flip_condition(PERLGCB* gcb, const OP* op, SV* sv)
{
    if (!(op->op_private & OPpFLIP_LINENUM))
        return pp_truth(gcb, sv);
    GV* gv = gcb->last_input_glob;
    if (!gv || !gv_gp(gv) || !gv_gp(gv)->gp_io)
        return false;
    int64_t n = (sv->flags & SVf_IOK) ? sv_iv(sv) : RUNS(sv_to_int(gcb, sv));
    return n == io_body(gv_gp(gv)->gp_io)->lines;
}

}  // namespace

int32_t cx_find_loop(PERLGCB* gcb, int32_t start)
{
    const cx_frame* frames = gcb->current_level->si_cxstack;
    for (int32_t i = start; i >= 0; i--) {
        if (cx_type(&frames[i]) == CXt_LOOP)
            return i;
        if (RUNS(passes(gcb, &frames[i])))
            return -1;
    }
    return -1;
}

int32_t cx_find_label(PERLGCB* gcb, const char* label)
{
    const cx_frame* frames = gcb->current_level->si_cxstack;
    for (int32_t i = gcb->current_level->si_cxix; i >= 0; i--) {
        const cx_frame* cx = &frames[i];
        if (cx_type(cx) == CXt_LOOP) {
            if (cx->loop.label && label && std::strcmp(cx->loop.label, label) == 0)
                return i;
            continue;
        }
        if (RUNS(passes(gcb, cx)))
            return -1;
    }
    return -1;
}

OP* pp_enterloop(PERLGCB* gcb)
{
    OP* op = gcb->op;
    uint8_t gimme = pp_context(gcb, op);
    pp_scope_with_temps(gcb);
    scope_enter(gcb);
    SV** sp = pp_sp(gcb);
    cx_frame* cx = cx_push_block(gcb, CXt_LOOP, sp, gimme);
    push_loop(cx, op, sp, gcb, nullptr);
    return op->op_next;
}

OP* pp_enteriter(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** mark = gcb->arg_base + pop_mark(gcb);
    uint8_t gimme = pp_context(gcb, op);
    // A list on the stack is held for the statement: the body may free the
    // owners of the values it has not reached yet.
    if (!(op->op_flags & OPf_STACKED))
        tmps_hold(gcb, mark + 1, static_cast<int32_t>(pp_sp(gcb) - mark));
    pp_scope_with_temps(gcb);
    SV** sp = pp_sp(gcb);
    SV** itervar;
    bool lexical = op->op_targ != 0;
    if (lexical) {
        itervar = &gcb->curpad[op->op_targ];
        save_push_value_ptr(gcb, itervar);
    } else {
        // A loop variable named through a reference ("for $$r (...)") may
        // come out of the dereference as undef rather than a glob.
        if (!sv_is_glob(*sp))
            return die_error(gcb, "Can't use an undefined value as %s reference", "a symbol");
        GV* gv = sv_as<GV>(*sp--);
        pp_put_sp(gcb, sp);
        // The frame and the save entry below address the scalar slot of
        // the glob's body: the body may lose its glob while the loop runs
        // (undef *_, *_ = [], *x = *y), so the outer scope holds the body
        // until that entry is undone; the glob keeps what it was given.
        // The hold is a plain reference: not an alias, so the body keeps
        // its cached method. Both entries go in the room made first.
        GP* body = gv_gp(gv);
        save_reserve_parks(gcb, 6);
        body->gp_refcnt++;
        save_park_destructor(gcb, gp_let_go, body);
        itervar = &body->gp_sv;
        // The glob's own value comes back, its reference dropped, when the
        // scope closes; the loop works on a fresh one meanwhile. The slot
        // keeps a reference of its own until the fresh one is had, so that
        // running out of memory in between gives back what was taken.
        save_park_slot(gcb, itervar, sv_refinc(*itervar));
        sv_refinc(*itervar);
        SV* fresh = sv_new_undef(gcb, 0);
        RUNS(sv_release(gcb, *itervar));
        *itervar = fresh;
    }
    scope_enter(gcb);
    cx_frame* cx = cx_push_block(gcb, CXt_LOOP, sp, gimme);
    push_loop(cx, op, mark, gcb, itervar);
    // The frame puts a lexical's value back itself: the pad's save entry
    // only restores the pointer.
    if (lexical)
        cx->loop.itersave = sv_refinc(*itervar);

    if (op->op_flags & OPf_STACKED) {
        SV* src = sv_refinc(*sp--);
        cx->loop.iterary = sv_as<AV>(src);
        if (sv_type(src) != SVt_PVAV) {
            SV* start = *sp--;
            pp_put_sp(gcb, sp);
            SV* end = src;
            if (RUNS(numeric_range(gcb, start, end))) {
                // A NaN end lies in no integer range either.
                if (!(RUNS(pp_double(gcb, start)) >= -2147483648.0) || !(RUNS(pp_double(gcb, end)) < 2147483647.0))
                    return die_error(gcb, "Range iterator outside integer range");
                cx->loop.iterix = RUNS(sv_to_int(gcb, start));
                cx->loop.itermax = RUNS(sv_to_int(gcb, end));
            } else {
                cx->loop.iterlval = RUNS(sv_new_copy(gcb, start));
            }
        }
        pp_put_sp(gcb, sp);
    } else {
        AV* stack = gcb->current_arg_stack;
        cx->loop.iterary = stack;
        av_body(stack)->fill = static_cast<int32_t>(sp - gcb->arg_base);
        cx->loop.iterix = mark - gcb->arg_base;
    }
    return op->op_next;
}

OP* pp_iter(PERLGCB* gcb)
{
    SV** sp = pp_extend(gcb, pp_sp(gcb), 1);
    stack_level* si = gcb->current_level;
    if (si->si_cxix < 0 || cx_type(&si->si_cxstack[si->si_cxix]) != CXt_LOOP)
        fatal_error(gcb, "panic: pp_iter");
    cx_frame* cx = &si->si_cxstack[si->si_cxix];
    SV** slot = cx->loop.itervar;
    AV* av = cx->loop.iterary;
    bool more = false;

    if (sv_type(as_sv(av)) != SVt_PVAV) {
        if (SV* cur = cx->loop.iterlval) {
            SV* end = as_sv(av);
            uint64_t curlen = 0;
            uint64_t endlen = 0;
            const char* c = RUNS(sv_text(gcb, cur, &curlen));
            const char* e = RUNS(sv_text(gcb, end, &endlen));
            if (!(cur->flags & (SVf_IOK | SVf_NOK)) &&
                range_length(gcb, cur, c, curlen) <= range_length(gcb, end, e, endlen)) {
                RUNS(set_iter_copy(gcb, slot, cur));
                if (at_range_end(c, curlen, e, endlen))
                    RUNS(sv_set_int(gcb, cur, 0));
                else
                    RUNS(sv_increment(gcb, cur));
                more = true;
            }
        } else if (cx->loop.iterix <= cx->loop.itermax) {
            RUNS(set_iter_int(gcb, slot, cx->loop.iterix));
            cx->loop.iterix++;
            more = true;
        }
    } else {
        bool is_stack = av == gcb->current_arg_stack;
        int64_t end = is_stack ? cx->blk.oldsp : RUNS(av_highest_index(gcb, av));
        if (cx->loop.iterix < end) {
            // The slot keeps the last value until the next is in its place:
            // a fetch that dies, or memory that runs out, leaves the slot's
            // reference to the frame's unwinding.
            SV* old = *slot;
            int32_t ix = static_cast<int32_t>(++cx->loop.iterix);
            SV* sv = nullptr;
            if (as_sv(av)->flags & SVs_RMG) {
                SV** svp = RUNS(av_fetch_element(gcb, av, ix, 0));
                sv = svp ? *svp : nullptr;
            } else if (ix <= av_body(av)->fill) {
                sv = av_body(av)->array[ix];
            }
            if (sv)
                sv->flags &= ~SVs_TEMP;
            else
                sv = &gcb->sv_undef;
            if (!is_stack && sv_is_immortal(gcb, sv)) {
                // A proxy stands for the element, so that assigning to the
                // loop variable creates it in the array.
                SV* lv = cx->loop.iterlval;
                if (lv && lv->refcnt > (old == lv ? 2u : 1u)) {
                    RUNS(sv_release(gcb, lv));
                    lv = nullptr;
                }
                if (lv) {
                    RUNS(sv_release(gcb, static_cast<PVLV*>(lv->any)->targ));
                } else {
                    lv = sv_new_undef(gcb, 0);
                    sv_upgrade_body(gcb, lv, SVt_PVLV);
                    static_cast<PVLV*>(lv->any)->type = 'y';
                    sv_add_magic(gcb, lv, nullptr, 'y', nullptr, 0);
                    cx->loop.iterlval = lv;
                }
                PVLV* body = static_cast<PVLV*>(lv->any);
                body->targ = sv_refinc(as_sv(av));
                body->targoff = static_cast<uint64_t>(ix);
                body->targlen = 4294967295u;
                sv = lv;
            }
            *slot = sv_refinc(sv);
            if (old)
                RUNS(sv_release(gcb, old));
            more = true;
        }
    }
    *++sp = pp_bool(gcb, more);
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

OP* pp_leaveloop(PERLGCB* gcb)
{
    // The results are copied while the frame is on the stack: an exit for
    // want of memory on the way unwinds it whole.
    cx_frame* cx = cx_current(gcb);
    SV** mark = gcb->arg_base + cx->blk.oldsp;
    SV** newsp = gcb->arg_base + cx->loop.resetsp;
    OP* newpm = cx->blk.oldpm;
    gcb->tainted = 0;
    SV** sp = RUNS(loop_results(gcb, newsp, mark, pp_sp(gcb), cx->blk.gimme, false));
    pp_put_sp(gcb, sp);
    cx_pop_block(gcb);
    RUNS(cx_pop_loop(gcb, cx));
    gcb->last_match_op = newpm;
    RUNS(scope_leave(gcb));
    RUNS(scope_leave(gcb));
    return gcb->op->op_next;
}

OP* pp_last(PERLGCB* gcb)
{
    OP* die_op = nullptr;
    int32_t ix = RUNS(loop_target(gcb, "last", &die_op));
    if (ix < 0)
        return die_op;
    if (ix < gcb->current_level->si_cxix)
        RUNS(cx_unwind(gcb, ix));
    // A loop or sub frame stays on the stack while the results are copied:
    // an exit for want of memory on the way unwinds it whole.
    cx_frame* cx = cx_current(gcb);
    uint32_t type = cx_type(cx);
    bool kept = type == CXt_LOOP || type == CXt_SUB;
    if (!kept)
        cx_pop_block(gcb);
    SV** mark = gcb->arg_base + cx->blk.oldsp;
    SV** newsp = mark;
    OP* newpm = cx->blk.oldpm;
    OP* next = nullptr;
    switch (type) {
    case CXt_LOOP:
        newsp = gcb->arg_base + cx->loop.resetsp;
        next = cx->loop.last_op->op_next;
        break;
    case CXt_SUB:
        break;
    case CXt_EVAL:
        RUNS(cx_pop_eval(gcb, cx));
        next = return_stack_pop(gcb);
        break;
    case CXt_FORMAT:
        if (GV* gv = cx->sub.dfoutgv) {
            RUNS(io_select_default_output(gcb, gv));
            RUNS(sv_release(gcb, as_sv(gv)));
        }
        next = return_stack_pop(gcb);
        break;
    default:
        return die_error(gcb, "panic: last");
    }
    gcb->tainted = 0;
    SV** sp = RUNS(loop_results(gcb, newsp, mark, pp_sp(gcb), cx->blk.gimme, type == CXt_SUB));
    pp_put_sp(gcb, sp);
    if (kept)
        cx_pop_block(gcb);
    if (type == CXt_LOOP) {
        RUNS(cx_pop_loop(gcb, cx));
        RUNS(scope_leave(gcb));
    } else if (type == CXt_SUB) {
        next = return_stack_pop(gcb);
        RUNS(cx_pop_sub(gcb, cx));
    }
    gcb->last_match_op = newpm;
    RUNS(scope_leave(gcb));
    return next;
}

OP* pp_next(PERLGCB* gcb) { return restart_loop(gcb, "next", false); }

OP* pp_redo(PERLGCB* gcb) { return restart_loop(gcb, "redo", true); }

OP* pp_return(PERLGCB* gcb)
{
    SV** mark = gcb->arg_base + pop_mark(gcb);
    SV** sp = pp_sp(gcb);
    stack_level* si = gcb->current_level;
    if (si->si_type == SI_SORT) {
        int32_t sortix = gcb->sort_cxix;
        if (si->si_cxix == sortix || cx_find_sub_eval_format(gcb, si->si_cxix) <= sortix) {
            if (si->si_cxix > sortix)
                RUNS(cx_unwind(gcb, sortix));
            av_body(gcb->current_arg_stack)->array[1] = *sp;
            pp_put_sp(gcb, gcb->arg_base + 1);
            return nullptr;
        }
    }
    int32_t ix = cx_find_sub_eval_format(gcb, si->si_cxix);
    if (ix < 0)
        return die_error(gcb, "Can't return outside a subroutine");
    if (ix < si->si_cxix)
        RUNS(cx_unwind(gcb, ix));
    if (cx_type(cx_current(gcb)) == CXt_SUB)
        RUNS(pp_copy_fetched_results(gcb, mark, sp, cx_current(gcb)->blk.gimme));
    // A sub frame stays on the stack while the results are copied: an exit
    // for want of memory on the way unwinds it whole.
    cx_frame* cx = cx_current(gcb);
    bool sub_frame = cx_type(cx) == CXt_SUB;
    if (!sub_frame)
        cx_pop_block(gcb);
    SV** newsp = gcb->arg_base + cx->blk.oldsp;
    OP* newpm = cx->blk.oldpm;
    uint8_t gimme = cx->blk.gimme;
    bool clear_errsv = false;
    switch (cx_type(cx)) {
    case CXt_SUB:
        break;
    case CXt_EVAL: {
        clear_errsv = !(gcb->in_eval & EVAL_KEEPERR);
        RUNS(cx_pop_eval(gcb, cx));
        if ((cx->type & CXp_TRYBLOCK) == 0)
            lex_context_end(gcb);
        if (cx->eval.old_op_type == OP_REQUIRE && (mark == sp || (gimme == CTX_SCALAR && !RUNS(pp_truth(gcb, *sp))))) {
            SV* name = cx->eval.old_namesv;
            uint64_t len = 0;
            const char* text = name ? RUNS(sv_text(gcb, name, &len)) : "";
            HV* inc = gv_gp(RUNS(gv_fetch_by_name(gcb, "INC", GV_ADD, SVt_PVHV)))->gp_hv;
            if (inc)
                RUNS(hv_delete_str(gcb, inc, text, static_cast<int32_t>(len), HV_DISCARD));
            return die_error(gcb, "%s did not return a true value", text);
        }
        break;
    }
    case CXt_FORMAT:
        if (GV* gv = cx->sub.dfoutgv) {
            RUNS(io_select_default_output(gcb, gv));
            RUNS(sv_release(gcb, as_sv(gv)));
        }
        break;
    default:
        return die_error(gcb, "panic: return");
    }

    if (gimme == CTX_SCALAR) {
        if (mark < sp) {
            SV* top = *sp;
            if (sub_frame && cv_body(cx->sub.cv)->depth > 1) {
                // A recursing sub's temporaries go now: the value is held
                // across the freeing.
                sv_refinc(top);
                RUNS(tmps_free_to_floor(gcb));
                if (top->flags & SVs_TEMP) {
                    *++newsp = sv_make_temporary(gcb, top);
                } else {
                    *++newsp = RUNS(pp_temp_copy(gcb, top));
                    RUNS(sv_release(gcb, top));
                }
            } else if (sub_frame && (top->flags & SVs_TEMP)) {
                *++newsp = top;
            } else {
                *++newsp = RUNS(pp_temp_copy(gcb, top));
            }
        } else {
            *++newsp = &gcb->sv_undef;
        }
    } else if (gimme == CTX_LIST) {
        while (++mark <= sp) {
            SV* sv = *mark;
            *++newsp = (sub_frame && (sv->flags & SVs_TEMP)) ? sv : RUNS(pp_temp_copy(gcb, sv));
            gcb->tainted = 0;
        }
    }
    pp_put_sp(gcb, newsp);
    gcb->tainted = 0;
    if (sub_frame) {
        RUNS(cx_leave_sub_body(gcb, cx));  // with the frame still on, as close_sub_frame
        cx_pop_block(gcb);
        RUNS(cx_pop_sub(gcb, cx));
    }
    gcb->last_match_op = newpm;
    RUNS(scope_leave(gcb));
    if (clear_errsv)
        RUNS(errsv_set_empty(gcb));
    return return_stack_pop(gcb);
}

OP* pp_xor(PERLGCB* gcb)
{
    SV** sp = pp_sp(gcb);
    bool l = RUNS(sv_is_true(gcb, sp[-1]));
    bool r = RUNS(sv_is_true(gcb, sp[0]));
    *--sp = pp_bool(gcb, l != r);
    pp_put_sp(gcb, sp);
    return gcb->op->op_next;
}

OP* pp_andassign(PERLGCB* gcb)
{
    return RUNS(pp_truth(gcb, *pp_sp(gcb))) ? op_other_op(gcb->op) : gcb->op->op_next;
}

OP* pp_orassign(PERLGCB* gcb)
{
    return RUNS(pp_truth(gcb, *pp_sp(gcb))) ? gcb->op->op_next : op_other_op(gcb->op);
}

// ---- range, flip and flop ------------------------------------------------------

OP* pp_range(PERLGCB* gcb)
{
    OP* op = gcb->op;
    if (list_context(gcb, op))
        return op->op_next;
    return RUNS(pp_truth(gcb, gcb->curpad[op->op_targ])) ? op_other_op(op) : op->op_next;
}

OP* pp_flip(PERLGCB* gcb)
{
    OP* op = gcb->op;
    OP* range = op_first_kid(op);
    if (list_context(gcb, op))
        return op_other_op(range);
    SV** sp = pp_sp(gcb);
    SV* targ = gcb->curpad[op->op_targ];
    if (RUNS(flip_condition(gcb, op, *sp))) {
        RUNS(sv_set_int(gcb, gcb->curpad[range->op_targ], 1));
        if (op->op_flags & OPf_SPECIAL) {
            RUNS(sv_set_int(gcb, targ, 1));
            *sp = targ;
            return op->op_next;
        }
        RUNS(sv_set_int(gcb, targ, 0));
        pp_put_sp(gcb, sp - 1);
        return op_other_op(range);
    }
    RUNS(sv_set_bytes(gcb, targ, "", 0));
    *sp = targ;
    return op->op_next;
}

double pp_range_size(PERLGCB* gcb, SV* left, SV* right, uint64_t* longest)
{
    *longest = 0;
    if (RUNS(numeric_range(gcb, left, right))) {
        if (RUNS(outside_integer_range(gcb, left, right)))
            return 0;
        int64_t first = RUNS(sv_to_int(gcb, left));
        int64_t last = RUNS(sv_to_int(gcb, right));
        return last >= first ? static_cast<double>(last - first + 1) : 0;
    }
    // Two plain strings: the range runs from the left one as it stands.
    uint64_t flen = 0;
    const char* ftext = RUNS(sv_text(gcb, right, &flen));
    uint64_t fchars = 0;
    *longest = flen;
    return string_range_size(gcb, left, right, ftext, flen, &fchars);
}

OP* pp_flop(PERLGCB* gcb)
{
    OP* op = gcb->op;
    SV** sp = pp_sp(gcb);
    if (!list_context(gcb, op)) {
        OP* flip = op_first_kid(op);
        SV* targ = gcb->curpad[flip->op_targ];
        RUNS(sv_increment(gcb, targ));
        if (RUNS(flip_condition(gcb, op, *sp))) {
            RUNS(sv_set_int(gcb, gcb->curpad[op_first_kid(flip)->op_targ], 0));
            RUNS(sv_append_bytes(gcb, targ, "E0", 2));
        }
        *sp = targ;
        return op->op_next;
    }

    // Reading one end may run code (a FETCH, an overloaded conversion) that
    // drops the other, which is off the stack from here on: both are held
    // for the statement when either can.
    sv_hold_while_read(gcb, nullptr, sp - 1, 2);
    SV* right = *sp--;
    SV* left = *sp--;
    pp_put_sp(gcb, sp);
    OP* died = nullptr;
    if (!RUNS(push_range_list(gcb, left, right, &died)))
        return died;
    return op->op_next;
}

OP* pp_range_kept(PERLGCB* gcb)
{
    OP* op = gcb->op;
    AV* av = sv_as<AV>(op_value_sv(op));
    int32_t base = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base);
    // The array holds the two ends until the list replaces them; a die or
    // an exit while it is made leaves it so, and the next run tries again.
    OP* died = nullptr;
    if (!RUNS(push_range_list(gcb, av_body(av)->array[0], av_body(av)->array[1], &died)))
        return died;
    int32_t n = static_cast<int32_t>(pp_sp(gcb) - gcb->arg_base) - base;
    if (n > 0)
        RUNS(av_grow_to_index(gcb, av, n - 1));
    // From here nothing allocates: the new temporaries become the array's
    // own elements and the ends go. A range of numbers leaves its values as
    // the top temporaries, in order: their entries' references pass to the
    // array and the entries go, so that the statement's end does not visit
    // them and the temporaries stack grows no further for them. Any other
    // list keeps its entries, each one reference more, as a folded
    // constant's value does.
    PVAV* body = av_body(av);
    SV* ends[2] = {body->array[0], body->array[1]};
    body->array[0] = nullptr;
    body->array[1] = nullptr;
    SV** items = gcb->arg_base + base + 1;
    int32_t first_entry = gcb->temps_ix - n + 1;
    bool handed = n > 0 && first_entry > gcb->temps_floor &&
                  std::equal(items, items + n, gcb->temps + first_entry);
    for (int32_t i = 0; i < n; i++) {
        items[i]->flags &= ~SVs_TEMP;
        body->array[i] = handed ? items[i] : sv_refinc(items[i]);
    }
    if (handed)
        gcb->temps_ix = first_entry - 1;
    body->fill = n - 1;
    pp_put_sp(gcb, gcb->arg_base + base);
    op->op_ppaddr = gcb->op_run_function_table[OP_CONST];
    RUNS(sv_release(gcb, ends[0]));
    RUNS(sv_release(gcb, ends[1]));
    return pp_const(gcb);
}
