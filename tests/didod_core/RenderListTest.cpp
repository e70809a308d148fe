// The renderer list's growth, resize and release rules on lists of pointers.
#include <gtest/gtest.h>

#include "didod/core/base/Vector.h"

namespace {

using namespace hv::didod;
using List = Vector<void*>;

TEST(RenderList, BitLength)
{
    const std::pair<uint32_t, uint32_t> cases[]
        = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 4}, {0x80000000u, 32}, {0xFFFFFFFFu, 32}};
    for (auto [v, n] : cases) EXPECT_EQ(bitLength(v), n) << v;
}

TEST(RenderList, GrowthDoublesThenStepsByFourMebibytes)
{
    // Capacity of a full pointer list of the first column after one more append.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 2}, {1, 2}, {2, 8}, {8, 16}, {16, 32}, {262144, 524288}, {524288, 1048576}, {1048576, 1572864},
        {1572864, 2097152}, {2097152, 2621440},
        {1441792, 1835008}, // after a resize: the next 4 MiB multiple is 1 MiB away, so 2 MiB more
        {1200000, 1572864}, // 2.8 MiB away: the multiple itself
    };
    for (auto [full, grown] : cases) EXPECT_EQ(List::growCapacity(full + 1, full), grown) << full;

    // The sequence a growing list really takes, with the four spare elements behind it.
    List list;
    std::vector<uint64_t> seen;
    for (int i = 0; i < 40; ++i) {
        void** slot = list.appendSlot();
        ASSERT_NE(slot, nullptr);
        *slot = &list;
        if (seen.empty() || seen.back() != list.capacity) seen.push_back(list.capacity);
    }
    EXPECT_EQ(seen, (std::vector<uint64_t> {2, 8, 16, 32, 64}));
    EXPECT_EQ(List::kSpare, 4u);
    EXPECT_EQ(list.size, 40u);
    EXPECT_FALSE(list.borrowed);
}

TEST(RenderList, FailedAllocationLeavesTheListUnchanged)
{
    List list;
    for (int i = 0; i < 2; ++i) *list.appendSlot() = nullptr;
    void** before = list.data;
    detail::t_failAllocationAt = 1;
    EXPECT_EQ(list.appendSlot(), nullptr);
    EXPECT_EQ(list.data, before);
    EXPECT_EQ(list.size, 2u);
    EXPECT_EQ(list.capacity, 2u);
    EXPECT_NE(list.appendSlot(), nullptr); // the hook fired once
    // resize (allocate) reports the failure with the list empty.
    detail::t_failAllocationAt = 1;
    EXPECT_FALSE(list.allocate(100));
    EXPECT_EQ(list.data, nullptr);
    EXPECT_EQ(list.size, 0u);
}

TEST(RenderList, ResizeKeepsStorageOfEqualCapacityAndReleaseHonoursBorrowing)
{
    List list;
    ASSERT_TRUE(list.allocate(5));
    void** storage = list.data;
    list.size = 3;
    ASSERT_TRUE(list.allocate(5));
    EXPECT_EQ(list.data, storage);
    EXPECT_EQ(list.size, 5u);

    void* borrowed[8] = {};
    List view;
    view.setView(borrowed, 3);
    view.release(); // a borrowed list with elements keeps its storage (a stack array here)
    EXPECT_EQ(view.data, nullptr);
    EXPECT_FALSE(view.borrowed);
    // Appending to a borrowed list moves it into storage of its own.
    view.setView(borrowed, 3);
    ASSERT_NE(view.appendSlot(), nullptr);
    EXPECT_NE(view.data, borrowed);
    EXPECT_FALSE(view.borrowed);
    EXPECT_EQ(view.size, 4u);
}

} // namespace
