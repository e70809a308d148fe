#include "didod/core/surfaces/PolygonalSurface.h"

#include <cmath>

#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

namespace {

// Sector k of n for a uniform number, limited to the last sector.
uint32_t sectorOf(uint32_t n, float u0)
{
    const uint32_t k = static_cast<uint32_t>(float(n) * u0);
    return k < n ? k : n - 1;
}

// Inside the polygon: the circle, then the sector's edge.
bool insidePolygon(const PolygonalSurface& p, float2 xy)
{
    if (p.sides < 3) return true;
    float theta = std::atan2(xy.y, xy.x);
    if (theta < 0.0f) theta += 6.2831855f;
    const float n = float(p.sides);
    const float k = std::trunc(n * 0.15915494f * theta);
    const float beta = 6.2831855f / n;
    const float tk = k * beta;
    const float2 c0 {p.radius * std::cos(tk), p.radius * std::sin(tk)};
    const float2 c1 {p.radius * std::cos(tk + beta), p.radius * std::sin(tk + beta)};
    const float2 e = c1 - c0, q = xy - c0;
    return e.x * q.y - e.y * q.x > 0.0f;
}

} // namespace

float3 PolygonalSurface::objectSample(float2& uv, float u0, float2 u) const
{
    if (sides < 3) {
        const float2 xy = concentricDisk(u.x, u.y);
        uv = u;
        return {radius * xy.x, radius * xy.y, 0.0f};
    }
    const uint32_t k = sectorOf(sides, u0);
    const float t0 = float(k) * sectorAngle, t1 = t0 + sectorAngle;
    const float w = std::sqrt(u.x);
    uv = {w * (1.0f - u.y), w * u.y};
    return float3 {std::cos(t0), std::sin(t0), 0.0f} * (radius * (1.0f - w))
        + float3 {std::cos(t1), std::sin(t1), 0.0f} * (radius * w * (1.0f - u.y));
}

void PolygonalSurface::computeAreas(const Instance& instance) const
{
    EmitterRecord* rec = lightRecordOf(instance);
    if (!rec) return;
    const float s = instance.meanScale;
    if (s <= 0.0f) return clearAreas(*rec); // no stale density
    const float* M = instance.transformF;
    auto corner = [&](uint32_t k) {
        const float a = float(k) * sectorAngle;
        return transformVector(M, float3 {radius * std::cos(a), radius * std::sin(a), 0.0f});
    };
    float area;
    if (sides <= 2) {
        area = 3.1415927f * (s * radius) * (s * radius);
    } else if (sides <= 4) {
        const float3 c0 = corner(0), c1 = corner(1), c2 = corner(2);
        area = length(cross(c1 - c0, c2 - c0)) * (sides == 3 ? 0.5f : 1.0f);
    } else {
        area = float(sides) * 0.5f * length(cross(corner(0), corner(1)));
    }
    setSingleArea(*rec, area);
}

bool PolygonalSurface::samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u) const
{
    const EmitterRecord* rec = lightRecordOf(instance);
    if (!rec || rec->lightShape.totalArea < 1e-24f) return false;
    float2 uv;
    const float3 p = objectSample(uv, u0, u);
    sample.position = toDouble3(transformPoint(instance.transformF, p));
    sample.uv = u;
    sample.normal = sides < 3 ? planeNormalDouble(instance) : instance.normalZ;
    sample.element = 0;
    sample.pdf = 1.0 / double(rec->lightShape.totalArea);
    return true;
}

bool PolygonalSurface::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u) const
{
    const Instance* instance = sample.light;
    const EmitterRecord* rec = instance ? lightRecordOf(*instance) : nullptr;
    if (!rec) return false;
    float2 uv;
    const float3 q = transformPoint(instance->transformF, objectSample(uv, u0, u));
    sample.flags |= AreaSample::ShapeSample;
    return sample.setFromPoint(receiver, 0, q, instance->normalZ, uv, rec->lightShape.inverseTotalArea);
}

void PolygonalSurface::buildAccel(RTCDevice device)
{
    buildUserGeometry(*this, device, 1, this, polygonBoundsCallback, polygonIntersectCallback);
}

bool PolygonalSurface::setShape(uint32_t sideCount, float r)
{
    if (sideCount == sides && r == radius) return false;
    sides = sideCount;
    radius = r;
    sectorAngle = sideCount < 3 ? 0.0f : 6.2831855f / float(sideCount);
    setLocalBounds(*this, {-r, -r, 0.0f}, {r, r, 0.0f});
    needsBuild = true;
    return true;
}

void polygonBoundsCallback(const RTCBoundsFunctionArguments* args)
{
    const float r = static_cast<const PolygonalSurface*>(args->geometryUserPtr)->radius;
    setUserBounds(args->bounds_o, {-r, -r, -1e-24f}, {r, r, 1e-24f});
}

void polygonIntersectCallback(const RTCIntersectFunctionNArguments* args)
{
    const PolygonalSurface& p = *static_cast<const PolygonalSurface*>(args->geometryUserPtr);
    forEachActiveLane(args, [&](unsigned lane) {
        const UserRay ray = userRayOf(args, lane);
        float t;
        float2 xy;
        if (!planarDiskHit(t, xy, ray.origin, ray.direction, ray.tnear, ray.tfar, p.radius)) return;
        if (!insidePolygon(p, xy)) return;
        UserHit hit;
        hit.t = t;
        hit.Ng = {0.0f, 0.0f, 1.0f};
        hit.u = 0.5f + xy.x * (0.5f / p.radius);
        hit.v = 0.5f - xy.y * (0.5f / p.radius);
        reportUserHit(args, lane, hit);
    });
}

} // namespace hv::didod
