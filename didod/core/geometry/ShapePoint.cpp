#include "didod/core/geometry/ShapePoint.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/EmitterRecord.h"

namespace hv::didod {

float3 toWorldF(const Instance& instance, float3 p)
{
    const float* m = instance.transformF;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
        m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

float3 toLocalF(const Instance& instance, float3 p)
{
    const float* m = instance.inverseF;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
        m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

double3 toWorld(const Instance& instance, double3 p)
{
    const auto& m = instance.transform;
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
        m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
        m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

float3 normalizeRefined(float3 v) { return v * rsqrtRefined(dot(v, v)); }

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
    const float* m = instance.transformF;
    return normalizeRefined({m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
        m[8] * d.x + m[9] * d.y + m[10] * d.z});
}

float3 normalToWorld(const Instance& instance, float3 n)
{
    const float* m = instance.inverseF;
    return normalizeRefined({n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
        n.x * m[2] + n.y * m[6] + n.z * m[10]});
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

void fillShadingPoint(ShadingPoint& point, float3 p, float3 n, float tfar)
{
    const float largest = std::max({tfar, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const float eps = std::max(1e-12f, 3.814688e-6f * largest);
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
    const float* m = instance.transformF;
    const float3 w {m[0] * t.x + m[1] * t.y + m[2] * t.z, m[4] * t.x + m[5] * t.y + m[6] * t.z,
        m[8] * t.x + m[9] * t.y + m[10] * t.z};
    const float l2 = dot(w, w);
    if (!(l2 >= 1e-16f)) return {1.0f, 0.0f, 0.0f};
    return w * rsqrtRefined(l2);
}

float inverseArea(double area)
{
    if (!(area >= 1e-24)) return 0.0f;
    const double inv = 1.0 / area;
    return inv < 1e-24 ? 0.0f : float(inv);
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
