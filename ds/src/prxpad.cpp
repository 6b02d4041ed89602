// Lexical pads: slots for lexicals and op targets, declaration of my and our
// names, their visibility by statement sequence number, and the look-up of
// names in enclosing subs and running evals.
#include "prxpad.h"

#include <algorithm>
#include <cstring>

#include "prxav.h"
#include "prxgv.h"
#include "prxhv.h"
#include "prxlex.h"
#include "prxmsg.h"
#include "prxnum.h"
#include "prxop.h"
#include "prxpool.h"
#include "prxrun.h"
#include "prxscope.h"
#include "prxsv.h"

namespace {

// Name records: the text is the string, valid-to the integer slot and
// valid-from the number slot.
int64_t& valid_to(SV* name) { return sv_iv(name); }
// Held as a floating-point value because a name record keeps its start in the number slot, so
// visible_at converts it before comparing.
double& valid_from(SV* name) { return sv_nv(name); }
const char* name_text(SV* name) { return sv_pv(name); }

// Slots of the names array that belong to op targets hold no name: they are null or the shared
// undef. Every walk over names tests this before touching the text or the range.
bool is_name(PERLGCB* gcb, SV* sv) { return sv && sv != &gcb->sv_undef; }

// A name covers the half-open range after valid-from up to and including valid-to. With valid-from
// 10 and valid-to 15, statement 10 does not see it, 11 to 15 do and 16 does not. Excluding the
// start keeps a name hidden from the statement that declares it.
bool visible_at(PERLGCB* gcb, SV* name, uint32_t seq)
{
    int64_t from = nv_to_i32(gcb, valid_from(name));
    return from < static_cast<int64_t>(seq) && static_cast<int64_t>(seq) <= valid_to(name);
}

// The pointer is good only until the array grows, so it must be fetched again after anything that
// may add a name.
SV** names_of(AV* pad) { return av_body(pad)->array; }
int32_t fill_of(AV* pad) { return av_body(pad)->fill; }

// Falls back to the main stash when no package is current, so an our name still gets a package to
// be compared by.
HV* our_package(PERLGCB* gcb) { return gcb->current_package ? gcb->current_package : gcb->main_stash; }

// A name record for text; our and typed names take their package or class.
SV* new_name(PERLGCB* gcb, const char* text, HV* our_stash, HV* type_stash)
{
    SV* sv = sv_new_from_cstring(gcb, text, 0);
    // The body must have room for what is stored below: an our name needs the glob body for its
    // package and a typed name the one with a class. When both are given the glob body is chosen
    // and carries both. A plain name needs just the string, integer and number slots.
    sv_upgrade_body(gcb, sv, our_stash ? SVt_PVGV : type_stash ? SVt_PVMG : SVt_PVNV);
    if (our_stash) {
        // The record takes its own reference on the stash, as the typed case below does for the
        // class.
        gv_body(sv_as<GV>(sv))->gvstash = sv_as<HV>(sv_refinc(as_sv(our_stash)));
        sv->flags |= SVpad_OUR;
    }
    if (type_stash) {
        sv_stash(sv) = sv_as<HV>(sv_refinc(as_sv(type_stash)));
        sv->flags |= SVpad_TYPED;
        gcb->sv_objcount++;
    }
    return sv;
}

// Replaces the value in slot of pad (which exists) by value, or by nothing.
void pad_put(PERLGCB* gcb, AV* pad, uint32_t slot, SV* value)
{
    SV** ary = av_body(pad)->array;
    SV* old = ary[slot];
    // The new value goes in before the old one is released, so nothing run by that release can
    // meet a dying value in the slot. The slot takes over the caller's reference on value.
    ary[slot] = value;
    if (old)
        sv_release(gcb, old);
}

const char* decl_word(PERLGCB* gcb) { return gcb->declaring == DECLARING_OUR ? "our" : "my"; }

// The text of a bad name with its control character shown as ^ and a letter.
void show_control(char* text)
{
    // text[0] is the sigil and text[1] the control character. The buffer needs room for 205 bytes:
    // 200 kept, three dots, the terminator and the one byte by which the text grows.
    uint64_t len = std::strlen(text);
    if (len > 200) {
        std::memcpy(text + 200, "...", 3);
        text[203] = '\0';
        len = 203;
    }
    // Moves the rest, with its terminator, up by one to make room for the letter; the ranges
    // overlap, hence memmove. A sigil, byte 0x14 and x become the sigil, ^, T and x, since 0x14 ^
    // 0x40 is 0x54.
    std::memmove(text + 3, text + 2, len - 2 + 1);
    text[2] = static_cast<char>(g_host_vector->upper[static_cast<uint8_t>(text[1])] ^ 0x40);
    text[1] = '^';
}

// A null code value counts as not unique, so callers may pass the end of an outside chain.
bool is_unique(CV* cv) { return cv && (cv_body(cv)->cvflags & CVf_UNIQUE); }

}  // namespace

// Gives out a slot of the pad being compiled. Lexicals go on the end of the pad, while op targets
// search upward from padix and so reuse slots that pad_free has given back. The kind bits are set
// as flags on the value in the slot, which marks it as taken.
uint32_t pad_alloc(PERLGCB* gcb, int32_t, uint32_t kind)
{
    // curpad caches the address of the array of comppad. If the two disagree, slots would be
    // handed out in one pad and used in another.
    if (!gcb->comppad || gcb->curpad != av_body(gcb->comppad)->array)
        fatal_error(gcb, "panic: pad_alloc");
    if (gcb->pad_reset_pending)
        gcb->pad_reset_pending = 0;
    SV* sv;
    uint32_t slot;
    if (kind & PAD_KIND_MY) {
        // Each round extends the pad by one element, since the fill is read again, and goes on
        // while the value found is marked busy. With a fill of 4 the first try is slot 5, and the
        // final fill is the slot.
        do {
            sv = *av_fetch_element(gcb, gcb->comppad, fill_of(gcb->comppad) + 1, 1);
        } while (sv->flags & SVs_PADBUSY);
        slot = static_cast<uint32_t>(fill_of(gcb->comppad));
    } else {
        for (;;) {
            int32_t ix = ++gcb->padix;
            AV* names = gcb->comppad_name;
            // A slot with a name record belongs to a lexical, even if its value carries no flag
            // that says so.
            if (names && ix <= fill_of(names) && is_name(gcb, names_of(names)[ix]))
                continue;
            sv = *av_fetch_element(gcb, gcb->comppad, ix, 1);
            // Passes over targets still in use and lexicals. Past the end of the pad the fetch
            // makes a new element, which ends the search.
            if (!(sv->flags & (SVs_PADTMP | SVs_PADMY)))
                break;
        }
        slot = static_cast<uint32_t>(gcb->padix);
    }
    sv->flags |= kind;
    // The fetches above may have moved the array, so the cached address is taken again.
    gcb->curpad = av_body(gcb->comppad)->array;
    return slot;
}

// Declares a name without making it visible: the record waits in the pending range until
// pad_intro_pending opens it. That is why in "my $x = $x" the right-hand side means an outer $x.
// The value and its name record share one slot number in their two arrays.
uint32_t pad_declare_my(PERLGCB* gcb, const char* name)
{
    bool our = gcb->declaring == DECLARING_OUR;
    uint8_t second = static_cast<uint8_t>(name[1]);
    // A my name must start with a letter, a UTF-8 lead byte under the utf8 hint, or an underscore
    // with something after it: $_x passes and $_ does not. An our name skips the test, as it may
    // stand for a punctuation variable.
    if (!our && !host_is_alpha(second) &&
        !((gcb->compile_hints & HINT_UTF8) && second >= 0xC0 && second <= 0xFD) &&
        !(second == '_' && name[2])) {
        const char* shown = name;
        // On the native stack: the message's formatting may fail for want
        // of memory, and nothing would give a pool copy back then.
        // show_control keeps 200 bytes and adds four.
        char buf[208];
        if (!(host_cclass(second) & HC_PRINT) || second == '\t' || second == '\n' || second == '\r' ||
            second == '\f') {
            // Copying up to 203 bytes leaves an overlong name longer than 200, so show_control
            // still sees that it must cut it and add the dots.
            uint64_t len = std::min<uint64_t>(std::strlen(name), 203);
            std::memcpy(buf, name, len);
            buf[len] = '\0';
            show_control(buf);
            shown = buf;
        }
        compile_error(gcb, format_message(gcb, "Can't use global %s in \"my\"", shown));
    }

    AV* names = gcb->comppad_name;
    if (warn_enabled(gcb, WARN_MISC) && fill_of(names) >= 0) {
        SV** svp = names_of(names);
        HV* ourstash = our_package(gcb);
        int32_t off = fill_of(names);
        // Looks through names above the floor, newest first. An end of PAD_MAX means introduced
        // and still open, and 0 means pending in this same statement, as for the second name in
        // "my ($x, $x)". Any other end belongs to a closed scope and cannot be masked. For our,
        // the earlier name must also be an our name of the same package.
        for (; off > gcb->comppad_name_floor; off--) {
            SV* sv = svp[off];
            if (is_name(gcb, sv) && (valid_to(sv) == PAD_MAX || valid_to(sv) == 0) &&
                (!our || ((sv->flags & SVpad_OUR) && gv_body(sv_as<GV>(sv))->gvstash == ourstash)) &&
                std::strcmp(name, name_text(sv)) == 0) {
                category_warning(gcb, WARN_MISC, "\"%s\" variable %s masks earlier declaration in same %s",
                                 our ? "our" : "my", name, valid_to(sv) == PAD_MAX ? "scope" : "statement");
                // Steps past the record just reported so that the search below does not report it
                // a second time.
                --off;
                break;
            }
        }
        if (our) {
            // For our the search goes on below the floor, because a second our of the same package
            // variable in an inner scope names the same variable again.
            for (; off >= 0; off--) {
                SV* sv = svp[off];
                if (is_name(gcb, sv) && (valid_to(sv) == PAD_MAX || valid_to(sv) == 0) &&
                    (sv->flags & SVpad_OUR) && gv_body(sv_as<GV>(sv))->gvstash == ourstash &&
                    std::strcmp(name, name_text(sv)) == 0) {
                    category_warning(gcb, WARN_MISC, "\"our\" variable %s redeclared", name);
                    category_warning(gcb, WARN_MISC, "\t(Did you mean \"local\" instead of \"our\"?)\n");
                    break;
                }
            }
        }
    }

    uint32_t slot = pad_alloc(gcb, 0, PAD_KIND_MY);
    HV* type_stash = gcb->declaring_package;
    if (type_stash && name[0] != '$')
        compile_error(gcb, format_message(gcb, "Can't declare class for non-scalar %s in \"%s\"", name,
                                          decl_word(gcb)));
    SV* sv = new_name(gcb, name, our ? our_package(gcb) : nullptr, type_stash);
    av_store_element(gcb, names, static_cast<int32_t>(slot), sv);
    // This pair marks a pending name: no statement can lie after PAD_MAX and up to 0, and
    // pad_intro_pending recognises the zero end.
    valid_from(sv) = PAD_MAX;
    valid_to(sv) = 0;
    // Zero can mean that nothing is pending because slot 0 of a pad is set aside and no name gets
    // it. Targets allocated between two declarations may leave slots without names inside the
    // range.
    if (!gcb->min_intro_pending)
        gcb->min_intro_pending = static_cast<int32_t>(slot);
    gcb->max_intro_pending = static_cast<int32_t>(slot);

    if (name[0] == '@')
        pad_put(gcb, gcb->comppad, slot, as_sv(av_new_empty(gcb)));
    else if (name[0] == '%')
        pad_put(gcb, gcb->comppad, slot, as_sv(hv_new_empty(gcb)));
    // Set after the replacement above, because an array or hash takes the place of the value that
    // pad_alloc had flagged.
    gcb->curpad[slot]->flags |= SVs_PADMY | SVs_PADBUSY;
    return slot;
}

// Copies the text, package and class of an outer name into the current names array and returns the
// new slot; the value is left to pad_find_outer. The name skips the pending stage and is open from
// the current statement on, so later look-ups find it here without walking outward again.
uint32_t pad_add_captured(PERLGCB* gcb, SV* outer)
{
    uint32_t slot = pad_alloc(gcb, 0, PAD_KIND_MY);
    HV* our_stash = (outer->flags & SVpad_OUR) ? gv_body(sv_as<GV>(outer))->gvstash : nullptr;
    HV* type_stash = (outer->flags & SVpad_TYPED) ? sv_stash(outer) : nullptr;
    SV* sv = new_name(gcb, name_text(outer), our_stash, type_stash);
    av_store_element(gcb, gcb->comppad_name, static_cast<int32_t>(slot), sv);
    valid_from(sv) = gcb->current_statement ? gcb->current_statement->cop_seq : 0;
    valid_to(sv) = PAD_MAX;
    sv->flags |= SVpad_CAPTURED;
    return slot;
}

// Walks the subs enclosing start, then, if the name is not there, the running contexts, so that
// the text of an eval sees the lexicals of the code that runs it. With newoff 0 a hit adds a
// captured name to the current pad; otherwise newoff is an existing slot that just receives the
// value. Returns the slot in the current pad, or 0 when nothing is found.
uint32_t pad_find_outer(PERLGCB* gcb, const char* name, uint32_t newoff, uint32_t seq, CV* start, int32_t cxix,
                        int32_t saweval, int32_t flags)
{
    stack_check(gcb);
    for (CV* cv = start; cv; cv = cv_body(cv)->outside) {
        AV* padlist = cv_body(cv)->padlist;
        if (!padlist)
            continue;
        // Element 0 of a pad list holds the names, and element n the values of the call at depth
        // n.
        SV** namesp = av_fetch_element(gcb, padlist, 0, 0);
        if (!namesp || !is_name(gcb, *namesp))
            continue;
        AV* curname = sv_as<AV>(*namesp);
        SV** svp = names_of(curname);
        // Going from the top down lets the latest of several visible declarations win; slot 0 is
        // not a name.
        for (int32_t off = fill_of(curname); off > 0; off--) {
            SV* sv = svp[off];
            if (!is_name(gcb, sv) || std::strcmp(name_text(sv), name) != 0 || !visible_at(gcb, sv, seq))
                continue;
            int32_t depth = cv_body(cv)->depth;
            if (!depth) {
                // The sub is not running. When filling an existing slot, a captured name here is
                // passed over and the search moves on outward. When adding a name, the pad of
                // depth 1 serves.
                if (newoff) {
                    if (sv->flags & SVpad_CAPTURED)
                        continue;
                    return 0;  // no cloning from a sub that is not running
                }
                depth = 1;
            }
            AV* oldpad = sv_as<AV>(*av_fetch_element(gcb, padlist, depth, 1));
            SV* oldsv = *av_fetch_element(gcb, oldpad, off, 1);
            if (newoff) {
                // Both pads share one value, each with its own reference, so an assignment through
                // either is seen by the other.
                av_store_element(gcb, gcb->comppad, static_cast<int32_t>(newoff), sv_refinc(oldsv));
                gcb->curpad = av_body(gcb->comppad)->array;
                return newoff;
            }
            newoff = pad_add_captured(gcb, sv);
            CV* comp = gcb->compile_cv;
            uint16_t compflags = comp ? cv_body(comp)->cvflags : 0;
            // Anonymous subs and formats are marked for cloning because they refer to a variable
            // of an enclosing sub, of which each call may have its own.
            if (comp && ((compflags & CVf_ANON) || sv_type(as_sv(comp)) == SVt_PVFM)) {
                cv_body(comp)->cvflags |= CVf_CLONE;
                if (cv == start) {
                    // An anonymous sub directly inside the owner gets an empty slot instead of the
                    // value present while compiling.
                    if (compflags & CVf_ANON)
                        oldsv = nullptr;
                } else {
                    // The variable lies more than one level out. Each anonymous sub on the way
                    // gets the name as well, so that the level inside it has somewhere to capture
                    // from. The walk ends at a sub already marked for cloning or at a named one.
                    for (CV* bcv = start; bcv && bcv != cv && !(cv_body(bcv)->cvflags & CVf_CLONE);
                         bcv = cv_body(bcv)->outside) {
                        if (cv_body(bcv)->cvflags & CVf_ANON) {
                            // The captured name goes into that sub's own pads too.
                            AV* saved_names = gcb->comppad_name;
                            AV* saved_pad = gcb->comppad;
                            SV** saved_curpad = gcb->curpad;
                            AV* bpadlist = cv_body(bcv)->padlist;
                            // pad_add_captured works on the current compile pad, so that sub's
                            // names and first pad are made current for the call. All three fields
                            // must be put back before the value is stored below.
                            gcb->comppad_name = sv_as<AV>(*av_fetch_element(gcb, bpadlist, 0, 1));
                            gcb->comppad = sv_as<AV>(*av_fetch_element(gcb, bpadlist, 1, 1));
                            gcb->curpad = av_body(gcb->comppad)->array;
                            pad_add_captured(gcb, sv);
                            gcb->comppad_name = saved_names;
                            gcb->comppad = saved_pad;
                            gcb->curpad = saved_curpad;
                            cv_body(bcv)->cvflags |= CVf_CLONE;
                        } else {
                            if (warn_enabled(gcb, WARN_CLOSURE) && !is_unique(bcv) && !is_unique(cv))
                                category_warning(gcb, WARN_CLOSURE, "Variable \"%s\" may be unavailable", name);
                            break;
                        }
                    }
                }
            } else if (comp && !(compflags & CVf_UNIQUE)) {
                // A named sub is made once and keeps the value it captures now, while further
                // calls of the outer sub may get new ones. No warning is due for our names, for
                // names already captured, or when the owner is unique.
                if (warn_enabled(gcb, WARN_CLOSURE) && !(sv->flags & (SVpad_CAPTURED | SVpad_OUR)) && !is_unique(cv))
                    category_warning(gcb, WARN_CLOSURE, "Variable \"%s\" will not stay shared", name);
            }
            // Replaces the value that pad_alloc made for the slot, or leaves the slot null for the
            // anonymous case.
            pad_put(gcb, gcb->comppad, newoff, oldsv ? sv_refinc(oldsv) : nullptr);
            gcb->curpad = av_body(gcb->comppad)->array;
            return newoff;
        }
    }

    // The recursive call for a sub found on the context stack sets this flag, so the frames are
    // not walked a second time from inside it.
    if ((flags & PAD_FIND_SUBS_ONLY) || !gcb->current_level)
        return 0;
    cx_frame* frames = gcb->current_level->si_cxstack;
    HV* debugger = nullptr;
    bool debugger_known = false;
    // Goes from the innermost frame outward. saweval remembers the frame whose calling statement
    // gives the sequence number for the look-up.
    for (int32_t i = cxix; i >= 0; i--) {
        cx_frame* cx = &frames[i];
        switch (cx_type(cx)) {
        case CXt_EVAL:
            if (cx->eval.old_op_type == OP_ENTEREVAL) {
                if (cx->type & CXp_REAL)
                    saweval = i;
            } else if (cx->eval.old_op_type == OP_REQUIRE || cx->eval.old_op_type == OP_DOFILE) {
                return 0;  // a required file has its own scope
            }
            break;
        case CXt_SUB:
        case CXt_FORMAT: {
            // A sub reached before any string eval means the code being compiled is not eval text,
            // so its caller's lexicals are out of reach.
            if (!saweval)
                return 0;
            CV* cv = cx->sub.cv;
            if (!debugger_known) {
                debugger = gv_stash_by_name(gcb, "DB", 0);
                debugger_known = true;
            }
            // Subs compiled in package DB are stepped over, and the statement that called them
            // becomes the point of view. An eval run by the debugger thus sees the variables of
            // the code being debugged.
            if (debugger && cv_body(cv)->comp_stash == debugger) {
                saweval = i;
                break;
            }
            // Searches the sub that ran the eval as of the eval's own statement, so names declared
            // later in that sub stay hidden.
            return pad_find_outer(gcb, name, newoff, frames[saweval].blk.oldcop->cop_seq, cv, i - 1, saweval,
                                  PAD_FIND_SUBS_ONLY);
        }
        default:
            // The bottom frame was reached with an eval seen and no sub between, so the eval was
            // run by the main program. The context index of -1 keeps the call from walking the
            // frames again.
            if (i == 0 && saweval)
                return pad_find_outer(gcb, name, newoff, frames[saweval].blk.oldcop->cop_seq, gcb->main_cv, -1, 0,
                                      0);
            break;
        }
    }
    return 0;
}

// Looks in the names being compiled first and then outward through pad_find_outer, which copies a
// hit into the current pad. The slot returned therefore belongs to the current pad in either case.
uint32_t pad_find_lexical(PERLGCB* gcb, const char* name)
{
    uint32_t seq = gcb->cop_seqmax;
    uint32_t pending = 0;
    AV* names = gcb->comppad_name;
    SV** svp = names_of(names);
    for (int32_t off = fill_of(names); off > 0; off--) {
        SV* sv = svp[off];
        if (!is_name(gcb, sv) || std::strcmp(name_text(sv), name) != 0)
            continue;
        // A pending our name can be used within its own statement. A pending my name is just
        // noted, and the search goes on for an older variable of that name.
        if (valid_to(sv) == 0) {
            if (sv->flags & SVpad_OUR)
                return static_cast<uint32_t>(off);
            pending = static_cast<uint32_t>(off);
        } else if (visible_at(gcb, sv, seq)) {
            return static_cast<uint32_t>(off);
        }
    }

    CV* comp = gcb->compile_cv;
    int32_t cxix = gcb->current_level ? gcb->current_level->si_cxix : -1;
    // These tests pick out code compiled from a string eval. Its enclosing code has been compiled
    // past the eval, so the latest number would show names declared after it; the number of the
    // statement running the eval is used instead.
    if (comp && cv_body(comp)->outside && (cv_body(comp)->cvflags & CVf_UNIQUE) && !(comp->flags & SVf_FAKE) &&
        !cv_body(comp)->gv && cxix >= 0) {
        cx_frame* cx = &gcb->current_level->si_cxstack[cxix];
        if ((cx->type & (CXt_EVAL | CXp_REAL)) == (CXt_EVAL | CXp_REAL))
            seq = cx->blk.oldcop->cop_seq;
    }

    uint32_t off = pad_find_outer(gcb, name, 0, seq, comp ? cv_body(comp)->outside : nullptr, cxix, 0, 0);
    if (!off)
        return PAD_NOT_FOUND;
    // The captured record sits in a higher slot than the pending one and would win later look-ups
    // if left open. With seq at 20 it ends at 20, the declaration starts after 20, and statement
    // 21 sees the new variable. The names are fetched again since adding the record may have moved
    // them.
    if (pending)
        valid_to(names_of(gcb->comppad_name)[off]) = seq;  // the pending declaration will hide it
    return off;
}

// Opens the pending names and returns the sequence number for the statement. The counter moves on
// only if something was pending: at 20 the names start after 20, 20 is returned and later
// statements get 21 or more.
uint32_t pad_intro_pending(PERLGCB* gcb)
{
    if (!gcb->min_intro_pending)
        return gcb->cop_seqmax;
    SV** svp = names_of(gcb->comppad_name);
    for (int32_t i = gcb->min_intro_pending; i <= gcb->max_intro_pending; i++) {
        SV* sv = svp[i];
        // The range can include slots without a name and captured names, which are already open;
        // both are left alone.
        if (is_name(gcb, sv) && valid_to(sv) == 0) {
            valid_to(sv) = PAD_MAX;
            valid_from(sv) = gcb->cop_seqmax;
        }
    }
    gcb->min_intro_pending = 0;
    gcb->comppad_name_fill = gcb->max_intro_pending;
    return gcb->cop_seqmax++;
}

// Closes the names above fill, the last name slot that outlives the scope. Records stay in the
// array with an end number, so code compiled later can still be matched against the statements
// that saw them.
void pad_leave_scope(PERLGCB* gcb, int32_t fill)
{
    SV** svp = names_of(gcb->comppad_name);
    if (gcb->min_intro_pending && fill < gcb->min_intro_pending) {
        for (int32_t off = gcb->max_intro_pending; off >= gcb->min_intro_pending; off--) {
            SV* sv = svp[off];
            if (is_name(gcb, sv) && warn_enabled_default(gcb, WARN_INTERNAL))
                category_warning(gcb, WARN_INTERNAL, "%s never introduced", name_text(sv));
        }
    }
    for (int32_t off = fill_of(gcb->comppad_name); off > fill; off--) {
        SV* sv = svp[off];
        // Names closed by an inner scope keep their earlier end, and pending ones keep their 0.
        if (is_name(gcb, sv) && valid_to(sv) == PAD_MAX)
            valid_to(sv) = gcb->cop_seqmax;
    }
}

// Gives a target slot back without releasing its value, which the next user of the slot takes
// over. Slot 0 means no target and is ignored.
void pad_free(PERLGCB* gcb, uint32_t slot)
{
    if (!slot)
        return;
    if (!gcb->comppad || gcb->curpad != av_body(gcb->comppad)->array)
        fatal_error(gcb, "panic: pad_free curpad");
    if (static_cast<int32_t>(slot) <= fill_of(gcb->comppad)) {
        SV* sv = gcb->curpad[slot];
        // Clearing this flag is what lets pad_alloc take the slot; a lexical stays protected by
        // its own flag and its name.
        if (sv && sv != &gcb->sv_undef)
            sv->flags &= ~SVs_PADTMP;
    }
    // padix goes to one below the slot because pad_alloc adds one before it looks. Freeing slot 3
    // with padix at 7 sets it to 2, and the next search starts at 3.
    if (static_cast<int32_t>(slot) < gcb->padix)
        gcb->padix = static_cast<int32_t>(slot) - 1;
}

// Detaches the value from its slot and puts a fresh one there. The old value is not released, so
// the pad's reference on it passes to whoever holds it now. The slot must hold a value.
void pad_swipe(PERLGCB* gcb, uint32_t slot)
{
    if (!gcb->comppad || gcb->curpad != av_body(gcb->comppad)->array)
        fatal_error(gcb, "panic: pad_swipe curpad");
    SV* old = gcb->curpad[slot];
    old->flags &= ~SVs_PADTMP;
    SV* fresh = sv_new_undef(gcb, 0);
    // The fresh value is flagged as a target, so pad_alloc steps over the slot until pad_free
    // clears the flag.
    fresh->flags |= SVs_PADTMP | SVs_PADBUSY;
    gcb->curpad[slot] = fresh;
    if (static_cast<int32_t>(slot) < gcb->padix)
        gcb->padix = static_cast<int32_t>(slot) - 1;
}

namespace {

// Gives a new array with no storage the first storage that growing it to
// index 1 or less gives (four slots; slot 0 undef, and the others too when
// the array holds its elements); answers the slots. A plain array of ours
// has no magic to be told.
SV** first_slots(PERLGCB* gcb, AV* av)
{
    SV** ary = static_cast<SV**>(pool_malloc(gcb, 4 * sizeof(SV*)));
    PVAV* b = av_body(av);
    ary[0] = &gcb->sv_undef;
    // Without this flag the array owns no elements and slots 1 to 3 stay unset; the fill must then
    // be kept below them until they are written.
    if (b->avflags & AVf_REAL)
        ary[1] = ary[2] = ary[3] = &gcb->sv_undef;
    b->alloc = ary;
    b->array = ary;
    // The highest index that fits, not the number of slots.
    b->max = 3;
    return ary;
}

}  // namespace

void pad_new_for_code(PERLGCB* gcb, CV* cv)
{
    // The pad list borrows both arrays (it holds no reference on its
    // elements); undefining the code value frees them. It is attached first
    // and given its two slots before the arrays are made, so that running
    // out of memory on the way leaves nothing that cv does not own. The
    // arrays are filled as storing into them would fill them: the names
    // empty, the pad with one undef slot.
    AV* padlist = av_new_empty(gcb);
    // Must be cleared before first_slots runs, which reads the flag.
    av_body(padlist)->avflags = static_cast<uint8_t>(av_body(padlist)->avflags & ~AVf_REAL);
    cv_body(cv)->padlist = padlist;
    SV** lists = first_slots(gcb, padlist);
    AV* names = av_new_empty(gcb);
    lists[0] = as_sv(names);
    // The fill rises only after each slot is written, so if making the next array fails, the list
    // covers exactly the arrays that exist.
    av_body(padlist)->fill = 0;
    AV* pad = av_new_empty(gcb);
    lists[1] = as_sv(pad);
    av_body(padlist)->fill = 1;
    first_slots(gcb, pad);
    av_body(pad)->fill = 0;

    // Makes the new pad current without saving the previous one, so an outer compilation's state
    // has to be saved beforehand. Slot 0 is already filled, so the first lexical or target gets
    // slot 1.
    gcb->comppad = pad;
    gcb->curpad = av_body(pad)->array;
    gcb->comppad_name = names;
    gcb->comppad_name_fill = 0;
    gcb->min_intro_pending = 0;
    gcb->padix = 0;
}

void save_compile_pad(PERLGCB* gcb)
{
    // When curpad matches comppad it can be worked out again from the pad, so one pointer and a
    // type tag are enough. Otherwise the two are independent and each gets its own entry.
    if (gcb->comppad && gcb->curpad == av_body(gcb->comppad)->array) {
        save_check(gcb, 2);
        save_put_ptr(gcb, gcb->comppad);
        save_put_i32(gcb, SAVE_COMPILE_PAD);
    } else {
        // Both are plain pointers: the entry holds no reference on the pad.
        save_push_generic_ptr(gcb, reinterpret_cast<void**>(&gcb->curpad));
        save_push_generic_ptr(gcb, reinterpret_cast<void**>(&gcb->comppad));
    }
}
