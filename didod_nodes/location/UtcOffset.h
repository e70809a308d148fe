#pragma once
// The offset of local standard time from UTC at a place on Earth.

namespace hv::didod {

// Hours east of UTC at the latitude and longitude (degrees). Stand-in until the world time-zone
// map is built in: every place answers 0.
double lookupUtcOffset(double latitude, double longitude);

} // namespace hv::didod
