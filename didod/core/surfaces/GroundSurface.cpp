#include "didod/core/surfaces/GroundSurface.h"

#include <cmath>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

float2 GroundSurface::groundUv(float2 p) const
{
    const float a = p.x * repeatX - offsetX;
    const float b = offsetY - p.y * repeatY;
    return {a * cosTheta - b * sinTheta, a * sinTheta + b * cosTheta};
}

bool GroundSurface::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance&, bool wantUv) const
{
    const bool front = hit.ray.dir_z <= 0.0f;
    out = float3 {0.0f, 0.0f, front ? 1.0f : -1.0f};
    if (wantUv) hitUvs(uv, 0, {}, {hit.hit.u, hit.hit.v});
    return front;
}

bool GroundSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    const float t = (height - hit.ray.org_z) / hit.ray.dir_z;
    const float3 w {hit.ray.org_x + t * hit.ray.dir_x, hit.ray.org_y + t * hit.ray.dir_y, height};
    local = transformPoint(instance.inverseF, w);
    const float s = hit.ray.dir_z <= 0.0f ? 1.0f : -1.0f;
    const float e = originEpsilon(w, hit.ray.tfar);
    point.position = w;
    point.frontPoint = {w.x, w.y, height + s * e};
    point.backPoint = {w.x, w.y, height - s * e};
    point.geometricNormal = point.shadingNormal = {0.0f, 0.0f, s};
    point.kind = ShadingPoint::GeometricSide;
    frame.normal = {0.0f, 0.0f, s};
    frame.tangent = {s, 0.0f, 0.0f};
    frame.bitangent = {0.0f, s, 0.0f};
    hitUvs(uv, 0, {}, {hit.hit.u, hit.hit.v});
    return s > 0.0f;
}

void GroundSurface::hitPoint(double3& out, const RayHit&, const Ray& ray, const Instance& instance) const
{
    const double inv = std::fabs(ray.direction.z) < 1e-24 ? 1e24 : 1.0 / ray.direction.z;
    const double t = (double(height) - ray.origin.z) * inv;
    out = transformPoint(instance.transform,
        double3 {ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y, double(height)});
}

void GroundSurface::hitUvs(UvSet& out, uint32_t, float3, float2 uv) const
{
    const float2 g = groundUv(uv);
    for (float2& c : out.uv) c = g;
}

bool GroundSurface::intersect(RayHit& hit, const Ray& ray, double tMin) const
{
    if (std::fabs(ray.direction.z) < double(1e-6f)) return false;
    const double t = (double(height) - ray.origin.z) / ray.direction.z;
    if (t >= hit.t || t <= tMin) return false;
    hit.t = t;
    hit.u = float(ray.origin.x + t * ray.direction.x);
    hit.v = float(ray.origin.y + t * ray.direction.y);
    hit.element = 0;
    return true;
}

} // namespace hv::didod
