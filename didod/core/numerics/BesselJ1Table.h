#pragma once
// Tabulated Bessel function of the first kind of order 1 with linear interpolation, and the
// rotation of a vector about an axis.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

struct BesselJ1Table {
    Vector<double, true> values;
    double start = 0;
    double end = 0;
    double scale = 0;

    // n >= 2 entries of J1 over [start, end], end != start.
    BesselJ1Table(uint32_t n, double start, double end);
    // Linear between entries; the end entries beyond the table (within one step before start the
    // first two entries are extrapolated).
    double evaluate(double x) const;
};

// Turns v about the axis (any non-zero length) by angle radians, counter-clockwise looking down the
// axis toward its origin.
void rotateAroundAxis(float3& v, float3 axis, float angle);

} // namespace hv::didod
