// The start-up names' table (lengths and key hashes worked out when the
// module is built), what a program sees of the globs made by those names,
// and the names that a command line made before start-up comes to them.
#include <cstring>
#include <string>

#include "life_fixture.h"
#include "ds/src/prxgvname.h"
#include "ds/src/prxhv.h"
#include "ds/src/prxmg.h"

namespace {

using prxtest::Life;

TEST(StartupNames, LengthsAndHashesAreThoseOfTheNames)
{
    for (const gv_known_name& known : GV_KNOWN_NAMES) {
        std::string name(known.name);
        EXPECT_EQ(known.len, name.size()) << name;
        // Worked out again at run time over a copy of the bytes.
        EXPECT_EQ(known.hash, hv_key_hash(name.data(), static_cast<int32_t>(name.size()))) << name;
        if (known.package) {
            std::string package(known.package);
            EXPECT_EQ(known.package_len, package.size()) << name;
            ASSERT_GT(name.size(), 2u);
            EXPECT_EQ(name.substr(name.size() - 2), "::");
            std::string last = name.substr(0, name.size() - 2);
            EXPECT_TRUE(package == last || (package.size() > last.size() + 2 &&
                                            package.substr(package.size() - last.size() - 2) == "::" + last))
                << name << " in " << package;
        }
    }
    // The hash is the one every stash uses: h = h * 33 + byte, then h + (h >> 5).
    EXPECT_EQ(gv_known(GvName::MAIN).hash, 92523775u);
    EXPECT_EQ(gv_known(GvName::STDIN).hash, 104699399u);
    EXPECT_EQ(gv_known(GvName::HINTS).hash, 8u);
    EXPECT_EQ(gv_known(GvName::UNIVERSAL).hash, 2722175953u);
    EXPECT_EQ(gv_known(GvName::IO_HANDLE).hash, 2858725650u);
}

class StartupNamesLife : public Life {
protected:
    std::string scalar(const char* name)
    {
        GV* gv = gv_fetch_by_name(gcb, name, 0, SVt_PV);
        if (!gv)
            return "<no glob>";
        SV* sv = gv_gp(gv)->gp_sv;
        if (!sv_ok(sv))
            return "<undef>";
        uint64_t len = 0;
        const char* p = sv_text(gcb, sv, &len);
        return std::string(p, len);
    }
    // The keys of a stash in the order a program's keys() reads them.
    std::string keys(HV* stash)
    {
        std::string out;
        PVHV* b = hv_body(stash);
        for (uint64_t i = 0; i <= b->max; i++)
            for (hash_entry* he = b->array[i]; he; he = he->next) {
                // The key runs past the declared array: read through a pointer.
                const char* bytes = he->key->bytes;
                for (int32_t k = 0; k < he->key->len; k++) {
                    unsigned char c = static_cast<unsigned char>(bytes[k]);
                    out += c < 0x20 ? "^" + std::string(1, static_cast<char>(c + 0x40)) : std::string(1, static_cast<char>(c));
                }
                out += " ";
            }
        return out;
    }
};

// Every known name is found again by its text: the table's hash is the
// stash's, so start-up and a program name the same glob.
TEST_F(StartupNamesLife, KnownNamesAreFoundByTheirText)
{
    ASSERT_EQ(parse({"", "-e", "0"}), 0) << err();
    HV* main = gcb->main_stash;
    for (GvName id : {GvName::INC, GvName::HINTS, GvName::UNDERSCORE, GvName::ERROR, GvName::REPLACE, GvName::RS,
                      GvName::LIST_SEPARATOR, GvName::STDIN, GvName::STDIN_LOWER, GvName::STDOUT,
                      GvName::STDOUT_LOWER, GvName::STDERR, GvName::STDERR_LOWER, GvName::PROGRAM,
                      GvName::EXECUTABLE, GvName::ARGV, GvName::ENV, GvName::PID}) {
        const gv_known_name& known = gv_known(id);
        SV** found = hv_fetch_str(gcb, main, known.name, static_cast<int32_t>(known.len), 0);
        ASSERT_NE(found, nullptr) << known.name;
        EXPECT_EQ(sv_as<GV>(*found), gv_fetch_known(gcb, main, id, 0, SVt_PV)) << known.name;
    }
    EXPECT_EQ(gv_gp(gv_fetch_by_name(gcb, "UNIVERSAL::", 0, SVt_PVHV))->gp_hv,
              gv_gp(gv_fetch_known_stash(gcb, main, GvName::UNIVERSAL, 0))->gp_hv);
    EXPECT_EQ(gv_fetch_by_name(gcb, "IO::Handle::", 0, SVt_PVHV),
              gv_fetch_known_stash(gcb, gv_gp(gv_fetch_known_stash(gcb, main, GvName::IO, 0))->gp_hv,
                                   GvName::IO_HANDLE, 0));
    // A name not yet made is not made by a look-up without creation.
    EXPECT_EQ(gv_fetch_known_stash(gcb, main, GvName::FILEHANDLE, 0), nullptr);
}

// The order in which a program's keys(%main::) reads the start-up names:
// start-up makes them in this order and the stash's growth places them.
TEST_F(StartupNamesLife, MainStashOrder)
{
    ASSERT_EQ(parse({"", "-e", "0"}), 0) << err();
    EXPECT_EQ(keys(gcb->main_stash), "STDOUT INC _ @ \" $ stdout ARGV IO:: STDIN ENV ^H DB:: stdin CORE:: / 0 UNIVERSAL:: ^R <none>:: "
              "_<ds/src/prxuniversal ^X _<-e STDERR stderr main:: ");
}

// Switch variables of -s are set before start-up makes $0, %ENV and $$:
// start-up finds those globs and gives them their start-up values and magic
// as it gives its own.
TEST_F(StartupNamesLife, SwitchVariablesMadeBeforeTheSpecialNames)
{
    ASSERT_EQ(parse({"", "-s", "-e", "0", "--", "-0=zero", "-ENV=env", "-$=7", "-ARGV=args", "rest"}), 0) << err();
    EXPECT_EQ(scalar("0"), "-e");
    EXPECT_EQ(scalar("ENV"), "env");
    EXPECT_EQ(scalar("$"), "0");
    EXPECT_EQ(scalar("ARGV"), "args");
    EXPECT_EQ(strings(gv_gp(gcb->argv_glob)->gp_av), (std::vector<std::string>{"rest"}));
    GV* zero = gv_fetch_by_name(gcb, "0", 0, SVt_PV);
    MAGIC* mg = mg_find_by_type(gcb, gv_gp(zero)->gp_sv, '\0');
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(std::string(mg->ptr, static_cast<size_t>(mg->len)), "0");
    EXPECT_NE(mg_find_by_type(gcb, as_sv(gv_gp(gcb->env_glob)->gp_hv), 'E'), nullptr);
    EXPECT_EQ(gcb->env_glob, gv_fetch_by_name(gcb, "ENV", 0, SVt_PV));
    EXPECT_TRUE(gv_gp(gv_fetch_by_name(gcb, "$", 0, SVt_PV))->gp_sv->flags & SVf_READONLY);
}

}  // namespace
