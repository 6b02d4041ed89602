// Globs and glob bodies, stashes and qualified names, method resolution
// with its cache and autoloading, and operator overloading.
#pragma once

#include <cstdint>

#include "prx.h"

// A glob body, shared by aliased globs; a cell of the glob bodies' chunks.
struct GP {
    SV* gp_sv;             // scalar slot; every body has one
    uint32_t gp_refcnt;    // globs sharing this body
    IO* gp_io;             // I/O slot
    CV* gp_form;           // format slot
    AV* gp_av;             // array slot
    HV* gp_hv;             // hash slot; the stash of a glob named "NAME::"
    GV* gp_egv;            // the glob this body was made for; null once it lets go
    CV* gp_cv;             // code slot; also a cached method
    uint32_t gp_cvgen;     // 0: gp_cv is a sub of this name; else the generation of a cache entry
    uint32_t gp_flags;     // 0 as made
    uint16_t gp_line;      // line where the glob was made
    const char* gp_file;   // file where the glob was made; not owned
};
static_assert(std::is_standard_layout_v<GP> && std::is_trivially_copyable_v<GP>);

// Glob flags byte (PVGV gvflags).
enum : uint8_t {
    GVf_INTRO = 0x01,
    GVf_MULTI = 0x02,
    GVf_ASSUMECV = 0x04,
    GVf_IMPORT_SV = 0x10,
    GVf_IMPORT_AV = 0x20,
    GVf_IMPORT_HV = 0x40,
    GVf_IMPORT_CV = 0x80,
    GVf_IMPORT = 0xF0,
};

inline PVGV* gv_body(GV* gv) { return static_cast<PVGV*>(gv->any); }  // [nojump]
inline GP*& gv_gp(GV* gv) { return gv_body(gv)->gp; }  // [nojump]
inline bool sv_is_glob(const SV* sv) { return sv && sv_type(sv) == SVt_PVGV; }  // [nojump]
// A sub (its glob) or a handle (its top-of-page and format globs) names the
// glob without counting a reference: the glob's destruction makes those
// that name it forget it (sv_forget_glob). A handle marks the glob for good
// (gv_named); the glob counts the subs and formats that name it
// (cv_name_glob), so that one named only by the code of its own body, which
// goes with it, is not looked for.
inline GV* gv_named(GV* gv)  // [nojump]
{
    if (gv)
        gv_body(gv)->gvnamed = 1;
    return gv;
}
// Points the body of a sub or a format at gv (or at none), keeping the
// globs' counts. A body whose glob may already be gone (the final sweep
// frees globs without a look for their namers) takes no count off it.
inline void cv_name_glob(PVCV* b, GV* gv, bool old_glob_live = true)  // [nojump]
{
    if (b->gv && old_glob_live)
        gv_body(b->gv)->code_namers--;
    if (gv)
        gv_body(gv)->code_namers++;
    b->gv = gv;
}

// Flags of gv_fetch_by_name.
enum : int32_t {
    GV_ADD = 0x01,         // create what is missing (any non-zero flags word does)
    GV_ADDMULTI = 0x02,    // mark the glob used more than once
    GV_ADDWARN = 0x04,     // warn when creation was needed
    GV_NOINIT = 0x10,      // return an existing entry without making it a glob
    GV_ADD_IN_EVAL = GV_ADDMULTI | 0x08,  // made while a string is evaluated (the fetch reads only GV_ADDMULTI)
};

// Compile hint of strict variables.
constexpr uint32_t HINT_STRICT_VARS = 0x400;

// ---- globs and glob bodies --------------------------------------------------

// The file name of a statement: its file glob's scalar text, or null.
const char* gv_statement_file(PERLGCB* gcb, COP* cop);  // [nojump]
void gv_convert_to_glob(PERLGCB* gcb, GV* gv, HV* stash, const char* name, int32_t len, int32_t multi);  // [runs]
// A glob's name: a copy of namelen bytes and a NUL (the glob's namelen
// field), in a PV body's cell when it fits there, else a pool block;
// gv_name_free tells the two apart by the same length, so the name and its
// length are set and freed together.
char* gv_name_new(PERLGCB* gcb, const char* name, uint64_t namelen);  // [oom]
void gv_name_free(PERLGCB* gcb, char* name, uint64_t namelen);  // [nojump]
// A glob body with every field 0; gp_release gives it back when its last
// glob lets go.
GP* gp_new(PERLGCB* gcb);  // [oom]
GP* gp_retain(PERLGCB* gcb, GP* gp);  // [runs]
// Drops the glob's reference to its body; the last one takes the body off
// the glob, gives it back and releases its parts, parked on the save stack
// while they go, so that a jump out of one part's destruction leaves the
// others to the unwinding. The destructors find the glob without a body: one
// that lives on gets its new body first (gp_replace).
void gp_release(PERLGCB* gcb, GV* gv);  // [runs]
// Drops a reference to a glob body that no glob holds through it (a save
// entry's, body a GP*): the last one releases its parts as gp_release does.
void gp_let_go(PERLGCB* gcb, void* body);  // [runs]
// Puts the body gp (with a reference the caller took) into the glob, then
// releases the one it had as gp_release does: destructors find the new one.
void gp_replace(PERLGCB* gcb, GV* gv, GP* gp);  // [runs]
// Drops one reference of the glob gv (its own body, or one it held before)
// to the body gp; answers -1 while others hold it. For the last, the parts
// the body has (scalar, array, hash, handle, sub, format, in that order)
// go into parts for the caller to release, and their count is answered;
// the body's cell is the caller's to give back (gp_give).
int32_t gp_drop(PERLGCB* gcb, GV* gv, GP* gp, SV* parts[6]);  // [runs]
void gp_give(PERLGCB* gcb, GP* gp);  // [nojump]
void gv_add_slot_for_kind(PERLGCB* gcb, GV* gv, uint32_t kind);  // [runs]
GV* gv_ensure_array(PERLGCB* gcb, GV* gv);  // [runs]
GV* gv_ensure_hash(PERLGCB* gcb, GV* gv);  // [runs]
GV* gv_ensure_handle(PERLGCB* gcb, GV* gv);  // [runs]
GV* gv_new_generated(PERLGCB* gcb, const char* package);  // [runs]
IO* io_new_body(PERLGCB* gcb);  // [runs]

// ---- stashes and qualified names ----------------------------------------------

GV* gv_fetch_by_name(PERLGCB* gcb, const char* name, int32_t flags, uint32_t kind);  // [runs]
// The rest of gv_fetch_by_name once the stash is chosen: name (len bytes,
// no package part) in stash, a live stash; nambeg is the whole name asked
// for, for the messages and the special names that look at it.
GV* gv_fetch_in_stash(PERLGCB* gcb, HV* stash, const char* nambeg, const char* name, uint32_t len, int32_t flags,
                      uint32_t kind);  // [runs]
// The glob of the default variable, *_: the control block's once the parse
// has made it, else found or made by name.
inline GV* gv_default_glob(PERLGCB* gcb)  // [runs]
{
    return gcb->default_glob ? gcb->default_glob : gv_fetch_by_name(gcb, "_", GV_ADD, SVt_PVGV);
}
// The glob of the hint hash, *^H, when it exists (never made here).
inline GV* gv_hints_glob(PERLGCB* gcb) { return gv_fetch_by_name(gcb, "\x08", 0, SVt_PVHV); }  // [runs]
HV* gv_stash_by_name(PERLGCB* gcb, const char* name, int32_t create);  // [runs]
HV* gv_stash_by_name_len(PERLGCB* gcb, const char* name, uint32_t len, int32_t create);  // [runs]
HV* gv_stash_by_value(PERLGCB* gcb, SV* sv, int32_t create);  // [runs]
void gv_qualified_name_with_main(PERLGCB* gcb, SV* sv, GV* gv, const char* prefix);  // [runs]
void gv_qualified_name(PERLGCB* gcb, SV* sv, GV* gv, const char* prefix, int32_t keepmain);  // [runs]
void gv_effective_qualified_name(PERLGCB* gcb, SV* sv, GV* gv, const char* prefix);  // [runs]
GV* gv_fetch_file_glob(PERLGCB* gcb, const char* name);  // [runs]
void gv_warn_used_once(PERLGCB* gcb, HV* stash);  // [runs]
int32_t gv_is_special_name(PERLGCB* gcb, const char* name, uint32_t len);  // [nojump]

// ---- methods -----------------------------------------------------------------------

GV* gv_method_search(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, int32_t level);  // [runs]
GV* gv_find_method_autoload_flag(PERLGCB* gcb, HV* stash, const char* name, int32_t autoload);  // [runs]
GV* gv_find_method(PERLGCB* gcb, HV* stash, const char* name);  // [runs]
// gv_find_method(gcb, stash, "DESTROY"), with the name's key hash known.
GV* gv_find_destructor(PERLGCB* gcb, HV* stash);  // [runs]
GV* gv_find_autoload(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, int32_t method);  // [runs]

// ---- overloading -------------------------------------------------------------------

// Operator indexes of the overload table.
enum : int32_t {
#define PRX_AMG(id, key) AMG_##id,
#include "prxgvamg.def"
#undef PRX_AMG
    AMG_COUNT
};
static_assert(AMG_COUNT == 64);
// Operation flags of overload_call_operator.
enum : int32_t {
    AMGf_noright = 1,
    AMGf_noleft = 2,
    AMGf_assign = 4,
    AMGf_unary = 8,
};

// The operator keys by index ("fallback", "abs", ... "<>").
extern const char* const overload_key_names[AMG_COUNT];

// A package's overload table, the owned data of its 'c' magic. A package
// without overloading keeps the first three fields only.
struct overload_table {
    uint32_t method_generation;    // method_cache_generation at build time
    uint32_t overload_generation;  // overload_generation at build time
    uint32_t flags;                // AMTf_OVERLOADED
    CV* methods[AMG_COUNT];        // counted references; index 0 stays null
    int32_t fallback;              // AMT_FALLBACK_*
};
constexpr uint32_t AMTf_OVERLOADED = 0x01;
enum : int32_t {
    AMT_FALLBACK_NO = 1,      // "()" is defined and false
    AMT_FALLBACK_UNDEF = 2,   // "()" is undefined or missing
    AMT_FALLBACK_YES = 3,     // "()" is true
};
constexpr int32_t OVERLOAD_TABLE_SHORT = static_cast<int32_t>(offsetof(overload_table, methods));

int32_t gv_rebuild_overload_table(PERLGCB* gcb, HV* stash);  // [runs]
// Takes the methods a full overload table holds off it, as its 'c' record is
// freed, into methods (room for AMG_COUNT), and answers their count: the
// table's reference on each is the caller's to drop.
int32_t gv_take_overload_methods(MAGIC* mg, SV** methods);  // [nojump]
SV* overload_call_operator(PERLGCB* gcb, SV* left, SV* right, int32_t method, int32_t flags);  // [runs]

// A conversion or dereference method that answers with another overloaded
// object is asked again of that answer; a chain still going after this many
// answers dies (fresh objects would keep it going for ever).
constexpr uint32_t OVERLOAD_CHAIN_MAX = 100;
// Counts one more overloaded answer of a chain in *steps and dies once the
// chain reaches OVERLOAD_CHAIN_MAX; `what` names the operation.
void overload_chain_step(PERLGCB* gcb, uint32_t* steps, const char* what);  // [jumps]
// The conversion `method` (AMG_STRING, AMG_NUMBER or AMG_BOOL) of the
// overloaded reference sv, followed through answers that are themselves
// overloaded references to something else. Null when sv's own method answers
// nothing or a reference to sv's referent (sv takes its plain form). Else the
// first answer that is not an overloaded reference, with *plain false; or,
// with *plain true, the object of the chain whose method answered nothing or
// itself: the caller takes that object's plain form without asking it again.
SV* overload_conversion(PERLGCB* gcb, SV* sv, int32_t method, bool* plain);  // [runs]

// ---- handles -----------------------------------------------------------------------

// Flags byte of an I/O body.
enum : uint8_t {
    IOf_ARGV = 0x01,      // iterates the ARGV array
    IOf_START = 0x02,     // not yet started
    IOf_FLUSH = 0x04,     // autoflush
    IOf_DIDTOP = 0x08,    // the top-of-page format has run for the current page
    IOf_UNTAINT = 0x10,   // lines read are not tainted
    IOf_NOLINE = 0x20,    // a record has been delivered; every successful open clears it
    IOf_FILTER_INSTALLED = 0x40,  // a source filter's entry while it is installed: DIRP holds no directory
};
inline PVIO* io_body(IO* io) { return static_cast<PVIO*>(io->any); }  // [nojump]

// ---- look-ups with the key made by the caller ---------------------------------------

// gv_stash_by_name_len of a one-part package name given as its key in the
// main stash, "NAME::" (key_len bytes, NUL after them), and the key's hash
// (known at build time for a fixed name).
HV* gv_stash_of_key(PERLGCB* gcb, const char* key, uint32_t key_len, uint32_t hash, int32_t create);  // [runs]
// gv_fetch_file_glob of the whole key "_<NAME" (len bytes, NUL after them),
// whose key hash the caller has worked out.
GV* gv_fetch_file_glob_key(PERLGCB* gcb, const char* key, uint32_t len, uint32_t hash);  // [runs]
