// The names that building an interpreter gives globs, with their lengths and
// key hashes worked out when the module is built (rows in prxgvname.def),
// and the look-ups that take them.
#pragma once

#include <cstddef>

#include "prxgv.h"
#include "prxhv.h"

enum class GvName : uint8_t {
#define PRX_GV_NAME(id, name, package) id,
#include "prxgvname.def"
#undef PRX_GV_NAME
    COUNT
};

struct gv_known_name {
    const char* name;      // the stash key
    uint32_t len;          // its length
    uint32_t hash;         // hv_key_hash of it
    const char* package;   // full package name of a stash's glob, else null
    uint32_t package_len;
};

namespace gvname_detail {
template <size_t N>
constexpr uint32_t length(const char (&)[N]) { return N - 1; }  // [nojump]
constexpr uint32_t length(std::nullptr_t) { return 0; }  // [nojump]
}  // namespace gvname_detail

inline constexpr gv_known_name GV_KNOWN_NAMES[] = {
#define PRX_GV_NAME(id, name, package) \
    {name, gvname_detail::length(name), hv_key_hash(name, gvname_detail::length(name)), package, \
     gvname_detail::length(package)},
#include "prxgvname.def"
#undef PRX_GV_NAME
};

static_assert(sizeof GV_KNOWN_NAMES / sizeof GV_KNOWN_NAMES[0] == static_cast<size_t>(GvName::COUNT));

constexpr const gv_known_name& gv_known(GvName id) { return GV_KNOWN_NAMES[static_cast<size_t>(id)]; }  // [nojump]

// The glob of a known name in stash: gv_fetch_in_stash without working out
// the hash.
GV* gv_fetch_known(PERLGCB* gcb, HV* stash, GvName id, int32_t flags, uint32_t kind);  // [runs]
// The glob of a known name without a package part, in the stash that
// gv_fetch_by_name would choose for it.
GV* gv_fetch_known_unqualified(PERLGCB* gcb, GvName id, int32_t flags, uint32_t kind);  // [runs]
// The glob of a known package part ("NAME::") in stash, with its stash made
// and named when missing: the step gv_fetch_by_name takes for each package
// part of a name. Null when it is missing and flags is 0.
GV* gv_fetch_known_stash(PERLGCB* gcb, HV* stash, GvName id, int32_t flags);  // [runs]
