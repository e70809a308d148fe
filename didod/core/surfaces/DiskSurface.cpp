#include "didod/core/surfaces/DiskSurface.h"

#include <cmath>

#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

bool planarFacing(float3& out, const RTCRayHit& hit, const Instance& instance)
{
    const float3 n = instance.normalZ;
    const bool front = dot(n, float3 {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z}) <= 0.0f;
    out = front ? n : -n;
    return front;
}

bool planarSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, float r)
{
    const float u = hit.hit.u, v = hit.hit.v;
    local = {(u - 0.5f) * 2.0f * r, (0.5f - v) * 2.0f * r, 0.0f};
    const float3 P = transformPoint(instance.transformF, local);
    float3 n;
    const bool front = planarFacing(n, hit, instance);
    const float e = originEpsilon(P, hit.ray.tfar);
    point.position = P;
    point.frontPoint = P + n * e;
    point.backPoint = P - n * e;
    point.geometricNormal = point.shadingNormal = n;
    point.kind = ShadingPoint::GeometricSide;
    for (float2& c : uv.uv) c = {u, v};
    frame.setFromNormalTangent(n, worldXAxis(instance), 1.0f);
    return front;
}

bool planarSideTest(const Instance& instance, float r, bool reflects, bool transmits, float3 p, float3 n)
{
    const float3 pl = transformPoint(instance.inverseF, p);
    if (pl.z <= 0.0f) return false;
    if (reflects && transmits) return true;
    const float3 m = reflects ? n : -n;
    // D = the first three components of M^T (m, 1).
    const float* M = instance.transformF;
    const float3 D {M[0] * m.x + M[4] * m.y + M[8] * m.z, M[1] * m.x + M[5] * m.y + M[9] * m.z,
        M[2] * m.x + M[6] * m.y + M[10] * m.z};
    return r * dot(D, D) - dot(pl, D) > 0.0f;
}

bool planarDiskHit(float& t, float2& xy, float3 o, float3 d, float tnear, float tfar, float r)
{
    if (std::fabs(d.z) < 1e-16f) return false;
    t = -o.z / d.z;
    if (!(tnear < t && t < tfar)) return false;
    xy = {o.x + t * d.x, o.y + t * d.y};
    return xy.x * xy.x + xy.y * xy.y <= r * r;
}

void DiskSurface::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit&, const double inverse[4][4]) const
{
    geometric = shading = normalizeRefined(toFloat3(double3 {inverse[2][0], inverse[2][1], inverse[2][2]}));
}

bool DiskSurface::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    if (wantUv)
        for (float2& c : uv.uv) c = {hit.hit.u, hit.hit.v};
    return planarFacing(out, hit, instance);
}

bool DiskSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    return planarSurfacePoint(local, point, frame, uv, hit, instance, radius);
}

void DiskSurface::hitPoint(double3& out, const RayHit& hit, const Ray&, const Instance& instance) const
{
    const double r = radius;
    out = transformPoint(instance.transform, double3 {(hit.u - 0.5) * 2.0 * r, (0.5 - hit.v) * 2.0 * r, 0.0});
}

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
    const EmitterRecord* rec = lightRecordOf(instance);
    if (!rec || rec->lightShape.totalArea < 1e-24f) return false;
    sample.element = 0;
    sample.pdf = 1.0 / double(rec->lightShape.totalArea);
    return true;
}

bool DiskSurface::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool,
    bool, float u0, float2 u1, double) const
{
    return samplePoint(sample, instance, u0, u1);
}

double DiskSurface::pdfFrom(const Instance& instance, const Footprint*, uint32_t element) const
{
    return areaPdf(element, instance);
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

bool DiskSurface::sampleAreaPdf(LightHit& hit) const
{
    const EmitterRecord* rec = hit.instance ? lightRecordOf(*hit.instance) : nullptr;
    if (!rec) return false;
    hit.flags |= AreaSample::ShapeSample;
    hit.density = rec->lightShape.inverseTotalArea;
    return true;
}

void DiskSurface::prepareLightShape(const Instance& instance) const
{
    EmitterRecord* rec = lightRecordOf(instance);
    if (!rec) return;
    const float3 c = instancePosition(instance), n = instance.normalZ;
    float* e = rec->lightShape.cache;
    e[0] = c.x;
    e[1] = c.y;
    e[2] = c.z;
    e[3] = n.x;
    e[4] = n.y;
    e[5] = n.z;
}

void DiskSurface::buildAccel(RTCDevice device)
{
    buildUserGeometry(*this, device, 1, static_cast<Disk*>(this), diskBoundsCallback, diskIntersectCallback);
}

void DiskSurface::hitUvs(UvSet& out, uint32_t, float3, float2 uv) const
{
    for (float2& c : out.uv) c = uv;
}

bool DiskSurface::sideTest(
    const Instance& instance, bool reflects, bool transmits, float3 point, float3 normal) const
{
    return planarSideTest(instance, radius, reflects, transmits, point, normal);
}

bool DiskSurface::facesPoint(const Instance& instance, float3 point) const
{
    return transformPoint(instance.inverseF, point).z > 0.0f;
}

bool DiskSurface::sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const
{
    return planarSideTest(instance, radius, above, false, point, normal);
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
