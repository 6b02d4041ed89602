// The stand-in host's named-block registry through the services the modules
// call, on a host with its recorders and on a lean one: a long run of sets,
// deletes and look-ups over names that share prefixes, differ in one byte,
// straddle the lengths held in an entry, or use bytes above 0x7F, against a
// map of the same names; the registry reads as that map after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/hostcall.h"
#include "hostsim/hostsim.h"

namespace {

const std::vector<std::string>& names()
{
    static const std::vector<std::string> list = {
        "PRXGCB", "PRXGCC", "PERLGCB", "PERLGCBX", "P", "", "PER", "PES",
        "ABCDEFGHIJKLMNOP",                        // as long as an entry holds
        "ABCDEFGHIJKLMNOQ",                        // the same but its last byte
        "ABCDEFGHIJKLMNOPQ",                       // one byte longer
        "A_BLOCK_NAME_LONGER_THAN_AN_ENTRY_HOLDS",
        "A_BLOCK_NAME_LONGER_THAN_AN_ENTRY_HOLDT",
        "\xff\x01", "\x01\xff", "abcdefgh", "abcdefgi", "abcdefg", "abcdefh",
    };
    return list;
}

class NamedBlocks : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        h = &hostsim::reset();
        g_host_vector = &h->vec;
        if (GetParam())
            h->lean();
    }
    void TearDown() override { hostsim::reset(); }

    // What the registry must read as, and what the services must answer.
    void expect_as(hostsim::Task* t, const std::map<std::string, void*>& want, int step)
    {
        ASSERT_EQ(t->named.size(), want.size()) << step;
        EXPECT_EQ(t->named.empty(), want.empty()) << step;
        auto w = want.begin();
        for (auto it = t->named.begin(); it != t->named.end(); ++it, ++w) {
            ASSERT_NE(w, want.end()) << step;
            EXPECT_EQ(std::string(it->first), w->first) << step;
            EXPECT_EQ(it->second, w->second) << step;
        }
        for (const std::string& n : names()) {
            void* found = &found;
            int32_t rc =
                xkNamedBlockGet(&t->handle, NAMED_BLOCK_GET, n.data(), static_cast<int32_t>(n.size()), &found, 0);
            auto m = want.find(n);
            EXPECT_EQ(t->named.count(n), m != want.end() ? 1u : 0u) << step << " " << n;
            if (m == want.end()) {
                EXPECT_EQ(rc, 1) << step << " " << n;
                EXPECT_THROW(t->named.at(n), std::out_of_range) << step << " " << n;
            } else {
                EXPECT_EQ(rc, 0) << step << " " << n;
                EXPECT_EQ(found, m->second) << step << " " << n;
                EXPECT_EQ(t->named.at(n), m->second) << step << " " << n;
            }
        }
    }

    hostsim::Host* h = nullptr;
};

TEST_P(NamedBlocks, ReadAsAMapOfTheSameNames)
{
    hostsim::Task* tasks[2] = {h->task(0), h->task(1)};
    std::map<std::string, void*> want[2];
    int blocks[64];
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 3000; step++) {
        size_t k = next(2);
        hostsim::Task* t = tasks[k];
        const std::string& n = names()[next(static_cast<uint32_t>(names().size()))];
        uint32_t op = next(8);
        if (op < 4) {
            void* b = &blocks[next(64)];
            ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, n.data(), static_cast<int32_t>(n.size()), b), 0);
            want[k][n] = b;
        } else if (op < 7) {
            ASSERT_EQ(xkNamedBlockSet(&t->handle, NAMED_BLOCK_SET, n.data(), static_cast<int32_t>(n.size()), nullptr),
                      0);
            want[k].erase(n);
        } else {
            // A test's own look-up by subscript sets a name not set to null.
            void* b = t->named[n];
            auto [m, added] = want[k].try_emplace(n, nullptr);
            EXPECT_EQ(b, m->second) << step;
            (void)added;
        }
        expect_as(tasks[0], want[0], step);
        expect_as(tasks[1], want[1], step);
        if (HasFatalFailure() || HasFailure())
            return;
    }
}

// A handle the host never gave out names no task.
TEST_P(NamedBlocks, UnknownTaskHasNoNames)
{
    host_task stranger{};
    int b = 0;
    void* found = nullptr;
    EXPECT_EQ(xkNamedBlockSet(&stranger, NAMED_BLOCK_SET, "PRXGCB", 6, &b), 1);
    EXPECT_EQ(xkNamedBlockGet(&stranger, NAMED_BLOCK_GET, "PRXGCB", 6, &found, 0), 1);
    EXPECT_EQ(xkNamedBlockSet(nullptr, NAMED_BLOCK_SET, "PRXGCB", 6, &b), 1);
    EXPECT_TRUE(h->main_task()->named.empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, NamedBlocks, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lean" : "Recording"; });

}  // namespace
