#include "didod/core/raytrace/AreaSample.h"

#include <cmath>
#include <limits>

#include "didod/core/raytrace/RayRecord.h"

namespace hv::didod {

namespace {

constexpr float kSideEpsilon = 1e-6f;
constexpr float kOcclusionNear = std::numeric_limits<float>::min(); // 2^-126

void occlusionRay(RTCRayHit& ray, float3 origin, float3 direction, float tfar)
{
    setRayRecord(ray.ray, origin, kOcclusionNear, direction, tfar, 1);
    ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
}

} // namespace

bool AreaSample::setFromPoint(
    const ShadingPoint& p, uint32_t elem, float3 q, float3 n, float2 uvIn, float val)
{
    float3 base;
    if (p.kind == ShadingPoint::Medium) {
        flags |= InMedium;
        base = p.position;
    } else {
        base = (flags & FrontAllowed) ? p.frontPoint : p.backPoint;
        const float3 m = p.sideNormal();
        const float3 v = q - base;
        if (dot(v, m) > 0.0f) {
            if (!(flags & FrontAllowed)) return false;
            flags |= OnFront;
        } else {
            if (!(flags & BackAllowed)) return false;
            flags &= ~uint32_t(OnFront);
        }
    }
    const float3 v = q - base;
    const float d2 = dot(v, v);
    if (!(d2 > 0.0f)) return false;
    distance = std::sqrt(d2);
    direction = v / distance;
    position = q;
    lightNormal = n;
    element = elem;
    const float c = dot(direction, n);
    if (c > -kSideEpsilon) return false;
    uv = uvIn;
    value = val;
    geometricFactor = -c / d2;
    return true;
}

bool AreaSample::setFromMeshPoint(
    const ShadingPoint& p, uint32_t elem, float3 d, float3 n, float2 uvIn, float dist, float val)
{
    float3 base;
    if (p.kind == ShadingPoint::Medium) {
        flags |= InMedium;
        base = p.position;
    } else {
        const float3 m = p.sideNormal();
        float c = dot(d, m);
        if (c >= 0.0f) {
            if (c < kSideEpsilon || !(flags & FrontAllowed)) return false;
            base = p.frontPoint;
            flags |= OnFront;
        } else {
            if (!(flags & BackAllowed)) return false;
            base = p.backPoint;
            flags &= ~uint32_t(OnFront);
            if (flags & FrontAllowed) {
                // d and dist were measured from the front point: re-aim from the back point.
                const float3 v = (p.frontPoint + d * dist) - p.backPoint;
                const float v2 = dot(v, v);
                if (!(v2 > 0.0f)) return false;
                dist = std::sqrt(v2);
                d = v / dist;
                c = dot(d, m);
            }
            if (c > -kSideEpsilon) return false;
        }
    }
    direction = d;
    distance = dist;
    position = base + d * dist;
    flags &= ~uint32_t(ShapeSample);
    element = elem;
    lightNormal = n;
    uv = uvIn;
    value = val;
    return true;
}

bool AreaSample::setFromDirection(
    const ShadingPoint& p, uint32_t elem, float3 d, float3 n, float2 uvIn, float dist, float val)
{
    const float c = dot(d, p.sideNormal());
    bool front;
    if (!(flags & BackAllowed)) {
        if (!(c >= kSideEpsilon)) return false;
        front = true;
    } else if (flags & FrontAllowed) {
        if (c >= kSideEpsilon)
            front = true;
        else if (c <= -kSideEpsilon)
            front = false;
        else
            return false;
    } else {
        if (!(c <= -kSideEpsilon)) return false;
        front = false;
    }
    flags |= ShapeSample;
    if (p.kind == ShadingPoint::Medium)
        flags |= InMedium;
    else if (front)
        flags |= OnFront;
    else
        flags &= ~uint32_t(OnFront);
    const float3 base = front ? p.frontPoint : p.backPoint;
    element = elem;
    distance = dist;
    lightNormal = n;
    position = base + d * dist;
    direction = d;
    if (dist < 1e-24f) return false;
    const float cl = dot(d, n);
    if (cl > -kSideEpsilon) return false;
    uv = uvIn;
    value = val;
    geometricFactor = -cl / (dist * dist);
    return true;
}

void AreaSample::rayFrom(RTCRayHit& ray, const ShadingPoint& p) const
{
    const float3 origin = (flags & InMedium) ? p.position : ((flags & OnFront) ? p.frontPoint : p.backPoint);
    const float tfar = (flags & (InMedium | AtInfinity)) ? 1e24f : distance;
    occlusionRay(ray, origin, direction, tfar);
}

void AreaSample::shadowRayFrom(RTCRayHit& ray, float3 point, float3 offsetDirection, float epsilon) const
{
    const float3 origin = point - offsetDirection * epsilon;
    // A sample at infinity keeps its direction (its position is no point to aim at).
    if (flags & AtInfinity) {
        occlusionRay(ray, origin, direction, 1e24f);
        return;
    }
    const float3 v = position - origin;
    const float t = length(v);
    occlusionRay(ray, origin, v / t, t < 8.0f * epsilon ? 0.0f : t);
}

} // namespace hv::didod
