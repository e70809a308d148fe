#include "didod_nodes/location/UtcOffset.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "hv_core/base/Embedded.h"
#include "hv_core/log/Log.h"

HV_DECLARE_EMBEDDED(didodUtcOffsetMap)

namespace hv::didod {

namespace {

constexpr double kWestEdge = -168.08443;
constexpr double kColumnsPerDegree = 12.5;
constexpr double kMillerFactor = 0.006981317007977318; // 0.4 pi / 180
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kRowOffset = 1.842730034701113; // ln tan(0.45 pi), the projection at +90
constexpr double kRowScale = 894.867923649741;   // rows / (2 kRowOffset)

// x truncated towards zero; NaN and values outside the 32-bit range give the smallest one.
int32_t truncateOrLowest(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

int32_t clampIndex(int32_t i, int32_t count) { return i < 0 ? 0 : (i >= count ? count - 1 : i); }

// The projection: the raster row (before truncation) of a latitude in [-90, 90].
double projectedRow(double latitude)
{
    return (std::log(std::tan(latitude * kMillerFactor + kQuarterPi)) + kRowOffset) * kRowScale;
}

// The rows' southern edges in latitude, from the projection's inverse, and for each bin of
// 1/32 degree the row at its southern end: a lookup is one bin read and a compare or two against
// the edges instead of a tangent and a logarithm. Rows span 1/40 degree or more (near the poles),
// so a bin meets at most two edges. Within kEdgeTolerance of an edge the projection itself
// decides, so the rows are the projection's to the last bit.
constexpr int32_t kBinsPerDegree = 32;
constexpr int32_t kBins = 180 * kBinsPerDegree;
constexpr double kEdgeTolerance = 1e-9; // degrees; the projection's own error is below 1e-12

struct RowTable {
    double edge[kUtcOffsetMapRows + 1];
    uint16_t binRow[kBins + 1];

    RowTable()
    {
        edge[0] = -std::numeric_limits<double>::infinity();
        for (int32_t r = 1; r < kUtcOffsetMapRows; ++r)
            edge[r] = (std::atan(std::exp(r / kRowScale - kRowOffset)) - kQuarterPi) / kMillerFactor;
        edge[kUtcOffsetMapRows] = std::numeric_limits<double>::infinity();
        int32_t r = 0;
        for (int32_t b = 0; b <= kBins; ++b) {
            const double south = -90.0 + static_cast<double>(b) / kBinsPerDegree;
            while (south >= edge[r + 1]) ++r;
            binRow[b] = static_cast<uint16_t>(r);
        }
    }

    int32_t row(double latitude) const // latitude in [-90, 90]
    {
        int32_t r = binRow[static_cast<int32_t>((latitude + 90.0) * kBinsPerDegree)];
        while (latitude < edge[r]) --r; // the bin index may round up past the bin's own edge
        while (latitude >= edge[r + 1]) ++r;
        if (latitude - edge[r] < kEdgeTolerance || edge[r + 1] - latitude < kEdgeTolerance)
            return clampIndex(truncateOrLowest(projectedRow(latitude)), kUtcOffsetMapRows);
        return r;
    }
};

const RowTable& rowTable()
{
    static const RowTable table;
    return table;
}

} // namespace

UtcOffsetCell utcOffsetCell(double latitude, double longitude)
{
    if (longitude < kWestEdge) longitude += 360.0;
    // Beyond the poles the tangent would turn negative and the row NaN (row 0 even in the north):
    // clamp first. NaN lands on row 0.
    if (latitude > 90.0) latitude = 90.0;
    if (latitude < -90.0) latitude = -90.0;
    const double column = (longitude - kWestEdge) * kColumnsPerDegree;
    UtcOffsetCell cell;
    cell.row = latitude == latitude ? rowTable().row(latitude) : 0;
    cell.column = clampIndex(truncateOrLowest(column), kUtcOffsetMapColumns);
    return cell;
}

const std::string& utcOffsetMap()
{
    // Once inflated, a lookup pays one acquire load; std::call_once alone costs a call each time.
    static std::atomic<const std::string*> ready {nullptr};
    if (const std::string* map = ready.load(std::memory_order_acquire)) return *map;
    static std::once_flag once;
    static std::string map;
    std::call_once(once, [] {
        map = hv::inflateEmbedded(didodUtcOffsetMap_z, didodUtcOffsetMap_zSize, didodUtcOffsetMap_rawSize);
        if (map.size() != kUtcOffsetMapSize) {
            hv::logError("The built-in UTC offset map holds %lu bytes, not %lu: every place reads UTC.",
                static_cast<unsigned long>(map.size()), kUtcOffsetMapSize);
            map.clear();
        }
        ready.store(&map, std::memory_order_release);
    });
    return map;
}

double lookupUtcOffset(const std::string& map, double latitude, double longitude)
{
    if (map.size() != kUtcOffsetMapSize) return 0.0;
    const UtcOffsetCell cell = utcOffsetCell(latitude, longitude);
    const auto v
        = static_cast<unsigned char>(map[static_cast<size_t>(cell.column) * kUtcOffsetMapRows + cell.row]);
    return (static_cast<int>(v) - 126) * 0.125;
}

double lookupUtcOffset(double latitude, double longitude)
{
    return lookupUtcOffset(utcOffsetMap(), latitude, longitude);
}

} // namespace hv::didod
