// Stashes and qualified-name look-up: the one entry that finds or creates a
// named glob, the forced-main names, the strict-variables rule, the special
// names, stash look-ups by package name, full names of globs, the "_<" file
// globs, the used-once check and the test for magical names.
#include <cstring>

#include "prxav.h"
#include "prxcall.h"
#include "prxgv.h"
#include "prxgvname.h"
#include "prxhv.h"
#include "prxmg.h"
#include "prxmsg.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxsv.h"
#include "prxtbl.h"
#include "prxuni.h"

namespace {


// The words compared with are literals: their length is known here.
template <size_t N>
bool equals(const char* name, uint32_t len, const char (&word)[N])
{
    return len == N - 1 && std::memcmp(name, word, N - 1) == 0;
}

// Name buffers live on the stack when they fit in 256 bytes, else in the pool.
constexpr uint64_t SMALL_NAME = 256;

char* name_buffer(PERLGCB* gcb, char* small, uint64_t size)
{
    return size <= SMALL_NAME ? small : static_cast<char*>(pool_malloc(gcb, size));
}

// Runs body, which reads the name in buf: a buffer of the pool goes
// afterwards, also when body leaves by a jump (no memory for the glob or
// the stash being made, a name a few megabytes long).
template <class Body>
void with_name_buffer(PERLGCB* gcb, char* small, char* buf, Body&& body)  // [runs]
{
    if (buf == small) {
        body();
        return;
    }
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, body);
    pool_free(gcb, buf);
    if (code != JUMP_NONE)
        jump_pass_on(gcb, code);
}

bool compiling(PERLGCB* gcb) { return gcb->current_statement == gcb->compiling_statement; }

// Byte semantics of the running statement.
bool in_bytes(PERLGCB* gcb) { return gcb->current_statement && (gcb->current_statement->op.op_private & HINT_BYTES); }

// Identifier start: a letter or "_", or under character semantics a UTF-8
// identifier-start character.
bool ident_first(PERLGCB* gcb, const char* name)
{
    uint8_t c = static_cast<uint8_t>(*name);
    if (!in_bytes(gcb) && c >= 0xC0)
        return utf8_is_ident_start(gcb, reinterpret_cast<const uint8_t*>(name)) != 0;
    return host_is_alpha(*name) || *name == '_';
}

char sigil_of(uint32_t kind)
{
    return kind == SVt_PVAV ? '@' : kind == SVt_PVHV ? '%' : '$';
}

const char* strict_sigil(uint32_t kind)
{
    return kind == SVt_PV ? "$" : kind == SVt_PVAV ? "@" : kind == SVt_PVHV ? "%" : "";
}

// The strict-variables rule for a local name while compiling: the package
// when the name is exempt or imported, else null after the warnings.
HV* strict_package(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, uint32_t kind)
{
    SV** gvp = hv_fetch_str(gcb, stash, name, static_cast<int32_t>(len), 0);
    if (!gvp || *gvp == &gcb->sv_undef || !sv_is_glob(*gvp))
        return nullptr;
    GV* gv = sv_as<GV>(*gvp);
    uint8_t flags = gv_body(gv)->gvflags;
    if ((kind == SVt_PV && !(flags & GVf_IMPORT_SV)) || (kind == SVt_PVAV && !(flags & GVf_IMPORT_AV)) ||
        (kind == SVt_PVHV && !(flags & GVf_IMPORT_HV))) {
        warning(gcb, "Variable \"%c%s\" is not imported", sigil_of(kind), name);
        GP* gp = gv_gp(gv);
        if (gp->gp_cv && !gp->gp_cvgen)
            warning(gcb, "\t(Did you mean &%s instead?)\n", name);
        return nullptr;
    }
    return stash;
}

// Names that always live in main.
bool forced_main(const char* name, uint32_t len)
{
    switch (len) {
    case 3:
        return equals(name, len, "SIG") || equals(name, len, "INC") || equals(name, len, "ENV");
    case 4:
        return equals(name, len, "ARGV");
    case 5:
        return equals(name, len, "STDIN");
    case 6:
        return equals(name, len, "STDOUT") || equals(name, len, "STDERR");
    case 7:
        return equals(name, len, "ARGVOUT");
    default:
        return false;
    }
}

void magicalize(PERLGCB* gcb, GV* gv, const char* name, uint32_t len)
{
    sv_add_magic(gcb, gv_gp(gv)->gp_sv, as_sv(gv), '\0', name, static_cast<int32_t>(len));
}

// Read-only after the magic is attached: attaching magic to a read-only
// value outside compilation is refused.
void ro_magicalize(PERLGCB* gcb, GV* gv, const char* name, uint32_t len)
{
    magicalize(gcb, gv, name, len);
    gv_gp(gv)->gp_sv->flags |= SVf_READONLY;
}

void init_sig(PERLGCB* gcb, GV* gv)
{
    if (!gcb->signal_handler_slots) {
        uint64_t bytes = SIGNAL_TABLE_SIZE * sizeof(SV*);
        gcb->signal_handler_slots = static_cast<SV**>(pool_malloc(gcb, bytes));
        gcb->signal_name_slots = static_cast<SV**>(pool_malloc(gcb, bytes));
        std::memset(gcb->signal_handler_slots, 0, bytes);
        std::memset(gcb->signal_name_slots, 0, bytes);
    }
    gv_body(gv)->gvflags |= GVf_MULTI;
    HV* hv = gv_gp(gv_ensure_hash(gcb, gv))->gp_hv;
    hv_attach_magic(gcb, hv, gv, 'S');
    for (int i = 1; gcb->signal_name_table[i]; i++) {
        const char* sig = gcb->signal_name_table[i];
        SV** init = hv_fetch_str(gcb, hv, sig, static_cast<int32_t>(std::strlen(sig)), 1);
        if (init)
            sv_assign(gcb, *init, &gcb->sv_undef);
        gcb->signal_handler_slots[i] = nullptr;
        gcb->signal_name_slots[i] = nullptr;
    }
}

void init_isa(PERLGCB* gcb, GV* gv, const char* whole, int32_t flags)
{
    gv_body(gv)->gvflags |= GVf_MULTI;
    AV* av = gv_gp(gv_ensure_array(gcb, gv))->gp_av;
    sv_add_magic(gcb, as_sv(av), as_sv(gv), 'I', nullptr, 0);
    if ((flags & GV_ADDMULTI) && std::strcmp(whole, "AnyDBM_File::ISA") == 0 && av_body(av)->fill == -1) {
        static const char* const dbm[] = {"NDBM_File", "DB_File", "GDBM_File", "SDBM_File", "ODBM_File"};
        for (const char* pkg : dbm) {
            av_append(gcb, av, sv_new_from_bytes(gcb, pkg, std::strlen(pkg)));
            gv_stash_by_name_len(gcb, pkg, static_cast<uint32_t>(std::strlen(pkg)), 1);
        }
    }
}

// A special glob of main made again under its name, after the program
// deleted the one the control block keeps (delete $main::{"@"},
// %main:: = ()), becomes the kept one, so that the interpreter and the
// program name the same glob. The one let go waits for the statement's end:
// the stack may still show its values. Nothing is kept before the start-up.
void keep_again(PERLGCB* gcb, HV* stash, GV* gv, const char* name, uint32_t len)
{
    if (stash != gcb->main_stash)
        return;
    GV** field = nullptr;
    if (len == 1)
        field = name[0] == '@' ? &gcb->error_glob : name[0] == '_' ? &gcb->default_glob
              : name[0] == '\010' ? &gcb->hint_glob : name[0] == '\022' ? &gcb->replace_glob : nullptr;
    else if (equals(name, len, "INC"))
        field = &gcb->inc_glob;
    else if (equals(name, len, "ENV"))
        field = &gcb->env_glob;
    else if (equals(name, len, "ARGV"))
        field = &gcb->argv_glob;
    else if (equals(name, len, "STDIN"))
        field = &gcb->stdin_glob;
    else if (equals(name, len, "STDERR"))
        field = &gcb->stderr_glob;
    if (!field || !*field || *field == gv)
        return;
    GV* old = *field;
    *field = sv_as<GV>(sv_refinc(as_sv(gv)));
    sv_make_temporary(gcb, as_sv(old));
}

// Special names get their behaviour when their glob is made, by the first
// character. A function of its own wherever it is called from: the link
// order (prxhot.order) names it.
[[gnu::noinline]] void init_special(PERLGCB* gcb, GV* gv, const char* whole, const char* name, uint32_t len, int32_t flags,
                  uint32_t kind)
{
    GP* gp = gv_gp(gv);
    uint8_t& gvflags = gv_body(gv)->gvflags;
    switch (name[0]) {
    case 'A':
        if (equals(name, len, "ARGV")) {
            IO* io = gv_gp(gv_ensure_handle(gcb, gv))->gp_io;
            io_body(io)->ioflags |= IOf_ARGV | IOf_START;
        }
        return;
    case 'E':
        if (len >= 6 && std::memcmp(name, "EXPORT", 6) == 0)
            gvflags |= GVf_MULTI;
        return;
    case 'I':
        if (equals(name, len, "ISA"))
            init_isa(gcb, gv, whole, flags);
        return;
    case 'O':
        if (equals(name, len, "OVERLOAD")) {
            gvflags |= GVf_MULTI;
            HV* hv = gv_gp(gv_ensure_hash(gcb, gv))->gp_hv;
            sv_add_magic(gcb, as_sv(hv), nullptr, 'A', nullptr, 0);
        }
        return;
    case 'S':
        if (equals(name, len, "SIG"))
            init_sig(gcb, gv);
        return;
    case 'V':
        if (equals(name, len, "VERSION"))
            gvflags |= GVf_MULTI;
        return;
    case ']':
        if (len == 1) {
            SV* sv = gp->gp_sv;
            double version = sv_nv(gcb->patchlevel_value);
            sv_upgrade_body(gcb, sv, SVt_PVNV);
            sv_set_formatted(gcb, sv, "%8.6f", version);
            sv_nv(sv) = version;
            sv->flags |= SVf_NOK | SVp_NOK | SVf_READONLY;
        }
        return;
    case '\026':  // control-V
        if (len == 1) {
            SV* old = gp->gp_sv;
            gp->gp_sv = sv_refinc(gcb->patchlevel_value);
            sv_release(gcb, old);
        }
        return;
    case '\014':  // control-L
        if (len == 1) {
            sv_set_cstring(gcb, gp->gp_sv, "\f");
            gcb->formfeed_value = gp->gp_sv;
        }
        return;
    case ';':
        if (len == 1)
            sv_set_cstring(gcb, gp->gp_sv, "\034");
        return;
    case ':':
        if (len == 1) {
            sv_set_cstring(gcb, gp->gp_sv, gcb->chop_set);
            magicalize(gcb, gv, name, len);
        }
        return;
    case '|':
        if (len == 1) {
            GV* out = gcb->default_output_glob;
            IO* io = out && gv_gp(out) ? gv_gp(out)->gp_io : nullptr;
            sv_set_int(gcb, gp->gp_sv, io && (io_body(io)->ioflags & IOf_FLUSH) ? 1 : 0);
            magicalize(gcb, gv, name, len);
        }
        return;
    case '!':
        if (len == 1) {
            if (kind > SVt_PV && !compiling(gcb)) {
                HV* stash = gv_stash_by_name_len(gcb, "Errno", 5, 0);
                if (!stash || !gv_find_method(gcb, stash, "TIEHASH")) {
                    interp_require_file(gcb, "Errno.pm");
                    stash = gv_stash_by_name_len(gcb, "Errno", 5, 0);
                    if (!stash || !gv_find_method(gcb, stash, "TIEHASH"))
                        fatal_error(gcb, "Can't use %%! because Errno.pm is not available");
                }
            }
            magicalize(gcb, gv, name, len);
        }
        return;
    case '&':
    case '\'':
    case '`':
        if (len == 1) {
            gcb->match_variables_seen = 1;
            ro_magicalize(gcb, gv, name, len);
        }
        return;
    case '+':
        if (len == 1) {
            gcb->match_offsets_seen = 1;
            AV* av = gv_gp(gv_ensure_array(gcb, gv))->gp_av;
            sv_add_magic(gcb, as_sv(av), as_sv(av), 'D', nullptr, 0);
            av->flags |= SVf_READONLY;
            ro_magicalize(gcb, gv, name, len);
        }
        return;
    case '-':
        if (len == 1) {
            gcb->match_offsets_seen = 1;
            AV* av = gv_gp(gv_ensure_array(gcb, gv))->gp_av;
            sv_add_magic(gcb, as_sv(av), nullptr, 'D', nullptr, 0);
            av->flags |= SVf_READONLY;
            magicalize(gcb, gv, name, len);
        }
        return;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        ro_magicalize(gcb, gv, name, len);
        return;
    case '*':
    case '#':
        if (len == 1) {
            if (kind == SVt_PV && warn_enabled(gcb, WARN_DEPRECATED))
                category_warning(gcb, WARN_DEPRECATED, "Use of $%s is deprecated", name);
            magicalize(gcb, gv, name, len);
        }
        return;
    case '\023':  // control-S
        if (len == 1)
            ro_magicalize(gcb, gv, name, len);
        return;
    case '\027':  // control-W
        if (len == 1 || equals(name, len, "\027ARNING_BITS") || equals(name, len, "\027IDE_SYSTEM_CALLS"))
            magicalize(gcb, gv, name, len);
        return;
    case '[': case '\\': case '^': case '~': case '%': case '(': case ')': case ',': case '.': case '/':
    case '<': case '=': case '>': case '?':
    case '\001': case '\003': case '\004': case '\005': case '\006': case '\010': case '\011': case '\017':
    case '\020': case '\024':
        if (len == 1)
            magicalize(gcb, gv, name, len);
        return;
    default:
        return;
    }
}

// Runs body, which makes the new entry gv of stash (key name, len bytes,
// hash its hash) a glob and gives it its behaviour. The entry stands in the
// stash meanwhile: a jump out of body (no memory for the glob's parts, its
// name or its magic; a special name's set-up that dies) takes the entry out
// again, so that the next fetch makes it whole rather than finding a glob
// without its name, or a $1, @ISA or %SIG without its magic. The name may
// go with what the jump unwinds (a constant of the op being compiled): a
// name of up to SMALL_NAME bytes is copied first (a longer one's entry
// stays), and the stash and the glob are held until the entry is looked at
// again.
template <class Body>
void make_whole(PERLGCB* gcb, HV* stash, const char* name, uint32_t len, uint32_t hash, GV* gv, Body&& body)  // [runs]
{
    char key[SMALL_NAME];
    bool keyed = len <= SMALL_NAME;
    if (keyed)
        std::memcpy(key, name, len);
    sv_refinc(as_sv(stash));
    sv_refinc(as_sv(gv));
    JumpEnv env;
    JumpCode code = jump_run(gcb, &env, true, body);
    if (code != JUMP_NONE) {
        SV** left = keyed ? hv_fetch_hashed(gcb, stash, key, static_cast<int32_t>(len), hash, 0) : nullptr;
        if (left && *left == as_sv(gv))
            hv_delete_str(gcb, stash, key, static_cast<int32_t>(len), HV_DISCARD);
    }
    sv_release(gcb, as_sv(gv));
    sv_release(gcb, as_sv(stash));
    if (code != JUMP_NONE)
        jump_pass_on(gcb, code);
}

// The glob of a package part ("NAME::", len bytes, hash its key hash) in
// stash, made a glob when it is not one, with its stash made and named
// (package, package_len: the whole package name) when missing. Null when the
// key is missing and add is 0.
GV* package_glob(PERLGCB* gcb, HV* stash, const char* key, uint32_t len, uint32_t hash, int32_t add,
                 const char* package, uint32_t package_len)
{
    SV** gvp = hv_fetch_hashed(gcb, stash, key, static_cast<int32_t>(len), hash, add);
    if (!gvp || *gvp == &gcb->sv_undef)
        return nullptr;
    GV* gv = sv_as<GV>(*gvp);
    if (sv_is_glob(as_sv(gv)))
        gv_body(gv)->gvflags |= GVf_MULTI;
    else
        make_whole(gcb, stash, key, len, hash, gv,
                   [&] { gv_convert_to_glob(gcb, gv, stash, key, static_cast<int32_t>(len), add & GV_ADDMULTI); });
    GP* gp = gv_gp(gv);
    if (!gp->gp_hv)
        gp->gp_hv = hv_new_empty(gcb);
    if (!hv_body(gp->gp_hv)->name)
        hv_body(gp->gp_hv)->name = pool_strndup(gcb, package, static_cast<int32_t>(package_len));
    return gv;
}

GV* fetch_hashed(PERLGCB* gcb, HV* stash, const char* nambeg, const char* name, uint32_t len, uint32_t hash,
                 int32_t add, uint32_t kind);

// The stash of a name without a package part (len bytes): main for the
// names that always live there, else the package being compiled (under the
// strict-variables rule) or the running statement's. The null stash after
// the strict error; null when there is none and add is 0.
HV* unqualified_stash(PERLGCB* gcb, const char* name, uint32_t len, int32_t add, uint32_t kind)
{
    HV* stash;
    bool global;
    if (ident_first(gcb, name))
        global = (*name != '_' && forced_main(name, len)) || (*name == '_' && len == 1 && !name[1]);
    else
        global = true;
    if (global) {
        stash = gcb->main_stash;
    } else if (compiling(gcb)) {
        stash = gcb->current_package;
        if (add && (gcb->compile_hints & HINT_STRICT_VARS) && kind != SVt_PVCV && kind != SVt_PVGV &&
            kind != SVt_PVFM && kind != SVt_PVIO && !(len == 1 && kind == SVt_PV && (*name == 'a' || *name == 'b')))
            stash = strict_package(gcb, stash, name, len, kind);
    } else {
        stash = gcb->current_statement->cop_stash;
    }
    if (!stash) {
        if (!add)
            return nullptr;
        error_queue(gcb, build_message(gcb, "Global symbol \"%s%s\" requires explicit package name", strict_sigil(kind),
                                       name));
        stash = gcb->null_stash;
    }
    return stash;
}

}  // namespace

GV* gv_fetch_by_name(PERLGCB* gcb, const char* nambeg, int32_t add, uint32_t kind)
{
    const char* name = nambeg;
    if (*name == '*' && host_is_alpha(name[1]))
        name++;
    // Package names start after a skipped "*".
    const char* pkgbeg = name;
    HV* stash = nullptr;
    GV* gv = nullptr;
    const char* namend = name;
    for (; *namend; namend++) {
        bool colons = namend[0] == ':' && namend[1] == ':';
        if (!colons && !(namend[0] == '\'' && namend[1]))
            continue;
        if (!stash)
            stash = gcb->main_stash;
        if (!stash || !stash->refcnt)
            return nullptr;
        uint64_t len = static_cast<uint64_t>(namend - name);
        if (len > 0) {
            char small[SMALL_NAME];
            char* buf = name_buffer(gcb, small, len + 3);
            std::memcpy(buf, name, len);
            buf[len] = ':';
            buf[len + 1] = ':';
            buf[len + 2] = 0;
            uint32_t key_len = static_cast<uint32_t>(len + 2);
            with_name_buffer(gcb, small, buf, [&] {
                gv = package_glob(gcb, stash, buf, key_len, hv_key_hash(buf, static_cast<int32_t>(key_len)), add,
                                  pkgbeg, static_cast<uint32_t>(namend - pkgbeg));
            });
            if (!gv)
                return nullptr;
            stash = gv_gp(gv)->gp_hv;
        }
        if (colons)
            namend++;
        name = namend + 1;
        if (!*name) {
            if (gv)
                return gv;
            return sv_as<GV>(*hv_fetch_str(gcb, gcb->main_stash, "main::", 6, 1));
        }
        namend = name - 1;
    }
    uint32_t len = static_cast<uint32_t>(namend - name);
    if (!len)
        len = 1;

    if (!stash)
        stash = unqualified_stash(gcb, name, len, add, kind);
    if (!stash || !stash->refcnt)
        return nullptr;
    return gv_fetch_in_stash(gcb, stash, nambeg, name, len, add, kind);
}

GV* gv_fetch_known_unqualified(PERLGCB* gcb, GvName id, int32_t add, uint32_t kind)
{
    const gv_known_name& known = gv_known(id);
    HV* stash = unqualified_stash(gcb, known.name, known.len, add, kind);
    if (!stash || !stash->refcnt)
        return nullptr;
    return fetch_hashed(gcb, stash, known.name, known.name, known.len, known.hash, add, kind);
}

GV* gv_fetch_in_stash(PERLGCB* gcb, HV* stash, const char* nambeg, const char* name, uint32_t len, int32_t add,
                      uint32_t kind)
{
    return fetch_hashed(gcb, stash, nambeg, name, len, hv_key_hash(name, static_cast<int32_t>(len)), add, kind);
}

GV* gv_fetch_known(PERLGCB* gcb, HV* stash, GvName id, int32_t add, uint32_t kind)
{
    const gv_known_name& known = gv_known(id);
    return fetch_hashed(gcb, stash, known.name, known.name, known.len, known.hash, add, kind);
}

GV* gv_fetch_known_stash(PERLGCB* gcb, HV* stash, GvName id, int32_t add)
{
    const gv_known_name& known = gv_known(id);
    return package_glob(gcb, stash, known.name, known.len, known.hash, add, known.package, known.package_len);
}

namespace {

// Makes the new entry gv of stash a glob with its behaviour: out of line,
// so that the look-up of a name that is a glob already stays short.
[[gnu::noinline]] void make_entry_glob(PERLGCB* gcb, HV* stash, const char* nambeg, const char* name, uint32_t len,
                                       uint32_t hash, int32_t add, uint32_t kind, GV* gv)  // [runs]
{
    if ((add & GV_ADDWARN) && warn_enabled_default(gcb, WARN_INTERNAL))
        category_warning(gcb, WARN_INTERNAL, "Had to create %s unexpectedly", nambeg);
    make_whole(gcb, stash, name, len, hash, gv, [&] {
        gv_convert_to_glob(gcb, gv, stash, name, static_cast<int32_t>(len), add & GV_ADDMULTI);
        gv_add_slot_for_kind(gcb, gv, kind);
        if (host_is_alpha(name[0]) && !warn_enabled(gcb, WARN_ONCE))
            gv_body(gv)->gvflags |= GVf_MULTI;
        init_special(gcb, gv, nambeg, name, len, add, kind);
    });
    keep_again(gcb, stash, gv, name, len);
}

GV* fetch_hashed(PERLGCB* gcb, HV* stash, const char* nambeg, const char* name, uint32_t len, uint32_t hash,
                 int32_t add, uint32_t kind)
{
    SV** gvp = hv_fetch_hashed(gcb, stash, name, static_cast<int32_t>(len), hash, add);
    if (!gvp || *gvp == &gcb->sv_undef)
        return nullptr;
    GV* gv = sv_as<GV>(*gvp);
    if (sv_is_glob(as_sv(gv))) {
        if (add) {
            gv_body(gv)->gvflags |= GVf_MULTI;
            gv_add_slot_for_kind(gcb, gv, kind);
        }
        return gv;
    }
    if (add & GV_NOINIT)
        return gv;
    make_entry_glob(gcb, stash, nambeg, name, len, hash, add, kind, gv);
    return gv;
}

}  // namespace

namespace {

// A package name of one part: no separator ("::" or "'") and no NUL in its
// len bytes (at least one), and no leading "*" for the qualified-name walk
// to skip. Its stash's glob is the key "NAME::" of the main stash.
bool one_part(const char* name, uint32_t len)
{
    if (len == 0 || name[0] == '*')
        return false;
    for (uint32_t i = 0; i < len; i++) {
        char c = name[i];
        if (c == ':' || c == '\'' || c == 0)
            return false;
    }
    return true;
}

}  // namespace

HV* gv_stash_by_name_len(PERLGCB* gcb, const char* name, uint32_t len, int32_t create)
{
    char small[SMALL_NAME];
    char* buf = name_buffer(gcb, small, static_cast<uint64_t>(len) + 3);
    std::memcpy(buf, name, len);
    buf[len] = ':';
    buf[len + 1] = ':';
    buf[len + 2] = 0;
    GV* gv = nullptr;
    if (one_part(name, len)) {
        // What the qualified-name walk does for "NAME::", without the walk:
        // the package part's glob in main, its stash made and named.
        HV* main = gcb->main_stash;
        with_name_buffer(gcb, small, buf, [&] {
            if (main && main->refcnt)
                gv = package_glob(gcb, main, buf, len + 2, hv_key_hash(buf, static_cast<int32_t>(len + 2)), create,
                                  name, len);
        });
        return gv ? gv_gp(gv)->gp_hv : nullptr;
    }
    with_name_buffer(gcb, small, buf, [&] { gv = gv_fetch_by_name(gcb, buf, create, SVt_PVHV); });
    if (!gv)
        return nullptr;
    GP* gp = gv_gp(gv);
    if (!gp->gp_hv)
        gp->gp_hv = hv_new_empty(gcb);
    HV* stash = gp->gp_hv;
    if (!hv_body(stash)->name)
        hv_body(stash)->name = pool_strndup(gcb, name, static_cast<int32_t>(len));
    return stash;
}

HV* gv_stash_of_key(PERLGCB* gcb, const char* key, uint32_t key_len, uint32_t hash, int32_t create)
{
    // The one-part branch of gv_stash_by_name_len, with the key made and
    // hashed by the caller: the package's name is the key less its "::".
    HV* main = gcb->main_stash;
    GV* gv = main && main->refcnt ? package_glob(gcb, main, key, key_len, hash, create, key, key_len - 2) : nullptr;
    return gv ? gv_gp(gv)->gp_hv : nullptr;
}

HV* gv_stash_by_name(PERLGCB* gcb, const char* name, int32_t create)
{
    return gv_stash_by_name_len(gcb, name, static_cast<uint32_t>(std::strlen(name)), create);
}

HV* gv_stash_by_value(PERLGCB* gcb, SV* sv, int32_t create)
{
    uint64_t len = 0;
    const char* name = sv_text(gcb, sv, &len);
    return gv_stash_by_name_len(gcb, name, static_cast<uint32_t>(len), create);
}

void gv_qualified_name(PERLGCB* gcb, SV* sv, GV* gv, const char* prefix, int32_t keepmain)
{
    GV* egv = gv_gp(gv) && gv_gp(gv)->gp_egv ? gv_gp(gv)->gp_egv : gv;
    HV* stash = gv_body(egv)->gvstash;
    if (!stash) {
        sv_set_bytes(gcb, sv, nullptr, 0);
        return;
    }
    const char* pkg = hv_body(stash)->name ? hv_body(stash)->name : "";
    sv_set_cstring(gcb, sv, prefix ? prefix : "");
    if (keepmain || std::strcmp(pkg, "main") != 0) {
        sv_append_cstring(gcb, sv, pkg);
        sv_append_bytes(gcb, sv, "::", 2);
    }
    sv_append_bytes(gcb, sv, gv_body(egv)->name, gv_body(egv)->namelen);
}

void gv_qualified_name_with_main(PERLGCB* gcb, SV* sv, GV* gv, const char* prefix)
{
    HV* stash = gv_body(gv)->gvstash;
    if (!stash) {
        sv_set_bytes(gcb, sv, nullptr, 0);
        return;
    }
    sv_set_cstring(gcb, sv, prefix ? prefix : "");
    sv_append_cstring(gcb, sv, hv_body(stash)->name ? hv_body(stash)->name : "");
    sv_append_bytes(gcb, sv, "::", 2);
    sv_append_bytes(gcb, sv, gv_body(gv)->name, gv_body(gv)->namelen);
}

void gv_effective_qualified_name(PERLGCB* gcb, SV* sv, GV* gv, const char* prefix)
{
    GV* egv = gv_gp(gv) && gv_gp(gv)->gp_egv ? gv_gp(gv)->gp_egv : gv;
    gv_qualified_name_with_main(gcb, sv, egv, prefix);
}

namespace {

// The rest of a file glob's fetch once its glob is found: its scalar holds
// the file's name (len bytes at name), and under the debugger it has its
// line array and its breakpoint hash.
GV* finish_file_glob(PERLGCB* gcb, GV* gv, const char* name, uint64_t len)
{
    // A scalar that already holds the name as a plain string (every file
    // glob asked for again: the built-in subs share one) is left as it is.
    SV* text = gv_gp(gv)->gp_sv;
    if ((text->flags & ~0xFFu) != (SVf_POK | SVp_POK) || sv_cur(text) != len ||
        std::memcmp(sv_pv(text), name, len) != 0)
        sv_set_bytes(gcb, text, name, len);
    if (gcb->debugger_flags & DBG_LINES) {
        gv_ensure_array(gcb, gv);
        hv_attach_magic(gcb, gv_gp(gv_ensure_hash(gcb, gv))->gp_hv, nullptr, 'L');
    }
    return gv;
}

}  // namespace

GV* gv_fetch_file_glob(PERLGCB* gcb, const char* name)
{
    if (!gcb->main_stash)
        return nullptr;
    uint64_t len = std::strlen(name) + 2;
    char small[SMALL_NAME];
    char* buf = name_buffer(gcb, small, len + 1);
    buf[0] = '_';
    buf[1] = '<';
    std::memcpy(buf + 2, name, len - 1);
    GV* gv = nullptr;
    with_name_buffer(gcb, small, buf, [&] {
        gv = sv_as<GV>(*hv_fetch_str(gcb, gcb->main_stash, buf, static_cast<int32_t>(len), 1));
        if (!sv_is_glob(as_sv(gv)))
            gv_convert_to_glob(gcb, gv, gcb->main_stash, buf, static_cast<int32_t>(len), 0);
    });
    return finish_file_glob(gcb, gv, name, len - 2);
}

GV* gv_fetch_file_glob_key(PERLGCB* gcb, const char* key, uint32_t len, uint32_t hash)
{
    if (!gcb->main_stash)
        return nullptr;
    GV* gv = sv_as<GV>(*hv_fetch_hashed(gcb, gcb->main_stash, key, static_cast<int32_t>(len), hash, 1));
    if (!sv_is_glob(as_sv(gv)))
        gv_convert_to_glob(gcb, gv, gcb->main_stash, key, static_cast<int32_t>(len), 0);
    return finish_file_glob(gcb, gv, key + 2, len - 2);
}

void gv_warn_used_once(PERLGCB* gcb, HV* stash)
{
    stack_check(gcb);  // packages nest as deep as their names
    PVHV* b = hv_body(stash);
    if (!b->array)
        return;
    for (uint64_t i = 0; i <= b->max; i++) {
        for (hash_entry* he = b->array[i]; he; he = he->next) {
            hash_key* key = he->key;
            // The bytes run past the declared array (the record is allocated
            // to the key's length): read them through a plain pointer.
            const char* name = key->bytes;
            GV* gv = sv_as<GV>(he->value);
            HV* hv = nullptr;
            if (key->len >= 2 && name[key->len - 1] == ':' && name[key->len - 2] == ':' && gv &&
                sv_is_glob(as_sv(gv)) && gv_gp(gv) && (hv = gv_gp(gv)->gp_hv) && hv_body(hv)->name) {
                if (hv != gcb->main_stash && hv != stash)
                    gv_warn_used_once(gcb, hv);
            } else if (key->len > 0 && host_is_alpha(name[0])) {
                if (!sv_is_glob(as_sv(gv)) || (gv_body(gv)->gvflags & GVf_MULTI))
                    continue;
                const char* file = gv_gp(gv)->gp_file;
                if (file && file[0] == '/' && (std::strstr(file, "/lib/") || std::strstr(file, ".pm")))
                    continue;
                COP* cop = gcb->current_statement;
                cop->cop_line = gv_gp(gv)->gp_line;
                GV* filegv = gv_fetch_file_glob(gcb, file ? file : "");
                sv_refinc(as_sv(filegv));
                sv_release(gcb, as_sv(cop->cop_filegv));
                cop->cop_filegv = filegv;
                category_warning(gcb, WARN_ONCE, "Name \"%s::%s\" used only once: possible typo", b->name,
                                 gv_body(gv)->name);
            }
        }
    }
}

int32_t gv_is_special_name(PERLGCB*, const char* name, uint32_t len)
{
    if (len == 0)
        return 0;
    switch (name[0]) {
    case 'I':
        return equals(name, len, "ISA");
    case 'O':
        return equals(name, len, "OVERLOAD");
    case 'S':
        return equals(name, len, "SIG");
    case '\027':  // control-W
        return len == 1 || equals(name, len, "\027ARNING_BITS") || equals(name, len, "\027IDE_SYSTEM_CALLS");
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        for (uint32_t i = 1; i < len; i++)
            if (!host_is_digit(name[i]))
                return 0;
        return 1;
    case '!': case '#': case '[': case '^': case '`': case '|': case '~': case '\\': case ']':
    case '\001': case '\003': case '\004': case '\005': case '\006': case '\010': case '\011': case '\014':
    case '\017': case '\020': case '\023': case '\024': case '\026':
    case '%': case '&': case '\'': case '(': case ')': case '+': case ',': case '-': case '.': case '/':
    case ':': case ';': case '<': case '=': case '>': case '?':
        return len == 1;
    default:
        return 0;
    }
}
