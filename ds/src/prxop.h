// Op records and the five parallel op tables: the record shapes with their
// flag bits, the op types, and the constant tables that every interpreter
// copies into its table block.
#pragma once

#include <cstdint>

#include "prx.h"
#include "prxpool.h"

// ---- op records -----------------------------------------------------------
//
// Every shape begins with the base fields (an OP); the longer shapes add
// theirs behind it. All records come zero-filled from the interpreter's pool.

struct OP {
    OP* op_next;           // next op in execution order; a leaf points to itself
    OP* op_sibling;        // next kid of the same parent
    op_run_fn op_ppaddr;   // run-time function of op_type
    uint32_t op_targ;      // pad slot of the target (other uses by type)
    uint16_t op_type;      // row of the op tables; 0 the null op
    uint16_t op_seq;       // peephole order; 65535 never freed
    uint8_t op_flags;      // OPf_* bits
    uint8_t op_private;    // per-type bits
    uint8_t op_static;     // nonzero: the op is never freed (it lives outside any tree)
    uint8_t op_kid_refd;   // nonzero: the first kid is in reference context for this op's type
    uint32_t op_reg;       // 1 + the op's entry in the op registry; 0 none
};
using op_base = OP;

// Runs the op o: its run-time function, which may run any program code, and
// returns the next op. Every place that runs an op runs it through here,
// the one source of "may run program code" in the effect marks.
[[gnu::always_inline]] inline OP* op_run(PERLGCB* gcb, OP* o) { return o->op_ppaddr(gcb); }  // [runs]

struct op_pad {
    OP op;
    uint32_t op_padix;     // pad slot holding the op's value
};

struct op_unary {
    OP op;
    OP* op_first;
};

struct op_binary {
    OP op;
    OP* op_first;
    OP* op_last;
};

struct op_logical {
    OP op;
    OP* op_first;
    OP* op_other;          // first op of the branch taken when the condition decides so
};
// The ops whose op_other branch the op-tree dump shows, as case labels
// (OP_CASE): the peephole pass walks these branches, and those of the
// logical assignments as well.
#define OP_OTHER_BRANCH_OPS(X) X(GREPWHILE) X(MAPWHILE) X(RANGE) X(AND) X(OR) X(COND_EXPR)
#define OP_CASE(name) case OP_##name:

struct op_list {
    OP op;
    OP* op_first;
    OP* op_last;
};

struct op_value {
    OP op;
    SV* op_sv;             // one reference held by the op
};

struct op_string {
    OP op;
    char* op_pv;           // pool string owned by the op (a value on a UTF-8 trans op)
};

struct op_loop {
    OP op;
    OP* op_first;
    OP* op_last;
    OP* op_redoop;
    OP* op_nextop;
    OP* op_lastop;
};

struct op_pattern {
    OP op;
    OP* op_first;
    OP* op_last;
    OP* op_pmreplroot;     // replacement tree of subst; split's target glob on pushre
    OP* op_pmreplstart;    // first op of the replacement, not owned
    op_pattern* op_pmnext; // next pattern op of the same package
    re_compiled* op_pmregexp;  // released through the interpreter's regex free hook
    uint16_t op_pmflags;
    uint16_t op_pmpermflags;
    uint8_t op_pmdynflags; // PMdf_* bits
    HV* op_pmstash;        // the package whose pattern list holds the op, not counted; null when unlisted
};

// Pattern-op flag bits (PMFLAGS and PM_PERMFLAGS) beside the modifier bits
// of the pattern engine's flag word (PMf_KEEP .. PMf_EXTENDED).
enum : uint16_t {
    PMf_RETAINT = 0x0001,      // pattern taint in force when the op was built
    PMf_ONCE = 0x0002,         // ?...?: match once until reset
    PMf_MAYBE_CONST = 0x0008,  // the replacement holds variables; the pattern is run-time
    PMf_SKIPWHITE = 0x0010,    // split: skip leading white space
    PMf_WHITE = 0x0020,        // the compiled text is exactly \s+
    PMf_CONST = 0x0040,        // the replacement is constant for the op's life
    PMf_EVAL = 0x0400,         // e: the replacement is an expression
};
// PM_DYNFLAGS bits.
enum : uint8_t {
    PMdf_USED = 0x01,
    PMdf_TAINTED = 0x02,
    PMdf_UTF8 = 0x04,
    PMdf_TAKEN = 0x08,  // the pattern is a qr object's, taken whole: not the op's compile of a text
    PMdf_UTF8_SOURCE = 0x10,  // built under `use utf8`: every text the op compiles at run time is UTF-8
};

// The statement op (op_statement).
struct COP {
    OP op;                 // base fields
    char* cop_label;       // label owned by the op, or null
    HV* cop_stash;         // package in force, not counted
    GV* cop_filegv;        // glob of the source file, one reference
    uint32_t cop_seq;      // statement sequence number
    int32_t cop_arybase;   // array base in force
    uint16_t cop_line;     // source line; 65535 no line
    SV* cop_warnings;      // a WARNINGS_* marker or a bit-string value owned by the op
};
using op_statement = COP;
static_assert(std::is_standard_layout_v<COP> && offsetof(COP, op) == 0);
static_assert(offsetof(op_unary, op_first) == sizeof(OP) && offsetof(op_value, op_sv) == sizeof(OP));
static_assert(offsetof(op_pattern, op_last) == offsetof(op_binary, op_last));
static_assert(offsetof(op_loop, op_last) == offsetof(op_list, op_last));

// Marker values of cop_warnings; they are not values and never released.
constexpr uintptr_t WARNINGS_STD = 0;
constexpr uintptr_t WARNINGS_ALL = 16;
constexpr uintptr_t WARNINGS_NONE = 32;
// Private bit of a statement op: byte semantics in force.
constexpr uint8_t HINT_BYTES = 0x08;

// FLAGS bits.
enum : uint8_t {
    OPf_WANT = 0x03,        // 0 unknown, 1 void, 2 scalar, 3 list
    OPf_WANT_VOID = 0x01,
    OPf_WANT_SCALAR = 0x02,
    OPf_WANT_LIST = 0x03,
    OPf_KIDS = 0x04,
    OPf_PARENS = 0x08,
    OPf_REF = 0x10,
    OPf_MOD = 0x20,
    OPf_STACKED = 0x40,
    OPf_SPECIAL = 0x80,
};

// PRIVATE bits, by the names the op dump prints.
enum : uint8_t {
    OPpTARGET_MY = 0x10,          // the op writes straight into a lexical's pad slot
    OPpLVAL_INTRO = 0x80,         // the op introduces a my or local variable
    OPpDEREF = 0x60,              // autovivify the referenced container as:
    OPpDEREF_AV = 0x20,           //   an array,
    OPpDEREF_HV = 0x40,           //   a hash,
    OPpDEREF_SV = 0x60,           //   a scalar
    OPpLVAL_DEFER = 0x10,         // aelem, helem: create the element only when it is assigned
    OPpMAYBE_LVSUB = 0x08,        // aslice, hslice, padav, padhv, pos, vec, substr, aelem, helem in an lvalue sub
    OPpOUR_INTRO = 0x10,          // rv2sv, rv2av, rv2hv, gvsv: introduced by our
    OPpHINT_STRICT_REFS = 0x02,   // dereference ops under strict refs
    OPpCONST_STRICT = 0x08,       // const: a bareword under strict subs
    OPpCONST_ARYBASE = 0x20,      // const: the array base variable
    OPpCONST_ENTERED = 0x10,      // const: the lexer has already entered the name in the symbol table
    OPpCONST_BARE = 0x40,         // const: a bareword
    OPpREPEAT_DOLIST = 0x40,      // repeat: the left side is a list
    OPpASSIGN_HASH = 0x20,        // aassign
    OPpASSIGN_COMMON = 0x40,      // aassign: both sides may share variables
    OPpASSIGN_BACKWARDS = 0x40,   // sassign: operands in reverse order
    OPpTRANS_FROM_UTF8 = 0x01,    // trans: the search list is UTF-8
    OPpTRANS_TO_UTF8 = 0x02,      // trans: the replacement list is UTF-8
    OPpTRANS_IDENTICAL = 0x04,    // trans: every character maps to itself: the value is only counted
    OPpTRANS_SQUASH = 0x08,
    OPpTRANS_DELETE = 0x10,
    OPpTRANS_COMPLEMENT = 0x20,
    OPpTRANS_GROWS = 0x40,        // trans: a UTF-8 result may be longer than the value
    OPpENTERSUB_INARGS = 0x04,    // an lvalue sub call used as an argument
    OPpENTERSUB_AMPER = 0x08,
    OPpENTERSUB_DB = 0x10,
    OPpENTERSUB_HASTARG = 0x20,
    OPpENTERSUB_NOPAREN = 0x80,   // rv2cv: a bareword call written without parentheses
    OPpEARLY_CV = 0x20,           // gv: the sub was called before its declaration was seen
    OPpRUNTIME = 0x40,            // match, qr: the pattern may be known only at run time
    OPpLOCALE = 0x40,             // sprintf, the case ops, the string comparisons: locale in force
    OPpEXISTS_SUB = 0x40,         // exists: the operand is a sub
    OPpDELETE_SLICE = 0x40,       // delete: the operand is a slice
    OPpFLIP_LINENUM = 0x40,
    OPpREFCOUNTED = 0x40,         // leavesub, leavesublv, leave, scope, leavewrite, leaveeval: TARG counts the tree
    OPpARG_COUNT = 0x0F,          // an op whose operands ck_scalar checks: how many it was compiled with
    OPpARG_COUNT_STR = 0x07,      // the same as substr, index and rindex read it (see op_arg_count)
};

// The number of operands an op was compiled with: PRIVATE's low four bits
// (OPpARG_COUNT), where ck_scalar put the count. substr, index and rindex
// read the low three bits only (OPpARG_COUNT_STR): none takes more than
// four operands, and substr shares the byte with OPpMAYBE_LVSUB (0x08),
// which marks it as a possible lvalue-sub return.
inline int32_t op_arg_count(const OP* o, uint8_t mask = OPpARG_COUNT) { return o->op_private & mask; }  // [nojump]
// Whether a substr op was compiled with its fourth operand, the
// replacement: it then neither describes itself by name in messages nor
// takes an lvalue context (and so never gets the lvalue-sub return mark).
inline bool op_substr_replaces(const OP* o) { return op_arg_count(o, OPpARG_COUNT_STR) == 4; }  // [nojump]

// Bits of the argument-class word.
enum : uint32_t {
    OA_MARK = 0x001,            // operands form a list that begins with a pushmark
    OA_FOLDCONST = 0x002,
    OA_RETSCALAR = 0x004,
    OA_TARGET = 0x008,
    OA_RETINTEGER = 0x010,
    OA_OTHERINT = 0x020,        // the integer variant is the next row
    OA_DANGEROUS = 0x040,
    OA_DEFGV = 0x080,
    OA_TARGLEX = 0x100,
    OA_CLASS_SHIFT = 9,         // record class: bits 9 to 12
    OA_CLASS_MASK = 0x1E00,
    OA_OPERAND_SHIFT = 13,      // operand classes from bit 13, the first operand's lowest
    OA_OPERAND_STEP = 4,        // bits from one operand's class to the next one's
    OA_OPERAND_FIELD = 0xF,     // one operand's class (OA_OPERAND_STEP bits wide): kind and OA_OPTIONAL
    OA_KIND_MASK = 0x7,         // the kind within an operand's class: OA_SCALAR .. OA_SCALARREF
};

// Record classes of the argument-class word, and operand classes.
enum : uint32_t {
    OA_BASEOP = 0, OA_UNOP = 1, OA_BINOP = 2, OA_LOGOP = 3, OA_LISTOP = 4, OA_PMOP = 5, OA_SVOP = 6,
    OA_PADOP = 7, OA_PVOP_OR_SVOP = 8, OA_LOOP = 9, OA_COP = 10, OA_BASEOP_OR_UNOP = 11, OA_FILESTATOP = 12,
    OA_LOOPEXOP = 13,
};
enum : uint32_t {
    OA_SCALAR = 1, OA_LIST = 2, OA_AVREF = 3, OA_HVREF = 4, OA_CVREF = 5, OA_FILEREF = 6, OA_SCALARREF = 7,
    OA_OPTIONAL = 8,
};
static_assert(OA_CLASS_MASK >> OA_CLASS_SHIFT == 15 && OA_OPERAND_SHIFT == OA_CLASS_SHIFT + 4);
static_assert(OA_OPERAND_FIELD == (1u << OA_OPERAND_STEP) - 1);
static_assert(OA_OPERAND_FIELD == (uint32_t{OA_KIND_MASK} | OA_OPTIONAL));
// The record class of an argument-class word.
inline uint32_t op_args_record_class(uint32_t word) { return (word & OA_CLASS_MASK) >> OA_CLASS_SHIFT; }  // [nojump]
// The class of operand n (0 the first) of an argument-class word: the kind
// (OA_KIND_MASK) and the optional mark (OA_OPTIONAL); 0 past the last
// operand. The classes read as a list: word >> OA_OPERAND_SHIFT holds the
// first in its low field, and each shift by OA_OPERAND_STEP brings the next
// one down; a field of 0 ends the list.
inline uint32_t op_args_operand(uint32_t word, int32_t n)  // [nojump]
{
    return n < 5 ? (word >> (OA_OPERAND_SHIFT + OA_OPERAND_STEP * n)) & OA_OPERAND_FIELD : 0;
}

// ---- the op types ---------------------------------------------------------

enum op_type : uint16_t {
#define PRX_OP(e, name, desc, pp, ck, args) e,
#include "prxop.def"
#undef PRX_OP
    OP_max
};
static_assert(OP_max == 351);

// ---- field access by shape --------------------------------------------------

inline OP*& op_other_op(OP* o) { return reinterpret_cast<op_logical*>(o)->op_other; }  // [nojump]
inline char*& op_string_pv(OP* o) { return reinterpret_cast<op_string*>(o)->op_pv; }  // [nojump]
inline op_pattern* op_as_pattern(OP* o) { return reinterpret_cast<op_pattern*>(o); }  // [nojump]
inline op_loop* op_as_loop(OP* o) { return reinterpret_cast<op_loop*>(o); }  // [nojump]
// Rows of the interpreter's copies of the op tables.
inline uint32_t op_args_of(PERLGCB* gcb, int32_t type) { return gcb->op_args_table[type]; }  // [nojump]
inline const char* op_desc_of(PERLGCB* gcb, int32_t type) { return gcb->op_desc_table[type]; }  // [nojump]
// ---- the op registry ----------------------------------------------------------
//
// Every op record is entered in the interpreter's op registry when it is made
// and taken out when it is freed or becomes part of a finished tree (the root
// of a sub, a format, the program or an eval: op_registry_adopt). A parse left
// by a jump frees, one record at a time, every op still entered since it began
// (op_registry_unwind): the ops of the abandoned compile that no finished tree
// owns, whichever builder or hold had them. Every route that frees an op takes
// it out, so each record goes once.

// A zero-filled op record of size bytes from the interpreter's pool, entered.
OP* op_record_new(PERLGCB* gcb, uint64_t size);  // [oom]
// The same, or null (nothing changed) when the pool has not the room.
OP* op_record_try_new(PERLGCB* gcb, uint64_t size);  // [nojump]
// op_record_new for a record that is to take over block (a label, a table):
// when the pool has not the room, the block is freed before the failure is
// reported, since no one else holds it.
OP* op_record_new_taking(PERLGCB* gcb, uint64_t size, void* block);  // [oom]
// Moves an op record to a block of size bytes (a longer shape); its entry follows it.
OP* op_record_resize(PERLGCB* gcb, OP* op, uint64_t size);  // [oom]
// Takes one record out of the registry and frees it; its fields are the caller's business.
void op_record_free(PERLGCB* gcb, OP* op);  // [nojump]
// Takes the tree at root out of the registry: its owner frees it from now
// on. Makes no allocation and never dies. Kids of an op not entered are not
// visited: such a subtree already has its owner.
void op_registry_adopt(PERLGCB* gcb, OP* root);  // [nojump]
// Frees every op still entered from entry mark on (the parse that began at
// mark was left by a jump), without giving back pad slots.
void op_registry_unwind(PERLGCB* gcb, uint32_t mark);  // [runs]
// Frees the registry's arrays (the interpreter's destruction).
void op_registry_free(PERLGCB* gcb);  // [nojump]

// A zero-filled record of the shape from the interpreter's pool.
template <class Shape>
Shape* op_alloc_record(PERLGCB* gcb)  // [oom]
{
    return reinterpret_cast<Shape*>(op_record_new(gcb, sizeof(Shape)));
}

// Records a compile error: appends the message to the eval's error text
// inside an eval, else to the error buffer; counts it.
void error_queue(PERLGCB* gcb, SV* message);  // [runs]

// The constant value of a body made of one constant, else null.
SV* op_const_value(PERLGCB* gcb, OP* start, CV* cv);  // [nojump]
// The constant value of a sub with an empty prototype whose body is one constant, else null.
SV* cv_const_value(PERLGCB* gcb, CV* cv);  // [nojump]
// Warns "Prototype mismatch:" when the old and the new prototype differ.
void cv_check_prototype(PERLGCB* gcb, CV* cv, GV* gv, const char* proto);  // [runs]
// Frees a code or format value's op tree and pad and clears its code fields.
void cv_undefine(PERLGCB* gcb, CV* cv);  // [runs]

// Starts compiling a sub or format body: saves the compile state and makes a
// fresh code value the one being compiled (compile_cv); returns the save-stack
// index from before the call.
int32_t start_sub_compile(PERLGCB* gcb, int32_t is_format, uint32_t flags);  // [runs]
// The end of a sub's compilation, as start_sub_compile's scope runs it (arg
// is the code value): an anonymous sub lets go of its count on the sub
// around it (the pointer stays), and the compilation's reference goes.
void sub_compile_end(PERLGCB* gcb, void* cv);  // [nojump]

// A native sub: called with the interpreter and its code value; works on
// the arguments above the top mark.
typedef void (*xsub_fn)(PERLGCB* gcb, CV* cv);
// Installs a native function as the named sub (anonymous without a name);
// file is kept, not copied.
CV* sub_define_xs(PERLGCB* gcb, const char* name, xsub_fn fn, const char* file);  // [runs]
// sub_define_xs once the glob is known: gv is what gv_fetch_by_name(name,
// GV_ADDMULTI, SVt_PVCV) gives for name.
CV* sub_define_xs_in_glob(PERLGCB* gcb, GV* gv, const char* name, xsub_fn fn, const char* file);  // [runs]
// Defines the named sub from its name op, prototype op and body op (a
// declaration without a body); consumes the ops and unwinds to floor.
CV* sub_define_plain(PERLGCB* gcb, int32_t floor, OP* name, OP* proto, OP* body);  // [runs]
// A value op of the type; the op takes over the value's reference.
OP* op_new_value(PERLGCB* gcb, int32_t type, int32_t flags, SV* sv);  // [runs]
// Frees an op tree (none is ignored).
void op_free_tree(PERLGCB* gcb, OP* op);  // [runs]
// Hands op, a tree in no one else's hands, to the unwinding: a die before
// op_let_go frees it with the scope. Returns the entry for op_let_go.
int32_t op_hold(PERLGCB* gcb, OP* op);  // [runs]
// The same for a pool block an op is to take over (a label).
int32_t op_hold_block(PERLGCB* gcb, char* block);  // [oom]
// Takes back the op (or block) of entry: the entry frees nothing now, and goes at once
// when nothing was saved above it. Ops are let go in the reverse order of holding.
void op_let_go(PERLGCB* gcb, int32_t entry);  // [nojump]
// Flags of module_load_va.
enum : uint32_t {
    LOAD_DENY = 0x1,       // a no statement: unimport
    LOAD_NO_IMPORT = 0x2,  // the import list is an empty list in parentheses
    LOAD_IMPORT_OP = 0x4,  // the one argument after the version is the import list as an op tree
};
// Loads a module as a use statement would. Takes over the name value;
// without LOAD_NO_IMPORT or LOAD_IMPORT_OP the import values follow the
// version, ended by null.
void module_load_va(PERLGCB* gcb, uint32_t flags, SV* name, SV* version, ...);  // [runs]

// Compile hints (compile_hints, and the hints a statement records).
enum : uint32_t {
    HINT_INTEGER = 0x1,            // integer arithmetic
    HINT_STRICT_REFS = 0x2,
    HINT_BLOCK_SCOPE = 0x100,      // the block declared something that needs a scope
    HINT_STRICT_SUBS = 0x200,
    // HINT_STRICT_VARS 0x400 lives with the stash look-up (prxgv.h).
    HINT_LOCALE = 0x800,
    HINT_NEW_RE = 0x10000,         // constant overloading of pattern texts
    HINT_LOCALIZE_HH = 0x20000,    // the hint hash is present
    HINT_RE_TAINT = 0x100000,
    HINT_RE_EVAL = 0x200000,
    HINT_UTF8 = 0x800000,          // the source is UTF-8
};

// Formats a compile error and hands it to the lexer's reporter, which counts it.
void op_compile_error(PERLGCB* gcb, const char* fmt, ...);  // [runs]
// The modification count that stands for "any number of values".
constexpr int32_t MODCOUNT_UNLIMITED = 0x3FFFFFFF;

// ---- builders ---------------------------------------------------------------
//
// Every builder returns the op to use, which may be another op than the one
// it built (the check routine's choice). The flags argument carries FLAGS in
// its low byte and, where a builder says so, PRIVATE bits in its second byte.

OP* op_new_base(PERLGCB* gcb, int32_t type, int32_t flags);  // [runs]
OP* op_new_stub(PERLGCB* gcb);  // [runs]
// The op takes over the glob's reference count raised by one.
OP* op_new_glob(PERLGCB* gcb, int32_t type, int32_t flags, GV* gv);  // [runs]
OP* op_new_padref(PERLGCB* gcb, int32_t type, int32_t flags, SV* sv);  // [runs]
// The op takes over the pool string (a value on a UTF-8 trans op).
OP* op_new_string(PERLGCB* gcb, int32_t type, int32_t flags, char* pv);  // [runs]
OP* op_new_unary(PERLGCB* gcb, int32_t type, int32_t flags, OP* first);  // [runs]
OP* op_new_binary(PERLGCB* gcb, int32_t type, int32_t flags, OP* first, OP* last);  // [runs]
OP* op_new_list(PERLGCB* gcb, int32_t type, int32_t flags, OP* first, OP* last);  // [runs]
OP* op_convert_list(PERLGCB* gcb, int32_t type, int32_t flags, OP* op);  // [runs]
OP* op_wrap_in_list(PERLGCB* gcb, OP* op);  // [runs]
OP* op_list_append(PERLGCB* gcb, int32_t type, OP* first, OP* last);  // [runs]
OP* op_list_prepend(PERLGCB* gcb, int32_t type, OP* first, OP* last);  // [runs]
OP* op_list_concat(PERLGCB* gcb, int32_t type, OP* first, OP* last);  // [runs]

// Logical, conditional, loop and assignment builders.
OP* op_new_logical(PERLGCB* gcb, int32_t type, int32_t flags, OP* first, OP* other);  // [runs]
OP* op_new_logical_worker(PERLGCB* gcb, int32_t type, int32_t flags, OP** firstp, OP** otherp);  // [runs]
OP* op_new_conditional(PERLGCB* gcb, int32_t flags, OP* cond, OP* true_op, OP* false_op);  // [runs]
OP* op_new_range(PERLGCB* gcb, int32_t flags, OP* left, OP* right);  // [runs]
OP* op_new_loop(PERLGCB* gcb, int32_t flags, int32_t debuggable, OP* cond, OP* body);  // [runs]
OP* op_new_while(PERLGCB* gcb, int32_t flags, int32_t debuggable, op_loop* loop, int32_t whileline, OP* cond,
                 OP* body, OP* cont);  // [runs]
OP* op_new_foreach(PERLGCB* gcb, int32_t flags, char* label, int32_t forline, OP* var, OP* list, OP* body,
                   OP* cont);  // [runs]
OP* op_new_loop_exit(PERLGCB* gcb, int32_t type, OP* label);  // [runs]
OP* op_new_assign(PERLGCB* gcb, int32_t flags, OP* left, int32_t optype, OP* right);  // [runs]
bool op_assigns_to_list(PERLGCB* gcb, OP* op);  // [runs]

// Freeing, nulling and scopes.
void op_clear_fields(PERLGCB* gcb, OP* op);  // [runs]
void op_nullify(PERLGCB* gcb, OP* op);  // [runs]
OP* op_new_scope(PERLGCB* gcb, OP* op);  // [runs]

// Statements, declarations and dereferences.
OP* op_new_statement(PERLGCB* gcb, int32_t flags, char* label, OP* op);  // [runs]
void op_set_package(PERLGCB* gcb, OP* name);  // [runs]
OP* op_new_dofile(PERLGCB* gcb, OP* term);  // [runs]
OP* op_new_slice(PERLGCB* gcb, int32_t flags, OP* subscript, OP* list);  // [runs]
OP* op_mark_parens(PERLGCB* gcb, OP* op);  // [nojump]
OP* op_new_not(PERLGCB* gcb, OP* op);  // [runs]
OP* op_new_scalar_deref(PERLGCB* gcb, OP* op);  // [runs]
OP* op_new_array_deref(PERLGCB* gcb, OP* op);  // [runs]
OP* op_new_hash_deref(PERLGCB* gcb, OP* op);  // [runs]
OP* op_new_glob_deref(PERLGCB* gcb, int32_t type, OP* op);  // [runs]
OP* op_new_code_deref(PERLGCB* gcb, int32_t flags, OP* op);  // [runs]
OP* oopsAV(PERLGCB* gcb, OP* op);  // [runs]
OP* oopsHV(PERLGCB* gcb, OP* op);  // [runs]
OP* op_apply_local(PERLGCB* gcb, OP* op, int32_t lexical);  // [runs]
OP* op_join_subscript(PERLGCB* gcb, OP* op);  // [runs]
bool op_is_scalar_lvalue_type(PERLGCB* gcb, OP* op, int32_t type);  // [nojump]

// Context propagation: each returns the op it was given (null stays null)
// unless it says otherwise.
OP* op_scalar_context(PERLGCB* gcb, OP* op);  // [runs]
OP* op_void_context(PERLGCB* gcb, OP* op);  // [runs]
OP* op_list_context(PERLGCB* gcb, OP* op);  // [runs]
OP* op_list_context_kids(PERLGCB* gcb, OP* op);  // [runs]
OP* op_scalar_context_kids(PERLGCB* gcb, OP* op);  // [runs]
// Scalar context for an operand that must leave one item on the stack,
// also a parenthesised declaration that its declaring gave list context.
OP* op_scalar_operand(PERLGCB* gcb, OP* op);  // [runs]
OP* op_statement_seq(PERLGCB* gcb, OP* op);  // [runs]
OP* op_ref_context(PERLGCB* gcb, OP* op, int32_t type);  // [runs]
OP* op_ref_context_one(PERLGCB* gcb, OP* op, int32_t type);  // [runs]
// Lvalue context; a bareword is replaced by its filehandle glob or sub call,
// so the caller must take the op returned in place of the one it gave. The
// op is the caller's own (no one else holds it): a fatal error in the walk
// frees it with the unwinding. Other operands the caller holds meanwhile it
// hands to the unwinding itself (op_hold).
[[nodiscard]] OP* op_lvalue_context(PERLGCB* gcb, OP* op, int32_t type);  // [runs]
// Lvalue context on an op that keeps its place in its parent's kid chain:
// nothing is replaced, and a bareword is a constant that cannot be modified.
void op_lvalue_context_kid(PERLGCB* gcb, OP* kid, int32_t type);  // [runs]
OP* op_declare_my(PERLGCB* gcb, OP* op);  // [runs]
OP* op_declare_my_with_attrs(PERLGCB* gcb, OP* op, OP* attrs);  // [runs]
OP* op_declare_kid(PERLGCB* gcb, OP* op, OP* attrs);  // [runs]

// Pattern and transliteration ops.
OP* op_new_pattern(PERLGCB* gcb, int32_t type, int32_t flags);  // [oom]
// What op_new_pattern sets in a new pattern op (zero-filled): its type,
// flags, and the permanent flags the compile hints give. A record that
// stands for a pattern op outside any tree (the bridge's) is made by it too.
void op_pattern_init(PERLGCB* gcb, op_pattern* pm, int32_t type, int32_t flags);  // [nojump]
// Compiles the constant text sv into pm's pattern (op_pmregexp) through
// the interpreter's compile hook, as the op's constant operand is at
// compile time; a text that does not compile raises its error in the hook.
void op_pattern_compile_value(PERLGCB* gcb, op_pattern* pm, SV* sv);  // [runs]
OP* op_pattern_runtime(PERLGCB* gcb, OP* pm, OP* expr, OP* repl);  // [runs]
OP* op_new_binding(PERLGCB* gcb, int32_t type, OP* left, OP* right);  // [runs]
OP* op_trans_tables(PERLGCB* gcb, OP* trans, OP* from, OP* to);  // [runs]
// Sets a transliteration op's UTF-8 bits (OPpTRANS_FROM_UTF8, OPpTRANS_TO_UTF8)
// and lets its byte table go with the first of them: with either set, the
// op's string field holds its swash or nothing, which freeing the op releases
// as a value.
void op_trans_mark_utf8(PERLGCB* gcb, OP* trans, uint8_t bits);  // [nojump]

// Blocks and the program root.
// Begins a block; returns the save-stack index that op_close_block takes back.
int32_t op_open_block(PERLGCB* gcb, int32_t full);  // [runs]
OP* op_close_block(PERLGCB* gcb, int32_t floor, OP* seq);  // [runs]
// Undoes the save entries a block, a sub's or a format's body took since
// floor, but none of those that keep the text being lexed (lex_text_floor).
// A body always closes in the text it began in, but after a syntax error:
// each text's brackets are its own, and one that began in another text (a
// pattern's block closed in its replacement, an outer block closed in an
// interpolated string) leaves what it took below that text to the end of
// the text, which takes it back then (lex_floor_waiting).
void op_leave_compile_scope(PERLGCB* gcb, int32_t floor);  // [runs]
// Saves the compile hints and gives the hint hash a copy of its own; the
// old ones come back when the scope ends.
void scope_push_compile_hints(PERLGCB* gcb);  // [runs]
// Saves the compile hints for the scope's end: with the hint hash when the
// hints localize it, else the hints word alone.
void scope_save_compile_hints(PERLGCB* gcb);  // [runs]
// Installs the parsed program as the eval root or the main root.
void op_new_program(PERLGCB* gcb, OP* op);  // [runs]
// Links a subtree in execution order; returns its first op.
OP* op_link_exec_order(PERLGCB* gcb, OP* op);  // [jumps]

// A walk along op_next links that notices when it comes round to an op it
// has passed: a loop whose test is a constant true is linked round with no
// way out by next links, so a walk looking for a chain's end or for a given
// op would never get there. Each op the walk reaches goes through
// came_round (Brent's method: a mark left at every power of two of steps).
struct op_chain_walk {
    const OP* mark;
    uint32_t power = 1;
    uint32_t steps = 0;
    explicit op_chain_walk(const OP* start) : mark(start) {}
    bool came_round(const OP* o)  // [nojump]
    {
        if (o == mark)
            return true;
        if (++steps == power) {
            mark = o;
            power *= 2;
            steps = 0;
        }
        return false;
    }
};

// Constant folding and the peephole pass.
OP* op_fold_constant_subtree(PERLGCB* gcb, OP* op);  // [runs]
OP* op_fold_constant_list(PERLGCB* gcb, OP* op);  // [runs]
void op_peephole(PERLGCB* gcb, OP* first);  // [runs]
// Frees the peephole pass's list of waiting walks (the interpreter's destruction).
void op_peephole_free(PERLGCB* gcb);  // [nojump]

// Subroutines, formats, use/no and anonymous constructors.
// The sub being compiled (from start_sub_compile, whose scope holds its one
// reference until floor) becomes the named sub, or is returned with a
// reference for the caller when unnamed; consumes the ops, unwinds to floor.
CV* sub_define(PERLGCB* gcb, int32_t floor, OP* name, OP* proto, OP* attrs, OP* body);  // [runs]
[[noreturn]] void sub_declare_my(PERLGCB* gcb, int32_t floor, OP* name, OP* proto, OP* attrs, OP* body);  // [jumps]
CV* sub_define_constant(PERLGCB* gcb, HV* stash, const char* name, SV* sv);  // [runs]
// A new closure of a closure prototype, bound against the prototype's
// outer sub (cv_clone) or the given one.
CV* cv_clone(PERLGCB* gcb, CV* proto);  // [runs]
CV* cv_clone_worker(PERLGCB* gcb, CV* proto, CV* outside);  // [runs]
void format_define(PERLGCB* gcb, int32_t floor, OP* name, OP* block);  // [runs]
void op_use_module(PERLGCB* gcb, int32_t use, int32_t floor, OP* version, OP* name, OP* args);  // [runs]
void sub_attach_attributes(PERLGCB* gcb, HV* stash, SV* target, OP* attrs);  // [runs]
// Applies attributes given as one text of blank-separated words (len 0: up
// to the terminating zero).
void attrs_apply_from_text(PERLGCB* gcb, const char* package, CV* cv, const char* text, int32_t len);  // [runs]
OP* op_new_anon_list(PERLGCB* gcb, OP* list);  // [runs]
OP* op_new_anon_hash(PERLGCB* gcb, OP* list);  // [runs]
OP* op_new_anon_sub(PERLGCB* gcb, int32_t floor, OP* proto, OP* attrs, OP* block);  // [runs]
OP* op_new_anon_sub_plain(PERLGCB* gcb, int32_t floor, OP* proto, OP* block);  // [runs]

// Run-time functions and check routines, every row's (rows that share a
// function declare it again).
#define PRX_OP(e, name, desc, pp, ck, args) \
    OP* pp(PERLGCB* gcb);                     \
    OP* ck(PERLGCB* gcb, OP* op);
#include "prxop.def"
#undef PRX_OP

// The five op tables as constants; each interpreter works on its
// own copies (op_*_table in PERLGCB), made by init_table_block.
extern const op_run_fn op_run_function_defaults[OP_max];
extern const op_check_fn op_check_defaults[OP_max];
extern const char* const op_name_defaults[OP_max];
extern const char* const op_desc_defaults[OP_max];
extern const uint32_t op_args_defaults[OP_max];

// ---- record access ----------------------------------------------------------

// A file test or stat: on these REF says the op holds its handle's glob in
// VALUE instead of a kid, so no context may set it.
inline bool op_is_file_test(uint32_t type) { return op_check_defaults[type] == ck_lstat; }  // [nojump]

// Kids: every shape with kids keeps FIRST behind the base fields, and the
// binary, list, loop and pattern shapes keep LAST behind it.
inline OP*& op_first_kid(OP* o) { return reinterpret_cast<op_unary*>(o)->op_first; }  // [nojump]
inline OP*& op_last_kid(OP* o) { return reinterpret_cast<op_binary*>(o)->op_last; }  // [nojump]
inline bool op_has_kids(const OP* o) { return (o->op_flags & OPf_KIDS) != 0; }  // [nojump]
inline uint8_t op_want(const OP* o) { return o->op_flags & OPf_WANT; }  // [nojump]
inline SV*& op_value_sv(OP* o) { return reinterpret_cast<op_value*>(o)->op_sv; }  // [nojump]
// The type an op has or, nulled, had.
inline uint32_t op_real_type(const OP* o) { return o->op_type ? o->op_type : o->op_targ; }  // [nojump]
// Sets TYPE and the run-time function of the row together.
inline void op_set_type(PERLGCB* gcb, OP* o, uint32_t type)  // [nojump]
{
    o->op_type = static_cast<uint16_t>(type);
    o->op_ppaddr = gcb->op_run_function_table[type];
    o->op_kid_refd = 0;
}
// The counted roots: TARG is the tree's reference count under OPpREFCOUNTED.
inline bool op_is_counted_root_type(uint32_t type)  // [nojump]
{
    return type == OP_LEAVESUB || type == OP_LEAVESUBLV || type == OP_LEAVE || type == OP_SCOPE ||
           type == OP_LEAVEWRITE || type == OP_LEAVEEVAL;
}
inline bool op_is_statement_type(uint32_t type)  // [nojump]
{
    return type == OP_NEXTSTATE || type == OP_DBSTATE || type == OP_SETSTATE;
}
// Whether a statement's warnings pointer is one of the three markers.
inline bool warnings_is_marker(const SV* w)  // [nojump]
{
    uintptr_t v = reinterpret_cast<uintptr_t>(w);
    return v == WARNINGS_STD || v == WARNINGS_ALL || v == WARNINGS_NONE;
}
// Adds a pattern op to the front of a package's pattern list; freeing the
// op takes it out again.
void op_pattern_list_add(PERLGCB* gcb, op_pattern* pm, HV* stash);  // [nojump]
// Takes a pattern op out of its package's pattern list.
void op_pattern_list_remove(PERLGCB* gcb, op_pattern* pm);  // [nojump]
// Detaches every op of a package's pattern list when the package goes.
void op_pattern_list_detach(PERLGCB* gcb, HV* stash);  // [nojump]
