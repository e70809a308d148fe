#pragma once
// The closed cylinder of the cylinder surface: it stands on the local z axis, centred on the
// origin, side at `radius` from the axis, caps at z = -height/2 and z = +height/2.

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/raytrace/ShadingPoint.h"

struct RTCRayHit;

namespace hv::didod {

class Instance;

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

// The shape operations of the cylinder surface, over the record and the instance.
// The kernel's point origin + tfar direction; local = M^-1 applied to it; frame from the normal alone.
bool cylinderSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance);
// Closed-cylinder area 2 pi r (r + h) s^2 into the instance's light record; an empty list and zero
// totals when the mean scale is not positive.
void cylinderComputeAreas(const Cylinder& cylinder, const Instance& instance);
// Area-uniform point from u = (u1, u2): caps by the concentric disc mapping, the side by angle and
// height; pdf 1 / area. With a mean scale that is not positive the assertion is recorded and no
// sample is made (false).
bool cylinderSamplePoint(EmitterSample& sample, const Cylinder& cylinder, const Instance& instance, float2 u);
// The four-region concentric mapping of (a, b) in [-1, 1]^2 onto the unit disc.
double2 concentricDisc(double a, double b);

} // namespace hv::didod
