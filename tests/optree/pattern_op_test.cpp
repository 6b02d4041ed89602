// Pattern ops at compile time: a constant pattern compiled at once, the
// run-time compile chain, split's white-space mode, the replacement of s///,
// the binding operators and the byte and UTF-8 tables of tr///.
#include <cstring>
#include <functional>

#include "optree/optree_fixture.h"
#include "optree/tree_shape.h"

#include "ds/src/prxhv.h"
#include "ds/src/prxre.h"

// The swash maker is replaced through the linker: it records what the
// UTF-8 transliteration hands over and gives a reference to an empty hash,
// as the "utf8" package's method would give a swash.
namespace {
namespace swashes {
// Each call overwrites the description, bits and none value, so they describe the last call alone.
// A test sets calls to 0 before a case; a count of 1 afterwards shows that the recorded values
// belong to that case.
std::string description;
int32_t bits = 0;
int32_t none = 0;
int32_t calls = 0;
}  // namespace swashes
}  // namespace

// The symbol spells out the parameter types of swash_new in mangled form. If that signature
// changes, this name has to change with it, or the replacement no longer matches the function it
// stands in for.
extern "C" SV* __wrap__Z9swash_newP7PERLGCBPKcS2_P2SVii(PERLGCB* gcb, const char* pkg, const char* name, SV* listsv,
                                                        int32_t minbits, int32_t none)
{
    uint64_t len = 0;
    const char* p = sv_text(gcb, listsv, &len);
    // Package, name and text are joined with bars so that one comparison covers all three. An
    // empty name shows up as two bars in a row.
    swashes::description = std::string(pkg) + "|" + name + "|" + std::string(p, len);
    swashes::bits = minbits;
    swashes::none = none;
    swashes::calls++;
    // The hash starts empty, so a FINAL entry found in it later was stored by the code under test.
    return sv_new_reference_adopting(gcb, as_sv(hv_new_empty(gcb)));
}

namespace {

using optree::exec_order;
using optree::shape;

class PatternOp : public optree::Trees {
public:
    // A match op compiled from a constant text.
    OP* match(const char* text)
    {
        // A constant text is compiled at once, so the op comes back without a regcomp kid. That is
        // why the shapes of the binding test show the subject as the only kid of such a match.
        return op_pattern_runtime(gcb, op_new_pattern(gcb, OP_MATCH, 0), kstr(text), nullptr);
    }
    static std::string text_of(re_compiled* rx) { return std::string(rx->pattern_text, rx->pattern_length); }
};

TEST_F(PatternOp, ConstantQrIsCompiledWithItsFlagsAndListedInItsPackage)
{
    OP* o = op_new_pattern(gcb, OP_QR, 0);
    op_pattern* pm = op_as_pattern(o);
    // Set before op_pattern_runtime, which compiles the constant at once with the flags it finds
    // on the op; a flag added after the call would come too late for the compiled pattern.
    pm->op_pmflags |= PMf_FOLD;
    EXPECT_EQ(op_pattern_runtime(gcb, o, kstr("abc"), nullptr), o);
    ASSERT_NE(pm->op_pmregexp, nullptr);
    EXPECT_EQ(text_of(pm->op_pmregexp), "abc");
    EXPECT_TRUE(pm->op_pmregexp->analysis_flags & PMf_FOLD);
    EXPECT_EQ(pm->op_pmflags, PMf_FOLD);
    EXPECT_FALSE(op_has_kids(o)) << "no run-time chain";
    EXPECT_TRUE(gcb->compile_hints & HINT_BLOCK_SCOPE);
    EXPECT_EQ(hv_body(gcb->main_stash)->pmroot, o);
    EXPECT_EQ(shape(gcb, o), "qr");
    // Freeing the op must also take it off the package's list, or pmroot would go on pointing at
    // released memory.
    op_free_tree(gcb, o);
    EXPECT_EQ(hv_body(gcb->main_stash)->pmroot, nullptr);
}

TEST_F(PatternOp, HintsOfTheBuildGoIntoThePermanentFlags)
{
    // The hints in force when the op is built seed both op_pmpermflags and op_pmflags with the
    // same value. The transliteration is the one type in the table that does not join the
    // package's list of patterns.
    struct Case {
        uint32_t hints;
        int32_t type;
        uint16_t flags;
        bool listed;
    } cases[] = {
        {0, OP_MATCH, 0, true},
        {HINT_RE_TAINT, OP_SUBST, PMf_RETAINT, true},
        {HINT_LOCALE, OP_MATCH, PMf_LOCALE, true},
        {HINT_LOCALE | HINT_RE_TAINT, OP_TRANS, PMf_LOCALE | 0x0001, false},
    };
    for (const Case& c : cases) {
        gcb->compile_hints = c.hints;
        // Cleared for each row so that the comparison with pmroot below shows what this build did,
        // not what the row before left there.
        hv_body(gcb->main_stash)->pmroot = nullptr;
        // One argument carries two bytes: the low one becomes op_flags and the next one
        // op_private, so 0x40 << 8 is read back as an op_private of 0x40.
        OP* o = op_new_pattern(gcb, c.type, OPf_SPECIAL | (0x40 << 8));
        op_pattern* pm = op_as_pattern(o);
        EXPECT_EQ(pm->op_pmpermflags, c.flags) << c.hints;
        EXPECT_EQ(pm->op_pmflags, c.flags) << c.hints;
        EXPECT_EQ(o->op_flags, OPf_SPECIAL);
        EXPECT_EQ(o->op_private, 0x40);
        EXPECT_EQ(o->op_next, nullptr);
        EXPECT_EQ(hv_body(gcb->main_stash)->pmroot == o, c.listed) << c.type;
        if (!c.listed)
            pool_free(gcb, o);
    }
}

TEST_F(PatternOp, Utf8PatternTextUnlessTheStatementHasTheByteHint)
{
    // The value's own UTF-8 flag counts unless the current statement carries HINT_BYTES. HINT_UTF8
    // among the compile hints outranks both: the last row has an unflagged text and HINT_BYTES,
    // and still ends with PMdf_UTF8.
    struct Case {
        bool utf8_value;
        uint32_t hints;
        uint8_t statement_private;
        uint8_t dynflags;
    } cases[] = {
        {false, 0, 0, 0},
        {true, 0, 0, PMdf_UTF8},
        {true, 0, HINT_BYTES, 0},
        {false, HINT_UTF8, HINT_BYTES, PMdf_UTF8},
    };
    for (const Case& c : cases) {
        gcb->compile_hints = c.hints;
        compile_cop.op.op_private = c.statement_private;
        // These two bytes are the UTF-8 encoding of U+0100; without the flag they are just two
        // separate bytes, so the flag alone tells the first two rows apart.
        OP* text = kstr("\xc4\x80");
        if (c.utf8_value)
            op_value_sv(text)->flags |= SVf_UTF8;
        OP* o = op_pattern_runtime(gcb, op_new_pattern(gcb, OP_MATCH, 0), text, nullptr);
        EXPECT_EQ(op_as_pattern(o)->op_pmdynflags, c.dynflags) << c.utf8_value << " " << c.hints;
        op_free_tree(gcb, o);
    }
}

// split's first operand is " " alone: then the pattern is \s+ and leading
// white space is skipped. An empty text or several blanks are patterns of
// their own, and only a compiled text of exactly \s+ is the white-space case.
TEST_F(PatternOp, SplitWhiteSpaceModeTakesExactlyOneBlank)
{
    struct Case {
        bool split_operand;
        const char* text;
        uint16_t flags;
        const char* compiled;
    } cases[] = {
        {true, " ", PMf_SKIPWHITE | PMf_WHITE, "\\s+"},
        {true, "", 0, ""},
        {true, "   ", 0, "   "},
        {true, " x", 0, " x"},
        {false, " ", 0, " "},
        {false, "\\s+", PMf_WHITE, "\\s+"},
        {false, "\\s+ ", 0, "\\s+ "},
        {false, "\\s", 0, "\\s"},
    };
    for (const Case& c : cases) {
        // OPf_SPECIAL tells op_pattern_runtime that the text is split's operand. Without it a
        // single blank stays a literal pattern with no flags, and a written \s+ gets PMf_WHITE but
        // not PMf_SKIPWHITE.
        OP* o = op_new_pattern(gcb, OP_MATCH, c.split_operand ? OPf_SPECIAL : 0);
        op_pattern_runtime(gcb, o, kstr(c.text), nullptr);
        op_pattern* pm = op_as_pattern(o);
        EXPECT_EQ(pm->op_pmflags, c.flags) << "'" << c.text << "'";
        ASSERT_NE(pm->op_pmregexp, nullptr);
        EXPECT_EQ(text_of(pm->op_pmregexp), c.compiled);
        op_free_tree(gcb, o);
    }
}

TEST_F(PatternOp, RunTimePatternGetsACompileChain)
{
    // Without HINT_RE_EVAL a regcreset is put around the pattern operand. With the hint it is left
    // out and regcomp is marked OPf_SPECIAL, and PMf_KEEP then adds a regcmaybe in its place. In
    // the tree these ops are parents of the operand, yet in execution order they come before it,
    // so they act before the pattern text is computed.
    struct Case {
        uint32_t hints;
        uint16_t pmflags;
        const char* shape;
        const char* order;
        bool special;
    } cases[] = {
        {0, 0, "match(regcomp(regcreset(rv2sv(gv))))", "regcreset gv rv2sv regcomp match", false},
        {0, PMf_KEEP, "match(regcomp(regcreset(rv2sv(gv))))", "regcreset gv rv2sv regcomp match", false},
        {HINT_RE_EVAL, 0, "match(regcomp(rv2sv(gv)))", "gv rv2sv regcomp match", true},
        {HINT_RE_EVAL, PMf_KEEP, "match(regcomp(regcmaybe(rv2sv(gv))))", "regcmaybe gv rv2sv regcomp match", true},
    };
    for (const Case& c : cases) {
        gcb->compile_hints = c.hints;
        OP* o = op_new_pattern(gcb, OP_MATCH, 0);
        // PMf_KEEP has to be on the op before op_pattern_runtime runs, since it helps to choose
        // the chain that is built there.
        op_as_pattern(o)->op_pmflags |= c.pmflags;
        op_pattern_runtime(gcb, o, scalar_var("re"), nullptr);
        EXPECT_EQ(shape(gcb, o), c.shape);
        EXPECT_EQ(op_as_pattern(o)->op_pmregexp, nullptr);
        OP* rcomp = op_first_kid(o);
        // The regcomp op leads back to the match it serves.
        EXPECT_EQ(op_other_op(rcomp), o);
        EXPECT_EQ(rcomp->op_private, 1);
        EXPECT_EQ((rcomp->op_flags & OPf_SPECIAL) != 0, c.special);
        EXPECT_EQ(op_want(rcomp), OPf_WANT_SCALAR);
        // Linking gives the first op to run, not the root; the walk from there ends with the match
        // itself, the last word of each expected order.
        EXPECT_EQ(exec_order(gcb, op_link_exec_order(gcb, o), o), c.order);
        op_free_tree(gcb, o);
    }
    // Under `use utf8` every text the op compiles is UTF-8, whatever its
    // value says.
    gcb->compile_hints = HINT_UTF8;
    // The pattern text is not known until run time, so what the hint says about it has to be kept
    // as flags on the op.
    OP* o = op_pattern_runtime(gcb, op_new_pattern(gcb, OP_MATCH, 0), scalar_var("re"), nullptr);
    EXPECT_EQ(op_as_pattern(o)->op_pmdynflags, PMdf_UTF8 | PMdf_UTF8_SOURCE);
    op_free_tree(gcb, o);
}

TEST_F(PatternOp, ReplacementIsConstantOrRunsThroughSubstcont)
{
    // A replacement whose value cannot change between matches is PMf_CONST and stays a kid of
    // subst; this includes $y, a plain variable. One that reads match variables such as $1, $& or
    // @-, or that is evaluated, runs through substcont for each match instead. With a run-time
    // pattern, $y is only PMf_MAYBE_CONST and also gets a substcont, while a literal text stays
    // PMf_CONST.
    struct Case {
        const char* what;
        bool runtime_pattern;
        uint16_t eval;
        // A builder and not a finished tree: each row's ops are made when its turn comes, and they
        // are freed together with the subst op at the end of the loop body.
        std::function<OP*(PatternOp*)> repl;
        uint16_t flags;  // CONST and MAYBE_CONST as set
        const char* shape;
        const char* repl_order;  // from REPL_START; empty without substcont
    } cases[] = {
        {"s/x/abc/", false, 0, [](PatternOp* t) { return t->kstr("abc"); }, PMf_CONST, "subst(const)", ""},
        {"s/x/$1/", false, 0, [](PatternOp* t) { return t->scalar_var("1"); }, 0, "subst", "gv rv2sv substcont"},
        {"s/x/$&/", false, 0, [](PatternOp* t) { return t->scalar_var("&"); }, 0, "subst", "gv rv2sv substcont"},
        {"s/x/@-/", false, 0, [](PatternOp* t) { return t->array_var("-"); }, 0, "subst", "gv rv2av substcont"},
        {"s/x/@+/", false, 0, [](PatternOp* t) { return t->array_var("+"); }, 0, "subst", "gv rv2av substcont"},
        {"s/x/$y/", false, 0, [](PatternOp* t) { return t->scalar_var("y"); }, PMf_CONST, "subst(rv2sv(gv))", ""},
        {"s/$p/$y/", true, 0, [](PatternOp* t) { return t->scalar_var("y"); }, PMf_MAYBE_CONST,
         "subst(regcomp(regcreset(rv2sv(gv))))", "gv rv2sv substcont"},
        {"s/$p/abc/", true, 0, [](PatternOp* t) { return t->kstr("abc"); }, PMf_CONST,
         "subst(const regcomp(regcreset(rv2sv(gv))))", ""},
        {"s/x/&f . 'a'/", false, 0,
         [](PatternOp* t) {
             // The rv2cv is what rules out a constant replacement, even though it sits below the
             // concat and no match variable is used: the code could give another value each time.
             OP* code = op_new_unary(t->interp(), OP_RV2CV, 0, t->gvop("f"));
             return op_new_binary(t->interp(), OP_CONCAT, 0, code, t->kstr("a"));
         },
         0, "subst", "gv rv2cv const concat substcont"},
        {"s/x/abc/e", false, PMf_EVAL, [](PatternOp* t) { return t->kstr("abc"); }, 0, "subst", "const substcont"},
    };
    for (const Case& c : cases) {
        OP* o = op_new_pattern(gcb, OP_SUBST, 0);
        op_pattern* pm = op_as_pattern(o);
        pm->op_pmflags |= c.eval;
        op_pattern_runtime(gcb, o, c.runtime_pattern ? scalar_var("p") : kstr("x"), c.repl(this));
        EXPECT_EQ(pm->op_pmflags & (PMf_CONST | PMf_MAYBE_CONST), c.flags) << c.what;
        // The outcome is written to the permanent flags as well as the working ones, so the two
        // must agree.
        EXPECT_EQ(pm->op_pmpermflags & (PMf_CONST | PMf_MAYBE_CONST), c.flags) << c.what;
        EXPECT_EQ(shape(gcb, o), c.shape) << c.what;
        // A replacement that runs through substcont hangs from op_pmreplroot and not from the kid
        // list, which is why the shape of such a row does not show it.
        if (*c.repl_order) {
            OP* cont = pm->op_pmreplroot;
            ASSERT_NE(cont, nullptr) << c.what;
            EXPECT_EQ(cont->op_type, OP_SUBSTCONT);
            EXPECT_EQ(op_other_op(cont), o);
            // The null op_next ends the walk from op_pmreplstart, so the order compared below
            // stops at substcont and does not run on into the subst op.
            EXPECT_EQ(cont->op_next, nullptr);
            EXPECT_EQ(exec_order(gcb, pm->op_pmreplstart), c.repl_order) << c.what;
        } else {
            EXPECT_EQ(pm->op_pmreplroot, nullptr) << c.what;
        }
        op_free_tree(gcb, o);
    }
}

TEST_F(PatternOp, EvaluatedReplacementMovesTheStatementLineToTheEndOfTheConstruct)
{
    compile_cop.cop_line = 3;
    gcb->multi_end_line = 5;
    OP* o = op_new_pattern(gcb, OP_SUBST, 0);
    // PMf_EVAL must be on the op before the call: it is what makes op_pattern_runtime move the
    // line of the current statement from 3 to multi_end_line, here 5.
    op_as_pattern(o)->op_pmflags |= PMf_EVAL;
    op_pattern_runtime(gcb, o, kstr("x"), kstr("1"));
    EXPECT_EQ(compile_cop.cop_line, 5);
    op_free_tree(gcb, o);
}

TEST_F(PatternOp, BindingPutsTheSubjectFirst)
{
    // The subject becomes the first kid, ahead of a regcomp chain or a constant replacement. A
    // right side that is not a pattern op, such as $re, is first wrapped in a new match with a
    // run-time chain of its own.
    struct Case {
        const char* what;
        int32_t type;
        std::function<OP*(PatternOp*)> right;
        const char* shape;
        bool subject_modified;
    } cases[] = {
        {"$x =~ /y/", OP_MATCH, [](PatternOp* t) { return t->match("y"); }, "match(rv2sv(gv))", false},
        {"$x !~ /y/", OP_NOT, [](PatternOp* t) { return t->match("y"); }, "not(match(rv2sv(gv)))", false},
        {"$x =~ $re", OP_MATCH, [](PatternOp* t) { return t->scalar_var("re"); },
         "match(rv2sv(gv) regcomp(regcreset(rv2sv(gv))))", false},
        {"$x =~ s/a/b/", OP_MATCH,
         [](PatternOp* t) {
             return op_pattern_runtime(t->interp(), op_new_pattern(t->interp(), OP_SUBST, 0), t->kstr("a"), t->kstr("b"));
         },
         "subst(rv2sv(gv) const)", true},
    };
    for (const Case& c : cases) {
        OP* o = op_new_binding(gcb, c.type, scalar_var("x"), c.right(this));
        EXPECT_EQ(shape(gcb, o), c.shape) << c.what;
        // For !~ the result is a not op with the match below it, so the checks step down one
        // level; for =~ the result is the pattern op itself.
        OP* pm = c.type == OP_NOT ? op_first_kid(o) : o;
        // OPf_STACKED says that the subject comes from the stack; without it the op would work on
        // $_.
        EXPECT_TRUE(pm->op_flags & OPf_STACKED) << c.what;
        // Only the substitution writes to its subject, so OPf_MOD is expected in that row alone.
        EXPECT_EQ((op_first_kid(pm)->op_flags & OPf_MOD) != 0, c.subject_modified) << c.what;
        op_free_tree(gcb, o);
    }
    EXPECT_EQ(warnings(), "");
}

TEST_F(PatternOp, BindingAnAggregateWarnsOnce)
{
    warnings_on();
    // The left side chooses between @array and %hash in the message, which are fixed words and not
    // the variable's name. The right side chooses the operator, and a plain $re is reported as a
    // pattern match because it is turned into one.
    struct Case {
        std::function<OP*(PatternOp*)> left;
        std::function<OP*(PatternOp*)> right;
        const char* warning;
    } cases[] = {
        {[](PatternOp* t) { return t->array_var("a"); }, [](PatternOp* t) { return t->match("x"); },
         "Applying pattern match (m//) to @array will act on scalar(@array).\n"},
        {[](PatternOp* t) { return t->array_var("a"); }, [](PatternOp* t) { return t->scalar_var("re"); },
         "Applying pattern match (m//) to @array will act on scalar(@array).\n"},
        {[](PatternOp* t) { return t->hash_var("h"); },
         [](PatternOp* t) {
             return op_pattern_runtime(t->interp(), op_new_pattern(t->interp(), OP_SUBST, 0), t->kstr("a"), t->kstr("b"));
         },
         "Applying substitution (s///) to %hash will act on scalar(%hash).\n"},
    };
    for (const Case& c : cases) {
        // Warnings of earlier rows stay in the buffer, so only the part written after this mark is
        // compared. Equality with a single line also shows that the warning was given once.
        uint32_t before = gcb->err.len;
        OP* o = op_new_binding(gcb, OP_MATCH, c.left(this), c.right(this));
        bool error = false;
        EXPECT_EQ(hostsim::Host::decode_lines(std::string(gcb->err.buf + before, gcb->err.len - before), &error),
                  c.warning);
        op_free_tree(gcb, o);
    }
}

// tr/// with byte texts: one table entry per byte, -1 untouched, -2 deleted.
class Trans : public PatternOp {
public:
    OP* tr(const std::string& from, const std::string& to, uint8_t flags)
    {
        // One int16_t for each of the 256 byte values; a plain byte would have no room for -1 and
        // -2 beside 0 to 255. The contents are left unset here, since op_pattern_runtime fills the
        // table.
        int16_t* table = static_cast<int16_t*>(pool_malloc(gcb, 256 * sizeof(int16_t)));
        OP* o = op_new_string(gcb, OP_TRANS, 0, reinterpret_cast<char*>(table));
        // The modifier bits must be in place before op_pattern_runtime reads them to build the
        // table.
        o->op_private = flags;
        OP* t = op_new_value(gcb, OP_CONST, 0, sv_new_from_bytes(gcb, from.data(), from.size()));
        OP* r = op_new_value(gcb, OP_CONST, 0, sv_new_from_bytes(gcb, to.data(), to.size()));
        // Transliterations take the same entry point as patterns, but the two texts are used up in
        // building the table and do not stay on the op as kids.
        return op_pattern_runtime(gcb, o, t, r);
    }
    // The unsigned parameter matters for high bytes: 0xe9 selects entry 233, where a signed char
    // would give a negative index.
    static int16_t at(OP* o, uint8_t c) { return reinterpret_cast<int16_t*>(op_string_pv(o))[c]; }
};

TEST_F(Trans, ByteTables)
{
    // The op_private bits for the modifiers /s, /d and /c.
    constexpr uint8_t S = 0x08, D = 0x10, C = 0x20;
    // A to-text that is too short repeats its last character, so tr/abc/xy/ sends c to y; with /d
    // the leftover c becomes -2. In a repeated from-character the first one counts: tr/aba/xyz/
    // sends a to x, not z. With /c the bytes outside the from-text are numbered in order:
    // tr/ab/xy/cd gives 0 to x, 1 to y, 2 and on deleted, and b itself untouched.
    struct Case {
        const char* what;
        std::string from, to;
        uint8_t flags;
        // 0x04 appears where an empty to-text makes the result identical and no modifier is given.
        // 0x40 appears where a character maps to one with a longer UTF-8 form, as a to 0xe9, but
        // not the other way round.
        uint8_t privs;  // PRIVATE after
        std::vector<std::pair<uint8_t, int16_t>> entries;
    } cases[] = {
        {"tr/abc//", "abc", "", 0, 0x04, {{'a', 'a'}, {'c', 'c'}, {'d', -1}}},
        {"tr/abc//s", "abc", "", S, S, {{'a', 'a'}, {'d', -1}}},
        {"tr/abc//d", "abc", "", D, D, {{'a', -2}, {'c', -2}, {'d', -1}}},
        {"tr/abc/xy/", "abc", "xy", 0, 0, {{'a', 'x'}, {'b', 'y'}, {'c', 'y'}}},
        {"tr/abc/xy/d", "abc", "xy", D, D, {{'a', 'x'}, {'b', 'y'}, {'c', -2}}},
        {"tr/aba/xyz/", "aba", "xyz", 0, 0, {{'a', 'x'}, {'b', 'y'}}},
        {"tr/a//c", "a", "", C, C, {{'a', -1}, {0, 0}, {'b', 'b'}, {255, 255}}},
        {"tr/ab/x/c", "ab", "x", C, C, {{0, 'x'}, {'a', -1}, {'c', 'x'}, {255, 'x'}}},
        {"tr/ab/xy/cd", "ab", "xy", C | D, C | D, {{0, 'x'}, {1, 'y'}, {2, -2}, {'b', -1}}},
        {"tr/a/\\xe9/", "a", "\xe9", 0, 0x40, {{'a', 0xe9}}},
        {"tr/\\xe9/a/", "\xe9", "a", 0, 0, {{0xe9, 'a'}}},
        {"tr/\\x80//c", "\x80", "\xe9", C, C | 0x40, {{0, 0xe9}, {0x80, -1}, {0x81, 0xe9}}},
    };
    for (const Case& c : cases) {
        // Building the op sets HINT_BLOCK_SCOPE; if the hints were not cleared, the bit left by an
        // earlier row would satisfy the check below.
        gcb->compile_hints = 0;
        OP* o = tr(c.from, c.to, c.flags);
        EXPECT_EQ(o->op_type, OP_TRANS);
        EXPECT_EQ(o->op_private, c.privs) << c.what;
        // Each row samples the bytes that show its rule and does not compare the whole table.
        for (auto [byte, value] : c.entries)
            EXPECT_EQ(at(o, byte), value) << c.what << " byte " << int(byte);
        EXPECT_TRUE(gcb->compile_hints & HINT_BLOCK_SCOPE);
        EXPECT_FALSE(op_has_kids(o));
        op_free_tree(gcb, o);
    }
}

TEST_F(Trans, BindingAnIdenticalTransliterationLeavesTheSubjectUnmodified)
{
    // An empty to-text maps a to itself, so the op only counts characters and the subject need not
    // be modifiable. Mapping a to b does write to it.
    struct Case {
        std::string to;
        bool modified;
    } cases[] = {{"", false}, {"b", true}};
    for (const Case& c : cases) {
        OP* o = op_new_binding(gcb, OP_MATCH, scalar_var("x"), tr("a", c.to, 0));
        // Unlike a match, a trans op does not take the subject as a kid. The two become siblings
        // under a null op, so OPf_STACKED is checked on both the null op and the trans.
        EXPECT_EQ(shape(gcb, o), "null(rv2sv(gv) trans)");
        EXPECT_TRUE(o->op_flags & OPf_STACKED);
        EXPECT_TRUE(op_first_kid(o)->op_sibling->op_flags & OPf_STACKED);
        EXPECT_EQ((op_first_kid(o)->op_flags & OPf_MOD) != 0, c.modified) << c.to;
        op_free_tree(gcb, o);
    }
}

// tr/// with a UTF-8 text on either side: the swash description of ranges
// and targets, the bit width, the none value, the FINAL entry, and the
// complement built from the from-text's characters sorted by code point.
TEST_F(Trans, Utf8Tables)
{
    constexpr uint8_t S = 0x08, D = 0x10, C = 0x20;
    // The byte 0xFF never occurs in well-formed UTF-8, so it cannot be mistaken for part of a
    // character.
    const std::string range = "\xFF";  // the lexer's range marker
    struct Case {
        const char* what;
        std::string from, to;
        bool from_utf8, to_utf8;
        uint8_t flags;
        uint8_t privs;
        // Each line is first character, last character and target in hex, separated by tabs; the
        // last is empty for a single character. XXXX marks those left without a target of their
        // own. For a complement the gaps are listed: with b and 0100 to 01ff excluded they are
        // 0000 to 0061, 0063 to 00ff and 0200 upward. Character 0000 takes the one target X, so
        // the first gap is split after it.
        const char* lines;  // after "utf8||# comment\n"
        // The none value is one more than the highest target, and the width is what holds it:
        // target 0x61 gives 0x62 in 8 bits, target 0x100 gives 0x101 in 16.
        int32_t bits, none;
        // FINAL is the last target, used for characters beyond the end of the to-text. It is
        // expected where such characters exist and /d is absent: mapping 0100 to 0102 onto a gives
        // 0x61, while the same row with /d has none.
        int64_t final;  // -1: no FINAL entry
    } cases[] = {
        {"tr/\\x{100}/a/", "\xC4\x80", "a", true, false, 0, 0x01, "0100\t\t0061\n", 8, 0x62, -1},
        {"tr/\\x{100}-\\x{102}/a/", "\xC4\x80" + range + "\xC4\x82", "a", true, false, 0, 0x01,
         "0100\t\t0061\n0101\t0102\tXXXX\n", 8, 0x62, 0x61},
        {"tr/\\x{100}-\\x{102}/a/d", "\xC4\x80" + range + "\xC4\x82", "a", true, false, D, 0x01 | D,
         "0100\t\t0061\n0101\t0102\tXXXX\n", 8, 0x62, -1},
        {"tr/\\x{100}//", "\xC4\x80", "", true, false, 0, 0x01 | 0x04, "0100\t\t0100\n", 16, 0x101, -1},
        {"tr/\\x{100}//s", "\xC4\x80", "", true, false, S, 0x01 | S, "0100\t\t0100\n", 16, 0x101, -1},
        {"tr/a/\\x{100}/", "a", "\xC4\x80", false, true, 0, 0x02 | 0x40, "0061\t\t0100\n", 16, 0x101, -1},
        {"tr/\\xe9/\\x{100}/", "\xe9", "\xC4\x80", false, true, 0, 0x02, "00e9\t\t0100\n", 16, 0x101, -1},
        // The complement of "\x{100}a": the ranges around both characters,
        // whatever their written order, so "a" is not translated.
        {"tr/\\x{100}a/X/c", "\xC4\x80" "a", "X", true, false, C, 0x01 | C,
         "0000\t\t0058\n0001\t0060\tXXXX\n0062\t00ff\tXXXX\n0101\t7fffffff\tXXXX\n", 8, 0x59, 0x58},
        {"tr/a\\x{100}/X/c", "a\xC4\x80", "X", true, false, C, 0x01 | C,
         "0000\t\t0058\n0001\t0060\tXXXX\n0062\t00ff\tXXXX\n0101\t7fffffff\tXXXX\n", 8, 0x59, 0x58},
        {"tr/\\x{100}-\\x{1ff}b/X/cd", "\xC4\x80" + range + "\xC7\xBF" "b", "X", true, false, C | D, 0x01 | C | D,
         "0000\t\t0058\n0001\t0061\tXXXX\n0063\t00ff\tXXXX\n0200\t7fffffff\tXXXX\n", 8, 0x59, -1},
    };
    for (const Case& c : cases) {
        swashes::calls = 0;
        // The steps of tr() are repeated here because the UTF-8 flags must be on both values
        // before op_pattern_runtime sees them, and tr() makes its values itself.
        int16_t* table = static_cast<int16_t*>(pool_malloc(gcb, 256 * sizeof(int16_t)));
        OP* o = op_new_string(gcb, OP_TRANS, 0, reinterpret_cast<char*>(table));
        o->op_private = c.flags;
        SV* t = sv_new_from_bytes(gcb, c.from.data(), c.from.size());
        SV* r = sv_new_from_bytes(gcb, c.to.data(), c.to.size());
        if (c.from_utf8)
            t->flags |= SVf_UTF8;
        if (c.to_utf8)
            r->flags |= SVf_UTF8;
        o = op_pattern_runtime(gcb, o, op_new_value(gcb, OP_CONST, 0, t), op_new_value(gcb, OP_CONST, 0, r));
        // This check has to stop the test: without a swash the op's pointer would still be the
        // byte table, and the cast below would read table entries as an SV.
        ASSERT_EQ(swashes::calls, 1) << c.what;
        EXPECT_EQ(swashes::description, std::string("utf8||# comment\n") + c.lines) << c.what;
        EXPECT_EQ(swashes::bits, c.bits) << c.what;
        EXPECT_EQ(swashes::none, c.none) << c.what;
        EXPECT_EQ(o->op_private, c.privs) << c.what;
        // For UTF-8 texts the pointer that held the byte table now holds the reference returned by
        // the swash maker.
        SV* swash = reinterpret_cast<SV*>(op_string_pv(o));
        // The last argument asks for a look-up without creating the entry, so a missing FINAL
        // gives null and is compared as -1.
        SV** final = hv_fetch_str(gcb, sv_as<HV>(sv_rv(swash)), "FINAL", 5, 0);
        EXPECT_EQ(final ? sv_to_int(gcb, *final) : -1, c.final) << c.what;
        op_free_tree(gcb, o);
    }
    // Checked after the loop, so it covers all the complement rows together.
    EXPECT_EQ(host->messages.size(), 0u) << "the complement is sorted here, not by the host";
}

}  // namespace
