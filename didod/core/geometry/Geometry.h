#pragma once
// Searches for repeated points and triangles of meshes.
//
// SearchRepeatedPoints: exact search (coordinates compare equal, so -0 equals +0) sorted in
// parallel; the unique points come out ascending by x, then y, then z. NaN sorts after every
// number and a point with a NaN coordinate is never equal to another.
// SearchRepeatedPointsTolerance: the same outputs with points chained into one group while each
// coordinate is within the tolerance of its sorted neighbour; serial.
// SearchRepeatedTriangles: flags one triangle of every set using the same three vertices (in any
// order) and drops degenerate ones.
//
// Failed allocations write "<array>.create(%llu) failed" to the developer error log.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

class Geometry {
public:
    // vIndices[i] is the position in vPointsUnique of input point i. False when an array was not
    // allocated: a failed working or index array leaves vPointsUnique unchanged, a failed
    // vPointsUnique leaves it empty with vIndices complete.
    static bool SearchRepeatedPoints(Vector<unsigned int, true>& vIndices,
        Vector<float3, true>& vPointsUnique, Vector<float3, true> const& points);
    // tolerance is not negative; a failed allocation leaves both outputs empty.
    static void SearchRepeatedPointsTolerance(Vector<unsigned int, true>& vIndices,
        Vector<float3, true>& vPointsUnique, Vector<float3, true> const& points, double tolerance);
    // flags[i] is 1 for a kept triangle, 0 otherwise; the number of kept triangles. An empty input
    // leaves the flags as they were; a failed allocation leaves them empty and answers 0.
    static unsigned int SearchRepeatedTriangles(
        Vector<uint8_t, true>& flags, Vector<uint3, true> const& triangles);
};

} // namespace hv::didod
