// Arrays: the growable vector of values with a movable start, its element
// operations, tied arrays' method calls, and pseudo-hashes.
#pragma once

#include <cstdint>

#include "prx.h"

inline PVAV* av_body(AV* av) { return static_cast<PVAV*>(av->any); }  // [nojump]

// avflags.
enum : uint8_t {
    AVf_REAL = 0x01,     // the array holds a reference on each element
    AVf_REIFY = 0x02,    // the array borrows its elements
    AVf_REUSED = 0x04,   // shown by the debug dump only
};

// Flags of av_delete_element: the discard flag of the call interface.
constexpr int32_t AV_DISCARD = 2;

AV* av_new_empty(PERLGCB* gcb);  // [oom]
AV* av_new_from_copies(PERLGCB* gcb, int32_t n, SV** values);  // [runs]
AV* av_new_borrowed(PERLGCB* gcb, int32_t n, SV** values);  // [jumps]
void av_make_real(PERLGCB* gcb, AV* av);  // [nojump]
SV** av_fetch_element(PERLGCB* gcb, AV* av, int32_t key, int32_t lval);  // [runs]
SV** av_store_element(PERLGCB* gcb, AV* av, int32_t key, SV* val);  // [runs]
void av_grow_to_index(PERLGCB* gcb, AV* av, int32_t key);  // [runs]
void av_append(PERLGCB* gcb, AV* av, SV* val);  // [runs]
SV* av_remove_last(PERLGCB* gcb, AV* av);  // [runs]
void av_insert_front(PERLGCB* gcb, AV* av, int32_t num);  // [runs]
SV* av_remove_first(PERLGCB* gcb, AV* av);  // [runs]
int32_t av_highest_index(PERLGCB* gcb, AV* av);  // [runs]
void av_set_highest_index(PERLGCB* gcb, AV* av, int32_t fill);  // [runs]
SV* av_delete_element(PERLGCB* gcb, AV* av, int32_t key, int32_t flags);  // [runs]
bool av_element_exists(PERLGCB* gcb, AV* av, int32_t key);  // [runs]
void av_remove_all(PERLGCB* gcb, AV* av);  // [runs]
// Releases the elements and frees the storage (a tied array is cut to
// nothing first). The $# value stays: it stands for the array until the
// array goes.
void av_free_storage(PERLGCB* gcb, AV* av);  // [runs]

// ---- pseudo-hashes ----------------------------------------------------------

HV* pseudohash_field_map(PERLGCB* gcb, AV* av);  // [runs]
SV** pseudohash_fetch(PERLGCB* gcb, AV* av, SV* keysv, int32_t lval, uint32_t hash);  // [runs]
SV** pseudohash_store(PERLGCB* gcb, AV* av, SV* keysv, SV* val, uint32_t hash);  // [runs]
bool pseudohash_exists(PERLGCB* gcb, AV* av, SV* keysv, uint32_t hash);  // [runs]
SV* pseudohash_delete(PERLGCB* gcb, AV* av, SV* keysv, int32_t flags, uint32_t hash);  // [runs]
hash_entry* pseudohash_next_entry(PERLGCB* gcb, AV* av);  // [runs]
SV* pseudohash_entry_value(PERLGCB* gcb, AV* av, hash_entry* he);  // [runs]
