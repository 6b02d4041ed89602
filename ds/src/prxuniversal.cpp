// UNIVERSAL::isa, can and VERSION with the inheritance search and its
// per-package cache, and the attributes built-ins for code references.
#include "prxuniversal.h"

#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxgvname.h"
#include "prxhv.h"
#include "prxmg.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxrun.h"
#include "prxsv.h"

namespace {

// Each package that has an @ISA array gets one glob under this name in its own stash. The glob's
// hash maps a class name to the yes or no answer already found, and its scalar holds the
// method_cache_generation those answers belong to. isa_search is the code here that reads, clears
// and fills it.
constexpr char CACHE_NAME[] = "::ISA::CACHE::";
constexpr int32_t CACHE_NAME_LEN = sizeof CACHE_NAME - 1;

// Code flags the attributes built-ins read and write.
constexpr uint16_t CODE_METHOD = 0x40;
constexpr uint16_t CODE_LOCKED = 0x80;
constexpr uint16_t CODE_LVALUE = 0x100;

// Names compare as blank-padded texts over their whole length.
bool names_equal(const char* a, const char* b)
{
    return xk_padcmp64(a, static_cast<int64_t>(std::strlen(a)), b, static_cast<int64_t>(std::strlen(b))) == 0;
}

inline const char* stash_name(HV* stash) { return hv_body(stash)->name; }

// The glob stored under key in stash, when the entry is a glob.
GV* stash_glob(PERLGCB* gcb, HV* stash, const char* key, int32_t klen)
{
    SV** svp = hv_fetch_str(gcb, stash, key, klen, 0);
    // An entry that is absent, undefined or not yet a full glob gives null, so callers can go
    // straight to gv_gp, which they still have to test before following it.
    if (!svp || !*svp || *svp == &gcb->sv_undef || sv_type(*svp) != SVt_PVGV)
        return nullptr;
    return sv_as<GV>(*svp);
}

const char* text_of(PERLGCB* gcb, SV* sv)
{
    uint64_t len = 0;
    return sv_text(gcb, sv, &len);
}

// A defined reference, or a string of at least one byte, after get magic.
bool usable_invocant(PERLGCB* gcb, SV* sv)
{
    // Magic has to run before the flags are read, since a magical scalar gets its current value
    // and flags from that call. A value that holds just a number fails the last test: 42 is
    // refused where "42" is accepted.
    if (sv->flags & SVs_GMG)
        mg_call_get(gcb, sv);
    if (!sv_ok(sv))
        return false;
    return (sv->flags & SVf_ROK) || ((sv->flags & SVf_POK) && sv_cur(sv) > 0);
}

double number_of(PERLGCB* gcb, SV* sv) { return (sv->flags & SVf_NOK) ? sv_nv(sv) : sv_to_double(gcb, sv); }

// Whether a version text is a plain number: scanning from its last byte
// back over digits, '.' and '_', no other byte is met before the first.
bool plain_version_text(PERLGCB* gcb, const char* s, uint64_t len)
{
    // In "1.2b" the scan stops at 'b' with len 3, so the text is not plain. In "v1.2" the stop
    // comes at the first byte with len 0, which still counts as plain. An empty text is plain too.
    while (len) {
        --len;
        uint8_t c = static_cast<uint8_t>(s[len]);
        if (!host_is_digit(c) && c != '.' && c != '_')
            return len == 0;
    }
    (void)gcb;
    return true;
}

}  // namespace

// Searches depth first, taking the @ISA entries from left to right, and recurses with level + 1.
// The name must be NUL-terminated as well as len bytes long, because names_equal measures it with
// strlen while the cache uses len for its key. Callers compare the result with &gcb->sv_yes by
// address, so the cache has to hold the interpreter's own yes and no values and not copies of
// them.
SV* isa_search(PERLGCB* gcb, HV* stash, const char* name, int32_t len, int32_t level)
{
    if (!stash)
        return &gcb->sv_undef;
    if (names_equal(stash_name(stash), name))
        return &gcb->sv_yes;
    // Callers start at level 0, so a chain may reach level 100 before this stops it. With A
    // inheriting from B and B from A, a search for a third class caches nothing on the way down,
    // and this test is what ends the recursion.
    if (level > 100)
        fatal_error(gcb, "Recursive inheritance detected in package '%s'", stash_name(stash));

    GV* cache = stash_glob(gcb, stash, CACHE_NAME, CACHE_NAME_LEN);
    HV* cache_hv = nullptr;
    SV* cache_gen = nullptr;
    if (cache && gv_gp(cache)) {
        cache_gen = gv_gp(cache)->gp_sv;
        cache_hv = gv_gp(cache)->gp_hv;
        if (cache_gen && cache_hv) {
            // The cached answers hold as long as the stored generation equals the interpreter's.
            // On a mismatch the whole hash is emptied and the scalar brought up to date, and the
            // search below then refills the entry for this name.
            if (sv_to_int(gcb, cache_gen) == static_cast<int64_t>(gcb->method_cache_generation)) {
                SV** svp = hv_fetch_str(gcb, cache_hv, name, len, 0);
                if (svp && *svp && *svp != &gcb->sv_undef)
                    return *svp;
            } else {
                // Stale: some method or code slot changed since.
                hv_remove_all(gcb, cache_hv);
                sv_set_int(gcb, cache_gen, gcb->method_cache_generation);
            }
        } else {
            // A glob with just one of its two parts is treated as no cache at all; the code below
            // then completes it.
            cache_hv = nullptr;
            cache_gen = nullptr;
        }
    }

    GV* isa = stash_glob(gcb, stash, "ISA", 3);
    AV* av = isa && gv_gp(isa) ? gv_gp(isa)->gp_av : nullptr;
    // A package without an @ISA array skips the walk and stores nothing, so no cache glob is made
    // for it.
    if (av) {
        if (!cache_hv || !cache_gen) {
            SV** svp = hv_fetch_str(gcb, stash, CACHE_NAME, CACHE_NAME_LEN, 1);
            SV* gsv = *svp;
            // Fetching with the create flag can yield a fresh entry that is not a glob yet; it
            // must be converted before its hash and scalar slots can be used.
            if (sv_type(gsv) != SVt_PVGV)
                gv_convert_to_glob(gcb, sv_as<GV>(gsv), stash, CACHE_NAME, CACHE_NAME_LEN, 1);
            GV* gv = sv_as<GV>(gsv);
            if (!gv_gp(gv)->gp_hv)
                gv_ensure_hash(gcb, gv);
            cache_hv = gv_gp(gv)->gp_hv;
            // A scalar the glob already has is left as it is: the next
            // lookup may find it stale and rebuild the cache.
            if (!gv_gp(gv)->gp_sv)
                gv_gp(gv)->gp_sv = sv_new_from_int(gcb, gcb->method_cache_generation);
        }
        PVAV* body = av_body(av);
        // The fill value is the highest index in use, not a count, hence the <=. The array pointer
        // is read again on each pass because the calls in the loop body might lead to the array
        // being reallocated.
        for (int32_t i = 0; i <= body->fill; i++) {
            SV* elem = av_body(av)->array[i];
            if (!elem)
                continue;
            HV* base = gv_stash_by_value(gcb, elem, 0);
            // The lookup passes 0 so that a misspelled base does not create a package. A base that
            // cannot be found is skipped and the remaining ones are still searched.
            if (!base) {
                if (warn_enabled(gcb, WARN_MISC))
                    category_warning(gcb, WARN_SYNTAX, "Can't locate package %s for @%s::ISA", text_of(gcb, elem),
                                     stash_name(stash));
                continue;
            }
            // A match is recorded at each level as the recursion returns. If A has B in its @ISA
            // and B has C, a search of A for C matches by name at level 2, then B stores yes, then
            // A stores yes. A negative answer from one base just moves the loop to the next.
            if (isa_search(gcb, base, name, len, level + 1) == &gcb->sv_yes) {
                hv_store_str(gcb, cache_hv, name, len, &gcb->sv_yes, 0);
                return &gcb->sv_yes;
            }
        }
        // Every class counts as derived from UNIVERSAL without listing it, so that name turns an
        // exhausted search into yes. The answer is stored either way, so a repeated negative test
        // does not walk the tree again.
        hv_store_str(gcb, cache_hv, name, len, names_equal(name, "UNIVERSAL") ? &gcb->sv_yes : &gcb->sv_no, 0);
    }
    return names_equal(name, "UNIVERSAL") ? &gcb->sv_yes : &gcb->sv_no;
}

// An unusable invocant gives undef, which is distinct from the no value given when the invocant is
// fine but the class does not match. The result overwrites the first argument's slot.
void universal_isa(PERLGCB* gcb, CV*)
{
    xs_frame f = xs_begin(gcb);
    if (f.items != 2)
        fatal_error(gcb, "Usage: UNIVERSAL::isa(reference, kind)");
    SV* sv = xs_arg(gcb, f, 0);
    if (!usable_invocant(gcb, sv)) {
        xs_arg(gcb, f, 0) = &gcb->sv_undef;
        xs_return(gcb, f, 1);
        return;
    }
    uint64_t len = 0;
    const char* name = sv_text(gcb, xs_arg(gcb, f, 1), &len);
    // The get magic runs a second time here, after usable_invocant and after the kind has been
    // read, so the flag tests below see the state left by this later call.
    if (sv->flags & SVs_GMG)
        mg_call_get(gcb, sv);
    bool yes = false;
    HV* stash = nullptr;
    if (sv->flags & SVf_ROK) {
        SV* ref = sv_rv(sv);
        // A reference also matches the basic type of what it points to, so isa([], "ARRAY") is
        // true with no class involved. For an unblessed referent the stash stays null and this
        // comparison alone decides.
        yes = names_equal(sv_referent_type_name(gcb, ref, 0), name);
        if (ref->flags & SVs_OBJECT)
            stash = sv_stash(ref);
    } else {
        stash = gv_stash_by_value(gcb, sv, 0);
    }
    if (!yes && stash)
        yes = isa_search(gcb, stash, name, static_cast<int32_t>(len), 0) == &gcb->sv_yes;
    xs_arg(gcb, f, 0) = yes ? &gcb->sv_yes : &gcb->sv_no;
    xs_return(gcb, f, 1);
}

// Returns a reference to the code found, or undef when the invocant is unusable, is an unblessed
// reference, names no known package or has no such method.
void universal_can(PERLGCB* gcb, CV*)
{
    xs_frame f = xs_begin(gcb);
    if (f.items != 2)
        fatal_error(gcb, "Usage: UNIVERSAL::can(object-ref, method)");
    SV* sv = xs_arg(gcb, f, 0);
    SV* result = &gcb->sv_undef;
    if (usable_invocant(gcb, sv)) {
        const char* name = text_of(gcb, xs_arg(gcb, f, 1));
        HV* stash = nullptr;
        if (sv->flags & SVf_ROK) {
            SV* ref = sv_rv(sv);
            if (ref->flags & SVs_OBJECT)
                stash = sv_stash(ref);
        } else {
            stash = gv_stash_by_value(gcb, sv, 0);
        }
        if (stash) {
            // The final 0 turns off the AUTOLOAD fallback, so a method that a class would merely
            // handle through AUTOLOAD is not reported as present.
            GV* gv = gv_find_method_autoload_flag(gcb, stash, name, 0);
            // The lookup result is checked down to the code slot, since a glob can exist for a
            // variable of the same name and hold no code.
            if (gv && sv_type(as_sv(gv)) == SVt_PVGV && gv_gp(gv) && gv_gp(gv)->gp_cv)
                result = sv_make_temporary(gcb, sv_new_reference(gcb, as_sv(gv_gp(gv)->gp_cv)));
        }
    }
    xs_arg(gcb, f, 0) = result;
    xs_return(gcb, f, 1);
}

// Returns the package's $VERSION and, given a second argument, dies unless that version is at
// least the one required. The requirement is compared either as strings, when both sides are
// version strings, or as numbers.
void universal_version(PERLGCB* gcb, CV*)
{
    xs_frame f = xs_begin(gcb);
    SV* sv = xs_arg(gcb, f, 0);
    HV* pkg;
    if (sv->flags & SVf_ROK) {
        SV* ref = sv_rv(sv);
        if (!(ref->flags & SVs_OBJECT))
            fatal_error(gcb, "Cannot find version of an unblessed reference");
        pkg = sv_stash(ref);
    } else {
        pkg = gv_stash_by_value(gcb, sv, 0);
    }
    // Without a package the messages name the argument's own text.
    const char* pkgname = pkg ? stash_name(pkg) : text_of(gcb, sv);

    SV* version = &gcb->sv_undef;
    GV* gv = pkg ? stash_glob(gcb, pkg, "VERSION", 7) : nullptr;
    // A copy is taken because the conversion further down rewrites its value and flags; the
    // package's own $VERSION must stay as it was. An undefined $VERSION leaves version at the
    // address of sv_undef, which the check below takes as missing.
    if (gv && gv_gp(gv) && gv_gp(gv)->gp_sv && sv_ok(gv_gp(gv)->gp_sv))
        version = sv_new_temporary_copy(gcb, gv_gp(gv)->gp_sv);

    if (f.items > 1) {
        SV* req = xs_arg(gcb, f, 1);
        if (version == &gcb->sv_undef)
            fatal_error(gcb, "%s does not define $%s::VERSION--version check failed", pkgname, pkgname);
        // A requirement that carries both a number and a string is taken as a version string such
        // as v1.2.3.
        bool req_vstring = (req->flags & SVf_NOK) && (req->flags & SVf_POK);
        // This branch is for a $VERSION that is text alone and not a plain number, such as the
        // character sequence a version string is made of. A value like "1.20" passes it by and is
        // compared as a number.
        if (!(version->flags & (SVf_IOK | SVf_NOK)) && (version->flags & SVf_POK) && sv_cur(version) > 0 &&
            !plain_version_text(gcb, sv_pv(version), sv_cur(version))) {
            if (req_vstring) {
                // Two version strings are ordered as strings, character by character. A result of
                // 1 means the requirement is the greater; otherwise the version is returned in its
                // string form, without the numeric conversion.
                if (sv_compare_strings(gcb, req, version) == 1)
                    fatal_error(gcb, "%s v%vd required--this is only v%vd", pkgname, req, version);
                xs_arg(gcb, f, 0) = version;
                xs_return(gcb, f, 1);
                return;
            }
            double n = sv_version_number(gcb, version);
            // The body must be upgraded before the number is stored, as a smaller body has no room
            // for it. Clearing the string flags then makes number_of and the failure message use
            // the number and not the old text.
            if (sv_type(version) < SVt_PVNV)
                sv_upgrade_body(gcb, version, SVt_PVNV);
            sv_nv(version) = n;
            version->flags &= ~(SVf_POK | SVp_POK);
            version->flags |= SVf_NOK | SVp_NOK;
        }
        // The requirement is reduced to its number in a new temporary, so the caller's value is
        // untouched and the message below prints both sides as numbers.
        if (req_vstring)
            req = sv_make_temporary(gcb, sv_new_from_double(gcb, number_of(gcb, req)));
        // Equal versions pass. With 1.5 required and a $VERSION of "1.20", the comparison is 1.5 >
        // 1.2 and the call dies.
        if (number_of(gcb, req) > number_of(gcb, version))
            fatal_error(gcb, "%s version %s required--this is only version %s", pkgname, text_of(gcb, req),
                        text_of(gcb, version));
    }
    xs_arg(gcb, f, 0) = version;
    xs_return(gcb, f, 1);
}

void universal_boot(PERLGCB* gcb)
{
    static constexpr char file[] = "ds/src/prxuniversal";
    struct BuiltIn {
        const char* name;
        GvName sub;
        xsub_fn fn;
    };
    static constexpr BuiltIn subs[] = {
        {"UNIVERSAL::isa", GvName::UNIVERSAL_ISA, universal_isa},
        {"UNIVERSAL::can", GvName::UNIVERSAL_CAN, universal_can},
        {"UNIVERSAL::VERSION", GvName::UNIVERSAL_VERSION, universal_version},
    };
    // The package and the subs' globs are found or made by their known
    // names: the globs sub_define_xs would find by parsing each name.
    HV* main = gcb->main_stash;
    // Without a live main stash the known-name lookup has nothing to start from, so the subs are
    // registered by their full names.
    if (!main || !main->refcnt) {
        for (const BuiltIn& sub : subs)
            sub_define_xs(gcb, sub.name, sub.fn, file);
        return;
    }
    HV* stash = gv_gp(gv_fetch_known_stash(gcb, main, GvName::UNIVERSAL, GV_ADDMULTI))->gp_hv;
    for (const BuiltIn& sub : subs) {
        GV* gv = stash->refcnt ? gv_fetch_known(gcb, stash, sub.sub, GV_ADDMULTI, SVt_PVCV) : nullptr;
        sub_define_xs_in_glob(gcb, gv, sub.name, sub.fn, file);
    }
}

// ---- attributes ---------------------------------------------------------------

namespace {

// The referent of a defined reference argument, or the usage message.
SV* referent_or_usage(PERLGCB* gcb, SV* rv, const char* usage)
{
    if (!sv_ok(rv) || !(rv->flags & SVf_ROK))
        fatal_error(gcb, "%s", usage);
    return sv_rv(rv);
}

// Returns a reference into the code body, so callers can set and clear bits through it. The cast
// is valid for a code value alone; callers test for SVt_PVCV first.
inline uint16_t& code_flags(SV* cv) { return static_cast<PVCV*>(cv->any)->cvflags; }

// The name of the package of a glob's effective glob, when it has one.
const char* glob_package_name(GV* gv)
{
    if (!gv_gp(gv))
        return nullptr;
    // The effective glob is preferred because an imported name shares its contents with the
    // original glob, and the original's package is the one wanted. A glob that records none stands
    // for itself.
    GV* egv = gv_gp(gv)->gp_egv ? gv_gp(gv)->gp_egv : gv;
    HV* stash = gv_body(egv)->gvstash;
    return stash ? hv_body(stash)->name : nullptr;
}

}  // namespace

// Applies the attributes it knows to a code reference and returns the rest for the caller to deal
// with. For (\&f, "lvalue", "foo", "-method") it sets the lvalue bit, clears the method bit and
// returns just "foo". For any other kind of referent all the attributes come back.
void attributes_modify_attrs(PERLGCB* gcb, CV*)
{
    static const char usage[] = "Usage: attributes::_modify_attrs $reference, @attributes";
    xs_frame f = xs_begin(gcb);
    if (f.items < 1)
        fatal_error(gcb, "%s", usage);
    SV* sv = referent_or_usage(gcb, xs_arg(gcb, f, 0), usage);
    int32_t nret = 0;
    for (int32_t i = 1; i < f.items; i++) {
        SV* attr = xs_arg(gcb, f, i);
        if (!attr)
            break;
        uint64_t len = 0;
        const char* name = sv_text(gcb, attr, &len);
        bool negated = len > 0 && name[0] == '-';
        if (negated) {
            name++;
            len--;
        }
        // The three known names are all six bytes long, so this one length test also keeps the
        // memcmp calls inside the text.
        if (sv_type(sv) == SVt_PVCV && len == 6) {
            uint16_t bit = 0;
            if (std::memcmp(name, "lvalue", 6) == 0)
                bit = CODE_LVALUE;
            else if (std::memcmp(name, "locked", 6) == 0)
                bit = CODE_LOCKED;
            else if (std::memcmp(name, "method", 6) == 0)
                bit = CODE_METHOD;
            if (bit) {
                if (negated)
                    code_flags(sv) &= static_cast<uint16_t>(~bit);
                else
                    code_flags(sv) |= bit;
                continue;
            }
        }
        // Unknown attributes are packed down from slot 0. Reading starts at slot 1, so nret stays
        // below i and no unread argument is overwritten. The original value goes back, with its
        // leading '-' if it had one.
        xs_arg(gcb, f, nret++) = attr;
    }
    xs_return(gcb, f, nret);
}

void attributes_fetch_attrs(PERLGCB* gcb, CV*)
{
    static const char usage[] = "Usage: attributes::_fetch_attrs $reference";
    xs_frame f = xs_begin(gcb);
    if (f.items != 1)
        fatal_error(gcb, "%s", usage);
    SV* sv = referent_or_usage(gcb, xs_arg(gcb, f, 0), usage);
    int32_t nret = 0;
    if (sv_type(sv) == SVt_PVCV) {
        static const struct {
            uint16_t bit;
            const char* name;
        } names[] = {{CODE_LOCKED, "locked"}, {CODE_LVALUE, "lvalue"}, {CODE_METHOD, "method"}};
        // One argument came in but up to three names go out, so room is claimed from just below
        // the first slot. The pointer returned is stored at once, since growing the stack can move
        // it.
        SV** sp = arg_stack_room(gcb, gcb->arg_base + f.ax - 1, 3);
        gcb->arg_sp = sp;
        for (const auto& n : names) {
            if (code_flags(sv) & n.bit)
                xs_arg(gcb, f, nret++) = sv_make_temporary(gcb, sv_new_from_cstring(gcb, n.name, 0));
        }
    }
    xs_return(gcb, f, nret);
}

void attributes_guess_stash(PERLGCB* gcb, CV*)
{
    static const char usage[] = "Usage: attributes::_guess_stash $reference";
    xs_frame f = xs_begin(gcb);
    if (f.items != 1)
        fatal_error(gcb, "%s", usage);
    SV* sv = referent_or_usage(gcb, xs_arg(gcb, f, 0), usage);
    const char* name = nullptr;
    // A blessing decides first, so a blessed code reference reports its class and not the package
    // it was defined in.
    if (sv->flags & SVs_OBJECT) {
        name = hv_body(sv_stash(sv))->name;
    } else if (sv_type(sv) == SVt_PVCV) {
        PVCV* body = static_cast<PVCV*>(sv->any);
        GV* gv = body->gv;
        if (gv && sv_type(as_sv(gv)) == SVt_PVGV && gv_body(gv)->gvstash)
            name = hv_body(gv_body(gv)->gvstash)->name;
        // The package the code was compiled in is the fallback when its glob gives no name.
        if (!name && body->comp_stash)
            name = hv_body(body->comp_stash)->name;
    } else if (sv_type(sv) == SVt_PVGV) {
        name = glob_package_name(sv_as<GV>(sv));
    } else if (sv_type(sv) == SVt_PVMG && (sv->flags & SVf_FAKE) && (sv->flags & SVs_RMG)) {
        // A glob copy: its '*' magic holds the glob.
        MAGIC* mg = mg_find_by_type(gcb, sv, '*');
        if (mg && mg->obj && sv_type(mg->obj) == SVt_PVGV)
            name = glob_package_name(sv_as<GV>(mg->obj));
    }
    // The temporary starts undefined and stays so when no package name was found.
    SV* result = sv_new_temporary(gcb);
    if (name)
        sv_set_cstring(gcb, result, name);
    xs_arg(gcb, f, 0) = result;
    xs_return(gcb, f, 1);
}

void attributes_reftype(PERLGCB* gcb, CV*)
{
    static const char usage[] = "Usage: attributes::reftype $reference";
    xs_frame f = xs_begin(gcb);
    if (f.items != 1)
        fatal_error(gcb, "%s", usage);
    SV* rv = xs_arg(gcb, f, 0);
    // Magic runs before the reference test because a tied variable shows its reference only after
    // the fetch. The other three attributes built-ins do not make this call.
    if (rv->flags & SVs_GMG)
        mg_call_get(gcb, rv);
    SV* sv = referent_or_usage(gcb, rv, usage);
    xs_arg(gcb, f, 0) = sv_make_temporary(gcb, sv_new_from_cstring(gcb, sv_referent_type_name(gcb, sv, 0), 0));
    xs_return(gcb, f, 1);
}
