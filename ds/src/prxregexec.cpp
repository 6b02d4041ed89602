// The match driver, the start-position finder and the start-class scan:
// where a compiled pattern is tried (the one attempt at a position is the
// matcher's, re_try_at).
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "prxlibc.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxre.h"
#include "prxredfa.h"
#include "prxredoor.h"
#include "prxregmatch.h"
#include "prxsearch.h"
#include "prxsv.h"
#include "prxutf8.h"

namespace {

// Moves p by n characters: bytes, or UTF-8 characters in UTF-8 mode. The
// UTF-8 step stops at the bounds of the current subject
// (re_subject_begin, re_subject_end), which callers set before stepping.
const char* hop(PERLGCB* gcb, const char* p, int32_t n)
{
    return re_utf8_mode(gcb) ? re_step_chars(gcb, p, n) : p + n;
}

// The text of a substring value and its byte length. The optimiser makes
// every substring a string (make_substr), so its buffer is read as it
// stands: no conversion, nothing that could run code. A substring with the
// tail mark keeps its final newline in the text and counts it here; the
// callers take one off where the mark lets the newline be missing.
inline const char* substr_text(PERLGCB*, SV* sv, int64_t* len)
{
    *len = static_cast<int64_t>(sv_cur(sv));
    return sv_pv(sv);
}
inline bool has_tail(const SV* sv) { return sv->flags & SVf_TAIL; }

// Whether the study tables describe the subject that ends at strend: they
// index the studied value's own buffer (the value with SCREAM), and their
// search answers a place in it, so a match over any other text, a copy of
// the value's string among them (a substitution goes on in the copy its
// first match made), searches without them.
inline bool study_tables_fit(SV* sv, const char* strend)
{
    if (!sv || !(sv->flags & SVp_SCREAM) || (sv->flags & SVf_ROK) || sv_type(sv) < SVt_PV || sv_type(sv) > SVt_PVLV)
        return false;
    return sv_pv(sv) && sv_pv(sv) + sv_cur(sv) == strend;
}

// The finder's flags for a subject that ends at strend: REXEC_STUDIED only
// where the tables fit it. (The finder counts the subject's beginning back
// from its end by the value's length: a subject that ends where the
// value's string does is that string.)
inline uint32_t finder_flags(SV* sv, const char* strend, uint32_t flags)
{
    if ((flags & REXEC_STUDIED) && !study_tables_fit(sv, strend))
        flags &= ~static_cast<uint32_t>(REXEC_STUDIED);
    return flags;
}

// study_find's first place of a substring without the tail mark at or
// after offset start of the studied value sv, ending end_shift bytes or
// more before its end, with the walk at *it (-1: afresh). The walk goes on
// from the place it last found only where that place begins before start;
// otherwise it starts afresh, from the first place of the substring's rare
// byte, and passes every one before start: a subject searched again and
// again from further on (by //g, s///g or split, each match with a walk of
// its own) would cost the square of that byte's count. A fresh walk from
// past the subject's first byte is a search of the bytes from start
// instead, whose answer is the walk's (the walk finds such a substring
// wherever its bytes stand), and its hit puts the walk at its rare byte
// for the searches after it.
[[gnu::noinline]] const char* study_find_first(PERLGCB* gcb, SV* sv, SV* little, int32_t start, int32_t end_shift,
                                               int32_t* it)
{
    const int32_t rare_at = static_cast<int32_t>(static_cast<PVBM*>(little->any)->previous);
    if (*it >= 0 && *it - rare_at >= start)
        *it = -1;
    if (*it < 0 && start > 0) {
        const char* hay = sv_pv(sv);
        const char* h = search_prepared(gcb, hay + start, hay + sv_cur(sv) - end_shift, little);
        if (h)
            *it = static_cast<int32_t>(h - hay) + rare_at;
        return h;
    }
    return study_find(gcb, sv, little, start, end_shift, it, 0);
}

// Whether a search for the substring sub goes through the study tables.
// Their walk finds it wherever its bytes stand, which answers as the
// Boyer-Moore search for a substring without the tail mark only: a
// tail-marked one stands, without /m, only at the subject's end or before
// a final newline, and under /m also at the very end without its newline,
// a place the walk's last occurrence passes over. Such a one is searched
// as on a subject that is not studied.
inline bool study_search(uint32_t flags, SV* sub)
{
    return (flags & REXEC_STUDIED) && !has_tail(sub);
}

// Length in characters of a substring value: the offsets of the optimiser
// count characters, so in UTF-8 mode the lead bytes are counted.
inline int64_t char_len(PERLGCB* gcb, SV* sv)
{
    int64_t len = 0;
    const char* s = substr_text(gcb, sv, &len);
    if (!re_utf8_mode(gcb)) [[likely]]
        return len;
    int64_t n = 0;
    for (int64_t i = 0; i < len; i++)
        if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80)
            n++;
    return n;
}

// ---- trace lines: all out of line, and called only while the trace is on.

[[gnu::cold, gnu::noinline]] void say(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    re_door.trace(PRX_STDOUT, fmt, &ap);
    va_end(ap);
}

// The offset of p from base as a %ld of a trace line takes it: offsets
// within one subject fit in 32 bits.
inline int32_t offset_of(const char* p, const char* base) { return static_cast<int32_t>(p - base); }

// "HEAD KIND substr `TEXT'" then end: the substring without its tail
// newline, and "$" after it when it carries the tail mark.
[[gnu::cold, gnu::noinline]] void say_substr(PERLGCB* gcb, const char* head, const char* kind, SV* sv, const char* end)
{
    int64_t len = 0;
    const char* text = substr_text(gcb, sv, &len);
    bool tail = has_tail(sv);
    say("%s %s substr `%s%.*s%s'%s%s", head, kind, re_colour(gcb, 0), static_cast<int>(tail ? len - 1 : len), text,
        re_colour(gcb, 1), tail ? "$" : "", end);
}

// A line naming /^/m: fmt takes colours 0 and 1 around the ^, then up to
// two offsets.
[[gnu::cold, gnu::noinline]] void say_line_start(PERLGCB* gcb, const char* fmt, int32_t a = 0, int32_t b = 0)
{
    say(fmt, re_colour(gcb, 0), re_colour(gcb, 1), a, b);
}

// The finder's first line: the pattern and up to 60 bytes of the subject.
[[gnu::cold, gnu::noinline]] void say_guessing(PERLGCB* gcb, re_compiled* rx, const char* strpos, const char* strend)
{
    if (!gcb->re_colours_set)
        re_init_colors(gcb);
    int64_t left = strend - strpos;
    say("%sGuessing start of match, REx%s `%s%.60s%s%s' against `%s%.*s%s%s'...\n", re_colour(gcb, 4),
        re_colour(gcb, 5), re_colour(gcb, 0), rx->pattern_text, re_colour(gcb, 1), rx->pattern_length > 60 ? "..." : "",
        re_colour(gcb, 0), static_cast<int>(left > 60 ? 60 : left), strpos, re_colour(gcb, 1), left > 60 ? "..." : "");
}

// The class cases of the start-class scan, one tight loop per test (the
// caller instantiates one per opcode, so no dispatch runs per position).
// A pattern with REA_SKIP begins with a repeat of its class, x+: a run of
// class characters can only give one new match, at the run's start, since
// an attempt inside the run would find the same repeat cut short. Without
// it every position of a run is a candidate. `fresh` says whether the
// position follows a character outside the class (or a failed attempt).
template <bool utf8, class Test>
const char* scan_class(PERLGCB* gcb, re_compiled* rx, const char* s, const char* to, bool check_only, Test&& test)
{
    bool every_position = !(rx->analysis_flags & REA_SKIP);
    bool fresh = true;
    while (s < to) {
        if (test(s)) {
            if (fresh && (check_only || re_try_at(gcb, rx, s)))
                return s;
            fresh = every_position;
        } else
            fresh = true;
        if constexpr (utf8)
            s += re_char_skip(gcb, s);
        else
            s++;
    }
    return nullptr;
}

// The \b and \B cases. A boundary lies between two characters of which one
// is a word character: word tests the character at a position, step moves
// to the next, and word_before is the test of the character before s. \b
// holds where the test changes, \B where it does not. The position at the
// end is a candidate only for a pattern that may match the empty string
// there: every other match needs characters after its start.
template <class Word, class Step>
const char* scan_boundary(PERLGCB* gcb, re_compiled* rx, const char* s, const char* to, bool bound, bool word_before,
                          bool check_only, Word&& word, Step&& step)
{
    bool prev = word_before;
    for (; s < to; s = step(s)) {
        bool x = word(s);
        if (x != prev) {
            prev = x;
            if (bound && (check_only || re_try_at(gcb, rx, s)))
                return s;
        } else if (!bound && (check_only || re_try_at(gcb, rx, s)))
            return s;
    }
    if (!rx->min_length && (bound ? prev : !prev) && (check_only || re_try_at(gcb, rx, s)))
        return s;
    return nullptr;
}

// The \b case of a \b before a word character (re_accel::word_start): the
// starts are the word starts, the first word character of each run. The
// middles and the ends of the runs are skipped, as no match can begin
// there. The \b holds at every start it tries: where the \b is the
// program's first node the attempts begin after it, but under the trace,
// whose lines show it. The character before s is the subject's, when s is
// not its beginning: nothing before the subject counts (it stands for a
// newline). (In line: the driver's attempts call it once a match.)
[[gnu::always_inline]] inline const char* scan_word_starts(PERLGCB* gcb, re_compiled* rx, const char* p, const char* to,
                                                           const char* strbeg, bool check_only)
{
    auto word = [](const char* q) { return re_is_word(static_cast<uint8_t>(*q)); };
    re_program_node* first = reinterpret_cast<re_program_node*>(rx->program) + 1;
    if (!re_debug_on(gcb))
        first += rx->accel->word_start_skip;
    if (p != strbeg && word(p - 1))
        while (p < to && word(p))
            p++;
    for (;;) {
        while (p < to && !word(p))
            p++;
        if (p >= to)
            return nullptr;
        if (check_only || re_try_from(gcb, rx, p, first))
            return p;
        for (p++; p < to && word(p);)
            p++;
    }
}

// The start class of a plain bracket class of a few ranges, such as [A-Z]
// or [a-zA-Z] (the optimiser found the ranges, re_accel::class_ranges):
// the next member is found sixteen bytes at a time, and under the run rule
// the end of its run likewise. Inline for the driver's attempts, which
// know the class to be one. (A leading alternation's attempts go by the
// table of its alternatives, outside the trace: re_try_lead.)
[[gnu::always_inline]] inline const char* scan_class_ranges(PERLGCB* gcb, re_compiled* rx, const char* s,
                                                            const char* strend, bool check_only)
{
    const ByteRanges& ranges = rx->accel->class_ranges;
    bool every_position = !(rx->analysis_flags & REA_SKIP);
    auto try_at = rx->accel->lead_alt && !re_debug_on(gcb) ? re_try_lead : re_try_at;
    while (s < strend) {
        // (Where the class was looked for before the set-up, its byte
        // stands at s already.)
        if (!byte_in_ranges(static_cast<uint8_t>(*s), &ranges))
            s = find_byte_ranges(s, strend, &ranges, true);
        if (s >= strend)
            break;
        if (check_only || try_at(gcb, rx, s))
            return s;
        s = every_position ? s + 1 : find_byte_ranges(s + 1, strend, &ranges, false);
    }
    return nullptr;
}

}  // namespace

bool re_bound_before_word(PERLGCB* gcb, re_program_node* bound)
{
    if (bound->type != RE_BOUND)
        return false;
    re_program_node* n = re_next_in_program(bound);
    // A repeat that takes at least one: its operand decides.
    if (n && (n->type == RE_PLUS || ((n->type == RE_CURLY || n->type == RE_CURLYN || n->type == RE_CURLYM) &&
                                    re_arg_min(n) >= 1)))
        n += n->type == RE_PLUS ? 1 : 2;
    if (!n)
        return false;
    if (n->type == RE_EXACT)
        return re_text_length(n) > 0 && re_is_word(static_cast<uint8_t>(*re_text(n)));
    // A byte class of fixed members: every member must be a word character.
    uint8_t members[32];
    if (!re_class_byte_members(gcb, n, members))
        return false;
    for (uint32_t b = 0; b < 256; b++)
        if (re_bitmap_test(members, static_cast<uint8_t>(b)) && !re_is_word(b))
            return false;
    return true;
}

// The start-class scan: the first position in [s, strend) where the class
// node c holds (check_only: the finder narrowing its guess) or where an
// attempt there succeeds (the driver's loop). Cases that depend on the
// locale mark the match tainted first, whatever they find. strbeg is the
// beginning of the subject: a boundary test at s reads the character
// before s, as the matcher does, unless s is the beginning.
const char* re_scan_start_class(PERLGCB* gcb, re_compiled* rx, re_program_node* c, const char* s, const char* strend,
                                const char* strbeg, int32_t check_only)
{
    auto byte = [](const char* p) { return static_cast<uint8_t>(*p); };
    switch (c->type) {
    case RE_EXACTF:
    case RE_EXACTFL: {
        // A case-blind literal: c1 and c2 are its first byte in either case
        // (both from the interpreter's fold table, also under locale).
        const char* m = re_text(c);
        int32_t ln = re_text_length(c);
        uint8_t c1 = static_cast<uint8_t>(*m);
        uint8_t c2 = gcb->fold_table[c1];
        if (c->type == RE_EXACTFL)
            gcb->re_match_flags |= RF_TAINTED;
        const char* e = strend - ln;  // the last start at which the literal fits
        if (s <= e) {
            // Candidates by the literal's two rarest bytes, either case of
            // each, sixteen starts at a time; each is then compared whole.
            // The pair was chosen when the pattern was compiled; without
            // the pattern's search aids it is chosen here.
            int64_t o1 = 0, o2 = 0;
            const uint8_t* lit = reinterpret_cast<const uint8_t*>(m);
            const uint8_t* fold = gcb->fold_table;
            if (rx->accel && c == reinterpret_cast<re_program_node*>(rx->start_class)) {
                o1 = rx->accel->class_o1;
                o2 = rx->accel->class_o2;
            } else
                rare_byte_pair(lit, ln, fold, &o1, &o2);
            int64_t from = 0;
            const int64_t last = e - s;
            while (from <= last) {
                int64_t at = find_byte_pair(s, from, last, o1, lit[o1], fold[lit[o1]], o2, lit[o2], fold[lit[o2]]);
                if (at < 0)
                    break;
                if (!mem_casecmp(gcb, s + at, m, ln) && (check_only || re_try_at(gcb, rx, s + at)))
                    return s + at;
                from = at + 1;
            }
            return nullptr;
        }
        // Only a check reaches here with the range empty: it looks at s
        // alone, and a literal longer than one byte must fit there.
        if (check_only)
            e = s;
        for (; s <= e; s++) {
            uint8_t b = byte(s);
            if ((b == c1 || b == c2) && (ln == 1 || (s + ln <= gcb->re_subject_end && !mem_casecmp(gcb, s, m, ln))) &&
                (check_only || re_try_at(gcb, rx, s)))
                return s;
        }
        return nullptr;
    }
    case RE_BOUNDL:
    case RE_NBOUNDL:
        gcb->re_match_flags |= RF_TAINTED;
        [[fallthrough]];
    case RE_BOUND:
    case RE_NBOUND: {
        if (rx->accel && rx->accel->word_start && c == reinterpret_cast<re_program_node*>(rx->start_class))
            return scan_word_starts(gcb, rx, s, strend, strbeg, check_only);
        bool locale = c->type == RE_BOUNDL || c->type == RE_NBOUNDL;
        // Nothing before the subject counts: it stands for a newline.
        bool before = s != strbeg ? re_word_byte(byte(s - 1), locale) : false;
        return scan_boundary(gcb, rx, s, strend, c->type == RE_BOUND || c->type == RE_BOUNDL, before, check_only,
                             [&](const char* p) { return re_word_byte(byte(p), locale); },
                             [](const char* p) { return p + 1; });
    }
    case RE_BOUNDLUTF8:
    case RE_NBOUNDLUTF8:
        gcb->re_match_flags |= RF_TAINTED;
        [[fallthrough]];
    case RE_BOUNDUTF8:
    case RE_NBOUNDUTF8: {
        bool locale = c->type == RE_BOUNDLUTF8 || c->type == RE_NBOUNDLUTF8;
        bool before = s != strbeg && re_word_cp(gcb, re_decode_before(gcb, s), locale);
        return scan_boundary(gcb, rx, s, strend, c->type == RE_BOUNDUTF8 || c->type == RE_BOUNDLUTF8, before,
                             check_only, [&](const char* p) { return re_word_at(gcb, p, locale); },
                             [&](const char* p) { return p + re_char_skip(gcb, p); });
    }
#define RE_CLASS_CASE(name) case RE_##name:
        RE_CLASS_OPS(RE_CLASS_CASE)
#undef RE_CLASS_CASE
        // The one-character classes: the same per-opcode test that the
        // matcher and the repeat counter use, and a UTF-8 step for the
        // UTF-8 opcodes.
        if (re_class_locale(c->type))
            gcb->re_match_flags |= RF_TAINTED;
        if (rx->accel && rx->accel->class_ranges.count && c == reinterpret_cast<re_program_node*>(rx->start_class))
            return scan_class_ranges(gcb, rx, s, strend, check_only);
        if (c->type == RE_ANYOF && c->flags == 0) {
            // A class without flags is its bitmap: the loop tests that
            // alone, with no call in it that would take its registers.
            const uint8_t* bitmap = reinterpret_cast<const re_class_node*>(c)->bitmap;
            return scan_class<false>(gcb, rx, s, strend, check_only,
                                     [bitmap](const char* p) { return re_bitmap_test(bitmap, static_cast<uint8_t>(*p)); });
        }
        return re_with_class_op(c->type, [&](auto op) {
            constexpr uint8_t Op = decltype(op)::value;
            return scan_class<re_class_utf8(Op)>(gcb, rx, s, strend, check_only,
                                                 [&](const char* p) { return re_class_accepts_op<Op>(gcb, c, p); });
        });
    default:
        // The optimiser never makes a start class of any other node.
        fatal_error(gcb, "panic: unknown regstclass %d", static_cast<int>(c->type));
    }
}

// re_exec for callers that say with a flag whether the pattern keeps its own
// copy of the subject (0) or points into the caller's (nonzero).
int32_t re_exec_nocopy(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* begin,
                       int32_t min_end, SV* subject, int32_t nocopy)
{
    return re_exec(gcb, rx, start, end, begin, min_end, subject, nullptr, nocopy ? 0u : static_cast<uint32_t>(REXEC_COPY));
}

// ---- the start-position finder ------------------------------------------------------------
//
// The finder answers where a match could start, from what the optimiser
// proved about every match: its minimum length, its check substring (the
// longest literal every match holds, at a known offset range from the
// start), the other substring, the anchors and the start class. The answer
// may be too early (the attempt there may still fail) but never too late:
// none means no match anywhere in the range, and the driver trusts that.
//
// The order of the tests is by cost. A subject too short for the minimum
// length is rejected without looking at it. The check substring is searched
// next (Boyer-Moore, or the study tables of a studied subject): it is the
// one test that skips most of the subject at once. A hit pins the match
// start to a window before it; the other substring (when the pattern has
// both) must then lie within its own window of that start, and under /^/m a
// line start must come before it. The start class is scanned last, over the
// few bytes that window leaves, since it looks at every byte it passes.
//
// Each test that contradicts the current candidate either proves that no
// later start can help (fail), or moves the candidate one character past
// the start it ruled out and searches the check substring again (restart).
// In a UTF-8 pattern the optimiser's offsets and the minimum length count
// characters: every move by one is a character step (hop), so that a start
// derived from a hit is whole characters before it, and a restart searches
// from at least the start it moved to plus the check's least offset. A byte
// step there would land a start too late (a match missed) or inside a
// character, and a restart short of that least offset would find the same
// hit again and put the start back where it was, for ever.
//
// The check substring keeps a usefulness count in its search body, kept
// across matches of the pattern: +5 when it proved a match impossible, +1
// when a hit moved the start forward, -1 when the hit left the start where
// it was. A floating check substring whose count drops below 0 costs more
// than it saves; it is dropped for good, and the pattern's callers stop
// calling the finder. A "naughty" pattern (one the compiler scored as
// complex enough that a wasted attempt costs more than any search) keeps it
// whatever its score.

namespace {

// The finder's searches kept from one call to the next over one subject,
// for a caller that asks it again and again from places further on (the
// attempts at line starts ask it from each next line). Each kept search of
// a substring found its first place in [from, to) at hit (null: none there);
// a search of the same range from any place from `from` up to hit has the
// same answer, since no place of the substring lies between, and so does
// one from past `from` where there was none. A line loop over a subject
// whose check substring stands only far on would otherwise read the bytes
// up to it again from every line: the square of the subject's length, all
// of it outside the work guard. Over a studied subject the walk of the
// tables goes on from the last place it found (study_iterator) rather than
// from the first place of the substring's rare byte.
struct re_search_memo {
    struct Search {
        const SV* little;  // null: nothing kept here
        const char* from;
        const char* to;
        const char* hit;
        bool multiline;  // a tail-marked substring stands before any newline
        bool studied;    // found through the study tables
    };
    Search kept[2]{};  // one a substring: the check, and the other one
    int32_t study_iterator = -1;
};

// The finder's steps. Each helper below does one and names the next; the
// tests loop back to `search` with s moved past what they ruled out.
enum class Guess : uint8_t {
    search,          // find the check substring from s (the restart point)
    check_anchored,  // the check is floating: the anchored one must precede it
    check_floating,  // the check is anchored: the floating one must follow it
    at_start,        // the substrings allow strpos itself
    accept_start,    // strpos stands: score the check substring, then the class
    at_offset,       // the substrings put the start at t, after strpos
    line_search,     // /^/m: find the line start at or after t
    start_class,     // narrow s by the start class
    done,            // s is the answer
    fail_penalty,    // no match: the check substring earned its keep
    fail,            // no match, for a reason of no credit to the substring
};

// One call's state. strpos is the earliest start still possible and only
// grows; s is the position being worked on (the check hit, or a start); t
// is a start that a substring test derived; check_at is the last check hit.
struct Finder {
    PERLGCB* gcb;
    re_compiled* rx;
    SV* sv;
    re_substr_info* sub;
    SV* check;     // null once dropped within this call
    SV* anchored;  // the anchored substring, or null
    uint32_t flags;
    re_guess_data* data;
    const char* initial_strpos;  // the start argument: trace offsets count from it
    const char* strpos;
    const char* strend;
    const char* strbeg;  // the subject's beginning, when the value or the caller tells it; else strpos
    const char* s;
    const char* t;
    const char* check_at;
    const char* check_first;  // the first search's answer, when the planned cases found it already
    const char* other_last;   // the other substring is not searched before it
    int32_t minlen;
    int32_t start_shift;  // the check substring's least offset from the start
    int64_t end_shift;    // bytes after the check substring that any match needs
    bool ml_anch;         // anchored at line starts: any start after a newline is allowed
    int32_t study_walk;   // the study tables' walk of this call, when the caller keeps none
    re_search_memo* memo;     // the searches kept from the caller's last calls, or null
    // The other substring's last search in this call (search_other): its
    // first place in [other_from, other_to) is other_hit, or there is none
    // (null). other_to null: none made yet.
    const char* other_from;
    const char* other_to;
    const char* other_hit;
};

// Whether the trace is on; the finder writes its trace lines through say.
inline bool tracing(const Finder& f) { return re_debug_on(f.gcb); }

// Whether the substring stands at s, before strend: yes, or not, because
// a tail-marked one ("x\n": the subject ends with "x" or "x\n") does not
// end the subject there (too_long), or because the bytes differ. Under the
// multi-line flag the line end after "x" holds before any newline, as the
// matcher's $ does there: "x\n" stands anywhere, "x" at the very end, as
// the search finds them.
enum class Stands : uint8_t { yes, too_long, not_equal };
inline Stands stands_at(PERLGCB* gcb, SV* check, const char* s, const char* strend)
{
    int64_t slen = 0;
    const char* cs = substr_text(gcb, check, &slen);
    if (has_tail(check)) {
        int64_t room = strend - s;
        if (gcb->multiline) {
            if (room > slen - 1)
                return std::memcmp(cs, s, static_cast<size_t>(slen)) == 0 ? Stands::yes : Stands::not_equal;
            if (room < slen - 1)
                return Stands::too_long;
        } else if (room > slen || room < slen - 1 || (room == slen && strend[-1] != '\n')) {
            return Stands::too_long;
        }
        slen--;
        return !slen || (*cs == *s && (slen == 1 || std::memcmp(cs, s, static_cast<size_t>(slen)) == 0))
                   ? Stands::yes
                   : Stands::not_equal;
    }
    return strend - s >= slen && (!slen || *cs == *s) &&
                   (slen <= 1 || std::memcmp(cs, s, static_cast<size_t>(slen)) == 0)
               ? Stands::yes
               : Stands::not_equal;
}

}  // namespace

bool re_tail_check_stands(PERLGCB* gcb, SV* check, const char* s, const char* strend)
{
    return stands_at(gcb, check, s, strend) == Stands::yes;
}

namespace {

// The anchor tests, before any search. Anchored at the subject's start
// (\A, \G, or ^ without /m) the start cannot move, so a subject value whose
// string begins before strpos rules out every start; a check substring at a
// constant offset is then decided by one comparison, and one at a variable
// offset only narrows the end of the search. Anchored at line starts, every
// start after a newline remains possible: the line search comes after the
// substring search.
Guess test_anchors(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    re_compiled* rx = f.rx;
    re_substr_info* sub = f.sub;
    f.s = f.strpos;
    if (!(rx->analysis_flags & REA_ANCH)) {
        f.ml_anch = false;
        return Guess::search;
    }
    f.ml_anch = !((rx->analysis_flags & (REA_SBOL | REA_GPOS)) || ((rx->analysis_flags & REA_BOL) && !gcb->multiline));
    if (f.ml_anch)
        return Guess::search;
    // Under \G the start is pos, not the subject's beginning. A leading .*
    // under /s anchors at the start of the search, wherever that is, not at
    // the subject's. A subject whose beginning neither its value nor the
    // caller tells has strbeg at strpos, which rules nothing out.
    if (!(rx->analysis_flags & (REA_GPOS | REA_IMPLICIT)) && f.strpos != f.strbeg) {
        if (tracing(f)) [[unlikely]]
            say("Not at start...\n");
        return Guess::fail;
    }
    if (sub[RE_SUBSTR_CHECK].min_offset != sub[RE_SUBSTR_CHECK].max_offset) {
        // Every match ends the substring by e characters after the start:
        // the search stops there (nothing to cut from a subject of e bytes
        // or fewer after it, which e characters reach past in any form).
        int64_t e = sub[RE_SUBSTR_CHECK].max_offset + char_len(gcb, f.check) - (has_tail(f.check) ? 1 : 0);
        if (e < f.strend - f.s) {
            int64_t eshift = f.strend - hop(gcb, f.s, static_cast<int32_t>(e));
            if (f.end_shift < eshift)
                f.end_shift = eshift;
        }
        return Guess::search;
    }
    // The substring sits at a constant offset from the only possible start.
    gcb->re_subject_end = f.strend;
    const char* s = hop(gcb, f.strpos, sub[RE_SUBSTR_CHECK].min_offset);
    if (Stands st = stands_at(gcb, f.check, s, f.strend); st != Stands::yes) {
        if (tracing(f)) [[unlikely]]
            say(st == Stands::too_long ? "String too long...\n" : "String not equal...\n");
        return Guess::fail_penalty;
    }
    f.check_at = s;  // the start-class scan ends by it
    f.s = f.strpos;
    return Guess::accept_start;
}

// The earliest start that a check hit at s allows, when it lies after
// strpos: the hit less the check substring's largest offset. None when
// strpos itself stays possible. In a UTF-8 pattern the offset counts
// characters, and a step that would cross strpos leaves strpos.
const char* start_after_strpos(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    int32_t maxoff = f.sub[RE_SUBSTR_CHECK].max_offset;
    if (f.s - f.strpos <= maxoff)
        return nullptr;
    if (!(f.rx->analysis_flags & REA_UTF8))
        return f.s - maxoff;
    const char* saved = gcb->re_subject_begin;
    gcb->re_subject_begin = f.strpos;
    const char* h = re_step_chars_or_fail(gcb, f.s, -maxoff);
    gcb->re_subject_begin = saved;
    return h && h > f.strpos ? h : nullptr;
}

// The place n characters on from p, where a substring n characters after
// p would begin, or null when the subject ends before it: no substring
// begins there. In a UTF-8 pattern the step is by whole characters.
inline const char* chars_on(Finder& f, const char* p, int32_t n)
{
    if (re_utf8_mode(f.gcb)) [[unlikely]]
        return re_step_chars_or_fail(f.gcb, p, n);
    return f.strend - p >= n ? p + n : nullptr;
}

// A search of little in [from, to) through the caller's memo: a kept
// search answers it where it can; any other is made by search() and kept
// in place of the last one of the same substring.
template <class Search>
const char* search_kept(re_search_memo& m, PERLGCB* gcb, const char* from, const char* to, SV* little, bool studied,
                        Search&& search)
{
    const bool multiline = gcb->multiline;
    re_search_memo::Search& k = m.kept[0].little == little || !m.kept[0].little ? m.kept[0] : m.kept[1];
    if (k.little == little && k.to == to && k.multiline == multiline && k.studied == studied && from >= k.from &&
        (!k.hit || from <= k.hit))
        return k.hit;
    const char* hit = search();
    k = re_search_memo::Search{little, from, to, hit, multiline, studied};
    return hit;
}

// The finder's search of a substring in [from, to), from its memo when the
// caller keeps one.
[[gnu::noinline]] const char* search_kept_prepared(re_search_memo& m, PERLGCB* gcb, const char* from, const char* to,
                                                   SV* little)
{
    return search_kept(m, gcb, from, to, little, false, [&] { return search_prepared(gcb, from, to, little); });
}
inline const char* search_substr(Finder& f, const char* from, const char* to, SV* little)
{
    if (f.memo) [[unlikely]]
        return search_kept_prepared(*f.memo, f.gcb, from, to, little);
    return search_prepared(f.gcb, from, to, little);
}

// The check's search through the study tables from offset start, its walk
// at *it (study_find_first).
inline const char* study_find_from(Finder& f, int32_t start, int32_t* it)
{
    return study_find_first(f.gcb, f.sv, f.check, start, static_cast<int32_t>(f.end_shift), it);
}

// study_find_from through the caller's memo: a kept hit answers every
// search from before it.
[[gnu::noinline]] const char* study_find_kept(Finder& f, int32_t start, int32_t* it)
{
    return search_kept(*f.memo, f.gcb, f.strbeg + start, f.strend - f.end_shift, f.check, true,
                       [&] { return study_find_from(f, start, it); });
}

// The check substring's search from s, which every restart comes back to.
// A studied subject answers from its position tables, and the driver gets
// the hit for its own use. With one substring the hit decides the start;
// with two, the other one is looked for next.
Guess find_check(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    re_substr_info* sub = f.sub;
    f.other_last = nullptr;
    if (study_search(f.flags, f.check)) {
        // The walk goes on from one restart to the next (each searches from
        // past the last hit), in the caller's cell or the call's own: from
        // the first place of the rare byte at each, the walk over a subject
        // of many check hits that the other substring rules out would be
        // the square of their count.
        int32_t* it = f.data && f.data->study_iterator ? f.data->study_iterator : &f.study_walk;
        const int32_t start = static_cast<int32_t>((f.s - f.strbeg) + f.start_shift);
        f.s = f.memo ? study_find_kept(f, start, it) : study_find_from(f, start, it);
        if (f.data && f.data->last_position)
            *f.data->last_position = f.s;
    } else if (f.check_first) {
        // The planned cases searched the same range from strpos.
        f.s = f.check_first;
        f.check_first = nullptr;
    } else {
        const char* from = chars_on(f, f.s, f.start_shift);
        f.s = from ? search_substr(f, from, f.strend - f.end_shift, f.check) : nullptr;
    }
    if (tracing(f)) [[unlikely]]
        say_substr(gcb, f.s ? "Found" : "Did not find", f.check == f.anchored ? "anchored" : "floating", f.check,
                   f.s ? " at offset " : "...\n");
    if (!f.s)
        return Guess::fail_penalty;
    f.check_at = f.s;
    if (tracing(f)) [[unlikely]]
        say("%ld...\n", offset_of(f.s, f.initial_strpos));

    if (sub[RE_SUBSTR_FLOATING].substr && f.anchored) {
        if (!f.other_last)
            f.other_last = f.strpos;
        return f.check == sub[RE_SUBSTR_FLOATING].substr ? Guess::check_anchored : Guess::check_floating;
    }
    if (const char* t = start_after_strpos(f)) {
        f.t = t;
        return Guess::at_offset;
    }
    return Guess::at_start;
}

// The other substring's search in [from, to), len bytes with the tail
// newline, through the call's last search of it. Each restart of the
// check's search asks for it again over a window that begins where the
// last one did (at strpos, or past the other's last hit) and ends as far
// on or further, by the next check hit: searched afresh, the bytes up to
// the first hit would be read once for each check hit before it, the
// square of the subject's length where the hits are many and the other
// substring stands only far on. A search answers the leftmost place where
// the whole substring stands, else (tail-marked) the substring without its
// newline at the end of the range. So the last search's hit, when the
// whole substring stands there, answers any search from its start up to
// the hit that ends no sooner; one that found none, or only the end's,
// ruled out every place where the whole substring fits in its range, and
// the next search begins past them. (A tail-marked substring without the
// multi-line flag stands at the range's end only: it is searched afresh.)
[[gnu::noinline]] const char* search_other(Finder& f, SV* other, int64_t len, const char* from, const char* to)
{
    const char* kept_from = from;
    if (f.other_to && from >= f.other_from && to >= f.other_to) {
        if (f.other_hit && f.other_hit + len <= f.other_to) {
            if (from <= f.other_hit)
                return f.other_hit;
        } else if (const char* past = f.other_to - len + 1; from <= past) {
            // (From past it, where the last one left off: the two searches
            // together ruled out the places from the last one's start.)
            kept_from = f.other_from;
            from = past;
        }
    }
    const char* h = search_substr(f, from, to, other);
    f.other_from = kept_from;
    f.other_to = to;
    f.other_hit = h;
    return h;
}

// Searches the other substring from `from` (null: past the end) to where
// it must end at the latest, last being the latest place it may begin.
const char* find_other(Finder& f, SV* other, const char* kind, const char* from, const char* last)
{
    int64_t len = 0;
    substr_text(f.gcb, other, &len);
    const bool tail = has_tail(other);
    const char* to = last + len - (tail ? 1 : 0);
    if (to > f.strend)
        to = f.strend;
    const char* h = nullptr;
    if (from)
        h = tail && !f.gcb->multiline ? search_substr(f, from, to, other) : search_other(f, other, len, from, to);
    if (tracing(f)) [[unlikely]]
        say_substr(f.gcb, h ? "Found" : "Contradicts", kind, other, "");
    return h;
}

// The other substring is missing from its window. When the window already
// reached as far as any match can, no start helps; otherwise the search
// restarts one character after `from`, the start the window ruled out.
Guess other_missing(Finder& f, bool window_at_end, const char* from, const char* retrying)
{
    if (window_at_end) {
        if (tracing(f)) [[unlikely]]
            say(", giving up...\n");
        return Guess::fail_penalty;
    }
    f.gcb->re_subject_end = f.strend;
    f.s = hop(f.gcb, from, 1);
    if (tracing(f)) [[unlikely]]
        say(retrying, offset_of(f.s, f.initial_strpos));
    return Guess::search;
}

// The other substring is at h, and t is the start the substrings give. The
// next search of the other one goes past h; s returns to the check hit.
Guess other_found(Finder& f, const char* h, const char* check_hit)
{
    if (tracing(f)) [[unlikely]]
        say(" at offset %ld...\n", offset_of(h, f.initial_strpos));
    f.other_last = h + 1;
    f.s = check_hit;
    return f.t == f.strpos ? Guess::at_start : Guess::at_offset;
}

// The anchored substring is missing from the window of a floating check
// hit whose window ends before the last start: the hit after it is tried
// next (other_missing). Every later window begins at t or after it (the
// start only moves forward) and must hold the anchored substring, so a
// hit whose window ends before the first place it stands at or after t
// misses too, with nothing kept from the miss but the next search: one
// search of it from t to the end lets the check's search go on from the
// first hit whose window reaches that place, or says no start fits (as
// the last miss, at the end, would: with the penalty). Bytes, untraced,
// unstudied, no line anchor, an anchored substring without the tail mark.
Guess skip_to_anchored(Finder& f, const char* t, const char* last)
{
    const char* first = t ? search_substr(f, t, f.strend, f.anchored) : nullptr;
    if (!first)
        return Guess::fail_penalty;
    f.gcb->re_subject_end = f.strend;
    const char* reach = first - f.sub[RE_SUBSTR_ANCHORED].min_offset;  // the least start that reaches it
    f.s = reach > last + 1 ? reach : last + 1;
    return Guess::search;
}

// The floating check substring was found at s: the anchored substring must
// stand at its fixed offset from a start within the check's offset window
// before s (and not before other_last, past which it was already sought).
Guess check_anchored(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    re_substr_info* sub = f.sub;
    const char* last = hop(gcb, f.s, -f.start_shift);  // the latest start this hit allows
    const char* check_hit = f.s;
    const char* t = start_after_strpos(f);
    if (!t)
        t = f.strpos;
    t = chars_on(f, t, sub[RE_SUBSTR_ANCHORED].min_offset);
    if (t && t < f.other_last)
        t = f.other_last;
    const char* last2 = hop(gcb, f.strend, -f.minlen);  // the latest start of any match
    const char* last1 = last < last2 ? last : last2;
    const char* h = find_other(f, f.anchored, "anchored", t, hop(gcb, last1, sub[RE_SUBSTR_ANCHORED].min_offset));
    if (!h && last1 < last2 && !tracing(f) && !f.ml_anch && !(f.flags & REXEC_STUDIED) && !re_utf8_mode(f.gcb) &&
        !has_tail(f.anchored))
        return skip_to_anchored(f, t, last);
    if (!h)
        return other_missing(f, last1 >= last2, last, ", trying floating at offset %ld...\n");
    f.t = hop(gcb, h, -sub[RE_SUBSTR_ANCHORED].min_offset);
    return other_found(f, h, check_hit);
}

// The anchored check substring was found at s, fixing the start t: the
// floating substring must begin within its offset window after t.
Guess check_floating(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    re_substr_info* sub = f.sub;
    SV* fl = sub[RE_SUBSTR_FLOATING].substr;
    const char* check_hit = f.s;
    f.t = hop(gcb, f.s, -f.start_shift);
    // bounded by the subject
    const char* last1 = hop(gcb, f.strend, sub[RE_SUBSTR_FLOATING].min_offset - f.minlen);
    const char* last = last1;
    if (last - f.t > sub[RE_SUBSTR_FLOATING].max_offset) {
        // bounded by the window
        const char* window_end = hop(gcb, f.t, sub[RE_SUBSTR_FLOATING].max_offset);
        if (window_end < last)
            last = window_end;
    }
    const char* from = chars_on(f, f.t, sub[RE_SUBSTR_FLOATING].min_offset);
    if (from && from < f.other_last)
        from = f.other_last;
    const char* h = find_other(f, fl, "floating", from, last);
    if (!h)
        return other_missing(f, last1 == last, f.t, ", trying anchored starting at offset %ld...\n");
    return other_found(f, h, check_hit);
}

// A hit that moved the start forward narrowed the search: credit it.
Guess credit_check(Finder& f)
{
    if (f.check)
        re_check_credit(f.check, 1);
    return Guess::start_class;
}

// The substrings allow strpos. Under /^/m strpos must still be a line
// start, unless it begins the subject (or nothing tells where the subject
// begins: strbeg is then strpos) or the anchor came from a leading .*
// (which matches from any position).
Guess at_start(Finder& f)
{
    if (f.ml_anch && f.strpos != f.strbeg && f.strpos[-1] != '\n' && !(f.rx->analysis_flags & REA_IMPLICIT)) {
        f.t = f.strpos;
        return Guess::line_search;
    }
    return Guess::accept_start;
}

// strpos stands. The hit did not move it, so the check substring did no
// work this time: a floating one that keeps doing none is dropped.
Guess accept_start(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    re_substr_info* sub = f.sub;
    if (f.ml_anch && tracing(f)) [[unlikely]]
        say("Position at offset %ld does not contradict /%s^%s/m...\n", offset_of(f.strpos, f.initial_strpos),
            re_colour(gcb, 0), re_colour(gcb, 1));
    if (!(f.rx->analysis_flags & REA_NAUGHTY) && f.check && --re_check_usefulness(f.check) < 0 &&
        f.check == sub[RE_SUBSTR_FLOATING].substr) {
        if (tracing(f)) [[unlikely]]
            say("... Disabling check substring...\n");
        // The check entry borrows the floating entry's reference: one
        // release, and both entries are cleared. The substring is the
        // optimiser's own plain string: its release runs no code.
        re_door.release_plain(gcb, f.check);
        sub[RE_SUBSTR_CHECK].substr = nullptr;
        sub[RE_SUBSTR_FLOATING].substr = nullptr;
        f.check = nullptr;
        f.rx->analysis_flags &= ~REA_USE_FINDER;
    }
    f.s = f.strpos;
    return Guess::start_class;
}

// The substrings put the start at t, after strpos. Under /^/m it must be a
// line start as well.
Guess at_offset(Finder& f)
{
    if (f.ml_anch && f.t[-1] != '\n')
        return Guess::line_search;
    if (tracing(f)) [[unlikely]]
        say_line_start(f.gcb, "Starting position does not contradict /%s^%s/m...\n");
    f.s = f.t;
    return credit_check(f);
}

// /^/m: the first newline at or after t (before the last start any match
// allows) gives the line start. One before the check hit's window is a
// start to verify (the anchored substring again, when there is one); one at
// or past it means no start before the hit fits, and the check substring is
// searched again from that line.
Guess line_search(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    while (f.t < f.strend - f.minlen) {
        if (*f.t == '\n') {
            if (f.t < f.check_at - f.sub[RE_SUBSTR_CHECK].min_offset) {
                if (f.anchored) {
                    f.strpos = f.t + 1;
                    if (tracing(f)) [[unlikely]]
                        say_line_start(gcb, "Found /%s^%s/m at offset %ld, rescanning for anchored from offset %ld...\n",
                                       offset_of(f.strpos, f.initial_strpos),
                                       offset_of(f.strpos + f.sub[RE_SUBSTR_ANCHORED].min_offset, f.initial_strpos));
                    f.s = f.check_at;
                    return Guess::check_anchored;
                }
                f.s = f.t + 1;
                if (tracing(f)) [[unlikely]]
                    say_line_start(gcb, "Found /%s^%s/m at offset %ld...\n", offset_of(f.s, f.initial_strpos));
                return credit_check(f);
            }
            f.other_last = f.strpos = f.s = f.t + 1;
            if (tracing(f)) [[unlikely]]
                say_line_start(gcb, "Found /%s^%s/m, restarting lookup for check-string at offset %ld...\n",
                               offset_of(f.s, f.initial_strpos));
            return Guess::search;
        }
        f.t++;
    }
    if (tracing(f)) [[unlikely]]
        say_line_start(gcb, "Did not find /%s^%s/m...\n");
    return Guess::fail_penalty;
}

// While code may run in a match (a Unicode table look-up's), the matcher
// holds the pattern it runs: the code may compile the pattern's op again,
// which lets go of the pattern. A pattern let go of meanwhile lives on to
// the end of the statement, since the match's caller reads it still.
inline void hold_pattern(re_compiled* rx) { rx->ref_count++; }
inline void release_pattern(PERLGCB* gcb, re_compiled* rx)
{
    if (rx->ref_count > 1) [[likely]]
        rx->ref_count--;
    else
        re_door.release_pattern_later(gcb, rx);
}

// The finder's scan of the start class from s to end. The class tests of a
// UTF-8 pattern may look characters up through code, which must leave the
// subject value alone meanwhile (swash_fetch): the value is named for the
// scan, under an environment of its own that names the enclosing match's
// (or none) again whichever way the scan ends. Those of bytes run no code.
[[gnu::noinline, gnu::cold]] const char* scan_class_naming_subject(Finder& f, re_program_node* cls,
                                                                   const char* s, const char* end)
{
    PERLGCB* gcb = f.gcb;
    SV* subject_before = gcb->re_subject_in_use;
    gcb->re_subject_in_use = f.sv;
    hold_pattern(f.rx);
    const char* r = nullptr;
    JumpEnv env;
    JumpCode code =
        jump_run(gcb, &env, true, [&] { r = re_scan_start_class(gcb, f.rx, cls, s, end, f.strbeg, 1); });
    gcb->re_subject_in_use = subject_before;
    release_pattern(gcb, f.rx);
    if (code)
        jump_pass_on(gcb, code);
    return r;
}

inline const char* finder_scan_class(Finder& f, re_program_node* cls, const char* s, const char* end)
{
    if (f.rx->analysis_flags & REA_UTF8)
        return scan_class_naming_subject(f, cls, s, end);
    return re_scan_start_class(f.gcb, f.rx, cls, s, end, f.strbeg, 1);
}

// The start class ruled out the start at t: restart the search of the check
// substring (`what` names it for the trace) one character later, unless the
// check substring can no longer fit before the end. No match starts where
// the class fails, so the restart moves on to the next place where it holds
// (the scan ends there, and the next one begins past it: together they read
// the subject once); none left is no match, since a match of some length
// cannot start at the end. A common check substring (a
// space) would otherwise cost a search and a class scan at each of its hits.
// Under the trace the restart stays one character later, as its lines say.
Guess hop_then_restart(Finder& f, const char* what)
{
    PERLGCB* gcb = f.gcb;
    gcb->re_subject_end = f.strend;
    f.s = hop(gcb, f.t, 1);
    if (f.rx->start_class && f.minlen > 0 && f.s < f.strend && !tracing(f)) {
        re_compiled* rx = f.rx;
        if (rx->analysis_flags & REA_UTF8) {
            gcb->re_data = rx->data;
            gcb->re_subject_begin = f.strbeg;
        }
        f.s = finder_scan_class(f, reinterpret_cast<re_program_node*>(rx->start_class), f.s, f.strend);
        if (!f.s)
            return Guess::fail;
    }
    if (f.s + f.start_shift + f.end_shift > f.strend) {
        if (tracing(f)) [[unlikely]]
            say("Could not match STCLASS...\n");
        return Guess::fail;
    }
    if (!f.check)
        return Guess::done;
    if (tracing(f)) [[unlikely]]
        say("Looking for %s substr starting at offset %ld...\n", what, offset_of(f.s + f.start_shift, f.initial_strpos));
    return Guess::search;
}

// The floating check hit at check_at allows no start after the one the
// class ruled out: the floating substring is searched again past it.
Guess retry_floating(Finder& f)
{
    f.t = hop(f.gcb, f.check_at, -f.start_shift);
    return hop_then_restart(f, "floating");
}

// The start class holds nowhere in the window the substrings left. When
// the window reached the subject's end, or the start is pinned, that is
// final; otherwise the substring that bounds the window is searched again
// past the start that was ruled out. A check substring dropped in this call
// can no longer restart anything: s is then given up as the answer.
Guess class_contradicts(Finder& f)
{
    re_substr_info* sub = f.sub;
    if ((f.rx->analysis_flags & REA_ANCH) && !f.ml_anch)
        return Guess::fail;
    if (sub[RE_SUBSTR_ANCHORED].substr) {
        if (sub[RE_SUBSTR_ANCHORED].substr == f.check)
            return hop_then_restart(f, "anchored");
        // The check is floating: the anchored substring fixes the start.
        if (hop(f.gcb, f.t, f.start_shift) >= f.check_at)
            return retry_floating(f);
        f.s = f.check_at;
        if (!f.check)
            return Guess::done;
        if (tracing(f)) [[unlikely]]
            say("Looking for anchored substr starting at offset %ld...\n", offset_of(f.s, f.initial_strpos));
        return Guess::check_anchored;
    }
    if (f.ml_anch) {
        f.s = f.t = f.t + 1;
        if (!f.check)
            return Guess::done;
        if (tracing(f)) [[unlikely]]
            say_line_start(f.gcb, "Looking for /%s^%s/m starting at offset %ld...\n", offset_of(f.s, f.initial_strpos));
        return Guess::at_offset;
    }
    if (!sub[RE_SUBSTR_FLOATING].substr)
        return Guess::fail;
    return retry_floating(f);
}

// The start class, scanned from s over the window where a match could
// still start: the class width past s when the start is fixed (by the
// anchored substring, or a line start), up to the floating hit less its
// offset, or else to the end. The scan may move s forward.
Guess narrow_by_class(Finder& f)
{
    PERLGCB* gcb = f.gcb;
    re_compiled* rx = f.rx;
    re_substr_info* sub = f.sub;
    if (!rx->start_class)
        return Guess::done;
    re_program_node* cls = reinterpret_cast<re_program_node*>(rx->start_class);
    int32_t class_len = re_kind(cls) == RE_EXACT ? re_text_length(cls) : 1;
    const char* endpos = (sub[RE_SUBSTR_ANCHORED].substr || f.ml_anch) ? f.s + (f.minlen ? class_len : 0)
                       : sub[RE_SUBSTR_FLOATING].substr ? hop(gcb, f.check_at, -f.start_shift) + class_len
                                                        : f.strend;
    if (endpos > f.strend)
        endpos = f.strend;
    f.t = f.s;
    if (rx->analysis_flags & REA_UTF8) {
        // The UTF-8 class tests read the pattern's swashes and step back
        // over the character before the scan.
        gcb->re_data = rx->data;
        gcb->re_subject_begin = f.strbeg;
    }
    gcb->re_subject_end = f.strend;
    const char* r = finder_scan_class(f, cls, f.s, endpos);
    if (!r) {
        if (endpos == f.strend) {
            if (tracing(f)) [[unlikely]]
                say("Could not match STCLASS...\n");
            return Guess::fail;
        }
        if (tracing(f)) [[unlikely]]
            say("This position contradicts STCLASS...\n");
        return class_contradicts(f);
    }
    if (tracing(f)) [[unlikely]] {
        if (r == f.s)
            say("Does not contradict STCLASS...\n");
        else
            say("By STCLASS: moving %ld --> %ld\n", offset_of(f.s, f.initial_strpos), offset_of(r, f.initial_strpos));
    }
    f.s = r;
    return Guess::done;
}

// (memo: the searches kept from the caller's last calls, or null.)
[[gnu::noinline]] const char* guess_start(PERLGCB* gcb, re_compiled* rx, SV* sv, const char* strpos,
                                          const char* strend, uint32_t flags, re_guess_data* data,
                                          re_search_memo* memo)
{
    re_substr_info* sub = rx->substrings;
    if (re_utf8_mode(gcb) != ((rx->analysis_flags & REA_UTF8) != 0)) {
        // The mode of this pattern, whatever the last match left.
        if (rx->analysis_flags & REA_UTF8)
            gcb->re_match_flags |= RF_UTF8;
        else
            gcb->re_match_flags &= ~RF_UTF8;
    }
    if (re_debug_on(gcb)) [[unlikely]]
        say_guessing(gcb, rx, strpos, strend);

    // Every field named: the record is set up on every call, and a
    // blanket clear of it costs more than the stores.
    Finder f{.gcb = gcb,
             .rx = rx,
             .sv = sv,
             .sub = sub,
             .check = sub[RE_SUBSTR_CHECK].substr,
             .anchored = sub[RE_SUBSTR_ANCHORED].substr,
             .flags = flags,
             .data = data,
             .initial_strpos = strpos,
             .strpos = strpos,
             .strend = strend,
             .strbeg = strpos,
             .s = strpos,
             .t = nullptr,
             .check_at = nullptr,
             .check_first = data ? std::exchange(data->check_first, nullptr) : nullptr,
             .other_last = nullptr,
             .minlen = rx->min_length,
             .start_shift = 0,
             .end_shift = 0,
             .ml_anch = false,
             .study_walk = -1,
             .memo = memo,
             .other_from = nullptr,
             .other_to = nullptr,
             .other_hit = nullptr};
    Guess step;
    if (f.minlen > strend - strpos) {
        if (re_debug_on(gcb)) [[unlikely]]
            say("String too short...\n");
        step = Guess::fail;
    } else if (!f.check) {
        if (data)
            data->check_at = nullptr;
        return strpos;
    }
    else {
        f.strbeg = re_subject_begin_of(sv, data, strpos, strend);
        // Every step below stays within the subject these two name (the entry
        // puts the caller's back).
        gcb->re_subject_begin = f.strbeg;
        gcb->re_subject_end = strend;
        f.start_shift = sub[RE_SUBSTR_CHECK].min_offset;
        f.end_shift = static_cast<int64_t>(f.minlen) - f.start_shift - char_len(gcb, f.check) + (has_tail(f.check) ? 1 : 0);
        step = test_anchors(f);
        if (step == Guess::search && f.end_shift < 0)
            f.end_shift = 0;
    }
    for (;;) {
        switch (step) {
        case Guess::search: step = find_check(f); break;
        case Guess::check_anchored: step = check_anchored(f); break;
        case Guess::check_floating: step = check_floating(f); break;
        case Guess::at_start: step = at_start(f); break;
        case Guess::accept_start: step = accept_start(f); break;
        case Guess::at_offset: step = at_offset(f); break;
        case Guess::line_search: step = line_search(f); break;
        case Guess::start_class: step = narrow_by_class(f); break;
        case Guess::done:
            if (re_debug_on(gcb)) [[unlikely]]
                say("%s%s:%s match at offset %ld\n", re_colour(gcb, 4), f.check ? "Guessed" : "Giving up",
                    re_colour(gcb, 5), offset_of(f.s, f.initial_strpos));
            if (data)
                data->check_at = f.check ? f.check_at : nullptr;
            return f.s;
        case Guess::fail_penalty:
            if (sub[RE_SUBSTR_CHECK].substr)
                re_check_credit(sub[RE_SUBSTR_CHECK].substr, 5);
            [[fallthrough]];
        case Guess::fail:
            if (re_debug_on(gcb)) [[unlikely]]
                say("%sMatch rejected by optimizer%s\n", re_colour(gcb, 4), re_colour(gcb, 5));
            return nullptr;
        }
    }
}

// The finder's general steps. They bound themselves by the subject they are
// given; the match that called the finder goes on with its own.
[[gnu::noinline]] const char* guess_general(PERLGCB* gcb, re_compiled* rx, SV* sv, const char* strpos,
                                            const char* strend, uint32_t flags, re_guess_data* data,
                                            re_search_memo* memo = nullptr)
{
    const char* begin = gcb->re_subject_begin;
    const char* end = gcb->re_subject_end;
    const char* s = guess_start(gcb, rx, sv, strpos, strend, flags, data, memo);
    gcb->re_subject_begin = begin;
    gcb->re_subject_end = end;
    return s;
}

}  // namespace

const char* re_guess_start(PERLGCB* gcb, re_compiled* rx, SV* sv, const char* strpos, const char* strend,
                           uint32_t flags, re_guess_data* data)
{
    flags = finder_flags(sv, strend, flags);
    // Guess data of its own for a caller that gives none, so that the
    // check's first place, when the planned cases find it, goes on to the
    // general steps.
    re_guess_data own{nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!data)
        data = &own;
    data->check_first = nullptr;
    const char* answer = nullptr;
    if (re_guess_planned(gcb, rx, sv, strpos, strend, flags, data, &answer))
        return answer;
    return guess_general(gcb, rx, sv, strpos, strend, flags, data);
}

namespace {

// re_guess_start's answer from strpos for the attempts at line starts,
// which ask it from each next line of one subject: its general steps, with
// their searches kept in memo from one call to the next. (The planned
// cases give the general steps' answer, and would search from strpos
// afresh at every call.)
[[gnu::noinline]] const char* guess_next_line(PERLGCB* gcb, re_compiled* rx, SV* sv, const char* strpos,
                                              const char* strend, uint32_t flags, re_search_memo* memo)
{
    re_guess_data own{nullptr, &memo->study_iterator, nullptr, nullptr, nullptr};
    return guess_general(gcb, rx, sv, strpos, strend, finder_flags(sv, strend, flags), &own, memo);
}

}  // namespace

void re_plan_finder(PERLGCB* gcb, re_compiled* rx, bool ranged, re_finder_plan* plan)
{
    *plan = re_finder_plan{};
    re_substr_info* sub = rx->substrings;
    SV* check = sub ? sub[RE_SUBSTR_CHECK].substr : nullptr;
    uint32_t af = rx->analysis_flags;
    if (!check || (af & (REA_UTF8 | REA_GPOS)))
        return;
    SV* anchored = sub[RE_SUBSTR_ANCHORED].substr;
    SV* other = check == anchored ? sub[RE_SUBSTR_FLOATING].substr : anchored;
    ranged = ranged && rx->start_class && !(af & REA_ANCH);
    for (int multiline = 0; multiline < 2; multiline++) {
        // Anchored at the subject's start only (\A, or ^ without /m), with
        // the check at a constant offset: one comparison decides, whatever
        // the other substring.
        bool at_start_only = (af & REA_ANCH) && ((af & REA_SBOL) || ((af & REA_BOL) && !multiline)) &&
                             sub[RE_SUBSTR_CHECK].min_offset == sub[RE_SUBSTR_CHECK].max_offset;
        // Anchored at line starts (^ under the multi-line flag, or a
        // leading .*): the check is searched for from the start.
        bool line_starts = (af & REA_ANCH) && !(af & REA_SBOL) && (!(af & REA_BOL) || multiline);
        uint8_t kind;
        if (at_start_only)
            kind = rx->start_class ? RE_PLAN_NONE : RE_PLAN_AT_START;
        else if (ranged)
            kind = RE_PLAN_RANGED;
        else if (line_starts && !other)
            kind = RE_PLAN_SEARCH;
        else if (af & REA_ANCH)
            kind = other ? RE_PLAN_OTHER : RE_PLAN_NONE;
        else if (rx->start_class)
            kind = other ? RE_PLAN_OTHER : RE_PLAN_CLASS;
        else
            kind = other ? RE_PLAN_OTHER : RE_PLAN_SEARCH;
        plan->kind[multiline] = kind;
    }
    plan->counted = check == sub[RE_SUBSTR_FLOATING].substr;
    plan->begin_test = !(af & REA_IMPLICIT);
    // (A pattern with no anchor has the same kind with the flag off and
    // on.)
    plan->hit_open = (af & REA_ANCH) || plan->kind[0] == RE_PLAN_RANGED || plan->kind[0] == RE_PLAN_CLASS;
    plan->start_shift = sub[RE_SUBSTR_CHECK].min_offset;
    plan->max_offset = sub[RE_SUBSTR_CHECK].max_offset;
    plan->other = other;
    plan->other_byte = -1;
    if (other && !has_tail(other)) {
        int64_t other_len = 0;
        const char* other_text = substr_text(gcb, other, &other_len);
        if (other_len == 1)
            plan->other_byte = static_cast<uint8_t>(other_text[0]);
    }
    if (other)
        plan->other_offset =
            other == anchored ? sub[RE_SUBSTR_ANCHORED].min_offset : sub[RE_SUBSTR_FLOATING].min_offset;
    plan->other_first = other && other == anchored && check == sub[RE_SUBSTR_FLOATING].substr && !has_tail(other) &&
                        !has_tail(check) && !(af & REA_ANCH) && !rx->start_class;
    int64_t len = 0;
    plan->text = substr_text(gcb, check, &len);
    plan->length = static_cast<int32_t>(len);
    plan->tail = has_tail(check);
    int64_t end_shift = static_cast<int64_t>(rx->min_length) - plan->start_shift - len + (has_tail(check) ? 1 : 0);
    plan->end_shift = end_shift < 0 ? 0 : end_shift;
    if (len >= 3 && !plan->tail) {
        int64_t o1 = 0, o2 = 0;
        rare_byte_pair(reinterpret_cast<const uint8_t*>(plan->text), len, nullptr, &o1, &o2);
        plan->plain = search_plain_rare(static_cast<uint8_t>(plan->text[o1]));
        plan->rare_o1 = static_cast<int32_t>(o1);
        plan->rare_o2 = static_cast<int32_t>(o2);
        // boyer_moore_search's cases for such a string, with or without the
        // multi-line flag, all pass it on to its long search.
        plan->long_search = !plan->plain && sv_type(check) == SVt_PVBM && (check->flags & SVf_VALID);
    }
}

// ---- the match driver -------------------------------------------------------------------------

namespace {

// The guard's counter at the start of a match (gcb->re_depth, this
// thread's): its value is returned, and an outermost match of the
// interpreter starts from 0.
int32_t guard_depth_reset(PERLGCB* gcb)
{
    int32_t* depth = gcb->re_depth;
    int32_t before = *depth;
    if (gcb->re_exec_nesting == 0)
        *depth = 0;
    return before;
}

// The pos value of the subject's 'g' magic, or -1.
int64_t pos_of(SV* sv)
{
    if (!sv || sv_type(sv) < SVt_PVMG || !(sv->flags & (SVs_GMG | SVs_SMG | SVs_RMG)))
        return -1;
    for (MAGIC* mg = static_cast<PVMG*>(sv->any)->magic; mg; mg = mg->next)
        if (mg->type == 'g')
            return mg->len;
    return -1;
}

// The next position after s: one byte, or one UTF-8 character.
inline const char* next_char(PERLGCB* gcb, const char* s, bool utf8)
{
    return s + (utf8 ? re_char_skip(gcb, s) : 1);
}

// The attempts of a pattern whose every match holds one literal of a set
// within a window of offsets from its start (re_accel): each hit of a
// literal allows the starts from hit - set_max to hit - set_min, and those
// are tried in turn, none twice. known, when not -1, is the first hit from
// s + set_min, found before the set-up. A byte subject; the trace takes the
// start-class path, whose lines it describes.
[[gnu::always_inline]] inline int32_t try_literal_set(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strend,
                                                     const char* strbeg, int64_t known)
{
    const re_accel* a = rx->accel;
    const int64_t end = strend - strbeg;
    auto try_at = a->lead_alt ? re_try_lead : re_try_at;
    for (;;) {
        int64_t q = known >= 0 ? known : find_literal_set(strbeg, (s - strbeg) + a->set_min, end, a, gcb->fold_table);
        known = -1;
        if (q < 0)
            return 0;
        // Offsets from strbeg: a window may reach back before it.
        int64_t from = q - a->set_max > s - strbeg ? q - a->set_max : s - strbeg;
        const char* p = strbeg + from;
        const char* last = strbeg + (q - a->set_min);
        for (; p <= last; p++)
            if (try_at(gcb, rx, p))
                return 1;
        s = last + 1;
    }
}

// The first place at or after from (no later than strend) where the end
// anchor of type holds, as the matcher tests it: $ and \Z at the end or
// before a newline that ends the subject, under the multi-line flag $ (and
// /m's $ always) before every newline too, \z at the end alone.
const char* end_anchor_from(PERLGCB* gcb, uint8_t type, const char* from, const char* strend)
{
    if (type == RE_MEOL || (type == RE_EOL && gcb->multiline)) {
        const void* nl = std::memchr(from, '\n', static_cast<size_t>(strend - from));
        return nl ? static_cast<const char*>(nl) : strend;
    }
    if (type != RE_EOS && strend > from && strend[-1] == '\n')
        return strend - 1;
    return strend;
}

// The attempts of a pattern that begins with a greedy unbounded repeat of
// a byte class C (re_accel::lead_star; the optimiser's find_lead_star says
// why this is exact). An attempt that fails at p rules out every start up
// to the next byte outside C, so the next one tried is just past it. An
// end anchor after the repeat ([ \t]+$): a match from q holds only bytes
// of C from q to the first place from q + least count where the anchor
// holds, so q is not before the start of the run of C that ends there, and
// starts before it are passed over too. Without it, a pattern with a start
// class begins a match only where the class holds ([0-9]+, or [a-z]*\d):
// the next start is the next such place, found by the start class's scan.
// (A literal after the repeat makes runs before a literal, whose road is
// try_literal_runs.) A byte subject, without the trace.
[[gnu::always_inline]] inline int32_t try_class_runs(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strend,
                                                    const char* strbeg)
{
    const re_accel* a = rx->accel;
    const uint8_t* cls = a->lead_class;
    const char* last = strend - rx->min_length;  // the latest start of any match
    const char* hit = nullptr;  // the end anchor's first place from s + lead_min, once found
    // Where the run of the class that ends at the hit begins, from s on: the
    // first start that can reach the hit through the repeat.
    auto run_start = [&](const char* r) {
        while (r > s && re_bitmap_test(cls, static_cast<uint8_t>(r[-1])))
            r--;
        return r;
    };
    for (;;) {
        if (s > last)
            return 0;
        if (a->lead_end != RE_END) {
            if (!hit || hit - s < a->lead_min) {
                if (strend - s < a->lead_min)
                    return 0;
                hit = end_anchor_from(gcb, a->lead_end, s + a->lead_min, strend);
            }
            s = run_start(hit);
            if (s > last)
                return 0;
        } else if (rx->start_class) {
            // (A start class of ranges whose byte stands at s already, as
            // re_exec's look for it before the set-up leaves it, is not
            // looked for again.)
            if (a->class_ranges.count) {
                if (s >= strend || !byte_in_ranges(static_cast<uint8_t>(*s), &a->class_ranges))
                    s = find_byte_ranges(s, strend, &a->class_ranges, true);
            } else {
                s = re_scan_start_class(gcb, rx, reinterpret_cast<re_program_node*>(rx->start_class), s, strend,
                                        strbeg, 1);
            }
            if (!s || s > last)
                return 0;
        }
        if (re_try_at(gcb, rx, s))
            return 1;
        while (s < strend && re_bitmap_test(cls, static_cast<uint8_t>(*s)))
            s++;
        if (s >= strend)
            return 0;
        s++;
    }
}

// The finder's hit of its check substring, check_at, when it is the first
// hit of the runs' literal from s + run_prefix on: the check is that
// literal, at that least offset, without the tail mark (whose hit is the
// first that can end a match), found by a search that began at or before
// there. Else null.
[[gnu::always_inline]] inline const char* runs_literal_hit(PERLGCB* gcb, re_compiled* rx, const char* s,
                                                          const char* check_at, uint32_t flags)
{
    const re_accel* a = rx->accel;
    SV* check = rx->substrings ? rx->substrings[RE_SUBSTR_CHECK].substr : nullptr;
    if (!check_at || !check || has_tail(check) || (flags & REXEC_STUDIED) ||
        rx->substrings[RE_SUBSTR_CHECK].min_offset != a->run_prefix || check_at < s + a->run_prefix)
        return nullptr;
    int64_t len = 0;
    const char* text = substr_text(gcb, check, &len);
    const re_set_literal& l = a->run_literal;
    return len == l.length && std::memcmp(text, a->text + l.text, static_cast<size_t>(len)) == 0 ? check_at : nullptr;
}

// The attempts of a pattern that begins with runs of byte classes before a
// literal (re_accel's run_ parts; the optimiser's find_literal_runs says
// why this is exact). For each hit of the literal, in turn, the walk back
// over the run of each class gives the window of starts that can reach it,
// and only those are tried: the first one where the leading repeat makes a
// failure there rule out the rest of its run (lead_star), else the places
// where the start class holds, else each. floor is the first start not yet
// tried nor ruled out: a window begins no earlier than the one before it,
// so nothing before the floor is tried again or walked over (a run that
// reaches below it is cut there, and one after the first that goes on
// below it leaves no start at or after it). Each class keeps the run it was
// last walked over, whose bytes are all of the class: a walk that comes to
// it takes its start, so that no byte is walked over twice for one class.
// known_hit, when not -1, is the literal's first hit from s + run_prefix,
// found before the set-up. A byte subject, without the trace.
[[gnu::always_inline]] inline int32_t try_literal_runs(PERLGCB* gcb, re_compiled* rx, const char* s,
                                                      const char* strend, const char* strbeg, const char* check_at,
                                                      uint32_t flags, int64_t known_hit)
{
    const re_accel* a = rx->accel;
    const re_set_literal& lit = a->run_literal;
    const char* const last = strend - rx->min_length;  // the latest start of any match
    const char* floor = s;
    const char* run_lo[RE_RUN_CLASSES];
    const char* run_hi[RE_RUN_CLASSES];
    for (int32_t i = 0; i < a->run_count; i++)
        run_lo[i] = run_hi[i] = strbeg;
    const char* known = known_hit >= 0 ? strbeg + known_hit : runs_literal_hit(gcb, rx, s, check_at, flags);
    const int64_t end = strend - strbeg;
    int64_t from = (s - strbeg) + a->run_prefix;  // where the next hit may stand
    for (;;) {
        if (floor > last)
            return 0;
        int64_t h = known ? known - strbeg : find_accel_literal(strbeg, from, end, a, lit, gcb->fold_table);
        known = nullptr;
        if (h < 0)
            return 0;
        from = h + 1;
        const char* e = strbeg + h;
        if (a->run_after >= 0) {
            const char* after = e + lit.length;
            if ((after < strend && re_is_word(static_cast<uint8_t>(*after))) != (a->run_after == 1))
                continue;
        }
        // The runs from the last class down; e is where the run being
        // walked ends, r where it begins.
        const char* r = e;
        int32_t i = a->run_count - 1;
        for (;; i--) {
            const uint8_t* cls = a->run_class[i];
            r = e;
            if (r > run_lo[i] && r <= run_hi[i]) {
                r = run_lo[i];
            } else {
                while (r > floor && re_bitmap_test(cls, static_cast<uint8_t>(r[-1]))) {
                    if (--r == run_hi[i] && run_lo[i] < r) {
                        r = run_lo[i];
                        break;
                    }
                }
            }
            if (r < floor)
                r = floor;
            run_lo[i] = r;
            run_hi[i] = e;
            if (i == 0)
                break;
            int64_t len = e - r;
            bool below = r == floor && r > strbeg && re_bitmap_test(cls, static_cast<uint8_t>(r[-1]));
            if (below || len < a->run_min[i] || (a->run_max[i] != RE_INFTY && len > a->run_max[i]))
                break;
            e = r;
        }
        if (i > 0)
            continue;  // no start reaches this hit
        // The window: the first run's part is at least its least count and
        // at most its greatest.
        const char* lo = r;
        if (a->run_max[0] != RE_INFTY && e - a->run_max[0] > lo)
            lo = e - a->run_max[0];
        if (lo > last)
            return 0;
        const char* hi = e - a->run_min[0];
        if (hi > last)
            hi = last;
        if (lo > hi)
            continue;
        if (a->lead_star) {
            if (re_try_at(gcb, rx, lo))
                return 1;
        } else if (rx->start_class) {
            if (re_scan_start_class(gcb, rx, reinterpret_cast<re_program_node*>(rx->start_class), lo, hi + 1, strbeg, 0))
                return 1;
        } else {
            for (const char* p = lo; p <= hi; p++)
                if (re_try_at(gcb, rx, p))
                    return 1;
        }
        floor = hi + 1;
        if (from < (floor - strbeg) + a->run_prefix)
            from = (floor - strbeg) + a->run_prefix;
    }
}

// The ways of choosing the attempts' positions (find_match) that hang on
// the pattern alone, for a byte subject without the trace: the one a scan
// takes for each of its matches. general: find_match's tests decide.
enum class Road : uint8_t { general, literal_runs, literal_set, class_runs, start_class };

// The road of the search aids and the start class, where the anchors and
// the substrings left the choice (find_match): the aids' only for a byte
// subject without the trace (not plain(), asked only of a pattern with one).
template <class Plain>
[[gnu::always_inline]] inline Road aids_road(const re_compiled* rx, uint32_t flags, Plain plain)
{
    if (const re_accel* a = rx->accel;
        a && (a->run_count || a->set_count || (a->lead_star && !(flags & REXEC_STUDIED))) && !plain()) {
        if (a->run_count)
            return Road::literal_runs;
        return a->set_count ? Road::literal_set : Road::class_runs;
    }
    return rx->start_class ? Road::start_class : Road::general;
}

// The road that find_match's tests come to wherever the match starts, over
// a byte subject without the trace and with the shortcuts on: general
// where a test hangs on the start (the needed class, the substrings'
// windows) or takes a road of its own (the anchors, \G).
Road fixed_road(const re_compiled* rx, uint32_t flags)
{
    const re_substr_info* sub = rx->substrings;
    if ((rx->accel && rx->accel->need_ranges.count) ||
        (rx->analysis_flags & (REA_BOL | REA_MBOL | REA_SBOL | REA_GPOS)) ||
        (sub && (sub[RE_SUBSTR_ANCHORED].substr || sub[RE_SUBSTR_FLOATING].substr)))
        return Road::general;
    return aids_road(rx, flags, [] { return false; });
}

// In re_compiled::exec_road beside the road: the pattern has nothing to
// look for before the attempts (no check substring, lead search, linear
// road or \G), as a bare scan's has not; none of these comes back once
// gone.
constexpr uint8_t RE_EXEC_BARE = 0x80;

// The same as far as an earlier match found it the pattern's own
// (re_compiled::exec_road: fixed_road without REXEC_STUDIED, or general
// until a match found it). The start class's runs serve an unstudied
// subject alone: over a studied one the general tests choose again.
[[gnu::always_inline]] inline Road road_of(const re_compiled* rx, uint32_t flags)
{
    Road road = static_cast<Road>(rx->exec_road & ~RE_EXEC_BARE);
    if (road == Road::class_runs && (flags & REXEC_STUDIED)) [[unlikely]]
        return Road::general;
    return road;
}

// The attempts where the start class holds, and not where the rest of the
// subject is shorter than the minimum length (a literal start class bounds
// itself by its length). In a scan: a byte subject without the trace.
template <bool scan>
[[gnu::always_inline]] inline int32_t try_start_class(PERLGCB* gcb, re_compiled* rx, const char* s,
                                                      const char* strend, const char* strbeg)
{
    re_program_node* c = reinterpret_cast<re_program_node*>(rx->start_class);
    const char* end = strend;
    if (rx->min_length && re_kind(c) != RE_EXACT)
        end = scan ? strend - (rx->min_length - 1) : hop(gcb, strend, -(rx->min_length - 1));
    const re_accel* a = rx->accel;
    if (a && a->class_ranges.count   ? scan_class_ranges(gcb, rx, s, end, false)
        : a && a->word_start ? scan_word_starts(gcb, rx, s, end, strbeg, false)
                             : re_scan_start_class(gcb, rx, c, s, end, strbeg, 0))
        return 1;
    if (!scan && re_debug_on(gcb)) [[unlikely]]
        say("Contradicts stclass...\n");
    return 0;
}

// The attempts with the shortcuts off (re_shortcuts_off): every position
// from s, one character at a time, up to the end of the subject.
int32_t try_every_position(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strend, bool utf8)
{
    for (;;) {
        if (re_try_at(gcb, rx, s))
            return 1;
        if (s >= strend)
            return 0;
        s = next_char(gcb, s, utf8);
    }
}

// Whether the bytes [s, strend) lack every byte of the class each match
// needs, where the class may refuse them (need_max_length) and the
// caller's test also holds (a byte subject, untraced): then no match
// starts in them.
template <class Also>
[[gnu::always_inline]] inline bool need_absent(const re_compiled* rx, const char* s, const char* strend, Also also)
{
    const re_accel* a = rx->accel;
    return a && a->need_ranges.count && strend - s <= a->need_max_length && also() &&
           find_byte_ranges(s, strend, &a->need_ranges, true) == strend;
}

// The attempts of one match; 1 on success, with the pattern's offsets set
// by the attempt that succeeded. s is the first position worth trying (the
// finder's answer, or the start), startpos the start the caller gave. The
// first way of choosing positions that applies is the only one used: each
// rests on something the optimiser proved about every match.
template <bool scan>
[[gnu::always_inline]] inline int32_t find_match(PERLGCB* gcb, re_compiled* rx, const char* s, const char* startpos,
                                                 const char* strend, const char* strbeg, SV* sv, uint32_t flags,
                                                 const char* check_at, Road road, int64_t lead_hit)
{
    // A scan's matches are of bytes, with the shortcuts on and without the
    // trace (re_scan_begin), and its road is known (fixed_road).
    const bool utf8 = !scan && re_utf8_mode(gcb);
    auto tracing = [gcb] { return !scan && re_debug_on(gcb); };
    // (Read once past the road's test, which the road does not need.)
    re_substr_info* sub = nullptr;
    int32_t minlen = 0;
    SV* anchored = nullptr;
    SV* floating = nullptr;
    // Where the linear road found the leftmost start, the one try there
    // answers (should it not, which it cannot, the attempts from there
    // would).
    if ((flags & REXEC_ROAD_AT) && re_try_at(gcb, rx, s))
        return 1;
    // The tests that choose the positions by where the match starts, the
    // anchors and the substrings, which a road that the pattern alone
    // decides passes.
    if (road != Road::general)
        goto take_road;
    sub = rx->substrings;
    minlen = rx->min_length;
    anchored = sub[RE_SUBSTR_ANCHORED].substr;
    floating = sub[RE_SUBSTR_FLOATING].substr;
    if (!scan && re_shortcuts_off(gcb))
        return try_every_position(gcb, rx, s, strend, utf8);
    // Every match holds a byte of this class at or after its start.
    if (need_absent(rx, s, strend, [&] { return !utf8 && !tracing(); }))
        return 0;

    if (rx->analysis_flags & (REA_BOL | REA_MBOL | REA_SBOL)) {
        // Anchored at a beginning: the start, and after newlines when
        // allowed (/m, ^ under /m, or a leading .* that can only have
        // stopped at a newline). A line start needs room for the minimum
        // length before the end: the newline before it lies before end. A
        // match of no length may start at the very end, after a final
        // newline.
        if (s == startpos && re_try_at(gcb, rx, startpos))
            return 1;
        if (gcb->multiline || (rx->analysis_flags & (REA_IMPLICIT | REA_MBOL))) {
            const char* end = minlen ? hop(gcb, strend, -(minlen - 1)) - 1 : strend;
            if (sub[RE_SUBSTR_CHECK].substr) {
                // The finder, which knows the line starts under /m, picks
                // each next candidate; without it every position is one.
                if (s != startpos && re_try_at(gcb, rx, s))
                    return 1;
                // (Its searches are kept from one line to the next: each
                // reads on from where the last one stopped.)
                re_search_memo memo{};
                for (;;) {
                    if (s >= end)
                        return 0;
                    if (rx->analysis_flags & REA_USE_GUESS) {
                        s = guess_next_line(gcb, rx, sv, s + 1, strend, flags, &memo);
                        if (!s)
                            return 0;
                    } else
                        s++;
                    if (re_try_at(gcb, rx, s))
                        return 1;
                }
            }
            // The finder did not run: the line starts are found by hand, the
            // byte before s included (s itself may be one).
            if (s > startpos)
                s--;
            while (s < end) {
                if (*s++ == '\n' && re_try_at(gcb, rx, s))
                    return 1;
            }
        }
        return 0;
    }
    // Anchored at \G: pos is the one place a match may start.
    if (rx->analysis_flags & REA_GPOS)
        return re_try_at(gcb, rx, gcb->re_g_anchor);

    if (anchored && (rx->analysis_flags & REA_SKIP)) {
        // /x+whatever/: one attempt per run of x, at its start; an attempt
        // later in the run would only find a shorter x+.
        int64_t alen = 0;
        char ch = substr_text(gcb, anchored, &alen)[0];
        bool seen = false;
        while (s < strend) {
            if (*s == ch) {
                seen = true;
                if (re_try_at(gcb, rx, s))
                    return 1;
                s = next_char(gcb, s, utf8);
                while (s < strend && *s == ch)
                    s = next_char(gcb, s, utf8);
            }
            if (s < strend)
                s = next_char(gcb, s, utf8);
        }
        if (!seen && tracing()) [[unlikely]]
            say("Did not find anchored character...\n");
        return 0;
    }
    if (anchored || (floating && sub[RE_SUBSTR_FLOATING].max_offset < strend - s)) {
        // A substring at a bounded offset: each hit h allows the starts from
        // h - back_max to h - back_min, and those are tried in turn. last1 is
        // the last start already covered, so overlapping windows of nearby
        // hits try no start twice. A floating substring whose window is as
        // wide as the rest of the subject would narrow nothing.
        SV* must = anchored ? anchored : floating;
        int32_t back_max = anchored ? sub[RE_SUBSTR_ANCHORED].min_offset : sub[RE_SUBSTR_FLOATING].max_offset;
        int32_t back_min = anchored ? sub[RE_SUBSTR_ANCHORED].min_offset : sub[RE_SUBSTR_FLOATING].min_offset;
        const char* last = hop(gcb, strend, -static_cast<int32_t>(char_len(gcb, must) - (has_tail(must) ? 1 : 0) + back_min));
        const char* last1 = s > strbeg ? hop(gcb, s, -1) : s - 1;
        int32_t iterator = -1;
        bool seen = false;
        while (s <= last) {
            const char* h;
            if (study_search(flags, must))
                h = study_find_first(gcb, sv, must, static_cast<int32_t>(hop(gcb, s, back_min) - strbeg), 0,
                                     &iterator);
            else {
                const char* from = hop(gcb, s, back_min);
                // The finder found the check substring right there: the
                // search would only find it again.
                if (from == check_at && must == sub[RE_SUBSTR_CHECK].substr && !has_tail(must))
                    h = from;
                else
                    h = from <= strend ? search_prepared(gcb, from, strend, must) : nullptr;
            }
            if (!h)
                break;
            seen = true;
            s = h;
            if (hop(gcb, s, -back_max) > last1) {
                last1 = hop(gcb, s, -back_min);
                s = hop(gcb, s, -back_max);
            } else {
                const char* t = last1 >= strbeg ? hop(gcb, last1, 1) : last1 + 1;
                last1 = hop(gcb, s, -back_min);
                s = t;
            }
            while (s <= last1) {
                if (re_try_at(gcb, rx, s))
                    return 1;
                s = next_char(gcb, s, utf8);
            }
        }
        if (!seen && tracing()) [[unlikely]]
            say_substr(gcb, "Did not find", anchored ? "anchored" : "floating", must, "...\n");
        return 0;
    }
    road = aids_road(rx, flags, [&] { return utf8 || tracing(); });
    // No test above hung on where the match starts: the road is the
    // pattern's own, which the next match of bytes, untraced, takes at once
    // (a road of the start class's runs only over an unstudied subject).
    // (No anchored substring nor floating one here: no check substring.)
    // The general road leaves nothing to keep: its matches come here each
    // time, and test no more.
    if (!scan && road != Road::general && !floating && !(rx->accel && rx->accel->need_ranges.count) && !utf8 &&
        !tracing() && !(flags & REXEC_STUDIED)) {
        const bool bare = !(rx->accel && rx->accel->lead_search) &&
                          !(rx->analysis_flags & (REA_ROAD | REA_GPOS_SEEN));
        rx->exec_road = static_cast<uint8_t>(static_cast<uint8_t>(road) | (bare ? RE_EXEC_BARE : 0));
    }
take_road:
    switch (road) {
    case Road::literal_runs: return try_literal_runs(gcb, rx, s, strend, strbeg, check_at, flags, lead_hit);
    case Road::literal_set: return try_literal_set(gcb, rx, s, strend, strbeg, lead_hit);
    case Road::class_runs: return try_class_runs(gcb, rx, s, strend, strbeg);
    case Road::start_class: return try_start_class<scan>(gcb, rx, s, strend, strbeg);
    case Road::general: break;
    }
    // Every position, up to the last one that leaves room for a match.
    int64_t dontbother = 0;
    if (floating) {
        // Matches cannot start after the last occurrence of the floating
        // substring; a studied subject tells it from its tables, or the
        // finder left it in re_last_position.
        const char* last = nullptr;
        if (study_search(flags, floating)) {
            int32_t iterator = -1;
            last = study_find(gcb, sv, floating, static_cast<int32_t>(s - strbeg), 0, &iterator, 1);
            if (!last)
                last = gcb->re_last_position;
        } else {
            int64_t len = 0;
            const char* little = substr_text(gcb, floating, &len);
            bool find_last = true;
            if (has_tail(floating)) {
                // The tail-marked substring stands at the very end, or
                // before a final newline; under /m only a search can say.
                find_last = false;
                if (strend - s >= len - 1 && std::memcmp(strend - len + 1, little, static_cast<size_t>(len - 1)) == 0)
                    last = strend - len + 1;
                else if (!gcb->multiline)
                    last = strend - s >= len && std::memcmp(strend - len, little, static_cast<size_t>(len)) == 0
                               ? strend - len
                               : nullptr;
                else
                    find_last = true;
            }
            if (find_last)
                last = len ? mem_find_last(gcb, s, strend, little, little + len) : strend;
        }
        if (!last) {
            if (tracing()) [[unlikely]]
                say("%sCan't trim the tail, match fails (should not happen)%s\n", re_colour(gcb, 4), re_colour(gcb, 5));
            return 0;
        }
        dontbother = (strend - last) + sub[RE_SUBSTR_FLOATING].min_offset;
    }
    if (minlen && dontbother < minlen)
        dontbother = minlen - 1;
    const char* stop = strend - dontbother;
    for (;;) {
        if (re_try_at(gcb, rx, s))
            return 1;
        if (s >= stop)
            return 0;
        s = next_char(gcb, s, utf8);
    }
}

// Every way to no match ends here, with its trace line.
int32_t no_match(PERLGCB* gcb)
{
    if (re_debug_on(gcb)) {
        if (!gcb->re_colours_set)
            re_init_colors(gcb);
        say("%sMatch failed%s\n", gcb->re_colours[4], gcb->re_colours[5]);
    }
    return 0;
}


// What a match leaves in the pattern beside its offsets: whether it ran a
// locale-dependent test, and the subject [strbeg, strend) its offsets
// refer to, held by the value sv (or by none), and whether that subject is
// UTF-8 text (utf8_text), whose offsets the match variables read as bytes
// of characters. In place: the subject is the value's buffer; never
// allocates.
void record_match_in_place(PERLGCB* gcb, re_compiled* rx, const char* strbeg, const char* strend, SV* sv,
                           uint32_t flags, bool utf8_text)
{
    // (The flags worked out whole, then stored once.)
    uint32_t af = rx->analysis_flags & ~REA_TAINTED;
    // A match that ran a locale-dependent test says so to the pattern ops.
    if (gcb->re_match_flags & RF_TAINTED)
        af |= REA_TAINTED;
    // The groups' offsets are read later against the recorded subject: a
    // private copy survives changes to the caller's string; without one
    // the subject is the value's buffer for as long as the value holds it
    // (re_subject_text).
    if (!(flags & REXEC_NOT_FIRST)) {
        if (af & REA_COPY_DONE)
            pool_free(gcb, rx->subject_copy);
        af &= ~(REA_COPY_DONE | REA_COPY_SAVED | REA_UTF8_TEXT | REA_COPY_KEPT);
        if (utf8_text)
            af |= REA_UTF8_TEXT;
        rx->subject_copy = const_cast<char*>(strbeg);
        rx->subject_copy_length = static_cast<int32_t>(strend - strbeg);
        rx->subject_value = sv;
    }
    rx->analysis_flags = af;
}

// The same, the subject copied into the pattern's own buffer for
// REXEC_COPY.
void record_match(PERLGCB* gcb, re_compiled* rx, const char* strbeg, const char* strend, SV* sv, uint32_t flags,
                  bool utf8_text)
{
    record_match_in_place(gcb, rx, strbeg, strend, sv, flags, utf8_text);
    // Should the copy fail, the record names the value's buffer, as for a
    // caller that keeps none.
    if ((flags & REXEC_COPY) && !(flags & REXEC_NOT_FIRST)) {
        rx->subject_copy = pool_strndup(gcb, strbeg, rx->subject_copy_length);
        rx->analysis_flags |= REA_COPY_DONE;
        rx->subject_value = nullptr;
        // Counts go on from a place in a copy only (match_length): a new
        // copy starts them afresh.
        rx->known_bytes = 0;
        rx->known_chars = 0;
    }
}

// Where the linear road leaves a match (match_set_up).
enum class RoadStart : uint8_t {
    none,   // no match
    taken,  // the match found is recorded whole
    at,     // the leftmost match starts at *s: the one attempt there
    open,   // the road cannot say: the finder's steps and the attempts
};

// Records [at, stop) as the whole match the linear road found: group 0 and
// no other, as a match taken from the finder is; the match ran no
// locale-dependent test.
[[gnu::noinline]] void take_road_match(PERLGCB* gcb, re_compiled* rx, const char* at, const char* stop,
                                       const char* strbeg, const char* strend, SV* sv, uint32_t flags)
{
    rx->start_offsets[0] = static_cast<int32_t>(at - strbeg);
    rx->end_offsets[0] = static_cast<int32_t>(stop - strbeg);
    rx->last_group = 0;
    rx->last_closed_group = 0;
    gcb->re_input = stop;
    gcb->re_match_flags = 0;
    record_match(gcb, rx, strbeg, strend, sv, flags, false);
}

// The linear road from *s, where the match may end anywhere (may_end): no
// match, or where the leftmost one starts. A caller that reads the whole
// match alone, and a pattern with no group but it, take the match as found
// (the road ends it where the attempt would); any other has the one
// attempt at its start, which sets the groups. Before the set-up, which a
// match the road answers needs none of.
[[gnu::always_inline]] inline RoadStart road_start(PERLGCB* gcb, re_compiled* rx, const char** s, const char* strbeg,
                                                   const char* strend, SV* sv, uint32_t flags, bool may_end,
                                                   bool check_seen)
{
    if (re_shortcuts_off(gcb) || re_debug_on(gcb) || !may_end)
        return RoadStart::open;
    const char* at = nullptr;
    const char* stop = nullptr;
    re_road_answer answer = re_road_find(gcb, rx, *s, strbeg, strend, &at, &stop, check_seen);
    if (answer == re_road_answer::none)
        return RoadStart::none;
    if (answer == re_road_answer::unknown)
        return RoadStart::open;
    if ((flags & REXEC_START_ONLY) || rx->group_count == 0) {
        take_road_match(gcb, rx, at, stop, strbeg, strend, sv, flags);
        return RoadStart::taken;
    }
    *s = at;
    return RoadStart::at;
}

// The attempts of a match inside a match, or of one whose attempts may run
// program code, under an environment of their own, so that every way out
// of the match (a guard trip, an error of code the matcher calls) gives
// the nesting counter and the backtracking stack back. Out of line: the
// outermost matches of bytes (match_set_up) run theirs bare.
template <bool set_up>
[[gnu::noinline]] int32_t attempts_guarded(PERLGCB* gcb, re_compiled* rx, const char* s, const char* start_arg,
                                           const char* strend, const char* strbeg, SV* sv, uint32_t flags,
                                           const char* check_at, Road road, int64_t lead_hit, int64_t budget)
{
    int32_t depth_before = guard_depth_reset(gcb);
    int32_t bt_before = gcb->re_bt_ix;
    // A match inside a match has a budget of its own; the outer one goes
    // on with what it had left.
    int64_t work_before = gcb->re_work_left;
    gcb->re_work_left = budget;
    gcb->re_exec_nesting++;
    // The code the attempts run through the Unicode tables finds the
    // subject value here, and the enclosing match's again once they end,
    // whichever way (swash_fetch).
    SV* subject_before = gcb->re_subject_in_use;
    gcb->re_subject_in_use = sv;
    hold_pattern(rx);
    int32_t found = 0;
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, [&] {
        found = find_match<set_up>(gcb, rx, s, start_arg, strend, strbeg, sv, flags, check_at, road, lead_hit);
    });
    gcb->re_exec_nesting--;
    gcb->re_subject_in_use = subject_before;
    gcb->re_work_left = work_before;
    *gcb->re_depth = depth_before;
    gcb->re_bt_ix = bt_before;
    release_pattern(gcb, rx);
    if (code) {
        if (code == JUMP_GUARD && gcb->errno_cell == GUARD_ERRNO_MARK)
            gcb->errno_cell = 0;  // the guard's mark has done its work
        jump_pass_on(gcb, code);
    }
    return found;
}

// What a match sets up that no later match of a scan over the same subject
// changes (re_scan_begin): the pattern's fields of the matcher, the
// subject's, and this thread's guard counter and stack floor.
[[gnu::always_inline]] inline void set_up_pattern(PERLGCB* gcb, re_compiled* rx)
{
    gcb->re_pattern_text = rx->pattern_text;
    gcb->re_program = reinterpret_cast<re_program_node*>(rx->program);
    gcb->re_group_count = rx->group_count;
    gcb->re_data = rx->data;
    gcb->re_pattern = rx;
}

[[gnu::always_inline]] inline void set_up_subject(PERLGCB* gcb, const char* strbeg, const char* strend, SV* sv)
{
    gcb->re_subject_begin = strbeg;
    gcb->re_subject = sv;
    gcb->re_subject_end = strend;
}

[[gnu::always_inline]] inline void set_up_thread(PERLGCB* gcb, uint32_t flags)
{
    if (!(flags & REXEC_THREAD_SET)) {
        // The thread's record keeps its guard counter once looked up. The
        // matcher's depth is bounded by the native stack of the thread it
        // runs on, which need not be the one that made the interpreter.
        host_thread_state* thread = host_thread();
        gcb->re_depth = re_thread_depth(thread);
        gcb->stack_floor = prx_stack_floor(thread);
    }
    // A match begun with the stack at or near its floor (the code that
    // called it nested that deep) is refused as every other deep nesting
    // is, with an error an eval traps: the guard's stop, which its first
    // activations would take, is for what the match itself costs.
    stack_check(gcb, RE_STACK_HEADROOM);
}

// The study tables serve the studied value's own string alone: the flags
// without REXEC_STUDIED where they do not describe the subject.
[[gnu::always_inline]] inline uint32_t studied_only_where_fit(uint32_t flags, SV* sv, const char* strbeg,
                                                              const char* strend)
{
    if ((flags & REXEC_STUDIED) && !(study_tables_fit(sv, strend) && sv_pv(sv) == strbeg))
        flags &= ~static_cast<uint32_t>(REXEC_STUDIED);
    return flags;
}

// One match over [start_arg, strend) of the subject [strbeg, strend), held
// by sv: the finder, the attempts under the guard's environment, the
// record; the one body of exec_same_form and re_scan_match. The pos of \G
// is *pos when given (-1: none), else the subject value's. With set_up a
// scan has set up the pattern's, the subject's and the thread's fields and
// fitted the flags to the study tables (re_scan_begin); otherwise they are
// set here, the thread's only once the finder has not ruled the match out.
template <bool set_up, bool bare = false>
[[gnu::always_inline]] inline int32_t match_set_up(PERLGCB* gcb, re_compiled* rx, const char* start_arg,
                                                   const char* strend, const char* strbeg, int32_t min_end, SV* sv,
                                                   const int64_t* pos, uint32_t flags, Road road = Road::general)
{
    // A scan's matches are of bytes, with the shortcuts on and without the
    // trace (re_scan_begin).
    auto shortcuts_off = [gcb] { return !set_up && re_shortcuts_off(gcb); };
    auto tracing = [gcb] { return !set_up && re_debug_on(gcb); };
    auto utf8_pattern = [rx] { return !set_up && (rx->analysis_flags & REA_UTF8); };
    gcb->re_current_repeat = nullptr;
    if (!set_up) {
        gcb->re_pattern_text = rx ? rx->pattern_text : nullptr;
        if (!rx || !start_arg)
            fatal_error(gcb, "NULL regexp parameter");
        set_up_pattern(gcb, rx);
    }
    // With the shortcuts off nothing is ruled out before the attempts.
    if (strend - start_arg < rx->min_length && !shortcuts_off())
        return no_match(gcb);
    if (!set_up && reinterpret_cast<const uint8_t*>(rx->program)[0] != RE_MAGIC)
        fatal_error(gcb, "corrupted regexp program");
    const char* s = start_arg;
    // The finder runs here unless the caller ran it already. Its planned
    // cases come first, before the set-up that only the attempts and the
    // general steps read: where the plan is one search, a match that
    // cannot be is over after that search alone.
    // What is left of the finder: nothing (a caller ran it, there is no
    // check substring, or the linear road found the start), its general
    // steps, or nothing but the test of a whole match at its answer.
    enum class Finder : uint8_t { none, general, answered };
    Finder finder = Finder::none;
    // Where the finder found the check substring. Where the planned cases
    // found it and left the start to the general steps, its first place,
    // which the general steps take rather than search again (s does not
    // move between the two: the linear road moves it only where it takes
    // the start from them, and \G only for a pattern anchored there, which
    // has no plan).
    const char* check_at = nullptr;
    int64_t lead_hit = -1;  // the first hit of a literal set or the runs' literal from s, when looked for
    if (!set_up)
        flags = studied_only_where_fit(flags, sv, strbeg, strend);
    // The finder's cells start afresh for each match: the walk of the study
    // tables from their first entry, and no last place of the floating
    // substring (a caller that ran the finder itself leaves none).
    gcb->re_last_position = nullptr;
    gcb->re_study_iterator = -1;
    // A scan's pattern with nothing to look for before the attempts (no
    // check substring, no lead search, no linear road and no \G,
    // re_scan_begin) goes straight to them.
    if constexpr (set_up && bare)
        goto set_up_attempts;
    // So does a match of a pattern that an earlier one found so.
    if (!set_up && (rx->exec_road & RE_EXEC_BARE))
        goto set_up_attempts;
    // (The road of most patterns, laid out first, with the check's search
    // in line.)
    if (!(flags & REXEC_CHECKED) && rx->substrings && rx->substrings[RE_SUBSTR_CHECK].substr &&
        !shortcuts_off()) [[likely]] {
        finder = Finder::general;
        re_guess_data d{&gcb->re_last_position, &gcb->re_study_iterator, strbeg, nullptr, nullptr};
        const char* answer = nullptr;
        if (re_guess_planned(gcb, rx, sv, s, strend, flags, &d, &answer)) {
            if (!answer)
                return no_match(gcb);
            s = answer;
            check_at = d.check_at;
            finder = Finder::answered;
        } else {
            check_at = d.check_first;
        }
    } else if (const re_accel* a = rx->accel; a && a->lead_search && !shortcuts_off() && !tracing()) {
        if (a->ranged_lead || a->folded_lead) {
            // Every match begins with a byte of the start class: its first
            // place (by the byte pair of a case-blind literal, or sixteen
            // bytes at a time for a few ranges) rules out every start before
            // it, and without one the match, before the set-up.
            if (a->ranged_lead) {
                s = re_ranged_lead_from(rx, s, strend);
                if (!s)
                    return no_match(gcb);
            } else {
                s = re_scan_start_class(gcb, rx, reinterpret_cast<re_program_node*>(rx->start_class), s, strend,
                                        strbeg, 1);
                if (!s)
                    return no_match(gcb);
            }
        } else {
            // Every match holds the literal of its runs before a literal past
            // the runs' least counts from its start, or a literal of its set
            // within the set's window: without one past s, the match is over
            // before the set-up; its first hit saves the attempts' road the
            // search.
            const int64_t end = strend - strbeg;
            lead_hit = a->run_count ? find_accel_literal(strbeg, (s - strbeg) + a->run_prefix, end, a,
                                                         a->run_literal, gcb->fold_table)
                                    : find_literal_set(strbeg, (s - strbeg) + a->set_min, end, a, gcb->fold_table);
            if (lead_hit < 0)
                return no_match(gcb);
        }
    }
    // The linear road (prxredfa.h), where the compile chose it, in place of
    // the finder's general steps, and \G, which no pattern with the road
    // has: one test of the pattern's flags for both.
    if (const uint32_t af = rx->analysis_flags; af & (REA_ROAD | REA_GPOS_SEEN)) [[unlikely]] {
        if (af & REA_ROAD) {
            switch (road_start(gcb, rx, &s, strbeg, strend, sv, flags, s - start_arg >= min_end,
                               finder == Finder::answered)) {
            case RoadStart::none:
                return no_match(gcb);
            case RoadStart::taken:
                return 1;
            case RoadStart::at:
                flags |= REXEC_ROAD_AT;
                finder = Finder::none;
                lead_hit = -1;
                break;
            case RoadStart::open:
                break;
            }
        }
        // (No pattern with \G has the road; one made to take it leaves the
        // match open, and the anchor is set all the same.)
        if (af & REA_GPOS_SEEN) {
            // \G is the subject's pos, or its beginning when it has none; a
            // caller that ignores pos makes it the start.
            if (flags & REXEC_IGNORE_POS)
                gcb->re_g_anchor = start_arg;
            else if (int64_t at = pos ? *pos : pos_of(sv); at >= 0)
                gcb->re_g_anchor = strbeg + at;
            else
                gcb->re_g_anchor = strbeg;
            // A pattern anchored at \G is tried there only, never before
            // start.
            if ((af & REA_GPOS) && !shortcuts_off()) {
                if (s > gcb->re_g_anchor)
                    return no_match(gcb);
                s = gcb->re_g_anchor;
                lead_hit = -1;
            }
        }
    }
set_up_attempts:
    __attribute__((unused));
    gcb->re_match_flags = 0;
    gcb->re_eval_set = 0;
    gcb->re_max_iterations = 0;
    if (utf8_pattern())
        gcb->re_match_flags |= RF_UTF8;
    if (!set_up)
        set_up_subject(gcb, strbeg, strend, sv);
    gcb->re_search_start = start_arg;
    gcb->re_till = start_arg + min_end;  // split and s///g pass 1: an empty match at the start would not move them
    // In a UTF-8 subject the minimum end is a whole character: a match that
    // must move on (split, //g after an empty match) never ends between the
    // bytes of one character.
    if (min_end > 0 && utf8_pattern())
        while (gcb->re_till < strend && (static_cast<uint8_t>(*gcb->re_till) & 0xC0) == 0x80)
            gcb->re_till++;
    // The finder's general steps where the planned cases left the answer
    // open (from where they left it, as re_guess_start goes on). Its answer
    // is final when none; otherwise it is the first position worth trying.
    if (finder != Finder::none) {
        if (finder == Finder::general) {
            re_guess_data d{&gcb->re_last_position, &gcb->re_study_iterator, strbeg, nullptr, check_at};
            s = guess_general(gcb, rx, sv, s, strend, flags, &d);
            if (!s)
                return no_match(gcb);
            check_at = d.check_at;
        }
        gcb->re_subject_end = strend;
        gcb->re_subject_begin = strbeg;
        if (check_at == s && re_check_is_whole_match(gcb, rx, flags, s, gcb->re_till)) {
            re_take_whole_match(gcb, rx, s, strbeg, strend, flags);
            return 1;
        }
    }
    // What only the attempts need, set once the finder has not ruled the
    // match out.
    gcb->re_call_frame = nullptr;
    if (!set_up)
        set_up_thread(gcb, flags);
    if (tracing()) {
        if (!gcb->re_colours_set)
            re_init_colors(gcb);
        int64_t left = strend - start_arg;
        say("%sMatching REx%s `%s%.60s%s%s' against `%s%.*s%s%s'\n", gcb->re_colours[4], gcb->re_colours[5],
            gcb->re_colours[0], rx->pattern_text, gcb->re_colours[1], rx->pattern_length > 60 ? "..." : "",
            gcb->re_colours[0], static_cast<int>(left > 60 ? 60 : left), start_arg, gcb->re_colours[1],
            left > 60 ? "..." : "");
    }

    int32_t found = 0;
    const int64_t budget = RE_WORK_BASE + RE_WORK_PER_BYTE * static_cast<int64_t>(strend - strbeg);
    // A match of bytes, untraced and with the shortcuts on, takes the road
    // its pattern alone decides, where there is one, as a scan's do.
    if (!set_up && !utf8_pattern() && !tracing() && !shortcuts_off())
        road = road_of(rx, flags);
    if (!utf8_pattern() && !tracing() && gcb->re_exec_nesting == 0) [[likely]] {
        // Attempts that run no program code (of bytes, without the trace:
        // no Unicode table is loaded, and the recursion warning lies past
        // the depth guard), in a match that no other encloses: no code can
        // start another match while they run, and none is under way to be
        // given its state back. They run without an environment of their
        // own: a way out of them (a guard trip, no memory) leaves the
        // guard's counter, the budget and the backtracking stack as it
        // finds them, and the next outermost match starts them afresh.
        *gcb->re_depth = 0;
        gcb->re_bt_ix = 0;
        gcb->re_work_left = budget;
        found = find_match<set_up>(gcb, rx, s, start_arg, strend, strbeg, sv, flags, check_at, road, lead_hit);
        // What a success left on the backtracking stack is dropped.
        gcb->re_bt_ix = 0;
    } else {
        found = attempts_guarded<set_up>(gcb, rx, s, start_arg, strend, strbeg, sv, flags, check_at, road, lead_hit,
                                         budget);
    }
    if (!found)
        return no_match(gcb);
    // The attempts wrote the spare groups: the match's become the pattern's.
    std::swap(rx->start_offsets, rx->spare_starts);
    std::swap(rx->end_offsets, rx->spare_ends);
    rx->last_group = rx->spare_last_group;
    record_match(gcb, rx, strbeg, strend, sv, flags, utf8_pattern());
    return 1;
}

// re_exec over a subject of the pattern's own form (both bytes, or both
// UTF-8 text). (Its arguments stand where re_exec's do, so that re_exec
// hands them on as they are.)
int32_t exec_same_form(PERLGCB* gcb, re_compiled* rx, const char* start_arg, const char* strend, const char* strbeg,
                       int32_t min_end, SV* sv, const int64_t* pos, uint32_t flags)
{
    return match_set_up<false>(gcb, rx, start_arg, strend, strbeg, min_end, sv, pos, flags);
}

// ---- subjects of the other form --------------------------------------------------------
//
// A match counts characters whenever its pattern or its subject is UTF-8
// text: a byte pattern's bytes above 0x7F stand for the Latin-1 characters
// they name, and so do a byte string's. The matcher itself only ever runs
// a pattern over text of its own form, so the other two cases are made
// into that one. Either way the pattern's offsets and recorded subject end
// up as those of a match over the caller's subject, in its own units, and
// REA_UTF8_TEXT says whether that subject is UTF-8 text.

// Whether the subject that the value sv holds is of the other form than
// the pattern: UTF-8 text when the value is flagged so outside `use
// bytes`, else bytes. Without a value the subject is of the pattern's form.
inline bool of_other_form(PERLGCB* gcb, const re_compiled* rx, const SV* sv)
{
    if (!sv)
        return false;
    const bool utf8_pattern = rx->analysis_flags & REA_UTF8;
    if (!(sv->flags & SVf_UTF8)) [[likely]]
        return utf8_pattern;
    const bool bytes = gcb->current_statement && (gcb->current_statement->op.op_private & HINT_BYTES);
    return bytes == utf8_pattern;
}

// The pattern's side record, made on first need.
re_mixed* mixed_of(PERLGCB* gcb, re_compiled* rx)
{
    if (!rx->mixed) {
        auto* m = static_cast<re_mixed*>(pool_malloc(gcb, sizeof(re_mixed)));
        std::memset(m, 0, sizeof *m);
        rx->mixed = m;
    }
    return rx->mixed;
}

// The UTF-8 twin of a byte pattern: its text's UTF-8 form, compiled under
// the flags the pattern's compile began with. Compiled once and kept with
// the pattern. The pattern's compile has given its warnings already: the
// twin's would say the same again, so the statement's warnings are off
// meanwhile, and come back whichever way the compile ends.
re_compiled* utf8_twin(PERLGCB* gcb, re_compiled* rx)
{
    if (rx->mixed && rx->mixed->twin)
        return rx->mixed->twin;
    re_mixed* m = mixed_of(gcb, rx);
    const char* text = rx->pattern_text;
    const char* end = text + (rx->pattern_length > 0 ? rx->pattern_length : 0);
    op_pattern pm{};
    pm.op_pmflags = static_cast<uint16_t>(rx->compile_flags);
    // The warnings come back through a scope of the compile's own: a die
    // out of the compile (a table it loads that cannot be found) may free
    // the statement as it unwinds its eval, after this scope's entry. With
    // no statement (the engine run alone) there are no warnings to turn off.
    COP* cop = gcb->current_statement;
    re_compiled* twin = nullptr;
    if (cop) {
        re_door.scope_enter(gcb);
        re_door.save_ptr(gcb, reinterpret_cast<void**>(&cop->cop_warnings));
        cop->cop_warnings = reinterpret_cast<SV*>(WARNINGS_NONE);
        twin = re_compile_utf8_form(gcb, text, end, &pm);
        RUNS(re_door.scope_leave(gcb));
    } else {
        twin = re_compile_utf8_form(gcb, text, end, &pm);
    }
    if (!twin)
        fatal_error(gcb, "panic: re_exec: the UTF-8 form of /%s/ did not compile", rx->pattern_text);
    m->twin = twin;
    return twin;
}

// A byte pattern over UTF-8 text: its twin runs, and the match's offsets
// (bytes of the UTF-8 subject, as for a UTF-8 pattern) become the pattern's,
// with the subject recorded as re_exec records it. The caller ran no finder
// for a subject of the other form: the twin's own runs.
[[gnu::noinline, gnu::cold]] int32_t exec_twin(PERLGCB* gcb, re_compiled* rx, const char* start,
                                               const char* strend, const char* strbeg, int32_t min_end, SV* sv,
                                               uint32_t flags)
{
    re_compiled* twin = utf8_twin(gcb, rx);
    uint32_t own = (flags & ~(REXEC_COPY | REXEC_CHECKED)) | REXEC_NOT_FIRST;
    // The twin's match holds the twin; this pattern, which owns it and
    // takes its offsets, is held here.
    hold_pattern(rx);
    int32_t found = 0;
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, [&] {
        found = exec_same_form(gcb, twin, start, strend, strbeg, min_end, sv, nullptr, own);
    });
    release_pattern(gcb, rx);
    if (code)
        jump_pass_on(gcb, code);
    if (!found)
        return 0;
    uint32_t groups = std::min(rx->group_count, twin->group_count);
    for (uint32_t i = 0; i <= groups; i++) {
        rx->start_offsets[i] = twin->start_offsets[i];
        rx->end_offsets[i] = twin->end_offsets[i];
    }
    rx->last_group = std::min(twin->last_group, groups);
    rx->last_closed_group = std::min(twin->last_closed_group, groups);
    record_match(gcb, rx, strbeg, strend, sv, flags, true);
    return 1;
}

// The byte offset in the copy of character ci of the source, from the mark,
// which moves there.
int64_t copy_offset(re_mixed* m, int64_t ci)
{
    const uint8_t* src = reinterpret_cast<const uint8_t*>(m->source);
    int64_t c = m->mark_char;
    int64_t b = m->mark_byte;
    for (; c < ci; c++)
        b += src[c] >= 0x80 ? 2 : 1;
    while (c > ci) {
        c--;
        b -= src[c] >= 0x80 ? 2 : 1;
    }
    m->mark_char = c;
    m->mark_byte = b;
    return b;
}

// The character index in the source of the character that begins at byte
// offset bo of the copy, from the mark.
int64_t source_index(const re_mixed* m, int64_t bo)
{
    const uint8_t* src = reinterpret_cast<const uint8_t*>(m->source);
    int64_t c = m->mark_char;
    int64_t b = m->mark_byte;
    while (b < bo)
        b += src[c++] >= 0x80 ? 2 : 1;
    while (b > bo)
        b -= src[--c] >= 0x80 ? 2 : 1;
    return c;
}

// Readies the copy of the byte subject [strbeg, strend), held by sv: kept
// from the last match of the series when this is a later one of it over the
// same subject, else made anew.
void ready_copy(PERLGCB* gcb, re_mixed* m, const char* strbeg, const char* strend, SV* sv, uint32_t flags)
{
    int64_t len = strend - strbeg;
    if ((flags & REXEC_NOT_FIRST) && m->source == strbeg && m->source_length == len && m->source_value == sv)
        return;
    m->source = strbeg;
    m->source_length = len;
    m->source_value = sv;
    m->mark_char = 0;
    m->mark_byte = 0;
    int64_t high = 0;
    for (int64_t i = 0; i < len; i++)
        high += static_cast<uint8_t>(strbeg[i]) >> 7;
    m->ascii = high == 0;
    if (m->ascii)
        return;
    int64_t need = len + high + 1;
    if (m->copy_size < need) {
        // The old copy goes first: its bytes are not kept.
        pool_free(gcb, m->copy);
        m->copy = nullptr;
        m->copy_size = 0;
        m->copy = static_cast<char*>(pool_malloc(gcb, static_cast<uint64_t>(need)));
        if (!m->copy)
            fatal_error(gcb, "Out of memory during a match");
        m->copy_size = need;
    }
    uint8_t* end = utf8_encode_bytes(reinterpret_cast<const uint8_t*>(strbeg), static_cast<uint64_t>(len),
                                     reinterpret_cast<uint8_t*>(m->copy));
    *end = 0;
    m->copy_length = end - reinterpret_cast<uint8_t*>(m->copy);
}

// A UTF-8 pattern over a byte string: it runs over the string's UTF-8 copy,
// one character per byte, and the match's offsets, bytes of the copy, are
// counted back in characters, which are the string's bytes; the string is
// recorded as the subject, as re_exec records it. Where the string holds no
// byte above 0x7F it is its own copy. The caller ran no finder for a subject
// of the other form: the pattern's own runs, over the copy (without the
// string's study tables, which do not describe the copy).
[[gnu::noinline, gnu::cold]] int32_t exec_upgraded(PERLGCB* gcb, re_compiled* rx, const char* start,
                                                   const char* strend, const char* strbeg, int32_t min_end, SV* sv,
                                                   uint32_t flags)
{
    re_mixed* m = mixed_of(gcb, rx);
    ready_copy(gcb, m, strbeg, strend, sv, flags);
    uint32_t own = (flags & ~(REXEC_COPY | REXEC_CHECKED)) | REXEC_NOT_FIRST;
    if (m->ascii) {
        if (!exec_same_form(gcb, rx, start, strend, strbeg, min_end, sv, nullptr, own))
            return 0;
    } else {
        int64_t len = m->source_length;
        int64_t pos = (flags & REXEC_IGNORE_POS) ? -1 : pos_of(sv);
        if (pos > len)
            pos = len;
        int64_t copy_pos = pos >= 0 ? copy_offset(m, pos) : -1;
        int64_t till = std::min<int64_t>(start - strbeg + int64_t{min_end}, len);
        int64_t copy_till = copy_offset(m, till);
        int64_t copy_start = copy_offset(m, start - strbeg);
        const char* copy = m->copy;
        if (!exec_same_form(gcb, rx, copy + copy_start, copy + m->copy_length, copy,
                            static_cast<int32_t>(copy_till - copy_start), nullptr, &copy_pos, own & ~REXEC_STUDIED))
            return 0;
        // rx->mixed stays the same record: no compile ran since.
        for (uint32_t i = 0; i <= rx->group_count; i++) {
            if (rx->start_offsets[i] != -1)
                rx->start_offsets[i] = static_cast<int32_t>(source_index(m, rx->start_offsets[i]));
            if (rx->end_offsets[i] != -1)
                rx->end_offsets[i] = static_cast<int32_t>(source_index(m, rx->end_offsets[i]));
        }
    }
    record_match(gcb, rx, strbeg, strend, sv, flags, false);
    return 1;
}

// re_exec with a UTF-8 value or a UTF-8 pattern: the forms are told by the
// value's flag, outside `use bytes`.
[[gnu::noinline]] int32_t exec_either_form(PERLGCB* gcb, re_compiled* rx, const char* start_arg, const char* strend,
                                           const char* strbeg, int32_t min_end, SV* sv, uint32_t flags)
{
    if (of_other_form(gcb, rx, sv))
        return (rx->analysis_flags & REA_UTF8) ? exec_upgraded(gcb, rx, start_arg, strend, strbeg, min_end, sv, flags)
                                               : exec_twin(gcb, rx, start_arg, strend, strbeg, min_end, sv, flags);
    return exec_same_form(gcb, rx, start_arg, strend, strbeg, min_end, sv, nullptr, flags);
}

}  // namespace

// Runs the pattern over [start_arg, strend) of the subject that begins at
// strbeg; 1 for a match, 0 for none. A match leaves in the pattern group
// 0 and the groups' offsets from strbeg and the subject they refer to (its
// own copy with REXEC_COPY, else strbeg itself; REXEC_NOT_FIRST keeps what
// the first match of a series recorded). No match, and no way out, leaves
// the pattern's groups and recorded subject as they were: the attempts
// write the spare offsets (re_try_at). Errors (the backtracking guard among
// them) leave by a long jump. The subject value says the subject's form:
// UTF-8 text when it is flagged so outside `use bytes`, else bytes; a
// pattern of the other form is matched in characters all the same
// (exec_twin, exec_upgraded). Without a value the subject is taken to be
// of the pattern's form.
int32_t re_exec(PERLGCB* gcb, re_compiled* rx, const char* start_arg, const char* strend, const char* strbeg,
                int32_t min_end, SV* sv, void* data, uint32_t flags)
{
    (void)data;
    // A byte value and a byte pattern, the common case, are of one form
    // without a look at the statement's hints.
    if (sv && ((sv->flags & SVf_UTF8) || (rx && (rx->analysis_flags & REA_UTF8))) && rx && start_arg) [[unlikely]]
        return exec_either_form(gcb, rx, start_arg, strend, strbeg, min_end, sv, flags);
    return exec_same_form(gcb, rx, start_arg, strend, strbeg, min_end, sv, nullptr, flags);
}

void re_scan_begin(PERLGCB* gcb, re_scan* scan, re_compiled* rx, const char* begin, const char* end, SV* subject,
                   uint32_t flags)
{
    scan->rx = rx;
    scan->begin = begin;
    scan->end = end;
    scan->subject = subject;
    scan->keep = ~0u;
    // A subject or a pattern of UTF-8 text is matched in the pattern's form
    // by re_exec, which the trace follows too; with the shortcuts off every
    // match sets itself up, and an interpreter whose exec hook is not this
    // engine's matches through its hook.
    if (!rx || (subject && (subject->flags & SVf_UTF8)) || (rx->analysis_flags & REA_UTF8) || re_debug_on(gcb) ||
        re_shortcuts_off(gcb) || gcb->re_hook_exec != re_exec) {
        scan->way = re_scan::EACH;
        return;
    }
    set_up_pattern(gcb, rx);
    if (reinterpret_cast<const uint8_t*>(rx->program)[0] != RE_MAGIC)
        fatal_error(gcb, "corrupted regexp program");
    // A subject without a byte of the class every match needs has no match
    // from any start: each match would answer so without an attempt, and
    // none reads the subject's and the thread's set-up.
    if (need_absent(rx, begin, end, [] { return true; })) {
        scan->way = re_scan::NONE;
        return;
    }
    set_up_subject(gcb, begin, end, subject);
    set_up_thread(gcb, flags);
    if (studied_only_where_fit(flags, subject, begin, end) != flags)
        scan->keep = ~static_cast<uint32_t>(REXEC_STUDIED);
    scan->road = static_cast<uint8_t>(fixed_road(rx, flags & scan->keep));
    const re_accel* a = rx->accel;
    const bool bare = !(rx->substrings && rx->substrings[RE_SUBSTR_CHECK].substr) && !(a && a->lead_search) &&
                      !(rx->analysis_flags & (REA_ROAD | REA_GPOS_SEEN));
    scan->way = bare ? re_scan::BARE : re_scan::SET_UP;
}

// A match of a bare scan: a body of its own, without the finder.
[[gnu::noinline]] static int32_t scan_match_bare(PERLGCB* gcb, re_scan* scan, const char* start, int32_t min_end,
                                                 uint32_t flags)
{
    return match_set_up<true, true>(gcb, scan->rx, start, scan->end, scan->begin, min_end, scan->subject, nullptr,
                                    flags & scan->keep, static_cast<Road>(scan->road));
}

// A match of any other scan that sets its matches up.
[[gnu::noinline]] static int32_t scan_match_set_up(PERLGCB* gcb, re_scan* scan, const char* start, int32_t min_end,
                                                   uint32_t flags)
{
    return match_set_up<true>(gcb, scan->rx, start, scan->end, scan->begin, min_end, scan->subject, nullptr,
                              flags & scan->keep, static_cast<Road>(scan->road));
}

int32_t re_scan_match(PERLGCB* gcb, re_scan* scan, const char* start, int32_t min_end, uint32_t flags)
{
    // (Each body its own function, entered by a jump from here.)
    if (scan->way == re_scan::SET_UP)
        return scan_match_set_up(gcb, scan, start, min_end, flags);
    if (scan->way == re_scan::BARE)
        return scan_match_bare(gcb, scan, start, min_end, flags);
    if (scan->way == re_scan::NONE)
        return 0;
    return gcb->re_hook_exec(gcb, scan->rx, start, scan->end, scan->begin, min_end, scan->subject, nullptr, flags);
}

namespace {

// Group 0 of a match taken whole at s, the check's extent, and no other.
void place_whole_match(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strbeg)
{
    const char* e = s + re_check_extent(rx);
    rx->start_offsets[0] = static_cast<int32_t>(s - strbeg);
    rx->end_offsets[0] = static_cast<int32_t>(e - strbeg);
    rx->last_group = 0;
    rx->last_closed_group = 0;
    gcb->re_input = e;
    // Finding a literal ran no locale-dependent test.
    gcb->re_match_flags &= ~RF_TAINTED;
}

}  // namespace

void re_take_whole_match(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strbeg, const char* strend,
                         uint32_t flags)
{
    place_whole_match(gcb, rx, s, strbeg);
    record_match(gcb, rx, strbeg, strend, gcb->re_subject, flags, (rx->analysis_flags & REA_UTF8) != 0);
}

void re_take_whole_match_in_place(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strbeg,
                                  const char* strend, uint32_t flags)
{
    place_whole_match(gcb, rx, s, strbeg);
    record_match_in_place(gcb, rx, strbeg, strend, gcb->re_subject, flags, (rx->analysis_flags & REA_UTF8) != 0);
}

const char* re_subject_text(const re_compiled* rx)
{
    if (rx->analysis_flags & (REA_COPY_DONE | REA_COPY_SAVED))
        return rx->subject_copy;
    // The value is not counted: it may have been freed (its head reads as
    // SVt_FREED) or taken again for another value since, which holds the
    // buffer only if it is the one it was given in turn.
    SV* sv = rx->subject_value;
    if (!rx->subject_copy || !sv ||
        !sv_holds_buffer(sv, rx->subject_copy, static_cast<uint64_t>(rx->subject_copy_length)))
        return nullptr;
    return rx->subject_copy;
}

re_start re_start_general(PERLGCB* gcb, re_compiled* rx, SV* sv, const char* end, const char* begin,
                          const char* till, uint32_t flags, const char** at, const char* check_first)
{
    // The finder reads a subject of the pattern's form only: over one of
    // the other form (a UTF-8 pattern over the entry's bytes) re_exec runs
    // the pattern's own over the subject made its form.
    // The linear road, in re_exec, stands for the general steps.
    if (!re_finder_runs(gcb, rx) || of_other_form(gcb, rx, sv) ||
        ((rx->analysis_flags & REA_ROAD) && re_road_asked(rx, end - *at)))
        return re_start::at;
    re_guess_data d{nullptr, nullptr, begin, nullptr, check_first};
    const char* p = guess_general(gcb, rx, sv, *at, end, flags, &d);
    return re_start_settle<true>(gcb, rx, p, d.check_at, sv, begin, end, till, flags, at);
}
