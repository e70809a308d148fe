// The city list, the location kind and the solar context (served to sun nodes).
#include <gtest/gtest.h>

#include <cmath>

#include "didod_sdk/util/SunPosition.h"
#include "hv_core/text/StringVector.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"
#include "hv_core/math/Constants.h"

extern "C" void city_enumValues(hv::StringVector* values);

namespace {

using namespace kindtest;
using hv::math::Mat3d;
using hv::math::Mat4d;

const double kLat = 41.3870165, kLon = 2.170094;
const double kUtc = 1.0; // Barcelona's standard time, from the built-in offset map

// The sun's altitude (degrees, unrefracted) by the low-precision formulas of the Astronomical
// Almanac (about 0.01 degree), for a Julian date in universal time.
double almanacAltitude(double jd, double lat, double lon)
{
    const double d = hv::math::kPi / 180, n = jd - 2451545.0;
    const double L = 280.460 + 0.9856474 * n, g = (357.528 + 0.9856003 * n) * d;
    const double lambda = (L + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g)) * d;
    const double eps = (23.439 - 0.0000004 * n) * d;
    const double ra = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda));
    const double dec = std::asin(std::sin(eps) * std::sin(lambda));
    const double gmst = 18.697374558 + 24.06570982441908 * n; // hours
    const double ha = (gmst * 15 + lon) * d - ra;
    return std::asin(std::sin(lat * d) * std::sin(dec) + std::cos(lat * d) * std::cos(dec) * std::cos(ha))
        / d;
}

struct Sun {
    Kit kit;
    Node sun = kit.make("sun", "sun");
    EvalCtx ctx = freshCtx();
    hv::math::Vec2d angles() { return sun.output(String("outAngles")).asVec2(&ctx); }
    Mat3d xform() { return sun.output(String("outXform")).asMat3(&ctx); }
    hv::math::Vec3d dir() { return sun.output(String("outDir")).asVec3(&ctx); }
};

TEST(LocationNodes, CityListIsTheFourNamesWhateverTheVectorHeld)
{
    hv::StringVector values {String("x"), String("y")};
    city_enumValues(&values);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values.join(String(",")), "Custom,Barcelona,Madrid,Minneapolis");
    city_enumValues(nullptr);
}

TEST(LocationNodes, LocationAnswersTheUtcOffsetOfItsPlace)
{
    Kit kit;
    Node place = kit.make("location");
    ASSERT_TRUE(place.nodePrep());
    EXPECT_EQ(real(place, "outUtcOffset"), kUtc);
    place.input(String("latitude")).set(44.9778);
    place.input(String("longitude")).set(-93.265);
    ASSERT_TRUE(place.nodePrep());
    EXPECT_EQ(real(place, "outUtcOffset"), -6.0);
}

// The default date, 2000-09-23 16:00 at Barcelona (UTC+1): the Julian date counted from
// J2000.0 (2000-01-01 12:00, JD 2451545) by day of year, and the altitude of the almanac formula.
TEST(LocationNodes, SunAnglesOfTheDefaultDateMatchTheAlmanac)
{
    Sun s;
    ASSERT_TRUE(s.sun.nodePrep());
    const double jd = 2451545.0 - 0.5 + (31 + 29 + 31 + 30 + 31 + 30 + 31 + 31 + 22) + (16.0 - kUtc) / 24;
    EXPECT_NEAR(jd, hv::didod_sdk::computeJulianDate(2000, 9, 23, 16, 0, 0, kUtc, false), 1e-9);
    const double refracted = s.angles().c[0] * 180 / hv::math::kPi;
    const double altitude = almanacAltitude(jd, kLat, kLon);
    EXPECT_GT(refracted, altitude); // refraction lifts the sun
    EXPECT_NEAR(refracted, altitude, 0.1);
    const hv::math::Vec2d expected = hv::didod_sdk::computeSunAngles(jd, kLat, kLon);
    EXPECT_EQ(s.angles().c[1], expected.c[1]);
}

TEST(LocationNodes, RotationTurnsTheSunFrameAndOutDirIsItsThirdRow)
{
    Sun s;
    s.sun.input(String("rotation")).set(90.0);
    ASSERT_TRUE(s.sun.nodePrep());
    const double jd = hv::didod_sdk::computeJulianDate(2000, 9, 23, 16, 0, 0, kUtc, false);
    const Mat3d S = hv::didod_sdk::computeSunDirection(jd, kLat, kLon);
    const double c = std::cos(hv::math::kPi / 2), sn = std::sin(hv::math::kPi / 2);
    const double R[9] = {c, sn, 0, -sn, c, 0, 0, 0, 1};
    const Mat3d got = s.xform();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double e = 0;
            for (int j = 0; j < 3; ++j) e += S.m[3 * r + j] * R[3 * j + k];
            EXPECT_NEAR(got.m[3 * r + k], e, 1e-15) << r << k;
        }
    const hv::math::Vec3d d = s.dir();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.c[k], got.m[6 + k]);
}

TEST(LocationNodes, ConnectedDateTimeAndLocationReplaceTheSunsOwn)
{
    Sun s;
    Node when = s.kit.make("dateTime");
    when.input(String("month")).set(String(" JUNE"));
    when.input(String("day")).set(21ul);
    when.input(String("year")).set(2020l);
    when.input(String("hour")).set(10ul);
    when.input(String("useDst")).set(true);
    Node where = s.kit.make("location");
    where.input(String("latitude")).set(44.9778);
    where.input(String("longitude")).set(-93.265);
    ASSERT_TRUE(where.nodePrep());
    s.sun.input(String("dateTime")).set(when);
    s.sun.input(String("location")).set(where);
    s.sun.input(String("city")).set(String("Madrid")); // never read by Prep
    ASSERT_TRUE(s.sun.nodePrep());
    const double jd = hv::didod_sdk::computeJulianDate(2020, 6, 21, 10, 0, 0, -6, true);
    const hv::math::Vec2d expected = hv::didod_sdk::computeSunAngles(jd, 44.9778, -93.265);
    EXPECT_EQ(s.angles().c[0], expected.c[0]);
    EXPECT_EQ(s.angles().c[1], expected.c[1]);
}

TEST(LocationNodes, AnAbbreviatedMonthIsJanuary)
{
    Sun s;
    s.sun.input(String("month")).set(String("sept"));
    ASSERT_TRUE(s.sun.nodePrep());
    const double jd = hv::didod_sdk::computeJulianDate(2000, 1, 23, 16, 0, 0, kUtc, false);
    EXPECT_EQ(s.angles().c[0], hv::didod_sdk::computeSunAngles(jd, kLat, kLon).c[0]);
    s.sun.input(String("month")).set(String(" SEPTEMBER"));
    ASSERT_TRUE(s.sun.nodePrep());
    const double sept = hv::didod_sdk::computeJulianDate(2000, 9, 23, 16, 0, 0, kUtc, false);
    EXPECT_EQ(s.angles().c[0], hv::didod_sdk::computeSunAngles(sept, kLat, kLon).c[0]);
}

// A direction node with an instance gives the orientation: its rotation with the scale taken out.
TEST(LocationNodes, ADirectionNodeWithAnInstanceGivesTheOrientation)
{
    Sun s;
    Node world = s.kit.scene.world(true);
    Node xf = s.kit.make("xform", "aim");
    world.input(String("children")).appendElement().set(xf);
    const double c = std::cos(0.3), sn = std::sin(0.3);
    const Mat4d m {{2 * c, 2 * sn, 0, 0, -2 * sn, 2 * c, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1}};
    hv::didod_sdk::Input steps = xf.input(String("steps"));
    hv::didod_sdk::Input step = steps.inputCount() ? steps.input(0ul) : steps.appendElement();
    ASSERT_TRUE(step.input(String("xform")).set(m));
    ASSERT_FALSE(s.kit.scene.firstPathTo(xf, true).isNullHandle());
    s.sun.input(String("direction")).set(xf);
    ASSERT_TRUE(s.sun.nodePrep());
    const Mat3d got = s.xform();
    const double expected[9] = {c, sn, 0, -sn, c, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.m[i], expected[i], 1e-15) << i;
    const hv::math::Vec3d d = s.dir();
    EXPECT_EQ(d.c[2], got.m[8]);
    // The angles are still the computed ones.
    const double jd = hv::didod_sdk::computeJulianDate(2000, 9, 23, 16, 0, 0, kUtc, false);
    EXPECT_EQ(s.angles().c[0], hv::didod_sdk::computeSunAngles(jd, kLat, kLon).c[0]);
}

} // namespace
