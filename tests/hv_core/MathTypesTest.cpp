#include "hv_core/ds/DataType.h"
#include "hv_core/math/Types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace hm = hv::math;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <typename E>
constexpr bool isPlainRecord = std::is_trivially_copyable_v<E>&&
    std::is_trivially_default_constructible_v<E>&& std::is_standard_layout_v<E>;

} // namespace

TEST(MathTypes, RecordsArePlainAndPackedToTheirTableSize)
{
    using hv::DataType;
#define HV_CHECK_SIZE(E)                                                                                     \
    static_assert(isPlainRecord<hm::E>);                                                                     \
    EXPECT_EQ(sizeof(hm::E), hv::typeSize(DataType::E)) << #E
    HV_CHECK_SIZE(Vec2f);
    HV_CHECK_SIZE(Vec2d);
    HV_CHECK_SIZE(Vec2i);
    HV_CHECK_SIZE(Vec2u);
    HV_CHECK_SIZE(Vec3f);
    HV_CHECK_SIZE(Vec3d);
    HV_CHECK_SIZE(Vec3i);
    HV_CHECK_SIZE(Vec3u);
    HV_CHECK_SIZE(Vec4f);
    HV_CHECK_SIZE(Vec4d);
    HV_CHECK_SIZE(Vec4i);
    HV_CHECK_SIZE(Vec4u);
    HV_CHECK_SIZE(Pos2f);
    HV_CHECK_SIZE(Pos2d);
    HV_CHECK_SIZE(Pos2i);
    HV_CHECK_SIZE(Pos3f);
    HV_CHECK_SIZE(Pos3d);
    HV_CHECK_SIZE(Pos3i);
    HV_CHECK_SIZE(Quatf);
    HV_CHECK_SIZE(Quatd);
    HV_CHECK_SIZE(Rgbf);
    HV_CHECK_SIZE(Rgbd);
    HV_CHECK_SIZE(Rgb8);
    HV_CHECK_SIZE(Rgbaf);
    HV_CHECK_SIZE(Rgbad);
    HV_CHECK_SIZE(Rgba8);
    HV_CHECK_SIZE(Mat3f);
    HV_CHECK_SIZE(Mat3d);
    HV_CHECK_SIZE(Mat3i);
    HV_CHECK_SIZE(Mat4f);
    HV_CHECK_SIZE(Mat4d);
    HV_CHECK_SIZE(Mat4i);
    HV_CHECK_SIZE(Xformf);
    HV_CHECK_SIZE(Xformd);
    HV_CHECK_SIZE(Xformi);
    HV_CHECK_SIZE(Aabbf);
    HV_CHECK_SIZE(Aabbd);
    HV_CHECK_SIZE(Aabbi);
    HV_CHECK_SIZE(Obbf);
    HV_CHECK_SIZE(Obbd);
    HV_CHECK_SIZE(Obbi);
    HV_CHECK_SIZE(Hsvf);
    HV_CHECK_SIZE(Hsvd);
    HV_CHECK_SIZE(Hslf);
    HV_CHECK_SIZE(Hsld);
    HV_CHECK_SIZE(Argb8);
    HV_CHECK_SIZE(ColorRef);
#undef HV_CHECK_SIZE
    hm::Rgb8 four[4];
    EXPECT_EQ(sizeof(four), 12u);
    static_assert(std::is_same_v<hm::Vec3, hm::VecT<3ul, double>>);
    static_assert(!std::is_same_v<hm::Vec3d, hm::Pos3d>);
}

TEST(MathTypes, ComponentsLieInTheirDocumentedOrder)
{
    hm::Mat4d m {};
    m(3, 1) = 7;
    EXPECT_EQ(m.m[13], 7);
    hm::Quatd q {0, 0, 0, 1};
    EXPECT_EQ(reinterpret_cast<double const*>(&q)[3], 1.0);
    hm::Rgbd c {0.1, 0.2, 0.3};
    EXPECT_EQ(reinterpret_cast<double const*>(&c)[1], 0.2);
}

// One row per element kind: a stored value, a key, and whether they match.
TEST(MathTypes, MatchingComparesEachComponentWithItsTolerance)
{
    struct Case {
        char const* what;
        bool expected;
        bool actual;
    };
    hm::Obbd obb {};
    for (int i = 0; i < 19; ++i) obb.c[i] = i;
    hm::Obbd obbHalf = obb;
    obbHalf.c[16] = 100;
    obbHalf.c[18] = -1;
    hm::Obbd obbAxis = obb;
    obbAxis.c[15] += 1e-9;
    hm::Obbd obbNear = obb;
    obbNear.c[15] += 1e-13;
    hm::Obbf obbf {};
    hm::Obbf obbfHalf = obbf;
    obbfHalf.c[17] = 3;
    hm::Aabbd box {{0, 0, 0, 1, 1, 1}};
    hm::Aabbd boxMax {{0, 0, 0, 1, 2, 1}};
    hm::Aabbi boxi {{0, 0, 0, 1, 1, 1}};
    hm::Aabbi boxiMax {{0, 0, 0, 1, 1, 2}};
    hm::Mat3i mi {{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    hm::Mat3i mi2 = mi;
    mi2.m[8] = 10;

    Case cases[] = {
        {"Vec3f within 1e-5", true, hm::matches(hm::Vec3f {1, 2, 3}, hm::Vec3f {1.000005f, 2, 3})},
        {"Vec3f beyond 1e-5", false, hm::matches(hm::Vec3f {1, 2, 3}, hm::Vec3f {1.00002f, 2, 3})},
        {"Vec3d beyond 1e-12", false, hm::matches(hm::Vec3d {1, 2, 3}, hm::Vec3d {1.000001, 2, 3})},
        {"Vec3d within 1e-12", true, hm::matches(hm::Vec3d {1, 2, 3}, hm::Vec3d {1 + 1e-13, 2, 3})},
        {"Vec2i exact", true, hm::matches(hm::Vec2i {1, 2}, hm::Vec2i {1, 2})},
        {"Vec2i differs", false, hm::matches(hm::Vec2i {1, 2}, hm::Vec2i {1, 3})},
        {"Vec2u differs", false, hm::matches(hm::Vec2u {1, 2}, hm::Vec2u {2, 2})},
        {"Vec4d last component", false, hm::matches(hm::Vec4d {1, 2, 3, 4}, hm::Vec4d {1, 2, 3, 5})},
        {"Pos3d within", true, hm::matches(hm::Pos3d {1, 2, 3}, hm::Pos3d {1, 2, 3 + 1e-13})},
        {"Pos2i differs", false, hm::matches(hm::Pos2i {1, 2}, hm::Pos2i {2, 1})},
        {"Quat and its negation", false, hm::matches(hm::Quatd {0, 0, 0, 1}, hm::Quatd {0, 0, 0, -1})},
        {"Quatf within", true, hm::matches(hm::Quatf {0, 0, 0, 1}, hm::Quatf {0, 0, 0, 1.000001f})},
        {"Rgbf blue differs", false, hm::matches(hm::Rgbf {1, 1, 1}, hm::Rgbf {1, 1, 0.5f})},
        {"Rgb8 exact", true, hm::matches(hm::Rgb8 {1, 2, 3}, hm::Rgb8 {1, 2, 3})},
        {"Rgba8 alpha differs", false, hm::matches(hm::Rgba8 {1, 2, 3, 4}, hm::Rgba8 {1, 2, 3, 5})},
        {"Rgbad alpha differs", false, hm::matches(hm::Rgbad {1, 2, 3, 4}, hm::Rgbad {1, 2, 3, 4.5})},
        {"Mat3i last differs", false, hm::matches(mi, mi2)},
        {"Mat4d identical", true, hm::matches(hm::Mat4d {}, hm::Mat4d {})},
        {"Xformd last differs", false,
            hm::matches(hm::Xformd {}, hm::Xformd {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}})},
        {"Aabbd maximum corner differs", false, hm::matches(box, boxMax)},
        {"Aabbi maximum corner differs", false, hm::matches(boxi, boxiMax)},
        {"Aabbd identical", true, hm::matches(box, box)},
        {"Obbd half-lengths ignored", true, hm::matches(obb, obbHalf)},
        {"Obbf half-lengths ignored", true, hm::matches(obbf, obbfHalf)},
        {"Obbd matrix differs", false, hm::matches(obb, obbAxis)},
        {"Obbd matrix within 1e-12", true, hm::matches(obb, obbNear)},
        {"Hsvd differs", false, hm::matches(hm::Hsvd {{0.5, 1, 1}}, hm::Hsvd {{0.6, 1, 1}})},
        {"Hslf within", true, hm::matches(hm::Hslf {{0.5f, 1, 1}}, hm::Hslf {{0.500001f, 1, 1}})},
        {"Argb8 one bit", false, hm::matches(hm::Argb8 {0x80000000u}, hm::Argb8 {0})},
        {"ColorRef one bit", false, hm::matches(hm::ColorRef {1}, hm::ColorRef {0})},
        {"ColorRef equal", true, hm::matches(hm::ColorRef {0x123456}, hm::ColorRef {0x123456})},
    };
    for (Case const& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(MathTypes, NaNComponentMatchesOnlyNaN)
{
    EXPECT_TRUE(hm::matches(hm::Vec3d {kNaN, 2, 3}, hm::Vec3d {kNaN, 2, 3}));
    EXPECT_FALSE(hm::matches(hm::Vec3d {kNaN, 2, 3}, hm::Vec3d {1, 2, 3}));
    EXPECT_FALSE(hm::matches(hm::Vec3d {1, 2, 3}, hm::Vec3d {kNaN, 2, 3}));
    EXPECT_FALSE(hm::matches(hm::Vec3d {kNaN, 2, 3}, hm::Vec3d {kNaN, 2, 4}));
    EXPECT_TRUE(hm::matches(hm::Rgbf {kNaNf, 0, 0}, hm::Rgbf {kNaNf, 0, 0}));
    EXPECT_FALSE(hm::matches(hm::Rgbf {kNaNf, 0, 0}, hm::Rgbf {0, 0, 0}));
    EXPECT_TRUE(hm::matches(hm::Vec2d {kInf, 0}, hm::Vec2d {kInf, 0}));
    EXPECT_FALSE(hm::matches(hm::Vec2d {kInf, 0}, hm::Vec2d {-kInf, 0}));
    EXPECT_FALSE(hm::matches(hm::Vec2d {kInf, 0}, hm::Vec2d {1e300, 0}));
}
