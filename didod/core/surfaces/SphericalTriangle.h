#pragma once
// Uniform sampling of the solid angle a triangle subtends at a point (Arvo's stratified sampling
// of spherical triangles, 1995).
#include "didod/core/base/Types.h"

namespace hv::didod {

class SphericalTriangle {
public:
    // From the three corners relative to the point. False when the spherical angles sum to less
    // than pi (a degenerate or edge-on triangle).
    bool init(float3 a, float3 b, float3 c);
    // A unit direction inside the spherical triangle: u.x fixes the solid angle of the sub-triangle
    // at the first corner, u.y the position along the arc that closes it.
    float3 sample(float2 u) const;

    float3 A {}, B {}, C {}; // unit directions to the corners
    float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
    float solidAngle = 0.0f;
};

} // namespace hv::didod
