#include <gtest/gtest.h>

#include <string>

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
    // A view of zero elements counts as owned: its pointer is freed (ASan checks this one).
    Vector<float> owned;
    owned.data = new float[3];
    owned.borrowed = true;
    owned.release();
    EXPECT_EQ(owned.data, nullptr);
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
