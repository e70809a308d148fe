#pragma once
// The offset of local standard time from UTC at a place on Earth, from the built-in world
// time-zone raster (didod_nodes/location/data, made by the generator in tools/ beside it).
//
// The raster: 4500 columns of 0.08 degrees from longitude -168.08443 eastwards, each of 3298
// rows on the Miller projection from latitude -90 (row 0) to +90, stored column-major, one byte
// per cell: hours = (v - 126) / 8.
#include <cstdint>
#include <string>

namespace hv::didod {

inline constexpr int32_t kUtcOffsetMapColumns = 4500;
inline constexpr int32_t kUtcOffsetMapRows = 3298;
inline constexpr unsigned long kUtcOffsetMapSize
    = static_cast<unsigned long>(kUtcOffsetMapColumns) * kUtcOffsetMapRows;

// The cell of the raster that holds a place, both indices clamped into the raster.
struct UtcOffsetCell {
    int32_t row = 0;
    int32_t column = 0;
};
UtcOffsetCell utcOffsetCell(double latitude, double longitude);

// The built-in raster, inflated on the first call of the process (once, whichever threads ask);
// empty, with one error logged, when the embedded data does not inflate to the raster's size.
const std::string& utcOffsetMap();

// Hours east of UTC (standard time) at the latitude and longitude in degrees, read from map;
// 0 when map is not a whole raster.
double lookupUtcOffset(const std::string& map, double latitude, double longitude);

// The same from the built-in raster.
double lookupUtcOffset(double latitude, double longitude);

} // namespace hv::didod
