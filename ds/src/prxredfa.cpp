// The linear road: the pattern's node program made a program of simple
// instructions (bytes, choices in priority order, zero-width tests), run as
// a lazily built automaton over classes of bytes. A forward run finds where
// the match the matcher takes ends; a run of the reversed program back from
// there finds where it starts.
//
// Why the start and end are the matcher's. The forward program keeps the
// matcher's order of choices: alternatives in turn, a greedy repeat's count
// before the one below it, a minimal one's after, and a general repeat's
// rule that an empty repetition once the minimum is reached ends it. A
// state is the list of positions in the program that the tries still open
// have reached, in that order, with a loop at the lowest priority that
// starts a try at the next byte; a position reached a second time at one
// place of the subject is dropped (its rest is the same, and the first
// reach of it is tried first). When a try reaches the end of the program,
// every position after it in the list goes: those are tries the matcher
// makes only after that one, and the tries of later starts. So the last
// match the run meets ends where the matcher's match from the first start
// that has one ends. The reversed program, run back from that end, finds
// the leftmost place from which the pattern matches up to it: that start,
// since no match starts before it.
//
// The zero-width tests read the byte before and the byte after a place, as
// the matcher's do: a state keeps the class of the byte it came through,
// and the choices behind a test are followed only when the next byte is
// known, on the step over it. A newline that ends the subject is a symbol
// of its own (for $ and \Z), and the ends of the subject are the last step.
#include "prxredfa.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "prxpool.h"
#include "prxregmatch.h"
#include "prxsearch.h"

namespace {

// ---- the program ------------------------------------------------------------------------

enum Op : uint8_t {
    OP_BYTES,     // takes a byte of its set, then out
    OP_SPLIT,     // out, then out2
    OP_NOP,       // out
    OP_ASSERT,    // out where the zero-width test arg holds
    OP_MATCH,     // the end of the program
    OP_ENTER,     // a repetition of the general repeat of slot arg begins here: out
    OP_LOOP_END,  // its end: out after a repetition that took bytes, out2 after an empty one
    OP_FAIL,      // nothing
};

// The zero-width tests, as the matcher's assertion_holds reads them.
enum Assert : uint8_t { A_BOL, A_MBOL, A_SBOL, A_EOL, A_MEOL, A_SEOL, A_EOS, A_BOUND, A_NBOUND };

// What a test sees on either side of a place: the edge of the subject, a
// newline, the newline that ends the subject (after it only), a word byte
// or another byte.
constexpr uint8_t C_EDGE = 0, C_NL = 1, C_FNL = 2, C_WORD = 3, C_OTHER = 4, C_COUNT = 5;

struct Inst {
    uint8_t op;
    uint8_t arg;    // OP_ASSERT: the test; OP_ENTER, OP_LOOP_END: the slot
    uint16_t unused;
    uint32_t set;   // OP_BYTES: its set's index
    uint32_t out;
    uint32_t out2;
};
static_assert(sizeof(Inst) == 16);

// A walk of the places a path reaches without taking a byte: pushes the
// next places of a node that takes none (a fork, a loop's end, a test, a
// repetition's mark), and answers false for a node that takes a byte or
// ends the program, which the walk decides about itself.
inline bool push_empty_steps(const Inst& in, uint32_t* stack, uint32_t& top)
{
    switch (in.op) {
    case OP_SPLIT:
    case OP_LOOP_END:
        stack[top++] = in.out2;
        stack[top++] = in.out;
        return true;
    case OP_NOP:
    case OP_ASSERT:
    case OP_ENTER:
        stack[top++] = in.out;
        return true;
    default:
        return false;
    }
}

constexpr uint32_t NO_INST = 0xFFFFFFFFu;
// The builder's memo holds the set of each byte-taking node under this
// context, which no repeat's copy reaches.
constexpr uint32_t NODE_SETS = 0xFFFFFFFFu;
// Most instructions a forward program may have; the reversed one has at
// most three times as many.
constexpr uint32_t MAX_INST = 1u << 14;
// Most general repeats one inside another.
constexpr uint32_t MAX_SLOTS = 64;
// Bytes of states each direction's automaton may hold before it starts
// afresh.
constexpr uint64_t STATE_BYTES = 256 * 1024;
// Searches that gave up on states that kept running out, after which the
// pattern leaves the road.
constexpr uint32_t MAX_GIVE_UPS = 8;

struct Prog {
    Inst* inst;
    uint32_t count;
    uint32_t entry;       // where a match begins (forward) or where the run back starts (reversed)
    uint32_t unanchored;  // forward: the entry behind a loop over any byte at the lowest priority
};

// Arrays from the interpreter's pool that grow by doubling; false when
// memory runs out (the block stays as it was).
template <class T>
bool grow(PERLGCB* gcb, T*& block, uint32_t& cap, uint64_t need)
{
    if (need <= cap)
        return true;
    uint64_t n = cap ? cap : 16;
    while (n < need)
        n *= 2;
    if (n > UINT32_MAX / sizeof(T))
        return false;
    void* moved = pool_try_realloc(gcb, block, n * sizeof(T));
    if (!moved)
        return false;
    block = static_cast<T*>(moved);
    cap = static_cast<uint32_t>(n);
    return true;
}

// ---- the automaton -------------------------------------------------------------------------

enum : uint8_t {
    S_MATCHED = 0x1,  // the step into this state passed the end of a match, before the byte it took
    S_DEAD = 0x2,     // no try is left
    S_START = 0x4,    // only the loop that starts tries is left: the prefilter may skip to a start
};

// A state: the positions its tries have reached, in priority order (its
// kernel: where each stands after the byte it took), the class of that
// byte, and its row of steps in the direction's table.
struct State {
    uint32_t kernel;    // where its kernel begins in the direction's kernels
    uint32_t count;     // kernel entries
    uint32_t hash;
    uint8_t flags;
    uint8_t ctx;        // forward: the byte before; reversed: the byte after
    uint8_t stop[C_COUNT];  // the last step's answer by the other side's class: 0 not known, 1 no match, 2 a match
};

// A step in a row: the row of the state it leads to (its index shifted by
// the row's width), with STEP_SPECIAL where that state has flags, or
// STEP_UNKNOWN until the step is built. The run's inner loop reads one
// word a byte and leaves it on a special one.
constexpr uint32_t STEP_SPECIAL = 0x80000000u;
constexpr uint32_t STEP_UNKNOWN = 0xFFFFFFFFu;
constexpr uint32_t NO_STATE = 0xFFFFFFFFu;

// One direction's states: their rows of steps, their records and kernels,
// and a hash set of them by kernel.
struct Dfa {
    Prog* prog;
    bool longest;         // the reversed run: every match counts, none ends the tries after it
    uint32_t shift;       // a row is 1 << shift steps (the symbols, rounded up to a power of two)
    uint32_t* steps;      // rows, one per state
    uint32_t steps_cap;   // in states
    State* states;
    uint32_t count;       // states made since the last start afresh
    uint32_t states_cap;
    uint32_t* kernels;
    uint32_t kernels_count, kernels_cap;
    uint32_t* table;      // state index + 1, 0 for an empty slot
    uint32_t table_size;  // a power of two, or 0
    uint64_t used;        // bytes held
    uint32_t starts[2][C_COUNT];  // [anchored][the class before (forward) or after (reversed)]: state index + 1
};

}  // namespace

struct re_road {
    Prog fw;                  // the forward program
    Prog rev;                 // the reversed one: inst null until a match is first found
    uint32_t set_count;
    uint64_t* set_syms;       // per set, its symbols: set_words words of bits
    uint32_t set_words;
    uint8_t map[256];         // byte to its class
    uint8_t ctx_of[257];      // symbol to its side's class
    uint32_t nsym;            // classes, then the final newline
    uint32_t fnl_sym;
    bool fnl;                 // a test tells the newline that ends the subject from another one
    bool tests;               // the program has zero-width tests: states keep the byte's class
    bool line_tests;          // it has ^ or $, which read the multi-line flag
    bool capped;              // a greedy repeat of a fixed-length body stops at RE_INFTY - 1 counts
    bool multiline;           // the flag the states were built under
    bool off;                 // gave up too often: the matcher answers
    uint32_t give_ups;
    // Sets of a few bytes of which every match holds one, the rarest such
    // found: one with no byte in the subject, no match.
    ByteRanges needed[3];
    uint32_t needed_count;
    // The prefilter: the bytes a match can begin with.
    bool prefilter;
    bool first_ranged;
    ByteRanges first_ranges;
    uint8_t first[256];
    Dfa dfw, drev;
    // Scratch of the steps, sized for the larger program.
    uint32_t scratch_for;
    uint32_t* seen;           // generation per instruction: reached with no slot marked
    uint32_t* taken;          // generation per instruction: in the output
    uint32_t* kseen;          // generation per instruction: in the new kernel
    uint32_t gen;
    uint32_t* out;            // the byte instructions reached, in priority order
    uint32_t* kernel;         // the kernel being made
    struct Item {
        uint32_t inst;
        uint64_t mask;
    };
    Item* stack;
    uint32_t stack_cap;
    Item* marked;             // (instruction, slots) reached with some slot marked: open addressing
    uint32_t* marked_gen;
    uint32_t marked_cap;
};

namespace {

// ---- making the program ----------------------------------------------------------------------

struct LoopCtx {
    uint32_t end;    // where the repetition's end leads (the end of the body's copy)
    uint32_t depth;  // general repeats around the copy
};

struct Work {
    uint32_t unit;
    uint32_t ctx;
    uint32_t id;
};

struct Pair {
    uint32_t enter;
    uint32_t end;
};

struct Builder {
    PERLGCB* gcb;
    re_program_node* program;
    Inst* inst;
    uint32_t count, cap;
    uint64_t* keys;  // (context << 32 | unit) + 1, 0 for an empty slot
    uint32_t* vals;
    uint32_t memo_cap, memo_count;
    LoopCtx* ctxs;
    uint32_t nctx, ctx_cap;
    Work* work;
    uint32_t nwork, work_cap;
    uint8_t (*sets)[32];
    uint32_t nsets, sets_cap;
    uint32_t* set_index;  // open addressing over sets, NO_INST empty
    uint32_t set_index_cap;
    Pair* pairs;
    uint32_t npairs, pairs_cap;
    bool folds_made;
    int16_t fold_first[256];  // per byte, the first byte whose fold it is, -1 for none
    int16_t fold_next[256];   // and the next after each
    bool failed;   // the program cannot be made
    bool refused;  // ... for a reason another try would meet again (not memory)
    bool capped;
    uint32_t asserts;  // bit per Assert kind used

    void release()
    {
        pool_free(gcb, inst);
        pool_free(gcb, keys);
        pool_free(gcb, vals);
        pool_free(gcb, ctxs);
        pool_free(gcb, work);
        pool_free(gcb, sets);
        pool_free(gcb, set_index);
        pool_free(gcb, pairs);
    }
    void refuse()
    {
        failed = true;
        refused = true;
    }

    uint32_t add(Inst i)
    {
        if (count >= MAX_INST)
            refuse();
        if (failed || !grow(gcb, inst, cap, count + 1)) {
            failed = true;
            return 0;
        }
        inst[count] = i;
        return count++;
    }
    void put(uint32_t id, Inst i)
    {
        if (!failed)
            inst[id] = i;
    }

    // The index of a byte set, the same for the same bytes.
    uint32_t set_of(const uint8_t* bits)
    {
        if (failed)
            return 0;
        if (nsets * 2 + 2 > set_index_cap) {
            uint32_t n = set_index_cap ? set_index_cap * 2 : 64;
            uint32_t* t = static_cast<uint32_t*>(pool_try_malloc(gcb, uint64_t{n} * sizeof(uint32_t)));
            if (!t) {
                failed = true;
                return 0;
            }
            std::memset(t, 0xFF, uint64_t{n} * sizeof(uint32_t));
            for (uint32_t i = 0; i < nsets; i++)
                for (uint32_t h = hash_set(sets[i]) & (n - 1);; h = (h + 1) & (n - 1))
                    if (t[h] == NO_INST) {
                        t[h] = i;
                        break;
                    }
            pool_free(gcb, set_index);
            set_index = t;
            set_index_cap = n;
        }
        uint32_t h = hash_set(bits) & (set_index_cap - 1);
        for (;; h = (h + 1) & (set_index_cap - 1)) {
            uint32_t i = set_index[h];
            if (i == NO_INST)
                break;
            if (std::memcmp(sets[i], bits, 32) == 0)
                return i;
        }
        if (!grow(gcb, sets, sets_cap, nsets + 1)) {
            failed = true;
            return 0;
        }
        std::memcpy(sets[nsets], bits, 32);
        set_index[h] = nsets;
        return nsets++;
    }
    static uint32_t hash_set(const uint8_t* bits)
    {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 32; i += 8) {
            uint64_t w;
            std::memcpy(&w, bits + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        }
        return static_cast<uint32_t>(h >> 32);
    }
    uint32_t bytes_inst(const uint8_t* bits, uint32_t out) { return add(Inst{OP_BYTES, 0, 0, set_of(bits), out, 0}); }

    // The instruction that matches from node n in context ctx: made now as a
    // placeholder, filled when the work list reaches it.
    uint32_t get(re_program_node* n, uint32_t ctx)
    {
        n = skip_links(n);
        if (!n)
            refuse();
        if (failed)
            return 0;
        if (n->type == RE_WHILEM || n->type == RE_SUCCEED) {
            if (ctx == 0)
                refuse();  // the end of a body outside every repeat: a lookaround's, say
            return ctxs[ctx].end;
        }
        uint64_t key = (uint64_t{ctx} << 32 | static_cast<uint32_t>(n - program)) + 1;
        if (memo_count * 2 + 2 > memo_cap && !grow_memo())
            return 0;
        uint32_t h = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (memo_cap - 1);
        for (; keys[h]; h = (h + 1) & (memo_cap - 1))
            if (keys[h] == key)
                return vals[h];
        uint32_t id = add(Inst{OP_FAIL, 0, 0, 0, 0, 0});
        if (failed || !grow(gcb, work, work_cap, nwork + 1)) {
            failed = true;
            return 0;
        }
        keys[h] = key;
        vals[h] = id;
        memo_count++;
        work[nwork++] = Work{static_cast<uint32_t>(n - program), ctx, id};
        return id;
    }
    bool grow_memo()
    {
        uint32_t n = memo_cap ? memo_cap * 2 : 256;
        uint64_t* k = static_cast<uint64_t*>(pool_try_malloc(gcb, uint64_t{n} * sizeof(uint64_t)));
        uint32_t* v = static_cast<uint32_t*>(pool_try_malloc(gcb, uint64_t{n} * sizeof(uint32_t)));
        if (!k || !v) {
            pool_free(gcb, k);
            pool_free(gcb, v);
            failed = true;
            return false;
        }
        std::memset(k, 0, uint64_t{n} * sizeof(uint64_t));
        for (uint32_t i = 0; i < memo_cap; i++) {
            if (!keys[i])
                continue;
            uint32_t h = static_cast<uint32_t>((keys[i] * 0x9E3779B97F4A7C15ull) >> 32) & (n - 1);
            while (k[h])
                h = (h + 1) & (n - 1);
            k[h] = keys[i];
            v[h] = vals[i];
        }
        pool_free(gcb, keys);
        pool_free(gcb, vals);
        keys = k;
        vals = v;
        memo_cap = n;
        return true;
    }
    uint32_t new_ctx(uint32_t end, uint32_t depth)
    {
        if (failed || !grow(gcb, ctxs, ctx_cap, nctx + 1)) {
            failed = true;
            return 0;
        }
        ctxs[nctx] = LoopCtx{end, depth};
        return nctx++;
    }

    // The nodes that only link: group marks, the links of branches and
    // repeats, what the optimiser folded.
    re_program_node* skip_links(re_program_node* n)
    {
        for (uint32_t guard = 0; n && guard < MAX_INST; guard++) {
            switch (n->type) {
            case RE_NOTHING:
            case RE_TAIL:
            case RE_BACK:
            case RE_OPTIMIZED:
            case RE_OPEN:
            case RE_CLOSE:
            case RE_LONGJMP:
                n = re_next_in_program(n);
                continue;
            default:
                return n;
            }
        }
        return nullptr;
    }

    // The bytes one byte-taking node of the road accepts, as the matcher's
    // single step tests them; false for a node the road does not take.
    bool node_bytes(const re_program_node* n, uint8_t* bits)
    {
        switch (n->type) {
        case RE_REG_ANY:
            std::memset(bits, 0xFF, 32);
            bits['\n' >> 3] &= static_cast<uint8_t>(~(1u << ('\n' & 7)));
            return true;
        case RE_SANY:
            std::memset(bits, 0xFF, 32);
            return true;
        case RE_ANYOF:
            // A locale class, or named classes kept for the locale, answer
            // at match time.
            if (n->flags & (RE_CLASS_LOCALE | RE_CLASS_NAMED))
                return false;
            re_class_byte_set(gcb, n, bits);
            return true;
        default:
            // The word, space and digit classes of neither form.
            if (!re_class_op(n->type) || re_class_utf8(n->type) || re_class_locale(n->type))
                return false;
            re_class_byte_set(gcb, n, bits);
            return true;
        }
    }
    // The set of a byte-taking node, worked out once for all the copies of
    // its repeats (the memo's context NODE_SETS); NO_INST for a node the
    // road does not take.
    uint32_t node_set(const re_program_node* n)
    {
        const uint64_t key = (uint64_t{NODE_SETS} << 32 | static_cast<uint32_t>(n - program)) + 1;
        if (memo_count * 2 + 2 > memo_cap && !grow_memo())
            return NO_INST;
        uint32_t h = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (memo_cap - 1);
        for (; keys[h]; h = (h + 1) & (memo_cap - 1))
            if (keys[h] == key)
                return vals[h];
        uint8_t bits[32];
        if (!node_bytes(n, bits))
            return NO_INST;
        uint32_t set = set_of(bits);
        if (failed)
            return NO_INST;
        keys[h] = key;
        vals[h] = set;
        memo_count++;
        return set;
    }
    // The bytes that stand for the text's byte x: x, and case-blind every
    // byte whose fold is x (compare_text).
    void text_byte(uint8_t x, bool fold, uint8_t* bits)
    {
        std::memset(bits, 0, 32);
        re_bitmap_set(bits, x);
        if (!fold)
            return;
        if (!folds_made) {
            // Each byte's list of the bytes that fold to it, once.
            for (uint32_t y = 0; y < 256; y++)
                fold_first[y] = -1;
            for (int32_t y = 255; y >= 0; y--) {
                uint8_t f = gcb->fold_table[y];
                fold_next[y] = fold_first[f];
                fold_first[f] = static_cast<int16_t>(y);
            }
            folds_made = true;
        }
        for (int32_t y = fold_first[x]; y >= 0; y = fold_next[y])
            re_bitmap_set(bits, static_cast<uint8_t>(y));
    }
    // The test of a zero-width node, or -1.
    int32_t assert_of(const re_program_node* n)
    {
        switch (n->type) {
        case RE_BOL: return A_BOL;
        case RE_MBOL: return A_MBOL;
        case RE_SBOL: return A_SBOL;
        case RE_EOL: return A_EOL;
        case RE_MEOL: return A_MEOL;
        case RE_SEOL: return A_SEOL;
        case RE_EOS: return A_EOS;
        case RE_BOUND: return A_BOUND;
        case RE_NBOUND: return A_NBOUND;
        default: return -1;
        }
    }
    uint32_t assert_inst(int32_t kind, uint32_t out)
    {
        asserts |= 1u << kind;
        return add(Inst{OP_ASSERT, static_cast<uint8_t>(kind), 0, 0, out, 0});
    }

    void process(const Work& w)
    {
        re_program_node* n = program + w.unit;
        uint32_t ctx = w.ctx;
        uint32_t id = w.id;
        switch (n->type) {
        case RE_END:
            put(id, Inst{OP_MATCH, 0, 0, 0, 0, 0});
            return;
        case RE_EXACT:
        case RE_EXACTF: {
            // A byte of the text each; case-blind, a subject byte y stands
            // for the text's x where x == y or x is y's fold (compare_text).
            uint32_t cont = get(re_next_in_program(n), ctx);
            int32_t len = re_text_length(n);
            const uint8_t* text = reinterpret_cast<const uint8_t*>(re_text(n));
            const bool fold = n->type == RE_EXACTF;
            uint8_t bits[32];
            if (len < 1) {
                put(id, Inst{OP_NOP, 0, 0, 0, cont, 0});
                return;
            }
            uint32_t tail = cont;
            for (int32_t i = len - 1; i >= 1; i--) {
                text_byte(text[i], fold, bits);
                tail = bytes_inst(bits, tail);
            }
            text_byte(text[0], fold, bits);
            put(id, Inst{OP_BYTES, 0, 0, set_of(bits), tail, 0});
            return;
        }
        case RE_BRANCH:
        case RE_BRANCHJ: {
            // The alternatives in their order, each in a choice of its own:
            // id chooses the first or the choice of the rest, and so on.
            const uint8_t type = n->type;
            const int32_t head = type == RE_BRANCHJ ? 2 : 1;
            uint32_t choice = id;
            for (re_program_node* a = n; !failed;) {
                re_program_node* after = re_next_in_program(a);
                uint32_t body = get(a + head, ctx);
                if (!after || after->type != type) {
                    // The last alternative: the choice before it falls to it.
                    if (choice == id)
                        put(id, Inst{OP_NOP, 0, 0, 0, body, 0});
                    else
                        put(choice, Inst{OP_NOP, 0, 0, 0, body, 0});
                    return;
                }
                uint32_t rest = add(Inst{OP_FAIL, 0, 0, 0, 0, 0});
                put(choice, Inst{OP_SPLIT, 0, 0, 0, body, rest});
                choice = rest;
                a = after;
            }
            return;
        }
        case RE_STAR:
        case RE_PLUS:
        case RE_CURLY:
        case RE_CURLYN:
            if (counts_backwards(n))
                return;
            simple_repeat(n, ctx, id, false);
            return;
        case RE_CURLYM:
        case RE_CURLYX:
            if (counts_backwards(n))
                return;
            general_repeat(n, ctx, id, false);
            return;
        case RE_MINMOD: {
            // The repeat it links to is minimal; nothing else links to it.
            re_program_node* r = re_next_in_program(n);
            if (r && counts_backwards(r))
                return;
            if (r && (r->type == RE_STAR || r->type == RE_PLUS || r->type == RE_CURLY || r->type == RE_CURLYN))
                simple_repeat(r, ctx, id, true);
            else if (r && (r->type == RE_CURLYM || r->type == RE_CURLYX))
                general_repeat(r, ctx, id, true);
            else
                refuse();
            return;
        }
        default: {
            int32_t kind = assert_of(n);
            if (kind >= 0) {
                uint32_t cont = get(re_next_in_program(n), ctx);
                asserts |= 1u << kind;
                put(id, Inst{OP_ASSERT, static_cast<uint8_t>(kind), 0, 0, cont, 0});
                return;
            }
            uint32_t set = node_set(n);
            if (set == NO_INST) {
                if (!failed)
                    refuse();  // a node the road does not take
                return;
            }
            uint32_t cont = get(re_next_in_program(n), ctx);
            put(id, Inst{OP_BYTES, 0, 0, set, cont, 0});
            return;
        }
        }
    }

    // A counted repeat other than a general loop whose maximum, written as
    // 0 ({3,0}: the parser never compares a 0 with the minimum), lies below
    // its minimum takes no count at all (a general loop takes its minimum
    // alone: re_loop_max). The road is refused; the matcher answers.
    bool counts_backwards(const re_program_node* r)
    {
        if (re_kind(r) != RE_CURLY || r->type == RE_CURLYX || re_arg_max(r) >= re_arg_min(r))
            return false;
        refuse();
        return true;
    }

    // STAR, PLUS, CURLY and CURLYN: a body of one byte, counted as the
    // repeat counter counts it, each count a choice before (greedy) or
    // after (minimal) the rest.
    void simple_repeat(re_program_node* r, uint32_t ctx, uint32_t id, bool minimal)
    {
        int32_t min, max;
        re_program_node* body;
        bool group = false;
        if (r->type == RE_CURLYN) {
            min = re_arg_min(r);
            max = re_arg_max(r);
            body = re_next_in_program(r + 2);
            group = true;
        } else if (r->type == RE_CURLY) {
            min = re_arg_min(r);
            max = re_arg_max(r);
            body = r + 2;
        } else {
            min = r->type == RE_PLUS ? 1 : 0;
            max = RE_INFTY;
            body = r + 1;
        }
        uint32_t cont = get(re_next_in_program(r), ctx);
        if (!body)
            refuse();
        if (failed)
            return;
        int32_t kind = assert_of(body);
        if (kind >= 0) {
            // A zero-width body: every count ends here, one try of the rest.
            // (A group of one leaves the counting to the matcher.)
            if (group) {
                refuse();
                return;
            }
            if (min > 0)
                put(id, Inst{OP_NOP, 0, 0, 0, assert_inst(kind, cont), 0});
            else
                put(id, Inst{OP_NOP, 0, 0, 0, cont, 0});
            return;
        }
        uint32_t set;
        if (re_kind(body) == RE_EXACT) {
            // The counter's own test of a case-blind byte: the byte or its
            // fold.
            if (body->type == RE_EXACTFL || re_text_length(body) != 1) {
                refuse();
                return;
            }
            uint8_t c = static_cast<uint8_t>(re_text(body)[0]);
            uint8_t bits[32] = {};
            re_bitmap_set(bits, c);
            if (body->type == RE_EXACTF)
                re_bitmap_set(bits, gcb->fold_table[c]);
            set = set_of(bits);
        } else {
            set = node_set(body);
            if (set == NO_INST) {
                if (!failed)
                    refuse();
                return;
            }
        }
        auto choice = [&](uint32_t more) {
            return minimal ? Inst{OP_SPLIT, 0, 0, 0, cont, more} : Inst{OP_SPLIT, 0, 0, 0, more, cont};
        };
        uint32_t tail;
        if (max == RE_INFTY) {
            uint32_t loop = add(Inst{OP_FAIL, 0, 0, 0, 0, 0});
            uint32_t take = add(Inst{OP_BYTES, 0, 0, set, loop, 0});
            put(loop, choice(take));
            tail = loop;
        } else {
            tail = cont;
            for (int32_t k = max - min; k > 0 && !failed; k--) {
                uint32_t take = add(Inst{OP_BYTES, 0, 0, set, tail, 0});
                tail = add(choice(take));
            }
        }
        for (int32_t k = min; k > 0 && !failed; k--)
            tail = add(Inst{OP_BYTES, 0, 0, set, tail, 0});
        put(id, Inst{OP_NOP, 0, 0, 0, tail, 0});
    }

    // CURLYX and CURLYM: a copy of the body per count, as the loop node
    // decides after each repetition: below the minimum one more; after an
    // empty repetition at or past it the rest; else one more before the
    // rest (greedy) or after it (minimal), while the maximum allows. An
    // unbounded repeat's counts past its minimum share one copy.
    void general_repeat(re_program_node* r, uint32_t ctx, uint32_t id, bool minimal)
    {
        int32_t min = re_arg_min(r);
        int32_t max = r->type == RE_CURLYX ? re_loop_max(r) : re_arg_max(r);
        re_program_node* body = r + 2;
        re_program_node* after = re_next_in_program(r);
        if (!after) {
            refuse();
            return;
        }
        if (r->type == RE_CURLYX) {
            if ((after - 1)->type == RE_NOTHING)  // the long-jump form: step over LONGJMP
                after += static_cast<int32_t>(re_arg(after));
        } else {
            if (re_repeat_group(r))
                body += body->next;  // the folded OPEN
            // The counter of a fixed-length body stops at the maximum,
            // RE_INFTY counts when there is none.
            if (!minimal && max == RE_INFTY)
                capped = true;
        }
        uint32_t cont = get(after, ctx);
        if (failed)
            return;
        uint32_t slot = ctxs[ctx].depth;
        if (slot >= MAX_SLOTS) {
            refuse();
            return;
        }
        const bool bounded = max != RE_INFTY;
        const int32_t last = bounded ? max : min;  // the last decision's count
        // D[n]: the decision after n repetitions; D[0] is id.
        uint32_t decisions_at = count;
        for (int32_t n = 1; n <= last && !failed; n++)
            add(Inst{OP_FAIL, 0, 0, 0, 0, 0});
        auto decision = [&](int32_t n) { return n == 0 ? id : decisions_at + static_cast<uint32_t>(n - 1); };
        // The entry of the copy for repetition k: it marks its slot when an
        // empty repetition there could end the repeat.
        auto iterate = [&](int32_t k) -> uint32_t {
            uint32_t d = bounded || k <= min ? decision(k) : decision(min);
            if (k < min) {
                uint32_t c = new_ctx(d, slot + 1);
                return get(body, c);
            }
            uint32_t end = add(Inst{OP_LOOP_END, static_cast<uint8_t>(slot), 0, 0, d, cont});
            uint32_t c = new_ctx(end, slot + 1);
            uint32_t enter = add(Inst{OP_ENTER, static_cast<uint8_t>(slot), 0, 0, 0, 0});
            uint32_t entry = get(body, c);
            if (failed)
                return 0;
            inst[enter].out = entry;
            if (!grow(gcb, pairs, pairs_cap, npairs + 1)) {
                failed = true;
                return 0;
            }
            pairs[npairs++] = Pair{enter, end};
            return enter;
        };
        for (int32_t n = 0; n <= last && !failed; n++) {
            Inst d;
            if (n < min) {
                d = Inst{OP_NOP, 0, 0, 0, iterate(n + 1), 0};
            } else if (bounded && n == max) {
                d = Inst{OP_NOP, 0, 0, 0, cont, 0};
            } else {
                uint32_t more = iterate(n + 1);
                d = minimal ? Inst{OP_SPLIT, 0, 0, 0, cont, more} : Inst{OP_SPLIT, 0, 0, 0, more, cont};
            }
            put(decision(n), d);
        }
    }

    // Every link that leads to a NOP leads past it (a chain of them at
    // most MAX_INST long: no chain of links only can loop).
    void skip_nops()
    {
        auto past = [&](uint32_t x) {
            for (uint32_t hops = 0; inst[x].op == OP_NOP && hops < MAX_INST; hops++)
                x = inst[x].out;
            return x;
        };
        for (uint32_t i = 0; i < count; i++) {
            Inst& in = inst[i];
            if (in.op == OP_MATCH || in.op == OP_FAIL)
                continue;
            in.out = past(in.out);
            if (in.op == OP_SPLIT || in.op == OP_LOOP_END)
                in.out2 = past(in.out2);
        }
    }

    // The marks of a repetition whose body cannot be empty come off: no
    // repetition of it ends where it began.
    void drop_needless_marks(uint32_t* seen, uint32_t* stack)
    {
        uint32_t gen = 0;
        for (uint32_t i = 0; i < npairs; i++) {
            const Pair p = pairs[i];
            gen++;
            bool empty = false;
            uint32_t top = 0;
            stack[top++] = inst[p.enter].out;
            while (top && !empty) {
                uint32_t x = stack[--top];
                if (x == p.end) {
                    empty = true;
                    break;
                }
                if (seen[x] == gen)
                    continue;
                seen[x] = gen;
                push_empty_steps(inst[x], stack, top);
            }
            if (!empty) {
                inst[p.enter].op = OP_NOP;
                inst[p.end].op = OP_NOP;
            }
        }
    }
};

// ---- the alphabet --------------------------------------------------------------------------

// Calls f(b) for each byte of a 256-bit set.
template <class F>
inline void each_member(const uint8_t* bits, F&& f)
{
    for (uint32_t w = 0; w < 4; w++) {
        uint64_t word;
        std::memcpy(&word, bits + 8 * w, 8);
        for (; word; word &= word - 1)
            f(static_cast<uint8_t>(64 * w + static_cast<uint32_t>(std::countr_zero(word))));
    }
}

inline uint32_t members_of(const uint8_t* bits)
{
    uint32_t n = 0;
    for (uint32_t w = 0; w < 4; w++) {
        uint64_t word;
        std::memcpy(&word, bits + 8 * w, 8);
        n += static_cast<uint32_t>(std::popcount(word));
    }
    return n;
}

// Splits the bytes into classes that every set and every test sees alike:
// bytes in the same sets, 64 sets at a time, share a class.
void make_classes(re_road* r, const uint8_t (*sets)[32], uint32_t nsets)
{
    uint8_t cls[256] = {};
    uint32_t nc = 1;
    uint8_t nl[32] = {}, word[32] = {};
    if (r->tests) {
        re_bitmap_set(nl, '\n');
        for (uint32_t b = 0; b < 256; b++)
            if (re_is_word(b))
                re_bitmap_set(word, static_cast<uint8_t>(b));
    }
    const uint32_t total = nsets + (r->tests ? 2 : 0);
    uint32_t k = 0;
    while (k < total) {
        // The next 64 sets that split anything (neither empty nor every
        // byte), each a bit of every byte's signature.
        uint64_t sig[256] = {};
        uint32_t taken = 0;
        for (; k < total && taken < 64; k++) {
            const uint8_t* bits = k < nsets ? sets[k] : k == nsets ? nl : word;
            uint32_t members = members_of(bits);
            if (members == 0 || members == 256)
                continue;
            each_member(bits, [&](uint8_t b) { sig[b] |= uint64_t{1} << taken; });
            taken++;
        }
        if (!taken)
            break;
        // New classes by (old class, signature), numbered in the order of
        // their first byte, found through a small hash of both.
        int16_t slot_class[512];
        uint64_t slot_sig[512];
        uint8_t slot_cls[512];
        std::memset(slot_class, 0xFF, sizeof slot_class);  // -1: empty
        uint8_t next[256];
        uint32_t n = 0;
        for (uint32_t b = 0; b < 256; b++) {
            // (A byte like the one before it, as in a range, takes its class.)
            if (b && sig[b] == sig[b - 1] && cls[b] == cls[b - 1]) {
                next[b] = next[b - 1];
                continue;
            }
            uint64_t h = (sig[b] ^ (uint64_t{cls[b]} << 56)) * 0x9E3779B97F4A7C15ull;
            uint32_t j = static_cast<uint32_t>(h >> 55);
            while (slot_class[j] >= 0 && (slot_sig[j] != sig[b] || slot_cls[j] != cls[b]))
                j = (j + 1) & 511;
            if (slot_class[j] < 0) {
                slot_class[j] = static_cast<int16_t>(n++);
                slot_sig[j] = sig[b];
                slot_cls[j] = cls[b];
            }
            next[b] = static_cast<uint8_t>(slot_class[j]);
        }
        std::memcpy(cls, next, 256);
        nc = n;
    }
    std::memcpy(r->map, cls, 256);
    r->nsym = nc + 1;
    r->fnl_sym = nc;
    // Each class's side: the tests split a newline and the word bytes from
    // the rest, so any byte of a class tells it.
    std::memset(r->ctx_of, C_EDGE, sizeof r->ctx_of);
    if (r->tests) {
        for (uint32_t b = 0; b < 256; b++)
            if (b == 0 || cls[b] != cls[b - 1])
                r->ctx_of[cls[b]] = b == '\n' ? C_NL : re_is_word(b) ? C_WORD : C_OTHER;
        r->ctx_of[nc] = C_FNL;
    }
}

// Each set as bits over the symbols; the final newline is in a set that
// holds the newline.
bool make_set_symbols(PERLGCB* gcb, re_road* r, const uint8_t (*sets)[32], uint32_t nsets)
{
    r->set_words = (r->nsym + 63) / 64;
    r->set_count = nsets;
    uint64_t words = uint64_t{nsets ? nsets : 1} * r->set_words;
    r->set_syms = static_cast<uint64_t*>(pool_try_malloc(gcb, words * sizeof(uint64_t)));
    if (!r->set_syms)
        return false;
    std::memset(r->set_syms, 0, words * sizeof(uint64_t));
    for (uint32_t i = 0; i < nsets; i++) {
        uint64_t* w = r->set_syms + uint64_t{i} * r->set_words;
        if (members_of(sets[i]) == 256)
            std::memset(w, 0xFF, uint64_t{r->set_words} * sizeof(uint64_t));  // (the symbols past the last: never read)
        else
            each_member(sets[i], [&](uint8_t b) { w[r->map[b] / 64] |= uint64_t{1} << (r->map[b] % 64); });
        if (re_bitmap_test(sets[i], '\n'))
            w[r->fnl_sym / 64] |= uint64_t{1} << (r->fnl_sym % 64);
    }
    return true;
}

// The bytes a match can begin with: those of the byte instructions the
// entry reaches without taking one, every test taken to hold. None when
// the pattern can match empty, or any byte.
void make_prefilter(re_road* r, uint32_t* seen, uint32_t* stack, const uint8_t (*sets)[32])
{
    const Prog& p = r->fw;
    uint8_t bits[32] = {};
    bool nullable = false;
    uint32_t top = 0;
    std::memset(seen, 0, p.count * sizeof(uint32_t));
    stack[top++] = p.entry;
    while (top && !nullable) {
        uint32_t x = stack[--top];
        if (seen[x])
            continue;
        seen[x] = 1;
        const Inst& in = p.inst[x];
        switch (in.op) {
        case OP_BYTES:
            for (int w = 0; w < 4; w++) {
                uint64_t a, b;
                std::memcpy(&a, bits + 8 * w, 8);
                std::memcpy(&b, sets[in.set] + 8 * w, 8);
                a |= b;
                std::memcpy(bits + 8 * w, &a, 8);
            }
            break;
        case OP_MATCH:
            nullable = true;
            break;
        default:
            push_empty_steps(in, stack, top);
            break;
        }
    }
    r->prefilter = false;
    if (nullable)
        return;
    uint32_t members = members_of(bits);
    if (members == 256 || members == 0)
        return;
    r->prefilter = true;
    r->first_ranged = byte_ranges_of(bits, &r->first_ranges);
    for (uint32_t b = 0; b < 256; b++)
        r->first[b] = re_bitmap_test(bits, static_cast<uint8_t>(b));
}

// The rarest sets of bytes (of at most three ranges: a byte, a byte and its
// case partner, a class) that a byte instruction takes and every match
// holds a byte of, up to three: no way from the entry to a MATCH passes
// only byte instructions that take nothing else, every test taken to hold.
// The commonest byte (by byte_frequency_table) of a rare needed set: the
// digits, not the lower-case letters, the blank or the punctuation of text.
// A set with a commoner byte is in most subjects, where looking for it
// mostly costs: one such at most is looked for, where no rare set is
// needed.
constexpr uint8_t NEEDED_RANK = 222;

void make_needed(re_road* r, const uint8_t (*sets)[32], uint32_t nsets, uint32_t* seen, uint32_t* stack)
{
    const Prog& p = r->fw;
    constexpr uint32_t TRIED = 4;
    // The rarest TRIED rare sets, then the rarest TRIED common ones, each
    // list from the rarest.
    struct Rarest {
        uint32_t order[TRIED];
        uint32_t scores[TRIED];
        uint32_t n = 0;
        void insert(uint32_t i, uint32_t score)
        {
            uint32_t at = n < TRIED ? n++ : TRIED;
            while (at > 0 && scores[at - 1] > score) {
                if (at < TRIED) {
                    order[at] = order[at - 1];
                    scores[at] = scores[at - 1];
                }
                at--;
            }
            if (at < TRIED) {
                order[at] = i;
                scores[at] = score;
            }
        }
    } rare, common;
    for (uint32_t i = 0; i < nsets; i++) {
        uint32_t members = members_of(sets[i]);
        if (!members || members == 256)
            continue;
        uint32_t score = 0;
        uint8_t commonest = 0;
        each_member(sets[i], [&](uint8_t b) {
            score += byte_frequency_table[b];
            commonest = std::max(commonest, byte_frequency_table[b]);
        });
        (commonest > NEEDED_RANK ? common : rare).insert(i, score);
    }
    uint32_t order[2 * TRIED];
    uint32_t n = 0;
    for (uint32_t k = 0; k < rare.n; k++)
        order[n++] = rare.order[k];
    // A common set no rarer than the bytes a match can begin with, which
    // the run's first skip looks for, would add nothing to it.
    uint32_t first_score = UINT32_MAX;
    if (r->prefilter) {
        first_score = 0;
        for (uint32_t b = 0; b < 256; b++)
            first_score += r->first[b] ? byte_frequency_table[b] : 0;
    }
    for (uint32_t k = 0; k < common.n; k++)
        if (common.scores[k] < first_score)
            order[n++] = common.order[k];
    for (uint32_t c = 0; c < n; c++) {
        // Past the rare sets, one common set where none of them is needed.
        if (c >= rare.n && r->needed_count)
            return;
        const uint8_t* need = sets[order[c]];
        ByteRanges ranges;
        if (!byte_ranges_of(need, &ranges))
            continue;
        bool avoided = false;
        uint32_t top = 0;
        const uint32_t gen = c + 2;  // (make_prefilter left 0s and 1s)
        stack[top++] = p.entry;
        while (top && !avoided) {
            uint32_t x = stack[--top];
            if (seen[x] == gen)
                continue;
            seen[x] = gen;
            const Inst& in = p.inst[x];
            switch (in.op) {
            case OP_BYTES: {
                // Passed where it takes a byte outside the set.
                uint64_t other = 0;
                for (int w = 0; w < 4; w++) {
                    uint64_t a, b;
                    std::memcpy(&a, sets[in.set] + 8 * w, 8);
                    std::memcpy(&b, need + 8 * w, 8);
                    other |= a & ~b;
                }
                if (other)
                    stack[top++] = in.out;
                break;
            }
            case OP_MATCH:
                avoided = true;
                break;
            default:
                push_empty_steps(in, stack, top);
                break;
            }
        }
        if (!avoided) {
            r->needed[r->needed_count++] = ranges;
            if (r->needed_count == 3 || c >= rare.n)
                return;
        }
    }
}

// ---- the reversed program ----------------------------------------------------------------------

bool scratch_for(PERLGCB* gcb, re_road* r, uint32_t n);

// The program read backwards: an instruction per forward one, x, standing
// for "a try back from the end has reached x", whose choices are the ways
// into x: a byte instruction's set taken back, a test, a choice or a link;
// the forward entry also ends the run back. The run back starts at every
// MATCH. Marks of empty repetitions are links here: they choose among ways
// through the same bytes, never whether there is one.
bool make_reversed(PERLGCB* gcb, re_road* r)
{
    const Prog& f = r->fw;
    const uint32_t n = f.count;
    // Ways into each instruction, by counting sort.
    uint32_t* start = static_cast<uint32_t*>(pool_try_malloc(gcb, (uint64_t{n} + 1) * sizeof(uint32_t)));
    uint32_t* from = nullptr;
    Inst* out = nullptr;
    uint32_t cap = 0, count = n;
    bool ok = false;
    if (!start)
        return false;
    std::memset(start, 0, (uint64_t{n} + 1) * sizeof(uint32_t));
    auto each_edge = [&](auto&& f2) {
        for (uint32_t i = 0; i < n; i++) {
            if (i == f.unanchored || (f.unanchored != f.entry && i == f.inst[f.unanchored].out2))
                continue;  // the loop that starts tries, and its byte
            const Inst& in = f.inst[i];
            switch (in.op) {
            case OP_SPLIT:
            case OP_LOOP_END:
                f2(in.out, i);
                f2(in.out2, i);
                break;
            case OP_BYTES:
            case OP_NOP:
            case OP_ASSERT:
            case OP_ENTER:
                f2(in.out, i);
                break;
            default:
                break;
            }
        }
    };
    uint32_t edges = 0;
    each_edge([&](uint32_t to, uint32_t) {
        start[to + 1]++;
        edges++;
    });
    for (uint32_t i = 0; i < n; i++)
        start[i + 1] += start[i];
    from = static_cast<uint32_t*>(pool_try_malloc(gcb, uint64_t{edges ? edges : 1} * sizeof(uint32_t)));
    uint32_t* fill = static_cast<uint32_t*>(pool_try_malloc(gcb, uint64_t{n ? n : 1} * sizeof(uint32_t)));
    if (from && fill) {
        std::memcpy(fill, start, uint64_t{n} * sizeof(uint32_t));
        each_edge([&](uint32_t to, uint32_t i) { from[fill[to]++] = i; });
        if (grow(gcb, out, cap, uint64_t{n} * 3 + uint64_t{edges} * 2 + 8)) {
            ok = true;
            auto add = [&](Inst in) {
                out[count] = in;
                return count++;
            };
            const uint32_t match = add(Inst{OP_MATCH, 0, 0, 0, 0, 0});
            for (uint32_t x = 0; x < n; x++) {
                // The ways into x, each a target instruction in the
                // reversed program.
                uint32_t k = start[x + 1] - start[x];
                uint32_t ways = k + (x == f.entry ? 1 : 0);
                auto way = [&](uint32_t j) -> uint32_t {
                    if (j == k)
                        return match;
                    uint32_t i = from[start[x] + j];
                    const Inst& in = f.inst[i];
                    if (in.op == OP_BYTES)
                        return add(Inst{OP_BYTES, 0, 0, in.set, i, 0});
                    if (in.op == OP_ASSERT)
                        return add(Inst{OP_ASSERT, in.arg, 0, 0, i, 0});
                    return i;
                };
                if (ways == 0) {
                    out[x] = Inst{OP_FAIL, 0, 0, 0, 0, 0};
                    continue;
                }
                if (ways == 1) {
                    out[x] = Inst{OP_NOP, 0, 0, 0, way(0), 0};
                    continue;
                }
                uint32_t prev = x;
                for (uint32_t j = 0; j + 1 < ways; j++) {
                    uint32_t s = j == 0 ? x : add(Inst{OP_SPLIT, 0, 0, 0, 0, 0});
                    if (j > 0)
                        out[prev].out2 = s;
                    out[s] = Inst{OP_SPLIT, 0, 0, 0, way(j), 0};
                    prev = s;
                }
                out[prev].out2 = way(ways - 1);
            }
            // The run back starts at every MATCH.
            uint32_t entry = add(Inst{OP_FAIL, 0, 0, 0, 0, 0});
            uint32_t choice = entry;
            bool first = true;
            for (uint32_t i = 0; i < n; i++) {
                if (f.inst[i].op != OP_MATCH)
                    continue;
                if (!first) {
                    uint32_t rest = add(Inst{OP_FAIL, 0, 0, 0, 0, 0});
                    out[choice].out2 = rest;
                    choice = rest;
                }
                out[choice] = Inst{OP_SPLIT, 0, 0, 0, i, NO_INST};
                first = false;
            }
            // The last choice has one way: a link.
            if (!first)
                out[choice].op = OP_NOP;
            // The steps' scratch grows to the larger program.
            ok = scratch_for(gcb, r, count);
            if (ok)
                r->rev = Prog{out, count, entry, entry};
        }
    }
    pool_free(gcb, start);
    pool_free(gcb, from);
    pool_free(gcb, fill);
    if (!ok)
        pool_free(gcb, out);
    return ok;
}

// ---- the steps -----------------------------------------------------------------------------

// Whether the test holds at a place between a byte of class prev and one
// of class next.
inline bool test_holds(uint8_t kind, uint8_t prev, uint8_t next, bool multiline)
{
    const bool prev_nl = prev == C_NL || prev == C_FNL;
    const bool next_nl = next == C_NL || next == C_FNL;
    switch (kind) {
    case A_BOL: return prev == C_EDGE || (multiline && next != C_EDGE && prev_nl);
    case A_MBOL: return prev == C_EDGE || (next != C_EDGE && prev_nl);
    case A_SBOL: return prev == C_EDGE;
    case A_EOL: return next == C_EDGE || next == C_FNL || (multiline && next == C_NL);
    case A_SEOL: return next == C_EDGE || next == C_FNL;
    case A_MEOL: return next == C_EDGE || next_nl;
    case A_EOS: return next == C_EDGE;
    case A_BOUND: return (prev == C_WORD) != (next == C_WORD);
    case A_NBOUND: return (prev == C_WORD) == (next == C_WORD);
    default: return false;
    }
}

bool scratch_for(PERLGCB* gcb, re_road* r, uint32_t n)
{
    if (r->scratch_for >= n)
        return true;
    uint32_t* a[5] = {};
    for (uint32_t*& p : a) {
        p = static_cast<uint32_t*>(pool_try_malloc(gcb, uint64_t{n} * sizeof(uint32_t)));
        if (!p) {
            for (uint32_t* q : a)
                pool_free(gcb, q);
            return false;
        }
        std::memset(p, 0, uint64_t{n} * sizeof(uint32_t));
    }
    pool_free(gcb, r->seen);
    pool_free(gcb, r->taken);
    pool_free(gcb, r->kseen);
    pool_free(gcb, r->out);
    pool_free(gcb, r->kernel);
    r->seen = a[0];
    r->taken = a[1];
    r->kseen = a[2];
    r->out = a[3];
    r->kernel = a[4];
    r->gen = 0;
    r->scratch_for = n;
    if (r->marked_gen)
        std::memset(r->marked_gen, 0, uint64_t{r->marked_cap} * sizeof(uint32_t));
    return true;
}

// A new generation for the stamps, clearing them when it wraps.
inline void next_gen(re_road* r)
{
    if (++r->gen == 0) {
        std::memset(r->seen, 0, uint64_t{r->scratch_for} * sizeof(uint32_t));
        std::memset(r->taken, 0, uint64_t{r->scratch_for} * sizeof(uint32_t));
        std::memset(r->kseen, 0, uint64_t{r->scratch_for} * sizeof(uint32_t));
        if (r->marked_gen)
            std::memset(r->marked_gen, 0, uint64_t{r->marked_cap} * sizeof(uint32_t));
        r->gen = 1;
    }
}

// Marks (inst, mask) as reached; false when it was already, or when memory
// runs out (*failed).
bool first_reach(PERLGCB* gcb, re_road* r, uint32_t inst, uint64_t mask, bool* failed)
{
    if (!mask) {
        if (r->seen[inst] == r->gen)
            return false;
        r->seen[inst] = r->gen;
        return true;
    }
    // Open addressing, cleared by generation; grown when half full.
    auto slot_of = [&](uint32_t cap, uint32_t i, uint64_t m) {
        return static_cast<uint32_t>(((uint64_t{i} * 0x9E3779B97F4A7C15ull) ^ (m * 0xC2B2AE3D27D4EB4Full)) >> 32) &
               (cap - 1);
    };
    uint32_t used = 0;
    if (r->marked_cap) {
        for (uint32_t h = slot_of(r->marked_cap, inst, mask);; h = (h + 1) & (r->marked_cap - 1), used++) {
            if (r->marked_gen[h] != r->gen)
                break;
            if (r->marked[h].inst == inst && r->marked[h].mask == mask)
                return false;
            if (used > r->marked_cap / 2)
                break;
        }
    }
    if (!r->marked_cap || used > r->marked_cap / 4) {
        // Grow: entries of this generation move over.
        uint32_t n = r->marked_cap ? r->marked_cap * 2 : 256;
        auto* items = static_cast<re_road::Item*>(pool_try_malloc(gcb, uint64_t{n} * sizeof(re_road::Item)));
        auto* gens = static_cast<uint32_t*>(pool_try_malloc(gcb, uint64_t{n} * sizeof(uint32_t)));
        if (!items || !gens || n > (1u << 24)) {
            pool_free(gcb, items);
            pool_free(gcb, gens);
            *failed = true;
            return false;
        }
        std::memset(gens, 0, uint64_t{n} * sizeof(uint32_t));
        for (uint32_t i = 0; i < r->marked_cap; i++) {
            if (r->marked_gen[i] != r->gen)
                continue;
            uint32_t h = slot_of(n, r->marked[i].inst, r->marked[i].mask);
            while (gens[h] == r->gen)
                h = (h + 1) & (n - 1);
            items[h] = r->marked[i];
            gens[h] = r->gen;
        }
        pool_free(gcb, r->marked);
        pool_free(gcb, r->marked_gen);
        r->marked = items;
        r->marked_gen = gens;
        r->marked_cap = n;
    }
    uint32_t h = slot_of(r->marked_cap, inst, mask);
    while (r->marked_gen[h] == r->gen)
        h = (h + 1) & (r->marked_cap - 1);
    r->marked[h] = re_road::Item{inst, mask};
    r->marked_gen[h] = r->gen;
    return true;
}

// Follows the kernel's tries through every choice, link and test at one
// place, whose sides are of classes prev and next, in priority order: the
// byte instructions reached go to r->out (*nout of them). Returns whether a
// try reached MATCH; unless longest, the tries after it are not followed.
// *failed when memory ran out.
bool expand(PERLGCB* gcb, re_road* r, const Prog& p, const uint32_t* kernel, uint32_t count, uint8_t prev,
            uint8_t next, bool longest, uint32_t* nout, bool* failed)
{
    next_gen(r);
    bool matched = false;
    uint32_t n = 0;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t top = 0;
        if (!grow(gcb, r->stack, r->stack_cap, 1)) {
            *failed = true;
            return false;
        }
        r->stack[top++] = re_road::Item{kernel[k], 0};
        while (top) {
            re_road::Item it = r->stack[--top];
            if (!first_reach(gcb, r, it.inst, it.mask, failed)) {
                if (*failed)
                    return false;
                continue;
            }
            // Room for the two pushes below.
            if (top + 2 > r->stack_cap && !grow(gcb, r->stack, r->stack_cap, uint64_t{top} + 2)) {
                *failed = true;
                return false;
            }
            const Inst& in = p.inst[it.inst];
            switch (in.op) {
            case OP_BYTES:
                if (r->taken[it.inst] != r->gen) {
                    r->taken[it.inst] = r->gen;
                    r->out[n++] = it.inst;
                }
                break;
            case OP_MATCH:
                matched = true;
                if (!longest) {
                    *nout = n;
                    return true;
                }
                break;
            case OP_SPLIT:
                r->stack[top++] = re_road::Item{in.out2, it.mask};
                r->stack[top++] = re_road::Item{in.out, it.mask};
                break;
            case OP_NOP:
                r->stack[top++] = re_road::Item{in.out, it.mask};
                break;
            case OP_ASSERT:
                if (test_holds(in.arg, prev, next, r->multiline))
                    r->stack[top++] = re_road::Item{in.out, it.mask};
                break;
            case OP_ENTER:
                r->stack[top++] = re_road::Item{in.out, it.mask | (uint64_t{1} << in.arg)};
                break;
            case OP_LOOP_END: {
                uint64_t bit = uint64_t{1} << in.arg;
                // A repetition that began at this place and ends here is
                // empty: the repeat ends.
                if (it.mask & bit)
                    r->stack[top++] = re_road::Item{in.out2, it.mask & ~bit};
                else
                    r->stack[top++] = re_road::Item{in.out, it.mask};
                break;
            }
            default:
                break;
            }
        }
    }
    *nout = n;
    return matched;
}

// ---- states ----------------------------------------------------------------------------------

uint32_t hash_state(const uint32_t* kernel, uint32_t count, uint8_t ctx, uint8_t flags)
{
    uint64_t h = 0x243F6A8885A308D3ull ^ (uint64_t{ctx} << 8 | flags);
    for (uint32_t i = 0; i < count; i++)
        h = (h ^ kernel[i]) * 0x100000001B3ull + (h >> 29);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

inline uint32_t* kernel_of(const Dfa* d, uint32_t i) { return d->kernels + d->states[i].kernel; }

// Starts the direction afresh: no state, no step; the room stays.
void dfa_clear(Dfa* d)
{
    d->count = 0;
    d->kernels_count = 0;
    if (d->table)
        std::memset(d->table, 0, uint64_t{d->table_size} * sizeof(uint32_t));
    std::memset(d->starts, 0, sizeof d->starts);
}

// Grows one of the direction's arrays to hold need entries, within the
// direction's bytes; false when they are spent or memory is.
template <class T>
bool dfa_room(PERLGCB* gcb, Dfa* d, T*& block, uint32_t& cap, uint64_t need, uint64_t entry_bytes)
{
    if (need <= cap)
        return true;
    uint64_t n = cap ? cap : 64;
    while (n < need)
        n *= 2;
    uint64_t more = (n - cap) * entry_bytes;
    if (d->used + more > STATE_BYTES)
        return false;
    void* moved = pool_try_realloc(gcb, block, n * entry_bytes);
    if (!moved)
        return false;
    block = static_cast<T*>(moved);
    cap = static_cast<uint32_t>(n);
    d->used += more;
    return true;
}

// The step word that leads to state i.
inline uint32_t step_to(const Dfa* d, uint32_t i)
{
    return (i << d->shift) | (d->states[i].flags ? STEP_SPECIAL : 0);
}

// The state of this kernel, class and flags: found, or made. NO_STATE when
// the direction has no room left.
uint32_t intern(PERLGCB* gcb, re_road* r, Dfa* d, const uint32_t* kernel, uint32_t count, uint8_t ctx,
                uint8_t matched)
{
    uint8_t flags = matched ? S_MATCHED : 0;
    if (!count)
        flags |= S_DEAD;
    else if (r->prefilter && !matched && count == 1 && kernel[0] == r->fw.unanchored && d == &r->dfw)
        flags |= S_START;
    uint32_t h = hash_state(kernel, count, ctx, flags);
    if (d->table_size) {
        for (uint32_t i = h & (d->table_size - 1);; i = (i + 1) & (d->table_size - 1)) {
            uint32_t k = d->table[i];
            if (!k)
                break;
            const State& s = d->states[k - 1];
            if (s.hash == h && s.count == count && s.ctx == ctx && s.flags == flags &&
                std::memcmp(kernel_of(d, k - 1), kernel, uint64_t{count} * sizeof(uint32_t)) == 0)
                return k - 1;
        }
    }
    // Room for one more state: its row, its record, its kernel, and a table
    // kept at most half full.
    const uint32_t i = d->count;
    const uint64_t row = uint64_t{1} << d->shift;
    if ((uint64_t{i} + 1) * row > 0x7FFFFFFFu || !dfa_room(gcb, d, d->steps, d->steps_cap, (uint64_t{i} + 1) * row, 4) ||
        !dfa_room(gcb, d, d->states, d->states_cap, uint64_t{i} + 1, sizeof(State)) ||
        !dfa_room(gcb, d, d->kernels, d->kernels_cap, uint64_t{d->kernels_count} + count, 4))
        return NO_STATE;
    if ((uint64_t{i} + 1) * 2 > d->table_size) {
        uint32_t n = d->table_size ? d->table_size * 2 : 256;
        uint64_t bytes = uint64_t{n} * sizeof(uint32_t);
        if (d->used + bytes > STATE_BYTES)
            return NO_STATE;
        uint32_t* t = static_cast<uint32_t*>(pool_try_malloc(gcb, bytes));
        if (!t)
            return NO_STATE;
        std::memset(t, 0, bytes);
        for (uint32_t k = 0; k < i; k++) {
            uint32_t j = d->states[k].hash & (n - 1);
            while (t[j])
                j = (j + 1) & (n - 1);
            t[j] = k + 1;
        }
        d->used += bytes - uint64_t{d->table_size} * sizeof(uint32_t);
        pool_free(gcb, d->table);
        d->table = t;
        d->table_size = n;
    }
    State& s = d->states[i];
    s.kernel = d->kernels_count;
    s.count = count;
    s.hash = h;
    s.flags = flags;
    s.ctx = ctx;
    std::memset(s.stop, 0, sizeof s.stop);
    std::memcpy(d->kernels + d->kernels_count, kernel, uint64_t{count} * sizeof(uint32_t));
    d->kernels_count += count;
    for (uint64_t k = 0; k < row; k++)
        d->steps[(uint64_t{i} << d->shift) + k] = STEP_UNKNOWN;
    uint32_t j = h & (d->table_size - 1);
    while (d->table[j])
        j = (j + 1) & (d->table_size - 1);
    d->table[j] = i + 1;
    d->count = i + 1;
    return i;
}

// Whether symbol sym is in the set of byte instruction i.
inline bool takes(const re_road* r, const Inst& in, uint32_t sym)
{
    return (r->set_syms[uint64_t{in.set} * r->set_words + sym / 64] >> (sym % 64)) & 1;
}

enum class Step : uint8_t { ok, full, failed };

// The state after state i on symbol sym, built and kept in i's row.
Step step(PERLGCB* gcb, re_road* r, Dfa* d, uint32_t i, uint32_t sym, uint32_t* to)
{
    const bool reverse = d == &r->drev;
    const Prog& p = *d->prog;
    const State s = d->states[i];
    uint8_t side = r->ctx_of[sym];
    uint8_t prev = reverse ? (side == C_FNL ? C_NL : side) : s.ctx;
    uint8_t next = reverse ? s.ctx : side;
    uint32_t nout = 0;
    bool failed = false;
    bool matched = expand(gcb, r, p, kernel_of(d, i), s.count, prev, next, d->longest, &nout, &failed);
    if (failed)
        return Step::failed;
    uint32_t count = 0;
    for (uint32_t k = 0; k < nout; k++) {
        const Inst& in = p.inst[r->out[k]];
        if (takes(r, in, sym) && r->kseen[in.out] != r->gen) {
            r->kseen[in.out] = r->gen;
            r->kernel[count++] = in.out;
        }
    }
    // The class the new state keeps: forward the byte taken, which the
    // place after it has before it (the final newline is a newline there);
    // reversed the byte taken, which the place before it has after it.
    uint8_t ctx = reverse ? side : (side == C_FNL ? C_NL : side);
    uint32_t n = intern(gcb, r, d, r->kernel, count, ctx, matched ? 1 : 0);
    if (n == NO_STATE)
        return Step::full;
    d->steps[(uint64_t{i} << d->shift) + sym] = step_to(d, n);
    *to = n;
    return Step::ok;
}

// The answer of the last step at the end of the run, where the other side
// is the edge of the subject (forward) or a byte of class before
// (reversed): whether a match ends (starts) there.
int32_t last_step(PERLGCB* gcb, re_road* r, Dfa* d, uint32_t i, uint8_t before)
{
    const bool reverse = d == &r->drev;
    uint8_t side = reverse ? before : C_EDGE;
    if (d->states[i].stop[side])
        return d->states[i].stop[side] == 2;
    uint32_t nout = 0;
    bool failed = false;
    bool matched = expand(gcb, r, *d->prog, kernel_of(d, i), d->states[i].count, reverse ? before : d->states[i].ctx,
                          reverse ? d->states[i].ctx : C_EDGE, d->longest, &nout, &failed);
    if (failed)
        return -1;
    d->states[i].stop[side] = matched ? 2 : 1;
    return matched;
}

uint32_t start_state(PERLGCB* gcb, re_road* r, Dfa* d, bool anchored, uint8_t ctx)
{
    uint32_t& s = d->starts[anchored][ctx];
    if (!s) {
        uint32_t k = anchored ? d->prog->entry : d->prog->unanchored;
        uint32_t i = intern(gcb, r, d, &k, 1, ctx, 0);
        if (i == NO_STATE)
            return NO_STATE;
        s = i + 1;
    }
    return s - 1;
}

// When the direction runs out of room: starts afresh and makes state *i
// again. False when it gives up: the states keep running out with little
// done between (at most ten bytes a state made), or memory is gone.
bool start_afresh(PERLGCB* gcb, re_road* r, Dfa* d, uint32_t* i, uint64_t done_since, uint32_t* resets)
{
    if (++*resets > 2 && done_since < uint64_t{10} * d->count)
        return false;
    const State s = d->states[*i];
    std::memcpy(r->kernel, kernel_of(d, *i), uint64_t{s.count} * sizeof(uint32_t));
    dfa_clear(d);
    uint32_t again = intern(gcb, r, d, r->kernel, s.count, s.ctx, s.flags & S_MATCHED);
    if (again == NO_STATE)
        return false;
    *i = again;
    return true;
}

// The step from state i on sym, built when it is not yet (and the
// direction started afresh when it has no room): the new state, or
// NO_STATE when the road gives up.
uint32_t take_step(PERLGCB* gcb, re_road* r, Dfa* d, uint32_t* i, uint32_t sym, uint64_t done_since,
                   uint32_t* resets, bool* afresh)
{
    uint32_t word = d->steps[(uint64_t{*i} << d->shift) + sym];
    if (word != STEP_UNKNOWN)
        return (word & ~STEP_SPECIAL) >> d->shift;
    uint32_t n = NO_STATE;
    Step st = step(gcb, r, d, *i, sym, &n);
    if (st == Step::full) {
        if (!start_afresh(gcb, r, d, i, done_since, resets))
            return NO_STATE;
        *afresh = true;
        st = step(gcb, r, d, *i, sym, &n);
    }
    return st == Step::ok ? n : NO_STATE;
}

inline uint8_t ctx_before(const re_road* r, const uint8_t* begin, const uint8_t* at)
{
    return at == begin ? C_EDGE : r->ctx_of[r->map[at[-1]]];
}

constexpr int64_t RUN_UNKNOWN = -2;

// The forward run from `from`: where the match the matcher takes from the
// leftmost start ends, as an offset from begin; -1 for none.
int64_t run_forward(PERLGCB* gcb, re_road* r, const uint8_t* begin, const uint8_t* from, const uint8_t* end,
                    bool anchored)
{
    Dfa* d = &r->dfw;
    uint32_t i = start_state(gcb, r, d, anchored, ctx_before(r, begin, from));
    if (i == NO_STATE)
        return RUN_UNKNOWN;
    const uint8_t* map = r->map;
    const uint32_t shift = d->shift;
    // The bytes before stop go by their class; a final newline at stop is
    // a symbol of its own.
    const uint8_t* stop = r->fnl && end > from && end[-1] == '\n' ? end - 1 : end;
    const uint8_t* p = from;
    const uint8_t* since = from;
    uint32_t resets = 0;
    int64_t m = -1;
    for (;;) {
        uint8_t flags = d->states[i].flags;
        if (flags & S_START) {
            // Only the loop that starts tries is left: on to the next byte
            // a match can begin with.
            const uint8_t* q = p;
            if (r->first_ranged)
                q = reinterpret_cast<const uint8_t*>(
                    find_byte_ranges(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end),
                                     &r->first_ranges, true));
            else
                while (q < end && !r->first[*q])
                    q++;
            if (q >= end)
                return m;
            if (q != p) {
                p = q;
                i = start_state(gcb, r, d, anchored, ctx_before(r, begin, p));
                if (i == NO_STATE)
                    return RUN_UNKNOWN;
            }
        }
        // The inner loop: one word a byte while the states are plain.
        uint32_t row = i << shift;
        const uint32_t* steps = d->steps;
        while (p + 4 <= stop) {
            uint32_t a = steps[row + map[p[0]]];
            if (a & STEP_SPECIAL)
                break;
            uint32_t b2 = steps[a + map[p[1]]];
            if (b2 & STEP_SPECIAL) {
                row = a;
                p += 1;
                break;
            }
            uint32_t c = steps[b2 + map[p[2]]];
            if (c & STEP_SPECIAL) {
                row = b2;
                p += 2;
                break;
            }
            uint32_t e = steps[c + map[p[3]]];
            if (e & STEP_SPECIAL) {
                row = c;
                p += 3;
                break;
            }
            row = e;
            p += 4;
        }
        while (p < stop) {
            uint32_t a = steps[row + map[*p]];
            if (a & STEP_SPECIAL)
                break;
            row = a;
            p++;
        }
        i = row >> shift;
        if (p >= end)
            break;
        uint32_t sym = p < stop ? map[*p] : r->fnl_sym;
        uint32_t word = d->steps[(uint64_t{i} << shift) + sym];
        if (word != STEP_UNKNOWN) {
            i = (word & ~STEP_SPECIAL) >> shift;
        } else {
            bool afresh = false;
            uint32_t n = take_step(gcb, r, d, &i, sym, static_cast<uint64_t>(p - since), &resets, &afresh);
            if (n == NO_STATE)
                return RUN_UNKNOWN;
            if (afresh)
                since = p;
            i = n;
        }
        p++;
        flags = d->states[i].flags;
        if (flags & S_MATCHED)
            m = (p - 1) - begin;
        if (flags & S_DEAD)
            return m;
    }
    int32_t at_end = last_step(gcb, r, d, i, C_EDGE);
    if (at_end < 0)
        return RUN_UNKNOWN;
    if (at_end)
        m = end - begin;
    return m;
}

// The run back from the end e of a match to no earlier than from: the
// leftmost start of a match that ends at e, as an offset from begin; -1
// for none.
int64_t run_back(PERLGCB* gcb, re_road* r, const uint8_t* begin, const uint8_t* from, const uint8_t* e,
                 const uint8_t* end)
{
    Dfa* d = &r->drev;
    const uint8_t* fnl_at = r->fnl && end > begin && end[-1] == '\n' ? end - 1 : nullptr;
    uint8_t after = e == end ? C_EDGE : e == fnl_at ? C_FNL : r->ctx_of[r->map[*e]];
    uint32_t i = start_state(gcb, r, d, true, after);
    if (i == NO_STATE)
        return RUN_UNKNOWN;
    const uint8_t* p = e;
    const uint8_t* since = e;
    uint32_t resets = 0;
    int64_t m = -1;
    while (p > from) {
        uint32_t sym = p - 1 == fnl_at ? r->fnl_sym : r->map[p[-1]];
        bool afresh = false;
        uint32_t n = take_step(gcb, r, d, &i, sym, static_cast<uint64_t>(since - p), &resets, &afresh);
        if (n == NO_STATE)
            return RUN_UNKNOWN;
        if (afresh)
            since = p;
        uint8_t flags = d->states[n].flags;
        if (flags & S_MATCHED)
            m = p - begin;
        if (flags & S_DEAD)
            return m;
        i = n;
        p--;
    }
    int32_t at = last_step(gcb, r, d, i, ctx_before(r, begin, from));
    if (at < 0)
        return RUN_UNKNOWN;
    if (at)
        m = from - begin;
    return m;
}

// ---- making the road -----------------------------------------------------------------------------

void dfa_init(Dfa* d, Prog* p, bool longest, uint32_t nsym)
{
    std::memset(d, 0, sizeof *d);
    d->prog = p;
    d->longest = longest;
    while ((1u << d->shift) < nsym)
        d->shift++;
}

void dfa_free(PERLGCB* gcb, Dfa* d)
{
    pool_free(gcb, d->steps);
    pool_free(gcb, d->states);
    pool_free(gcb, d->kernels);
    pool_free(gcb, d->table);
    std::memset(d, 0, sizeof *d);
}

// The road of rx, made from its program; null when the program has what
// the road does not take (*refused) or memory runs out.
re_road* make_road(PERLGCB* gcb, re_compiled* rx, bool* refused)
{
    Builder b{};
    b.gcb = gcb;
    b.program = reinterpret_cast<re_program_node*>(rx->program);
    // A UTF-8 pattern steps over characters and folds them: not bytes.
    if (rx->analysis_flags & REA_UTF8)
        b.refuse();
    b.new_ctx(NO_INST, 0);  // the context outside every repeat
    uint32_t entry = b.get(b.program + 1, 0);
    for (uint32_t i = 0; i < b.nwork && !b.failed; i++)
        b.process(b.work[i]);
    // The loop that starts a try at each next byte, at the lowest priority.
    uint8_t all[32];
    std::memset(all, 0xFF, 32);
    uint32_t any = b.add(Inst{OP_BYTES, 0, 0, b.set_of(all), 0, 0});
    uint32_t unanchored = b.add(Inst{OP_SPLIT, 0, 0, 0, entry, any});
    *refused = b.refused;
    re_road* r = nullptr;
    uint32_t* stack = nullptr;
    if (!b.failed) {
        b.inst[any].out = unanchored;
        r = static_cast<re_road*>(pool_try_malloc(gcb, sizeof(re_road)));
        stack = static_cast<uint32_t*>(pool_try_malloc(gcb, (uint64_t{b.count} * 2 + 2) * sizeof(uint32_t)));
    }
    bool ok = r && stack;
    if (r)
        std::memset(r, 0, sizeof *r);
    ok = ok && scratch_for(gcb, r, b.count);
    if (ok) {
        b.drop_needless_marks(r->seen, stack);
        b.skip_nops();
        r->tests = b.asserts != 0;
        r->fnl = b.asserts & (1u << A_EOL | 1u << A_SEOL);
        r->line_tests = b.asserts & (1u << A_BOL | 1u << A_EOL);
        r->capped = b.capped;
        make_classes(r, b.sets, b.nsets);
        ok = make_set_symbols(gcb, r, b.sets, b.nsets);
    }
    if (ok) {
        r->fw = Prog{b.inst, b.count, entry, unanchored};
        b.inst = nullptr;  // the road's now
        make_prefilter(r, r->seen, stack, b.sets);
        make_needed(r, b.sets, b.nsets, r->seen, stack);
        std::memset(r->seen, 0, uint64_t{r->scratch_for} * sizeof(uint32_t));
        dfa_init(&r->dfw, &r->fw, false, r->nsym);
        dfa_init(&r->drev, &r->rev, true, r->nsym);
    } else if (r) {
        re_road_free(gcb, r);
        r = nullptr;
    }
    pool_free(gcb, stack);
    b.release();
    return r;
}

}  // namespace

re_road_answer re_road_run(PERLGCB* gcb, re_compiled* rx, const char* from, const char* begin, const char* end,
                           const char** start, const char** stop, bool check_seen)
{
    re_road* r = rx->road;
    // What every match holds: the optimiser's check substring at its least
    // offset from the start or later (looked for before the road is made).
    if (const re_substr_info* sub = rx->substrings; sub && !check_seen) {
        SV* check = sub[RE_SUBSTR_CHECK].substr;
        if (check && !(check->flags & SVf_TAIL) &&
            (sub[RE_SUBSTR_CHECK].min_offset > end - from ||
             !search_prepared(gcb, from + sub[RE_SUBSTR_CHECK].min_offset, end, check)))
            return re_road_answer::none;
    }
    if (!r) {
        bool refused = false;
        r = make_road(gcb, rx, &refused);
        if (!r) {
            if (refused)
                rx->analysis_flags &= ~REA_ROAD;
            return re_road_answer::unknown;
        }
        rx->road = r;
    }
    if (r->off || (r->capped && end - from >= RE_INFTY))
        return re_road_answer::unknown;
    // ^ and $ read the multi-line flag: states built under the other value
    // go.
    bool multiline = gcb->multiline != 0;
    if (r->line_tests && multiline != r->multiline) {
        dfa_clear(&r->dfw);
        dfa_clear(&r->drev);
    }
    r->multiline = multiline;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(begin);
    const uint8_t* f = reinterpret_cast<const uint8_t*>(from);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(end);
    // A match of a pattern anchored at the subject's start (or led by .*
    // under /s, which reaches back to the first start) starts at from or
    // nowhere.
    uint32_t af = rx->analysis_flags;
    bool anchored = (af & REA_SBOL) || ((af & REA_BOL) && !multiline);
    // A match holds a byte of each needed set.
    for (uint32_t k = 0; k < r->needed_count; k++)
        if (find_byte_ranges(from, end, &r->needed[k], true) == end)
            return re_road_answer::none;
    int64_t m = run_forward(gcb, r, b, f, e, anchored);
    if (m == -1)
        return re_road_answer::none;
    if (m >= 0 && !r->rev.inst && !make_reversed(gcb, r))
        m = RUN_UNKNOWN;
    // (No start for the end found would be the two programs disagreeing,
    // which they cannot; the matcher would answer.)
    int64_t s = m >= 0 ? run_back(gcb, r, b, f, b + m, e) : RUN_UNKNOWN;
    if (s < 0) {
        if (++r->give_ups >= MAX_GIVE_UPS)
            r->off = true;
        return re_road_answer::unknown;
    }
    *start = begin + s;
    *stop = begin + m;
    return re_road_answer::found;
}

void re_road_free(PERLGCB* gcb, re_road* r)
{
    if (!r)
        return;
    dfa_free(gcb, &r->dfw);
    dfa_free(gcb, &r->drev);
    pool_free(gcb, r->fw.inst);
    pool_free(gcb, r->rev.inst);
    pool_free(gcb, r->set_syms);
    pool_free(gcb, r->seen);
    pool_free(gcb, r->taken);
    pool_free(gcb, r->kseen);
    pool_free(gcb, r->out);
    pool_free(gcb, r->kernel);
    pool_free(gcb, r->stack);
    pool_free(gcb, r->marked);
    pool_free(gcb, r->marked_gen);
    pool_free(gcb, r);
}
