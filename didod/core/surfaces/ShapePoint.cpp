#include "didod/core/surfaces/ShapePoint.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

float3 unitOrLargestAxis(float3 v)
{
    const float l2 = dot(v, v);
    if (l2 >= 1.1754944e-38f) return v / std::sqrt(l2);
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az) return {v.x >= 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
    if (ay >= az) return {0.0f, v.y >= 0 ? 1.0f : -1.0f, 0.0f};
    return {0.0f, 0.0f, v.z >= 0 ? 1.0f : -1.0f};
}

float3 linearToWorldF(const Instance& instance, float3 d)
{
    return normalizeRefined(transformVector(instance.transformF, d));
}

float3 normalToWorld(const Instance& instance, float3 n)
{
    return normalizeRefined(transposeVector(instance.inverseF, n));
}

bool faceRay(float3& n, const RTCRayHit& hit)
{
    const bool front = n.x * hit.ray.dir_x + n.y * hit.ray.dir_y + n.z * hit.ray.dir_z <= 0.0f;
    if (!front) n = -n;
    return front;
}

float3 kernelHitPoint(const RTCRayHit& hit)
{
    const float t = hit.ray.tfar;
    return {hit.ray.org_x + t * hit.ray.dir_x, hit.ray.org_y + t * hit.ray.dir_y,
        hit.ray.org_z + t * hit.ray.dir_z};
}

void copyHitUv(UvSet& uv, float2 value)
{
    for (float2& c : uv.uv) c = value;
}

bool facingHitNormal(float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv)
{
    out = normalToWorld(instance, {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z});
    const bool front = faceRay(out, hit);
    if (wantUv) copyHitUv(uv, {hit.hit.u, hit.hit.v});
    return front;
}

void kernelShadingPoint(
    float3& local, ShadingPoint& point, const RTCRayHit& hit, const Instance& instance, float3 n)
{
    const float3 world = kernelHitPoint(hit);
    local = transformPoint(instance.inverseF, world);
    fillShadingPoint(point, world, n, hit.ray.tfar);
}

void fillShadingPoint(ShadingPoint& point, float3 p, float3 n, float tfar)
{
    const float eps = originEpsilon(p, tfar);
    point.position = p;
    point.frontPoint = p + n * eps;
    point.backPoint = p - n * eps;
    point.geometricNormal = n;
    point.shadingNormal = n;
    point.kind = ShadingPoint::GeometricSide;
}

float3 quarterTurnTangent(const Instance& instance, float3 ng, double cosine, double sine)
{
    const float3 t {float(ng.x * cosine - ng.y * sine), float(ng.x * sine + ng.y * cosine), 0.0f};
    const float3 w = transformVector(instance.transformF, t);
    const float l2 = dot(w, w);
    if (!(l2 >= 1e-16f)) return {1.0f, 0.0f, 0.0f};
    return w * rsqrtRefined(l2);
}

void storeAreas(EmitterRecord& record, const double* areas, uint32_t count)
{
    double total = 0.0;
    if (count == 0 || !record.elementValues.allocate(count)) {
        record.elementValues.release();
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        record.elementValues[i] = float(areas[i]);
        total += areas[i];
    }
    record.lightShape.totalArea = float(total);
    record.lightShape.inverseTotalArea = inverseArea(float(total));
}

} // namespace hv::didod
