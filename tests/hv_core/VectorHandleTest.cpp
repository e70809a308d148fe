#include "hv_core/ds/ScalarVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace hv::ds;
using hv::BufRef;
using hv::DataType;

TEST(VectorHandle, DefaultHandleHasNoArrayAndAnswersEmpty)
{
    FloatVector v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 0u);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.find(1.0f), -1);
    EXPECT_FALSE(v.contains(1.0f));
    EXPECT_EQ(v.erase(1.0f), 0u);
    EXPECT_FALSE(v.erase_at(0));
    v.pop_back();
    EXPECT_EQ(v.size(), 0u);
}

TEST(VectorHandle, AppendsGrowToTwoThenDoubleAndListsAllocateExactly)
{
    Int32Vector v;
    unsigned long caps[5];
    for (int i = 0; i < 5; ++i) {
        v << i;
        caps[i] = v.capacity();
    }
    EXPECT_EQ(caps[0], 2u);
    EXPECT_EQ(caps[1], 2u);
    EXPECT_EQ(caps[2], 4u);
    EXPECT_EQ(caps[3], 4u);
    EXPECT_EQ(caps[4], 8u);
    Int32Vector list {1, 2, 3};
    EXPECT_EQ(list.capacity(), 3u);
    (list << 4) << 5;
    EXPECT_EQ(list.capacity(), 6u);
    EXPECT_EQ(list[4], 5);
}

TEST(VectorHandle, ReserveAndResizeSetTheCapacityExactly)
{
    Int32Vector v {1, 2, 3, 4, 5};
    v.reserve(3);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 3u);
    v.reserve(10);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 10u);
    v.reserve(0);
    EXPECT_EQ(v.data(), nullptr);

    Int32Vector r {1, 2};
    r.reserve(8);
    r.resize(6, true, 7);
    EXPECT_EQ(r.size(), 6u);
    EXPECT_EQ(r.capacity(), 6u);
    for (unsigned long i = 2; i < 6; ++i) EXPECT_EQ(r[i], 7);
    r.resize(6, true, 9);
    EXPECT_EQ(r[5], 7); // same size: nothing changes
    r.resize(1);
    EXPECT_EQ(r.capacity(), 1u);
    r.resize(0);
    EXPECT_EQ(r.data(), nullptr);

    Int32Vector a;
    a.reserve(10);
    a.assign(3, 1);
    EXPECT_EQ(a.capacity(), 3u);
    EXPECT_EQ(a[2], 1);
    a.assign(0, 1);
    EXPECT_NE(a.data(), nullptr);
    EXPECT_EQ(a.capacity(), 0u);
}

TEST(VectorHandle, UnwrittenElementsAreZero)
{
    UInt64Vector sized(4);
    for (unsigned long x : sized) EXPECT_EQ(x, 0u);
    UInt64Vector grown {9};
    grown.resize(5, false, 3);
    for (unsigned long i = 1; i < 5; ++i) EXPECT_EQ(grown[i], 0u);
    DoubleVector filled(3, true, 2.5);
    EXPECT_EQ(filled[2], 2.5);
}

TEST(VectorHandle, RemovalsZeroTheVacatedSlot)
{
    Int32Vector v {10, 20, 30};
    EXPECT_EQ(v.extract(1), 20);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 30);
    EXPECT_EQ(v.data()[2], 0);
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_FALSE(v.erase_at(v.size()));
    EXPECT_TRUE(v.erase_at(0));
    EXPECT_EQ(v.data()[1], 0);
    v.pop_back();
    EXPECT_EQ(v.data()[0], 0);

    Int32Vector e {4, 1, 4, 4};
    EXPECT_EQ(e.erase(4), 3u);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e.capacity(), 4u);
    Int32Vector f {1, 2, 1};
    EXPECT_EQ(f.find(1), 0);
}

TEST(VectorHandle, HandlesShareOneArray)
{
    Int32Vector a;
    Int32Vector b = a;
    b << 1;
    EXPECT_EQ(a.size(), 1u);
    a.clear();
    EXPECT_TRUE(b.empty());

    Int32Vector x {1, 2}, y {3, 4, 5};
    Int32Vector xs = x;
    x.swap(y);
    EXPECT_EQ(xs.size(), 3u);
    EXPECT_EQ(xs[0], 3);
    EXPECT_EQ(y[1], 2);
}

TEST(VectorHandle, AppendingOrInsertingOwnElementUsesItsOldValue)
{
    Int32Vector v {7, 8};
    v.push_back(v[0]);
    EXPECT_EQ(v[2], 7);
    Int32Vector w {5, 6};
    w.insert(0, w[1]);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], 6);
    EXPECT_EQ(w[1], 5);
    EXPECT_EQ(w[2], 6);
    Int32Vector r {3};
    r.resize(4, true, r[0]);
    EXPECT_EQ(r[3], 3);
}

TEST(VectorHandle, FloatSearchesCompareNumbers)
{
    FloatVector v {0.0f, 1.0f, NAN};
    EXPECT_EQ(v.find(-0.0f), 0);
    EXPECT_EQ(v.find(1.0000001f), -1);
    EXPECT_EQ(v.find(NAN), 2);
    DoubleVector d {NAN, 1.0, NAN};
    EXPECT_EQ(d.erase(NAN), 2u);
    EXPECT_EQ(d.size(), 1u);
}

TEST(VectorHandle, NullVectorMatchesEveryElement)
{
    NullVector n;
    EXPECT_EQ(n.find(nullptr), -1);
    EXPECT_FALSE(n.contains(nullptr));
    EXPECT_EQ(n.erase(nullptr), 0u);
    n << nullptr << nullptr << nullptr;
    EXPECT_EQ(n.find(nullptr), 0);
    EXPECT_TRUE(n.contains(nullptr));
    unsigned long cap = n.capacity();
    EXPECT_EQ(n.erase(nullptr), 3u);
    EXPECT_EQ(n.size(), 0u);
    EXPECT_EQ(n.capacity(), cap);
}

TEST(VectorHandle, PointersMatchByAddressOnly)
{
    int a = 1, b = 1;
    PtrVector p {&a};
    EXPECT_EQ(p.find(&b), -1);
    EXPECT_EQ(p.find(&a), 0);
}

TEST(VectorHandle, BufferViewCarriesTypeCountAndStride)
{
    Int16Vector five(5);
    BufRef r = five;
    EXPECT_EQ(r.type, DataType::Int16);
    EXPECT_EQ(r.count, 5u);
    EXPECT_EQ(r.stride, 2u);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_FALSE(r.takeOwnership);
    EXPECT_EQ(r.ptr, five.data());
    BufRef e = PtrVector();
    EXPECT_EQ(e.type, DataType::Ptr);
    EXPECT_EQ(e.count, 0u);
    EXPECT_EQ(e.stride, 8u);
    EXPECT_EQ(e.ptr, nullptr);

#define HV_CHECK_VIEW(Name, Elem, Code)                                                                      \
    EXPECT_EQ(static_cast<BufRef>(Name(1)).type, DataType::Code) << #Name;                                   \
    EXPECT_EQ(static_cast<BufRef>(Name(1)).stride, hv::typeSize(DataType::Code)) << #Name;
    HV_SCALAR_VECTORS(HV_CHECK_VIEW)
#undef HV_CHECK_VIEW
}

TEST(VectorHandle, BoolFillsWriteOneByte)
{
    BoolVector b(3, true, true);
    unsigned char bytes[3];
    std::memcpy(bytes, b.data(), 3);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(b.find(false), -1);
    b << false;
    EXPECT_EQ(b.find(false), 3);
}
