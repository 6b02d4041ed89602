// Globs and their shared bodies: turning a value into a glob, counting glob
// bodies, filling slots on demand, generated globs and new I/O handles, and
// the output stream of a handle.
#include <cstdio>
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxgvname.h"
#include "prxhv.h"
#include "prxmg.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxscope.h"
#include "prxsv.h"
#include "prxsvint.h"

// The method-cache generation and the main stash are this family's; a second
// field under another name would let the caches go stale unseen.
template <class G>
constexpr bool second_method_generation = requires(G g) { g.sub_generation; };
template <class G>
constexpr bool second_overload_generation = requires(G g) { g.amagic_generation; };
template <class G>
constexpr bool second_main_stash = requires(G g) { g.defstash; };
static_assert(!second_method_generation<PERLGCB>, "the method-cache generation is method_cache_generation");
static_assert(!second_overload_generation<PERLGCB>, "the overload generation is overload_generation");
static_assert(!second_main_stash<PERLGCB>, "the main stash is main_stash");

const char* gv_statement_file(PERLGCB*, COP* cop)
{
    if (!cop || !cop->cop_filegv)
        return nullptr;
    GP* gp = gv_gp(cop->cop_filegv);
    SV* sv = gp ? gp->gp_sv : nullptr;
    return sv && (sv->flags & SVf_POK) ? sv_pv(sv) : nullptr;
}

namespace {

// Glob bodies share the cells of the glob values' bodies (kind SVt_PVGV):
// one free list serves both, and the interpreter's destruction frees the
// chunks with the other body chunks.
static_assert(sizeof(GP) <= sizeof(PVGV) && alignof(GP) <= alignof(PVGV));

// gp_new, in line.
[[gnu::always_inline]] inline GP* zeroed_glob_body(PERLGCB* gcb)
{
    GP* gp = static_cast<GP*>(body_take_of<PVGV, SVt_PVGV>(gcb));
    // Fixed 16-byte stores, padding included: a string instruction's
    // start-up costs more than the few words it clears.
    zero_fixed<sizeof(GP)>(gp);
    return gp;
}

// A glob body for gv, counted once, made at the running statement, its
// scalar slot not yet filled.
[[gnu::always_inline]] inline GP* new_glob_body(PERLGCB* gcb, GV* gv)
{
    GP* gp = zeroed_glob_body(gcb);
    COP* cop = gcb->current_statement;
    const char* file = gv_statement_file(gcb, cop);
    gp->gp_refcnt = 1;
    gp->gp_egv = gv;
    gp->gp_line = cop ? cop->cop_line : 0;
    gp->gp_file = file ? file : "";
    return gp;
}

// A short name fills at most a PV body's cell with its NUL.
constexpr uint64_t NAME_CELL_BYTES = sizeof(PV);

// gv_name_new, in line.
[[gnu::always_inline]] inline char* name_copy(PERLGCB* gcb, const char* name, uint64_t namelen)
{
    if (namelen < NAME_CELL_BYTES) {
        // The cell's bytes past the name are cleared too (see zero_fixed):
        // its NUL among them.
        char* copy = static_cast<char*>(body_take_of<PV, SVt_PV>(gcb));
        zero_fixed<NAME_CELL_BYTES>(copy);
        copy_short(copy, name, namelen);
        return copy;
    }
    int32_t count = static_cast<int32_t>(namelen);
    uint64_t n = count < 0 ? 0 : static_cast<uint64_t>(count);
    char* copy = static_cast<char*>(pool_malloc(gcb, n + 1));
    std::memcpy(copy, name, n);
    copy[n] = 0;
    return copy;
}

}  // namespace

void gv_convert_to_glob(PERLGCB* gcb, GV* gv, HV* stash, const char* name, int32_t len, int32_t multi)
{
    SV* sv = as_sv(gv);
    bool had_body = sv_type(sv) != SVt_NULL;
    char* proto = had_body && (sv->flags & SVf_POK) ? sv_pv(sv) : nullptr;
    // The glob body comes first: a value that is a glob always has one, also
    // when an allocation fails on the way and the failure unwinds.
    GP* gp = new_glob_body(gcb, gv);
    gp->gp_sv = take_head(gcb);
    sv_upgrade_body(gcb, sv, SVt_PVGV);
    PVGV* b = gv_body(gv);
    if (b->len) {
        if (proto) {
            b->pv = nullptr;
            b->len = 0;
            b->cur = 0;
            sv->flags &= ~(SVf_POK | SVp_POK);
        } else {
            pool_free(gcb, b->pv);
            b->pv = nullptr;
            b->len = 0;
        }
    }
    b->gp = gp;
    sv_add_magic(gcb, sv, sv, '*', nullptr, 0);
    b->gvstash = sv_as<HV>(sv_refinc(as_sv(stash)));
    b->name = name_copy(gcb, name, static_cast<uint64_t>(len));
    b->namelen = static_cast<uint64_t>(len);
    if (had_body || multi)
        b->gvflags |= GVf_MULTI;
    if (!had_body)
        return;
    // A sub declaration stored in the stash before the name was first used
    // as a glob: the glob gets an empty sub, with the declared prototype.
    sv->flags &= ~(SVf_IOK | SVp_IOK | SVf_IsUV);
    scope_enter(gcb);
    start_sub_compile(gcb, 0, 0);
    // The glob's own reference: the compilation's goes with the scope.
    gp->gp_cv = sv_as<CV>(sv_refinc(as_sv(gcb->compile_cv)));
    scope_leave(gcb);
    gcb->method_cache_generation++;
    PVCV* cb = static_cast<PVCV*>(gp->gp_cv->any);
    cv_name_glob(cb, gv);
    cb->file = const_cast<char*>(gv_statement_file(gcb, gcb->current_statement));
    cb->comp_stash = gcb->current_package;
    if (proto) {
        sv_set_cstring(gcb, as_sv(gp->gp_cv), proto);
        pool_free(gcb, proto);
    }
}

char* gv_name_new(PERLGCB* gcb, const char* name, uint64_t namelen)
{
    return name_copy(gcb, name, namelen);
}

void gv_name_free(PERLGCB* gcb, char* name, uint64_t namelen)
{
    if (!name)
        return;
    if (namelen < NAME_CELL_BYTES)
        body_give(gcb, SVt_PV, name);
    else
        pool_free(gcb, name);
}

GP* gp_new(PERLGCB* gcb) { return zeroed_glob_body(gcb); }

GP* gp_retain(PERLGCB* gcb, GP* gp)
{
    if (!gp)
        return nullptr;
    gp->gp_refcnt++;
    if (gp->gp_cv) {
        if (gp->gp_cvgen) {
            // A cache entry is not carried into an alias.
            sv_release(gcb, as_sv(gp->gp_cv));
            gp->gp_cv = nullptr;
            gp->gp_cvgen = 0;
        } else {
            gcb->method_cache_generation++;
        }
    }
    return gp;
}

namespace {

// Drops gv's reference to the body gp; see gp_release.
void release_body(PERLGCB* gcb, GV* gv, GP* gp)
{
    SV* parts[6];
    int32_t n = gp_drop(gcb, gv, gp, parts);
    if (n < 0)
        return;
    if (gv_gp(gv) == gp)
        gv_gp(gv) = nullptr;
    gp_give(gcb, gp);
    save_release_values(gcb, parts, n);
}

}  // namespace

void gp_release(PERLGCB* gcb, GV* gv) { release_body(gcb, gv, gv_gp(gv)); }

void gp_let_go(PERLGCB* gcb, void* body)
{
    GP* gp = static_cast<GP*>(body);
    SV* parts[6];
    int32_t n = gp_drop(gcb, nullptr, gp, parts);
    if (n < 0)
        return;
    gp_give(gcb, gp);
    save_release_values(gcb, parts, n);
}

void gp_replace(PERLGCB* gcb, GV* gv, GP* gp)
{
    GP* old = gv_gp(gv);
    gv_gp(gv) = gp;
    release_body(gcb, gv, old);
}

int32_t gp_drop(PERLGCB* gcb, GV* gv, GP* gp, SV* parts[6])
{
    if (!gp)
        return -1;
    if (gp->gp_refcnt == 0) {
        if (warn_enabled_default(gcb, WARN_INTERNAL))
            category_warning(gcb, WARN_INTERNAL, "Attempt to free unreferenced glob pointers");
        return -1;
    }
    if (gp->gp_cv)
        gcb->method_cache_generation++;
    if (--gp->gp_refcnt > 0) {
        if (gp->gp_egv == gv)
            gp->gp_egv = nullptr;
        return -1;
    }
    int32_t n = 0;
    for (SV* part : {gp->gp_sv, as_sv(gp->gp_av), as_sv(gp->gp_hv), as_sv(gp->gp_io), as_sv(gp->gp_cv),
                     as_sv(gp->gp_form)}) {
        if (part)
            parts[n++] = part;
    }
    return n;
}

void gp_give(PERLGCB* gcb, GP* gp) { body_give(gcb, SVt_PVGV, gp); }

void gv_add_slot_for_kind(PERLGCB* gcb, GV* gv, uint32_t kind)
{
    GP* gp = gv_gp(gv);
    switch (kind) {
    case SVt_PVIO:
        if (!gp->gp_io)
            gp->gp_io = io_new_body(gcb);
        break;
    case SVt_PVAV:
        if (!gp->gp_av)
            gp->gp_av = av_new_empty(gcb);
        break;
    case SVt_PVHV:
        if (!gp->gp_hv)
            gp->gp_hv = hv_new_empty(gcb);
        break;
    default:
        break;
    }
}

GV* gv_ensure_array(PERLGCB* gcb, GV* gv)
{
    if (!gv || !sv_is_glob(as_sv(gv)))
        fatal_error(gcb, "Bad symbol for array");
    gv_add_slot_for_kind(gcb, gv, SVt_PVAV);
    return gv;
}

GV* gv_ensure_hash(PERLGCB* gcb, GV* gv)
{
    if (!gv || !sv_is_glob(as_sv(gv)))
        fatal_error(gcb, "Bad symbol for hash");
    gv_add_slot_for_kind(gcb, gv, SVt_PVHV);
    return gv;
}

GV* gv_ensure_handle(PERLGCB* gcb, GV* gv)
{
    if (!gv || !sv_is_glob(as_sv(gv)))
        fatal_error(gcb, "Bad symbol for filehandle");
    gv_add_slot_for_kind(gcb, gv, SVt_PVIO);
    return gv;
}

IO* io_new_body(PERLGCB* gcb)
{
    SV* io = sv_new_undef(gcb, 0);
    sv_upgrade_body(gcb, io, SVt_PVIO);
    io->refcnt = 1;
    io->flags |= SVs_OBJECT;
    // Blessed into FileHandle when that package has symbols, else IO::Handle:
    // the packages' globs found or made as gv_fetch_by_name would, by their
    // known names.
    HV* main = gcb->main_stash;
    GV* iogv = nullptr;
    if (main && main->refcnt) {
        iogv = gv_fetch_known_stash(gcb, main, GvName::FILEHANDLE, 0);
        if (!(iogv && gv_gp(iogv)->gp_hv && hv_body(gv_gp(iogv)->gp_hv)->array)) {
            GV* package = gv_fetch_known_stash(gcb, main, GvName::IO, GV_ADD);
            iogv = gv_fetch_known_stash(gcb, gv_gp(package)->gp_hv, GvName::IO_HANDLE, GV_ADD);
        }
    } else {
        iogv = gv_fetch_by_name(gcb, "IO::Handle::", GV_ADD, SVt_PVHV);
    }
    sv_stash(io) = sv_as<HV>(sv_refinc(as_sv(gv_gp(iogv)->gp_hv)));
    return sv_as<IO>(io);
}

GV* gv_new_generated(PERLGCB* gcb, const char* package)
{
    uint64_t size = std::strlen(package) + 32;
    char* name = static_cast<char*>(pool_malloc(gcb, size));
    std::snprintf(name, size, "%s::_GEN_%u", package, gcb->gensym_counter++);
    GV* gv = gv_fetch_by_name(gcb, name, GV_ADD, SVt_PVGV);
    pool_free(gcb, name);
    return gv;
}

PrxStream io_output_stream_of(PERLGCB*, GV* gv)
{
    if (!gv || !sv_is_glob(as_sv(gv)) || !gv_gp(gv) || !gv_gp(gv)->gp_io)
        return 0;
    return io_body(gv_gp(gv)->gp_io)->ofp;
}
