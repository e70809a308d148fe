// Sun position against published positions, the calendar helpers and the node form.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/util/SunPosition.h"
#include "hv_core/math/Constants.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;

constexpr double kDeg = 57.29577951308232;

double wrap360(double deg)
{
    const double r = std::fmod(deg, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

TEST(SunPosition, MatchesTheNrelReferencePosition)
{
    // NREL/TP-560-34302 appendix A.5: 2003-10-17 19:30:30 UT at 39.742476 N, 105.1786 W;
    // azimuth 194.340 from north, counted here from the south towards the west.
    const hv::math::Vec2d a = computeSunAngles(2452930.312847, 39.742476, -105.1786);
    EXPECT_NEAR(a[0] * kDeg, 39.888, 0.01);
    EXPECT_NEAR(a[1] * kDeg, 14.340, 0.01);
}

TEST(SunPosition, MatchesTheMeeusEquatorialExample)
{
    // Astronomical Algorithms, example 25.a: 1992-10-13 0h, RA 13h13m31.4s, dec -7.785.
    SunPosition pos {};
    solTrack(
        &pos, 1, 0, 1, 1, SunTime {1992, 10, 13, 0, 0, 0.0}, SunLocation {0.0, 0.0, 0.0, 0.0, 101.0, 283.0});
    EXPECT_NEAR(wrap360(pos.v[9]), 198.381, 0.01);
    EXPECT_NEAR(pos.v[10], -7.785, 0.01);
    EXPECT_NEAR(pos.v[0], 2448908.5, 1e-9);
}

TEST(SunPosition, RefractionStaysFiniteThroughTheFormulasPoles)
{
    for (double deg = -5.0; deg >= -5.2; deg -= 0.005) {
        const double dh = sunRefraction(deg / kDeg);
        EXPECT_TRUE(std::isfinite(dh)) << deg;
        EXPECT_LT(std::fabs(dh) * kDeg, 0.001) << deg;
    }
    EXPECT_EQ(sunRefraction(-0.0892), 0.0);
    EXPECT_EQ(sunRefraction(-1.0), 0.0);
    for (double h : {-0.08, 0.0, 0.1, 0.7}) {
        const double expected = 2.967e-4 / std::tan(h + 0.0031376 / (h + 0.0892));
        EXPECT_DOUBLE_EQ(sunRefraction(h), expected) << h;
    }
    // At the standard atmosphere the factor on the correction is 1.
    SunPosition pos {};
    solTrack(&pos, 0, 0, 0, 1, SunTime {2003, 10, 17, 19, 30, 30.0},
        SunLocation {-1.8357, 0.6936, 0, 0, 101.0, 283.0});
    EXPECT_NEAR(pos.v[14] - pos.v[13], sunRefraction(pos.v[13]), 1e-15);
}

TEST(SunPosition, DateFormPassesTheCalendarRecordOfTheJulianDate)
{
    // 2451545.0 is 1999, month 13, day 1, 12:00:00.000.
    SunPosition pos {};
    solTrack(&pos, 0, 0, 1, 1, SunTime {1999, 13, 1, 12, 0, 0.0},
        SunLocation {10.0 / kDeg, 45.0 / kDeg, 0.0, 0.0, 101.0, 283.0});
    const hv::math::Vec2d a = computeSunAngles(2451545.0, 45.0, 10.0);
    EXPECT_DOUBLE_EQ(a[0], pos.v[14]);
    EXPECT_DOUBLE_EQ(a[1], pos.v[15]);
    EXPECT_DOUBLE_EQ(pos.v[0], 2451545.0);
}

TEST(SunPosition, DirectionIsTheAltitudeThenAzimuthRotation)
{
    const hv::math::Vec2d a = computeSunAngles(2452930.312847, 39.742476, -105.1786);
    const hv::math::Mat3d m = computeSunDirection(2452930.312847, 39.742476, -105.1786);
    const double t = a[0] + hv::math::kPi / 2.0;
    const double rx[9] = {1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t)};
    const double rz[9] = {std::cos(a[1]), -std::sin(a[1]), 0, std::sin(a[1]), std::cos(a[1]), 0, 0, 0, 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += rx[3 * i + k] * rz[3 * k + j];
            EXPECT_NEAR(m(i, j), s, 1e-12) << i << "," << j;
        }
}

TEST(SunPosition, JulianDatesKeepFractionalOffsets)
{
    struct Case {
        int64_t year, month, day, hour, minute;
        double second, offset;
        bool dst;
        double expected;
    };
    const Case cases[] = {
        {2000, 1, 1, 12, 0, 0.0, 0.0, false, 2451545.0},
        {2000, 1, 1, 12, 0, 0.0, 6.0, false, 2451544.75},
        {2000, 1, 1, 12, 0, 0.0, 5.5, false, 2451544.7708333333},  // India
        {2000, 1, 1, 12, 0, 0.0, 5.75, false, 2451544.7604166667}, // Nepal
        {2000, 1, 1, 12, 30, 30.0, 0.0, true, 2451544.9795138889},
        {2003, 10, 17, 19, 30, 30.0, 0.0, false, 2452930.3128472222},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(computeJulianDate(c.year, c.month, c.day, c.hour, c.minute, c.second, c.offset, c.dst),
            c.expected, 1e-7)
            << c.year << "-" << c.month << "-" << c.day << " offset " << c.offset;
    EXPECT_EQ(computeJulianDay(2000, 1, 1), 2451545u);
    EXPECT_EQ(computeJulianDay(1992, 10, 13), 2448909u);
}

TEST(SunPosition, LocalTimeRecordCarriesTheOffsetFractionIntoSeconds)
{
    const SunTime t = sunTimeFromLocal(2000, 1, 1, 12.0, 0, 0.0, 5.5, false);
    EXPECT_EQ(t.hour, 6);
    EXPECT_DOUBLE_EQ(t.second, 1800.0);
    const SunTime early = sunTimeFromLocal(2000, 1, 1, 2.0, 10, 5.0, 5.5, true);
    EXPECT_EQ(early.hour, -4);
    EXPECT_DOUBLE_EQ(early.second, 5.0 - 1800.0);
    // The record's Julian day is the Julian date of the local time.
    SunPosition pos {};
    solTrack(&pos, 0, 0, 0, 1, t, SunLocation {0, 0, 0, 0, 101.0, 283.0});
    EXPECT_NEAR(pos.v[0], computeJulianDate(2000, 1, 1, 12, 0, 0.0, 5.5, false), 1e-9);
}

TEST(SunPosition, CalendarHelpers)
{
    struct Day {
        int64_t y, m, d;
        int expected;
    };
    for (Day c : {Day {2023, 3, 1, 60}, Day {2024, 3, 1, 61}, Day {2024, 1, 1, 1}, Day {2024, 12, 31, 365},
             Day {2023, 1, 0, 1}, Day {2023, 12, 31, 365}})
        EXPECT_EQ(computeDayOfYear(c.y, c.m, c.d), c.expected) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_DOUBLE_EQ(computeTimeOfDay(14, 30, 0, 2, true), 11.5);
    EXPECT_DOUBLE_EQ(computeTimeOfDay(6, 15, 30, -5.5, false), 6 + 5.5 + 15.5 / 60.0);
    struct Month {
        const char* text;
        int expected;
    };
    for (Month c : {Month {"  march ", 3}, Month {"MARCH", 3}, Month {"December", 12}, Month {"3", 1},
             Month {"", 1}, Month {"janu", 1}})
        EXPECT_EQ(parseMonth(String(c.text)), c.expected) << c.text;
}

TEST(SunPosition, NodeFormReadsTheDateAndLocationNodes)
{
    Scene scene;
    auto* s = static_cast<impl::Scene*>(scene.impl());
    scenekit::define(s, "dateTime", {},
        {{"year", AttrType::Int}, {"month", AttrType::String}, {"day", AttrType::UInt},
            {"hour", AttrType::UInt}, {"minute", AttrType::UInt}, {"second", AttrType::UInt},
            {"useDst", AttrType::Bool}});
    scenekit::define(s, "location", {}, {{"latitude", AttrType::Real}, {"longitude", AttrType::Real}},
        {{"outUtcOffset", AttrType::Real}});
    Node dt = scene.createNode(String("dateTime"), String("dt"), String());
    Node loc = scene.createNode(String("location"), String("loc"), String());
    ASSERT_FALSE(dt.isNullHandle());
    ASSERT_FALSE(loc.isNullHandle());
    dt[String("year")] = 2003l;
    dt[String("month")] = " october";
    dt[String("day")] = 17ul;
    dt[String("hour")] = 20ul;
    dt[String("minute")] = 30ul;
    dt[String("second")] = 30ul;
    dt[String("useDst")] = true;
    loc[String("latitude")] = 39.742476;
    loc[String("longitude")] = -105.1786;
    // The location kind has no evaluator here, so its offset reads as 0.
    const hv::math::Vec2d fromNodes = computeSunAngles(dt, loc);
    const double jd = computeJulianDate(2003, 10, 17, 19, 30, 30.0, 0.0, false);
    const hv::math::Vec2d fromDate = computeSunAngles(jd, 39.742476, -105.1786);
    EXPECT_NEAR(fromNodes[0], fromDate[0], 1e-7);
    EXPECT_NEAR(fromNodes[1], fromDate[1], 1e-7);
    const hv::math::Mat3d m = computeSunDirection(dt, loc);
    EXPECT_NEAR(m(0, 0), std::cos(fromNodes[1]), 1e-12);
}

} // namespace
