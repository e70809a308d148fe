// The UTC offset raster's geometry and coding, and the built-in raster at places of known
// standard time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "didod_nodes/location/UtcOffset.h"

namespace {

using hv::didod::kUtcOffsetMapRows;
using hv::didod::kUtcOffsetMapSize;
using hv::didod::lookupUtcOffset;
using hv::didod::utcOffsetCell;

TEST(UtcOffset, RowsFollowTheMillerProjectionAndClampAtThePoles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double latitude;
        int32_t row;
    } cases[] = {
        {0.0, 1649},
        {-90.0, 0},
        {90.0, 3297},
        {-100.0, 0},
        {120.0, 3297},
        {1e300, 3297},
        {nan, 0},
        {-1e300, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(utcOffsetCell(c.latitude, 0.0).row, c.row) << c.latitude;
    // The row boundaries are where the projection says: the cell just north of the equator is
    // row 1649, just south row 1648, and rows grow with latitude.
    EXPECT_EQ(utcOffsetCell(1e-9, 0).row, 1649);
    EXPECT_EQ(utcOffsetCell(-1e-9, 0).row, 1648);
    int32_t last = -1;
    for (double lat = -90; lat <= 90; lat += 0.37) {
        const int32_t row = utcOffsetCell(lat, 0).row;
        EXPECT_GE(row, last) << lat;
        last = row;
    }
}

// The rows against the projection evaluated directly (a tangent and a logarithm, in the
// raster's constants): at the middle of every row, on each row's southern edge (from the
// projection's inverse) and a few ulps and nanodegrees on both sides of it, where any rounding
// of the lookup's own path would first show.
TEST(UtcOffset, RowsAgreeWithTheProjectionOnAndBesideEveryRowEdge)
{
    const double millerFactor = 0.006981317007977318, quarterPi = 0.7853981633974483;
    const double top = 1.842730034701113, rowScale = 894.867923649741;
    const auto projected = [&](double lat) {
        const double row = (std::log(std::tan(lat * millerFactor + quarterPi)) + top) * rowScale;
        return std::min<int32_t>(static_cast<int32_t>(row), kUtcOffsetMapRows - 1);
    };
    const auto edgeOf
        = [&](int32_t r) { return (std::atan(std::exp(r / rowScale - top)) - quarterPi) / millerFactor; };
    for (int32_t r = 1; r < kUtcOffsetMapRows; ++r) {
        const double edge = edgeOf(r), next = edgeOf(r + 1);
        std::vector<double> lats
            = {0.5 * (edge + std::min(next, 90.0)), edge - 1e-8, edge + 1e-8, edge - 1e-10, edge + 1e-10};
        double below = edge, above = edge;
        for (int k = 0; k < 4; ++k) {
            lats.push_back(below);
            lats.push_back(above);
            below = std::nextafter(below, -90.0);
            above = std::nextafter(above, 90.0);
        }
        for (double lat : lats)
            ASSERT_EQ(utcOffsetCell(lat, 0.0).row, projected(lat)) << "row " << r << " latitude " << lat;
    }
    for (int i = 0; i <= 180000; ++i) {
        const double lat = -90.0 + i * 1e-3;
        ASSERT_EQ(utcOffsetCell(lat, 0.0).row, projected(lat)) << lat;
    }
}

TEST(UtcOffset, ColumnsStartAtTheWestEdgeAndWrapOnce)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double longitude;
        int32_t column;
    } cases[] = {
        {-168.08443, 0}, {180.0, 4351}, {-180.0, 4351}, {-170.0, 4476}, {191.9, 4499}, {500.0, 4499},
        {-1e300, 0}, {1e300, 0}, {nan, 0}, {0.0, 2101}, // beyond the 32-bit range: the lowest, then 0
    };
    for (const auto& c : cases) EXPECT_EQ(utcOffsetCell(0.0, c.longitude).column, c.column) << c.longitude;
}

// A raster made by the test with one marked cell per case: the lookup reads exactly that cell
// and decodes it.
TEST(UtcOffset, CellsDecodeInEighthsOfAnHourFromTheirOwnCell)
{
    const struct {
        double latitude, longitude;
        unsigned char v;
        double hours;
    } cases[] = {
        {0.0, 0.0, 126, 0.0},
        {10.0, 75.0, 170, 5.5},
        {27.7, 85.3, 172, 5.75},
        {-14.0, -170.0, 38, -11.0},
        {1.9, -157.4, 238, 14.0},
    };
    for (const auto& c : cases) {
        std::string map(kUtcOffsetMapSize, static_cast<char>(126 + 8 * 3));
        const auto cell = utcOffsetCell(c.latitude, c.longitude);
        map[static_cast<size_t>(cell.column) * kUtcOffsetMapRows + cell.row] = static_cast<char>(c.v);
        EXPECT_EQ(lookupUtcOffset(map, c.latitude, c.longitude), c.hours) << int(c.v);
        EXPECT_EQ(lookupUtcOffset(map, c.latitude + 1, c.longitude), 3.0);
    }
    // A map of the wrong size reads UTC everywhere.
    EXPECT_EQ(lookupUtcOffset(std::string(100, char(200)), 10, 10), 0.0);
}

TEST(UtcOffset, TheBuiltInMapKnowsTheStandardTimeOfPlaces)
{
    const struct {
        const char* place;
        double latitude, longitude, hours;
    } cases[] = {
        {"Barcelona", 41.3870165, 2.170094, 1},
        {"Madrid", 40.41539, -3.707425, 1},
        {"Minneapolis", 44.9778, -93.265, -6},
        {"London", 51.5072, -0.1276, 0},
        {"New York", 40.7128, -74.0060, -5},
        {"Caracas", 10.4806, -66.9036, -4},
        {"St John's", 47.5615, -52.7126, -3.5},
        {"Reykjavik", 64.1466, -21.9426, 0},
        {"Tehran", 35.6892, 51.3890, 3.5},
        {"Kolkata", 22.5726, 88.3639, 5.5},
        {"Kathmandu", 27.7172, 85.3240, 5.75},
        {"Tokyo", 35.6762, 139.6503, 9},
        {"Adelaide", -34.9285, 138.6007, 9.5},
        {"Sydney", -33.8688, 151.2093, 10},
        {"Auckland", -36.8485, 174.7633, 12},
        {"Chatham Islands", -43.9535, -176.5597, 12.75},
        {"Kiritimati", 1.8721, -157.4278, 14},
        {"Honolulu", 21.3069, -157.8583, -10},
        {"the open Pacific", 0, -150, -10},
        {"Dublin (negative daylight saving)", 53.3498, -6.2603, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(lookupUtcOffset(c.latitude, c.longitude), c.hours) << c.place;
    EXPECT_EQ(lookupUtcOffset(41.3870165, 2.170094), lookupUtcOffset(41.3870165, 2.170094));
}

TEST(UtcOffset, ThreadsMakingTheirFirstCallShareOneInflatedMap)
{
    std::vector<const char*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = hv::didod::utcOffsetMap().data(); });
    for (auto& t : threads) t.join();
    ASSERT_EQ(hv::didod::utcOffsetMap().size(), kUtcOffsetMapSize);
    for (const char* p : seen) EXPECT_EQ(p, hv::didod::utcOffsetMap().data());
}

} // namespace
