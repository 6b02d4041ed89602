// Hash iteration (the one position a hash keeps in RITER and EITER), entry
// release, clearing, freeing and copying.
#include <cstring>

#include "prxgv.h"
#include "prxhv.h"
#include "prxmg.h"
#include "prxmsg.h"
#include "prxpool.h"
#include "prxrun.h"
#include "prxsv.h"

namespace {

// A glob that holds a named sub leaving a stash may change what methods
// resolve to.
bool drops_a_sub(HV* hv, SV* value)
{
    if (!value || !sv_is_glob(value) || !hv_body(hv)->name)
        return false;
    GP* gp = gv_gp(sv_as<GV>(value));
    return gp && gp->gp_cv && gp->gp_cvgen == 0;
}

// A live hash (not one being destroyed) is held for the statement before
// an entry of it is released whose release may run code: a destructor may
// drop the last reference to the hash (undef $r for a hash of %$r). Answers
// whether it is held (or need not be).
bool hold_for_release(PERLGCB* gcb, HV* hv, const hash_entry* he)
{
    if (hv->refcnt == 0)
        return true;
    bool key_sv = he->key->len == HEK_SV_KEY;
    if (!sv_release_may_run_code(he->value) && !(key_sv && sv_release_may_run_code(hek_key_sv(he->key))))
        return false;
    tmps_push(gcb, sv_refinc(as_sv(hv)));
    return true;
}

// Whether he, the current entry of an iteration, is a tied hash's private
// entry (tied_advance): only those carry a key value.
bool tied_iterator(const hash_entry* he) { return he && he->key->len == HEK_SV_KEY; }

// Gives back a tied hash's private iteration entry with its key record and
// releases what it holds. The hash no longer names it.
void drop_tied_iterator(PERLGCB* gcb, hash_entry* he)
{
    SV* key = hek_key_sv(he->key);
    SV* value = he->value;
    pool_free(gcb, he->key);
    he_give_back(gcb, he);
    if (value)
        sv_release(gcb, value);
    if (key)
        sv_release(gcb, key);
}

hash_entry** new_zeroed_buckets(PERLGCB* gcb, uint64_t n);

// Links a list of entries taken off hv back into its buckets.
void put_back(PERLGCB* gcb, HV* hv, hash_entry* list)
{
    PVHV* b = hv_body(hv);
    if (list && !b->array)
        b->array = new_zeroed_buckets(gcb, b->max + 1);
    while (list) {
        hash_entry* next = list->next;
        hash_entry** bucket = &b->array[list->key->hash & b->max];
        if (!*bucket)
            b->fill++;
        list->next = *bucket;
        *bucket = list;
        b->keys++;
        list = next;
    }
}

// Releases every entry, the lazily deleted current one too, and leaves the
// iteration at its start. The entries are taken off the hash before any is
// released: a value's destructor may change the hash (clear it, delete or
// store keys). Entries stored by destructors meanwhile go the same way.
void free_all_entries(PERLGCB* gcb, HV* hv)
{
    bool held = false;
    for (;;) {
        PVHV* b = hv_body(hv);
        hash_entry* list = nullptr;
        hash_entry* tied_current = nullptr;
        if (b->eiter && (hv->flags & SVf_LAZYDEL)) {
            list = b->eiter;  // already off its bucket
            list->next = nullptr;
        } else if (tied_iterator(b->eiter)) {
            tied_current = b->eiter;
        }
        hv->flags &= ~SVf_LAZYDEL;
        b->riter = -1;
        b->eiter = nullptr;
        if (tied_current)
            drop_tied_iterator(gcb, tied_current);
        // The buckets are read only until every counted entry is off them:
        // a hash of a few keys is not scanned to its last bucket, and the
        // pass after the releases, which finds the entries their destructors
        // stored, reads none when they stored none.
        if (b->array) {
            int64_t left = b->keys;
            for (uint64_t i = 0; left > 0 && i <= b->max; i++) {
                hash_entry* he = b->array[i];
                if (!he)
                    continue;
                b->array[i] = nullptr;
                hash_entry* tail = he;
                left--;
                for (; tail->next; tail = tail->next)
                    left--;
                tail->next = list;
                list = he;
            }
        }
        b->fill = 0;
        b->keys = 0;
        if (!list)
            return;
        JumpEnv env;
        JumpCode code = jump_run(gcb, &env, true, [&] {
            while (list) {
                if (!held)
                    held = hold_for_release(gcb, hv, list);
                hash_entry* he = list;
                list = list->next;
                hv_release_entry(gcb, hv, he);
            }
        });
        if (code != JUMP_NONE) {
            // A release left by a jump (an exit in a destructor): the entries
            // not yet released go back on the hash, where its destruction or
            // a later clear finds them.
            put_back(gcb, hv, list);
            jump_pass_on(gcb, code);
        }
    }
}

hash_entry** new_zeroed_buckets(PERLGCB* gcb, uint64_t n)
{
    uint64_t bytes = n < 64 ? n * 8 : n * 16 - 16;
    hash_entry** a = static_cast<hash_entry**>(pool_malloc(gcb, bytes));
    std::memset(a, 0, bytes);
    return a;
}

// The next key of a tied hash through FIRSTKEY and NEXTKEY. EITER is a
// private entry whose key record holds the current key as a value. That key
// stays in the record until the method has answered, so that a method that
// dies leaves the record whole; a temporary reference keeps it from being
// freed, and its address from being taken, while the method runs.
hash_entry* tied_advance(PERLGCB* gcb, HV* hv, MAGIC* mg)
{
    PVHV* b = hv_body(hv);
    SV* key = sv_new_temporary(gcb);
    hash_entry* he = b->eiter;
    SV* old_key = nullptr;
    if (he) {
        sv_assign(gcb, key, hv_entry_key_sv(gcb, he));
        old_key = hek_key_sv(he->key);
        if (old_key)
            sv_make_temporary(gcb, sv_refinc(old_key));
    } else {
        he = he_take(gcb);
        std::memset(he, 0, sizeof *he);
        he->key = static_cast<hash_key*>(pool_malloc(gcb, sizeof(hash_key)));
        std::memset(he->key, 0, sizeof(hash_key));
        he->key->len = HEK_SV_KEY;
        b->eiter = he;
    }
    magic_pack_next_key(gcb, as_sv(hv), mg, key);
    // A method that started the iteration anew or ended it (keys, each)
    // leaves its own state: that stands, and this answer is dropped.
    if (b->eiter != he || hek_key_sv(he->key) != old_key)
        return b->eiter;
    hek_key_sv(he->key) = nullptr;
    if (old_key)
        sv_release(gcb, old_key);
    if (key->flags & SVf_OK_ANY) {
        he->key->len = HEK_SV_KEY;
        hek_key_sv(he->key) = sv_refinc(key);
        return he;
    }
    b->eiter = nullptr;
    drop_tied_iterator(gcb, he);
    return nullptr;
}

// Frees an entry and its key; its value and a value key are released now,
// or, later, made temporary (released at the next temporaries free). The
// entry and the hash are done with before the releases: a destructor they
// run may change or free the hash.
void release_entry(PERLGCB* gcb, HV* hv, hash_entry* he, bool later)
{
    if (!he)
        return;
    auto drop = [&](SV* sv) {
        if (later)
            sv_make_temporary(gcb, sv);
        else
            sv_release(gcb, sv);
    };
    if (drops_a_sub(hv, he->value))
        gcb->method_cache_generation++;
    SV* value = he->value;
    SV* keysv = nullptr;
    if (he->key->len == HEK_SV_KEY) {
        keysv = hek_key_sv(he->key);
        pool_free(gcb, he->key);
    } else if (!(hv->flags & SVf_SHAREKEYS)) {
        hv_free_key_record(gcb, he->key);
    } else {
        hv_unshare_key(gcb, he->key);
    }
    he_give_back(gcb, he);
    if (value)
        drop(value);
    if (keysv)
        drop(keysv);
}

}  // namespace

void hv_release_entry(PERLGCB* gcb, HV* hv, hash_entry* he)
{
    release_entry(gcb, hv, he, false);
}

void hv_release_entry_later(PERLGCB* gcb, HV* hv, hash_entry* he)
{
    release_entry(gcb, hv, he, true);
}

int32_t hv_iter_start(PERLGCB* gcb, HV* hv)
{
    if (!hv)
        fatal_error(gcb, "Bad hash");
    PVHV* b = hv_body(hv);
    hash_entry* he = b->eiter;
    bool lazy = he && (hv->flags & SVf_LAZYDEL);
    hv->flags &= ~SVf_LAZYDEL;
    b->riter = -1;
    b->eiter = nullptr;
    // Released once the position is reset: its value's destructor may
    // iterate or change the hash. A tied iteration left before its end
    // (last, a die) leaves its private entry, given back here.
    if (lazy) {
        hold_for_release(gcb, hv, he);
        hv_release_entry(gcb, hv, he);
    } else if (tied_iterator(he)) {
        drop_tied_iterator(gcb, he);
    }
    return static_cast<int32_t>(hv_body(hv)->keys);
}

hash_entry* hv_iter_advance(PERLGCB* gcb, HV* hv)
{
    if (!hv)
        fatal_error(gcb, "Bad hash");
    PVHV* b = hv_body(hv);
    if (hv->flags & SVs_RMG)
        if (MAGIC* mg = mg_find_by_type(gcb, as_sv(hv), 'P'))
            return tied_advance(gcb, hv, mg);
    if (!b->array)
        b->array = new_zeroed_buckets(gcb, b->max + 1);
    hash_entry* old = b->eiter;
    hash_entry* he = old ? old->next : nullptr;
    while (!he) {
        b->riter++;
        if (static_cast<int64_t>(b->riter) > static_cast<int64_t>(b->max)) {
            b->riter = -1;
            break;
        }
        he = b->array[b->riter];
    }
    b->eiter = he;
    if (old && (hv->flags & SVf_LAZYDEL)) {
        // The new position is in place first: the old entry's value may have
        // a destructor that deletes the new current entry (it is then
        // deleted lazily in turn) or clears the hash (the iteration ends).
        hv->flags &= ~SVf_LAZYDEL;
        hold_for_release(gcb, hv, old);
        hv_release_entry(gcb, hv, old);
        he = hv_body(hv)->eiter;
    }
    return he;
}

char* hv_entry_key(PERLGCB* gcb, hash_entry* he, int32_t* len)
{
    if (he->key->len == HEK_SV_KEY) {
        uint64_t n = 0;
        char* p = sv_text(gcb, hek_key_sv(he->key), &n);
        *len = static_cast<int32_t>(n);
        return p;
    }
    *len = he->key->len;
    return he->key->bytes;
}

SV* hv_entry_key_sv(PERLGCB* gcb, hash_entry* he)
{
    if (he->key->len == HEK_SV_KEY)
        return sv_new_temporary_copy(gcb, hek_key_sv(he->key));
    return sv_make_temporary(gcb, sv_new_from_bytes(gcb, he->key->bytes, static_cast<uint64_t>(he->key->len)));
}

SV* hv_entry_value(PERLGCB* gcb, HV* hv, hash_entry* he)
{
    if ((hv->flags & SVs_RMG) && mg_find_by_type(gcb, as_sv(hv), 'P')) {
        SV* sv = sv_new_temporary(gcb);
        if (he->key->len == HEK_SV_KEY)
            mg_copy_to_element(gcb, as_sv(hv), sv, reinterpret_cast<const char*>(hek_key_sv(he->key)), HEK_SV_KEY);
        else
            mg_copy_to_element(gcb, as_sv(hv), sv, he->key->bytes, he->key->len);
        return sv;
    }
    return he->value;
}

void hv_remove_all(PERLGCB* gcb, HV* hv)
{
    if (!hv)
        return;
    free_all_entries(gcb, hv);
    if (hv->flags & SVs_RMG)
        mg_call_clear(gcb, as_sv(hv));
}

void hv_free_storage(PERLGCB* gcb, HV* hv)
{
    if (!hv)
        return;
    free_all_entries(gcb, hv);
    PVHV* b = hv_body(hv);
    pool_free(gcb, b->array);
    pool_free(gcb, b->name);
    b->name = nullptr;
    b->array = nullptr;
    b->max = 7;
    b->fill = 0;
    b->keys = 0;
    if (hv->flags & SVs_RMG)
        mg_call_clear(gcb, as_sv(hv));
}

HV* hv_new_copy(PERLGCB* gcb, HV* src)
{
    HV* copy = hv_new_empty(gcb);
    uint64_t max = src ? hv_body(src)->max : 0;
    uint64_t fill = src ? hv_body(src)->fill : 0;
    while (max && max + 1 >= 2 * fill)
        max >>= 1;
    hv_body(copy)->max = max;
    if (!fill)
        return copy;
    PVHV* sb = hv_body(src);
    int32_t riter = sb->riter;
    hash_entry* eiter = sb->eiter;
    // A lazily deleted current entry is released by the pass: the source's
    // position then cannot be put back, and its iteration ends instead.
    bool lost = eiter && (src->flags & SVf_LAZYDEL);
    hv_iter_start(gcb, src);
    while (hash_entry* he = hv_iter_advance(gcb, src)) {
        int32_t len = 0;
        char* key = hv_entry_key(gcb, he, &len);
        hv_store_str(gcb, copy, key, len, sv_new_copy(gcb, hv_entry_value(gcb, src, he)), he->key->hash);
    }
    sb->riter = lost ? -1 : riter;
    sb->eiter = lost ? nullptr : eiter;
    return copy;
}

void hv_attach_magic(PERLGCB* gcb, HV* hv, GV* gv, int how)
{
    sv_add_magic(gcb, as_sv(hv), as_sv(gv), how, nullptr, 0);
}
