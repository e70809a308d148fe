#include "hv_core/ds/Vector.h"
#include "hv_core/math/Types.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using hv::ds::Vector;

namespace {

// An element with a constructor whose shared state shows the references held.
using Shared = std::shared_ptr<std::string>;

Shared make(char const* s) { return std::make_shared<std::string>(s); }

template <typename T>
void fill(Vector<T>& v, std::initializer_list<T> xs)
{
    for (T const& x : xs) v.push_back(x);
}

} // namespace

TEST(VectorStorage, AppendsGrowToTwoThenDouble)
{
    Vector<int> v;
    unsigned long caps[5];
    for (int i = 0; i < 5; ++i) {
        v.push_back(i);
        caps[i] = v.capacity;
    }
    EXPECT_EQ(caps[0], 2u);
    EXPECT_EQ(caps[1], 2u);
    EXPECT_EQ(caps[2], 4u);
    EXPECT_EQ(caps[3], 4u);
    EXPECT_EQ(caps[4], 8u);
    Vector<int> three;
    three.reserve(3);
    three << 1 << 2 << 3;
    three.push_back(4);
    EXPECT_EQ(three.capacity, 6u);
    EXPECT_EQ(three.data[3], 4);
}

TEST(VectorStorage, ReserveReallocatesToExactlyTheCount)
{
    Vector<int> v;
    fill(v, {1, 2, 3, 4, 5});
    v.reserve(3);
    EXPECT_EQ(v.size, 3u);
    EXPECT_EQ(v.capacity, 3u);
    EXPECT_EQ(v.data[2], 3);
    int* before = v.data;
    v.reserve(3);
    EXPECT_EQ(v.data, before);
    v.reserve(8);
    v.reserve(6);
    EXPECT_EQ(v.size, 3u);
    EXPECT_EQ(v.capacity, 6u);
    v.reserve(0);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(v.capacity, 0u);
}

TEST(VectorStorage, ReallocationKeepsConstructedElementsAndTheirReferences)
{
    Shared a = make("a"), b = make("b");
    {
        Vector<Shared> v;
        v << a << b;
        EXPECT_EQ(a.use_count(), 2);
        v.reserve(10);
        EXPECT_EQ(*v.data[0], "a");
        EXPECT_EQ(*v.data[1], "b");
        EXPECT_EQ(a.use_count(), 2);
        EXPECT_EQ(b.use_count(), 2);
        EXPECT_EQ(v.data[5], nullptr); // unused slots are constructed empty
        v.reserve(1);
        EXPECT_EQ(b.use_count(), 1);
        v.reserve(0);
        EXPECT_EQ(a.use_count(), 1);
        v << a;
    }
    EXPECT_EQ(a.use_count(), 1);
}

TEST(VectorStorage, InsertShiftsTheTailAndCopiesItsArgumentFirst)
{
    Vector<int> v;
    fill(v, {1, 2});
    v.insert(0, 9);
    ASSERT_EQ(v.size, 3u);
    EXPECT_EQ(v.capacity, 4u);
    EXPECT_EQ(v.data[0], 9);
    EXPECT_EQ(v.data[1], 1);
    EXPECT_EQ(v.data[2], 2);
    v.insert(3, 7);
    EXPECT_EQ(v.data[3], 7);

    Vector<Shared> s;
    s << make("a") << make("b");
    s.insert(1, s.data[0]); // full: the array moves during the insertion
    ASSERT_EQ(s.size, 3u);
    EXPECT_EQ(*s.data[0], "a");
    EXPECT_EQ(*s.data[1], "a");
    EXPECT_EQ(*s.data[2], "b");
    s.push_back(s.data[2]); // full again
    EXPECT_EQ(*s.data[3], "b");

    Vector<int> big;
    fill(big, {1, 2});
    big.insert(10, 3); // past the end: appended, nothing written outside
    EXPECT_EQ(big.size, 3u);
    EXPECT_EQ(big.data[2], 3);
}

TEST(VectorStorage, EraseRemovesEveryOrientedBoxMatchAndZeroesVacatedSlots)
{
    hv::math::Obbd key {};
    key.c[15] = 1;
    hv::math::Obbd near = key;
    near.c[16] = 5; // half-lengths do not take part
    hv::math::Obbd other = key;
    other.c[0] = 2;
    Vector<hv::math::Obbd> v;
    fill(v, {key, other, near, key});
    unsigned long cap = v.capacity;
    EXPECT_EQ(v.erase(key), 3u);
    EXPECT_EQ(v.size, 1u);
    EXPECT_EQ(v.capacity, cap);
    EXPECT_EQ(v.data[0].c[0], 2);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(v.data[1].c[i], 0.0);
    EXPECT_EQ(v.erase(v.data[0]), 1u); // the key may be an element
    EXPECT_EQ(v.size, 0u);
}

TEST(VectorStorage, CopyAssignmentAllocatesExactlyTheOtherSize)
{
    Vector<int> a, b;
    fill(a, {1, 2, 3});
    b = a;
    EXPECT_EQ(b.size, 3u);
    EXPECT_EQ(b.capacity, 3u);
    EXPECT_NE(b.data, a.data);
    Vector<int> empty;
    b = empty;
    EXPECT_NE(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0u);
}
