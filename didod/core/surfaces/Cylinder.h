#pragma once
// The closed cylinder of the cylinder surface: it stands on the local z axis, centred on the
// origin, side at `radius` from the axis, caps at z = -height/2 and z = +height/2.

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

class Cylinder {
public:
    // The local box: x, y in [-|radius|, |radius|], z between the two caps.
    void bounds(float3& lo, float3& hi) const;
    // Entry hits only, strictly inside (tMin, hit.t): writes t, Ng, (u, v) = (0, 0) and element 0.
    // A ray that starts inside gets no hit.
    bool intersect(RayHit& hit, Ray const& ray, double tMin) const;

    float radius = 0.0f;
    float height = 0.0f;
};

// The closed-cylinder test of the cylinder's ray-tracing callback, in double precision: the first
// crossing of the side or a cap strictly inside (tMin, t); from inside the exit. On a hit writes t,
// the outward normal and (u, v) = (0, 0).
bool intersectCylinder(
    double& t, float2& uv, float3& normal, Ray const& ray, double tMin, float radius, float height);

} // namespace hv::didod
