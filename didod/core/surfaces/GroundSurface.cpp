#include "didod/core/surfaces/GroundSurface.h"

#include <algorithm>
#include <cmath>

#include "didod/core/geometry/ShapePoint.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"

namespace hv::didod {

bool GroundSurface::facingNormal(float3& out, UvSet&, const RTCRayHit& hit, const Instance&, bool) const
{
    const bool front = hit.ray.dir_z <= 0.0f;
    out = float3 {0.0f, 0.0f, front ? 1.0f : -1.0f};
    return front;
}

bool GroundSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    float3 n;
    const bool front = facingNormal(n, uv, hit, instance, false);
    const float t = hit.ray.tfar;
    local = float3 {hit.ray.org_x + t * hit.ray.dir_x, hit.ray.org_y + t * hit.ray.dir_y, height};
    const float a = local.x * repeatX - offsetX;
    const float b = offsetY - local.y * repeatY;
    const float2 g {a * cosTheta - b * sinTheta, a * sinTheta + b * cosTheta};
    for (float2& c : uv.uv) c = g;
    fillShadingPoint(point, local, n, t);
    frame.setFromNormal(n);
    return front;
}

} // namespace hv::didod
