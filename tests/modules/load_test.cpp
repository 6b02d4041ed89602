// Both modules loaded the way the host loads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/prxabi.h"
#include "hostsim/hostsim.h"

#include <dlfcn.h>

namespace {

// Runs nm through the shell and keeps its third column, the symbol name, one per line. Sorting
// makes the result independent of the table's order, so a caller can compare it with one fixed
// string. If popen fails the result is empty, which no expected list equals.
std::string exported_symbols(const std::string& so)
{
    std::string cmd = "nm -D --defined-only " + so + " | awk '{print $3}' | sort";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    // A line longer than the buffer arrives in pieces; appending them as they come joins it again.
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out;
}

TEST(Modules, ExportExactlyTheTwoEntries)
{
    hostsim::Host& h = hostsim::reset();
    for (const char* name : {"REXHOST", "MATCHMOD"})
        EXPECT_EQ(exported_symbols(h.module_paths[name]), "mcn_main\nxkvercn1\n") << name;
}

TEST(Modules, ImageInformationAndLinkage)
{
    hostsim::Host& h = hostsim::reset();
    struct Case {
        const char* module;
        const char* linkage_name;
    } cases[] = {{"REXHOST ", "rexhost "}, {"MATCHMOD", "matchmod"}};
    // The linkage name is the module name in lower case, still blank-padded to eight bytes, so it
    // is compared by length 8 and not as a C string.
    for (const Case& c : cases) {
        hostsim::LoadedModule* m = h.load(c.module);
        ASSERT_NE(m, nullptr) << c.module;
        EXPECT_EQ(std::string(m->info->marker), "TOV_Image_Information=");
        EXPECT_EQ(m->info->magic, 0xB0BDEBEDu);
        EXPECT_EQ(m->info->version, 8u);
        EXPECT_EQ(std::string(m->info->sequence), "001");
        EXPECT_EQ(m->info->linkage, m->info->linkage_list);
        // The list holds the one linkage and ends with a null.
        EXPECT_EQ(m->info->linkage_list[1], nullptr);
        const module_linkage* l = m->linkage;
        EXPECT_EQ(std::string(l->name, 8), c.linkage_name);
        EXPECT_EQ(l->w2, 0xFFFF);
        EXPECT_EQ(l->w4, 0x400u);
        EXPECT_EQ(l->w24, 0x25D3u);
        EXPECT_EQ(l->w2c, 0xFu);
        EXPECT_EQ(l->w48, 3u);
        EXPECT_EQ(l->callback1(), 1);
        EXPECT_EQ(l->callback3(), 1);
        // xkvercn1 copies the 208-byte version block.
        auto vercn = reinterpret_cast<xkvercn1_fn>(dlsym(m->dl, "xkvercn1"));
        ASSERT_NE(vercn, nullptr);
        uint8_t block[208];
        // Zeroed first, so that a copy that stops short leaves zeros where the block has other
        // bytes and the comparison fails.
        std::memset(block, 0, sizeof block);
        vercn(block);
        EXPECT_EQ(std::memcmp(block, m->info->version_block, 208), 0);
    }
}

TEST(Modules, RexhostBindsItsEntryTable)
{
    hostsim::Host& h = hostsim::reset();
    hostsim::LoadedModule* m = h.load("REXHOST ");
    ASSERT_NE(m, nullptr);
    // Group 183 slot s is entry slot s of the bound table.
    host_service_group g = h.vec.groups[183];
    // Loading must have put another table in place of the simulator's own for this group.
    ASSERT_NE(g, h.tables[183].data());
    EXPECT_EQ(reinterpret_cast<void* const*>(g)[-3], nullptr);
    for (int s = 1; s <= 18; s++)
        EXPECT_NE(g[s], nullptr) << s;
    EXPECT_EQ(h.in_use[0], 1);
    EXPECT_EQ(h.calls.back().slot, 71u);
}

// A module asks for another by an 8-byte name: case and trailing blanks do
// not matter, nothing past a NUL or the eighth byte is read. A module loaded
// already is found so on a lean host too, where the look-up takes no lock.
TEST(Modules, LoadModuleNamesAModuleAsTheLoaderKeysIt)
{
    struct Case {
        const char* name;
        bool found;
    };
    // "REXHOST\0X" ends at the NUL and counts as padded with blanks, and "REXHOST  EXTRA" ends at
    // its eighth byte, a blank; in "REXHOSTX" the eighth byte is an X, so it names another module.
    // The backquote and the brace stand just outside a to z, and \xe4 and \xc4 are d and D with
    // the high bit set: folding case must turn none of them into a match.
    const Case cases[] = {
        {"REXHOST ", true},  {"rexhost ", true},  {"ReXhOsT", true},   {"REXHOST\0X", true},
        {"REXHOST  EXTRA", true},                 {"REXHOSTX", false}, {"REXHOS  ", false},
        {"REX HOST", false}, {" REXHOST", false}, {"        ", false}, {"", false},
        {"\xe9" "EXHOST ", false},               {"MATCHMOD", true},  {"matchmod", true},
        {"mAtChMoD", true},  {"MATCHMOD\0", true}, {"MATCHMO\xe4", false}, {"MATCHMO\xc4", false},
        {"REXHOST\t", false}, {"REXHOST" "\x80", false}, {"`EXHOST ", false}, {"rexhos{ ", false},
    };
    using load_fn = int32_t (*)(uint32_t, const char*, int32_t);
    for (bool lean : {false, true}) {
        hostsim::Host& h = hostsim::reset();
        if (lean)
            h.lean();
        ASSERT_NE(h.load("REXHOST "), nullptr);
        ASSERT_NE(h.load("MATCHMOD"), nullptr);
        auto load = reinterpret_cast<load_fn>(h.vec.groups[0][84]);
        for (const Case& c : cases) {
            // Emptied for each name, so the count below belongs to this one request.
            h.loads.clear();
            EXPECT_EQ(load(327863, c.name, 2), c.found ? 0 : static_cast<int32_t>(0x8001C8FFu)) << lean << " " << c.name;
            // An ordinary host records one load for each request, found or not; a lean one records
            // none.
            EXPECT_EQ(h.loads.size(), lean ? 0u : 1u) << c.name;
        }
        // The requests found the modules already there and added no second copy.
        EXPECT_EQ(h.modules.size(), 2u);
    }
}

TEST(Modules, MatchmodDescribesPrxmatch)
{
    hostsim::Host& h = hostsim::reset();
    hostsim::LoadedModule* m = h.load("MATCHMOD");
    ASSERT_NE(m, nullptr);
    // The handler answers by request number: 1 gives the descriptor list, 2 the callbacks, and the
    // numbers on either side, 0 and 3, give null.
    auto handler = m->linkage->routine.handler;
    EXPECT_EQ(handler(0), nullptr);
    EXPECT_EQ(handler(3), nullptr);
    auto* list = static_cast<XkFuncDescriptorListRec*>(handler(1));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    const XkFuncDescriptor* d = list->descriptors;
    EXPECT_EQ(std::string(d->name), "PRXMATCH");
    EXPECT_EQ(d->min_args, 2);
    EXPECT_EQ(d->max_args, 2);
    EXPECT_EQ(d->attr1, 0x42u);
    EXPECT_EQ(d->attr2, 0x8000u);
    EXPECT_EQ(d->attr3, 0x13u);
    void** cbs = static_cast<void**>(handler(2));
    ASSERT_NE(cbs, nullptr);
    // The first entry stays null and the callback of the one function is at index 1, which makes
    // two pointers, 16 bytes.
    EXPECT_EQ(cbs[0], nullptr);
    EXPECT_NE(cbs[1], nullptr);
    // Both answers are live blocks of the host's pool; at() throws, and so fails the test, for a
    // pointer that the pool does not hold.
    EXPECT_EQ(h.host_pool_->live.at(cbs), 16u);
    EXPECT_EQ(h.host_pool_->live.at(list), 16u);
}

}  // namespace
