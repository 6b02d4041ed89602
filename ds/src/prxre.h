// The pattern engine's interface: node program layout, compiled-pattern
// parts, the engine hooks, the compiler, the matcher and the start-position
// finder.
#pragma once

#include <cstdint>
#include <cstring>

#include "prx.h"
#include "prxsearch.h"

struct op_pattern;

// ---- node program ---------------------------------------------------------

enum re_opcode : uint8_t {
#define RE_NODE(name, kind, args, offarg, simple) RE_##name,
#include "prxregnodes.def"
#undef RE_NODE
    RE_NODE_COUNT
};
static_assert(RE_NODE_COUNT == 80, "the node program has 80 opcodes");

// Head of every node: one 4-byte unit.
struct re_program_node {
    uint8_t flags;   // per-opcode use; 0xDE when the opcode has none
    uint8_t type;    // re_opcode
    uint16_t next;   // distance in units to the successor; 0 = none
};
static_assert(sizeof(re_program_node) == 4);

// First byte of the program's magic unit.
constexpr uint8_t RE_MAGIC = 0x9C;
// Flags byte of a node whose opcode has no use for it.
constexpr uint8_t RE_NO_FLAGS = 0xDE;
// Unbounded maximum of a repeat.
constexpr int32_t RE_INFTY = 32767;
// The matcher's nesting limit.
constexpr int32_t RE_DEPTH_LIMIT = 1100;
// The native stack a match must find above the thread's floor when it
// begins: room for a few dozen activations. With less, the code that called
// the match has nested that deep, and the match is refused with the error
// of every other deep nesting rather than taken for a backtracking one.
constexpr uintptr_t RE_STACK_HEADROOM = 16 * 1024;
// The work guard: a match may spend this many units of work, plus
// RE_WORK_PER_BYTE for each byte of its subject. A unit is one activation
// of the matcher (every try of the rest of the pattern after a repeat
// count, every repetition of a general repeat, every lookaround body), one
// step back of a repeat's count, eight bytes that a minimal repeat scans
// for the byte after it, eight characters of the counts that a repeat
// before an end anchor passes over, eight bytes of a group that a
// back-reference compares, or 1 << RE_SCAN_SHIFT characters of a count's
// scan that no step back pays for: a count up to its minimum (or short of
// it), and the text that a lookaround or independent group's body covered
// when it held. So the budget bounds the backtracking of a match, wide or
// deep, while a scan that does a bounded amount of work at each position
// stays far below it.
constexpr int64_t RE_WORK_BASE = 10000000;
constexpr int64_t RE_WORK_PER_BYTE = 32;
// A count's scan runs a tight loop (or memchr), far cheaper per character
// than an activation: 64 characters make a unit, so that a fixed count of
// a few hundred made from every start of a long subject stays well below
// the budget while a count of thousands from each start does not.
constexpr int RE_SCAN_SHIFT = 6;
// Deepest group nesting the parser accepts.
constexpr int32_t RE_NESTING_LIMIT = 1000;

extern const char* const re_node_names[RE_NODE_COUNT];
extern const uint8_t re_node_kinds[RE_NODE_COUNT];
extern const uint8_t re_arg_units[RE_NODE_COUNT];
extern const uint8_t re_next_in_arg[RE_NODE_COUNT];
extern const uint8_t re_simple_nodes[RE_NODE_COUNT];

inline uint8_t re_kind(const re_program_node* n) { return re_node_kinds[n->type]; }  // [nojump]
inline uint32_t* re_args(re_program_node* n) { return reinterpret_cast<uint32_t*>(n + 1); }  // [nojump]
inline uint32_t re_arg(const re_program_node* n) { return reinterpret_cast<const uint32_t*>(n + 1)[0]; }  // [nojump]
inline void re_set_arg(re_program_node* n, uint32_t v) { reinterpret_cast<uint32_t*>(n + 1)[0] = v; }  // [nojump]
// Repeat bounds: minimum then maximum, 16 bits each.
inline uint16_t re_arg_min(const re_program_node* n) { return reinterpret_cast<const uint16_t*>(n + 1)[0]; }  // [nojump]
inline uint16_t re_arg_max(const re_program_node* n) { return reinterpret_cast<const uint16_t*>(n + 1)[1]; }  // [nojump]
// The greatest count a general loop (CURLYX) takes: its maximum, or its
// minimum where a maximum written as 0 lies below it ({2,0}: the parser
// compares no 0 with the minimum); the loop node then goes on after the
// minimum count alone, as for {2,2}. Every other repeat with such a maximum
// takes no count at all.
inline int64_t re_loop_max(int64_t min, int64_t max) { return max < min ? min : max; }  // [nojump]
inline uint16_t re_loop_max(const re_program_node* n)  // [nojump]
{
    return static_cast<uint16_t>(re_loop_max(re_arg_min(n), re_arg_max(n)));
}
inline void re_set_min_max(re_program_node* n, uint16_t lo, uint16_t hi)  // [nojump]
{
    reinterpret_cast<uint16_t*>(n + 1)[0] = lo;
    reinterpret_cast<uint16_t*>(n + 1)[1] = hi;
}
// Literal text of an EXACT-kind node; its length is re_text_length.
inline char* re_text(re_program_node* n) { return reinterpret_cast<char*>(n + 1); }  // [nojump]
inline const char* re_text(const re_program_node* n) { return reinterpret_cast<const char*>(n + 1); }  // [nojump]
// Units of a literal node of that many bytes.
inline int32_t re_exact_units(int32_t len) { return 1 + (len + 3) / 4; }  // [nojump]
// The node just after a node without variable-length data.
inline re_program_node* re_after(re_program_node* n) { return n + 1 + re_arg_units[n->type]; }  // [nojump]

// ---- the flags byte ----------------------------------------------------------
// What a node's flags byte holds depends on its opcode; prxregnodes.def
// says it row by row. Every use is named here (the class flags of ANYOF
// are RE_CLASS_* below), so that a reader of the matcher, the optimiser or
// the dump sees which meaning a site reads.

// EXACT, EXACTF, EXACTFL: the literal's length in bytes (1 to 255).
inline int32_t re_text_length(const re_program_node* n) { return n->flags; }  // [nojump]
inline void re_set_text_length(re_program_node* n, int32_t len) { n->flags = static_cast<uint8_t>(len); }  // [nojump]

// CURLYN: the group of its one-character body. CURLYM: the group its body
// is, or 0. The optimiser folds the group's OPEN and CLOSE into the repeat
// and leaves the group number here. CURLYX: the group floor, above which
// the matcher saves the groups around each try; always 0, so all are.
inline int32_t re_repeat_group(const re_program_node* n) { return n->flags; }  // [nojump]
inline void re_set_repeat_group(re_program_node* n, uint32_t group) { n->flags = static_cast<uint8_t>(group); }  // [nojump]

// WHILEM: the loop's number for the super-linear cache, 1 to 15, in the
// low four bits, and the count of numbered loops of the pattern (at most
// 15) in the high four; 0 for a loop left out of the cache.
constexpr uint8_t RE_LOOP_INDEX_MASK = 0x0F;
constexpr int32_t RE_LOOP_COUNT_SHIFT = 4;
inline int32_t re_loop_index(const re_program_node* n) { return n->flags & RE_LOOP_INDEX_MASK; }  // [nojump]
inline int32_t re_loop_count(const re_program_node* n) { return n->flags >> RE_LOOP_COUNT_SHIFT; }  // [nojump]
inline bool re_loop_numbered(const re_program_node* n) { return n->flags != 0; }  // [nojump]
inline uint8_t re_loop_flags(int32_t index, int32_t count)  // [nojump]
{
    return static_cast<uint8_t>(index | (count << RE_LOOP_COUNT_SHIFT));
}

// IFMATCH, UNLESSM: 0 for a look-ahead; for a look-behind the length of its
// body in characters, where the match of the body starts back from the
// position (the compiler writes 1, the optimiser the length).
inline int32_t re_lookbehind_length(const re_program_node* n) { return n->flags; }  // [nojump]
inline void re_set_lookbehind_length(re_program_node* n, int32_t len) { n->flags = static_cast<uint8_t>(len); }  // [nojump]

// LOGICAL: non-zero when the lookaround after it is the condition of a
// (?(...)...) whose answer the matcher takes instead of failing.
inline bool re_logical_condition(const re_program_node* n) { return n->flags != 0; }  // [nojump]
inline void re_set_logical_condition(re_program_node* n) { n->flags = 1; }  // [nojump]

// STAR, PLUS, CURLY: the optimiser's mark, one of RE_GIVE_BACK,
// RE_REPEATS_NEXT or none (RE_NO_FLAGS, or 0 where the optimiser did not
// reach the node).
//
// RE_GIVE_BACK: a greedy repeat whose tries of the rest after the first
// one all fail at once: 0xA0 in the top three bits, the cost of each such
// try in units of work in the low four (re_give_back_cost), and
// RE_GIVE_BACK_LOOP when that holds only while the enclosing general repeat
// is below its minimum, and RE_GIVE_BACK_BOUND when the node after the
// repeat is a \b that holds after its greatest count (a repeat of the word
// bytes, all of them, taking one at least and with no maximum: a word byte
// stands before the place and none at it).
constexpr uint8_t RE_GIVE_BACK = 0xA0;
constexpr uint8_t RE_GIVE_BACK_BOUND = 0x40;
constexpr uint8_t RE_GIVE_BACK_LOOP = 0x10;
constexpr uint8_t RE_GIVE_BACK_COST_MASK = 0x0F;
inline uint8_t re_give_back_flags(int32_t cost, bool loop, bool bound = false)  // [nojump]
{
    return static_cast<uint8_t>(RE_GIVE_BACK | (loop ? RE_GIVE_BACK_LOOP : 0) | (bound ? RE_GIVE_BACK_BOUND : 0) |
                                cost);
}
constexpr bool re_gives_back_nothing(uint8_t flags) { return (flags & RE_GIVE_BACK) == RE_GIVE_BACK; }  // [nojump]
inline bool re_give_back_in_loop(uint8_t flags) { return flags & RE_GIVE_BACK_LOOP; }  // [nojump]
inline bool re_give_back_bound(uint8_t flags) { return flags & RE_GIVE_BACK_BOUND; }  // [nojump]
inline int32_t re_give_back_cost(uint8_t flags) { return flags & RE_GIVE_BACK_COST_MASK; }  // [nojump]
// RE_REPEATS_NEXT: a greedy STAR, PLUS or CURLY of a byte class followed
// directly by a greedy unbounded repeat that may match nothing, of a class
// that holds the first one's: the try of the rest after each step back
// repeats the try before it and adds one place where the second repeat
// stops, so the matcher charges the repeated work and tries only that
// place. Only where nothing the rest sees depends on the step (no general
// repeat, whose cache spans tries; no \G; no code). The whole byte, never
// combined with another bit; CURLYN's byte is its group instead.
constexpr uint8_t RE_REPEATS_NEXT = 0x80;
inline bool re_repeats_next(uint8_t flags) { return flags == RE_REPEATS_NEXT; }  // [nojump]
static_assert(!re_gives_back_nothing(RE_REPEATS_NEXT) && !re_gives_back_nothing(RE_NO_FLAGS));

// ---- class nodes ------------------------------------------------------------

enum : uint8_t {
    RE_CLASS_LOCALE = 0x1,  // membership by the locale's classes at match time
    RE_CLASS_FOLD = 0x2,    // a byte matches when its case partner does
    RE_CLASS_INVERT = 0x4,  // written with "^"
    RE_CLASS_NAMED = 0x8,   // the POSIX-class word follows the bitmap
    RE_CLASS_EOS = 0x10,    // start class only: the pattern may match empty at the end
};
constexpr int32_t RE_BITMAP_UNITS = 8;

// ANYOF node, and the start-class form (always with the class word).
struct re_class_node {
    uint8_t flags;
    uint8_t type;
    uint16_t next;
    uint8_t bitmap[32];     // bit c of byte c / 8: byte value c is a member
    uint8_t classes[4];     // POSIX-class bits, numbered as re_class_names
};
static_assert(sizeof(re_class_node) == 40);

// The 30 POSIX-class numbers; the odd ones are the negations.
enum : int32_t {
#define RE_POSIX(name, shown, shown_negated, word, property) RE_CC_##name, RE_CC_N##name,
#include "prxregposix.def"
#undef RE_POSIX
    RE_CC_COUNT
};
static_assert(RE_CC_COUNT == 30, "15 named classes and their negations");
extern const char* const re_class_names[RE_CC_COUNT];

// ---- class escapes ------------------------------------------------------------

// The escapes \w \W \s \S \d \D, one row each, in the order of their node
// families (ALNUM, NALNUM, SPACE, NSPACE, DIGIT, NDIGIT, four forms each).
// The one table behind the compiler's atom (the family's node), the end of
// a literal run (each is an atom of its own), the class parser (the named
// class it is inside [...]) and the optimiser's start classes (what a
// family's byte forms add or remove).
struct re_class_escape {
    char letter;
    uint8_t node;   // the family's plain form; +1 UTF8, +2 L, +3 L UTF8
    uint8_t named;  // the POSIX class it stands for, RE_CC_*
    bool locale;    // the family has locale forms (the digits are ASCII only)
};
inline constexpr re_class_escape re_class_escapes[] = {
    {'w', RE_ALNUM, RE_CC_WORD, true},    {'W', RE_NALNUM, RE_CC_NWORD, true},
    {'s', RE_SPACE, RE_CC_SPACE, true},   {'S', RE_NSPACE, RE_CC_NSPACE, true},
    {'d', RE_DIGIT, RE_CC_DIGIT, false},  {'D', RE_NDIGIT, RE_CC_NDIGIT, false},
};
constexpr bool re_class_escapes_in_node_order()  // [nojump]
{
    for (int32_t i = 0; i < 6; i++)
        if (re_class_escapes[i].node != RE_ALNUM + 4 * i || (re_class_escapes[i].named & 1) != (i & 1))
            return false;
    return RE_NDIGITLUTF8 == RE_ALNUM + 23;
}
static_assert(sizeof re_class_escapes / sizeof re_class_escapes[0] == 6 && re_class_escapes_in_node_order());

// The row of the escape letter c, or null.
constexpr const re_class_escape* re_class_escape_of(uint8_t c)  // [nojump]
{
    for (const re_class_escape& e : re_class_escapes)
        if (static_cast<uint8_t>(e.letter) == c)
            return &e;
    return nullptr;
}
// The row of a family node that tests one byte (the plain form, and the L
// form where the family has one); null for any other node, the UTF8 forms
// among them.
constexpr const re_class_escape* re_class_escape_of_node(uint8_t op)  // [nojump]
{
    if (op < RE_ALNUM || op > RE_NDIGITLUTF8 || ((op - RE_ALNUM) & 1))
        return nullptr;
    const re_class_escape& e = re_class_escapes[(op - RE_ALNUM) >> 2];
    return ((op - RE_ALNUM) & 2) && !e.locale ? nullptr : &e;
}

inline bool re_bitmap_test(const uint8_t* map, uint8_t c) { return (map[c >> 3] >> (c & 7)) & 1; }  // [nojump]
inline void re_bitmap_set(uint8_t* map, uint8_t c) { map[c >> 3] |= static_cast<uint8_t>(1u << (c & 7)); }  // [nojump]
inline bool re_class_bit(const re_class_node* n, int32_t cc) { return (n->classes[cc >> 3] >> (cc & 7)) & 1; }  // [nojump]

// Whether byte c belongs to POSIX class cc (an odd number is the negation
// of the even one before it), by the host's class table. A byte class
// without locale takes its members from this test when it is compiled; a
// locale class asks it at match time (re_in_class), where the letter,
// digit, word and punctuation classes hold only below 0x80, while ascii,
// xdigit, space and blank test every byte. The digit class holds only
// below 0x80 in both: its members are the ASCII digits.
inline bool re_named_class_holds(int32_t cc, uint32_t c, bool locale)  // [nojump]
{
    uint8_t t = host_cclass(c);
    bool a = c < 0x80 || !locale;
    bool holds;
    switch (cc & ~1) {
    case RE_CC_WORD: holds = a && ((t & HC_ALNUM) || c == '_'); break;
    case RE_CC_SPACE: holds = a && (t & HC_SPACE); break;
    case RE_CC_DIGIT: holds = c < 0x80 && (t & HC_DIGIT); break;
    case RE_CC_ALNUM: holds = a && (t & HC_ALNUM); break;
    case RE_CC_ALPHA: holds = a && (t & HC_ALPHA); break;
    case RE_CC_ASCII: holds = c < 0x80; break;
    case RE_CC_CNTRL: holds = a && (t & HC_CNTRL); break;
    case RE_CC_GRAPH: holds = a && (t & HC_GRAPH); break;
    case RE_CC_LOWER: holds = a && (t & HC_LOWER); break;
    case RE_CC_PRINT: holds = a && (t & HC_PRINT); break;
    case RE_CC_PUNCT: holds = a && (t & HC_PUNCT); break;
    case RE_CC_UPPER: holds = a && (t & HC_UPPER); break;
    case RE_CC_XDIGIT: holds = t & HC_XDIGIT; break;
    case RE_CC_PSXSPC: holds = (t & HC_SPACE) || c == 11; break;
    case RE_CC_BLANK: holds = c == 9 || c == 32; break;
    default: holds = false; break;
    }
    return (cc & 1) ? !holds : holds;
}

// ---- compiled-pattern parts ---------------------------------------------------

// Analysis flags (re_compiled::analysis_flags).
enum : uint32_t {
    REA_BOL = 0x1,                // leading BOL
    REA_MBOL = 0x2,               // leading MBOL, or implicit leading .* without /s
    REA_SBOL = 0x4,               // leading SBOL, or implicit leading .* under /s
    REA_GPOS = 0x8,               // starts with \G
    REA_ANCH = 0xF,
    REA_SKIP = 0x10,              // first element is a repeat of a simple node ("plus")
    REA_IMPLICIT = 0x20,          // the anchor comes from a leading .*
    REA_NOSCAN = 0x40,            // anchored check substring of an SBOL/GPOS pattern
    REA_GPOS_SEEN = 0x80,         // \G somewhere
    REA_CHECK_ALL = 0x100,        // the check substring is the whole match ("isall")
    REA_LOOKBEHIND_SEEN = 0x200,  // lookbehind, \b or \B somewhere
    REA_EVAL_SEEN = 0x400,        // a code block (never set)
    REA_PM_MASK = 0xF800,         // the op's own locale, /m, /s, /i, /x bits (a switch in the text is not among them)
    REA_UTF8 = 0x10000,           // pattern text is UTF-8
    REA_NAUGHTY = 0x20000,        // complexity 10 or more
    REA_COPY_DONE = 0x40000,      // the pattern owns its subject copy
    REA_TAINTED = 0x80000,        // the last match ran a locale-dependent test
    REA_USE_GUESS = 0x100000,     // run the start-position finder
    REA_GUESS_ALL = 0x200000,     // set together with REA_USE_GUESS
    REA_ONE_BLOCK = 0x400000,     // substrings, offsets and text live in the record's block (record_parts in prxregcomp.cpp)
    REA_ROAD = 0x800000,          // the linear road finds the start (prxredfa.h): chosen by the compile
    REA_COPY_SAVED = 0x1000000,   // the subject copy is the one a substitution's saved capture state owns
    REA_LINE_START_SEEN = 0x2000000,  // ^ somewhere: under /m or $* it reads the byte before its position
    REA_UTF8_TEXT = 0x4000000,    // the subject the last match recorded is UTF-8 text: its offsets are bytes of it
    REA_CHECK_TAIL = 0x8000000,   // the check substring carries the tail mark
    REA_ROAD_DUE = 0x10000000,    // the linear road is made at its next search, whatever the subject's length
    REA_COPY_KEPT = 0x20000000,   // the subject copy is the one a //g round over UTF-8 text made of a value whose
                                  // text may keep it (PERLGCB utf8_copy_rx); a new subject recorded clears it
};
constexpr uint32_t REA_USE_FINDER = REA_USE_GUESS | REA_GUESS_ALL;

// Pattern flag word bits (the pattern op's flags, and the compile flags).
enum : uint32_t {
    PMf_KEEP = 0x0080,
    PMf_GLOBAL = 0x0100,
    PMf_CONTINUE = 0x0200,
    PMf_LOCALE = 0x0800,
    PMf_MULTILINE = 0x1000,
    PMf_SINGLELINE = 0x2000,
    PMf_FOLD = 0x4000,
    PMf_EXTENDED = 0x8000,
};

// One substring of the optimiser: anchored, floating or check.
struct re_substr_info {
    int32_t min_offset;
    int32_t max_offset;   // not used for the anchored substring
    SV* substr;           // prepared for fast search; null when missing
};
enum { RE_SUBSTR_ANCHORED = 0, RE_SUBSTR_FLOATING = 1, RE_SUBSTR_CHECK = 2 };

// Data array of a pattern. Codes: 's' a value (released), 'f' a start-class
// copy (freed), 'u' a UTF-8 class (re_utf8_class: its values released, then
// freed), 'p' a pad, 'o' an op tree, 'n' nothing owned.
struct re_data_array {
    uint32_t count;
    char* what;           // count code letters (pool block)
    void* data[1];        // count entries
};

// A UTF-8 bracket class (ANYOFUTF8), the data entry its argument names:
// what its compile says of the members without the Unicode tables, and
// the swash (the tables' lookup of its listing) for the rest, made on the
// first test that needs it. The listing has a line per member: a code
// point, a range, or a property ("+utf8::Name", "!utf8::Name"). Code points
// and ranges are members of every character; a named class ([:alpha:],
// \w) answers an ASCII character by the host's tables, as in a byte
// pattern; anything else (a named class over a longer character, \p) is the
// swash's to answer.
struct re_utf8_class {
    SV* listing;          // counted
    SV* swash;            // counted; null until made
    uint32_t named;       // bit cc: the named class RE_CC_* number cc (odd: negated) is a member
    bool properties;      // a \p or \P member: only the swash knows the class
    uint32_t range_count;
    uint32_t ranges[2];   // range_count pairs: first and last code point (re_utf8_class_pairs)
};
// The record's range pairs, which run on past the two declared into the room
// its allocation adds for them.
inline uint32_t* re_utf8_class_pairs(re_utf8_class* cls) { return cls->ranges; }  // [nojump]
inline const uint32_t* re_utf8_class_pairs(const re_utf8_class* cls) { return cls->ranges; }  // [nojump]

// A set of literals of which every match holds one, at an offset from its
// start within one window. Built for an alternation of literals, each
// alternative perhaps led by single characters and bounded repeats of
// them, as in .{0,2}(ab|cd), or for the one literal that every
// alternative holds; the driver looks for the literals and tries only the
// starts that a hit allows.
constexpr int32_t RE_SET_LITERALS = 8;  // most literals a set holds: one bit each of a byte
constexpr int32_t RE_SET_WINDOW = 255;  // widest offset a set allows
constexpr int32_t RE_SET_PREFIX = 3;    // most leading bytes of each literal the nibble tables hold
struct re_set_literal {
    int32_t text;            // offset of its bytes in re_accel::text
    int32_t length;          // bytes, at least 1
    int32_t o1, o2;          // offsets of the two bytes looked for first
    uint8_t a1, a2, b1, b2;  // the bytes there: either case of each when folded
    uint8_t fold;            // compared case-blind by the fold table
    uint8_t o3_back;         // the third byte an exact one of three bytes or more is scanned by
                             // (rare_byte_third), counted back from its last: 0 to 2
};
static_assert(sizeof(re_set_literal) == 24);

// What the start finder's common cases (re_guess_planned) decide from the
// pattern alone, chosen once by re_plan_finder. The case can hang on the
// multi-line flag (a ^ anchors at the subject's start only without it), so
// there is one for each of its states.
enum : uint8_t {
    RE_PLAN_NONE = 0,      // the general steps decide (guess_start)
    RE_PLAN_AT_START = 1,  // anchored at the subject's start, the check at a constant offset: one comparison
    RE_PLAN_SEARCH = 2,    // one substring, no start class, no anchor or at line starts (hit_open): one search of the check
    RE_PLAN_RANGED = 3,    // a start class of byte ranges: its first place, then the other substring, or the check
    RE_PLAN_OTHER = 4,     // two substrings: the one that is not the check must stand after the start
    RE_PLAN_CLASS = 5,     // one substring, a start class of another kind, no anchor: the check must stand
};
struct re_finder_plan {
    uint8_t kind[2];       // RE_PLAN_* with the multi-line flag off, and on
    bool counted;          // the check is the floating substring, whose usefulness count is read
    bool begin_test;       // at the start: a subject value that begins before it rules every start out
    bool hit_open;         // anchored at line starts, or a start class beside the check: a hit of the one search
                           // leaves the start to the general steps
    int32_t start_shift;   // the check's least offset from the start
    int32_t max_offset;    // its greatest
    int32_t other_offset;  // the other substring's least offset from the start
    int64_t end_shift;     // bytes after the check that any match needs, at least 0
    SV* other;             // the substring that is not the check, or null
    const char* text;      // the check's bytes (its own buffer, which stays while the check does)
    int32_t length;        // their count
    bool tail;             // the check carries the tail mark
    bool plain;            // three bytes or more, no tail mark, a rare byte among them: search_plain finds it
    bool long_search;      // not plain, three bytes or more, no tail mark, prepared: boyer_moore_search_long finds it
    int32_t rare_o1;       // the offsets of its two rarest bytes (search_plain), when plain
    int32_t rare_o2;
    int32_t other_byte;    // the other substring's one byte, when it is one byte without the tail mark; else -1
    bool other_first;      // two substrings, the other the anchored one, the check floating after it, neither
                           // tail-marked, no anchor nor start class: the other's first place fixes the start
};
static_assert(std::is_trivially_copyable_v<re_finder_plan> && std::is_standard_layout_v<re_finder_plan>);

// Most class runs that a pattern's runs before a literal hold
// (re_accel::run_count).
constexpr int32_t RE_RUN_CLASSES = 4;

// In re_accel::lead_alt: no alternative may begin with the byte; the
// units below the marks; the mark of an alternative led by a literal of
// that one byte, whose attempt begins past it, at the node after it; and
// with it, the mark of an alternative that is that literal alone, after
// which the program ends.
constexpr uint16_t RE_LEAD_NONE = 0xFFFF;
constexpr uint16_t RE_LEAD_UNITS = 0x3FFF;
constexpr int32_t RE_LEAD_PAST_SHIFT = 15;
constexpr uint16_t RE_LEAD_PAST = 1 << RE_LEAD_PAST_SHIFT;
constexpr uint16_t RE_LEAD_END = 1 << 14;

// The nibble tables of a plain byte class that a simple repeat counts, for
// the vector scan of its runs (class_nibble_run): byte c is a member when
// lo[c & 15] & hi[c >> 4] is not 0. A class whose sixteen rows (the bytes
// of one high nibble) hold more than eight different sets has none. The
// compile notes the class; the first run long enough to use the tables
// makes them, so that a pattern whose runs stay short pays nothing for
// them.
enum : uint8_t { RE_NIBBLES_UNMADE, RE_NIBBLES_MADE, RE_NIBBLES_NONE };
struct re_class_nibbles {
    uint32_t node;  // the class node, in units from the program's start
    uint8_t lo[16];
    uint8_t hi[16];
    uint8_t state;  // RE_NIBBLES_UNMADE, MADE, or NONE (the class has none)
};
// The most classes of a pattern that have them.
constexpr int32_t RE_CLASS_NIBBLES = 4;

// Search aids that the optimiser chooses once, kept with the compiled
// pattern (re_compiled::accel, a pool block it owns). A pattern with
// neither a literal set, a leading repeat nor runs before a literal has a
// block that ends before lead_class (RE_ACCEL_SHORT): nothing reads the
// parts after it then.
struct re_accel {
    re_finder_plan plan;         // the start finder's case
    int32_t class_o1, class_o2;  // rarest pair of a case-blind literal start class
    ByteRanges class_ranges;     // a start class of fixed bytes as ranges; count 0 for none
    int32_t set_count;           // literals in the set; 0 for none
    int32_t set_min, set_max;    // the window of their offsets from the start
    int32_t set_reach;           // largest o1 or o2 of the set
    bool word_start;             // a \b start class before a word character: only word starts can begin a match
    uint16_t word_start_skip;    // with word_start, the units from the program's first node to the first an attempt at a word start need run: past that \b where it is the first node, else 0
    bool folded_lead;            // the start class is a case-blind literal, with no check substring nor anchor: re_exec looks for it first
    bool ranged_lead;            // the start class is class_ranges, with no check substring nor anchor: re_exec looks for it first
    bool lead_star;              // the program begins with a greedy unbounded repeat of one byte class
    int32_t lead_min;            // that repeat's least count
    uint8_t lead_end;            // the end anchor ($, \Z, \z) that directly follows it, or 0 (RE_END)
    bool lead_search;            // folded_lead, ranged_lead, set_count or run_count: re_exec searches before the set-up
    // Where the program begins with an alternation, the offset in this
    // block, past its other parts, of a table of 256 units (re_lead_alt);
    // 0 otherwise.
    uint16_t lead_alt;
    int32_t class_nibble_count;                        // the classes of class_nibbles
    re_class_nibbles class_nibbles[RE_CLASS_NIBBLES];  // the repeated plain classes noted for nibble tables
    int32_t run_count;           // class runs before a literal at the program's head (the run_ parts); 0 for none
    ByteRanges need_ranges;      // bytes of which every match holds one at or after its start; count 0 for none
    int32_t need_max_length;     // longest subject (from the first start) the need class may refuse
    uint8_t lead_class[32];      // the repeat's bytes, as a 256-bit bitmap
    int32_t set_prefix;          // leading bytes of each literal in set_nibbles: the shortest literal's, at most RE_SET_PREFIX
    bool set_pairs;              // searched by each literal's byte pair, whose bytes are rare where the leading ones are not
    // For the j-th byte of the literals: row 2j, indexed by a byte's low
    // four bits, and row 2j + 1, by its high four, each hold bit i where
    // literal i's j-th byte (either case when folded) has those bits.
    uint8_t set_nibbles[2 * RE_SET_PREFIX][16];
    re_set_literal set[RE_SET_LITERALS];
    // Runs before a literal (try_literal_runs): the program begins, after a
    // \b or \B perhaps, with run_count repeats of byte classes (a class
    // node is a repeat of one), each taking one byte or more (but a lone
    // one) and sharing none with the class before it, then the literal.
    uint8_t run_class[RE_RUN_CLASSES][32];  // each repeat's bytes, as a 256-bit bitmap
    int32_t run_min[RE_RUN_CLASSES];        // its least count
    int32_t run_max[RE_RUN_CLASSES];        // its greatest; RE_INFTY for none
    int32_t run_prefix;                     // the sum of the least counts: the literal's least offset
    int8_t run_after;                       // a \b or \B right after the literal asks the byte after it to be a
                                            // word byte (1) or not (0; the end counts as not); -1 for neither
    re_set_literal run_literal;             // the literal, its bytes in text
    char text[1];                // the literals' bytes
};

constexpr size_t RE_ACCEL_SHORT = offsetof(re_accel, lead_class);

// The table of a leading alternation (re_accel::lead_alt): for each byte,
// the units from the program's first node to the first node of the one
// alternative that may begin with it (marked past a literal of that one
// byte, to the node after it), 0 where several may, RE_LEAD_NONE where
// none may; null where the program begins with none.
inline const uint16_t* re_lead_alt(const re_accel* a)  // [nojump]
{
    return a->lead_alt ? reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(a) + a->lead_alt) : nullptr;
}

// What the driver hands the finder: its last-position and study cells,
// and the beginning of the subject, which the finder cannot tell without a
// subject value.
struct re_guess_data {
    const char** last_position;
    int32_t* study_iterator;
    const char* subject_begin;
    const char* check_at;  // set by the finder: where it last found the check substring, or null
    // Set by the planned cases when they found the check's first place
    // from the start and left the rest to the general steps, whose first
    // search it answers (they clear it): null when they did not search.
    const char* check_first;
};

// Frame of one open general repeat (CURLYX), in the activation that runs it.
struct re_loop_frame {
    int32_t paren_floor;      // groups above it are saved around each attempt
    int32_t count;            // repetitions so far; -1 at creation
    int32_t min;
    int32_t max;
    int32_t minimal;          // 1 for a minimal repeat
    re_program_node* body;
    re_program_node* continuation;
    const char* last_position;
    re_loop_frame* outer;
};

// Match-driver flags (re_exec).
enum : uint32_t {
    REXEC_COPY = 0x01,        // keep a private copy of the subject on success
    REXEC_CHECKED = 0x02,     // the finder already ran
    REXEC_STUDIED = 0x04,     // the subject carries study tables
    REXEC_IGNORE_POS = 0x08,  // \G is the start, not the pos magic
    REXEC_NOT_FIRST = 0x10,   // a repeated match: keep the recorded subject
    REXEC_THREAD_SET = 0x20,  // the caller set stack_floor and re_depth for the thread it runs on
    REXEC_START_ONLY = 0x40,  // the caller reads the whole match's offsets alone: the linear road may record them without the attempt
    REXEC_ROAD_AT = 0x80,     // the driver's own: the linear road found the leftmost match to start where the attempts begin
};

// What re_exec keeps with a pattern (re_compiled::mixed) to match it
// against a subject of the other form. A byte pattern over UTF-8 text runs
// as its UTF-8 twin: the same text, each byte above 0x7F the Latin-1
// character it names, compiled as UTF-8 on first need. A UTF-8 pattern
// over a byte string runs over the string's UTF-8 copy (one character per
// byte), made once for a series of matches of one operation over one
// subject (REXEC_NOT_FIRST), with a mark that ties a character of the
// string to its place in the copy, so that the rounds of the series map
// their positions from the last one.
struct re_mixed {
    re_compiled* twin;        // the UTF-8 twin of a byte pattern, or null (owned)
    const char* source;       // the byte subject of the copy
    int64_t source_length;
    SV* source_value;         // the value that held it (not counted: a key only)
    bool ascii;               // no byte above 0x7F: the subject is its own copy
    char* copy;               // its UTF-8 copy, from the pool (owned), when not ascii
    int64_t copy_length;
    int64_t copy_size;
    int64_t mark_char;        // a character (byte) index of the source
    int64_t mark_byte;        // and where that character begins in the copy
};

// Match flags (re_match_flags).
enum : uint32_t {
    RF_TAINTED = 0x1,
    RF_WARNED = 0x2,
    RF_UTF8 = 0x8,
};

// Hook types.
typedef re_compiled* (*re_compile_fn)(PERLGCB* gcb, const char* start, const char* end, op_pattern* pm);
typedef int32_t (*re_exec_fn)(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* begin,
                              int32_t min_end, SV* subject, void* data, uint32_t flags);
typedef const char* (*re_guess_fn)(PERLGCB* gcb, re_compiled* rx, SV* subject, const char* start, const char* end,
                                   uint32_t flags, re_guess_data* data);
typedef SV* (*re_check_fn)(PERLGCB* gcb, re_compiled* rx);
typedef void (*re_free_fn)(PERLGCB* gcb, re_compiled* rx);

// ---- shared helpers -----------------------------------------------------------

// The successor of a node, or null.
re_program_node* re_next_node(PERLGCB* gcb, re_program_node* node);  // [nojump]
// The same for a node of a finished program (never the size pass's node).
inline re_program_node* re_next_in_program(re_program_node* p)  // [nojump]
{
    int32_t offset = re_next_in_arg[p->type] ? static_cast<int32_t>(re_arg(p)) : p->next;
    return offset == 0 ? nullptr : p + offset;
}
// Points the five engine hooks of the interpreter at this engine.
void re_install_hooks(PERLGCB* gcb);  // [nojump]

// ---- compiler -------------------------------------------------------------------

re_compiled* re_compile_pattern(PERLGCB* gcb, const char* start, const char* end, op_pattern* pm);  // [runs]
// Compiles the UTF-8 form of the byte pattern text [start, end), each byte
// above 0x7F made the two bytes of the character it names, as a UTF-8
// pattern (pm's UTF-8 flag is set); the form is a pool copy, gone whichever
// way the compile ends.
re_compiled* re_compile_utf8_form(PERLGCB* gcb, const char* start, const char* end, op_pattern* pm);  // [runs]
// Appends n entries with the n code letters to the pattern under
// construction's data array; returns the index of the first.
uint32_t re_data_append(PERLGCB* gcb, int32_t n, const char* codes);  // [oom]
// Saves every field of the compile and match state on the save stack.
void re_save_match_state(PERLGCB* gcb);  // [oom]
// Letter of a pattern modifier into the flag word (i m s x o g c).
void pattern_flag_add(PERLGCB* gcb, uint16_t* flags, int32_t letter);  // [nojump]

// ---- optimiser --------------------------------------------------------------------

SV* re_check_substr(PERLGCB* gcb, re_compiled* rx);  // [jumps]
// Frees the optimiser's literal buffers that a failed run left behind.
void re_opt_free_scratch(PERLGCB* gcb);  // [nojump]

// ---- freeing and debug output --------------------------------------------------------

void pregfree(PERLGCB* gcb, re_compiled* rx);  // [runs]
void re_free_on_unwind(PERLGCB* gcb, void* rx);  // [runs]
void re_init_colors(PERLGCB* gcb);  // [oom]
// A line of the engine's trace or dump, written to stream: fmt is one of the
// engine's literal formats, read with C arguments only.
void re_trace_to(PrxStream stream, const char* fmt, ...);  // [jumps]
// The engine's trace is on while the debug option word has DEBUG_RE_TRACE.
inline bool re_debug_on(PERLGCB* gcb) { return gcb->debug_flags & DEBUG_RE_TRACE; }  // [nojump]
// Trace colour i; empty until the colours are read.
inline const char* re_colour(PERLGCB* gcb, int i) { return gcb->re_colours[i] ? gcb->re_colours[i] : ""; }  // [nojump]
// Sets text to the description of a node.
void re_describe_node(PERLGCB* gcb, SV* text, re_program_node* node);  // [runs]
// Prints nodes from node up to last (or to the end of the chain when last
// is null) at the given level; returns the node after the last printed.
re_program_node* re_dump_range(PERLGCB* gcb, re_program_node* start, re_program_node* node, re_program_node* last,
                               SV* text, int32_t level);  // [runs]

// ---- matcher -------------------------------------------------------------------------

int32_t re_exec(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* begin, int32_t min_end,
                SV* subject, void* data, uint32_t flags);  // [runs]
int32_t re_exec_nocopy(PERLGCB* gcb, re_compiled* rx, const char* start, const char* end, const char* begin,
                       int32_t min_end, SV* subject, int32_t nocopy);  // [runs]
const char* re_guess_start(PERLGCB* gcb, re_compiled* rx, SV* subject, const char* start, const char* end,
                           uint32_t flags, re_guess_data* data);  // [runs]
// A scan: the matches of one pattern in turn over one subject [begin, end),
// held by the value subject (or by none), as a //g list, a substitution's
// rounds, split and a count of every match make them. What no match of the
// scan changes (the pattern's and the subject's fields of the matcher, the
// thread's guard counter and stack floor, whether the study tables fit) is
// set up once by re_scan_begin; each match (re_scan_match, with re_exec's
// start, least end and flags) then answers as re_exec would. Between the
// matches of a scan no program code and no other match may run: what the
// scan set up stands. Over UTF-8 text or a UTF-8 pattern, under the trace,
// with the shortcuts off and where the interpreter's exec hook is not
// re_exec, each match is the hook's.
struct re_scan {
    re_compiled* rx;
    const char* begin;
    const char* end;
    SV* subject;
    uint32_t keep;  // the caller's flags a match keeps: all, or all but REXEC_STUDIED
    // How each match runs: set up by the scan; the exec hook's; set up by
    // the scan and with nothing looked for before the attempts (no check
    // substring, lead search, linear road or \G); none, the subject
    // lacking every byte of the class each match needs.
    enum : uint8_t { SET_UP, EACH, BARE, NONE } way;
    uint8_t road;   // how the attempts' positions are chosen, where the pattern alone decides it
};
void re_scan_begin(PERLGCB* gcb, re_scan* scan, re_compiled* rx, const char* begin, const char* end, SV* subject,
                   uint32_t flags);  // [jumps]
int32_t re_scan_match(PERLGCB* gcb, re_scan* scan, const char* start, int32_t min_end, uint32_t flags);  // [runs]

int32_t re_try_at(PERLGCB* gcb, re_compiled* rx, const char* position);  // [runs]
// The same attempt of a pattern that begins with an alternation, by the
// table of its alternatives (re_lead_alt), at a position before the
// subject's end, outside the trace and with the shortcuts on: where one
// alternative alone may begin with the byte there, it begins at that
// alternative's first node (the branch would pass over each of the others
// at once, having changed nothing, and leave no choice open); where none
// may, none is made, as where a start class rules the position out.
int32_t re_try_lead(PERLGCB* gcb, re_compiled* rx, const char* position);  // [runs]
// The same attempt from the node first, where the caller knows that the
// nodes before it hold at position.
int32_t re_try_from(PERLGCB* gcb, re_compiled* rx, const char* position, re_program_node* first);  // [runs]
// Chooses what the start finder's common cases decide from the pattern
// alone (its substrings, anchors and start class; ranged: the start class
// is a few byte ranges), once its analysis is done.
void re_plan_finder(PERLGCB* gcb, re_compiled* rx, bool ranged, re_finder_plan* plan);  // [nojump]
// The bytes a class node of neither a UTF-8 nor a locale form (nor an
// ANYOF with the locale flag) accepts, as a 256-bit bitmap.
void re_class_byte_set(PERLGCB* gcb, const re_program_node* node, uint8_t* bitmap);  // [nojump]
// The members of a one-character class node whose members are fixed
// bytes (a byte ANYOF without flags, or a word, space or digit class of
// neither the UTF-8 nor the locale form), as a 256-bit bitmap; false for
// any other node.
bool re_class_byte_members(PERLGCB* gcb, const re_program_node* node, uint8_t* bitmap);  // [nojump]
// The same members as at most three ranges; false when they need more.
bool re_class_byte_ranges(PERLGCB* gcb, const re_program_node* node, ByteRanges* ranges);  // [nojump]
// Whether the \b node bound (a byte BOUND) is followed by a node that
// must match a word character first, so that a match can begin only where
// a word begins.
bool re_bound_before_word(PERLGCB* gcb, re_program_node* bound);  // [nojump]
const char* re_scan_start_class(PERLGCB* gcb, re_compiled* rx, re_program_node* cls, const char* from,
                                const char* to, const char* strbeg, int32_t check_only);  // [runs]
int32_t re_match_nodes(PERLGCB* gcb, re_program_node* node);  // [runs]
// Frees the buffers the engine keeps in the interpreter from one compile or
// match to the next (backtracking stack, group starts, super-linear cache,
// the optimiser's scratch); the interpreter's destruction calls it.
void re_free_work_buffers(PERLGCB* gcb);  // [nojump]
int32_t re_count_simple(PERLGCB* gcb, re_program_node* body, int32_t max);  // [runs]
int32_t re_count_general(PERLGCB* gcb, re_program_node* body, int32_t max, int32_t* length);  // [runs]
// Takes units of work from the match's budget; past it, the guard trips.
void re_spend_work(PERLGCB* gcb, int64_t units);  // [jumps]
int32_t re_in_class(PERLGCB* gcb, const re_class_node* node, uint8_t c);  // [nojump]
int32_t re_in_class_utf8(PERLGCB* gcb, re_program_node* node, const uint8_t* p);  // [runs]
int32_t re_save_captures(PERLGCB* gcb, int32_t floor);  // [oom]
int32_t re_save_all_captures(PERLGCB* gcb);  // [oom]
const char* re_restore_captures(PERLGCB* gcb);  // [jumps]
void re_restore_captures_to(PERLGCB* gcb, int32_t index);  // [nojump]
void re_restore_saved_position(PERLGCB* gcb, void* ignored);  // [nojump]
const char* re_step_chars(PERLGCB* gcb, const char* p, int32_t n);  // [nojump]
const char* re_step_chars_or_fail(PERLGCB* gcb, const char* p, int32_t n);  // [nojump]

// ---- the start of a match ------------------------------------------------------------
//
// The engine decides where a match may start, for every caller: the match
// driver (re_exec runs the finder when its caller has not), the bridge's
// match entry (which asks re_start_planned and re_start_general before it
// calls re_exec), and the pattern ops (the finder through the guess hook,
// and the rule below).
//
// Inline here are the decisions every match makes and that can neither
// jump, allocate nor run code: the shortcuts setting, the rule that the
// check substring is the whole match, the usefulness count, the planned
// cases of the finder (re_guess_planned) and the settling of their answer
// (re_start_planned, re_start_settle). Most matches end or start there,
// and for a short subject a call apiece would cost the entry and pp_match
// a noticeable share of their work. Out of line, in prxregexec.cpp, are
// the steps that may jump or allocate or that only some patterns reach:
// the finder's general steps (re_guess_start, re_start_general), the
// tail-marked check (re_tail_check_stands), the record of a match taken
// whole (re_take_whole_match), and the driver's attempts (re_exec).

// Whether the engine's shortcuts are off in this interpreter, in the manner
// of a peer's "no start optimisation" option (a setting of tests and tools):
// a match is tried at every position in turn from its start to the end of
// the subject, with no finder, planned case, start class, substring window,
// literal set, class run, run before a literal, needed class or
// minimum-length refusal and no
// check substring taken as the whole match; the pattern ops make no guess
// and split no search of its own; and the matcher tries every count of a
// repeat one by one (no give-back, repeats-next or step-back, no back-off
// before an end anchor, no look-ahead byte and no scan of a minimal
// repeat), saves every group before every try where the pattern has groups,
// and caches nothing (no super-linear cache). What a match answers (whether
// and where, and its groups) is the same either way; only its work, and so
// where the work budget or the depth guard may stop it, differs.
inline bool re_shortcuts_off(const PERLGCB* gcb) { return gcb->re_shortcuts_off; }  // [nojump]

// The bytes a match that is the check substring alone spans: the check's,
// without the final newline that the tail mark lets stand at the end.
inline int64_t re_check_extent(const re_compiled* rx)  // [nojump]
{
    const SV* check = rx->substrings[RE_SUBSTR_CHECK].substr;
    return static_cast<int64_t>(static_cast<const PV*>(check->any)->cur) - ((check->flags & SVf_TAIL) ? 1 : 0);
}

// The rule "the check substring is the whole match". The finder answered
// `at` and found its check substring there, and the pattern is that
// substring and nothing else: the match is taken as found, without the
// attempt that would compare it again. One rule for every caller (the
// driver after its own finder, the match entry through re_start_planned
// and re_start_general, and pp_match through re_op_check_is_whole_match
// below), each input by its name; flags are the caller's match flags and
// till the least end it asks for a match.
inline bool re_check_is_whole_match(PERLGCB* gcb, const re_compiled* rx, uint32_t flags, const char* at,
                                    const char* till)  // [nojump]
{
    const uint32_t af = rx->analysis_flags;
    // The optimiser found the pattern to be one literal from offset 0, with
    // no group and nothing of zero width.
    const bool whole = af & REA_CHECK_ALL;
    // The study tables' search of a tail-marked check is not held to the
    // subject's end; a check compared in place at a pinned start (noscan)
    // is.
    const bool studied = flags & REXEC_STUDIED;
    const bool tail = af & REA_CHECK_TAIL;
    const bool noscan = af & REA_NOSCAN;
    // \G is tested where the search began, which the finder does not know.
    const bool gpos = af & REA_GPOS_SEEN;
    // A UTF-8 pattern is left to the attempt, which starts only where a
    // whole character does and counts its lengths in characters.
    const bool utf8 = af & REA_UTF8;
    // Under the trace its lines tell the attempt.
    const bool trace = re_debug_on(gcb);
    if (!whole || (tail && studied && !noscan) || gpos || utf8 || trace)
        return false;
    // The check's extent: the match ends where the check does, which must
    // not be before the least end the caller asks for. A floating check
    // that stopped paying for itself was dropped (the finder still answers
    // a start): there is no extent then, and the attempt decides.
    return rx->substrings[RE_SUBSTR_CHECK].substr && at + re_check_extent(rx) >= till;
}

// pp_match takes the answer of its own call of the finder by the same rule
// and two conditions of its own: no program text uses the match variables
// (a match taken so keeps no copy of the subject for them), and the subject
// is no reference (whose string the finder cannot hold to its beginning).
inline bool re_op_check_is_whole_match(PERLGCB* gcb, const re_compiled* rx, uint32_t flags, const char* at,
                                       const char* till, bool subject_is_reference)  // [nojump]
{
    return !gcb->match_variables_seen && !subject_is_reference && re_check_is_whole_match(gcb, rx, flags, at, till);
}

// ---- the finder's planned cases -----------------------------------------------

// The check substring's usefulness count, kept in its search body.
inline int32_t& re_check_usefulness(SV* check) { return static_cast<PVBM*>(check->any)->useful; }  // [nojump]

// Adds n to a floating check substring's usefulness count, which stops at
// its top rather than wrapping: a check that keeps doing work through
// billions of calls stays kept.
inline void re_check_credit(SV* check, int32_t n)  // [nojump]
{
    int32_t& u = re_check_usefulness(check);
    if (u <= INT32_MAX - n)
        u += n;
}

// The beginning of the subject: from a string value that holds the range,
// or from the driver; otherwise strpos stands for it (and a word boundary
// there is taken to follow a newline).
inline const char* re_subject_begin_of(SV* sv, const re_guess_data* data, const char* strpos, const char* strend)  // [nojump]
{
    if (sv && (sv->flags & SVf_POK) && static_cast<uint64_t>(strend - strpos) <= static_cast<PV*>(sv->any)->cur &&
        !(sv->flags & SVf_ROK))
        return strend - static_cast<PV*>(sv->any)->cur;
    if (data && data->subject_begin)
        return data->subject_begin;
    return strpos;
}

// The plan's at-start case without the tail mark (RE_PLAN_AT_START, the
// check at a constant offset from strpos): whether the check stands there.
inline bool re_check_at_start(const re_finder_plan& plan, const char* strpos, const char* strend)  // [nojump]
{
    const char* h = strpos + plan.start_shift;
    return strend - h >= plan.length &&
           (!plan.length ||
            (*h == *plan.text && std::memcmp(h + 1, plan.text + 1, static_cast<size_t>(plan.length - 1)) == 0));
}

// Whether a check substring with the tail mark stands at s, before strend
// (it must end the subject, or stand before its final newline; under the
// multi-line flag it may stand before any newline).
bool re_tail_check_stands(PERLGCB* gcb, SV* check, const char* s, const char* strend);  // [nojump]

// The finder's common cases in one pass, bytes without study tables or
// trace, as the pattern's plan (re_plan_finder) names them: anchored at the
// subject's start with the check at a constant offset (one comparison);
// one substring and no anchor (the search, then the start the hit allows);
// a start class of a few byte ranges (the first place it holds); two
// substrings (the one that is not the check must be there); one substring
// beside a start class (it must be there). Only a floating check's
// usefulness count is ever read, so only that one moves, as in the general
// steps. False leaves the rest to the general steps, from strpos (which it
// may have moved to the first place a match can begin), with the check's
// first place from there in data->check_first when it was searched for;
// true gives the answer in *answer (null: no match), and where the check
// stands in data->check_at when data is given. None of it can jump,
// allocate or run code. Inline, for the match entry as for re_guess_start.
[[gnu::always_inline]] inline bool re_guess_planned(PERLGCB* gcb, re_compiled* rx, SV* sv, const char*& strpos,
                                                    const char* strend, uint32_t flags, re_guess_data* data,
                                                    const char** answer)  // [nojump]
{
    const re_accel* a = rx->accel;
    if (!a || (flags & REXEC_STUDIED) || re_debug_on(gcb))
        return false;
    const re_finder_plan& plan = a->plan;
    uint8_t kind = plan.kind[gcb->multiline ? 1 : 0];
    // A floating check that stopped paying for itself was dropped.
    SV* check = rx->substrings[RE_SUBSTR_CHECK].substr;
    if (kind == RE_PLAN_NONE || !check)
        return false;
    // This pattern's mode, whatever the last match left.
    gcb->re_match_flags &= ~RF_UTF8;
    if (rx->min_length > strend - strpos) {
        *answer = nullptr;
        return true;
    }
    const char* h;
    // The answer once the check stands at h: the start moves to moved_to,
    // or strpos stands. A counted check earns where the start moves, and
    // pays where it does not: one that keeps doing no work is dropped by
    // re_guess_start, which then runs the call again.
    auto settle = [&](bool moves, const char* moved_to, bool counted) __attribute__((always_inline)) {  // [nojump]
        if (moves) {
            if (counted)
                re_check_credit(check, 1);
            *answer = moved_to;
        } else {
            if (counted && !(rx->analysis_flags & REA_NAUGHTY)) {
                if (re_check_usefulness(check) <= 0)
                    return false;
                re_check_usefulness(check)--;
            }
            *answer = strpos;
        }
        if (data)
            data->check_at = h;
        return true;
    };
    if (kind == RE_PLAN_AT_START) {
        // A string value that begins before strpos rules out every start.
        if (plan.begin_test && !(sv && (sv->flags & SVf_ROK)) &&
            strpos != re_subject_begin_of(sv, data, strpos, strend)) {
            *answer = nullptr;
            return true;
        }
        // The check stands at its offset, or nowhere: its first byte
        // rules out most starts.
        h = strpos + plan.start_shift;
        if (plan.tail) [[unlikely]] {
            if (!re_tail_check_stands(gcb, check, h, strend))
                h = nullptr;
        } else if (!re_check_at_start(plan, strpos, strend)) {
            h = nullptr;
        }
    } else {
        if (kind != RE_PLAN_SEARCH) {
            if (kind == RE_PLAN_RANGED) {
                // Every match begins where the start class holds: none begins before the first
                // such place, and none at all without one. The class and the substrings are then
                // tested by re_guess_start's steps from there.
                strpos = find_byte_ranges(strpos, strend, &a->class_ranges, true);
                if (rx->min_length > strend - strpos) {
                    *answer = nullptr;
                    return true;
                }
            }
            if (plan.other) {
                // With two substrings, the one that is not the check must stand somewhere after
                // strpos too: when it is nowhere, one search says so, where each hit of the
                // check substring (a common byte, say) would look for it in a window of its own.
                // Otherwise the steps are re_guess_start's.
                // (A one-byte substring is searched for as search_prepared would,
                // with the platform's byte search.)
                SV* other = plan.other;
                if (other->flags & SVf_TAIL)
                    return false;
                const char* o = plan.other_offset > strend - strpos ? nullptr
                                : plan.other_byte >= 0
                                    ? static_cast<const char*>(
                                          std::memchr(strpos + plan.other_offset, plan.other_byte,
                                                      static_cast<size_t>(strend - strpos - plan.other_offset)))
                                    : search_prepared(gcb, strpos + plan.other_offset, strend, other);
                // Where the check's window from any start holds the whole subject (its offsets
                // are unbounded, or the subject short enough), the general steps answer the
                // first start that the other substring's first place allows, when a match there
                // has room and the check stands past its least offset from it (the first such
                // hit is where they find it): one search of each.
                if (plan.other_first && strend - strpos <= plan.max_offset) {
                    h = nullptr;
                    const char* t = o ? o - plan.other_offset : nullptr;
                    if (t && t <= strend - rx->min_length)
                        h = search_check(gcb, t + plan.start_shift, strend - plan.end_shift, check, plan);
                    if (!h) {
                        re_check_credit(check, 5);
                        *answer = nullptr;
                        return true;
                    }
                    return settle(t > strpos, t, true);
                }
                if (!o) {
                    // (Where the other is the anchored one, no place of it fails
                    // the general steps with the penalty, as every place would.)
                    if (plan.other_first)
                        re_check_credit(check, 5);
                    *answer = nullptr;
                    return true;
                }
                return false;
            }
        }
        // One substring: its search. Without it there is no match. At line
        // starts, or beside a start class, the general steps search the
        // check first as well, and find the start from there: they take
        // the place found here rather than search again, and a subject
        // without the check is ruled out before any of their set-up (and
        // before the match entry's copy of the subject).
        h = search_check(gcb, strpos + plan.start_shift, strend - plan.end_shift, check, plan);
        if (h && plan.hit_open) {
            if (data)
                data->check_first = h;
            return false;
        }
    }
    if (!h) {
        if (plan.counted)
            re_check_credit(check, 5);
        *answer = nullptr;
        return true;
    }
    bool moves = h - strpos > plan.max_offset;
    return settle(moves, moves ? h - plan.max_offset : strpos, plan.counted);
}


// ---- the start of a match, decided before the attempts ------------------------

// Records the check substring at s as the whole match (the rule above), as
// re_exec records a match: group 0 over the check's extent, no other group,
// the subject [strbeg, strend), held by the value re_subject (or by none),
// for the offsets. Allocates, and so may jump, only for REXEC_COPY.
void re_take_whole_match(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strbeg, const char* strend,
                         uint32_t flags);  // [oom]
// The same for flags without REXEC_COPY, which never allocates: the
// offsets count in the value's buffer.
void re_take_whole_match_in_place(PERLGCB* gcb, re_compiled* rx, const char* s, const char* strbeg,
                                  const char* strend, uint32_t flags);  // [nojump]
// The subject the last match of rx recorded, or null when it recorded none
// or it is gone. A copy stays (the pattern's own, or the one the saved
// capture state of a running substitution owns); without one the offsets
// count in the subject value's buffer, which the value may free, grow or
// replace once the match is over: it is the subject only while the value
// (a head, which stays readable for the interpreter's life) is still a
// string that holds that very buffer with at least the recorded length.
// Readers of a match's text and lengths ask here rather than read
// subject_copy.
const char* re_subject_text(const re_compiled* rx);  // [nojump]

// Where the start of a match stands before the attempts, for a caller that
// runs the finder itself before re_exec (the bridge's match entry).
enum class re_start : uint8_t {
    no_match,  // no match in the range
    whole,     // the check substring is the whole match: recorded in the pattern as re_exec records a match
    at,        // the attempts begin at *at: re_exec from there with REXEC_CHECKED
    open,      // the finder's general steps decide, from *at (re_start_general)
};
// Whether a caller that runs the finder before the attempts runs it: the
// pattern's analysis asks for it, and the shortcuts are on.
inline bool re_finder_runs(const PERLGCB* gcb, const re_compiled* rx)  // [nojump]
{
    return (rx->analysis_flags & REA_USE_FINDER) && !re_shortcuts_off(gcb);
}
// Where the finder's answer p (null: none), with the check found at
// check_at, leaves the start (over the subject held by the value subject,
// or by none). A caller that cannot have it allocate (may_allocate false)
// leaves a take that would copy the subject to the attempt, and its
// settling never jumps.
template <bool may_allocate>
inline re_start re_start_settle(PERLGCB* gcb, re_compiled* rx, const char* p, const char* check_at, SV* subject,
                                const char* begin, const char* end, const char* till, uint32_t flags,
                                const char** at)  // [oom]
{
    if (!p)
        return re_start::no_match;
    *at = p;
    if (p == check_at && re_check_is_whole_match(gcb, rx, flags, p, till) && (may_allocate || !(flags & REXEC_COPY))) {
        gcb->re_subject = subject;
        if constexpr (may_allocate)
            re_take_whole_match(gcb, rx, p, begin, end, flags);
        else
            re_take_whole_match_in_place(gcb, rx, p, begin, end, flags);
        return re_start::whole;
    }
    return re_start::at;
}
// The first place at or after s where a pattern whose start class is a few
// byte ranges, with no check substring nor anchor (re_accel::ranged_lead),
// may begin a match before end: the first byte of the class, when the rest
// has room for the least length; null when there is none. re_exec looks
// for it before its set-up, the match entry before its copy of the subject.
inline const char* re_ranged_lead_from(const re_compiled* rx, const char* s, const char* end)  // [nojump]
{
    s = find_byte_ranges(s, end, &rx->accel->class_ranges, true);
    return end - s < rx->min_length || s == end ? nullptr : s;
}
// The finder's cases that the pattern's plan names (re_guess_planned) over
// [start, end) of the subject that begins at begin, held by the value
// subject or by none (bytes that no value holds yet), without the settling
// of their answer: no_match; at, the start in *at and where the check
// stands there in *check_at (re_start_settle then decides whether it is the
// whole match); open, the general steps decide from *at, with the check's
// first place from there in *check_at when it was searched for (else null).
// With the shortcuts off: at the start, no check found. Never jumps,
// allocates or runs code.
[[gnu::always_inline]] inline re_start re_start_decide(PERLGCB* gcb, re_compiled* rx, SV* subject, const char* start,
                                                       const char* end, const char* begin, uint32_t flags,
                                                       const char** at, const char** check_at)  // [nojump]
{
    *at = start;
    *check_at = nullptr;
    if (!re_finder_runs(gcb, rx)) {
        // Without a finder, a start class of byte ranges (re_exec's look
        // before its set-up, over bytes: not for a UTF-8 pattern) rules the
        // match out here already where it holds nowhere.
        const re_accel* a = rx->accel;
        if (a && a->ranged_lead && !(rx->analysis_flags & REA_UTF8) && !re_shortcuts_off(gcb) && !re_debug_on(gcb) &&
            !re_ranged_lead_from(rx, start, end))
            return re_start::no_match;
        return re_start::at;
    }
    re_guess_data d{nullptr, nullptr, begin, nullptr, nullptr};
    const char* strpos = start;
    const char* answer = nullptr;
    if (!re_guess_planned(gcb, rx, subject, strpos, end, flags, &d, &answer)) {
        *at = strpos;
        *check_at = d.check_first;
        return re_start::open;
    }
    if (!answer)
        return re_start::no_match;
    *at = answer;
    *check_at = d.check_at;
    return re_start::at;
}
// The finder's planned cases and the settling of their answer, which
// never jump, allocate or run code, over [start, end) of the subject that
// begins at begin (held by the value subject, or none), with the caller's
// match flags and least end till. With the shortcuts off: at the start.
// Inline: the match entry's own call of it saves it the cost of a call
// that most matches would otherwise spend on it.
[[gnu::always_inline]] inline re_start re_start_planned(PERLGCB* gcb, re_compiled* rx, SV* subject, const char* start,
                                                        const char* end, const char* begin, const char* till,
                                                        uint32_t flags, const char** at)  // [nojump]
{
    const char* check_at = nullptr;
    re_start how = re_start_decide(gcb, rx, subject, start, end, begin, flags, at, &check_at);
    if (how != re_start::at)
        return how;
    return re_start_settle<false>(gcb, rx, *at, check_at, subject, begin, end, till, flags, at);
}
// The finder's general steps from *at, where re_start_planned left the
// answer open (or in its place, which they decide alike), check_first the
// check's first place from *at that re_start_decide found (or null); they
// may jump. A
// subject of the other form than the pattern (a UTF-8 pattern over bytes)
// is left to the attempts, which match it in the pattern's form. (Only a
// byte pattern has planned cases, and the match entry's subjects are bytes.)
re_start re_start_general(PERLGCB* gcb, re_compiled* rx, SV* subject, const char* end, const char* begin,
                          const char* till, uint32_t flags, const char** at, const char* check_first);  // [runs]

// ---- backtracking guard -----------------------------------------------------------

// The nesting counter of the current thread.
int32_t* re_depth_counter();  // [nojump]
// This thread's guard counter, kept in the thread's record once looked up.
inline int32_t* re_thread_depth(host_thread_state* thread)  // [nojump]
{
    if (!thread->match_depth) [[unlikely]]
        thread->match_depth = re_depth_counter();
    return thread->match_depth;
}
