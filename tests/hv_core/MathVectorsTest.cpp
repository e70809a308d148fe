#include "hv_core/ds/MathVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

using namespace hv::ds;
namespace hm = hv::math;
using hv::BufRef;
using hv::DataType;

namespace {

template <typename E>
bool allZero(E const& e)
{
    unsigned char bytes[sizeof(E)];
    std::memcpy(bytes, &e, sizeof(E));
    for (unsigned char b : bytes)
        if (b) return false;
    return true;
}

} // namespace

// What one handle shows of itself, gathered without assertions so that the
// 60 instances stay small.
struct HandleFacts {
    char const* name;
    DataType expected;
    BufRef empty;
    BufRef two;
    void const* data;
    unsigned long elementSize;
    bool zeroed;
    long found;
};

template <typename V>
HandleFacts facts(char const* name, DataType expected)
{
    V v;
    HandleFacts f {name, expected, v, {}, nullptr, sizeof(typename V::value_type), false, -2};
    v.resize(2);
    f.two = v;
    f.data = v.data();
    f.zeroed = allZero(v[0]) && allZero(v[1]);
    f.found = v.find(v[1]);
    return f;
}

TEST(MathVectors, EveryHandleViewsItsCodeAndElementSize)
{
    HandleFacts all[] = {
#define HV_FACTS(Name, Elem, Code) facts<Name>(#Name, DataType::Code),
        HV_MATH_VECTORS(HV_FACTS)
#undef HV_FACTS
    };
#define HV_SAME_ELEMENT(Name, Elem, Code) static_assert(std::is_same_v<Name::value_type, hv::Elem>);
    HV_MATH_VECTORS(HV_SAME_ELEMENT)
#undef HV_SAME_ELEMENT
    EXPECT_EQ(std::size(all), 60u);
    for (HandleFacts const& f : all) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.empty.ptr, nullptr);
        EXPECT_EQ(f.empty.count, 0u);
        EXPECT_EQ(f.empty.type, f.expected);
        EXPECT_EQ(f.empty.stride, f.elementSize);
        EXPECT_EQ(f.empty.stride, hv::typeSize(f.expected));
        EXPECT_EQ(f.empty.offset, 0u);
        EXPECT_FALSE(f.empty.takeOwnership);
        EXPECT_EQ(f.two.ptr, f.data);
        EXPECT_EQ(f.two.count, 2u);
        EXPECT_EQ(f.two.type, f.expected);
        EXPECT_TRUE(f.zeroed);
        EXPECT_EQ(f.found, 0);
    }
}

TEST(MathVectors, DefaultPrecisionHandlesShareTheDoubleImplementation)
{
    static_assert(std::is_same_v<Vec2Vector::Impl, hv::ds::impl::Vector<hm::VecT<2ul, double>>>);
    static_assert(std::is_same_v<Vec3Vector::Impl, Vec3dVector::Impl>);
    static_assert(std::is_same_v<ObbVector::Impl, ObbdVector::Impl>);
    static_assert(!std::is_same_v<Vec3Vector, Vec3dVector>);
    static_assert(sizeof(Vec3fVector) == 2 * sizeof(void*));
    BufRef r = Vec2Vector(1);
    EXPECT_EQ(r.type, DataType::Vec2d);
    EXPECT_EQ(r.stride, 16u);
}

TEST(MathVectors, SearchAndRemovalUseTheTolerantEquality)
{
    Vec3fVector v {{1, 2, 3}, {4, 5, 6}, {1.000004f, 2, 3}};
    EXPECT_EQ(v.find({1.000005f, 2, 3}), 0);
    EXPECT_EQ(v.find({1.00002f, 2, 3}), -1);
    EXPECT_TRUE(v.contains({4, 5, 6.000001f}));
    unsigned long cap = v.capacity();
    EXPECT_EQ(v.erase({1, 2, 3}), 2u);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0][0], 4.0f);
    EXPECT_EQ(v.capacity(), cap);
    EXPECT_TRUE(allZero(v.data()[1]));
    EXPECT_TRUE(allZero(v.data()[2]));

    hm::Obbd a {};
    a.c[15] = 1;
    hm::Obbd halfDiffers = a;
    halfDiffers.c[16] = 2;
    hm::Obbd axisDiffers = a;
    axisDiffers.c[0] = 1;
    ObbVector obbs {a, axisDiffers, halfDiffers, a};
    EXPECT_EQ(obbs.erase(a), 3u);
    ASSERT_EQ(obbs.size(), 1u);
    EXPECT_EQ(obbs[0].c[0], 1.0);

    AabbdVector boxes {{{0, 0, 0, 1, 1, 1}}, {{0, 0, 0, 2, 2, 2}}};
    EXPECT_EQ(boxes.find({{0, 0, 0, 2, 2, 2}}), 1);

    QuatVector q {{0, 0, 0, -1}};
    EXPECT_FALSE(q.contains({0, 0, 0, 1}));
    Argb8Vector c {{0xff000000u}};
    EXPECT_FALSE(c.contains({0xff000001u}));
}

TEST(MathVectors, EraseOfNaNKeyRemovesOnlyNaNElements)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    Vec2dVector v {{nan, 1}, {0, 1}, {5, 1}, {nan, 1}};
    EXPECT_EQ(v.find({nan, 1}), 0);
    EXPECT_EQ(v.erase({nan, 1}), 2u);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0][0], 0.0);
    EXPECT_EQ(v[1][0], 5.0);
    EXPECT_EQ(v.find({nan, 1}), -1);
}

TEST(MathVectors, MethodSetKeepsSizesCapacitiesAndOrder)
{
    hm::Rgb8 a {1, 2, 3}, b {4, 5, 6}, c {7, 8, 9};
    Rgb8Vector v {a, b, c};
    EXPECT_EQ(static_cast<BufRef>(v).stride, 3u);
    hm::Rgb8 got = v.extract(1);
    EXPECT_TRUE(hm::matches(got, b));
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 3u);
    EXPECT_TRUE(hm::matches(v[1], c));
    EXPECT_FALSE(v.erase_at(2));
    EXPECT_TRUE(allZero(v.data()[2]));

    Mat4dVector m(3, true, hm::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
    EXPECT_EQ(m.capacity(), 3u);
    EXPECT_EQ(m[2](3, 3), 1.0);
    m.resize(5, true, m[0]); // the fill value is an element of the vector
    EXPECT_EQ(m.capacity(), 5u);
    EXPECT_EQ(m[4](0, 0), 1.0);
    m.reserve(2);
    EXPECT_EQ(m.size(), 2u);

    Vec2iVector chain;
    (chain << hm::Vec2i {1, 1}) << hm::Vec2i {2, 2} << hm::Vec2i {3, 3};
    EXPECT_EQ(chain.capacity(), 4u);
    EXPECT_EQ(chain.back()[0], 3);
    chain.insert(1, chain.back());
    EXPECT_EQ(chain[1][0], 3);
    EXPECT_EQ(chain[2][0], 2);

    Pos3dVector p1 {{1, 1, 1}}, p2 {{2, 2, 2}, {3, 3, 3}};
    Pos3dVector shared = p1;
    p1.swap(p2);
    EXPECT_EQ(shared.size(), 2u);
    EXPECT_EQ(p2[0][0], 1.0);
}
