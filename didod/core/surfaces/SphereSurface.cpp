// The shape operations of the sphere surfaces (hit evaluation, light sampling, side tests) and
// the strand generator of the "spheres" node.
#include "didod/core/surfaces/SphereSurface.h"

#include <algorithm>
#include <cmath>

#include "didod/core/surfaces/ShapePoint.h"
#include "didod/core/geometry/Strands.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

constexpr double kCosQuarterTurn = 6.123233995736766e-17;

float3 hitNg(const RTCRayHit& hit) { return {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z}; }

// The shared tail of the sphere surface points: normal, facing, offsets, UVs and frame.
bool finishSurfacePoint(ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, float3 world)
{
    float3 n;
    const bool front = facingHitNormal(n, uv, hit, instance, true);
    fillShadingPoint(point, world, n, hit.ray.tfar);
    frame.setFromNormalTangent(n, quarterTurnTangent(instance, hitNg(hit), kCosQuarterTurn), 1.0f);
    return front;
}

double rowLength(const double m[4][4], int r)
{
    return std::sqrt(m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2]);
}

} // namespace

bool SphereSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    local = centre + hitNg(hit) * radius;
    return finishSurfacePoint(point, frame, uv, hit, instance, transformPoint(instance.transformF, local));
}

void SphereSurface::hitPoint(double3& out, const RayHit& hit, const Ray&, const Instance& instance) const
{
    const double r = radius;
    out = transformPoint(
        instance.transform, {centre.x + r * hit.Ng.x, centre.y + r * hit.Ng.y, centre.z + r * hit.Ng.z});
}

bool SphereSurface::samplePoint(EmitterSample& sample, const Instance& instance, float, float2 u) const
{
    const EmitterRecord* record = instance.lightRecord;
    if (!record || !(record->lightShape.totalArea >= 1e-24f)) return false;
    const double phi = 2.0 * hv::math::kPi * u.x;
    const double z = 1.0 - 2.0 * u.y;
    const double rho = 2.0 * std::sqrt(std::max(0.0, double(u.y) * (1.0 - u.y)));
    const double3 d {rho * std::cos(phi), rho * std::sin(phi), z};
    sample.normal = linearToWorldF(instance, toFloat3(d));
    const double r = radius;
    sample.position = transformPoint(instance.transform, toDouble3(centre) + d * r);
    sample.uv = {float(std::atan2(-d.y, -d.x) / (2.0 * hv::math::kPi) + 0.5),
        float(0.5 - std::asin(std::clamp(z, -1.0, 1.0)) / hv::math::kPi)};
    sample.pdf = 1.0 / double(record->lightShape.totalArea);
    sample.element = 0;
    return true;
}

void SphereSurface::computeAreas(const Instance& instance) const
{
    if (!instance.lightRecord) return;
    const double m33 = std::fabs(instance.transform[3][3]);
    double a[3];
    for (int i = 0; i < 3; ++i) a[i] = double(radius) * m33 * rowLength(instance.transform, i);
    const double p = 1.6075, invP = 0.6220839813374806;
    const double mean
        = (std::pow(a[0] * a[1], p) + std::pow(a[0] * a[2], p) + std::pow(a[1] * a[2], p)) / 3.0;
    const double area = double(12.566370964050293) * std::pow(mean, invP);
    storeAreas(*instance.lightRecord, &area, 1);
}

bool SphereSurface::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float, float2 u) const
{
    const Instance* instance = sample.light;
    if (!instance || !instance->lightRecord) return false;
    const float phi = 6.2831855f * u.x;
    const float z = 1.0f - 2.0f * u.y;
    const float rho = 2.0f * std::sqrt(std::max(0.0f, u.y * (1.0f - u.y)));
    const float3 d {rho * std::cos(phi), rho * std::sin(phi), z};
    const float3 n = linearToWorldF(*instance, d);
    const float3 q = transformPoint(instance->transformF, centre + d * radius);
    const float2 uv {std::atan2(-d.y, -d.x) * 0.15915494f + 0.5f,
        0.5f - std::asin(std::clamp(z, -1.0f, 1.0f)) * 0.31830987f};
    sample.flags |= AreaSample::ShapeSample;
    return sample.setFromPoint(receiver, 0, q, n, uv, instance->lightRecord->lightShape.inverseTotalArea);
}

bool SphereSurface::sampleAreaPdf(LightHit& hit) const
{
    hit.flags |= AreaSample::ShapeSample;
    hit.density = hit.instance && hit.instance->lightRecord
        ? hit.instance->lightRecord->lightShape.inverseTotalArea
        : 0.0f;
    return true;
}

float4 SphereSurface::tangentAt(const RayHit& hit, const double transform[4][4], uint32_t) const
{
    const double x = hit.Ng.x, y = hit.Ng.y;
    const double3 w
        = transformVector(transform, double3 {x * kCosQuarterTurn - y, x + y * kCosQuarterTurn, 0.0});
    const double l2 = dot(w, w);
    if (!(l2 >= 1e-16)) return {1.0f, 0.0f, 0.0f, 1.0f};
    const double3 t = w / std::sqrt(l2);
    return {float(t.x), float(t.y), float(t.z), 1.0f};
}

bool SphereSurface::sideTest(const Instance& instance, bool front, bool twoSided, float3 p, float3 n) const
{
    if (front && twoSided) return true;
    const double R = double(radius) * instance.meanScale;
    const double3 c = transformPoint(instance.transform, toDouble3(centre));
    const double3 pd = toDouble3(p), nd = toDouble3(n);
    if (front) return dot(c + nd * R - pd, nd) > 0.0;
    return dot(c - nd * R - pd, nd) < 0.0;
}

bool SphereSurface::sideTestEdges(const Instance& instance, bool front, float3 p, float3 n) const
{
    const float R = radius * instance.meanScale;
    const float3 c = transformPoint(instance.transformF, centre);
    if (front) return dot(c + n * R - p, n) > 0.0f;
    return dot(c - n * R - p, n) < 0.0f;
}

bool Spheres::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    return facingHitNormal(out, uv, hit, instance, wantUv);
}

bool Spheres::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance) const
{
    const uint64_t k = hit.hit.primID < spheres.size ? hit.hit.primID : 0;
    const float4 s = spheres.size ? spheres[k] : float4 {0, 0, 0, 0};
    const float3 world = transformPoint(instance.transformF, float3 {s.x, s.y, s.z} + hitNg(hit) * s.w);
    local = transformPoint(instance.inverseF, world);
    return finishSurfacePoint(point, frame, uv, hit, instance, world);
}

bool Spheres::generateStrands(const hv::didod_sdk::Node& node)
{
    generateStrandSpheres(spheres, localBounds, StrandParams::fromNode(node));
    return true;
}

} // namespace hv::didod
