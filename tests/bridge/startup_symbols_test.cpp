// What the start-up parse of "0" leaves in the symbol table: every name of
// %main:: and of the stashes below it, with each glob's slots, flags, magic
// and scalar contents, written out so that a change to how start-up makes
// its globs cannot change what a program finds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "life_fixture.h"
#include "ds/src/prxhv.h"
#include "ds/src/prxmg.h"
#include "ds/src/prxpad.h"

namespace {

using prxtest::Life;

// Bytes from 0x20 to 0x7E pass through and the rest become a backslash, "x" and two upper-case hex
// digits, so a key of the single byte 0x08 prints as \x08. The length is explicit, so a zero byte
// is shown and does not end the text. A backslash itself is not escaped.
std::string printable(const char* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++) {
        // Without the unsigned step a byte from 0x80 up could be negative where char is signed: it
        // would pass for a control character and print as eight hex digits, cut off by the buffer.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

// Gives one letter per magic in chain order, with "0" for type zero, which as a raw character
// would put a zero byte into the dump. A null value or one of a type below SVt_PVMG gives ""
// before any chain is read.
std::string magic_types(SV* sv)
{
    std::string s;
    if (!sv || sv_type(sv) < SVt_PVMG)
        return s;
    for (MAGIC* mg = sv_magic_chain(sv); mg; mg = mg->next) {
        s += mg->type ? std::string(1, mg->type) : std::string("0");
        // A length of zero or less is not taken as a byte count: a negative one would turn into a
        // huge size_t.
        if (mg->ptr && mg->len > 0)
            s += "(" + printable(mg->ptr, static_cast<size_t>(mg->len)) + ")";
    }
    return s;
}

// The dump walks the buckets and does not look up expected names, so a name that start-up newly
// makes shows as an extra line.
class StartupSymbols : public Life {
protected:
    // One line per name of the stash, sorted by name; stashes below it
    // follow their name, indented.
    void dump_stash(HV* stash, const std::string& indent, std::vector<HV*>& seen, std::string& out)
    {
        // Marked before the walk because %main:: holds its own "main::" entry: that entry gets its
        // line but is not descended into again, which would never end.
        seen.push_back(stash);
        PVHV* b = hv_body(stash);
        std::vector<std::pair<std::string, SV*>> entries;
        // The bucket array may be null, and max is the last index, not the count, hence "<=".
        if (b->array)
            for (uint64_t i = 0; i <= b->max; i++)
                for (hash_entry* he = b->array[i]; he; he = he->next)
                    entries.emplace_back(std::string(he->key->bytes, static_cast<size_t>(he->key->len)), he->value);
        // Bucket order depends on hashes and table size; sorting by key keeps the expected text
        // independent of both.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [key, value] : entries) {
            // The ":" follows the whole key, so the stash key "IO::" prints as "IO:::".
            out += indent + printable(key.data(), key.size()) + ":";
            if (!sv_is_glob(value)) {
                out += " not a glob\n";
                continue;
            }
            GV* gv = sv_as<GV>(value);
            GP* gp = gv_gp(gv);
            PVGV* g = gv_body(gv);
            char flags[16];
            std::snprintf(flags, sizeof flags, " f%02X", g->gvflags);
            out += flags;
            if (g->gvstash != stash)
                out += " elsewhere";
            if (std::string(g->name, g->namelen) != key)
                out += " named " + printable(g->name, g->namelen);
            // The first "*" is the dump's mark for the glob and what follows is its magic, so "**"
            // means a glob with magic of type '*'.
            out += " *" + magic_types(as_sv(gv));
            if (as_sv(gv)->flags & SVf_READONLY)
                out += " ro";
            SV* sv = gp->gp_sv;
            if (sv) {
                out += " $" + magic_types(sv);
                if (sv->flags & SVf_READONLY)
                    out += " ro";
                // An undefined scalar shows a bare "$", which keeps it apart from a defined empty
                // one, shown as $="".
                if (sv_ok(sv)) {
                    uint64_t len = 0;
                    const char* p = sv_text(gcb, sv, &len);
                    out += "=\"" + printable(p, len) + "\"";
                }
            }
            // The highest index plus one is the count, so an empty array prints "@0".
            if (gp->gp_av)
                out += " @" + magic_types(as_sv(gp->gp_av)) + std::to_string(av_highest_index(gcb, gp->gp_av) + 1);
            if (gp->gp_hv) {
                out += " %" + magic_types(as_sv(gp->gp_hv));
                if (const char* name = hv_body(gp->gp_hv)->name)
                    out += std::string("<") + name + ">";
            }
            if (gp->gp_io) {
                out += " io";
                if (HV* cls = sv_stash(as_sv(gp->gp_io)))
                    out += std::string("<") + hv_body(cls)->name + ">";
            }
            if (gp->gp_cv)
                out += cv_body(gp->gp_cv)->xsub ? " &xsub" : " &";
            if (gp->gp_form)
                out += " form";
            if (gp->gp_refcnt != 1)
                out += " shared" + std::to_string(gp->gp_refcnt);
            out += " line" + std::to_string(gp->gp_line) + " file\"" + gp->gp_file + "\"\n";
            // Only a hash under a key longer than "::" and ending in it is descended into, so %ENV
            // stays one line. The nested lines follow their parent's at once, two spaces deeper.
            if (gp->gp_hv && key.size() > 2 && key.compare(key.size() - 2, 2, "::") == 0 &&
                std::find(seen.begin(), seen.end(), gp->gp_hv) == seen.end())
                dump_stash(gp->gp_hv, indent + "  ", seen, out);
        }
    }
};

TEST_F(StartupSymbols, TheStartUpParseLeavesTheseNames)
{
    ASSERT_EQ(parse({"", "-e", "0"}), 0) << err();
    std::string out;
    std::vector<HV*> seen;
    // The comparison is byte for byte, up to the newline after the last entry. In the raw string
    // \x08 is four characters, just what printable writes.
    dump_stash(gcb->main_stash, "", seen, out);
    // Each line: the name, the glob's flags, the magic of the glob ("*"),
    // of its scalar ("$", with contents when defined), array ("@", with its
    // count), hash ("%", with the package of a stash), handle, code, and
    // where the glob was made.
    EXPECT_EQ(out, R"TXT(\x08: f02 ** $0(\x08) line0 file""
\x12: f02 ** $ line0 file""
\x18: f00 ** $="" line0 file"-e"
": f02 ** $=" " line0 file"-e"
$: f00 ** $ ro="0" line0 file"-e"
/: f02 ** $0(/)="\x0A" line0 file""
0: f00 ** $0(0)="-e" line0 file"-e"
<none>::: f02 ** $ %<<none>> line0 file""
@: f02 ** $="" % line0 file""
ARGV: f02 ** $ @0 io<IO::Handle> line0 file"-e"
CORE::: f02 ** $ %<CORE> line0 file""
  GLOBAL::: f02 ** $ %<CORE::GLOBAL> line0 file""
DB::: f02 ** $ %<DB> line0 file""
ENV: f02 ** $ %E line0 file"-e"
INC: f02 ** $ @3 % line0 file""
IO::: f02 ** $ %<IO> line0 file"-e"
  Handle::: f02 ** $ %<IO::Handle> line0 file"-e"
STDERR: f02 ** $ io<IO::Handle> line0 file"-e"
STDIN: f02 ** $ io<IO::Handle> line0 file"-e"
STDOUT: f02 ** $ io<IO::Handle> line0 file"-e"
UNIVERSAL::: f02 ** $ %<UNIVERSAL> line0 file"-e"
  VERSION: f02 ** $ &xsub line0 file"-e"
  can: f02 ** $ &xsub line0 file"-e"
  isa: f02 ** $ &xsub line0 file"-e"
_: f02 ** $ @0 line0 file""
_<-e: f00 ** $="-e" line0 file""
_<ds/src/prxuniversal: f00 ** $="ds/src/prxuniversal" line0 file"-e"
main::: f00 ** ro $ %<main> line0 file""
stderr: f02 ** $ io<IO::Handle> line0 file"-e"
stdin: f02 ** $ io<IO::Handle> line0 file"-e"
stdout: f02 ** $ io<IO::Handle> line0 file"-e"
)TXT") << out;
}

}  // namespace
