#pragma once
// The strand generator of the spheres node: hair-like strands scattered over a rectangle of the
// local xy plane, each seven spheres running straight from the root, bending along a circular arc
// and continuing straight, their radii tapering from root to tip. The random sequence restarts at
// every call, so the same values give the same strands.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

// The generator's values after clamping, in scene units.
struct StrandParams {
    float sizeX = 1.0f, sizeY = 1.0f;
    uint32_t strands = 1000; // at least 1, at most kMaxStrands
    float length = 0.03f;    // mean length
    float deviation = 0.25f; // relative spread of the length
    float rootRadius = 0.001f;
    float tipRadius = 0.00005f;
    float inclination = 0.5f;    // 1 = a quarter turn
    float curveBegin = 0.5f;     // straight share before the bend
    float curveDuration = 1.0f;  // arc parameter as a share of the rest
    float curveRotation = 0.25f; // the bend's turn, 1 = half a turn

    // 7n spheres must fit a 32-bit count (and about 1.9 GB).
    static constexpr uint32_t kMaxStrands = 16777216;

    // Reads and clamps the spheres node's inputs (lengths in millimetres).
    static StrandParams fromNode(const hv::didod_sdk::Node& node);
};

// Replaces spheres by 7 n (centre, radius) entries, strand s owning 7s .. 7s + 6 from root to tip,
// and writes their box (min x, y, z, max x, y, z). False (no spheres, an empty box) when the array
// cannot be allocated.
bool generateStrandSpheres(Vector<float4, true>& spheres, float bounds[6], const StrandParams& params);

} // namespace hv::didod
