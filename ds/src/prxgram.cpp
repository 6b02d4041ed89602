// The grammar parser: an LALR(1) driver over the generated tables of
// prxgramtab.inc, with its error recovery, and the actions of the 193 rules.
#include <cstdint>
#include <cstring>
#include <utility>

#include "prxlex.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxpool.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

#include "prxgramtab.inc"

static_assert(GRAM_STATES == 391 && GRAM_RULES == 194 && GRAM_NONTERMINALS == 56);
static_assert(GRAM_MAX_TOKEN == DEREF_ARROW && GRAM_FINAL_STATE == 1);
static_assert(sizeof gram_table == sizeof gram_check && sizeof gram_table / sizeof gram_table[0] == GRAM_TABLE_HIGH + 1);

constexpr int32_t STACK_STEP = 300;    // initial size of both stacks, in entries
constexpr int32_t START_SYMBOL = 0;
constexpr int32_t NO_LINE = 65535;

}  // namespace

// A value the error recovery dropped (a discarded token, or a popped stack
// entry), kept until the parse ends: the lexer may still be filling in the
// op (the pattern or transliteration op of a construct it is sub-lexing).
struct grammar_dropped_value {
    grammar_dropped_value* next;
    token_val value;
    uint8_t kind;               // value_kind
};

// One parse: its stacks and the parser fields of the enclosing parse. The
// save stack owns it from the start of the parse; grammar_stack_free ends it.
struct grammar_parse_record {
    int16_t* states;            // state stack; kept current across growth so unwinding frees it
    token_val* values;          // value stack, parallel to states
    grammar_dropped_value* dropped;  // values the error recovery dropped, freed when the parse ends
    int32_t owned_top;          // entries 1 to this hold values no action has taken yet
    int32_t running;            // the parse has not returned: a jump that finds it set left it
    int32_t failed;             // the parse returned a failure, or with compile errors queued
    int32_t discarding;         // the values a jump left are being freed (grammar_stack_free)
    uint32_t op_mark;           // the op registry's top when the parse began: its ops are entered from here
    uint32_t saved_op_floor;    // the registry floor of the enclosing parse
    int32_t saved_debug;        // the six parser fields of the enclosing parse
    int32_t saved_error_count;
    int32_t saved_error_flag;
    int32_t saved_lookahead;
    token_val saved_rule_value;
    token_val saved_token_value;
    int32_t saved_declaring;    // the declaration the enclosing parse was reading
    HV* saved_declaring_package;
    // The stacks' first STACK_STEP entries, so that a parse that needs no
    // more allocates nothing for them; states and values point here until
    // the first growth, together.
    token_val first_values[STACK_STEP];
    int16_t first_states[STACK_STEP];
};
static_assert(std::is_standard_layout_v<grammar_parse_record> && std::is_trivially_copyable_v<grammar_parse_record>);

namespace {

// ---- tables -------------------------------------------------------------------

// The driver reads the generated columns through copies laid out by what one
// step reads together: a state's default reduction and its two row bases in
// one record, a packed entry's check and value side by side, a rule's left
// side and length, a nonterminal's goto base and default. A parse step then
// touches one cache line per look-up where the columns would touch two or
// three. The copies are made by the compiler from the columns and checked
// against them below.
struct state_row {
    int16_t defred;             // gram_defred: the rule to reduce by without a lookahead, or 0
    int16_t shift_base;         // gram_sindex
    int16_t reduce_base;        // gram_rindex
    int16_t unused;
};
struct packed_cell {
    int16_t check;              // gram_check: the symbol that owns the entry, or -1
    int16_t value;              // gram_table
};
struct rule_row {
    int16_t lhs;                // gram_lhs
    int16_t len;                // gram_len
};
struct goto_row {
    int16_t base;               // gram_gindex
    int16_t dflt;               // gram_dgoto
};

struct driver_tables {
    state_row states[GRAM_STATES];
    packed_cell cells[GRAM_TABLE_HIGH + 1];
    rule_row rules[GRAM_RULES];
    goto_row gotos[GRAM_NONTERMINALS];
};

constexpr driver_tables compute_driver_tables()
{
    driver_tables t{};
    for (int32_t i = 0; i < GRAM_STATES; i++)
        t.states[i] = state_row{gram_defred[i], gram_sindex[i], gram_rindex[i], 0};
    for (int32_t i = 0; i <= GRAM_TABLE_HIGH; i++)
        t.cells[i] = packed_cell{gram_check[i], gram_table[i]};
    for (int32_t i = 0; i < GRAM_RULES; i++)
        t.rules[i] = rule_row{gram_lhs[i], gram_len[i]};
    for (int32_t i = 0; i < GRAM_NONTERMINALS; i++)
        t.gotos[i] = goto_row{gram_gindex[i], gram_dgoto[i]};
    return t;
}

// Aligned so that the lines a parse reads are known from their offsets.
alignas(64) constexpr driver_tables TABLES = compute_driver_tables();

constexpr bool driver_tables_match()
{
    for (int32_t i = 0; i < GRAM_STATES; i++)
        if (TABLES.states[i].defred != gram_defred[i] || TABLES.states[i].shift_base != gram_sindex[i] ||
            TABLES.states[i].reduce_base != gram_rindex[i])
            return false;
    for (int32_t i = 0; i <= GRAM_TABLE_HIGH; i++)
        if (TABLES.cells[i].check != gram_check[i] || TABLES.cells[i].value != gram_table[i])
            return false;
    for (int32_t i = 0; i < GRAM_RULES; i++)
        if (TABLES.rules[i].lhs != gram_lhs[i] || TABLES.rules[i].len != gram_len[i])
            return false;
    for (int32_t i = 0; i < GRAM_NONTERMINALS; i++)
        if (TABLES.gotos[i].base != gram_gindex[i] || TABLES.gotos[i].dflt != gram_dgoto[i])
            return false;
    return true;
}
static_assert(driver_tables_match());
static_assert(sizeof(state_row) == 8 && sizeof(packed_cell) == 4);

// ---- the driver's table steps ----------------------------------------------------

// The parse (grammar_parse) takes its steps through these, and so does the
// run over the bridge's tokens when the module is compiled
// (compute_chain_lines), so that the two read the tables alike. Each step
// tells `note` the offset within TABLES of every entry it reads; the
// parse's note does nothing.
struct no_note {
    constexpr void operator()(uint64_t) const {}
};

// The packed-table entry of the row at base for symbol (a token code, or a
// state for goto rows), when the row has one. Rows never share a base, so an
// entry whose check value equals the symbol belongs to this row.
template <class Note>
[[gnu::always_inline]] constexpr bool packed_entry(int32_t base, int32_t symbol, int32_t* out, Note note)
{
    if (base == 0)
        return false;
    int32_t n = base + symbol;
    if (n < 0 || n > GRAM_TABLE_HIGH)
        return false;
    note(offsetof(driver_tables, cells) + sizeof(packed_cell) * static_cast<uint64_t>(n));
    packed_cell cell = TABLES.cells[n];
    if (cell.check != symbol)
        return false;
    *out = cell.value;
    return true;
}

// Token rows only know codes up to the highest named token; any other code
// has no entry anywhere, which makes it a syntax error.
template <class Note>
[[gnu::always_inline]] constexpr bool token_entry(int32_t base, int32_t token, int32_t* out, Note note)
{
    return token <= GRAM_MAX_TOKEN && packed_entry(base, token, out, note);
}

enum class step_kind { SHIFT, REDUCE, ERROR };

// What the driver does in state: reduce by the state's default rule, or
// take the lookahead (lookahead() answers it, reading a token when none is
// read) and shift it, reduce by the rule its entry names, or find no entry,
// a syntax error. *value is the state to shift to or the rule.
template <class Lookahead, class Note>
[[gnu::always_inline]] constexpr step_kind table_step(int32_t state, Lookahead lookahead, int32_t* value, Note note)
{
    note(offsetof(driver_tables, states) + sizeof(state_row) * static_cast<uint64_t>(state));
    state_row row = TABLES.states[state];
    if (row.defred != 0) {
        *value = row.defred;
        return step_kind::REDUCE;
    }
    int32_t token = lookahead();
    if (token_entry(row.shift_base, token, value, note))
        return step_kind::SHIFT;
    if (token_entry(row.reduce_base, token, value, note))
        return step_kind::REDUCE;
    return step_kind::ERROR;
}

// The left side and length of a rule.
template <class Note>
[[gnu::always_inline]] constexpr rule_row rule_of(int32_t rule, Note note)
{
    note(offsetof(driver_tables, rules) + sizeof(rule_row) * static_cast<uint64_t>(rule));
    return TABLES.rules[rule];
}

// Whether a reduction to lhs that uncovers state below accepts the input
// (once the lookahead is the end).
constexpr bool accepts(int32_t below, int32_t lhs) { return below == 0 && lhs == START_SYMBOL; }

// The state a reduction to lhs goes to from state below.
template <class Note>
[[gnu::always_inline]] constexpr int32_t goto_state(int32_t lhs, int32_t below, Note note)
{
    note(offsetof(driver_tables, gotos) + sizeof(goto_row) * static_cast<uint64_t>(lhs));
    goto_row gr = TABLES.gotos[lhs];
    int32_t next = 0;
    if (!packed_entry(gr.base, below, &next, note))
        next = gr.dflt;
    return next;
}

// ---- the lines a one-pattern parse reads --------------------------------------------

// The parse of one pattern operator and its terminator ("qr/.../\n;", what
// the bridge evaluates) steps through the tables along one chain in which
// each read depends on the one before, and the tables are seldom in the
// nearest cache when a parse starts. grammar_prefetch_tables asks for the
// lines that chain reads ahead of time; the driver's reads are unchanged.
// The lines are found by running the driver's table steps over that text's
// tokens when the module is compiled. The bridge writes the text
// (rexhost_parse and end_expression, prxbridgeparse.cpp); the lexer's tests
// (GeneratedPatternText) check that such texts give these tokens.
constexpr int32_t CHAIN_TOKENS[] = {PATTERN_OP, '(', TERM_OP, ')', ';', 0};
constexpr int32_t MAX_CHAIN_LINES = 96;

struct chain_lines {
    int32_t count;
    bool complete;              // the run accepted the text
    uint16_t line[MAX_CHAIN_LINES];  // line numbers within TABLES, each once
};

// The driver's table steps over CHAIN_TOKENS, noting the line of every
// entry read; the parse's actions and error recovery play no part.
constexpr chain_lines compute_chain_lines()
{
    chain_lines out{};
    auto note = [&](uint64_t offset) {
        uint16_t ln = static_cast<uint16_t>(offset / 64);
        for (int32_t i = 0; i < out.count; i++)
            if (out.line[i] == ln)
                return;
        if (out.count < MAX_CHAIN_LINES)
            out.line[out.count++] = ln;
    };
    int32_t next_token = 0;
    int32_t lookahead = -1;
    auto read = [&] {
        if (lookahead < 0)
            lookahead = CHAIN_TOKENS[next_token++];
        return lookahead;
    };
    int32_t stack[64] = {};
    int32_t top = 0;
    for (int32_t steps = 0; steps < 200; steps++) {
        int32_t value = 0;
        step_kind kind = table_step(stack[top], read, &value, note);
        if (kind == step_kind::ERROR || top + 1 >= 64)
            return out;  // a syntax error, or deeper than the text can go: the chain stops here
        if (kind == step_kind::SHIFT) {
            stack[++top] = value;
            lookahead = -1;
            continue;
        }
        rule_row rr = rule_of(value, note);
        top -= rr.len;
        if (top < 0)
            return out;
        if (accepts(stack[top], rr.lhs)) {
            out.complete = read() == 0;
            return out;
        }
        int32_t next = goto_state(rr.lhs, stack[top], note);
        stack[++top] = next;
    }
    return out;
}

constexpr chain_lines CHAIN_LINES = compute_chain_lines();
static_assert(CHAIN_LINES.complete && CHAIN_LINES.count < MAX_CHAIN_LINES);

// ---- what the value stack holds ---------------------------------------------------

// What the value of a grammar symbol is: an op the stack owns, a pool text it
// owns (a statement label), or nothing owned (an integer, or a stale word).
enum value_kind : uint8_t { VALUE_NONE, VALUE_OP, VALUE_TEXT };

// Token codes above 256 by the value column of prxtoken.def; characters,
// the end and the error token carry nothing owned.
constexpr value_kind VALUE_KIND_op = VALUE_OP, VALUE_KIND_text = VALUE_TEXT, VALUE_KIND_ival = VALUE_NONE,
                     VALUE_KIND_none = VALUE_NONE;

constexpr value_kind token_kind(int32_t token)
{
    switch (token) {
#define PRX_TOKEN(name, code, value) \
    case code:                       \
        return VALUE_KIND_##value;
#include "prxtoken.def"
#undef PRX_TOKEN
    default:
        return VALUE_NONE;
    }
}

// Nonterminals by the tags of their %type lines in prxgram.y, which use the
// words of the tokens' value column: the starts hold an integer floor in
// the op's place, the declarations keep a stale $1 or null, the label holds
// its text.
constexpr value_kind nonterminal_kinds[] = {
#define PRX_NONTERMINAL(name, tag) VALUE_KIND_##tag,
    GRAM_NONTERMINAL_TAGS(PRX_NONTERMINAL)
#undef PRX_NONTERMINAL
};
static_assert(sizeof nonterminal_kinds == GRAM_NONTERMINALS);
static_assert(gram_lhs[RULE_label__STATEMENT_LABEL] == NT_label && nonterminal_kinds[NT_label] == VALUE_TEXT);
static_assert(gram_lhs[RULE_block_start__empty] == NT_block_start && nonterminal_kinds[NT_block_start] == VALUE_NONE);

// Symbols in the state computation below: a token code, or a nonterminal's
// number past this base, which no token code or state reaches.
constexpr int32_t NONTERMINAL_SYMBOL = 1000;
static_assert(NONTERMINAL_SYMBOL > GRAM_MAX_TOKEN && NONTERMINAL_SYMBOL > GRAM_STATES);

// The kind of the value pushed with each state: that of the symbol by which
// the state is entered (every state but the first has exactly one). The
// error token's entry shares the lookahead's value, so it owns nothing.
struct state_kinds {
    value_kind kind[GRAM_STATES];
    bool consistent;
};

constexpr state_kinds compute_state_kinds()
{
    // Rows never share a base: the owner of a packed entry is the row whose
    // base is the entry's index less its check value. Owners are states
    // (shift rows) or nonterminals' symbols (goto rows); reduce rows stay
    // unowned, and so their entries are not read.
    constexpr int32_t LOW = -(GRAM_MAX_TOKEN + GRAM_STATES);
    constexpr int32_t SPAN = GRAM_TABLE_HIGH + 1 - LOW;
    int32_t owner[SPAN] = {};
    for (int32_t& x : owner)
        x = -1;
    for (int32_t st = 0; st < GRAM_STATES; st++)
        if (gram_sindex[st] != 0 && gram_sindex[st] - LOW < SPAN && gram_sindex[st] >= LOW)
            owner[gram_sindex[st] - LOW] = st;
    for (int32_t a = 0; a < GRAM_NONTERMINALS; a++)
        if (gram_gindex[a] != 0 && gram_gindex[a] - LOW < SPAN && gram_gindex[a] >= LOW)
            owner[gram_gindex[a] - LOW] = NONTERMINAL_SYMBOL + a;

    int32_t symbol[GRAM_STATES] = {};
    for (int32_t& x : symbol)
        x = -1;
    bool ok = true;
    auto enter = [&](int32_t state, int32_t sym) {
        if (state <= 0 || state >= GRAM_STATES)
            return;
        if (symbol[state] >= 0 && symbol[state] != sym)
            ok = false;
        symbol[state] = sym;
    };
    for (int32_t n = 0; n <= GRAM_TABLE_HIGH; n++) {
        int32_t base = n - gram_check[n];
        if (base < LOW || base - LOW >= SPAN)
            continue;
        int32_t row = owner[base - LOW];
        if (row < 0)
            continue;
        if (row < NONTERMINAL_SYMBOL) {
            if (gram_check[n] <= GRAM_MAX_TOKEN)
                enter(gram_table[n], gram_check[n]);
        } else {
            enter(gram_table[n], row);
        }
    }
    for (int32_t a = 0; a < GRAM_NONTERMINALS; a++)
        enter(gram_dgoto[a], NONTERMINAL_SYMBOL + a);
    state_kinds k{};
    for (int32_t st = 0; st < GRAM_STATES; st++) {
        int32_t sym = symbol[st];
        if (st > 0 && sym < 0)
            ok = false;  // every state but the first is entered by some symbol
        k.kind[st] = sym >= NONTERMINAL_SYMBOL ? nonterminal_kinds[sym - NONTERMINAL_SYMBOL]
                   : sym > TOKEN_ERROR         ? token_kind(sym)
                                               : VALUE_NONE;
    }
    k.consistent = ok;
    return k;
}

constexpr state_kinds STATE_KINDS = compute_state_kinds();
static_assert(STATE_KINDS.consistent);
static_assert(STATE_KINDS.kind[GRAM_FINAL_STATE] == VALUE_NONE);

// The statement of a label (a pool text, or none) over the ops make()
// builds: until the statement takes the label over, the label is held, so
// that a failure to make the ops (no memory) gives it back.
template <class Make>
OP* labelled_statement(PERLGCB* gcb, char* label, Make&& make)
{
    int32_t held = label ? op_hold_block(gcb, label) : 0;
    OP* o = make();
    if (label)
        op_let_go(gcb, held);
    return op_new_statement(gcb, 0, label, o);
}

// Frees a value the parse owns and is dropping. Pad slots are not given
// back: a parse that drops values is abandoned, and its pads go with it.
void discard_value(PERLGCB* gcb, value_kind kind, token_val v)
{
    if (kind == VALUE_OP && v.op) {
        SV** pad = gcb->curpad;
        gcb->curpad = nullptr;
        op_free_tree(gcb, v.op);
        gcb->curpad = pad;
    } else if (kind == VALUE_TEXT && v.pval) {
        pool_free(gcb, v.pval);
    }
}

// Keeps a value the error recovery drops until the parse ends (see
// grammar_dropped_value).
void defer_value(PERLGCB* gcb, grammar_parse_record* rec, value_kind kind, token_val v)
{
    if (kind == VALUE_NONE || (kind == VALUE_OP && !v.op) || (kind == VALUE_TEXT && !v.pval))
        return;
    auto* d = static_cast<grammar_dropped_value*>(pool_malloc(gcb, sizeof(grammar_dropped_value)));
    d->next = rec->dropped;
    d->value = v;
    d->kind = kind;
    rec->dropped = d;
}

// The parse has ended, normally or by giving up: the lexer is done with its
// text, and the dropped values can go.
void free_dropped(PERLGCB* gcb, grammar_parse_record* rec)
{
    // The list is newest first: free in the order the values were dropped.
    // Each record goes before its value, whose freeing may run a destructor
    // that leaves by a jump: the rest stay listed for the unwinding.
    grammar_dropped_value* oldest = nullptr;
    while (grammar_dropped_value* d = rec->dropped) {
        rec->dropped = d->next;
        d->next = oldest;
        oldest = d;
    }
    rec->dropped = oldest;
    while (grammar_dropped_value* d = rec->dropped) {
        rec->dropped = d->next;
        auto kind = static_cast<value_kind>(d->kind);
        token_val value = d->value;
        pool_free(gcb, d);
        discard_value(gcb, kind, value);
    }
}

// Frees the values of the tokens the lexer queued for the parse and the
// parse never read (a name and a prototype after "sub", the pieces of an
// interpolated string): the parse is over, and the queue with it.
void discard_queued(PERLGCB* gcb)
{
    while (gcb->queued_count > 0) {
        int32_t n = --gcb->queued_count;
        discard_value(gcb, token_kind(gcb->queued_types[n]), gcb->queued_values[n]);
    }
}

// ---- stacks ---------------------------------------------------------------------

struct Stacks {
    grammar_parse_record* rec;
    int32_t top;        // index of the top entry
    int32_t capacity;   // entries allocated in each stack
};

// Doubles both stacks (a parse starts on the record's STACK_STEP entries),
// so that a parse as deep as its text takes linear time. A failed
// allocation is reported and leaves the blocks the record holds intact.
bool grow(PERLGCB* gcb, Stacks& s)
{
    grammar_parse_record* rec = s.rec;
    if (s.capacity > INT32_MAX / 2) {
        compile_error(gcb, "Out of memory for yacc stack");
        return false;
    }
    int32_t n = s.capacity * 2;
    int32_t was = gcb->no_memory_ok;
    gcb->no_memory_ok = 1;
    token_val* values = nullptr;
    if (rec->states == rec->first_states) {
        // Off the record's entries: both stacks move to blocks of their own
        // or neither does.
        auto* states = static_cast<int16_t*>(pool_malloc(gcb, uint64_t(n) * sizeof(int16_t)));
        values = states ? static_cast<token_val*>(pool_malloc(gcb, uint64_t(n) * sizeof(token_val))) : nullptr;
        if (values) {
            std::memcpy(states, rec->first_states, sizeof rec->first_states);
            std::memcpy(values, rec->first_values, sizeof rec->first_values);
            rec->states = states;
            rec->values = values;
        } else if (states) {
            pool_free(gcb, states);
        }
    } else {
        auto* states = static_cast<int16_t*>(pool_realloc(gcb, rec->states, uint64_t(n) * sizeof(int16_t)));
        if (states)
            rec->states = states;
        values = states ? static_cast<token_val*>(pool_realloc(gcb, rec->values, uint64_t(n) * sizeof(token_val)))
                        : nullptr;
        if (values)
            rec->values = values;
    }
    gcb->no_memory_ok = was;
    if (!values) {
        compile_error(gcb, "Out of memory for yacc stack");
        return false;
    }
    s.capacity = n;
    return true;
}

// Inlined into the driver's loop: a step's push is a few stores.
[[gnu::always_inline]] inline bool push(PERLGCB* gcb, Stacks& s, int32_t state, token_val value)
{
    if (s.top + 1 >= s.capacity) [[unlikely]] {
        if (!grow(gcb, s))
            return false;
    }
    s.top++;
    s.rec->states[s.top] = static_cast<int16_t>(state);
    s.rec->values[s.top] = value;
    s.rec->owned_top = s.top;
    return true;
}

// Frees the lookahead the parse read and never shifted; taken off first, as
// its freeing may leave by a jump.
void discard_lookahead(PERLGCB* gcb)
{
    int32_t token = gcb->parse_lookahead;
    gcb->parse_lookahead = -1;
    if (token > 0)
        discard_value(gcb, token_kind(token), gcb->token_value);
}

// Gives the parse up: frees what the stack, an unshifted lookahead and the
// lexer's queue own, which no action has taken, and returns the parse's
// failure result. Each value leaves its owner before it goes: a destructor
// that its freeing runs may leave by a jump, and grammar_stack_free then
// frees the rest.
int32_t abandon(PERLGCB* gcb, Stacks& s)
{
    free_dropped(gcb, s.rec);
    for (; s.top > 0; s.top--) {
        s.rec->owned_top = s.top - 1;
        discard_value(gcb, STATE_KINDS.kind[s.rec->states[s.top]], s.rec->values[s.top]);
    }
    discard_lookahead(gcb);
    discard_queued(gcb);
    s.rec->owned_top = 0;
    s.rec->running = 0;
    s.rec->failed = 1;
    return 1;
}

// Frees what a parse left by a jump still owns: the stack entries below the
// running action's operands (or the whole stack, when the lexer jumped), a
// lookahead the action ran with, the tokens the lexer queued, and the values the error recovery dropped
// (the lexer that was filling one in is done with it now).
// Each leaves its owner before it goes, as in abandon.
void discard_owned(PERLGCB* gcb, grammar_parse_record* rec)
{
    free_dropped(gcb, rec);
    while (rec->owned_top > 0) {
        int32_t top = rec->owned_top--;
        discard_value(gcb, STATE_KINDS.kind[rec->states[top]], rec->values[top]);
    }
    discard_lookahead(gcb);
    discard_queued(gcb);
}

}  // namespace

namespace {

// One prefetch per line, each at an address known when the module is
// linked: no loop and no read of the line list at run time.
template <size_t... I>
[[gnu::always_inline]] inline void prefetch_chain_lines(std::index_sequence<I...>)
{
    const char* base = reinterpret_cast<const char*>(&TABLES);
    (__builtin_prefetch(base + 64 * CHAIN_LINES.line[I]), ...);
}

}  // namespace

void grammar_prefetch_tables(PERLGCB*)
{
    prefetch_chain_lines(std::make_index_sequence<static_cast<size_t>(CHAIN_LINES.count)>{});
}

void grammar_stack_free(PERLGCB* gcb, void* record)
{
    auto* rec = static_cast<grammar_parse_record*>(record);
    gcb->declaring_package = rec->saved_declaring_package;
    gcb->declaring = rec->saved_declaring;
    // Left by a jump (a fatal error in the lexer or in an action): what no
    // action took goes now. The action's own operands stay: they may already
    // belong to what it built (a BEGIN block that died belongs to its sub).
    if (rec->running) {
        rec->running = 0;
        rec->failed = 1;
        rec->discarding = 1;
    }
    // Freeing values and ops may run a destructor that leaves by a jump (an
    // exit, no memory): meanwhile this step's own call is parked in its
    // entry's slots, and the unwinding that goes on below calls it again,
    // to free what is left (each value and op leaves its owner before it
    // goes) and the record.
    int32_t park = save_park_destructor(gcb, grammar_stack_free, rec);
    if (rec->discarding) {
        discard_owned(gcb, rec);
        rec->discarding = 0;
    }
    // What the values and holds did not free, and no finished tree took,
    // belongs to the abandoned compile alone: after a jump, and after a
    // parse that failed, whose tree its caller has freed by now (an op that
    // a check routine made and then left out of the tree for an error it
    // reported is in no tree). A parse that succeeded is left alone: its
    // code has run since, and ops made at run time sit above its mark too.
    if (rec->failed)
        op_registry_unwind(gcb, rec->op_mark);
    save_drop_to(gcb, park);
    gcb->op_registry_floor = rec->saved_op_floor;
    if (rec->states != rec->first_states) {
        pool_free(gcb, rec->states);
        pool_free(gcb, rec->values);
    }
    gcb->parse_debug = rec->saved_debug;
    gcb->parse_error_count = rec->saved_error_count;
    gcb->parse_error_flag = rec->saved_error_flag;
    gcb->parse_lookahead = rec->saved_lookahead;
    gcb->parse_rule_value = rec->saved_rule_value;
    gcb->token_value = rec->saved_token_value;
    pool_free(gcb, rec);
}

namespace {

// ---- rule actions -----------------------------------------------------------------

// The word of a bare-word constant op.
bool word_is(PERLGCB* gcb, OP* op, const char* word)
{
    if (!op || op->op_type != OP_CONST)
        return false;
    uint64_t len = 0;
    const char* text = sv_text(gcb, reinterpret_cast<op_value*>(op)->op_sv, &len);
    return len == std::strlen(word) && std::memcmp(text, word, len) == 0;
}

// BEGIN, END, INIT, CHECK and the implicit block of a use run once, at a
// time of their own.
void mark_compiling_sub_special(PERLGCB* gcb)
{
    if (gcb->compile_cv)
        cv_body(gcb->compile_cv)->cvflags |= CVf_UNIQUE;
}

void lower_statement_line(PERLGCB* gcb, int32_t line)
{
    if (gcb->statement_line > line)
        gcb->statement_line = line;
}

// A sub called by its block-taking do form: "do NAME(...)" and "do $code(...)".
OP* do_sub_call(PERLGCB* gcb, OP* code, int32_t deref_flags, OP* args, bool append)
{
    OP* cv = op_scalar_context(gcb, op_new_code_deref(gcb, deref_flags, op_scalar_context(gcb, code)));
    OP* list = append ? op_list_append(gcb, OP_LIST, args, cv) : op_list_prepend(gcb, OP_LIST, args, cv);
    OP* call = op_new_unary(gcb, OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, list);
    warn_deprecated(gcb, "\"do\" to call subroutines");
    return call;
}

// A binary operator whose operands are both put in scalar context first.
OP* scalar_binary(PERLGCB* gcb, int32_t type, OP* left, OP* right)
{
    left = op_scalar_context(gcb, left);
    right = op_scalar_context(gcb, right);
    return op_new_binary(gcb, type, 0, left, right);
}

// An element of an array reference: $ref->[i], $x[i][j].
OP* ref_array_element(PERLGCB* gcb, OP* ref, OP* index)
{
    OP* av = op_ref_context_one(gcb, op_new_array_deref(gcb, ref), OP_RV2AV);
    return op_new_binary(gcb, OP_AELEM, 0, av, op_scalar_context(gcb, index));
}

OP* ref_hash_element(PERLGCB* gcb, OP* ref, OP* key)
{
    OP* hv = op_ref_context_one(gcb, op_new_hash_deref(gcb, ref), OP_RV2HV);
    gcb->expect = XOPERATOR;
    return op_new_binary(gcb, OP_HELEM, 0, hv, op_join_subscript(gcb, key));
}

// A call through a code reference: $code->(...), $x{f}(...).
OP* ref_call(PERLGCB* gcb, OP* ref, OP* args)
{
    OP* cv = op_new_code_deref(gcb, 0, op_scalar_context(gcb, ref));
    return op_new_unary(gcb, OP_ENTERSUB, OPf_STACKED, args ? op_list_append(gcb, OP_LIST, args, cv) : cv);
}

// A method call: the invocant and the arguments, then the method.
OP* method_call(PERLGCB* gcb, OP* invocant, OP* args, OP* method)
{
    OP* list = op_list_prepend(gcb, OP_LIST, invocant, args);
    return op_convert_list(gcb, OP_ENTERSUB, OPf_STACKED,
                           op_list_append(gcb, OP_LIST, list, op_new_unary(gcb, OP_METHOD, 0, method)));
}

// A list operator with a handle or block in the indirect-object slot.
OP* list_call_with_object(PERLGCB* gcb, int32_t type, OP* object, OP* args)
{
    OP* handle = op_new_glob_deref(gcb, type, object);
    return op_convert_list(gcb, type, OPf_STACKED, op_list_prepend(gcb, OP_LIST, handle, args));
}

// ++ and -- on either side.
OP* increment(PERLGCB* gcb, int32_t type, OP* target)
{
    return op_new_unary(gcb, type, 0, op_lvalue_context(gcb, op_scalar_context(gcb, target), type));
}

// readline, readpipe and prototype written without an operand: their run
// takes the handle, the command or the sub from the stack, where nothing
// was pushed for them, and their check gives no default, so the op would
// read whatever an earlier statement left in that slot. Refused as every op
// that lacks an operand it must have is (the other ops' checks refuse it).
void refuse_missing_operand(PERLGCB* gcb, int32_t type)
{
    if (type == OP_READLINE || type == OP_BACKTICK || type == OP_PROTOTYPE)
        op_compile_error(gcb, "Not enough arguments for %s", op_desc_of(gcb, type));
}

// The operand given to readline, readpipe or prototype is one value: in
// scalar context it leaves one item. In the op's own context (list, say)
// an operand such as a match could leave none, and the run took what lay
// under it: below the stack's base, whose undefined value the result then
// overwrote. The other named operators' checks give their operands a
// context of their own.
OP* unary_operand(PERLGCB* gcb, int32_t type, OP* operand)
{
    if (type == OP_READLINE || type == OP_BACKTICK || type == OP_PROTOTYPE)
        return op_scalar_operand(gcb, operand);
    return operand;
}

// The action of rule r (a GramRule). v[k] is the value of the k-th right-hand symbol; the
// result goes to parse_rule_value, which holds $1 (or nothing) on entry.
void rule_action(PERLGCB* gcb, int32_t r, token_val* v)
{
    token_val& out = gcb->parse_rule_value;
    switch (r) {
    case RULE_program_start__empty:
        gcb->expect = XSTATE;
        break;
    case RULE_program__program_start_line_sequence:
        op_new_program(gcb, v[2].op);
        break;
    case RULE_block__LBRACE_block_start_line_sequence_RBRACE:
    case RULE_loop_block__LBRACE_loop_block_start_line_sequence_RBRACE:
        lower_statement_line(gcb, v[1].ival);
        out.op = op_close_block(gcb, v[2].ival, v[3].op);
        break;
    case RULE_block_start__empty:
        out.op = nullptr;
        out.ival = op_open_block(gcb, 1);
        break;
    case RULE_loop_block_start__empty:
        out.op = nullptr;
        out.ival = op_open_block(gcb, 0);
        break;
    case RULE_line_sequence__empty:
        out.op = nullptr;
        break;
    case RULE_line_sequence__line_sequence_declaration:
        out.op = v[1].op;
        break;
    case RULE_line_sequence__line_sequence_line:
        out.op = op_list_concat(gcb, OP_LINESEQ, v[1].op, v[2].op);
        gcb->pad_reset_pending = 1;
        if (v[1].op && v[2].op)
            gcb->compile_hints |= HINT_BLOCK_SCOPE;
        break;
    case RULE_line__label_conditional:
        out.op = op_new_statement(gcb, 0, v[1].pval, v[2].op);
        break;
    case RULE_line__label_SEMI:
        out.op = v[1].pval ? labelled_statement(gcb, v[1].pval, [&] { return op_new_base(gcb, OP_NULL, 0); }) : nullptr;
        gcb->expect = XSTATE;
        break;
    case RULE_line__label_side_effect_SEMI:
        out.op = op_new_statement(gcb, 0, v[1].pval, v[2].op);
        gcb->expect = XSTATE;
        break;
    case RULE_side_effect__error:
        out.op = nullptr;
        break;
    case RULE_side_effect__expr_KW_IF_expr:
        out.op = op_new_logical(gcb, OP_AND, 0, v[3].op, v[1].op);
        break;
    case RULE_side_effect__expr_KW_UNLESS_expr:
        out.op = op_new_logical(gcb, OP_OR, 0, v[3].op, v[1].op);
        break;
    case RULE_side_effect__expr_KW_WHILE_expr:
        out.op = op_new_loop(gcb, OPf_PARENS, 1, op_scalar_context(gcb, v[3].op), v[1].op);
        break;
    case RULE_side_effect__expr_KW_UNTIL_inverted_expr:
        out.op = op_new_loop(gcb, OPf_PARENS, 1, v[3].op, v[1].op);
        break;
    case RULE_side_effect__expr_KW_FOR_expr:
        out.op = op_new_foreach(gcb, 0, nullptr, v[2].ival, nullptr, v[3].op, v[1].op, nullptr);
        break;
    case RULE_else_part__empty:
        out.op = nullptr;
        break;
    case RULE_else_part__KW_ELSE_loop_block:
        if (v[2].op)
            v[2].op->op_flags |= OPf_PARENS;
        out.op = op_new_scope(gcb, v[2].op);
        break;
    case RULE_else_part__KW_ELSIF_LPAREN_scoped_expr_RPAREN_loop_block_else_part: {
        gcb->statement_line = v[1].ival;
        OP* then = op_new_scope(gcb, v[5].op);
        out.op = op_new_conditional(gcb, 0, v[3].op, then, v[6].op);
        gcb->compile_hints |= HINT_BLOCK_SCOPE;
        break;
    }
    case RULE_conditional__KW_IF_LPAREN_block_start_scoped_expr_RPAREN_loop_block_else_part:
    case RULE_conditional__KW_UNLESS_LPAREN_block_start_scoped_inverted_expr_RPAREN_loop_block_else_part: {
        gcb->statement_line = v[1].ival;
        OP* then = op_new_scope(gcb, v[6].op);
        out.op = op_close_block(gcb, v[3].ival, op_new_conditional(gcb, 0, v[4].op, then, v[7].op));
        break;
    }
    case RULE_continue_part__empty:
        out.op = nullptr;
        break;
    case RULE_continue_part__KW_CONTINUE_block:
        out.op = op_new_scope(gcb, v[2].op);
        break;
    case RULE_loop_statement__label_KW_WHILE_LPAREN_block_start_scoped_opt_expr_true_RPAREN_loop_block_continue_part:
    case RULE_loop_statement__label_KW_UNTIL_LPAREN_block_start_scoped_inverted_expr_RPAREN_loop_block_continue_part: {
        gcb->statement_line = v[2].ival;
        OP* loop = labelled_statement(
            gcb, v[1].pval, [&] { return op_new_while(gcb, 0, 1, nullptr, v[2].ival, v[5].op, v[7].op, v[8].op); });
        out.op = op_close_block(gcb, v[4].ival, loop);
        break;
    }
    case RULE_loop_statement__label_KW_FOR_KW_MY_block_start_my_scalar_LPAREN_scoped_expr_RPAREN_loop_block_continue_part: {
        OP* loop = op_new_foreach(gcb, 0, v[1].pval, v[2].ival, v[5].op, v[7].op, v[9].op, v[10].op);
        out.op = op_close_block(gcb, v[4].ival, loop);
        break;
    }
    case RULE_loop_statement__label_KW_FOR_scalar_var_LPAREN_block_start_scoped_expr_RPAREN_loop_block_continue_part: {
        OP* var = op_lvalue_context(gcb, v[3].op, OP_ENTERLOOP);
        OP* loop = op_new_foreach(gcb, 0, v[1].pval, v[2].ival, var, v[6].op, v[8].op, v[9].op);
        out.op = op_close_block(gcb, v[5].ival, loop);
        break;
    }
    case RULE_loop_statement__label_KW_FOR_LPAREN_block_start_scoped_expr_RPAREN_loop_block_continue_part: {
        OP* loop = op_new_foreach(gcb, 0, v[1].pval, v[2].ival, nullptr, v[5].op, v[7].op, v[8].op);
        out.op = op_close_block(gcb, v[4].ival, loop);
        break;
    }
    case RULE_loop_statement__label_KW_FOR_LPAREN_block_start_scoped_opt_side_effect_SEMI_scoped_opt_expr_true_SEMI_scoped_opt_side_effect_RPAREN_loop_block: {
        OP* seq = labelled_statement(gcb, v[1].pval, [&] {
            OP* cond = op_scalar_context(gcb, v[7].op);
            OP* step = op_scalar_context(gcb, v[9].op);
            OP* loop = op_new_while(gcb, 0, 1, nullptr, v[2].ival, cond, v[11].op, step);
            gcb->statement_line = v[2].ival;
            OP* init = op_scalar_context(gcb, v[5].op);
            return op_list_append(gcb, OP_LINESEQ, init, loop);
        });
        out.op = op_close_block(gcb, v[4].ival, seq);
        break;
    }
    case RULE_loop_statement__label_block_continue_part: {
        out.op = labelled_statement(
            gcb, v[1].pval, [&] { return op_new_while(gcb, 0, 1, nullptr, NO_LINE, nullptr, v[2].op, v[3].op); });
        break;
    }
    case RULE_opt_side_effect__empty:
        out.op = nullptr;
        break;
    case RULE_opt_expr_true__empty: {  // an empty condition is true
        char one[] = "1";
        OP* op = nullptr;
        scan_num(gcb, one, &op);
        out.op = op;
        break;
    }
    case RULE_inverted_expr__expr:
        out.op = op_new_not(gcb, op_scalar_context(gcb, v[1].op));
        break;
    case RULE_scoped_expr__expr:
    case RULE_scoped_opt_side_effect__opt_side_effect:
    case RULE_scoped_opt_expr_true__opt_expr_true:
    case RULE_scoped_inverted_expr__inverted_expr:
        out.op = v[1].op;
        pad_intro_pending(gcb);
        break;
    case RULE_label__empty:
        out.pval = nullptr;
        break;
    case RULE_declaration__format_decl:
    case RULE_declaration__routine_decl:
    case RULE_declaration__my_routine_decl:
    case RULE_declaration__package_decl:
    case RULE_declaration__use_decl:
        out.op = nullptr;
        out.ival = 0;
        break;
    case RULE_format_decl__KW_FORMAT_format_start_format_name_block:
        format_define(gcb, v[2].ival, v[3].op, v[4].op);
        break;
    case RULE_format_name__empty:
        out.op = nullptr;
        break;
    case RULE_my_routine_decl__KW_MY_SUB_routine_start_routine_name_prototype_attribute_list_routine_body:
        sub_declare_my(gcb, v[2].ival, v[3].op, v[4].op, v[5].op, v[6].op);
        break;
    case RULE_routine_decl__KW_SUB_routine_start_routine_name_prototype_attribute_list_routine_body:
        sub_define(gcb, v[2].ival, v[3].op, v[4].op, v[5].op, v[6].op);
        break;
    case RULE_routine_start__empty:
        out.op = nullptr;
        out.ival = start_sub_compile(gcb, 0, 0);
        break;
    case RULE_anon_sub_start__empty:
        out.op = nullptr;
        out.ival = start_sub_compile(gcb, 0, 4);
        break;
    case RULE_format_start__empty:
        out.op = nullptr;
        out.ival = start_sub_compile(gcb, 1, 0);
        break;
    case RULE_routine_name__BAREWORD:
        if (word_is(gcb, v[1].op, "BEGIN") || word_is(gcb, v[1].op, "END") || word_is(gcb, v[1].op, "INIT") ||
            word_is(gcb, v[1].op, "CHECK"))
            mark_compiling_sub_special(gcb);
        out.op = v[1].op;
        break;
    case RULE_prototype__TERM_OP:
        // Only the lexer's prototype text is one: any other term here (such
        // as "<>" after the name) is not, and must not be read as text.
        if (v[1].op->op_type != OP_CONST) {
            compile_error(gcb, "syntax error");
            op_free_tree(gcb, v[1].op);
            out.op = nullptr;
        }
        break;
    case RULE_prototype__empty:
    case RULE_attribute_list__empty:
    case RULE_attribute_list__ATTR_COLON:
    case RULE_my_attr_list__ATTR_COLON:
        out.op = nullptr;
        break;
    case RULE_attribute_list__ATTR_COLON_TERM_OP:
    case RULE_my_attr_list__ATTR_COLON_TERM_OP:
        out.op = v[2].op;
        break;
    case RULE_routine_body__SEMI:
        out.op = nullptr;
        gcb->expect = XSTATE;
        break;
    case RULE_package_decl__KW_PACKAGE_BAREWORD_SEMI:
        op_set_package(gcb, v[2].op);
        break;
    case RULE_package_decl__KW_PACKAGE_SEMI:
        op_set_package(gcb, nullptr);
        break;
    case RULE_use_start__empty:  // the use's implicit BEGIN block
        mark_compiling_sub_special(gcb);
        break;
    case RULE_use_decl__KW_USE_routine_start_use_start_BAREWORD_BAREWORD_opt_list_expr_SEMI:
        op_use_module(gcb, v[1].ival, v[2].ival, v[4].op, v[5].op, v[6].op);
        break;
    case RULE_expr__expr_LOW_AND_expr:
        out.op = op_new_logical(gcb, OP_AND, 0, v[1].op, v[3].op);
        break;
    case RULE_expr__expr_LOW_OR_expr:
        out.op = op_new_logical(gcb, v[2].ival, 0, v[1].op, v[3].op);
        break;
    case RULE_arg_expr__arg_expr_COMMA:
        out.op = v[1].op;
        break;
    case RULE_arg_expr__arg_expr_COMMA_term:
        out.op = op_list_append(gcb, OP_LIST, v[1].op, v[3].op);
        break;
    case RULE_list_call__LIST_OP_indirect_object_arg_expr:
        out.op = list_call_with_object(gcb, v[1].ival, v[2].op, v[3].op);
        break;
    case RULE_list_call__FUNC_PAREN_LPAREN_indirect_object_expr_RPAREN:
        out.op = list_call_with_object(gcb, v[1].ival, v[3].op, v[4].op);
        break;
    case RULE_list_call__term_DEREF_ARROW_method_ref_LPAREN_opt_list_expr_comma_RPAREN:
        out.op = method_call(gcb, op_scalar_context(gcb, v[1].op), v[5].op, v[3].op);
        break;
    case RULE_list_call__term_DEREF_ARROW_method_ref:
        out.op = method_call(gcb, op_scalar_context(gcb, v[1].op), nullptr, v[3].op);
        break;
    case RULE_list_call__METHOD_NAME_indirect_object_opt_list_expr:
        out.op = method_call(gcb, v[2].op, v[3].op, v[1].op);
        break;
    case RULE_list_call__METHOD_NAME_PAREN_indirect_object_LPAREN_opt_list_expr_comma_RPAREN:
        out.op = method_call(gcb, v[2].op, v[4].op, v[1].op);
        break;
    case RULE_list_call__LIST_OP_opt_list_expr:
        out.op = op_convert_list(gcb, v[1].ival, 0, v[2].op);
        break;
    case RULE_list_call__FUNC_PAREN_LPAREN_opt_list_expr_comma_RPAREN:
        out.op = op_convert_list(gcb, v[1].ival, 0, v[3].op);
        break;
    case RULE_block_arg_sub__empty:
        // Between the block and the arguments of a block call: the block on
        // the stack becomes an anonymous sub.
        v[0].op = op_new_anon_sub(gcb, v[-1].ival, nullptr, nullptr, v[0].op);
        out.op = nullptr;
        break;
    case RULE_list_call__SUB_CALL_BLOCK_anon_sub_start_block_block_arg_sub_opt_list_expr: {
        OP* args = op_list_prepend(gcb, OP_LIST, v[3].op, v[5].op);
        out.op = op_new_unary(gcb, OP_ENTERSUB, OPf_STACKED, op_list_append(gcb, OP_LIST, args, v[1].op));
        break;
    }
    case RULE_subscripted__glob_var_LBRACE_expr_SEMI_RBRACE:
        out.op = op_new_binary(gcb, OP_GELEM, 0, v[1].op, op_scalar_context(gcb, v[3].op));
        break;
    case RULE_subscripted__scalar_var_LBRACKET_expr_RBRACKET: {
        OP* av = oopsAV(gcb, v[1].op);
        out.op = op_new_binary(gcb, OP_AELEM, 0, av, op_scalar_context(gcb, v[3].op));
        break;
    }
    case RULE_subscripted__term_DEREF_ARROW_LBRACKET_expr_RBRACKET:
        out.op = ref_array_element(gcb, v[1].op, v[4].op);
        break;
    case RULE_subscripted__subscripted_LBRACKET_expr_RBRACKET:
        out.op = ref_array_element(gcb, v[1].op, v[3].op);
        break;
    case RULE_subscripted__scalar_var_LBRACE_expr_SEMI_RBRACE: {
        OP* hv = oopsHV(gcb, v[1].op);
        gcb->expect = XOPERATOR;
        out.op = op_new_binary(gcb, OP_HELEM, 0, hv, op_join_subscript(gcb, v[3].op));
        break;
    }
    case RULE_subscripted__term_DEREF_ARROW_LBRACE_expr_SEMI_RBRACE:
        out.op = ref_hash_element(gcb, v[1].op, v[4].op);
        break;
    case RULE_subscripted__subscripted_LBRACE_expr_SEMI_RBRACE:
        out.op = ref_hash_element(gcb, v[1].op, v[3].op);
        break;
    case RULE_subscripted__term_DEREF_ARROW_LPAREN_RPAREN:
    case RULE_subscripted__subscripted_LPAREN_RPAREN:
        out.op = ref_call(gcb, v[1].op, nullptr);
        break;
    case RULE_subscripted__term_DEREF_ARROW_LPAREN_expr_RPAREN:
        out.op = ref_call(gcb, v[1].op, v[4].op);
        break;
    case RULE_subscripted__subscripted_LPAREN_expr_RPAREN:
        out.op = ref_call(gcb, v[1].op, v[3].op);
        break;
    case RULE_term__term_ASSIGN_OP_term:
        out.op = op_new_assign(gcb, OPf_STACKED, v[1].op, v[2].ival, v[3].op);
        break;
    case RULE_term__term_MUL_OP_term:  // the left operand of x keeps its context
        if (v[2].ival == OP_REPEAT) {
            out.op = op_new_binary(gcb, OP_REPEAT, 0, v[1].op, op_scalar_context(gcb, v[3].op));
            break;
        }
        [[fallthrough]];
    case RULE_term__term_POW_OP_term:
    case RULE_term__term_ADD_OP_term:
    case RULE_term__term_SHIFT_OP_term:
    case RULE_term__term_REL_OP_term:
    case RULE_term__term_EQ_OP_term:
    case RULE_term__term_BIT_AND_OP_term:
    case RULE_term__term_BIT_OR_OP_term:
        out.op = scalar_binary(gcb, v[2].ival, v[1].op, v[3].op);
        break;
    case RULE_term__term_RANGE_OP_term: {
        OP* left = op_scalar_context(gcb, v[1].op);
        OP* right = op_scalar_context(gcb, v[3].op);
        out.op = op_new_range(gcb, v[2].ival, left, right);
        break;
    }
    case RULE_term__term_LOGICAL_AND_term:
        out.op = op_new_logical(gcb, OP_AND, 0, v[1].op, v[3].op);
        break;
    case RULE_term__term_LOGICAL_OR_term:
        out.op = op_new_logical(gcb, OP_OR, 0, v[1].op, v[3].op);
        break;
    case RULE_term__term_QUESTION_term_COLON_term:
        out.op = op_new_conditional(gcb, 0, v[1].op, v[3].op, v[5].op);
        break;
    case RULE_term__term_BIND_OP_term:
        out.op = op_new_binding(gcb, v[2].ival, v[1].op, v[3].op);
        break;
    case RULE_term__MINUS_term:
        out.op = op_new_unary(gcb, OP_NEGATE, 0, op_scalar_context(gcb, v[2].op));
        break;
    case RULE_term__PLUS_term:
        out.op = v[2].op;
        break;
    case RULE_term__BANG_term:
        out.op = op_new_unary(gcb, OP_NOT, 0, op_scalar_context(gcb, v[2].op));
        break;
    case RULE_term__TILDE_term:
        out.op = op_new_unary(gcb, OP_COMPLEMENT, 0, op_scalar_context(gcb, v[2].op));
        break;
    case RULE_term__REF_GEN_term:
        out.op = op_new_unary(gcb, OP_REFGEN, 0, op_lvalue_context(gcb, v[2].op, OP_REFGEN));
        break;
    case RULE_term__term_POST_INC:
        out.op = increment(gcb, OP_POSTINC, v[1].op);
        break;
    case RULE_term__term_POST_DEC:
        out.op = increment(gcb, OP_POSTDEC, v[1].op);
        break;
    case RULE_term__PRE_INC_term:
        out.op = increment(gcb, OP_PREINC, v[2].op);
        break;
    case RULE_term__PRE_DEC_term:
        out.op = increment(gcb, OP_PREDEC, v[2].op);
        break;
    case RULE_term__KW_LOCAL_term:
        out.op = op_apply_local(gcb, v[2].op, v[1].ival);
        break;
    case RULE_term__LPAREN_expr_RPAREN:
    case RULE_my_term__LPAREN_expr_RPAREN:
        out.op = op_mark_parens(gcb, v[2].op);
        break;
    case RULE_term__LPAREN_RPAREN:
    case RULE_my_term__LPAREN_RPAREN:
        out.op = op_mark_parens(gcb, op_new_stub(gcb));
        break;
    case RULE_term__LBRACKET_expr_RBRACKET:
        out.op = op_new_anon_list(gcb, v[2].op);
        break;
    case RULE_term__LBRACKET_RBRACKET:
        out.op = op_new_anon_list(gcb, nullptr);
        break;
    case RULE_term__ANON_HASH_OPEN_expr_SEMI_RBRACE:
        out.op = op_new_anon_hash(gcb, v[2].op);
        break;
    case RULE_term__ANON_HASH_OPEN_SEMI_RBRACE:
        out.op = op_new_anon_hash(gcb, nullptr);
        break;
    case RULE_term__KW_ANON_SUB_anon_sub_start_prototype_attribute_list_block:
        out.op = op_new_anon_sub(gcb, v[2].ival, v[3].op, v[4].op, v[5].op);
        break;
    case RULE_term__array_last_index:
        out.op = op_new_unary(gcb, OP_AV2ARYLEN, 0, op_ref_context_one(gcb, v[1].op, OP_AV2ARYLEN));
        break;
    case RULE_term__LPAREN_expr_RPAREN_LBRACKET_expr_RBRACKET:
        out.op = op_new_slice(gcb, 0, v[5].op, v[2].op);
        break;
    case RULE_term__LPAREN_RPAREN_LBRACKET_expr_RBRACKET:
        out.op = op_new_slice(gcb, 0, v[4].op, nullptr);
        break;
    case RULE_term__array_var_LBRACKET_expr_RBRACKET: {
        OP* mark = op_new_base(gcb, OP_PUSHMARK, 0);
        OP* keys = op_list_context(gcb, v[3].op);
        OP* av = op_ref_context_one(gcb, v[1].op, OP_ASLICE);
        out.op = op_list_prepend(gcb, OP_ASLICE, mark, op_new_list(gcb, OP_ASLICE, 0, keys, av));
        break;
    }
    case RULE_term__array_var_LBRACE_expr_SEMI_RBRACE: {
        OP* mark = op_new_base(gcb, OP_PUSHMARK, 0);
        OP* keys = op_list_context(gcb, v[3].op);
        OP* hv = op_ref_context_one(gcb, oopsHV(gcb, v[1].op), OP_HSLICE);
        out.op = op_list_prepend(gcb, OP_HSLICE, mark, op_new_list(gcb, OP_HSLICE, 0, keys, hv));
        gcb->expect = XOPERATOR;
        break;
    }
    case RULE_term__routine_ref:
        out.op = op_new_unary(gcb, OP_ENTERSUB, 0, op_scalar_context(gcb, v[1].op));
        break;
    case RULE_term__routine_ref_LPAREN_RPAREN:
        out.op = op_new_unary(gcb, OP_ENTERSUB, OPf_STACKED, op_scalar_context(gcb, v[1].op));
        break;
    case RULE_term__routine_ref_LPAREN_expr_RPAREN: {
        OP* cv = op_scalar_context(gcb, v[1].op);
        out.op = op_new_unary(gcb, OP_ENTERSUB, OPf_STACKED, op_list_append(gcb, OP_LIST, v[3].op, cv));
        break;
    }
    case RULE_term__SUB_CALL_MARK_BAREWORD_opt_list_expr: {
        OP* cv = op_scalar_context(gcb, v[2].op);
        out.op = op_new_unary(gcb, OP_ENTERSUB, OPf_STACKED, op_list_append(gcb, OP_LIST, v[3].op, cv));
        break;
    }
    case RULE_term__KW_DO_term:
        out.op = op_new_dofile(gcb, v[2].op);
        break;
    case RULE_term__KW_DO_block:
        out.op = op_new_unary(gcb, OP_NULL, OPf_SPECIAL, op_new_scope(gcb, v[2].op));
        break;
    case RULE_term__KW_DO_BAREWORD_LPAREN_RPAREN:
        out.op = do_sub_call(gcb, v[2].op, 2048, nullptr, false);
        break;
    case RULE_term__KW_DO_BAREWORD_LPAREN_expr_RPAREN:
        out.op = do_sub_call(gcb, v[2].op, 2048, v[4].op, true);
        break;
    case RULE_term__KW_DO_scalar_var_LPAREN_RPAREN:
        out.op = do_sub_call(gcb, v[2].op, 0, nullptr, false);
        break;
    case RULE_term__KW_DO_scalar_var_LPAREN_expr_RPAREN:
        out.op = do_sub_call(gcb, v[2].op, 0, v[4].op, false);
        break;
    case RULE_term__LOOP_EXIT:
        out.op = op_new_base(gcb, v[1].ival, OPf_SPECIAL);
        gcb->compile_hints |= HINT_BLOCK_SCOPE;
        break;
    case RULE_term__LOOP_EXIT_term:
        out.op = op_new_loop_exit(gcb, v[1].ival, v[2].op);
        break;
    case RULE_term__LOW_NOT_arg_expr:
        out.op = op_new_unary(gcb, OP_NOT, 0, op_scalar_context(gcb, v[2].op));
        break;
    case RULE_term__NAMED_UNARY:
    case RULE_term__FUNC_NOARGS:
    case RULE_term__FUNC_NOARGS_LPAREN_RPAREN:
        out.op = op_new_base(gcb, v[1].ival, 0);
        refuse_missing_operand(gcb, v[1].ival);
        break;
    case RULE_term__NAMED_UNARY_block:
    case RULE_term__NAMED_UNARY_term:
        out.op = op_new_unary(gcb, v[1].ival, 0, unary_operand(gcb, v[1].ival, v[2].op));
        break;
    case RULE_term__SUB_CALL_UNARY_term: {
        OP* cv = op_scalar_context(gcb, v[1].op);
        out.op = op_new_unary(gcb, OP_ENTERSUB, OPf_STACKED, op_list_append(gcb, OP_LIST, v[2].op, cv));
        break;
    }
    case RULE_term__SUB_CALL_NOARGS:
        out.op = op_new_unary(gcb, OP_ENTERSUB, OPf_STACKED, op_scalar_context(gcb, v[1].op));
        break;
    case RULE_term__FUNC_OPT_ARG_LPAREN_RPAREN:
        out.op = op_new_base(gcb, v[1].ival, OPf_SPECIAL);
        refuse_missing_operand(gcb, v[1].ival);
        break;
    case RULE_term__FUNC_OPT_ARG_LPAREN_expr_RPAREN:
        out.op = op_new_unary(gcb, v[1].ival, 0, unary_operand(gcb, v[1].ival, v[3].op));
        break;
    case RULE_term__PATTERN_OP_LPAREN_term_RPAREN:
        out.op = op_pattern_runtime(gcb, v[1].op, v[3].op, nullptr);
        break;
    case RULE_term__PATTERN_OP_LPAREN_term_COMMA_term_RPAREN:
        out.op = op_pattern_runtime(gcb, v[1].op, v[3].op, v[5].op);
        break;
    case RULE_my_attr_term__KW_MY_my_term_my_attr_list:
        out.op = op_declare_my_with_attrs(gcb, v[2].op, v[3].op);
        break;
    case RULE_my_attr_term__KW_MY_my_term:
        out.op = op_apply_local(gcb, v[2].op, v[1].ival);
        break;
    case RULE_opt_list_expr__empty:
    case RULE_opt_list_expr_comma__empty:
        out.op = nullptr;
        break;
    case RULE_opt_list_expr_comma__expr_COMMA:
        out.op = v[1].op;
        break;
    case RULE_my_scalar__scalar_var:
        gcb->declaring = 0;
        out.op = op_declare_my(gcb, v[1].op);
        break;
    case RULE_routine_ref__AMP_indirect_object:  // the "&" carries the flag word
        out.op = op_new_code_deref(gcb, v[1].ival, v[2].op);
        break;
    case RULE_scalar_var__DOLLAR_indirect_object:
        out.op = op_new_scalar_deref(gcb, v[2].op);
        break;
    case RULE_array_var__AT_indirect_object:
    case RULE_array_last_index__ARRAY_LAST_INDEX_indirect_object:
        out.op = op_new_array_deref(gcb, v[2].op);
        break;
    case RULE_hash_var__PERCENT_indirect_object:
        out.op = op_new_hash_deref(gcb, v[2].op);
        break;
    case RULE_glob_var__STAR_indirect_object:
        out.op = op_new_glob_deref(gcb, 0, v[2].op);
        break;
    case RULE_indirect_object__BAREWORD:
    case RULE_indirect_object__scalar_var:
        out.op = op_scalar_context(gcb, v[1].op);
        break;
    case RULE_indirect_object__block:
        out.op = op_new_scope(gcb, v[1].op);
        break;
    default:  // the rules that keep $1
        break;
    }
}

}  // namespace

int32_t grammar_parse(PERLGCB* gcb)
{
    auto* rec = static_cast<grammar_parse_record*>(pool_malloc(gcb, sizeof(grammar_parse_record)));
    rec->states = rec->first_states;
    rec->values = rec->first_values;
    rec->dropped = nullptr;
    rec->owned_top = 0;
    rec->running = 1;
    rec->failed = 0;
    rec->discarding = 0;
    rec->saved_debug = gcb->parse_debug;
    rec->saved_error_count = gcb->parse_error_count;
    rec->saved_error_flag = gcb->parse_error_flag;
    rec->saved_lookahead = gcb->parse_lookahead;
    rec->saved_rule_value = gcb->parse_rule_value;
    rec->saved_token_value = gcb->token_value;
    rec->op_mark = gcb->op_registry_top;
    rec->saved_op_floor = gcb->op_registry_floor;
    // A declaration belongs to the text being parsed: a parse starts with
    // none, and the one an enclosing parse was reading comes back with the
    // record, also when a jump (no memory midway through a my) ends this
    // parse before its rule could clear it.
    rec->saved_declaring = gcb->declaring;
    rec->saved_declaring_package = gcb->declaring_package;
    save_push_destructor(gcb, grammar_stack_free, rec);
    gcb->op_registry_floor = gcb->op_registry_top;
    gcb->declaring = 0;
    gcb->declaring_package = nullptr;

    gcb->parse_error_count = 0;
    gcb->parse_error_flag = 0;
    gcb->parse_lookahead = -1;

    // The first state on the record's own entries, which need no growth.
    rec->first_states[0] = 0;
    rec->first_values[0].op = nullptr;
    Stacks s{rec, 0, STACK_STEP};

    auto lookahead = [gcb] {
        if (gcb->parse_lookahead < 0) {
            int32_t token = yylex(gcb);
            gcb->parse_lookahead = token < 0 ? 0 : token;
        }
        return gcb->parse_lookahead;
    };
    for (;;) {
        int32_t value = 0;
        step_kind kind = table_step(s.rec->states[s.top], lookahead, &value, no_note{});
        if (kind == step_kind::SHIFT) {
            if (!push(gcb, s, value, gcb->token_value))
                return abandon(gcb, s);
            gcb->parse_lookahead = -1;
            if (gcb->parse_error_flag > 0)
                gcb->parse_error_flag--;
            continue;
        }
        if (kind == step_kind::ERROR) {
            // No shift and no reduction: a syntax error.
            int32_t token = gcb->parse_lookahead;
            if (gcb->parse_error_flag == 0) {
                compile_error(gcb, "syntax error");
                gcb->parse_error_count++;
            }
            if (gcb->parse_error_flag == 3) {
                // Still recovering: drop the token, unless it ends the input.
                if (token == 0)
                    return abandon(gcb, s);
                defer_value(gcb, s.rec, token_kind(token), gcb->token_value);
                gcb->parse_lookahead = -1;
                continue;
            }
            gcb->parse_error_flag = 3;
            // Unwind to the nearest state that shifts the error token.
            int32_t next = 0;
            for (;;) {
                if (token_entry(TABLES.states[s.rec->states[s.top]].shift_base, TOKEN_ERROR, &next, no_note{}))
                    break;
                if (s.top == 0)
                    return abandon(gcb, s);
                defer_value(gcb, s.rec, STATE_KINDS.kind[s.rec->states[s.top]], s.rec->values[s.top]);
                s.top--;
                s.rec->owned_top = s.top;
            }
            if (!push(gcb, s, next, gcb->token_value))
                return abandon(gcb, s);
            continue;
        }

        // Reduce by the rule: the action sees $1 .. $n through v.
        int32_t rule = value;
        rule_row rr = rule_of(rule, no_note{});
        int32_t len = rr.len;
        token_val* v = s.rec->values + (s.top - len);
        if (len > 0)
            gcb->parse_rule_value = v[1];
        else
            gcb->parse_rule_value.op = nullptr;
        // $1 .. $n are the action's from here: a jump out of it frees only
        // the entries below them.
        s.rec->owned_top = s.top - len;
        rule_action(gcb, rule, v);
        // An action may have run a nested parse, but that one has its own
        // stacks: ours are where they were.
        s.top -= len;
        int32_t lhs = rr.lhs;
        int32_t below = s.rec->states[s.top];
        if (accepts(below, lhs)) {
            if (!push(gcb, s, GRAM_FINAL_STATE, gcb->parse_rule_value))
                return abandon(gcb, s);
            if (lookahead() == 0) {
                free_dropped(gcb, s.rec);
                s.rec->running = 0;
                s.rec->failed = gcb->error_count != 0;
                return 0;
            }
            continue;
        }
        int32_t next = goto_state(lhs, below, no_note{});
        if (!push(gcb, s, next, gcb->parse_rule_value)) {
            discard_value(gcb, STATE_KINDS.kind[next], gcb->parse_rule_value);
            return abandon(gcb, s);
        }
    }
}
