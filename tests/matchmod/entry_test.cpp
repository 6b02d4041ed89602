// matchmod's module entry and the handler that describes PRXMATCH.
#include "mmfixture.h"

namespace {

using EntryTest = prxtest::MmTest;

TEST_F(EntryTest, EntryKeepsTheHostRecords)
{
    // The fixture's SetUp has already run mcn_main with a null module. This second run passes h as
    // the module, so the g_module_handle check below can only pass if the entry stores its second
    // argument on each of the two runs.
    const TOV_Image_Information* info = mcn_main(&h->vec, h);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->marker), "TOV_Image_Information=");
    EXPECT_EQ(g_host_vector, &h->vec);
    EXPECT_EQ(g_module_handle, h);
    EXPECT_EQ(g_xk_services, &tk->services);
    const module_linkage* l = info->linkage[0];
    EXPECT_EQ(std::string(l->name, 8), "matchmod");
    EXPECT_EQ(l->routine.handler, &prxmatch_describe);
    // The linkage record's task callback reaches host service group 1 slot 2.
    h->over.xkGroup1Slot2 = [](void* a, void*, void*, void*) -> int64_t { return a ? 11 : 12; };
    auto cb = l->callback2;
    // The fake answers 11 only for a non-null first argument, so 11 also shows that h went through
    // the callback in first place.
    EXPECT_EQ(cb(h, nullptr, nullptr, nullptr), 11);
    EXPECT_EQ(h->calls.back().group, 1u);
    EXPECT_EQ(h->calls.back().slot, 2u);
}

TEST_F(EntryTest, Requests)
{
    hostsim::Pool* pool = h->host_pool_;
    // The count is taken before the two unknown requests, so the equality below shows that they
    // are refused without any allocation from this pool.
    uint64_t before = pool->allocations;
    EXPECT_EQ(prxmatch_describe(0), nullptr);
    EXPECT_EQ(prxmatch_describe(3), nullptr);
    EXPECT_EQ(pool->allocations, before);

    auto* list = static_cast<XkFuncDescriptorListRec*>(prxmatch_describe(1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(pool->live.at(list), 16u);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(std::string(list->descriptors[0].name), "PRXMATCH");
    auto** cbs = static_cast<void**>(prxmatch_describe(2));
    ASSERT_NE(cbs, nullptr);
    EXPECT_EQ(pool->live.at(cbs), 16u);
    EXPECT_EQ(cbs[0], nullptr);
    EXPECT_EQ(cbs[1], reinterpret_cast<void*>(&prxmatch_call));
    EXPECT_EQ(xkFuncDescriptorList(3, 1, nullptr, nullptr), nullptr);
}

TEST_F(EntryTest, NoMemoryStopsTheHost)
{
    for (int64_t request : {1, 2}) {
        h->fatals.clear();
        // Set again in each pass, because each request makes its own allocation; clearing fatals
        // first lets the comparison demand exactly one stop per request.
        h->fail.fail_next = true;
        EXPECT_EQ(prxmatch_describe(request), nullptr);
        EXPECT_EQ(h->fatals, (std::vector<std::pair<int32_t, int32_t>>{{1016, 0}}));
    }
}

}  // namespace
