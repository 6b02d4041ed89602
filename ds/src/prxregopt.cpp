// The optimiser of the pattern compiler: minimum length, anchored and
// floating substrings, the start class, the anchor flags, lookbehind
// lengths, the repeat rewrites and the repeat-loop numbering.
//
// It runs once, after the emit pass, over the finished program. Everything
// it computes only lets the start finder and the matcher skip work: the
// minimum length must be a true lower bound, every substring must occur in
// every match at the offsets given, and the start class must hold every
// character a match can begin with. Where the study cannot tell, it errs
// towards "unknown" (a smaller minimum, a floating offset, a wider class).
// The walk also rewrites the program in place (merged literals, NOTHING
// nodes stepped over, CURLYX turned into CURLYN or CURLYM): those rewrites
// never change the program's size, only node contents and next distances.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#include "prxlibc.h"
#include "prxpool.h"
#include "prxredoor.h"
#include "prxregcomp.h"
#include "prxregmatch.h"
#include "prxsearch.h"
#include "prxsv.h"

namespace {

// Lengths and offsets saturate here: it stands for "no upper bound".
constexpr int32_t I32_INF = 0x7FFFFFFF;

// The longest literal run collected, in bytes. A substring this long
// already rejects nearly every wrong place, and a repeat such as a{30000}
// would otherwise make the study build text far beyond the pattern's size.
// A run that would grow past it is ended there and a new one begins.
constexpr int32_t LITERAL_LIMIT = 4096;

// Scan-record flags. A mark on the current literal (bits 0-1) moves to the
// fixed candidate shifted left by 2 and to the floating candidate shifted
// left by 4 (re_commit_substr), as the checks below the list hold.
enum : uint32_t {
    SCAN_BEFORE_SEOL = 0x1,            // the literal ends just before $ / \Z / \z
    SCAN_BEFORE_MEOL = 0x2,            // ... just before a /m $ (any line end)
    SCAN_BEFORE_EOL = 0x3,
    SCAN_FIXED_BEFORE_SEOL = 0x4,      // the same, kept for the fixed candidate
    SCAN_FIXED_BEFORE_MEOL = 0x8,
    SCAN_FIXED_BEFORE_EOL = 0xC,
    SCAN_FLOATING_BEFORE_SEOL = 0x10,  // the same, kept for the floating candidate
    SCAN_FLOATING_BEFORE_MEOL = 0x20,
    SCAN_FLOATING_BEFORE_EOL = 0x30,
    SCAN_UNBOUNDED = 0x40,             // the position has no upper bound any more
    SCAN_HAS_GROUP = 0x80,             // the stretch holds groups (more than the one below)
    SCAN_ONE_GROUP = 0x100,            // the stretch is exactly one group, start to end
    SCAN_HAS_CODE = 0x200,             // the stretch holds a code block (never, here)
};
static_assert(SCAN_FIXED_BEFORE_SEOL == SCAN_BEFORE_SEOL << 2 && SCAN_FIXED_BEFORE_MEOL == SCAN_BEFORE_MEOL << 2 &&
              SCAN_FIXED_BEFORE_EOL == SCAN_BEFORE_EOL << 2);
static_assert(SCAN_FLOATING_BEFORE_SEOL == SCAN_BEFORE_SEOL << 4 &&
              SCAN_FLOATING_BEFORE_MEOL == SCAN_BEFORE_MEOL << 4 && SCAN_FLOATING_BEFORE_EOL == SCAN_BEFORE_EOL << 4);

// Study mode bits, passed down the recursion. The two class modes exclude
// each other: intersect (AND) narrows a class that starts as "anything"
// while every node so far must be passed; union (OR) gathers the starts of
// parts that may be skipped. Once a node must consume a character the
// class is complete and both bits drop for the rest of the chain.
enum : uint32_t {
    STUDY_SUBSTRINGS = 0x400,    // collect literals and positions into the record
    STUDY_CLASS_AND = 0x800,     // intersect into the start class
    STUDY_CLASS_OR = 0x1000,     // unite into the start class
    STUDY_CLASS = 0x1800,
    STUDY_NUMBER_LOOPS = 0x2000,  // unbounded CURLYX loops may take a cache index
};

// A literal being collected: its bytes live in the record itself while
// they fit, and then in one of the interpreter's scratch slots, so that an
// error unwinding the study leaves nothing unreachable (the next run frees
// it).
constexpr int32_t LITERAL_LOCAL = 112;
struct Literal {
    char** slot;                // gcb->re_opt_text[i]: null until the bytes outgrow local
    char* bytes;                // local or *slot; not NUL-terminated
    int32_t len;                // bytes in use
    int32_t cap;                // bytes available at bytes
    char local[LITERAL_LOCAL];  // the bytes of a short literal
};
void lit_init(Literal* l, char** slot)
{
    l->slot = slot;
    l->bytes = l->local;
    l->len = 0;
    l->cap = LITERAL_LOCAL;
}

// What the study, the search aids and the marks of repeats that need not
// give back ask of the program, answered once a compile: the bytes of the
// plain word, space and digit classes and their negations (every such
// node the start class meets, and every repeat of one, asks again), and
// whether the program allows the skips of a leading repeat.
constexpr int32_t PLAIN_CLASSES = 6;
struct Shared {
    int8_t lead_skip;   // 1 allowed, 0 not, -1 not asked yet
    uint8_t made;       // bit k: sets[k] holds its class's bytes
    uint8_t sets[PLAIN_CLASSES][32];  // ALNUM, NALNUM, SPACE, NSPACE, DIGIT, NDIGIT
};

// An answer that depends on one 256-byte host table alone, kept for the
// process for the first table a compile asks about: every interpreter's
// table is the same while the host does not change it. The compile that
// claims the record writes it once and publishes it; it never changes
// after, so a reader that sees it published reads it whole. A compile with
// another table works out its own answer.
template <size_t N>
struct TableAnswer {
    enum : uint32_t { EMPTY, WRITING, PUBLISHED };
    uint8_t table[256];      // the table the answer was made from
    uint8_t answer[N];
    std::atomic<uint32_t> state;

    // Copies the answer to out when it was made from t.
    bool find(const uint8_t* t, uint8_t* out)
    {
        if (state.load(std::memory_order_acquire) != PUBLISHED || std::memcmp(table, t, sizeof table) != 0)
            return false;
        std::memcpy(out, answer, N);
        return true;
    }
    // Whether this caller is the one to make and publish the answer.
    bool claim()
    {
        uint32_t empty = EMPTY;
        return state.load(std::memory_order_relaxed) == EMPTY &&
               state.compare_exchange_strong(empty, WRITING, std::memory_order_acquire);
    }
    void publish(const uint8_t* t, const uint8_t* a)
    {
        std::memcpy(table, t, sizeof table);
        std::memcpy(answer, a, N);
        state.store(PUBLISHED, std::memory_order_release);
    }
};

// The six plain class sets of the host's class table.
constinit TableAnswer<sizeof(Shared::sets)> class_sets_kept{};

// The index in Shared::sets of a plain word, space or digit class node, or
// -1 for any other node.
int32_t plain_class_index(uint8_t type)
{
    if (type < RE_ALNUM || type > RE_NDIGITLUTF8 || !re_class_op(type) || re_class_utf8(type) || re_class_locale(type))
        return -1;
    return static_cast<int32_t>(type - RE_ALNUM) >> 2;
}

// Fills every set of sh from the process's record when it was made from
// the host's present table, or claims the empty record and makes it.
// False when the sets are to be made one by one.
bool shared_sets_from_cover(PERLGCB* gcb, Shared* sh)
{
    const uint8_t* cclass = g_host_vector->cclass;
    if (!class_sets_kept.find(cclass, &sh->sets[0][0])) {
        if (!class_sets_kept.claim())
            return false;
        for (int32_t k = 0; k < PLAIN_CLASSES; k++) {
            re_program_node n{0, static_cast<uint8_t>(RE_ALNUM + 4 * k), 0};
            re_class_byte_set(gcb, &n, sh->sets[k]);
        }
        class_sets_kept.publish(cclass, &sh->sets[0][0]);
    }
    sh->made = (1u << PLAIN_CLASSES) - 1;
    return true;
}

// The bytes of such a class node, made once a compile.
const uint8_t* plain_class_set(PERLGCB* gcb, const re_program_node* n, int32_t k, Shared* sh)
{
    if (!(sh->made & (1u << k)) && (sh->made || !shared_sets_from_cover(gcb, sh))) {
        re_class_byte_set(gcb, n, sh->sets[k]);
        sh->made = static_cast<uint8_t>(sh->made | (1u << k));
    }
    return sh->sets[k];
}

// The same into set.
void plain_class_bytes(PERLGCB* gcb, const re_program_node* n, int32_t k, uint8_t* set, Shared* sh)
{
    std::memcpy(set, plain_class_set(gcb, n, k, sh), 32);
}

// The scan record. Positions count characters from the start of a match:
// a node is reached after at least pos_min and at most pos_min + pos_delta
// characters. Only the top-level study collects substrings; the records of
// alternatives and lookarounds gather lengths, classes and group bits.
struct ScanData {
    int32_t pos_min;           // characters every match has consumed here
    int32_t pos_delta;         // how many more it may have consumed; I32_INF unbounded
    Literal* literal;          // the literal run being collected
    int32_t literal_end;       // position after it; -1 when no literal is being collected
    int32_t literal_start_min; // the earliest and latest position the run can start at
    int32_t literal_start_max;
    Literal* longest;          // &longest_fixed or &longest_float: where a commit may go
    Literal* longest_fixed;    // the best literal at one known offset
    int32_t offset_fixed;
    Literal* longest_float;    // the best literal in a range of offsets
    int32_t offset_float_min;
    int32_t offset_float_max;
    uint32_t flags;            // SCAN_* bits
    int32_t loops_numbered;    // unbounded CURLYX loops numbered so far
    re_class_node* start_class;  // the class being built, or null when none is
    Shared* shared;            // the compile's answers; set wherever start_class may be
    uint64_t* groups_read;     // the groups a back-reference or a condition read so far; one set for the study
};

// A back-reference or a condition reads group g. The set holds the groups
// that fit the flags byte of CURLYN and CURLYM (1 to 255), the only ones
// asked about. It only grows through the study: when a repeat's body has
// been studied it holds every read inside the body, and those before it,
// which can only make a repeat stay general that need not.
void note_group_read(ScanData* data, uint32_t g)
{
    if (data && data->groups_read && g < 256)
        data->groups_read[g >> 6] |= uint64_t{1} << (g & 63);
}

bool group_read(const ScanData* data, uint32_t g)
{
    return data->groups_read && g < 256 && (data->groups_read[g >> 6] & (uint64_t{1} << (g & 63)));
}

// Lengths are summed and multiplied in 64 bits and brought back here: a
// sum past the 32-bit range means "unbounded", never a wrapped value, so
// a bound stays a bound however large the counts in the pattern.
int32_t sat(int64_t v)
{
    if (v > I32_INF)
        return I32_INF;
    if (v < -I32_INF)
        return -I32_INF;
    return static_cast<int32_t>(v);
}

// Grows the literal to hold need bytes and one more, doubling. The new
// block is stored in the slot before anything else can fail, so an error
// unwinding the compile finds it there; the bytes held locally move to it.
void lit_reserve(PERLGCB* gcb, Literal* l, int64_t need)
{
    if (need + 1 <= l->cap)
        return;
    int64_t cap = l->cap;
    while (cap < need + 1)
        cap *= 2;
    char* grown = static_cast<char*>(pool_realloc(gcb, *l->slot, static_cast<uint64_t>(cap)));
    *l->slot = grown;
    if (l->bytes == l->local && l->len)
        std::memcpy(grown, l->local, static_cast<size_t>(l->len));
    l->bytes = grown;
    l->cap = static_cast<int32_t>(cap);
}

void lit_set(PERLGCB* gcb, Literal* l, const char* s, int32_t n)
{
    lit_reserve(gcb, l, n);
    if (n)
        std::memmove(l->bytes, s, static_cast<size_t>(n));
    l->len = n;
}

void lit_append(PERLGCB* gcb, Literal* l, const char* s, int32_t n)
{
    lit_reserve(gcb, l, static_cast<int64_t>(l->len) + n);
    std::memcpy(l->bytes + l->len, s, static_cast<size_t>(n));
    l->len += n;
}

// Characters of a byte run: UTF-8 continuation bytes do not count.
int32_t char_count(PERLGCB* gcb, const char* s, int32_t n)
{
    if (!(gcb->re_regflags & RE_REGF_UTF8))
        return n;
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++)
        if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80)
            count++;
    return count;
}

// Byte offset of the character count chars into s.
int32_t char_to_byte(PERLGCB* gcb, const char* s, int32_t n, int32_t chars)
{
    if (!(gcb->re_regflags & RE_REGF_UTF8))
        return chars;
    int32_t i = 0;
    while (i < n && chars > 0) {
        i++;
        while (i < n && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80)
            i++;
        chars--;
    }
    return i;
}

// Literals are compared by characters, not bytes: the offsets the start
// finder uses are character offsets.
int32_t lit_chars(PERLGCB* gcb, const Literal* l) { return char_count(gcb, l->bytes, l->len); }

// The compile flags as they stand after the whole pattern: a (?l) switch
// cannot occur, so this is the pattern op's locale bit.
bool is_locale(PERLGCB* gcb) { return gcb->re_cflags & PMf_LOCALE; }

// The optimiser runs over a finished program, never the size pass's
// placeholder: the successor is read from the node alone.
re_program_node* next_of(PERLGCB*, re_program_node* n) { return re_next_in_program(n); }

// The raw next distance: in the 32-bit argument for the long-jump forms
// (BRANCHJ, LONGJMP and their kind), else in the 16-bit field.
int32_t next_distance(const re_program_node* n)
{
    return re_next_in_arg[n->type] ? static_cast<int32_t>(re_arg(n)) : n->next;
}

// A unit the optimiser folded away. Nothing links to it any more; the
// type only tells the dump to show it as OPTIMIZED.
void mark_optimized(re_program_node* n)
{
    n->type = RE_OPTIMIZED;
    n->next = 0;
}

// ---- start classes -----------------------------------------------------------------
//
// A start class is an ANYOF node built outside the program (40 bytes, with
// the class word always present). It is only ever a superset: where two
// classes cannot be combined exactly (locale against non-locale, folding,
// POSIX-class words whose members are known only at match time) the result
// is the wider one or "anything". RE_CLASS_EOS says a match may still be
// empty at this point, so the class says nothing about the subject's end:
// the driver keeps no class that carries it.

// Every byte, and "may match empty". Under locale the class is tested by
// the locale's tables at match time, so it carries the flag too.
void class_set_all(PERLGCB* gcb, re_class_node* cl)
{
    std::memset(cl->classes, 0, sizeof cl->classes);
    std::memset(cl->bitmap, 0xFF, sizeof cl->bitmap);
    cl->flags = RE_CLASS_EOS;
    if (is_locale(gcb))
        cl->flags |= RE_CLASS_LOCALE;
}

// A class that would reject nothing: the full bitmap, or a POSIX class
// together with its own negation (say \w and \W united). Keeping such a
// class would only slow the start finder down.
bool class_is_anything(const re_class_node* cl)
{
    if (cl->flags & RE_CLASS_NAMED)
        for (int32_t cc = 0; cc < RE_CC_COUNT; cc += 2)
            if (re_class_bit(cl, cc) && re_class_bit(cl, cc + 1))
                return true;
    for (int i = 0; i < 32; i++)
        if (cl->bitmap[i] != 0xFF)
            return false;
    return true;
}

// The start of intersect mode: anything may start the match yet.
void class_init(PERLGCB* gcb, re_class_node* cl)
{
    std::memset(cl, 0, sizeof *cl);
    cl->type = RE_ANYOF;
    class_set_all(gcb, cl);
}

// A class that matches nothing yet: the start of union mode, where each
// alternative adds its own starts.
void class_init_zero(PERLGCB* gcb, re_class_node* cl)
{
    std::memset(cl, 0, sizeof *cl);
    cl->type = RE_ANYOF;
    if (is_locale(gcb))
        cl->flags |= RE_CLASS_LOCALE;
}

// The POSIX-class word: bit cc of the four bytes, numbered as re_class_names.
void class_bit_set(re_class_node* cl, int32_t cc) { cl->classes[cc >> 3] |= static_cast<uint8_t>(1u << (cc & 7)); }
void class_bit_clear(re_class_node* cl, int32_t cc) { cl->classes[cc >> 3] &= static_cast<uint8_t>(~(1u << (cc & 7))); }
void bitmap_clear(uint8_t* map, uint32_t c) { map[c >> 3] &= static_cast<uint8_t>(~(1u << (c & 7))); }

}  // namespace

void re_class_init(PERLGCB* gcb, re_class_node* cl) { class_init(gcb, cl); }
void re_class_init_locale(PERLGCB* gcb, re_class_node* cl) { class_init(gcb, cl); }
void re_class_set_all(PERLGCB* gcb, re_class_node* cl) { class_set_all(gcb, cl); }

// Intersects cl with with. with may be an ANYOF node of the program, which
// carries the class word only when its flags say so. When the two cannot
// be compared byte for byte (a class word, locale on one side only, case
// folding) the bitmap of cl is left as it is: a wider class is still true.
// The result may match empty only when both may.
void re_class_and(re_class_node* cl, const re_class_node* with)
{
    if (!(with->flags & RE_CLASS_NAMED) && !(cl->flags & RE_CLASS_NAMED) &&
        (with->flags & RE_CLASS_LOCALE) == (cl->flags & RE_CLASS_LOCALE) && !(with->flags & RE_CLASS_FOLD) &&
        !(cl->flags & RE_CLASS_FOLD)) {
        if (with->flags & RE_CLASS_INVERT)
            for (int i = 0; i < 32; i++)
                cl->bitmap[i] &= static_cast<uint8_t>(~with->bitmap[i]);
        else
            for (int i = 0; i < 32; i++)
                cl->bitmap[i] &= with->bitmap[i];
    }
    if (!(with->flags & RE_CLASS_EOS))
        cl->flags &= ~RE_CLASS_EOS;
}

// Unites with into cl. An inverted class is united through its bitmap's
// complement; its class word cannot be inverted here, so it must carry
// none for the exact form. A folding with can only join a folding cl (the
// bitmap alone would miss the case partners). Whatever cannot be united
// exactly makes cl "anything". The result may match empty when either may.
void re_class_or(PERLGCB* gcb, re_class_node* cl, const re_class_node* with)
{
    if (with->flags & RE_CLASS_INVERT) {
        if ((with->flags & RE_CLASS_LOCALE) == (cl->flags & RE_CLASS_LOCALE) && !(with->flags & RE_CLASS_FOLD) &&
            !(cl->flags & RE_CLASS_FOLD)) {
            for (int i = 0; i < 32; i++)
                cl->bitmap[i] |= static_cast<uint8_t>(~with->bitmap[i]);
        } else
            class_set_all(gcb, cl);
    } else {
        if ((with->flags & RE_CLASS_LOCALE) == (cl->flags & RE_CLASS_LOCALE) &&
            (!(with->flags & RE_CLASS_FOLD) || (cl->flags & RE_CLASS_FOLD))) {
            for (int i = 0; i < 32; i++)
                cl->bitmap[i] |= with->bitmap[i];
            if (with->flags & RE_CLASS_NAMED) {
                for (int i = 0; i < 4; i++)
                    cl->classes[i] |= with->classes[i];
                cl->flags |= RE_CLASS_NAMED;
            }
        } else
            class_set_all(gcb, cl);
    }
    if (with->flags & RE_CLASS_EOS)
        cl->flags |= RE_CLASS_EOS;
}

namespace {

// ---- substrings ----------------------------------------------------------------------

// Ends the current literal run: it replaces the candidate that data->longest
// names when it has more characters, or as many and ends before an end
// anchor (a tail match lets the start finder check the end of the subject
// first). The fixed candidate takes the run's one start position; the
// floating candidate takes the range the run may start in. An empty run
// still carries an end-anchor mark: "$" alone gives the start finder an
// empty substring with the tail flag. The run is emptied either way.
void re_commit_substr(PERLGCB* gcb, ScanData* data)
{
    int32_t l = lit_chars(gcb, data->literal);
    int32_t old_l = lit_chars(gcb, data->longest);
    if (l >= old_l && (l > old_l || (data->flags & SCAN_BEFORE_EOL))) {
        lit_set(gcb, data->longest, data->literal->bytes, data->literal->len);
        // The run's end-anchor mark (bits 0-1) becomes the candidate's own
        // (shifted into its pair), or the candidate loses a stale one.
        if (data->longest == data->longest_fixed) {
            data->offset_fixed = l ? data->literal_start_min : data->pos_min;
            if (data->flags & SCAN_BEFORE_EOL)
                data->flags |= (data->flags & SCAN_BEFORE_EOL) << 2;
            else
                data->flags &= ~SCAN_FIXED_BEFORE_EOL;
        } else {
            data->offset_float_min = l ? data->literal_start_min : data->pos_min;
            data->offset_float_max = l                                 ? data->literal_start_max
                                     : (data->flags & SCAN_UNBOUNDED) ? I32_INF
                                                                      : sat(static_cast<int64_t>(data->pos_min) + data->pos_delta);
            if (data->flags & SCAN_BEFORE_EOL)
                data->flags |= (data->flags & SCAN_BEFORE_EOL) << 4;
            else
                data->flags &= ~SCAN_FLOATING_BEFORE_EOL;
        }
    }
    data->literal->len = 0;
    data->literal_end = -1;
    data->flags &= ~SCAN_BEFORE_EOL;
}

// ---- the study --------------------------------------------------------------------------

// Merges literal runs and steps over NOTHING nodes that follow a literal.
// The parser cuts runs at 127 bytes and before a quantified character, and
// leaves NOTHING and TAIL nodes where groups ended; a literal that reaches
// its successor only through those can take the successor's text. Text is
// only moved when the successor lies directly behind (n no further than
// next, the unit after what was absorbed) and before any TAIL: nodes after
// a TAIL are the joining point of other alternatives, which still link to
// them and must find them whole. The merged length stays within the flags
// byte (255) and the summed distance within the 16-bit next field.
void merge_literals(PERLGCB* gcb, re_program_node* scan)
{
    re_program_node* n = next_of(gcb, scan);
    bool can_merge = true;
    re_program_node* next = scan + re_exact_units(re_text_length(scan));
    re_program_node* stop = scan;
    while (n && (re_kind(n) == RE_NOTHING || (can_merge && n->type == scan->type)) && n->next &&
           static_cast<int32_t>(scan->next) + n->next < 32767) {
        if (n->type == RE_TAIL || n > next)
            can_merge = false;
        if (re_kind(n) == RE_NOTHING) {
            scan->next = static_cast<uint16_t>(scan->next + n->next);
            next = n + 1;
            if (can_merge)
                stop = n;
            n = next_of(gcb, n);
        } else if (!can_merge) {
            // A literal that is not directly behind: the scan's next already
            // steps over the nodes between (a TAIL, when the study runs
            // again over a repeat's body), and its text has no room there.
            break;
        } else {
            int32_t old_len = re_text_length(scan);
            re_program_node* following = next_of(gcb, n);
            if (old_len + re_text_length(n) > 255)
                break;
            scan->next = static_cast<uint16_t>(scan->next + n->next);
            re_set_text_length(scan, old_len + re_text_length(n));
            next = n + re_exact_units(re_text_length(n));
            // n follows scan directly: its text may be moved over its own head.
            std::memmove(re_text(scan) + old_len, re_text(n), re_text_length(n));
            stop = next - 1;
            n = following;
        }
    }
    if (re_debug_on(gcb)) {
        // Units the literal absorbed are marked for the dump: heads and old
        // text alike. A text unit's type byte is any byte, so it is tested
        // against the node count before the kind table is read. A TAIL is
        // left alone: other alternatives still link to it.
        for (re_program_node* u = scan + re_exact_units(re_text_length(scan)); u <= stop; u++)
            if (u->type >= RE_NODE_COUNT || re_kind(u) != RE_NOTHING || u->type == RE_NOTHING)
                mark_optimized(u);
    }
}

// Extends the next distance of scan past following NOTHING-kind nodes, so
// that neither a later study nor the matcher walks through them. The
// distance stays below the field's limit; a NOTHING with next 0 ends the
// chain and is kept as the target.
void skip_nothings(PERLGCB* gcb, re_program_node* scan)
{
    bool in_arg = re_next_in_arg[scan->type];
    int64_t max = in_arg ? I32_INF : 65535;
    int64_t off = next_distance(scan);
    re_program_node* n = scan;
    for (;;) {
        n = next_of(gcb, n);
        if (!n || re_kind(n) != RE_NOTHING || n->next == 0 || off + n->next >= max)
            break;
        off += n->next;
    }
    if (in_arg)
        re_set_arg(scan, static_cast<uint32_t>(static_cast<int32_t>(off)));
    else
        scan->next = static_cast<uint16_t>(off);
}

// The parse is over: the HERE mark of an optimiser error stands at the end.
[[noreturn]] void fail_at_end(PERLGCB* gcb, const char* message)
{
    re_fail_at(gcb, gcb->re_xend, message);
}

int32_t re_study_nodes(PERLGCB* gcb, re_program_node** scanp, int32_t* deltap, re_program_node* last,
                       ScanData* data, uint32_t flags);

// The zero-width operands a simple repeat may have: the anchors, \G and
// the word boundaries. They take no character however often they repeat.
bool zero_width_operand(const re_program_node* node)
{
    uint8_t k = re_kind(node);
    return k == RE_BOL || k == RE_EOL || k == RE_BOUND || k == RE_NBOUND || k == RE_GPOS;
}

// The start-class effect of one simple node. In intersect mode the node
// removes what it cannot match; in union mode it adds what it can, and
// the union is then cut down by the class kept aside (and_with).
void study_simple_class(PERLGCB* gcb, re_program_node* scan, ScanData* data, uint32_t flags,
                        const re_class_node* and_with)
{
    re_class_node* sc = data->start_class;
    bool do_and = flags & STUDY_CLASS_AND;
    sc->flags &= ~RE_CLASS_EOS;
    // One family: its named class (negated or not), whether it is the locale form.
    // A plain form under a locale class cannot be tested byte by byte (the
    // class is decided at match time), so intersect leaves such a class
    // alone; a locale form knows only its POSIX-class bit, so intersect can
    // only clear the opposite bit and union sets its own bit and the flag.
    // The plain forms' members are the compile's shared set of the class.
    auto family = [&](int32_t cc, bool locale_form) {
        int32_t ncc = cc ^ 1;  // the negation: the odd numbers are the negated classes
        if (!locale_form) {
            if (do_and) {
                if (!(sc->flags & RE_CLASS_LOCALE)) {
                    class_bit_clear(sc, ncc);
                    const uint8_t* members = plain_class_set(gcb, scan, plain_class_index(scan->type), data->shared);
                    for (int i = 0; i < 32; i++)
                        sc->bitmap[i] &= members[i];
                }
            } else {
                if (sc->flags & RE_CLASS_LOCALE)
                    class_bit_set(sc, cc);
                else {
                    const uint8_t* members = plain_class_set(gcb, scan, plain_class_index(scan->type), data->shared);
                    for (int i = 0; i < 32; i++)
                        sc->bitmap[i] |= members[i];
                }
            }
        } else {
            if (do_and) {
                if (sc->flags & RE_CLASS_LOCALE)
                    class_bit_clear(sc, ncc);
            } else {
                class_bit_set(sc, cc);
                sc->flags |= RE_CLASS_LOCALE;
            }
        }
    };
    // The node's own byte tests: a start class must hold wherever the node
    // does, or the scan would pass over a match.
    switch (scan->type) {
    case RE_REG_ANY: {
        // Any byte but newline. Union keeps newline only when the class
        // had it already (or had a class word that may hold it).
        bool had_newline = true;
        if (!do_and) {
            had_newline = re_bitmap_test(sc->bitmap, '\n') || (sc->flags & RE_CLASS_NAMED);
            class_set_all(gcb, sc);
            sc->flags &= ~RE_CLASS_EOS;
        }
        if (do_and || !had_newline)
            bitmap_clear(sc->bitmap, '\n');
        break;
    }
    case RE_ANYOF:
        if (do_and)
            re_class_and(sc, reinterpret_cast<const re_class_node*>(scan));
        else
            re_class_or(gcb, sc, reinterpret_cast<const re_class_node*>(scan));
        break;
    default:
        // The byte forms of the escapes' families (re_class_escapes).
        if (const re_class_escape* e = re_class_escape_of_node(scan->type)) {
            family(e->named, re_class_locale(scan->type));
            break;
        }
        // SANY and the UTF-8 forms: anything may start a match.
        if (!do_and) {
            class_set_all(gcb, sc);
            sc->flags &= ~RE_CLASS_EOS;
        }
        break;
    }
    if (flags & STUDY_CLASS_OR)
        re_class_and(sc, and_with);
}

// The state of the study of one chain. One lives on the stack of each
// re_study_nodes call; the bodies of alternatives, repeats and lookarounds
// get their own through the recursion.
struct Study {
    ScanData* data;          // the scan record, or null when only the lengths are wanted
    uint32_t flags;          // STUDY_* mode; the class bits drop once the class is complete
    int32_t min;             // characters every match of the chain consumes so far
    int64_t delta;           // how many more it may consume; wide, saturated when returned
    int32_t groups;          // groups met in the chain, for the group bits of the record
    bool unbounded;          // the position in the pattern has no upper bound
    bool unbounded_inside;   // the chain itself may consume without bound
    int32_t closing_group;   // the group whose OPEN begins the chain, while its CLOSE may end it
    re_class_node and_with;  // union mode: the class kept aside, intersected in at the end (set before it is read)
};

// Intersect mode meets a part that may match nothing (an optional repeat,
// an alternation with an empty alternative): the characters after it may
// start a match as well. The class so far is kept aside, first becomes
// the class, later nodes are united into it, and the end of the chain
// intersects the union with what was kept. RE_CLASS_EOS: a match may also
// be empty up to here.
void switch_to_union(Study* st, const re_class_node* first)
{
    st->and_with = *st->data->start_class;
    st->flags &= ~STUDY_CLASS_AND;
    *st->data->start_class = *first;
    st->flags |= STUDY_CLASS_OR;
    st->data->start_class->flags |= RE_CLASS_EOS;
}

// The alternation at scan (BRANCH, BRANCHJ, IFTHEN or SUSPEND); *scanp
// moves past it, or into the operand of a single alternative.
//
// No literal survives an alternation: the run before it is committed, and
// each alternative is studied with a record of its own (fake) that only
// gathers its lengths, its class and its group bits. The alternation then
// counts as a stretch of alt_min..alt_max characters. Each alternative's
// chain ends at the next BRANCH (the last argument of the recursion); the
// last one runs on to the common tail, which the recursion stops at too.
void study_alternation(PERLGCB* gcb, Study* st, re_program_node** scanp)
{
    re_program_node* scan = *scanp;
    ScanData* data = st->data;
    uint8_t code = scan->type;
    re_program_node* next = next_of(gcb, scan);
    if (!(next && next->type == code) && code != RE_IFTHEN && code != RE_SUSPEND) {
        // A single alternative is studied as its operand.
        *scanp = code == RE_BRANCHJ ? scan + 2 : scan + 1;
        return;
    }
    int32_t alt_max = 0, alt_min = I32_INF, num = 0;
    re_class_node accum;
    if (st->flags & STUDY_SUBSTRINGS)
        re_commit_substr(gcb, data);
    if (st->flags & STUDY_CLASS)
        class_init_zero(gcb, &accum);
    while (scan && scan->type == code) {
        int32_t body_delta = 0;
        ScanData fake{};
        re_class_node this_class;
        uint32_t f = 0;
        num++;
        fake.loops_numbered = data ? data->loops_numbered : 0;
        fake.shared = data ? data->shared : nullptr;
        fake.groups_read = data ? data->groups_read : nullptr;
        next = next_of(gcb, scan);
        scan = code == RE_BRANCH ? scan + 1 : scan + 2;
        if (st->flags & STUDY_CLASS) {
            class_init(gcb, &this_class);
            fake.start_class = &this_class;
            f = STUDY_CLASS_AND;
        }
        if (st->flags & STUDY_NUMBER_LOOPS)
            f |= STUDY_NUMBER_LOOPS;
        int32_t body_min = re_study_nodes(gcb, &scan, &body_delta, next, &fake, f);
        if (alt_min > body_min)
            alt_min = body_min;
        int32_t reach = sat(static_cast<int64_t>(body_min) + body_delta);
        if (alt_max < reach)
            alt_max = reach;
        if (body_delta == I32_INF) {
            st->unbounded = st->unbounded_inside = true;
            if (st->flags & STUDY_SUBSTRINGS)
                data->flags |= SCAN_UNBOUNDED;
        }
        scan = next;
        if (fake.flags & (SCAN_HAS_GROUP | SCAN_ONE_GROUP))
            st->groups++;
        if (data && (fake.flags & SCAN_HAS_CODE))
            data->flags |= SCAN_HAS_CODE;
        if (data)
            data->loops_numbered = fake.loops_numbered;
        if (st->flags & STUDY_CLASS)
            re_class_or(gcb, &accum, &this_class);
        if (code == RE_SUSPEND)  // (?>...) has one body, however it is linked
            break;
    }
    if (code == RE_IFTHEN && num < 2)  // no "no" branch: the switch may match nothing
        alt_min = 0;
    if (st->flags & STUDY_SUBSTRINGS) {
        data->pos_min = sat(static_cast<int64_t>(data->pos_min) + alt_min);
        data->pos_delta = sat(static_cast<int64_t>(data->pos_delta) + alt_max - alt_min);
        if (alt_max != alt_min || st->unbounded)
            data->longest = data->longest_float;
    }
    st->min = sat(static_cast<int64_t>(st->min) + alt_min);
    st->delta += static_cast<int64_t>(alt_max) - alt_min;
    // The union of the alternatives' classes joins the chain's class like
    // one simple node when every alternative consumes something; when one
    // may match empty, what follows may start the match too.
    if (st->flags & STUDY_CLASS_OR) {
        re_class_or(gcb, data->start_class, &accum);
        if (alt_min) {
            re_class_and(data->start_class, &st->and_with);
            st->flags &= ~STUDY_CLASS;
        }
    } else if (st->flags & STUDY_CLASS_AND) {
        if (alt_min) {
            re_class_and(data->start_class, &accum);
            st->flags &= ~STUDY_CLASS;
        } else
            switch_to_union(st, &accum);
    }
    *scanp = scan;
}

// EXACT: its text extends the current literal. A new run records the
// range it may start in; the run's end and the position advance together,
// which is what lets a repeat later tell how much of the run its body
// added. The first byte decides the start class, which is then complete.
void study_exact(PERLGCB* gcb, Study* st, re_program_node* scan)
{
    ScanData* data = st->data;
    int32_t l = char_count(gcb, re_text(scan), re_text_length(scan));
    st->min = sat(static_cast<int64_t>(st->min) + l);
    if (st->flags & STUDY_SUBSTRINGS) {
        if (data->literal_end != -1 && data->literal->len + re_text_length(scan) > LITERAL_LIMIT)
            re_commit_substr(gcb, data);  // long enough: this text begins a new run
        if (data->literal_end == -1) {
            data->literal_start_min = data->pos_min;
            data->literal_start_max = st->unbounded ? I32_INF : sat(static_cast<int64_t>(data->pos_min) + data->pos_delta);
        }
        lit_append(gcb, data->literal, re_text(scan), re_text_length(scan));
        data->literal_end = sat(static_cast<int64_t>(data->pos_min) + l);
        data->pos_min = data->literal_end;
        data->flags &= ~SCAN_BEFORE_EOL;
    }
    uint8_t c0 = static_cast<uint8_t>(re_text(scan)[0]);
    if (st->flags & STUDY_CLASS_AND) {
        // The class becomes the one byte. In intersect mode nothing has
        // consumed yet, so only a lookahead can have narrowed the class:
        // when it excludes the byte no match can start anywhere, and the
        // empty class says so. A class word or a locale class cannot be
        // tested here and is taken to hold the byte.
        re_class_node* sc = data->start_class;
        bool compat = true;
        if (!(sc->flags & (RE_CLASS_NAMED | RE_CLASS_LOCALE)) && !re_bitmap_test(sc->bitmap, c0) &&
            (!(sc->flags & RE_CLASS_FOLD) || !re_bitmap_test(sc->bitmap, gcb->fold_table[c0])))
            compat = false;
        std::memset(sc->classes, 0, sizeof sc->classes);
        std::memset(sc->bitmap, 0, sizeof sc->bitmap);
        if (compat)
            re_bitmap_set(sc->bitmap, c0);
        sc->flags &= ~RE_CLASS_EOS;
    } else if (st->flags & STUDY_CLASS_OR) {
        re_bitmap_set(data->start_class->bitmap, c0);
        data->start_class->flags &= ~RE_CLASS_EOS;
        re_class_and(data->start_class, &st->and_with);
    }
    st->flags &= ~STUDY_CLASS;
}

// EXACTF, EXACTFL: folded text never becomes a substring (the start
// finder searches bytes exactly), so the run before it is committed and
// only the position moves. Under locale the case partner is known only at
// match time: the class takes the fold and locale flags instead.
void study_exact_folded(PERLGCB* gcb, Study* st, re_program_node* scan)
{
    ScanData* data = st->data;
    uint8_t op = scan->type;
    int32_t l = char_count(gcb, re_text(scan), re_text_length(scan));
    if (st->flags & STUDY_SUBSTRINGS)
        re_commit_substr(gcb, data);
    st->min = sat(static_cast<int64_t>(st->min) + l);
    if (st->flags & STUDY_SUBSTRINGS)
        data->pos_min = sat(static_cast<int64_t>(data->pos_min) + l);
    uint8_t c0 = static_cast<uint8_t>(re_text(scan)[0]);
    if (st->flags & STUDY_CLASS_AND) {
        re_class_node* sc = data->start_class;
        bool compat = true;
        if (!(sc->flags & (RE_CLASS_NAMED | RE_CLASS_LOCALE)) && !re_bitmap_test(sc->bitmap, c0) &&
            !re_bitmap_test(sc->bitmap, gcb->fold_table[c0]))
            compat = false;
        std::memset(sc->classes, 0, sizeof sc->classes);
        std::memset(sc->bitmap, 0, sizeof sc->bitmap);
        if (compat) {
            re_bitmap_set(sc->bitmap, c0);
            sc->flags &= ~RE_CLASS_EOS;
            if (op == RE_EXACTFL)
                sc->flags |= RE_CLASS_FOLD | RE_CLASS_LOCALE;
            else
                // The fold table does not change after the compile:
                // both cases go in the bitmap, and the class stays
                // one that alternatives can be joined to.
                re_bitmap_set(sc->bitmap, gcb->fold_table[c0]);
        }
    } else if (st->flags & STUDY_CLASS_OR) {
        re_class_node* sc = data->start_class;
        if (sc->flags & RE_CLASS_FOLD) {
            re_bitmap_set(sc->bitmap, c0);
            sc->flags &= ~RE_CLASS_EOS;
        } else if (op == RE_EXACTF && !(sc->flags & RE_CLASS_LOCALE)) {
            // Both cases, as the AND form above puts them.
            re_bitmap_set(sc->bitmap, c0);
            re_bitmap_set(sc->bitmap, gcb->fold_table[c0]);
            sc->flags &= ~RE_CLASS_EOS;
        }
        re_class_and(sc, &st->and_with);
    }
    st->flags &= ~STUDY_CLASS;
}

// A simple node: one character of a class. It ends the literal run, since
// what follows no longer stands at a fixed distance from its text.
void study_simple(PERLGCB* gcb, Study* st, re_program_node* scan)
{
    if (st->flags & STUDY_SUBSTRINGS) {
        re_commit_substr(gcb, st->data);
        st->data->pos_min = sat(static_cast<int64_t>(st->data->pos_min) + 1);
    }
    st->min = sat(static_cast<int64_t>(st->min) + 1);
    if (st->flags & STUDY_CLASS) {
        study_simple_class(gcb, scan, st->data, st->flags, &st->and_with);
        st->flags &= ~STUDY_CLASS;
    }
}

// One repeat whose body is studied.
struct Repeat {
    re_program_node* node;  // the repeat node: STAR, PLUS or a CURLY kind
    int32_t min_count;      // repetitions at least
    int32_t max_count;      // repetitions at most; RE_INFTY for no bound
    int32_t body_min;       // the body's minimum length
    int32_t body_delta;     // the body's delta, I32_INF for no bound
    uint32_t outer_flags;   // the record's flags before the body
    int32_t pos_before;     // the position minimum where the body begins
};

// Studies the body at *scanp, min_count..max_count times, and adds its
// start class to the chain (its lengths are add_repeat_lengths'); *scanp
// moves past the body, to after_body when the body's chain ends without a
// WHILEM.
void study_repeat_body(PERLGCB* gcb, Study* st, Repeat* r, re_program_node** scanp, re_program_node* after_body,
                       re_program_node* last)
{
    ScanData* data = st->data;
    uint32_t f = st->flags;
    re_class_node this_class;
    re_class_node* saved_class = nullptr;
    // The body shares the record (a literal may run into it and out of it),
    // but its group bits are its own: the outer ones are kept in
    // outer_flags and joined again by the caller.
    if (st->flags & STUDY_SUBSTRINGS)
        r->pos_before = data->pos_min;
    if (data) {
        r->outer_flags = data->flags;
        data->flags &= ~(SCAN_HAS_GROUP | SCAN_ONE_GROUP | SCAN_HAS_CODE);
        if (st->unbounded)
            data->flags |= SCAN_UNBOUNDED;
    }
    if (st->flags & STUDY_CLASS) {
        class_init(gcb, &this_class);
        saved_class = data->start_class;
        data->start_class = &this_class;
        f |= STUDY_CLASS_AND;
        f &= ~STUDY_CLASS_OR;
    }
    // Once a body fails at a position it cannot succeed there later
    // unless the count could still matter.
    if (r->min_count != r->max_count - 1 && r->max_count != RE_INFTY)
        f &= ~STUDY_NUMBER_LOOPS;
    // A body that may be skipped collects no substrings: its text need not
    // occur in a match.
    r->body_min = re_study_nodes(gcb, scanp, &r->body_delta, last, data, r->min_count == 0 ? (f & ~STUDY_SUBSTRINGS) : f);
    if (st->flags & STUDY_CLASS)
        data->start_class = saved_class;
    if (r->min_count == 0 || r->body_min == 0) {
        if (st->flags & STUDY_CLASS_OR)
            re_class_or(gcb, data->start_class, &this_class);
        else if (st->flags & STUDY_CLASS_AND)
            switch_to_union(st, &this_class);
    } else {
        if (st->flags & STUDY_CLASS_OR) {
            re_class_or(gcb, data->start_class, &this_class);
            re_class_and(data->start_class, &st->and_with);
        } else if (st->flags & STUDY_CLASS_AND)
            re_class_and(data->start_class, &this_class);
        st->flags &= ~STUDY_CLASS;
    }
    if (!*scanp)  // a CURLY body ends without WHILEM
        *scanp = after_body;
    // A body that never consumes repeated a bounded number of times is
    // worth a warning; an unbounded one was warned of by the parser. A
    // group in the body may still set captures, so it is spared.
    int64_t body_max = static_cast<int64_t>(r->body_min) + r->body_delta;
    if (body_max == 0 && data && !(data->flags & (SCAN_HAS_GROUP | SCAN_ONE_GROUP)) && r->max_count <= RE_INFTY / 3 &&
        re_warn_enabled(gcb))
        re_warn_at(gcb, gcb->re_xend, "Quantifier unexpected on zero-length expression");
}

// The lengths of a repeat whose body was studied, added to the chain:
// min_count bodies are certain; every repetition up to max_count may add
// the body's longest length. An unbounded count of a body that can
// consume, or a body unbounded itself that runs at all, leaves no upper
// bound; a body repeated zero times adds nothing, however long it is.
void add_repeat_lengths(Study* st, const Repeat* r)
{
    ScanData* data = st->data;
    int64_t body_max = static_cast<int64_t>(r->body_min) + r->body_delta;
    st->min = sat(static_cast<int64_t>(st->min) + static_cast<int64_t>(r->body_min) * r->min_count);
    st->unbounded_inside |=
        (r->max_count == RE_INFTY && body_max > 0) || (r->max_count > 0 && r->body_delta == I32_INF);
    st->unbounded |= st->unbounded_inside;
    if (st->unbounded && (st->flags & STUDY_SUBSTRINGS))
        data->flags |= SCAN_UNBOUNDED;
    st->delta += body_max * r->max_count - static_cast<int64_t>(r->body_min) * r->min_count;
}

// The rewrites of a general repeat (CURLYX) once its body is known, and
// the numbering of an unbounded one that stays general. The general form
// runs the body once per WHILEM visit with a frame per repetition; a body
// of fixed length can be counted in one loop instead:
//  - CURLYN: the body is one group around one character (a simple node
//    or a one-byte literal); the group number goes in the flags byte and
//    the OPEN/CLOSE pair is folded away.
//  - CURLYM: any body of fixed length with no group but possibly one
//    group around all of it; the WHILEM becomes SUCCEED, so the body runs
//    as a sub-match, and the group number (or 0) goes in the flags byte.
// Both rely on the group bits the body's study left in the record, and on
// the body holding no code block. Both set the group only once the count is
// known, so a body that reads its own group (a back-reference to it, or a
// condition on it, as in (a(?(1)b|c))*) stays general: there each
// repetition closes the group before the next one reads it.
void rewrite_general_repeat(PERLGCB* gcb, Study* st, const Repeat* r)
{
    ScanData* data = st->data;
    re_program_node* repeat_node = r->node;
    bool reads_own_group = data && (data->flags & SCAN_ONE_GROUP) && (repeat_node + 2)->type == RE_OPEN &&
                           group_read(data, re_arg(repeat_node + 2));
    // CURLYX over one group around one simple node: CURLYN.
    if (repeat_node->type == RE_CURLYX && data && (data->flags & SCAN_ONE_GROUP) && !(data->flags & SCAN_HAS_CODE) &&
        !reads_own_group && !r->body_delta && r->body_min == 1) {
        re_program_node* node = repeat_node + 2;
        re_program_node* open_node = node;
        re_program_node* inner_node;
        node = next_of(gcb, node);
        if (node && (re_simple_nodes[node->type] || (re_kind(node) == RE_EXACT && re_text_length(node) == 1))) {
            inner_node = node;
            node = next_of(gcb, node);
            if (node && node->type == RE_CLOSE) {
                re_set_repeat_group(repeat_node, re_arg(node));
                repeat_node->type = RE_CURLYN;
                open_node->type = RE_NOTHING;  // was OPEN
                mark_optimized(open_node + 1);
                inner_node->next = 0;
                mark_optimized(node);     // was CLOSE
                mark_optimized(node + 1);
            }
        }
    }
    // CURLYX over a fixed-length body: CURLYM.
    if (repeat_node->type == RE_CURLYX && data && !(data->flags & SCAN_HAS_GROUP) && !(data->flags & SCAN_HAS_CODE) &&
        !reads_own_group && !r->body_delta) {
        re_program_node* node = repeat_node + 2;
        re_program_node* inner_node;
        repeat_node->type = RE_CURLYM;
        while ((inner_node = next_of(gcb, node)) && inner_node->type != RE_WHILEM)
            node = inner_node;
        if (inner_node)
            inner_node->type = RE_SUCCEED;  // was WHILEM
        if (data->flags & SCAN_ONE_GROUP) {
            re_program_node* open_node = repeat_node + 2;
            if (node->type != RE_CLOSE)
                re_fail_plain(gcb, "Panic opt close");
            re_set_repeat_group(repeat_node, re_arg(node));
            open_node->type = RE_OPTIMIZED;  // was OPEN
            node->type = RE_OPTIMIZED;  // was CLOSE
            mark_optimized(open_node + 1);
            mark_optimized(node + 1);
            // Relink the body over the folded nodes: a study without a
            // record only runs the peephole steps, which make the nodes
            // before the folded ones step over them.
            int32_t dn = 0;
            re_study_nodes(gcb, &open_node, &dn, node, nullptr, 0);
        } else
            re_set_repeat_group(repeat_node, 0);
    } else if (repeat_node->type == RE_CURLYX && (st->flags & STUDY_NUMBER_LOOPS) && r->max_count == RE_INFTY && data &&
               ++data->loops_numbered < 16) {
        // Number the loop for the matcher's position cache: the WHILEM's
        // flags byte holds the loop index (1 to 15) in its low four bits
        // and the pattern's count of loops (capped at 15) in the high four,
        // which sizes the cache. Loops past the 15th get no index. The
        // WHILEM is the unit before the NOTHING that CURLYX links to.
        re_program_node* node = repeat_node + repeat_node->next;
        if ((node - 1)->type == RE_NOTHING)  // the long-jump form: step over LONGJMP
            node += static_cast<int32_t>(re_arg(node));
        (node - 1)->flags = re_loop_flags(data->loops_numbered, gcb->re_whilem_seen);
    }
}

// The substring bookkeeping of a repeat whose body was studied while
// substrings were collected. The body's study has already moved the
// position by one body (when min_count > 0) and may have extended the
// current literal; here the position is set to after the whole repeat:
// counted says whether one repetition is already in it. A literal that
// the body extended and that is repeated an exact number of times grows
// by the copies; otherwise the run can only continue from its last copy.
void repeat_substrings(PERLGCB* gcb, Study* st, const Repeat* r)
{
    ScanData* data = st->data;
    int32_t min_count = r->min_count, max_count = r->max_count;
    int32_t body_min = r->body_min, body_delta = r->body_delta;
    bool have_last = false;
    int32_t counted = min_count != 0;
    char* last_buf = nullptr;
    int32_t last_len = 0;
    char last_local[LITERAL_LOCAL];
    if (data->literal_end > 0 && min_count != 0) {
        // The literal reaches into the body: take the part added there.
        int32_t b = r->pos_before >= data->literal_start_min ? r->pos_before : data->literal_start_min;
        char* s = data->literal->bytes;
        int32_t l = data->literal->len;
        int32_t old = char_to_byte(gcb, s, l, b - data->literal_start_min);
        l -= old;
        // A long piece is kept in the interpreter while the literal
        // grows, so that a failed allocation there loses nothing.
        if (l + 1 <= LITERAL_LOCAL)
            last_buf = last_local;
        else
            gcb->re_opt_piece = last_buf =
                static_cast<char*>(pool_realloc(gcb, gcb->re_opt_piece, static_cast<uint64_t>(l) + 1));
        std::memcpy(last_buf, s + old, static_cast<size_t>(l));
        last_len = l;
        have_last = true;
        if (body_delta == 0 && r->pos_before == b) {
            // A constant string: the literal holds it min_count times, or
            // as many times as the limit allows. A run cut short no longer
            // reaches the end of the repeat: it is committed, and no run
            // goes on after the repeat.
            if (min_count > 1 && l > 0) {
                int32_t prefix = data->literal->len - l;
                int64_t fit = (static_cast<int64_t>(LITERAL_LIMIT) - prefix) / l;
                int32_t copies = fit >= min_count ? min_count : fit > 1 ? static_cast<int32_t>(fit) : 1;
                for (int32_t i = 1; i < copies; i++)
                    lit_append(gcb, data->literal, last_buf, l);
                if (copies == min_count)
                    data->literal_end = sat(static_cast<int64_t>(data->literal_end) +
                                            static_cast<int64_t>(char_count(gcb, last_buf, l)) * (min_count - 1));
                else {
                    data->flags &= ~SCAN_BEFORE_EOL;
                    re_commit_substr(gcb, data);
                }
            }
        } else {
            // The start offset must point into the last copy. The
            // minimum moves to the last copy that must be there, so
            // the maximum must follow it: without a bound the literal
            // may start anywhere after. The run began inside the body:
            // one that began before it covers the whole body, and every
            // node that could make the body's length vary ends a run
            // (a repeat of no copies adds no length at all).
            data->literal_start_min = sat(static_cast<int64_t>(data->literal_start_min) +
                                          static_cast<int64_t>(body_min) * (min_count - 1));
            data->literal_start_max = st->unbounded ? I32_INF
                                                    : sat(static_cast<int64_t>(data->literal_start_max) +
                                                          static_cast<int64_t>(max_count - 1) *
                                                              (static_cast<int64_t>(body_min) + body_delta));
        }
    }
    data->pos_min = sat(static_cast<int64_t>(data->pos_min) + static_cast<int64_t>(body_min) * (min_count - counted));
    data->pos_delta = sat(static_cast<int64_t>(data->pos_delta) - static_cast<int64_t>(counted) * body_delta +
                          (static_cast<int64_t>(body_min) + body_delta) * max_count -
                          static_cast<int64_t>(body_min) * min_count);
    if (min_count != max_count) {
        // Fixed substrings found inside the body cannot be extended.
        re_commit_substr(gcb, data);
        if (min_count && have_last) {
            lit_set(gcb, data->literal, last_buf, last_len);
            int32_t chars = char_count(gcb, last_buf, last_len);
            data->literal_end = data->pos_min;
            data->literal_start_min = data->pos_min - chars;
            data->literal_start_max = st->unbounded ? I32_INF
                                                    : sat(static_cast<int64_t>(data->pos_min) + data->pos_delta - chars);
        }
        data->longest = data->longest_float;
    }
    if (last_buf && last_buf != last_local) {
        pool_free(gcb, last_buf);
        gcb->re_opt_piece = nullptr;
    }
}

// A repeat other than CURLYX leaves the NOTHING nodes after it behind:
// its next distance reaches past them. A CURLYX keeps its link, which
// the matcher follows to the NOTHING after the WHILEM.
void absorb_following_nothings(PERLGCB* gcb, re_program_node* repeat_node)
{
    if (repeat_node->type == RE_CURLYX)
        return;
    re_program_node* n;
    while ((n = next_of(gcb, repeat_node)) && re_kind(n) == RE_NOTHING && n->next &&
           static_cast<int32_t>(repeat_node->next) + n->next < 65536)
        repeat_node->next = static_cast<uint16_t>(repeat_node->next + n->next);
}

// A repeat (STAR, PLUS, a CURLY kind) or a back-reference at scan; returns
// the node where the study goes on.
//
// CURLY kinds always have their body studied: the body may be a group and
// its lengths are needed. STAR and PLUS repeat one simple node; their body
// is worth a study only for the start class, or for a PLUS over a literal
// whose text is then a substring that must occur. Otherwise a STAR or PLUS
// just makes the position unbounded (PLUS after one certain character),
// and a back-reference makes everything after it float.
re_program_node* study_repeat(PERLGCB* gcb, Study* st, re_program_node* scan, re_program_node* last)
{
    ScanData* data = st->data;
    uint8_t kind = re_kind(scan);
    Repeat r{};
    r.node = scan;
    re_program_node* body;
    if (kind == RE_CURLY) {
        r.min_count = re_arg_min(scan);
        r.max_count = re_arg_max(scan);
        body = scan + 2;
    } else if (kind == RE_PLUS && (st->flags & (STUDY_SUBSTRINGS | STUDY_CLASS)) &&
               ((scan + 1)->type == RE_EXACT || (st->flags & STUDY_CLASS))) {
        r.min_count = 1;
        r.max_count = RE_INFTY;
        body = scan + 1;
    } else if (kind == RE_STAR && (st->flags & STUDY_CLASS)) {
        r.min_count = 0;
        r.max_count = RE_INFTY;
        body = scan + 1;
    } else if (kind == RE_PLUS || kind == RE_STAR) {
        // The run ends before the repeat, and before the position moves: an
        // empty run that ends before an end anchor stands where the anchor
        // does, as in \B$\s+.
        if (st->flags & STUDY_SUBSTRINGS)
            re_commit_substr(gcb, data);
        if (kind == RE_PLUS && !zero_width_operand(scan + 1)) {
            // One repetition at least, of one character.
            if (st->flags & STUDY_SUBSTRINGS)
                data->pos_min = sat(static_cast<int64_t>(data->pos_min) + 1);
            st->min = sat(static_cast<int64_t>(st->min) + 1);
        }
        st->unbounded = st->unbounded_inside = true;
        re_program_node* after = next_of(gcb, scan);
        if (st->flags & STUDY_SUBSTRINGS) {
            data->longest = data->longest_float;
            data->flags |= SCAN_UNBOUNDED;
        }
        absorb_following_nothings(gcb, scan);
        return after;
    } else {
        // REF: anything may follow.
        if (kind == RE_REF)
            note_group_read(data, re_arg(scan));
        if (st->flags & STUDY_SUBSTRINGS) {
            re_commit_substr(gcb, data);
            data->longest = data->longest_float;
            data->flags |= SCAN_UNBOUNDED;
        }
        st->unbounded = st->unbounded_inside = true;
        if (st->flags & STUDY_CLASS_OR)
            class_set_all(gcb, data->start_class);
        st->flags &= ~STUDY_CLASS;
        return next_of(gcb, scan);
    }
    // The body's chain ends at the WHILEM of a CURLYX; the other repeats'
    // bodies end with a next of 0, where the study goes on after the repeat.
    re_program_node* after_body = next_of(gcb, scan);
    study_repeat_body(gcb, st, &r, &body, after_body, last);
    rewrite_general_repeat(gcb, st, &r);
    // A loop left general takes its minimum count alone where a maximum
    // written as 0 lies below it (re_loop_max); every other repeat then
    // takes no count at all, and its lengths stay as counted, since no
    // match goes through it.
    if (r.node->type == RE_CURLYX)
        r.max_count = re_loop_max(r.node);
    add_repeat_lengths(st, &r);
    // Groups inside the body are groups of this stretch too: without
    // them an enclosing repeat would take the body's group for its own.
    if (data && ((r.outer_flags | data->flags) & (SCAN_HAS_GROUP | SCAN_ONE_GROUP)))
        st->groups++;
    if (st->flags & STUDY_SUBSTRINGS)
        repeat_substrings(gcb, st, &r);
    if (data && (r.outer_flags & SCAN_HAS_CODE))
        data->flags |= SCAN_HAS_CODE;
    absorb_following_nothings(gcb, r.node);
    return body;
}

// A lookahead or lookbehind at scan: its body is studied apart and
// consumes nothing. For a lookbehind (flags 1 from the parser) the study
// also fixes the length: the matcher steps back that many characters
// before it runs the body, so the body must have one length, and the
// flags byte that holds it limits it to 255. A condition (the lookaround
// after LOGICAL) only chooses a branch of the conditional that follows:
// a match need not satisfy it, so it cannot narrow the class.
void study_lookaround(PERLGCB* gcb, Study* st, re_program_node* scan, re_program_node* last, bool condition)
{
    ScanData* data = st->data;
    uint8_t op = scan->type;
    int32_t body_delta = 0;
    ScanData fake{};
    re_class_node ahead_class;
    uint32_t f = 0;
    fake.loops_numbered = data ? data->loops_numbered : 0;
    fake.shared = data ? data->shared : nullptr;
    fake.groups_read = data ? data->groups_read : nullptr;
    // Only a class still being narrowed can take the lookahead's: a
    // united one holds the starts of optional parts before it too.
    if ((st->flags & STUDY_CLASS_AND) && !re_lookbehind_length(scan) && op == RE_IFMATCH && !condition) {
        class_init(gcb, &ahead_class);
        fake.start_class = &ahead_class;
        f |= STUDY_CLASS_AND;
    }
    if (st->flags & STUDY_NUMBER_LOOPS)
        f |= STUDY_NUMBER_LOOPS;
    re_program_node* nscan = scan + 2;
    int32_t body_min = re_study_nodes(gcb, &nscan, &body_delta, last, &fake, f);
    if (re_lookbehind_length(scan)) {
        if (body_delta)
            fail_at_end(gcb, "Variable length lookbehind not implemented");
        if (body_min > 255) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Lookbehind longer than %lu not implemented", 255ul);
            re_fail_formatted(gcb, gcb->re_xend, "Lookbehind longer than %lu not implemented", msg);
        }
        re_set_lookbehind_length(scan, body_min);
    }
    if (data && (fake.flags & (SCAN_HAS_GROUP | SCAN_ONE_GROUP)))
        st->groups++;
    if (data && (fake.flags & SCAN_HAS_CODE))
        data->flags |= SCAN_HAS_CODE;
    if (data)
        data->loops_numbered = fake.loops_numbered;
    // A lookahead that may match the empty string says nothing of the
    // next character: only one that must consume narrows the class.
    if ((f & STUDY_CLASS_AND) && !(ahead_class.flags & RE_CLASS_EOS)) {
        uint8_t was = data->start_class->flags & RE_CLASS_EOS;
        re_class_and(data->start_class, &ahead_class);
        if (was)
            data->start_class->flags |= RE_CLASS_EOS;
    }
}

// The end of a chain: the delta handed back, the group bits of the record
// and the union-mode class intersected with what was kept aside. The
// single-group bit tells an enclosing CURLYX that its body is exactly one
// group (see rewrite_general_repeat); group numbers above 255 do not fit
// the flags byte of CURLYN/CURLYM and never count as one.
void finish_chain(Study* st, int32_t* deltap)
{
    ScanData* data = st->data;
    *deltap = st->unbounded_inside ? I32_INF : sat(st->delta);
    if ((st->flags & STUDY_SUBSTRINGS) && st->unbounded)
        data->pos_delta = I32_INF - data->pos_min;
    if (st->closing_group > 255)
        st->closing_group = 0;
    if (st->closing_group && st->groups == 1 && data) {
        data->flags |= SCAN_ONE_GROUP;
        data->flags &= ~SCAN_HAS_GROUP;
    } else if (st->groups && data) {
        data->flags |= SCAN_HAS_GROUP;
        data->flags &= ~SCAN_ONE_GROUP;
    }
    if (st->flags & STUDY_CLASS_OR)
        re_class_and(data->start_class, &st->and_with);
}

// Studies the chain from *scanp up to last (or END, or the WHILEM that
// ends a repeat body) and returns its minimum length; *deltap gets how much
// longer a match of it may be, and *scanp the node after it. data may be
// null: only the lengths and the peephole steps are wanted then.
int32_t re_study_nodes(PERLGCB* gcb, re_program_node** scanp, int32_t* deltap, re_program_node* last,
                       ScanData* data, uint32_t flags)
{
    re_stack_check(gcb);  // the study recurses as deep as the groups nest
    Study st;
    re_program_node* scan = *scanp;
    st.data = data;
    st.flags = flags;
    st.min = 0;
    st.delta = 0;
    st.groups = 0;
    st.unbounded = (flags & STUDY_SUBSTRINGS) && (data->flags & SCAN_UNBOUNDED);
    st.unbounded_inside = false;
    st.closing_group = scan && scan->type == RE_OPEN ? static_cast<int32_t>(re_arg(scan)) : 0;
    // The class kept aside is read only in union mode: a chain that starts
    // in it keeps "anything", and switch_to_union sets it before it enters.
    if (flags & STUDY_CLASS_OR)
        class_init(gcb, &st.and_with);
    bool condition = false;  // the node follows LOGICAL: it is a conditional's test

    while (scan && scan->type != RE_END && (!last || scan < last)) {
        // Peephole steps: they change next distances, so they come before
        // the node's own study reads them.
        if (re_kind(scan) == RE_EXACT)
            merge_literals(gcb, scan);
        if (scan->type != RE_CURLYX)
            skip_nothings(gcb, scan);

        uint8_t op = scan->type;
        uint8_t kind = re_kind(scan);
        if (op == RE_BRANCH || op == RE_BRANCHJ || op == RE_IFTHEN || op == RE_SUSPEND) {
            study_alternation(gcb, &st, &scan);
            continue;
        }
        if (op == RE_EXACT)
            study_exact(gcb, &st, scan);
        else if (kind == RE_EXACT)
            study_exact_folded(gcb, &st, scan);
        else if (kind == RE_WHILEM) {
            // The end of a general repeat's body: the study of the body ends.
            scan = scan + 1;
            break;
        } else if (kind == RE_STAR || kind == RE_PLUS || kind == RE_CURLY || kind == RE_REF || kind == RE_BACK) {
            scan = study_repeat(gcb, &st, scan, last);
            continue;
        } else if (re_simple_nodes[op])
            study_simple(gcb, &st, scan);
        else if (kind == RE_EOL && (st.flags & STUDY_SUBSTRINGS))
            // A literal just before an end anchor can be searched from the
            // end of the subject; the mark is cleared by the next literal.
            data->flags |= op == RE_MEOL ? SCAN_BEFORE_MEOL : SCAN_BEFORE_SEOL;
        else if (kind == RE_BRANCHJ && (op == RE_IFMATCH || op == RE_UNLESSM) &&
                 (re_lookbehind_length(scan) || data || (st.flags & STUDY_CLASS)))
            study_lookaround(gcb, &st, scan, last, condition);
        else if (op == RE_OPEN)
            st.groups++;
        else if (op == RE_CLOSE && static_cast<int32_t>(re_arg(scan)) == st.closing_group) {
            re_program_node* next = next_of(gcb, scan);
            if (next && next->type != RE_WHILEM && (!last || next < last))
                st.closing_group = 0;  // the group does not end the stretch
        } else if (op == RE_EVAL) {
            if (data)
                data->flags |= SCAN_HAS_CODE;
        } else if (op == RE_GROUPP)
            note_group_read(data, re_arg(scan));
        // Other nodes are zero-length.
        condition = op == RE_LOGICAL;
        scan = next_of(gcb, scan);
    }
    *scanp = scan;
    finish_chain(&st, deltap);
    return st.min;
}

}  // namespace

// The literal buffers live in the interpreter between studies only so that
// an error can leave them behind safely; each optimiser run starts and
// ends by freeing them, and so does the interpreter's destruction.
void re_opt_free_scratch(PERLGCB* gcb)
{
    for (char*& p : gcb->re_opt_text) {
        if (p) {
            pool_free(gcb, p);
            p = nullptr;
        }
    }
    if (gcb->re_opt_piece) {
        pool_free(gcb, gcb->re_opt_piece);
        gcb->re_opt_piece = nullptr;
    }
}

namespace {

// Copies a synthetic start class into the pattern's data array (code 'f',
// freed with the pattern). The skip of a leading run (REA_SKIP) is
// dropped: it is sound only while the start class is the leading PLUS's
// own operand, whose run of members that PLUS swallows whole.
re_class_node* keep_start_class(PERLGCB* gcb, re_compiled* rx, const re_class_node* cl)
{
    uint32_t n = re_data_append(gcb, 1, "f");
    re_class_node* copy = static_cast<re_class_node*>(pool_malloc(gcb, sizeof(re_class_node)));
    *copy = *cl;
    rx->data->data[n] = copy;  // the entry was null: a failed allocation leaves nothing to free
    rx->analysis_flags &= ~REA_SKIP;
    if (re_debug_on(gcb)) {
        char desc[1024];
        re_describe_class_to(gcb, desc, sizeof desc, copy);
        re_trace_held(gcb, "synthetic stclass `%s'.\n", desc);
    }
    return copy;
}

// ---- questions about the finished program ---------------------------------------
//
// The answers of Shared (above) that only the finished program asks for:
// whether the program allows the skips of a leading repeat
// (walk_allows_lead_skip).

// ---- search aids ------------------------------------------------------------------
//
// Chosen once here, so that no match has to choose them again: the rarest
// byte pair of a case-blind literal start class, and a set of literals of
// which every match holds one (an alternation of literals).

// Walks from n over what consumes no character (groups, empty nodes,
// anchors, boundaries), single characters and bounded repeats of them,
// adding their lengths to the window [*min, *max]. Returns the first node
// of another kind, or null when the window grows past RE_SET_WINDOW. In
// a byte pattern each character is one byte.
re_program_node* walk_lead(re_program_node* n, int32_t* min, int32_t* max)
{
    for (; n; n = re_next_in_program(n)) {
        uint8_t kind = re_kind(n);
        if (kind == RE_OPEN || kind == RE_CLOSE || kind == RE_NOTHING || kind == RE_BOL || kind == RE_EOL ||
            kind == RE_BOUND || kind == RE_NBOUND)
            continue;
        if (re_simple_nodes[n->type]) {
            *min += 1;
            *max += 1;
        } else if (n->type == RE_CURLY && re_arg_max(n) != RE_INFTY && re_simple_nodes[(n + 2)->type]) {
            *min += re_arg_min(n);
            *max += re_arg_max(n);
        } else
            return n;
        if (*max > RE_SET_WINDOW)
            return nullptr;
    }
    return nullptr;
}

// The bytes x for which the matcher's case-blind comparison (y == x or
// fold[y] == x) takes some byte y other than x and fold[x], the two bytes a
// search looks for: their bits are set in uncovered. Only a byte y that
// the fold table moves can be such a byte, and most bytes stay where they
// are: the table is read eight entries at a time, and only the eights
// with a moved entry are looked at.
void uncovered_folds(const uint8_t* fold, uint8_t* uncovered)
{
    std::memset(uncovered, 0, 32);
    // y takes a third byte's place when it folds to x = fold[y] != y while
    // x does not fold back to it.
    auto check = [&](uint32_t y) {
        uint8_t x = fold[y];
        if (y != x && y != fold[x])
            re_bitmap_set(uncovered, x);
    };
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t steps = 0x0706050403020100ull;  // byte k holds k
    for (uint32_t base = 0; base < 256; base += 8) {
        uint64_t w = 0;
        std::memcpy(&w, fold + base, 8);
        if (std::endian::native == std::endian::little && w == base * ones + steps)
            continue;  // eight bytes the table leaves in place
        for (uint32_t k = 0; k < 8; k++)
            check(base + k);
    }
}

// The uncovered set of the fold table (uncovered_folds), kept as the plain
// class sets are (TableAnswer).
constinit TableAnswer<32> uncovered_kept{};

void uncovered_of(const uint8_t* fold, uint8_t* uncovered)
{
    if (uncovered_kept.find(fold, uncovered))
        return;
    uncovered_folds(fold, uncovered);
    if (uncovered_kept.claim())
        uncovered_kept.publish(fold, uncovered);
}

// A literal node reached from the match start, with the window of its
// offsets from the start.
struct LiteralAt {
    const re_program_node* node;
    int32_t min, max;
};

// Whether two literal nodes match the same text the same way.
bool same_literal(const re_program_node* x, const re_program_node* y)
{
    return x->type == y->type && re_text_length(x) == re_text_length(y) &&
           std::memcmp(re_text(x), re_text(y), static_cast<size_t>(re_text_length(x))) == 0;
}

// The rarity of a literal's rarest byte (byte_frequency_table, either case
// counted by the commoner for a case-blind one): the lower, the fewer hits
// a search for it meets in text.
int32_t literal_rarity(PERLGCB* gcb, const re_program_node* lit)
{
    const uint8_t* t = reinterpret_cast<const uint8_t*>(re_text(lit));
    int32_t best = 256;
    for (int32_t i = 0; i < re_text_length(lit); i++) {
        int32_t r = byte_frequency_table[t[i]];
        if (lit->type == RE_EXACTF && byte_frequency_table[gcb->fold_table[t[i]]] > r)
            r = byte_frequency_table[gcb->fold_table[t[i]]];
        best = r < best ? r : best;
    }
    return best;
}

// The literals one path of the program meets from n, where the window of
// offsets is [min, max]: the plain or case-blind literal nodes that
// walk_lead's walk reaches one after another, each with its window, up to
// room of them, until a node of another kind, a literal a search could not
// find by either case of its bytes (uncovered, from uncovered_of once a
// case-blind literal needs it: *known), or the window's limit. An
// alternative's path goes on past the end of its alternation: every match
// through it holds what follows too.
int32_t literals_along(PERLGCB* gcb, re_program_node* n, int32_t min, int32_t max, uint8_t* uncovered, bool* known,
                       LiteralAt* out, int32_t room)
{
    int32_t k = 0;
    while (k < room) {
        n = walk_lead(n, &min, &max);
        if (!n || (n->type != RE_EXACT && n->type != RE_EXACTF) || re_text_length(n) == 0)
            break;
        if (n->type == RE_EXACTF) {
            if (!*known) {
                uncovered_of(gcb->fold_table, uncovered);
                *known = true;
            }
            const uint8_t* t = reinterpret_cast<const uint8_t*>(re_text(n));
            for (int32_t i = 0; i < re_text_length(n); i++)
                if (re_bitmap_test(uncovered, t[i]))
                    return k;
        }
        out[k++] = {n, min, max};
        min += re_text_length(n);
        max += re_text_length(n);
        n = re_next_in_program(n);
    }
    return k;
}

// The literals of an alternation at the head of the program, each led by
// a bounded stretch of characters: up to RE_SET_LITERALS plain or
// case-blind literal nodes, with the window of their offsets from the
// match start. The alternation may be the body of a repeat that must match
// at least once, as in (?:ab|cd)+: its first repetition stands there.
// Literals that the set holds twice are held once (^ab|ab$). When every
// alternative's path holds one same literal (Holmes.{0,9}Watson|Watson.
// {0,9}Holmes), within a window, and a search for it meets no more hits
// than one for the set (its rarest byte no commoner than the commonest of
// theirs), that literal alone is the set. False when the head is not of
// that shape.
bool find_literal_set(PERLGCB* gcb, re_program_node* first, const re_program_node** lits, int32_t* count,
                      int32_t* wmin, int32_t* wmax)
{
    int32_t min = 0, max = 0;
    re_program_node* n = walk_lead(first, &min, &max);
    if (n && (n->type == RE_CURLYM || n->type == RE_CURLYX) && re_arg_min(n) >= 1)
        n = walk_lead(n + 2, &min, &max);
    if (!n || n->type != RE_BRANCH)
        return false;
    uint8_t uncovered[32];
    bool uncovered_known = false;
    // The set: the first literal of each alternative, while each has one.
    bool set = true;
    *count = 0;
    *wmin = I32_INF;
    *wmax = 0;
    // The literals every alternative so far holds, with the union of their
    // windows (the first of each alternative's own).
    LiteralAt common[RE_SET_LITERALS];
    int32_t commons = -1;
    for (re_program_node* b = n; b && b->type == RE_BRANCH; b = re_next_in_program(b)) {
        LiteralAt along[RE_SET_LITERALS];
        int32_t k = literals_along(gcb, b + 1, min, max, uncovered, &uncovered_known, along, RE_SET_LITERALS);
        if (k == 0)
            return false;  // neither a set nor a common literal
        if (set) {
            int32_t i = 0;
            while (i < *count && !same_literal(lits[i], along[0].node))
                i++;
            if (i == RE_SET_LITERALS)
                set = false;
            else {
                if (i == *count)
                    lits[(*count)++] = along[0].node;
                *wmin = along[0].min < *wmin ? along[0].min : *wmin;
                *wmax = along[0].max > *wmax ? along[0].max : *wmax;
            }
        }
        if (commons < 0) {
            commons = k;
            std::memcpy(common, along, sizeof(LiteralAt) * static_cast<size_t>(k));
            continue;
        }
        int32_t kept = 0;
        for (int32_t c = 0; c < commons; c++) {
            for (int32_t j = 0; j < k; j++) {
                if (same_literal(common[c].node, along[j].node)) {
                    LiteralAt u = common[c];
                    u.min = along[j].min < u.min ? along[j].min : u.min;
                    u.max = along[j].max > u.max ? along[j].max : u.max;
                    common[kept++] = u;
                    break;
                }
            }
        }
        commons = kept;
    }
    // The common literal a search meets fewest hits of; a tie goes to the
    // longer one.
    int32_t best = -1;
    for (int32_t c = 0; c < commons; c++) {
        if (best < 0 || literal_rarity(gcb, common[c].node) < literal_rarity(gcb, common[best].node) ||
            (literal_rarity(gcb, common[c].node) == literal_rarity(gcb, common[best].node) &&
             re_text_length(common[c].node) > re_text_length(common[best].node)))
            best = c;
    }
    if (best >= 0) {
        int32_t set_rarity = -1;
        for (int32_t i = 0; set && i < *count; i++) {
            int32_t r = literal_rarity(gcb, lits[i]);
            set_rarity = r > set_rarity ? r : set_rarity;
        }
        if (!set || *count == 1 || literal_rarity(gcb, common[best].node) <= set_rarity) {
            lits[0] = common[best].node;
            *count = 1;
            *wmin = common[best].min;
            *wmax = common[best].max;
            return true;
        }
    }
    return set && *count >= 1;
}

bool find_lead_star(PERLGCB* gcb, re_compiled* rx, uint8_t* cls, int32_t* min, uint8_t* end_anchor, Shared* sh);
bool find_needed_class(PERLGCB* gcb, re_compiled* rx, ByteRanges* ranges, Shared* sh);

// An alternative led by an exact literal, which may begin only with the
// literal's first byte.
inline bool lead_literal(const re_program_node* inner)
{
    return inner->type == RE_EXACT && re_text_length(inner) > 0;
}

// Where the program begins with an alternation of two or more (its first
// alternative led by a literal: the caller's test): for each byte, the
// units from the program's first node to the first node of the one
// alternative that may begin with it, 0 where several may and RE_LEAD_NONE
// where none may, into first_of (unless null). An alternative led by a
// literal may begin only with the literal's first byte; any other may
// begin with any. (An attempt at such a byte may begin at that
// alternative: the matcher would pass over each of the others at once,
// having changed nothing, and leave no choice open.) False where no byte
// has one alternative of its own.
[[gnu::noinline]] bool find_lead_alternatives(re_compiled* rx, uint16_t* first_of)
{
    re_program_node* first = reinterpret_cast<re_program_node*>(rx->program) + 1;
    const uint8_t c1 = first->type;
    const int32_t head = c1 == RE_BRANCHJ ? 2 : 1;
    uint8_t may[256] = {};  // literal-led alternatives that may begin with the byte, counted up to 2
    uint16_t units_of[256];
    int64_t other = -1;  // the units of the one alternative not led by a literal
    int32_t alternatives = 0;
    for (re_program_node* k = first; k && k->type == c1; k = re_next_in_program(k)) {
        re_program_node* inner = k + head;
        const int64_t units = inner - first;
        if (units >= RE_LEAD_UNITS)
            return false;
        if (!lead_literal(inner)) {
            // Two that may begin with any byte leave no byte one of its own.
            if (other >= 0)
                return false;
            other = units;
        } else {
            uint8_t b = static_cast<uint8_t>(*re_text(inner));
            // A literal of that one byte is passed: its attempt begins at
            // the node after it, one byte on.
            int64_t at = units;
            if (re_program_node* after = re_next_in_program(inner); re_text_length(inner) == 1 && after) {
                at = after - first;
                if (at >= RE_LEAD_UNITS)
                    return false;
                at |= RE_LEAD_PAST | (after->type == RE_END ? RE_LEAD_END : 0);
            }
            if (may[b] < 2 && may[b]++ == 0)
                units_of[b] = static_cast<uint16_t>(at);
        }
        alternatives++;
    }
    bool any = false;
    for (int32_t b = 0; b < 256; b++) {
        const int32_t n = may[b] + (other >= 0);
        any |= n == 1;
        if (first_of)
            first_of[b] = n == 0 ? RE_LEAD_NONE : n > 1 ? 0 : may[b] ? units_of[b] : static_cast<uint16_t>(other);
    }
    return alternatives >= 2 && any;
}

// Whether a literal set is the start class of ranges over again: literals
// of one byte each, at the match's start, whose bytes (either case where
// folded) are the class's. The class is looked for before the set-up, and
// its scan finds the same starts more cheaply than the set's search.
bool single_bytes_of_class(PERLGCB* gcb, const re_program_node* const* lits, int32_t count, int32_t wmin,
                           int32_t wmax, const ByteRanges& ranges)
{
    if (wmin != 0 || wmax != 0)
        return false;
    uint8_t bytes[32] = {};
    for (int32_t i = 0; i < count; i++) {
        if (re_text_length(lits[i]) != 1)
            return false;
        uint8_t c = static_cast<uint8_t>(re_text(lits[i])[0]);
        re_bitmap_set(bytes, c);
        if (lits[i]->type == RE_EXACTF)
            re_bitmap_set(bytes, gcb->fold_table[c]);
    }
    ByteRanges r{};
    if (!byte_ranges_of(bytes, &r) || r.count != ranges.count)
        return false;
    for (int32_t i = 0; i < r.count; i++)
        if (r.lo[i] != ranges.lo[i] || r.span[i] != ranges.span[i])
            return false;
    return true;
}
// Runs before a literal at the program's head (re_accel's run_ parts).
struct LiteralRuns {
    int32_t count;
    uint8_t cls[RE_RUN_CLASSES][32];
    int32_t min[RE_RUN_CLASSES];
    int32_t max[RE_RUN_CLASSES];
    int8_t after;
    const re_program_node* literal;
};
bool find_literal_runs(PERLGCB* gcb, re_compiled* rx, LiteralRuns* runs, Shared* sh);

// The pattern's block of search aids, of bytes (RE_ACCEL_SHORT at least),
// zeroed but for the finder's plan.
re_accel* accel_new(PERLGCB* gcb, re_compiled* rx, const re_finder_plan& plan, int64_t bytes)
{
    re_accel* a = static_cast<re_accel*>(pool_malloc(gcb, static_cast<uint64_t>(bytes)));
    std::memset(a, 0, static_cast<size_t>(bytes));
    rx->accel = a;
    a->plan = plan;
    return a;
}

// Whether the finder has nothing to go by: no anchor and no check
// substring. A start class the search aids give is then looked for first.
bool aids_unchecked(const re_compiled* rx)
{
    return !(rx->analysis_flags & REA_ANCH) && !(rx->substrings && rx->substrings[RE_SUBSTR_CHECK].substr);
}

// Whether re_exec searches before its set-up: for the lead of a case-blind
// literal or of byte ranges, a literal set or the runs' literal.
bool searches_lead(const re_accel* a)
{
    return a->folded_lead || a->ranged_lead || a->set_count || a->run_count;
}

// The aids of a case-blind literal start class cls: its rarest pair, and
// whether it is looked for first.
void note_folded_class(PERLGCB* gcb, const re_compiled* rx, re_accel* a, const re_program_node* cls)
{
    a->folded_lead = cls->type == RE_EXACTF && aids_unchecked(rx);
    int64_t o1 = 0, o2 = 0;
    rare_byte_pair(reinterpret_cast<const uint8_t*>(re_text(cls)), re_text_length(cls), gcb->fold_table, &o1, &o2);
    a->class_o1 = static_cast<int32_t>(o1);
    a->class_o2 = static_cast<int32_t>(o2);
}

// The search aids of a lone literal (lone_literal): the finder's plan, and
// a case-blind literal's own as the start class. It has no alternative, no
// repeat and no nested repeats, and a case-blind literal is no class of
// fixed bytes, no \b and no literal of a set, so none of the other aids
// build_accel looks for can hold, and the block is the one build_accel
// makes for it.
void build_lone_literal_accel(PERLGCB* gcb, re_compiled* rx)
{
    re_finder_plan plan;
    re_plan_finder(gcb, rx, false, &plan);
    const re_program_node* cls = reinterpret_cast<const re_program_node*>(rx->start_class);
    if (plan.kind[0] == RE_PLAN_NONE && plan.kind[1] == RE_PLAN_NONE && !cls)
        return;
    re_accel* a = accel_new(gcb, rx, plan, static_cast<int64_t>(RE_ACCEL_SHORT));
    if (cls) {
        note_folded_class(gcb, rx, a, cls);
        a->lead_search = searches_lead(a);
    }
}

// Builds the pattern's search aids, when it has any: in a byte pattern,
// the pair of a case-blind literal start class, the literal set and the
// leading repeat of a class.
void build_accel(PERLGCB* gcb, re_compiled* rx, Shared* sh)
{
    if (gcb->re_regflags & RE_REGF_UTF8)
        return;
    re_program_node* program = reinterpret_cast<re_program_node*>(rx->program);
    const re_program_node* lits[RE_SET_LITERALS];
    int32_t count = 0, wmin = 0, wmax = 0;
    if (!find_literal_set(gcb, program + 1, lits, &count, &wmin, &wmax))
        count = 0;
    const re_program_node* cls = reinterpret_cast<const re_program_node*>(rx->start_class);
    bool folded_class = cls && (cls->type == RE_EXACTF || cls->type == RE_EXACTFL);
    ByteRanges ranges{};
    bool ranged_class = false;
    if (cls) {
        int32_t k = plain_class_index(cls->type);
        if (k >= 0) {
            uint8_t members[32];
            plain_class_bytes(gcb, cls, k, members, sh);
            ranged_class = byte_ranges_of(members, &ranges);
        } else
            ranged_class = re_class_byte_ranges(gcb, cls, &ranges);
    }
    bool word_start = cls && re_bound_before_word(gcb, const_cast<re_program_node*>(cls));
    if (count && ranged_class && single_bytes_of_class(gcb, lits, count, wmin, wmax, ranges))
        count = 0;
    uint8_t lead_class[32];
    int32_t lead_min = 0;
    uint8_t lead_end = RE_END;
    bool lead_star = find_lead_star(gcb, rx, lead_class, &lead_min, &lead_end, sh);
    LiteralRuns runs;
    if (!find_literal_runs(gcb, rx, &runs, sh))
        runs.count = 0;
    ByteRanges need{};
    bool needed = find_needed_class(gcb, rx, &need, sh);
    const re_program_node* lead = reinterpret_cast<re_program_node*>(rx->program) + 1;
    bool alternation = ((lead->type == RE_BRANCH && lead_literal(lead + 1)) ||
                        (lead->type == RE_BRANCHJ && lead_literal(lead + 2))) &&
                       find_lead_alternatives(rx, nullptr);  // (the table itself goes into the block, below)
    re_finder_plan plan;
    re_plan_finder(gcb, rx, ranged_class, &plan);
    bool planned = plan.kind[0] != RE_PLAN_NONE || plan.kind[1] != RE_PLAN_NONE;
    if (!count && !folded_class && !ranged_class && !word_start && !planned && !lead_star && !needed && !runs.count &&
        !alternation)
        return;
    // Without a set, a leading repeat or runs before a literal the block
    // ends before the parts that only those read.
    int64_t bytes = static_cast<int64_t>(RE_ACCEL_SHORT);
    if (count || lead_star || runs.count) {
        bytes = static_cast<int64_t>(sizeof(re_accel));
        for (int32_t i = 0; i < count; i++)
            bytes += re_text_length(lits[i]);
        if (runs.count)
            bytes += re_text_length(runs.literal);
    }
    // The alternatives' table, past the rest (where the block's offsets
    // reach it).
    const int64_t lead_alt_at = (bytes + 1) & ~int64_t{1};
    alternation = alternation && lead_alt_at <= UINT16_MAX;
    if (alternation)
        bytes = lead_alt_at + static_cast<int64_t>(256 * sizeof(uint16_t));
    re_accel* a = accel_new(gcb, rx, plan, bytes);
    if (alternation) {
        find_lead_alternatives(rx, reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(a) + lead_alt_at));
        a->lead_alt = static_cast<uint16_t>(lead_alt_at);
    }
    if (ranged_class)
        a->class_ranges = ranges;
    a->word_start = word_start;
    // (The \b holds at every word start: where it leads the program, the
    // attempts there begin after it.)
    if (re_program_node* first = reinterpret_cast<re_program_node*>(rx->program) + 1;
        word_start && first == reinterpret_cast<re_program_node*>(rx->start_class))
        a->word_start_skip = static_cast<uint16_t>(re_next_in_program(first) - first);
    if (needed) {
        a->need_ranges = need;
        // Refusing a subject skips attempts that could have tripped the
        // nesting guard, whose verdict is the caller's answer: the class is
        // used only where no attempt can nest that deep. Along one path of
        // an attempt each node is open at most once per subject position
        // (an empty iteration ends a general repeat), with a kept level
        // beside it for a repeat, and a node takes at least one unit of
        // the program.
        a->need_max_length = RE_DEPTH_LIMIT / (2 * (gcb->re_size + 1)) - 1;
    }
    const uint8_t* fold = gcb->fold_table;
    // A literal set is looked for at once after the set-up instead.
    a->ranged_lead = ranged_class && aids_unchecked(rx) && !count;
    if (folded_class)
        note_folded_class(gcb, rx, a, cls);
    int32_t at = 0;
    for (int32_t i = 0; i < count; i++) {
        re_set_literal& l = a->set[i];
        const uint8_t* t = reinterpret_cast<const uint8_t*>(re_text(lits[i]));
        l.text = at;
        l.length = re_text_length(lits[i]);
        l.fold = lits[i]->type == RE_EXACTF;
        std::memcpy(a->text + at, t, static_cast<size_t>(l.length));
        at += l.length;
        int64_t o1 = 0, o2 = 0;
        rare_byte_pair(t, l.length, l.fold ? fold : nullptr, &o1, &o2);
        l.o1 = static_cast<int32_t>(o1);
        l.o2 = static_cast<int32_t>(o2);
        l.o3_back = l.length >= 3 ? static_cast<uint8_t>(l.length - 1 - rare_byte_third(l.length, o1, o2)) : 0;
        l.a1 = t[o1];
        l.a2 = l.fold ? fold[t[o1]] : t[o1];
        l.b1 = t[o2];
        l.b2 = l.fold ? fold[t[o2]] : t[o2];
        int32_t reach = l.o1 > l.o2 ? l.o1 : l.o2;
        a->set_reach = reach > a->set_reach ? reach : a->set_reach;
    }
    a->set_count = count;
    a->set_min = wmin;
    a->set_max = wmax;
    if (count) {
        int32_t k = RE_SET_PREFIX;
        for (int32_t i = 0; i < count; i++)
            k = a->set[i].length < k ? a->set[i].length : k;
        a->set_prefix = k;
        // The nibble search finds the places of the literals' leading
        // bytes, whatever their count; a search by each literal's two rarest
        // bytes tests each literal apart. A few literals whose leading bytes
        // are common where their pairs are rare (aND|caN|Ha[DS]|WaS in DNA)
        // meet far fewer candidates by their pairs.
        bool prefixes_rare = true, pairs_rare = true;
        for (int32_t i = 0; i < count; i++) {
            const re_set_literal& l = a->set[i];
            const uint8_t* t = reinterpret_cast<const uint8_t*>(a->text + l.text);
            bool rare = false;
            for (int32_t j = 0; j < k; j++) {
                rare |= search_plain_rare(t[j]) && (!l.fold || search_plain_rare(fold[t[j]]));
                for (uint8_t c : {t[j], l.fold ? fold[t[j]] : t[j]}) {
                    a->set_nibbles[2 * j][c & 15] |= static_cast<uint8_t>(1u << i);
                    a->set_nibbles[2 * j + 1][c >> 4] |= static_cast<uint8_t>(1u << i);
                }
            }
            prefixes_rare &= rare;
            pairs_rare &= search_plain_rare(l.a1) && search_plain_rare(l.a2);
        }
        a->set_pairs = count <= 4 && !prefixes_rare && pairs_rare;
    }
    if (lead_star) {
        a->lead_star = true;
        a->lead_min = lead_min;
        a->lead_end = lead_end;
        std::memcpy(a->lead_class, lead_class, sizeof a->lead_class);
    }
    if (runs.count) {
        a->run_count = runs.count;
        std::memcpy(a->run_class, runs.cls, sizeof a->run_class);
        for (int32_t i = 0; i < runs.count; i++) {
            a->run_min[i] = runs.min[i];
            a->run_max[i] = runs.max[i];
            a->run_prefix += runs.min[i];
        }
        a->run_after = runs.after;
        re_set_literal& l = a->run_literal;
        const uint8_t* t = reinterpret_cast<const uint8_t*>(re_text(runs.literal));
        l.text = at;
        l.length = re_text_length(runs.literal);
        std::memcpy(a->text + at, t, static_cast<size_t>(l.length));
        int64_t o1 = 0, o2 = 0;
        rare_byte_pair(t, l.length, nullptr, &o1, &o2);
        l.o1 = static_cast<int32_t>(o1);
        l.o2 = static_cast<int32_t>(o2);
        l.o3_back = l.length >= 3 ? static_cast<uint8_t>(l.length - 1 - rare_byte_third(l.length, o1, o2)) : 0;
        l.a1 = l.a2 = t[o1];
        l.b1 = l.b2 = t[o2];
    }
    a->lead_search = searches_lead(a);
}

// ---- repeats that need not give back ---------------------------------------------
//
// A greedy repeat of one character class X backs off one character at a
// time and tries the rest of the pattern after each. Where the rest is
// certain to fail at once at any character of X (its first node needs a
// character outside X, maybe after a skipped repeat of another class, or
// it is the loop node of a general repeat below its minimum whose body
// needs such a character), every try after the first one is lost work. The
// repeat's flags byte then records what each such try costs the match's
// work budget, in activations of the matcher, and the matcher skips them
// and charges that budget instead: the match ends where it would have, the
// backtracking guard fires where it would have, without the tries.

// The bytes one single-character node (a repeat's operand) accepts, in a
// byte pattern, into set (32 bytes). False for a node whose members depend
// on the locale or on UTF-8, and for any other node.
bool byte_set(PERLGCB* gcb, const re_program_node* n, uint8_t* set, Shared* sh)
{
    std::memset(set, 0, 32);
    if (n->type == RE_EXACT || n->type == RE_EXACTF) {
        uint8_t c = static_cast<uint8_t>(re_text(n)[0]);
        re_bitmap_set(set, c);
        if (n->type == RE_EXACTF)
            re_bitmap_set(set, gcb->fold_table[c]);
        return true;
    }
    if (n->type == RE_REG_ANY || n->type == RE_SANY) {
        std::memset(set, 0xFF, 32);
        if (n->type == RE_REG_ANY)
            bitmap_clear(set, '\n');
        return true;
    }
    if (!re_class_op(n->type) || re_class_utf8(n->type) || re_class_locale(n->type) ||
        (n->type == RE_ANYOF && (n->flags & RE_CLASS_LOCALE)))
        return false;
    if (int32_t k = plain_class_index(n->type); k >= 0) {
        plain_class_bytes(gcb, n, k, set, sh);
        return true;
    }
    uint32_t flags = gcb->re_match_flags;  // a class test may mark a match tainted: not this one
    re_class_byte_set(gcb, n, set);
    gcb->re_match_flags = flags;
    return true;
}

bool disjoint(const uint8_t* a, const uint8_t* b)
{
    uint64_t common = 0;
    for (int32_t i = 0; i < 32; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        common |= x & y;
    }
    return common == 0;
}

// The operand of a STAR, PLUS or CURLY node.
const re_program_node* repeat_operand(const re_program_node* r) { return r + 1 + re_arg_units[r->type]; }
int32_t repeat_min(const re_program_node* r)
{
    return r->type == RE_STAR ? 0 : r->type == RE_PLUS ? 1 : re_arg_min(r);
}

// Whether the repeat r of a byte class is followed directly by a greedy
// unbounded repeat of a class that holds r's, which may match nothing and
// is not followed by an end anchor (before which the matcher tries one
// count only): see RE_REPEATS_NEXT.
bool repeats_next(PERLGCB* gcb, re_program_node* r, Shared* sh)
{
    re_program_node* next = re_next_in_program(r);
    if (!next || (next->type != RE_STAR && !(next->type == RE_CURLY && re_arg_max(next) == RE_INFTY)) ||
        repeat_min(next) != 0)
        return false;
    re_program_node* rest = re_next_in_program(next);
    uint8_t x[32], y[32];
    if (!rest || re_kind(rest) == RE_EOL || !byte_set(gcb, repeat_operand(r), x, sh) ||
        !byte_set(gcb, repeat_operand(next), y, sh))
        return false;
    for (int32_t i = 0; i < 32; i++)
        if (x[i] & ~y[i])
            return false;
    return true;
}

// The chain a node holds inside it (a repeat's or a lookaround's body, a
// conditional's branches, an alternative), or null.
re_program_node* inner_chain(re_program_node* n)
{
    switch (n->type) {
    case RE_CURLYX:
    case RE_CURLYN:
    case RE_CURLYM:
    case RE_BRANCHJ:
    case RE_IFMATCH:
    case RE_UNLESSM:
    case RE_SUSPEND:
    case RE_IFTHEN:
        return n + 2;
    case RE_BRANCH:
        return n + 1;
    default:
        return nullptr;
    }
}

// ---- a leading repeat of a class ------------------------------------------------------
//
// A program that begins with a greedy repeat of one byte class C without
// an upper bound, C*, C+ or C{n,}, outside any group: when the attempt at
// p failed and the byte at p is in C, the attempt at p + 1 fails too. Its
// repeat ends where the one from p ended, and every count it tries leaves
// the rest of the pattern at a place the attempt at p already tried it
// from; the rest cannot tell where the match began. So after a failed
// attempt only the place after the next byte outside C is worth trying
// (the driver's try_class_runs). When a literal directly follows the
// repeat, every match is a run of C followed by that literal, and the run
// that ends at its first hit bounds the earliest start.
//
// What would let the rest see the start, or make one attempt's work change
// the next one's, rules the shape out: \G, code, and general repeats
// (their super-linear cache spans the attempts of one match). The program
// is walked chain by chain, as mark_give_back walks it.
bool walk_allows_lead_skip(PERLGCB* gcb, re_compiled* rx)
{
    constexpr int32_t MAX_UNITS = 8192;
    constexpr int32_t WORK = 256;
    if (gcb->re_size >= MAX_UNITS || (gcb->re_seen & (RE_SEEN_GPOS | RE_SEEN_EVAL)))
        return false;
    re_program_node* program = reinterpret_cast<re_program_node*>(rx->program);
    // One bit for each unit of the program (units 1 to re_size).
    uint64_t seen[MAX_UNITS / 64];
    std::memset(seen, 0, static_cast<size_t>((gcb->re_size >> 6) + 1) * sizeof seen[0]);
    re_program_node* work[WORK];
    int32_t top = 0;
    work[top++] = program + 1;
    while (top) {
        for (re_program_node* n = work[--top]; n; n = re_next_in_program(n)) {
            int64_t unit = n - program;
            if (unit <= 0 || unit > gcb->re_size)
                return false;
            if ((seen[unit >> 6] >> (unit & 63)) & 1)
                break;
            seen[unit >> 6] |= uint64_t{1} << (unit & 63);
            if (n->type == RE_CURLYX || n->type == RE_WHILEM || n->type == RE_GPOS || n->type == RE_EVAL ||
                n->type == RE_LOGICAL)
                return false;
            if (re_program_node* inner = inner_chain(n)) {
                if (top == WORK)
                    return false;
                work[top++] = inner;
            }
        }
    }
    return true;
}

// The answer of walk_allows_lead_skip, kept in sh (-1 until asked)
// for the optimiser's other questions of the same program.
bool lead_skip_allowed(PERLGCB* gcb, re_compiled* rx, Shared* sh)
{
    if (sh->lead_skip < 0)
        sh->lead_skip = walk_allows_lead_skip(gcb, rx) ? 1 : 0;
    return sh->lead_skip;
}

// Whether the program begins with such a repeat; its bytes go to cls, its
// least count to min, and the type of the end anchor ($, \Z, \z) right
// after it, if any, to end_anchor (else RE_END). A literal right after it
// makes runs before a literal (find_literal_runs), whose windows the driver
// tries by the same rule.
bool find_lead_star(PERLGCB* gcb, re_compiled* rx, uint8_t* cls, int32_t* min, uint8_t* end_anchor, Shared* sh)
{
    const re_program_node* r = reinterpret_cast<const re_program_node*>(rx->program) + 1;
    if (rx->analysis_flags & REA_ANCH)
        return false;  // a leading .* anchors the attempts at line starts instead
    if (r->type != RE_STAR && r->type != RE_PLUS && !(r->type == RE_CURLY && re_arg_max(r) == RE_INFTY))
        return false;
    if (!byte_set(gcb, repeat_operand(r), cls, sh) || !lead_skip_allowed(gcb, rx, sh))
        return false;
    *min = repeat_min(r);
    const re_program_node* next = re_next_in_program(const_cast<re_program_node*>(r));
    *end_anchor = next && re_kind(next) == RE_EOL ? next->type : uint8_t{RE_END};
    return true;
}

// ---- runs of classes before a literal ---------------------------------------------------
//
// A program that begins (after a \b or \B perhaps) with repeats R1 ... Rk of
// byte classes C1 ... Ck, each taking one byte or more (R1 may take none
// when it is the only one), and a class sharing no byte with the class
// before it, followed by a literal L: \w+\s+Holmes. Every match from p holds L at some hit h, and
// the bytes between are Ci-runs in turn. Walking back from h, the part of
// Rk is the whole run of Ck bytes that ends at h (the byte before it is
// one of R(k-1)'s, which is no Ck byte), and so on down to R2; the start
// lies in the run of C1 bytes that ends there, within R1's counts. So the
// walk from each hit gives the one window of starts that can reach it, and
// every other start fails. The walk from a later hit ends no earlier (a
// run that reaches back past the start of an earlier one would hold the
// byte before that one, which its class does not), so the windows, in the
// order of their hits, begin in order, and trying them so finds the
// leftmost match. A repeat's greediness plays no part: its run is all its
// class's bytes there either way. A \b or \B right after L asks the byte
// after L to be a word byte or not: hits where it is not are passed over.

// The bytes of a node that consumes one byte of fixed members into set: a
// simple node, or as a repeat's operand a literal of one byte too (a
// literal outside a repeat is the one the runs come before).
bool one_byte_class(PERLGCB* gcb, const re_program_node* n, bool operand, uint8_t* set, Shared* sh)
{
    bool one = re_simple_nodes[n->type] ||
               (operand && (n->type == RE_EXACT || n->type == RE_EXACTF) && re_text_length(n) == 1);
    return one && byte_set(gcb, n, set, sh);
}

// Whether n is one run of a class: a node of one byte, or a STAR, PLUS or
// CURLY of one, minimal or not. Its bytes go to set, its counts to min and
// max, and the node after it to after.
bool class_run(PERLGCB* gcb, const re_program_node* n, uint8_t* set, int32_t* min, int32_t* max,
               const re_program_node** after, Shared* sh)
{
    if (n && n->type == RE_MINMOD)
        n = re_next_in_program(const_cast<re_program_node*>(n));
    if (!n)
        return false;
    if (n->type == RE_STAR || n->type == RE_PLUS || n->type == RE_CURLY) {
        if (!one_byte_class(gcb, repeat_operand(n), true, set, sh))
            return false;
        *min = repeat_min(n);
        *max = n->type == RE_CURLY ? re_arg_max(n) : RE_INFTY;
    } else if (!one_byte_class(gcb, n, false, set, sh)) {
        return false;
    } else {
        *min = *max = 1;
    }
    *after = re_next_in_program(const_cast<re_program_node*>(n));
    return true;
}

bool find_literal_runs(PERLGCB* gcb, re_compiled* rx, LiteralRuns* runs, Shared* sh)
{
    // An anchored program is tried at its anchors instead.
    if (rx->analysis_flags & REA_ANCH)
        return false;
    const re_program_node* n = reinterpret_cast<const re_program_node*>(rx->program) + 1;
    if (n->type == RE_BOUND || n->type == RE_NBOUND)
        n = re_next_in_program(const_cast<re_program_node*>(n));
    int32_t k = 0;
    const re_program_node* after = nullptr;
    while (k < RE_RUN_CLASSES && class_run(gcb, n, runs->cls[k], &runs->min[k], &runs->max[k], &after, sh)) {
        if (k > 0 && (runs->min[k] < 1 || !disjoint(runs->cls[k - 1], runs->cls[k])))
            return false;
        k++;
        n = after;
    }
    // A first run that may be empty lets a match begin inside the second
    // one: only a lone run may be.
    if (k == 0 || (k > 1 && runs->min[0] < 1) || !n || n->type != RE_EXACT || re_text_length(n) == 0)
        return false;
    runs->count = k;
    runs->literal = n;
    runs->after = -1;
    const re_program_node* b = re_next_in_program(const_cast<re_program_node*>(n));
    if (b && (b->type == RE_BOUND || b->type == RE_NBOUND)) {
        // \b holds where the bytes on either side differ in being word
        // bytes, \B where they do not.
        bool last_word = re_is_word(static_cast<uint8_t>(re_text(n)[re_text_length(n) - 1]));
        runs->after = static_cast<int8_t>((b->type == RE_BOUND) != last_word);
    }
    return true;
}

// ---- a class every match needs ---------------------------------------------------------
//
// The nodes of the program's top chain (up to its first alternation,
// conditional or code) all match, in order, at or after the match's start:
// a class node there, or a repeat of one that must match at least once,
// means that every match holds one of its bytes. Without a substring that
// proves more, such a class (of at most three byte ranges, the narrowest
// when there are several, and at most half the bytes) rules out a subject
// that lacks its bytes with one scan, before any attempt: (a+)*[b-z] on a
// run of a. Only a pattern of nested repeats (REA_NAUGHTY), whose failing
// attempts can cost far more than the scan, is given one. A class at the
// very start is left to the start class, whose scan finds the same bytes.
bool find_needed_class(PERLGCB* gcb, re_compiled* rx, ByteRanges* ranges, Shared* sh)
{
    re_substr_info* sub = rx->substrings;
    if (!(rx->analysis_flags & REA_NAUGHTY) ||
        (sub && (sub[RE_SUBSTR_CHECK].substr || sub[RE_SUBSTR_ANCHORED].substr || sub[RE_SUBSTR_FLOATING].substr)))
        return false;
    re_program_node* program = reinterpret_cast<re_program_node*>(rx->program);
    int32_t best = 257;
    bool first = true;  // no node that takes characters seen yet
    int32_t steps = 0;
    for (re_program_node* n = program + 1; n && n->type != RE_END && steps < 256;
         n = re_next_in_program(n), steps++) {
        uint8_t kind = re_kind(n);
        if (n->type == RE_BRANCH || n->type == RE_BRANCHJ || n->type == RE_IFTHEN || n->type == RE_EVAL ||
            n->type == RE_LOGICAL)
            break;
        const re_program_node* operand = nullptr;
        if (re_simple_nodes[n->type])
            operand = n;
        else if ((n->type == RE_PLUS || n->type == RE_CURLY) && repeat_min(n) >= 1)
            operand = repeat_operand(n);
        uint8_t set[32];
        ByteRanges r{};
        if (operand && !first && byte_set(gcb, operand, set, sh) && byte_ranges_of(set, &r)) {
            int32_t members = 0;
            for (int32_t i = 0; i < r.count; i++)
                members += r.span[i] + 1;
            if (members < best) {
                best = members;
                *ranges = r;
            }
        }
        // What can take characters: anything but the zero-width nodes, the
        // group marks and the lookarounds (whose bodies are off the chain).
        if (kind != RE_BOL && kind != RE_EOL && kind != RE_BOUND && kind != RE_NBOUND && n->type != RE_GPOS &&
            n->type != RE_OPEN && n->type != RE_CLOSE && n->type != RE_NOTHING && n->type != RE_TAIL &&
            n->type != RE_IFMATCH && n->type != RE_UNLESSM && n->type != RE_MINMOD)
            first = false;
    }
    return best <= 128;
}

// A repeat of a class disjoint from x that must match at least once: it
// fails at once at a character of x.
bool needs_other_class(PERLGCB* gcb, const re_program_node* n, const uint8_t* x, Shared* sh)
{
    uint8_t y[32];
    if (re_simple_nodes[n->type])
        return byte_set(gcb, n, y, sh) && disjoint(x, y);
    if ((n->type == RE_PLUS || n->type == RE_CURLY) && repeat_min(n) >= 1)
        return byte_set(gcb, repeat_operand(n), y, sh) && disjoint(x, y);
    return false;
}

// What a try of the rest from node m costs at a character of x when it
// fails at once: 0 when the repeat before m does not even try (m is a
// literal whose first byte is not in x: the look-ahead byte rules it out),
// 1 for the one activation that fails at m; -1 when m may not fail at once.
int32_t first_fails(PERLGCB* gcb, const re_program_node* m, const uint8_t* x, Shared* sh)
{
    if (m->type == RE_EXACT || m->type == RE_EXACTF) {
        uint8_t c = static_cast<uint8_t>(re_text(m)[0]);
        uint8_t c2 = m->type == RE_EXACTF ? gcb->fold_table[c] : c;
        return re_bitmap_test(x, c) || re_bitmap_test(x, c2) ? -1 : 0;
    }
    return needs_other_class(gcb, m, x, sh) ? 1 : -1;
}

// Whether the first node b of a loop body fails at once, within the body's
// activation, at any character of x.
bool body_fails(PERLGCB* gcb, const re_program_node* b, const uint8_t* x, Shared* sh)
{
    if (b->type == RE_EXACT || b->type == RE_EXACTF) {
        uint8_t c = static_cast<uint8_t>(re_text(b)[0]);
        for (uint32_t y = 0; y < 256; y++)
            if (re_bitmap_test(x, static_cast<uint8_t>(y)) &&
                (y == c || (b->type == RE_EXACTF && gcb->fold_table[y] == c)))
                return false;
        return true;
    }
    return needs_other_class(gcb, b, x, sh);
}

// Whether m is a \b that fails at once after every count but the greatest
// of a repeat of x taking one byte at least: there a byte of x stands on
// either side, and x holds word bytes only or other bytes only.
bool bound_fails(const re_program_node* r, const re_program_node* m, const uint8_t* x)
{
    if (m->type != RE_BOUND || repeat_min(r) < 1)
        return false;
    bool word = false, other = false;
    for (uint32_t c = 0; c < 256; c++)
        if (re_bitmap_test(x, static_cast<uint8_t>(c)))
            (re_is_word(c) ? word : other) = true;
    return word != other;
}

// Whether m is a \b that holds after the greatest count of the repeat r
// of x: x is the word bytes, all of them, and r takes one at least and has
// no maximum, so that its greatest count ends after a word byte and before
// a byte that is none (or the end).
bool bound_holds_after(const re_program_node* r, const re_program_node* m, const uint8_t* x)
{
    if (m->type != RE_BOUND || repeat_min(r) < 1 || (r->type != RE_PLUS && re_arg_max(r) != RE_INFTY))
        return false;
    for (uint32_t c = 0; c < 256; c++)
        if (re_bitmap_test(x, static_cast<uint8_t>(c)) != re_is_word(c))
            return false;
    return true;
}

// A general repeat's loop node and the repeat it closes.
struct LoopPair {
    const re_program_node* whilem;
    const re_program_node* curlyx;
};
constexpr int32_t LOOP_PAIRS = 64;

// The cost of each try a loop node w costs (below its loop's minimum: its
// activation and the body's), when the body fails at once at x; -1 else.
int32_t loop_fails(PERLGCB* gcb, const re_program_node* w, const uint8_t* x, const LoopPair* pairs, int32_t npairs,
                   Shared* sh)
{
    if (w->type != RE_WHILEM)
        return -1;
    for (int32_t i = 0; i < npairs; i++)
        if (pairs[i].whilem == w)
            return body_fails(gcb, pairs[i].curlyx + 2, x, sh) ? 2 : -1;
    return -1;
}

// The flags byte of a repeat r whose tries after the first all fail at
// once, or RE_NO_FLAGS.
uint8_t give_back_cost(PERLGCB* gcb, re_program_node* r, const LoopPair* pairs, int32_t npairs, Shared* sh)
{
    uint8_t x[32];
    re_program_node* next = re_next_in_program(r);
    if (!next || !byte_set(gcb, repeat_operand(r), x, sh))
        return RE_NO_FLAGS;
    int32_t cost = first_fails(gcb, next, x, sh);
    if (cost < 0 && bound_fails(r, next, x))
        return re_give_back_flags(1, false, bound_holds_after(r, next, x));
    if (cost >= 0)
        return re_give_back_flags(cost, false);
    cost = loop_fails(gcb, next, x, pairs, npairs, sh);
    if (cost >= 0)
        return re_give_back_flags(cost, true);
    // A repeat that may match nothing, of a class disjoint from x: its
    // activation counts none, tries what follows it once and steps back
    // once.
    uint8_t y[32];
    re_program_node* m = re_next_in_program(next);
    if ((next->type != RE_STAR && next->type != RE_CURLY) || repeat_min(next) != 0 || !m ||
        !byte_set(gcb, repeat_operand(next), y, sh) || !disjoint(x, y))
        return RE_NO_FLAGS;
    cost = first_fails(gcb, m, x, sh);
    if (cost >= 0)
        return re_give_back_flags(1 + cost + 1, false);
    cost = loop_fails(gcb, m, x, pairs, npairs, sh);
    if (cost >= 0)
        return re_give_back_flags(1 + cost + 1, true);
    return RE_NO_FLAGS;
}

// The plain classes that the program's simple repeats count (at most
// RE_CLASS_NIBBLES), noted with the search aids (made for them where the
// pattern has none) for their nibble tables, which the first run long
// enough to use them makes.
[[gnu::noinline]] void keep_class_nibbles(PERLGCB* gcb, re_compiled* rx, const re_program_node* const* classes,
                                          int32_t nclasses)
{
    const re_program_node* program = reinterpret_cast<const re_program_node*>(rx->program);
    re_accel* a = rx->accel ? rx->accel : accel_new(gcb, rx, re_finder_plan{}, static_cast<int64_t>(RE_ACCEL_SHORT));
    for (int32_t i = 0; i < nclasses; i++) {
        a->class_nibbles[i].node = static_cast<uint32_t>(classes[i] - program);
        a->class_nibbles[i].state = RE_NIBBLES_UNMADE;
    }
    a->class_nibble_count = nclasses;
}

// Marks the repeats of a byte pattern that need not give back. Every chain
// of the program is walked once (a bitmap of the units seen), from a
// worklist of bounded size: a program too large or too branched for them
// keeps some repeats unmarked, which only costs speed.
void mark_give_back(PERLGCB* gcb, re_compiled* rx, Shared* sh)
{
    constexpr int32_t MAX_UNITS = 8192;
    constexpr int32_t WORK = 256;
    if ((gcb->re_regflags & RE_REGF_UTF8) || gcb->re_size >= MAX_UNITS)
        return;
    re_program_node* program = reinterpret_cast<re_program_node*>(rx->program);
    // One bit for each unit of the program (units 1 to re_size).
    uint64_t seen[MAX_UNITS / 64];
    std::memset(seen, 0, static_cast<size_t>((gcb->re_size >> 6) + 1) * sizeof seen[0]);
    re_program_node* work[WORK];
    LoopPair pairs[LOOP_PAIRS];
    int32_t top = 0, npairs = 0;
    auto push = [&](re_program_node* n) {
        if (top < WORK)
            work[top++] = n;
    };
    // The plain classes that simple repeats count, for their nibble tables
    // (where a run can reach the sixteen bytes of a block).
    const re_program_node* classes[RE_CLASS_NIBBLES];
    int32_t nclasses = 0;
    auto note_class = [&](const re_program_node* body) {
        if (!body || body->type != RE_ANYOF || body->flags != 0 || nclasses == RE_CLASS_NIBBLES)
            return;
        for (int32_t i = 0; i < nclasses; i++)
            if (classes[i] == body)
                return;
        classes[nclasses++] = body;
    };
    push(program + 1);
    while (top) {
        for (re_program_node* n = work[--top]; n; n = re_next_in_program(n)) {
            int64_t unit = n - program;
            if (unit <= 0 || unit > gcb->re_size || (seen[unit >> 6] >> (unit & 63)) & 1)
                break;
            seen[unit >> 6] |= uint64_t{1} << (unit & 63);
            switch (n->type) {
            case RE_CURLYN:
                if (re_arg_max(n) >= 16)
                    note_class(re_next_in_program(n + 2));
                break;
            case RE_STAR:
            case RE_PLUS:
            case RE_CURLY:
                if (n->type != RE_CURLY || re_arg_max(n) >= 16)
                    note_class(n->type == RE_CURLY ? n + 2 : n + 1);
                n->flags = give_back_cost(gcb, n, pairs, npairs, sh);
                if (n->flags == RE_NO_FLAGS && repeats_next(gcb, n, sh) && lead_skip_allowed(gcb, rx, sh))
                    n->flags = RE_REPEATS_NEXT;
                break;
            case RE_CURLYX: {
                // Its loop node ends the body's chain.
                re_program_node* w = n + 2;
                while (w && w->type != RE_WHILEM && w->type != RE_END)
                    w = re_next_in_program(w);
                if (w && w->type == RE_WHILEM && npairs < LOOP_PAIRS)
                    pairs[npairs++] = {w, n};
                break;
            }
            default:
                break;
            }
            if (re_program_node* inner = inner_chain(n))
                push(inner);
        }
    }
    if (nclasses)
        keep_class_nibbles(gcb, rx, classes, nclasses);
}

// isall, once the study has found the longest literal to be the fixed one,
// starting at offset 0 and ending after it: the whole pattern is that one
// literal, so a found check substring is the match and the matcher need
// not run. Groups would need their offsets, a zero-length construct could
// refuse the place, and \G must be tested where the search begins.
bool check_is_all(PERLGCB* gcb, const re_compiled* rx)
{
    return gcb->re_npar == 1 && !gcb->re_zerolen && (!(gcb->re_seen & RE_SEEN_GPOS) || (rx->analysis_flags & REA_GPOS));
}

// The literal node of a byte pattern that is one plain or case-blind
// literal after its leading line or string anchors (^, \A), when the
// shortcuts are on; null for any other program.
const re_program_node* lone_literal(PERLGCB* gcb, re_program_node* scan)
{
    if (re_shortcuts_off(gcb) || (gcb->re_regflags & RE_REGF_UTF8) || re_debug_on(gcb))
        return nullptr;
    while (scan && re_kind(scan) == RE_BOL)
        scan = next_of(gcb, scan);
    if (!scan || (scan->type != RE_EXACT && scan->type != RE_EXACTF))
        return nullptr;
    const re_program_node* after = next_of(gcb, scan);
    return after && after->type == RE_END ? scan : nullptr;
}

// What re_optimize's study, substrings and check decide for a lone literal
// lit after the anchors from scan, without the study: the anchors' flags,
// the literal as the anchored substring at offset 0 and the check
// substring, isall unless a zero-width anchor counted; a plain literal has
// no start class (the substring pins the start) and no floating substring.
// A case-blind literal is no substring: it is the start class, and nothing
// else. Answers the minimum length.
int32_t optimize_lone_literal(PERLGCB* gcb, re_compiled* rx, const re_program_node* scan, const re_program_node* lit)
{
    for (; scan != lit; scan = re_next_in_program(const_cast<re_program_node*>(scan)))
        rx->analysis_flags |= scan->type == RE_MBOL ? REA_MBOL : scan->type == RE_SBOL ? REA_SBOL : REA_BOL;
    if (lit->type == RE_EXACTF) {
        rx->start_class = reinterpret_cast<re_class_node*>(const_cast<re_program_node*>(lit));
        return re_text_length(lit);
    }
    if (check_is_all(gcb, rx))
        rx->analysis_flags |= REA_CHECK_ALL;
    Literal text;
    lit_init(&text, &gcb->re_opt_text[0]);
    text.bytes = const_cast<char*>(re_text(lit));
    text.len = re_text_length(lit);
    re_substr_info* sub = rx->substrings;
    boyer_moore_make(gcb, &sub[RE_SUBSTR_ANCHORED].substr, text.bytes, static_cast<uint64_t>(text.len), 0);
    sub[RE_SUBSTR_CHECK].substr = sub[RE_SUBSTR_ANCHORED].substr;
    if (rx->analysis_flags & REA_SBOL)
        rx->analysis_flags |= REA_NOSCAN;
    rx->analysis_flags |= REA_USE_FINDER;
    return lit_chars(gcb, &text);
}

// Whether the program has a general repeat that may repeat (CURLYX or
// CURLYM with a maximum above one), by a walk over the nodes' links and the
// bodies they hold. A program too large for the walk's room is taken to
// have one.
bool repeats_generally(PERLGCB* gcb, re_compiled* rx)
{
    constexpr int32_t UNITS = 4096;
    constexpr int32_t DEPTH = 128;
    if (gcb->re_size >= UNITS)
        return true;
    re_program_node* program = reinterpret_cast<re_program_node*>(rx->program);
    // The marks of the program's units alone are cleared.
    const int64_t units = (static_cast<int64_t>(gcb->re_size) / 64 + 1) * 64;
    uint64_t seen[UNITS / 64];
    std::memset(seen, 0, static_cast<size_t>(units / 8));
    re_program_node* bodies[DEPTH];
    int32_t top = 0;
    bodies[top++] = program + 1;
    while (top) {
        for (re_program_node* n = bodies[--top]; n; n = re_next_in_program(n)) {
            int64_t unit = n - program;
            if (unit < 0 || unit >= units)
                return true;
            if ((seen[unit / 64] >> (unit % 64)) & 1)
                break;
            seen[unit / 64] |= uint64_t{1} << (unit % 64);
            re_program_node* body = nullptr;
            switch (n->type) {
            case RE_CURLYX:
            case RE_CURLYM:
                if ((n->type == RE_CURLYX ? re_loop_max(n) : re_arg_max(n)) > 1)
                    return true;
                body = n + 2;
                break;
            case RE_BRANCH:
                body = n + 1;
                break;
            case RE_BRANCHJ:
            case RE_IFMATCH:
            case RE_UNLESSM:
            case RE_SUSPEND:
            case RE_IFTHEN:
                body = n + 2;
                break;
            default:
                break;
            }
            if (body) {
                if (top == DEPTH)
                    return true;
                bodies[top++] = body;
            }
        }
    }
    return false;
}

// The linear road (prxredfa.h) for a byte pattern with a general repeat
// that may repeat, where the matcher may try and try again, and no
// back-reference, code, \G, lookaround, independent group or conditional,
// which the road does not take. The program's nodes are read when the road
// is made, at the first match: one it does not take then leaves the pattern
// to the matcher.
void choose_road(PERLGCB* gcb, re_compiled* rx)
{
    if (!gcb->re_repeats_seen || gcb->re_sawback || (gcb->re_seen & (RE_SEEN_GPOS | RE_SEEN_EVAL | RE_SEEN_CHOICE)) ||
        (gcb->re_regflags & RE_REGF_UTF8) || (rx->analysis_flags & (REA_UTF8 | REA_GPOS_SEEN)))
        return;
    // A literal set of two bytes or more, and runs before a literal, find
    // the few starts worth a try already; a set of single bytes (a common
    // one, as a dot is in text) leaves a try at each.
    if (const re_accel* a = rx->accel) {
        if (a->run_count)
            return;
        int32_t shortest = INT32_MAX;
        for (int32_t i = 0; i < a->set_count; i++)
            shortest = std::min(shortest, a->set[i].length);
        if (a->set_count && shortest >= 2)
            return;
    }
    if (repeats_generally(gcb, rx))
        rx->analysis_flags |= REA_ROAD;
}

}  // namespace

// The optimiser's entry, run by the compile driver after the emit pass.
// It sets the pattern's minimum length, start class, substrings and
// anchor flags. Everything allocated on the way is either the pattern's
// (freed with it when a later step fails) or in the scratch slots.
void re_optimize(PERLGCB* gcb, re_compiled* rx)
{
    re_program_node* program = reinterpret_cast<re_program_node*>(rx->program);
    re_program_node* scan = program + 1;
    Shared shared;
    shared.lead_skip = -1;
    shared.made = 0;
    gcb->re_whilem_index = 0;
    // A lone literal needs no study, no scratch and has no repeat to mark.
    if (const re_program_node* lit = lone_literal(gcb, scan)) {
        rx->min_length = optimize_lone_literal(gcb, rx, scan, lit);
        build_lone_literal_accel(gcb, rx);
        return;
    }
    re_opt_free_scratch(gcb);
    re_program_node* end = program + gcb->re_size;
    int32_t minlen = 0;
    int32_t fake = 0;
    ScanData data{};
    re_class_node synthetic_class;
    Literal literal, longest_fixed, longest_float;
    lit_init(&literal, &gcb->re_opt_text[0]);
    lit_init(&longest_fixed, &gcb->re_opt_text[1]);
    lit_init(&longest_float, &gcb->re_opt_text[2]);
    re_substr_info* sub = rx->substrings;
    data.shared = &shared;
    uint64_t groups_read[4] = {};
    data.groups_read = groups_read;

    if (scan->type != RE_BRANCH) {
        // One alternative at the top: anchors, start class, substrings.
        // First find the first node that decides anything: groups, a
        // BRANCH with a single alternative, MINMOD and repeats that must
        // run at least once are looked through, since their operand must
        // match at the start anyway. A leading PLUS is noted: a match that
        // fails after a run of its character cannot succeed from inside
        // that run, so the finder may skip the whole run (REA_SKIP).
        re_program_node* first = scan;
        bool leading_plus = false, leading_open = false;
        for (;;) {
            if (first->type == RE_OPEN)
                leading_open = true;
            else if (first->type == RE_BRANCH) {
                re_program_node* n = next_of(gcb, first);
                if (n && n->type == RE_BRANCH)
                    break;
            } else if (first->type == RE_PLUS)
                leading_plus = !zero_width_operand(first + 1);  // a run of characters to skip
            else if (first->type != RE_MINMOD && !(re_kind(first) == RE_CURLY && re_arg_min(first) > 0))
                break;
            if (first->type != RE_PLUS)
                first += re_arg_units[first->type];
            first += 1;
        }
        // Then the first node gives a start class (a program node used as
        // it stands) or an anchor. A plain literal gives none: the anchored
        // substring at offset 0 does the work. A folded literal serves as a
        // class only in a byte pattern, where its first byte is one char.
        for (;;) {
            uint8_t kind = re_kind(first);
            if (kind == RE_EXACT) {
                if (first->type != RE_EXACT && !(gcb->re_regflags & RE_REGF_UTF8))
                    rx->start_class = reinterpret_cast<re_class_node*>(first);
            } else if ((re_simple_nodes[first->type] && kind != RE_REG_ANY) || kind == RE_BOUND || kind == RE_NBOUND) {
                rx->start_class = reinterpret_cast<re_class_node*>(first);
            } else if (kind == RE_BOL) {
                rx->analysis_flags |= first->type == RE_MBOL ? REA_MBOL : first->type == RE_SBOL ? REA_SBOL : REA_BOL;
                first += 1;
                continue;
            } else if (first->type == RE_GPOS) {
                rx->analysis_flags |= REA_GPOS;
                first += 1;
                continue;
            } else if (first->type == RE_STAR && re_kind(first + 1) == RE_REG_ANY && !(rx->analysis_flags & REA_ANCH) &&
                       (!leading_open || !gcb->re_sawback)) {
                // A leading .* matches from a line start as well as anywhere
                // later; not when its group is referred to, as in (.*)b\1.
                uint8_t type = (first + 1)->type;
                rx->analysis_flags |= (type == RE_REG_ANY || type == RE_ANYUTF8 ? REA_MBOL : REA_SBOL) | REA_IMPLICIT;
                first += 1;
                continue;
            }
            break;
        }
        if (leading_plus && (!leading_open || !gcb->re_sawback) && !(gcb->re_seen & RE_SEEN_EVAL))
            rx->analysis_flags |= REA_SKIP;
        if (re_debug_on(gcb))
            re_trace_held(gcb, "first at %ld\n", static_cast<long>(first - program));

        // The study proper: substrings, lengths, and a synthetic class when
        // the first node gave none.
        data.literal = &literal;
        data.longest_fixed = &longest_fixed;
        data.longest_float = &longest_float;
        data.longest = &longest_fixed;
        data.literal_end = -1;
        uint32_t class_mode = 0;
        if (!rx->start_class) {
            class_init(gcb, &synthetic_class);
            data.start_class = &synthetic_class;
            class_mode = STUDY_CLASS_AND;
        }
        first = scan;
        minlen = re_study_nodes(gcb, &first, &fake, end, &data, STUDY_SUBSTRINGS | STUDY_NUMBER_LOOPS | class_mode);
        if (data.longest == data.longest_fixed && data.literal_start_min == 0 && data.literal_end > 0 &&
            check_is_all(gcb, rx))
            rx->analysis_flags |= REA_CHECK_ALL;
        re_commit_substr(gcb, &data);

        // A candidate is kept when it has text, or when it is empty but ends
        // before an end anchor (an /m line end counts only under /m, where
        // the matcher honours it); the tail flag lets the finder look at
        // the end of the subject first.
        int32_t float_len = lit_chars(gcb, &longest_float);
        bool multiline = gcb->re_cflags & PMf_MULTILINE;
        if (float_len ||
            ((data.flags & SCAN_FLOATING_BEFORE_EOL) && (!(data.flags & SCAN_FLOATING_BEFORE_MEOL) || multiline))) {
            if (longest_fixed.len && data.offset_fixed == data.offset_float_min &&
                longest_fixed.len == longest_float.len) {
                float_len = 0;  // as in (a)+: the same literal at the same place
            } else {
                bool t = (data.flags & SCAN_FLOATING_BEFORE_EOL) && (!(data.flags & SCAN_FLOATING_BEFORE_MEOL) || multiline);
                boyer_moore_make(gcb, &sub[RE_SUBSTR_FLOATING].substr, longest_float.bytes,
                                 static_cast<uint64_t>(longest_float.len), t ? BM_TAIL_FLAGS : 0);
                sub[RE_SUBSTR_FLOATING].min_offset = data.offset_float_min;
                sub[RE_SUBSTR_FLOATING].max_offset = data.offset_float_max;
            }
        }
        int32_t fixed_len = lit_chars(gcb, &longest_fixed);
        if (fixed_len ||
            ((data.flags & SCAN_FIXED_BEFORE_EOL) && (!(data.flags & SCAN_FIXED_BEFORE_MEOL) || multiline))) {
            bool t = (data.flags & SCAN_FIXED_BEFORE_EOL) && (!(data.flags & SCAN_FIXED_BEFORE_MEOL) || multiline);
            boyer_moore_make(gcb, &sub[RE_SUBSTR_ANCHORED].substr, longest_fixed.bytes,
                             static_cast<uint64_t>(longest_fixed.len), t ? BM_TAIL_FLAGS : 0);
            sub[RE_SUBSTR_ANCHORED].min_offset = data.offset_fixed;
            sub[RE_SUBSTR_ANCHORED].max_offset = data.offset_fixed;
        } else
            fixed_len = 0;
        if (!sub[RE_SUBSTR_FLOATING].substr)
            float_len = 0;
        // A dot as start class rejects only newlines: not worth a scan.
        if (rx->start_class && re_kind(reinterpret_cast<re_program_node*>(rx->start_class)) == RE_REG_ANY)
            rx->start_class = nullptr;
        // The synthetic class is kept only where it can help: no substring
        // pins the start already, the class is certain (a match cannot be
        // empty at its start) and it rejects something.
        if ((!sub[RE_SUBSTR_ANCHORED].substr || sub[RE_SUBSTR_ANCHORED].min_offset) && class_mode &&
            !(data.start_class->flags & RE_CLASS_EOS) && !class_is_anything(data.start_class))
            rx->start_class = keep_start_class(gcb, rx, data.start_class);

        // The check substring: the floating one unless the anchored one is
        // longer. An anchored check of a pattern anchored at the start or
        // at \G leaves the finder nothing to scan for (noscan). The finder
        // runs whenever there is a check substring, except under \G, where
        // the start is fixed anyway.
        if (fixed_len > float_len) {
            sub[RE_SUBSTR_CHECK].substr = sub[RE_SUBSTR_ANCHORED].substr;
            sub[RE_SUBSTR_CHECK].min_offset = sub[RE_SUBSTR_CHECK].max_offset = sub[RE_SUBSTR_ANCHORED].min_offset;
            if (rx->analysis_flags & (REA_SBOL | REA_GPOS))
                rx->analysis_flags |= REA_NOSCAN;
        } else {
            sub[RE_SUBSTR_CHECK].substr = sub[RE_SUBSTR_FLOATING].substr;
            sub[RE_SUBSTR_CHECK].min_offset = sub[RE_SUBSTR_FLOATING].min_offset;
            sub[RE_SUBSTR_CHECK].max_offset = sub[RE_SUBSTR_FLOATING].max_offset;
        }
        if (sub[RE_SUBSTR_CHECK].substr && !(rx->analysis_flags & REA_GPOS)) {
            rx->analysis_flags |= REA_USE_FINDER;
            if (sub[RE_SUBSTR_CHECK].substr->flags & SVf_TAIL)
                rx->analysis_flags |= REA_CHECK_TAIL;
        }
    } else {
        // Several alternatives at the top: only the minimum length and a
        // start class united from the alternatives. No substring is common
        // to all of them as far as this study can tell, and no anchor
        // applies to every alternative.
        class_init_zero(gcb, &synthetic_class);
        data.start_class = &synthetic_class;
        data.literal_end = -1;
        minlen = re_study_nodes(gcb, &scan, &fake, end, &data, STUDY_CLASS_OR | STUDY_NUMBER_LOOPS);
        if (!(data.start_class->flags & RE_CLASS_EOS) && !class_is_anything(data.start_class))
            rx->start_class = keep_start_class(gcb, rx, data.start_class);
    }
    rx->min_length = minlen;
    build_accel(gcb, rx, &shared);
    choose_road(gcb, rx);
    mark_give_back(gcb, rx, &shared);
    re_opt_free_scratch(gcb);
}

SV* re_check_substr(PERLGCB* gcb, re_compiled* rx)
{
    SV* check = rx->substrings ? rx->substrings[RE_SUBSTR_CHECK].substr : nullptr;
    if (re_debug_on(gcb) && check) {
        if (!gcb->re_colours_set)
            re_init_colors(gcb);
        // The optimiser's own string: its text is its buffer.
        uint64_t len = sv_cur(check);
        const char* s = sv_pv(check);
        if (check->flags & SVf_TAIL)
            len--;
        re_trace_to(PRX_STDERR, "%sUsing REx substr:%s `%s%.*s%s%s'\n", gcb->re_colours[4], gcb->re_colours[5],
                    gcb->re_colours[0], static_cast<int>(len > 60 ? 60 : len), s, gcb->re_colours[1],
                    len > 60 ? "..." : "");
    }
    return check;
}
