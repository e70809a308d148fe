#include <gtest/gtest.h>

#include <string>

#include "didod/core/base/Half.h"
#include "didod/core/base/Vector.h"

using namespace hv::didod;

TEST(RenderVector, AllocateKeepsSpareRoomAndReusesEqualCapacity)
{
    EXPECT_EQ((Vector<float>::kSpare), 8u);
    EXPECT_EQ((Vector<uint8_t>::kSpare), 32u);
    EXPECT_EQ((Vector<double>::kSpare), 4u);
    EXPECT_EQ((Vector<float3>::kSpare), 2u);
    EXPECT_EQ((Vector<ComplexF>::kSpare), 4u);
    struct Big {
        char b[40];
    };
    EXPECT_EQ((Vector<Big>::kSpare), 1u);

    Vector<float> v;
    ASSERT_TRUE(v.allocate(10));
    EXPECT_EQ(v.size, 10u);
    EXPECT_EQ(v.capacity, 10u);
    EXPECT_FALSE(v.borrowed);
    for (int i = 0; i < 18; ++i) v.data[i] = float(i); // spare elements are writable
    float* before = v.data;
    ASSERT_TRUE(v.allocate(10));
    EXPECT_EQ(v.data, before);
    EXPECT_EQ(v[9], 9.0f);
    ASSERT_TRUE(v.allocate(3));
    EXPECT_EQ(v.size, 3u);
    v.release();
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(v.capacity, 0u);
}

TEST(RenderVector, ViewsAreNeverFreedButEmptyViewsAre)
{
    float storage[5] = {1, 2, 3, 4, 5};
    {
        Vector<float> v;
        v.setView(storage, 5);
        EXPECT_TRUE(v.borrowed);
        v.release();
        EXPECT_EQ(v.data, nullptr);
    }
    EXPECT_EQ(storage[4], 5.0f);
    {
        Vector<float> v;
        v.setView(storage, 5);
        ASSERT_TRUE(v.allocate(2)); // leaves the view, gets its own storage
        EXPECT_NE(v.data, storage);
        EXPECT_FALSE(v.borrowed);
    }
    // A borrowed vector of zero elements counts as owned: its pointer is freed (ASan checks this one).
    Vector<float> owned;
    owned.data = detail::allocElements<float>(3);
    owned.borrowed = true;
    owned.release();
    EXPECT_EQ(owned.data, nullptr);
}

TEST(RenderVector, ZeroElementViewsNeverFreeTheStorageTheyName)
{
    // Stack storage: ASan reports a free of it.
    float storage[4] = {1, 2, 3, 4};
    {
        Vector<float> v;
        v.setView(storage, 0);
        EXPECT_EQ(v.data, nullptr);
        ASSERT_TRUE(v.allocate(2)); // leaving the view frees nothing of the storage
        v.setView(storage, 0);
    }
    for (uint2 size : {uint2 {0, 3}, uint2 {3, 0}, uint2 {0, 0}}) {
        Vector2d<float> v;
        v.setView(storage, size);
        EXPECT_TRUE(v.empty());
        EXPECT_EQ(v.data, nullptr);
    }
    EXPECT_EQ(storage[3], 4.0f);
}

// Element types with member initialisers keep them on every road, in blocks below and above the
// large-page size, also where freed memory of other values is reused.
TEST(RenderVector, InitialisedElementsStartAtTheirDefault)
{
    for (uint32_t side : {3u, 1100u}) {
        for (int round = 0; round < 2; ++round) {
            Vector2d<half3> a;
            ASSERT_TRUE(a.allocate({side, side}));
            ASSERT_FALSE(a.empty());
            uint64_t nonZero = 0;
            for (uint64_t i = 0; i < a.elementCount(); ++i)
                nonZero += a[i].x.bits != 0 || a[i].y.bits != 0 || a[i].z.bits != 0;
            EXPECT_EQ(nonZero, 0u) << side;
            a.fill(half3(float3 {1, 2, 3}));

            Vector<Index> v;
            ASSERT_TRUE(v.allocate(uint64_t(side) * side));
            uint64_t set = 0;
            for (uint64_t i = 0; i < v.size + v.kSpare; ++i) set += v.data[i].value != 0;
            EXPECT_EQ(set, 0u) << side;
            v.fill(Index(7u));
            ASSERT_TRUE(v.reserve(v.size * 2));
            EXPECT_EQ(v[v.size - 1].value, 7u);
            ASSERT_NE(v.appendSlot(), nullptr);
            EXPECT_EQ(v[v.size - 1].value, 0u);
        }
    }
}

TEST(RenderVector2d, AllocateForOverwriteGivesTheWholeBlock)
{
    for (uint2 size : {uint2 {1, 1}, uint2 {5, 3}, uint2 {1024, 700}, uint2 {0, 4}}) {
        Vector2d<half4> a;
        ASSERT_TRUE(a.allocateForOverwrite(size));
        EXPECT_EQ(a.dims(), size);
        EXPECT_EQ(a.empty(), size.x * size.y == 0);
        a.fill(half4(float4 {1, 2, 3, 4}));
        if (!a.empty()) {
            EXPECT_EQ(float(a(size.x - 1, size.y - 1).w), 4.0f);
        }
        if (a.empty()) continue;
        detail::t_failAllocationAt = 1;
        a.allocateForOverwrite(size);
        EXPECT_TRUE(a.empty());
        EXPECT_EQ(detail::t_failAllocationAt, 0u);
    }
}

TEST(RenderVector, ClassElementsAreConstructedAndCopiedDeeply)
{
    Vector<std::string> v;
    ASSERT_TRUE(v.allocate(3));
    v[0] = "a";
    v[2] = "c";
    Vector<std::string> w = v;
    v[0] = "z";
    EXPECT_EQ(w[0], "a");
    EXPECT_EQ(w[2], "c");
    Vector<std::string> m = std::move(w);
    EXPECT_EQ(w.data, nullptr);
    EXPECT_EQ(m.size, 3u);
}

TEST(RenderVector, ImpossibleCountThrowsBadArrayLength)
{
    Vector<double> v;
    EXPECT_THROW(v.allocate(UINT64_MAX / 2), std::bad_array_new_length);
    EXPECT_EQ(v.data, nullptr);
}

TEST(RenderVector2d, SizeIsWidthByHeightRowMajor)
{
    Vector2d<unsigned> a;
    ASSERT_TRUE(a.allocate({3, 4}));
    EXPECT_EQ(a.width, 3u);
    EXPECT_EQ(a.height, 4u);
    EXPECT_EQ(a.count, 12u);
    a(2, 1) = 7;
    EXPECT_EQ(a[1 * 3 + 2], 7u);
    a.release();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.count, 0u);
}

TEST(RenderVector2d, RefusesMoreThanFourGigaElementsAndKeepsViews)
{
    Vector2d<uint8_t> a;
    EXPECT_TRUE(a.allocate({65536, 65537}));
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.width, 0u);
    EXPECT_EQ(a.count, 0u);

    float storage[6] = {0, 1, 2, 3, 4, 5};
    Vector2d<float> view;
    view.setView(storage, {3, 2});
    EXPECT_EQ(view.count, 0u);
    EXPECT_EQ(view(1, 1), 4.0f);
    view.release();
    EXPECT_EQ(storage[5], 5.0f);
}

TEST(RenderArray, HoldsElementsInline)
{
    Array<int, 8u> a {};
    a[7] = 3;
    EXPECT_EQ(sizeof(a), 8 * sizeof(int));
    EXPECT_EQ(a.items[7], 3);
    EXPECT_EQ(Index(5u), 5u);
}
