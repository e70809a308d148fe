#pragma once
// A rectangle of width x height centred on the origin of its own space in the plane z = 0, and
// sampling of it by solid angle (the area-preserving parametrisation of spherical rectangles of
// Urena, Fajardo and King, 2013).

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

class Plane {
public:
    // Point (w u - w/2, h v - h/2, 0) and the pair (u, v).
    void pointAt(double3& point, float2& uv, double u, double v) const;
    // A ray in the plane's space against the rectangle, both faces; true when hit was updated
    // (t in (tMin, hit.t), u and v in [0, 1], the element number); normal and instance untouched.
    bool intersect(RayHit& hit, Ray const& ray, uint32_t element, double tMin) const;

    float width = 0.0f;
    float height = 0.0f;
};

// What a spherical rectangle takes from the rectangle alone, made once where the light is placed:
// the world corner (-w/2, -h/2), the unit edge directions x and y, z = x cross y, the edge lengths.
struct RectangleFrame {
    double3 corner {}, x {}, y {}, z {};
    double l0 = 0, l1 = 0;
    // transform: object to world, three rows of four (translation last).
    void init(Plane const& plane, double const transform[3][4]);
};

class SphericalRectangle {
public:
    // The rectangle seen from point; transform: object to world, three rows of four (translation last).
    void init(Plane const& plane, float3 point, double const transform[3][4]);
    // The same from the rectangle's frame.
    void init(RectangleFrame const& frame, float3 point);
    // A point on the rectangle for random numbers u and v in [0, 1); the density per solid angle,
    // 0 when no point was made (S = 0, or a degenerate direction).
    double sample(double3& point, double u, double v) const;

    double3 o {}, x {}, y {}, z {};
    double x0 = 0, y0 = 0, y0sq = 0;
    double x1 = 0, y1 = 0, y1sq = 0;
    double z0 = 0, z0sq = 0;
    double b0 = 0, b1 = 0, b0sq = 0;
    double cosK = 1, sinK = 0; // of the angle the sampled edge-plane angle starts from
    double S = 0;
};

} // namespace hv::didod
