// Method resolution: depth-first through @ISA, then UNIVERSAL, with a cache
// of hits and misses in the glob of the method's name that one generation
// number invalidates; qualified and SUPER method names; AUTOLOAD.
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxgvname.h"
#include "prxhv.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpad.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

// The names every search looks up, with their key hashes worked out when the
// module is built.
constexpr char ISA_NAME[] = "ISA";
constexpr uint32_t ISA_LEN = 3;
constexpr uint32_t ISA_HASH = hv_key_hash(ISA_NAME, ISA_LEN);
constexpr char AUTOLOAD_NAME[] = "AUTOLOAD";
constexpr uint32_t AUTOLOAD_LEN = 8;
constexpr uint32_t AUTOLOAD_HASH = hv_key_hash(AUTOLOAD_NAME, AUTOLOAD_LEN);
constexpr char DESTROY_NAME[] = "DESTROY";
constexpr uint32_t DESTROY_LEN = 7;
constexpr uint32_t DESTROY_HASH = hv_key_hash(DESTROY_NAME, DESTROY_LEN);

// The next level of a search: deeper from 0 upward, or from -1 downward
// when the search creates nothing.
int32_t deeper(int32_t level) { return level >= 0 ? level + 1 : level - 1; }

bool has_body(CV* cv)
{
    PVCV* b = static_cast<PVCV*>(cv->any);
    return b->root || b->xsub;
}

// The @ISA array of a stash, or null.
AV* isa_of(PERLGCB* gcb, HV* stash)
{
    SV** gvp = hv_fetch_hashed(gcb, stash, ISA_NAME, ISA_LEN, ISA_HASH, 0);
    if (!gvp || *gvp == &gcb->sv_undef || !sv_is_glob(*gvp))
        return nullptr;
    GP* gp = gv_gp(sv_as<GV>(*gvp));
    return gp ? gp->gp_av : nullptr;
}

// The length of a stash's name when it ends in "::SUPER", else 0.
uint64_t super_name_length(HV* stash)
{
    const char* packname = hv_body(stash)->name;
    uint64_t packlen = packname ? std::strlen(packname) : 0;
    return packlen >= 7 && std::memcmp(packname + packlen - 7, "::SUPER", 7) == 0 ? packlen : 0;
}

// A package named P::SUPER (packlen, its name's length) inherits what P
// inherits: its @ISA is P's array.
AV* super_isa(PERLGCB* gcb, HV* stash, uint64_t packlen)
{
    const char* packname = hv_body(stash)->name;
    HV* basestash = gv_stash_by_name_len(gcb, packname, static_cast<uint32_t>(packlen - 7), 1);
    AV* av = isa_of(gcb, basestash);
    if (!av)
        return nullptr;
    SV** gvp = hv_fetch_hashed(gcb, stash, ISA_NAME, ISA_LEN, ISA_HASH, 1);
    if (!gvp || !*gvp)
        fatal_error(gcb, "Cannot create %s::ISA", packname);
    GV* gv = sv_as<GV>(*gvp);
    if (!sv_is_glob(as_sv(gv)))
        gv_convert_to_glob(gcb, gv, stash, ISA_NAME, ISA_LEN, 1);
    GP* gp = gv_gp(gv);
    sv_release(gcb, as_sv(gp->gp_av));
    gp->gp_av = sv_as<AV>(sv_refinc(as_sv(av)));
    return av;
}

// The stash UNIVERSAL, without creation: what gv_stash_by_name_len finds
// for it, read straight from the main symbol table's entry "UNIVERSAL::"
// instead of through the qualified-name walk. An entry that is no glob yet,
// or a glob with no named stash, takes the general path, which completes it.
HV* universal_stash(PERLGCB* gcb)
{
    HV* mainstash = gcb->main_stash;
    if (!mainstash || !mainstash->refcnt)
        return nullptr;
    const gv_known_name& key = gv_known(GvName::UNIVERSAL);
    SV** gvp = hv_fetch_hashed(gcb, mainstash, key.name, static_cast<int32_t>(key.len), key.hash, 0);
    if (!gvp || *gvp == &gcb->sv_undef)
        return nullptr;
    if (sv_is_glob(*gvp)) {
        GV* gv = sv_as<GV>(*gvp);
        gv_body(gv)->gvflags |= GVf_MULTI;
        HV* stash = gv_gp(gv)->gp_hv;
        if (stash && hv_body(stash)->name)
            return stash;
    }
    return gv_stash_by_name_len(gcb, "UNIVERSAL", 9, 0);
}

// A hash without magic: looking a key up or entering one runs no code.
bool no_magic(HV* hv) { return hv && !(hv->flags & SV_MAGIC_FLAGS); }

// What a search of one name learned of the class and UNIVERSAL, for the
// search of another name in the same class straight after it (a method that
// was not found, then AUTOLOAD). It is known only when the first search made
// the name's glob in both from nothing, and found that neither has an @ISA
// array or a "::SUPER" name, with no magic on them or on the main stash: that
// search ran no code and released nothing. The second search trusts it only
// in a stash where it too makes its glob from nothing, so that between the
// two nothing has run that could change an @ISA: the @ISA steps and the
// look-up of UNIVERSAL would find the same again.
struct KnownWalk {
    HV* stash;      // the class; null while nothing is known
    HV* universal;  // UNIVERSAL, as the first search found it
};

// The search of gv_method_search with the name's key hash known: the same
// hash serves every stash of the walk. A walk that is not yet known is
// learned (when the facts hold); a known one spares the steps it knows.
// *plain tells the caller whether the name's glob was made here from
// nothing in a stash without magic, @ISA or "::SUPER" name.
GV* method_search(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, uint32_t hash, int32_t level,
                  KnownWalk* walk = nullptr, bool* plain = nullptr)
{
    if (plain)
        *plain = false;
    if (!stash)
        return nullptr;
    if (level > 100 || level < -100)
        fatal_error(gcb, "Recursive inheritance detected while looking for method '%s' in package '%s'", name,
                    hv_body(stash)->name);
    bool made = false;
    GV* topgv = nullptr;
    SV** gvp = hv_fetch_hashed(gcb, stash, name, static_cast<int32_t>(len), hash, level >= 0);
    if (gvp) {
        topgv = sv_as<GV>(*gvp);
        if (!sv_is_glob(as_sv(topgv))) {
            made = sv_type(as_sv(topgv)) == SVt_NULL;
            gv_convert_to_glob(gcb, topgv, stash, name, static_cast<int32_t>(len), 1);
        }
        GP* gp = gv_gp(topgv);
        if (CV* cv = gp->gp_cv) {
            if (!gp->gp_cvgen || gp->gp_cvgen == gcb->method_cache_generation)
                return topgv;
            sv_release(gcb, as_sv(cv));
            gp->gp_cv = nullptr;
            gp->gp_cvgen = 0;
        } else if (gp->gp_cvgen == gcb->method_cache_generation) {
            return nullptr;
        }
    }

    GV* gv = nullptr;
    AV* av = nullptr;
    // The walk is trusted only where this search made its glob from nothing
    // too: a glob found may have given up a cached sub, whose release can
    // run code.
    bool known = made && walk && walk->stash && (walk->stash == stash || walk->universal == stash);
    bool plain_here = false;
    if (!known) {
        av = isa_of(gcb, stash);
        uint64_t super_len = 0;
        if (!av || !av_body(av)->magic) {
            super_len = super_name_length(stash);
            if (super_len)
                if (AV* super = super_isa(gcb, stash, super_len))
                    av = super;
        }
        plain_here = made && !av && !super_len && no_magic(stash);
        if (plain)
            *plain = plain_here;
    }
    if (av) {
        int32_t items = av_body(av)->fill + 1;
        for (int32_t i = 0; i < items && !gv; i++) {
            SV* sv = av_body(av)->array[i];
            HV* basestash = gv_stash_by_value(gcb, sv, 0);
            if (!basestash) {
                if (warn_enabled(gcb, WARN_MISC)) {
                    uint64_t n = 0;
                    const char* pkg = sv_text(gcb, sv, &n);
                    category_warning(gcb, WARN_MISC, "Can't locate package %s for @%s::ISA", pkg,
                                     hv_body(stash)->name);
                }
                continue;
            }
            gv = method_search(gcb, basestash, name, len, hash, deeper(level));
        }
    }
    if (!gv && (level == 0 || level == -1)) {
        if (known) {
            gv = method_search(gcb, walk->universal, name, len, hash, deeper(level), walk);
        } else {
            bool learn = plain_here && walk && !walk->stash && no_magic(gcb->main_stash);
            HV* lastchance = universal_stash(gcb);
            bool universal_plain = false;
            if (lastchance)
                gv = method_search(gcb, lastchance, name, len, hash, deeper(level), nullptr,
                                   learn ? &universal_plain : nullptr);
            if (universal_plain && lastchance != stash)
                *walk = KnownWalk{stash, lastchance};
        }
        if (!gv) {
            if (topgv && gv_gp(topgv)->gp_refcnt == 1)
                gv_gp(topgv)->gp_cvgen = gcb->method_cache_generation;
            return nullptr;
        }
    }
    if (!gv)
        return nullptr;
    // A hit: cached in the top glob unless it is an alias or the sub is a stub.
    if (topgv && gv_gp(topgv)->gp_refcnt == 1) {
        CV* cv = gv_gp(gv)->gp_cv;
        if (cv && has_body(cv)) {
            GP* gp = gv_gp(topgv);
            if (gp->gp_cv)
                sv_release(gcb, as_sv(gp->gp_cv));
            gp->gp_cv = sv_as<CV>(sv_refinc(as_sv(cv)));
            gp->gp_cvgen = gcb->method_cache_generation;
        }
    }
    return gv;
}

// gv_find_autoload with the name's key hash of no use: AUTOLOAD's is known.
GV* find_autoload(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, int32_t method, KnownWalk* walk = nullptr)
{
    if (len == AUTOLOAD_LEN && std::strncmp(name, AUTOLOAD_NAME, AUTOLOAD_LEN) == 0)
        return nullptr;
    GV* gv = method_search(gcb, stash, AUTOLOAD_NAME, AUTOLOAD_LEN, AUTOLOAD_HASH, 0,
                           walk && walk->stash == stash ? walk : nullptr);
    if (!gv)
        return nullptr;
    CV* cv = gv_gp(gv)->gp_cv;
    if (!cv || !static_cast<PVCV*>(cv->any)->root)
        return nullptr;
    if (!method && warn_enabled(gcb, WARN_DEPRECATED) &&
        (gv_gp(gv)->gp_cvgen || gv_body(gv)->gvstash != stash))
        category_warning(gcb, WARN_DEPRECATED, "Use of inherited AUTOLOAD for non-method %s::%.*s() is deprecated",
                         hv_body(stash)->name, static_cast<int>(len), name);
    // $AUTOLOAD of the package that holds the AUTOLOAD sub names the sub asked for.
    // A sub whose own glob has gone names none: the glob it was found in
    // stands for it.
    GV* cvgv = static_cast<PVCV*>(cv->any)->gv;
    HV* varstash = gv_body(cvgv ? cvgv : gv)->gvstash;
    GV* vargv = sv_as<GV>(*hv_fetch_hashed(gcb, varstash, AUTOLOAD_NAME, AUTOLOAD_LEN, AUTOLOAD_HASH, 1));
    scope_enter(gcb);
    if (!sv_is_glob(as_sv(vargv)))
        gv_convert_to_glob(gcb, vargv, varstash, AUTOLOAD_NAME, AUTOLOAD_LEN, 0);
    scope_leave(gcb);
    SV* varsv = gv_gp(vargv)->gp_sv;
    sv_set_cstring(gcb, varsv, hv_body(stash)->name);
    sv_append_bytes(gcb, varsv, "::", 2);
    sv_append_bytes(gcb, varsv, name, len);
    if (gcb->tainting)
        sv_mark_tainted(gcb, varsv);
    return gv;
}

// The method name (len bytes, NUL-terminated, no package part; hash its key
// hash) in stash: the rest of gv_find_method_autoload_flag once a qualified
// name has chosen its stash.
GV* find_method_hashed(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, uint32_t hash, int32_t autoload)
{
    KnownWalk walk{nullptr, nullptr};
    GV* gv = method_search(gcb, stash, name, len, hash, 0, autoload ? &walk : nullptr);
    if (!gv) {
        if ((len == 6 && std::memcmp(name, "import", 6) == 0) || (len == 8 && std::memcmp(name, "unimport", 8) == 0))
            return sv_as<GV>(&gcb->sv_yes);
        if (autoload)
            return find_autoload(gcb, stash, name, len, 0, &walk);
        return nullptr;
    }
    if (autoload) {
        CV* cv = gv_gp(gv)->gp_cv;
        if (!has_body(cv)) {
            GV* stubgv = gv;
            PVCV* cb = static_cast<PVCV*>(cv->any);
            if (!(cb->cvflags & CVf_ANON) && cb->gv && gv_gp(cb->gv)->gp_cv == cv)
                stubgv = cb->gv;
            PVGV* sb = gv_body(stubgv);
            if (GV* autogv = find_autoload(gcb, sb->gvstash, sb->name, static_cast<uint32_t>(sb->namelen), 1))
                gv = autogv;
        }
    }
    return gv;
}

}  // namespace

GV* gv_method_search(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, int32_t level)
{
    return method_search(gcb, stash, name, len, hv_key_hash(name, static_cast<int32_t>(len)), level);
}

GV* gv_find_method_autoload_flag(PERLGCB* gcb, HV* stash, const char* name, int32_t autoload)
{
    const char* nend = name;
    const char* nsplit = nullptr;
    for (; *nend; nend++) {
        if (*nend == '\'')
            nsplit = nend;
        else if (nend[0] == ':' && nend[1] == ':')
            nsplit = ++nend;
    }
    if (nsplit) {
        const char* origname = name;
        name = nsplit + 1;
        if (*nsplit == ':')
            --nsplit;
        uint32_t pkglen = static_cast<uint32_t>(nsplit - origname);
        if (pkglen == 5 && std::strncmp(origname, "SUPER", 5) == 0) {
            // SUPER is looked up from the running statement's package.
            HV* cur = gcb->current_statement ? gcb->current_statement->cop_stash : nullptr;
            const char* curname = cur && hv_body(cur)->name ? hv_body(cur)->name : "";
            SV* tmp = sv_make_temporary(gcb, sv_new_from_bytes(gcb, curname, std::strlen(curname)));
            sv_append_bytes(gcb, tmp, "::SUPER", 7);
            stash = gv_stash_by_value(gcb, tmp, 1);
        } else {
            stash = gv_stash_by_name_len(gcb, origname, pkglen, 1);
        }
    }
    uint32_t len = static_cast<uint32_t>(nend - name);
    return find_method_hashed(gcb, stash, name, len, hv_key_hash(name, static_cast<int32_t>(len)), autoload);
}

GV* gv_find_method(PERLGCB* gcb, HV* stash, const char* name)
{
    return gv_find_method_autoload_flag(gcb, stash, name, 1);
}

GV* gv_find_destructor(PERLGCB* gcb, HV* stash)
{
    return find_method_hashed(gcb, stash, DESTROY_NAME, DESTROY_LEN, DESTROY_HASH, 1);
}

GV* gv_find_autoload(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, int32_t method)
{
    return find_autoload(gcb, stash, name, len, method);
}
