// The curve set's kernel geometry (round or flat cubic Bezier curves) and hit evaluation.
#include "didod/core/surfaces/CurveSet.h"

#include <cmath>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

CurveSet::~CurveSet() { releaseArrays(); }

void CurveSet::computeBounds()
{
    float3 lo, hi;
    emptyBox(lo, hi);
    for (const float4& p : controlPoints) {
        // Both x - r and x + r, so that a negative radius widens the box as well.
        growBox(lo, hi, {p.x, p.y, p.z}, p.w);
        growBox(lo, hi, {p.x, p.y, p.z}, -p.w);
    }
    setLocalBounds(*this, lo, hi);
}

bool CurveSet::curveNormal(float3& out, Frame* frame, const RTCRayHit& hit, const Instance& instance) const
{
    const float3 n = normalizeRefined(
        transposeVector(instance.inverseF, float3 {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z}));
    const float3 dir {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z};
    if (!flat) {
        const bool front = dot(dir, n) <= 0.0f;
        out = front ? n : -n;
        if (frame) frame->setFromNormalTangent(out, float3 {1.0f, 0.0f, 0.0f}, 1.0f);
        return front;
    }
    // A ribbon's kernel normal is the curve tangent: the ribbon faces the viewer.
    const float3 d = normalizeRefined(dir);
    const float3 c = cross(d, n);
    const float c2 = dot(c, c);
    if (c2 < 9.999999e-13f) {
        out = -d;
        if (frame) frame->fromNormal(out);
        return true;
    }
    const float3 ch = c * rsqrtRefined(c2);
    out = normalizeRefined(cross(ch, n));
    if (frame) {
        frame->normal = out;
        frame->tangent = n;
        frame->bitangent = ch;
    }
    return true;
}

float2 CurveSet::curveUv(uint32_t element, float u, float v) const
{
    if (segmentUvs.size != 0 && element < segmentUvs.size) return segmentUvs[element];
    return flat ? float2 {(v - 1.0f) * 0.5f, 1.0f - u} : float2 {u, v};
}

void CurveSet::hitNormals(
    float3& geometric, float3& shading, const Ray& ray, const RayHit& hit, const double inverse[4][4]) const
{
    const double3 nd = transposeVector(inverse, toDouble3(hit.Ng));
    const double len = length(nd);
    const float3 n = len > 0.0 ? toFloat3(nd / len) : signedAxis(toFloat3(nd));
    if (!flat) {
        geometric = shading = n;
        return;
    }
    const double dl = length(ray.direction);
    const float3 d = dl > 0.0 ? toFloat3(ray.direction / dl) : float3 {0.0f, 0.0f, 1.0f};
    const float3 c = cross(d, n);
    const float c2 = dot(c, c);
    geometric = shading = c2 < 9.999999e-13f ? -d : normalizeRefined(cross(c * rsqrtRefined(c2), n));
}

bool CurveSet::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    const bool front = curveNormal(out, nullptr, hit, instance);
    if (wantUv) hitUvs(uv, 0, {}, curveUv(hit.hit.primID, hit.hit.u, hit.hit.v));
    return front;
}

bool CurveSet::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance) const
{
    const float t = hit.ray.tfar;
    const float3 P {hit.ray.org_x + t * hit.ray.dir_x, hit.ray.org_y + t * hit.ray.dir_y,
        hit.ray.org_z + t * hit.ray.dir_z};
    local = transformPoint(instance.inverseF, P);
    float3 n;
    const bool front = curveNormal(n, &frame, hit, instance);
    setPlainShadingPoint(point, P, n, t);
    hitUvs(uv, 0, {}, curveUv(hit.hit.primID, hit.hit.u, hit.hit.v));
    return front;
}

void CurveSet::buildAccel(RTCDevice device)
{
    beginOwnScene(*this, device, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(
        device, flat ? RTC_GEOMETRY_TYPE_FLAT_BEZIER_CURVE : RTC_GEOMETRY_TYPE_ROUND_BEZIER_CURVE);
    rtcSetSharedGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT, segmentStarts.data, 0, 4, segmentStarts.size);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, controlPoints.data, 0,
        16, controlPoints.size);
    if (controlNormals.size != 0)
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_NORMAL, 0, RTC_FORMAT_FLOAT3,
            controlNormals.data, 0, 12, controlPoints.size);
    finishOwnScene(*this, geometry);
}

void CurveSet::hitUvs(UvSet& out, uint32_t, float3, float2 uv) const
{
    for (auto& p : out.uv) p = uv;
}

float4 CurveSet::tangentAt(const RayHit&, const double[4][4], uint32_t) const
{
    return {1.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace hv::didod
