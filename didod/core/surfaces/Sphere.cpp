#include "didod/core/surfaces/Sphere.h"

#include <cmath>

#include "didod/core/geometry/ShapePoint.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/EmitterRecord.h"

namespace hv::didod {

namespace {

constexpr double kCosQuarterTurn = 6.123233995736766e-17;

float3 hitNg(const RTCRayHit& hit) { return {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z}; }

// The shared tail of the sphere surface points: normal, facing, offsets, UVs and frame.
bool finishSurfacePoint(ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, float3 world)
{
    const float3 ng = hitNg(hit);
    float3 n = normalToWorld(instance, ng);
    const bool front = faceRay(n, hit);
    fillShadingPoint(point, world, n, hit.ray.tfar);
    copyHitUv(uv, {hit.hit.u, hit.hit.v});
    frame.setFromNormalTangent(n, quarterTurnTangent(instance, ng, kCosQuarterTurn), 1.0f);
    return front;
}

double rowLength(const double m[4][4], int r)
{
    return std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
}

} // namespace

bool sphereFacingNormal(float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv)
{
    out = normalToWorld(instance, hitNg(hit));
    const bool front = faceRay(out, hit);
    if (wantUv) copyHitUv(uv, {hit.hit.u, hit.hit.v});
    return front;
}

bool sphereSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, const Sphere& sphere)
{
    local = sphere.centre + hitNg(hit) * sphere.radius;
    return finishSurfacePoint(point, frame, uv, hit, instance, toWorldF(instance, local));
}

bool spheresSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, const float4* spheres, uint64_t count)
{
    const uint64_t k = hit.hit.primID < count ? hit.hit.primID : 0;
    const float4 s = count ? spheres[k] : float4 {0, 0, 0, 0};
    const float3 world = toWorldF(instance, float3 {s.x, s.y, s.z} + hitNg(hit) * s.w);
    local = toLocalF(instance, world);
    return finishSurfacePoint(point, frame, uv, hit, instance, world);
}

void sphereHitPoint(double3& out, const Sphere& sphere, const RayHit& hit, const Instance& instance)
{
    const double r = sphere.radius;
    out = toWorld(instance,
        {sphere.centre.x + r * hit.Ng.x, sphere.centre.y + r * hit.Ng.y, sphere.centre.z + r * hit.Ng.z});
}

void sphereComputeAreas(const Sphere& sphere, const Instance& instance)
{
    if (!instance.lightRecord) return;
    const double m33 = std::fabs(instance.transform[3][3]);
    double a[3];
    for (int i = 0; i < 3; ++i) a[i] = double(sphere.radius) * m33 * rowLength(instance.transform, i);
    const double p = 1.6075, invP = 0.6220839813374806;
    const double mean
        = (std::pow(a[0] * a[1], p) + std::pow(a[0] * a[2], p) + std::pow(a[1] * a[2], p)) / 3.0;
    const double area = double(12.566370964050293) * std::pow(mean, invP);
    storeAreas(*instance.lightRecord, &area, 1);
}

bool sphereSamplePoint(EmitterSample& sample, const Sphere& sphere, const Instance& instance, float2 u)
{
    const EmitterRecord* record = instance.lightRecord;
    if (!record || !(record->lightShape.totalArea >= 1e-24f)) return false;
    const double phi = 2.0 * M_PI * u.x;
    const double z = 1.0 - 2.0 * u.y;
    const double rho = 2.0 * std::sqrt(std::max(0.0, double(u.y) * (1.0 - u.y)));
    const double3 d {rho * std::cos(phi), rho * std::sin(phi), z};
    sample.normal = linearToWorldF(instance, float3 {float(d.x), float(d.y), float(d.z)});
    const double r = sphere.radius;
    sample.position = toWorld(
        instance, {sphere.centre.x + r * d.x, sphere.centre.y + r * d.y, sphere.centre.z + r * d.z});
    sample.uv = {float(std::atan2(-d.y, -d.x) / (2.0 * M_PI) + 0.5),
        float(0.5 - std::asin(std::clamp(z, -1.0, 1.0)) / M_PI)};
    sample.pdf = 1.0 / double(record->lightShape.totalArea);
    sample.element = 0;
    return true;
}

bool sphereSampleArea(AreaSample& sample, const Sphere& sphere, const ShadingPoint& receiver, float2 u)
{
    const Instance* instance = sample.light;
    if (!instance || !instance->lightRecord) return false;
    const float phi = 6.2831855f * u.x;
    const float z = 1.0f - 2.0f * u.y;
    const float rho = 2.0f * std::sqrt(std::max(0.0f, u.y * (1.0f - u.y)));
    const float3 d {rho * std::cos(phi), rho * std::sin(phi), z};
    const float3 n = linearToWorldF(*instance, d);
    const float3 q = toWorldF(*instance, sphere.centre + d * sphere.radius);
    const float2 uv {std::atan2(-d.y, -d.x) * 0.15915494f + 0.5f,
        0.5f - std::asin(std::clamp(z, -1.0f, 1.0f)) * 0.31830987f};
    sample.flags |= AreaSample::ShapeSample;
    return sample.setFromPoint(receiver, 0, q, n, uv, instance->lightRecord->lightShape.inverseTotalArea);
}

bool sphereSampleAreaPdf(LightHit& hit)
{
    hit.flags |= AreaSample::ShapeSample;
    hit.density = hit.instance && hit.instance->lightRecord
        ? hit.instance->lightRecord->lightShape.inverseTotalArea
        : 0.0f;
    return true;
}

float4 sphereTangentAt(const RayHit& hit, const double m[4][4])
{
    const double x = hit.Ng.x, y = hit.Ng.y;
    const double t[3] = {x * kCosQuarterTurn - y, x + y * kCosQuarterTurn, 0.0};
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = m[r][0] * t[0] + m[r][1] * t[1] + m[r][2] * t[2];
    const double l2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    if (!(l2 >= 1e-16)) return {1.0f, 0.0f, 0.0f, 1.0f};
    const double inv = 1.0 / std::sqrt(l2);
    return {float(w[0] * inv), float(w[1] * inv), float(w[2] * inv), 1.0f};
}

bool sphereSideTest(
    const Sphere& sphere, const Instance& instance, bool front, bool twoSided, float3 p, float3 n)
{
    if (front && twoSided) return true;
    const double R = double(sphere.radius) * instance.meanScale;
    const double3 c = toWorld(instance, {sphere.centre.x, sphere.centre.y, sphere.centre.z});
    const double3 pd {p.x, p.y, p.z}, nd {n.x, n.y, n.z};
    if (front) return dot(c + nd * R - pd, nd) > 0.0;
    return dot(c - nd * R - pd, nd) < 0.0;
}

bool sphereSideTestEdges(const Sphere& sphere, const Instance& instance, bool front, float3 p, float3 n)
{
    const float R = sphere.radius * instance.meanScale;
    const float3 c = toWorldF(instance, sphere.centre);
    if (front) return dot(c + n * R - p, n) > 0.0f;
    return dot(c - n * R - p, n) < 0.0f;
}

} // namespace hv::didod
