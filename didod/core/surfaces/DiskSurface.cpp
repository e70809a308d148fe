#include "didod/core/surfaces/DiskSurface.h"

#include <cmath>

#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

void DiskSurface::computeAreas(const Instance& instance) const
{
    EmitterRecord* rec = lightRecordOf(instance);
    if (!rec) return;
    const double s = instance.meanScale;
    if (s <= 0.0) return clearAreas(*rec); // no stale density
    setSingleArea(*rec, float(3.141592653589793 * (radius * s) * (radius * s)));
}

bool DiskSurface::samplePoint(EmitterSample& sample, const Instance& instance, float, float2 u) const
{
    const float2 xy = concentricDisk(u.x, u.y);
    sample.position
        = toDouble3(transformPoint(instance.transformF, float3 {radius * xy.x, radius * xy.y, 0.0f}));
    sample.uv = u;
    sample.normal = planeNormalDouble(instance);
    return finishOnePieceSample(sample, instance);
}

bool DiskSurface::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float, float2 u) const
{
    const Instance* instance = sample.light;
    const EmitterRecord* rec = instance ? lightRecordOf(*instance) : nullptr;
    if (!rec) return false;
    const float2 xy = concentricDisk(u.x, u.y);
    const float3 q = transformPoint(instance->transformF, float3 {radius * xy.x, radius * xy.y, 0.0f});
    const float* c = rec->lightShape.cache;
    sample.flags |= AreaSample::ShapeSample;
    return sample.setFromPoint(
        receiver, 0, q, float3 {c[3], c[4], c[5]}, u, rec->lightShape.inverseTotalArea);
}

void DiskSurface::buildAccel(RTCDevice device)
{
    buildUserGeometry(*this, device, 1, static_cast<Disk*>(this), diskBoundsCallback, diskIntersectCallback);
}

bool DiskSurface::setRadius(float r)
{
    if (r == radius) return false;
    radius = r;
    setLocalBounds(*this, {-r, -r, 0.0f}, {r, r, 0.0f});
    needsBuild = true;
    return true;
}

bool DiskSurface::intersect(RayHit& hit, const Ray& ray, double tMin) const
{
    const double dz = ray.direction.z;
    if (std::fabs(dz) < 1e-16) return false;
    const double inv = std::fabs(dz) < 1e-24 ? 1e24 : 1.0 / dz;
    const double t = -ray.origin.z * inv;
    if (!(tMin < t && t < hit.t)) return false;
    const double3 p = ray.origin + ray.direction * t;
    const double r = radius;
    if (dot(p, p) > r * r) return false;
    hit.t = t;
    hit.u = float(0.5 + p.x * (0.5 / r));
    hit.v = float(0.5 - p.y * (0.5 / r));
    hit.element = 0;
    return true;
}

void DiskSurface::corners(float out[12]) const
{
    const float r = radius;
    const float c[12] = {-r, -r, -0.0f, r, -r, 0.0f, -r, r, 0.0f, r, r, 0.0f};
    for (int i = 0; i < 12; ++i) out[i] = c[i];
}

void diskBoundsCallback(const RTCBoundsFunctionArguments* args)
{
    const float r = static_cast<const Disk*>(args->geometryUserPtr)->radius;
    setUserBounds(args->bounds_o, {-r, -r, -1e-24f}, {r, r, 1e-24f});
}

void diskIntersectCallback(const RTCIntersectFunctionNArguments* args)
{
    const float r = static_cast<const Disk*>(args->geometryUserPtr)->radius;
    forEachActiveLane(args, [&](unsigned lane) {
        const UserRay ray = userRayOf(args, lane);
        float t;
        float2 xy;
        if (!planarDiskHit(t, xy, ray.origin, ray.direction, ray.tnear, ray.tfar, r)) return;
        UserHit hit;
        hit.t = t;
        hit.Ng = {0.0f, 0.0f, 1.0f};
        hit.u = 0.5f + xy.x * (0.5f / r);
        hit.v = 0.5f - xy.y * (0.5f / r);
        reportUserHit(args, lane, hit);
    });
}

} // namespace hv::didod
