#include "didod/core/surfaces/QuadSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

namespace {

// The cache: corners 00, 10, 01, 11, centre, axes x, y, z (3 floats each), world width and height,
// and the rectangle's frame for spherical rectangles (doubles, copied in and out).
enum CacheEntry {
    Corner00 = 0,
    Corner10 = 3,
    Corner01 = 6,
    Corner11 = 9,
    Centre = 12,
    AxisX = 15,
    AxisY = 18,
    AxisZ = 21,
    WorldWidth = 24,
    WorldHeight = 25,
    SolidAngleFrame = 32
};
static_assert(SolidAngleFrame * sizeof(float) + sizeof(RectangleFrame) <= sizeof(LightShapeData::cache));

float3 cached(const LightShapeData& d, int at) { return {d.cache[at], d.cache[at + 1], d.cache[at + 2]}; }
void store(LightShapeData& d, int at, float3 v)
{
    d.cache[at] = v.x;
    d.cache[at + 1] = v.y;
    d.cache[at + 2] = v.z;
}

// The spherical rectangle of the light's rectangle seen from p, from the frame prepareLightShape kept.
SphericalRectangle sphericalRectangleAt(const LightShapeData& d, float3 p)
{
    RectangleFrame frame;
    std::memcpy(static_cast<void*>(&frame), &d.cache[SolidAngleFrame], sizeof frame);
    SphericalRectangle sr;
    sr.init(frame, p);
    return sr;
}

} // namespace

bool QuadSurface::isNear(const LightShapeData& data, float3 p)
{
    const float3 v = p - cached(data, Centre);
    return dot(v, v) < 32.0f * data.totalArea;
}

void QuadSurface::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, hit.Ng);
}

bool QuadSurface::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    if (wantUv) hitUvs(uv, 0, {}, {hit.hit.u, hit.hit.v});
    const float3 n = instance.normalZ;
    const bool front = dot(n, float3 {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z}) <= 0.0f;
    out = front ? n : -n;
    return front;
}

bool QuadSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    local = {(hit.hit.u - 0.5f) * width, (hit.hit.v - 0.5f) * height, 0.0f};
    const float3 P = transformPoint(instance.transformF, local);
    float3 n;
    const bool front = facingNormal(n, uv, hit, instance, true);
    setPlainShadingPoint(point, P, n, hit.ray.tfar);
    frame.setFromNormalTangent(n, worldXAxis(instance), 1.0f);
    return front;
}

void QuadSurface::hitPoint(double3& out, const RayHit& hit, const Ray&, const Instance& instance) const
{
    out = transformPoint(instance.transform, double3 {(hit.u - 0.5) * width, (hit.v - 0.5) * height, 0.0});
}

void QuadSurface::computeAreas(const Instance& instance) const
{
    EmitterRecord* rec = lightRecordOf(instance);
    if (!rec) return;
    const double3 e1 = transformVector(instance.transform, double3 {width, 0.0, 0.0});
    const double3 e2 = transformVector(instance.transform, double3 {0.0, height, 0.0});
    setSingleArea(*rec, float(length(cross(e1, e2))));
}

void QuadSurface::prepareLightShape(const Instance& instance) const
{
    EmitterRecord* rec = lightRecordOf(instance);
    if (!rec) return;
    LightShapeData& d = rec->lightShape;
    const float* M = instance.transformF;
    const float* Mi = instance.inverseF;
    const float hw = width * 0.5f, hh = height * 0.5f;
    const float3 c00 = transformPoint(M, {-hw, -hh, 0.0f}), c10 = transformPoint(M, {hw, -hh, 0.0f});
    const float3 c01 = transformPoint(M, {-hw, hh, 0.0f}), c11 = transformPoint(M, {hw, hh, 0.0f});
    const float3 ex = c10 - c00, ey = c01 - c00;
    float3 ax = normalizeRefined(ex), ay = normalizeRefined(ey);
    float3 az = cross(ax, ay);
    if (dot(ax, float3 {Mi[0], Mi[1], Mi[2]}) * width < 0.0f) ax = -ax;
    if (dot(ay, float3 {Mi[4], Mi[5], Mi[6]}) * height < 0.0f) ay = -ay;
    if (dot(az, float3 {Mi[8], Mi[9], Mi[10]}) < 0.0f) az = -az;
    store(d, Corner00, c00);
    store(d, Corner10, c10);
    store(d, Corner01, c01);
    store(d, Corner11, c11);
    store(d, Centre, c00 + (ex + ey) * 0.5f);
    store(d, AxisX, ax);
    store(d, AxisY, ay);
    store(d, AxisZ, az);
    d.cache[WorldWidth] = length(ex);
    d.cache[WorldHeight] = length(ey);
    RectangleFrame frame;
    frame.init(*this, reinterpret_cast<const double(*)[4]>(instance.transform));
    std::memcpy(&d.cache[SolidAngleFrame], &frame, sizeof frame);
}

bool QuadSurface::samplePoint(EmitterSample& sample, const Instance& instance, float, float2 u) const
{
    double3 p;
    pointAt(p, sample.uv, u.x, u.y);
    sample.position = transformPoint(instance.transform, p);
    sample.normal = planeNormalDouble(instance);
    return finishOnePieceSample(sample, instance);
}

bool QuadSurface::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint* footprint,
    bool reflects, bool transmits, float u0, float2 u, double distance) const
{
    (void)reflects;
    (void)transmits;
    (void)distance;
    if (!footprint || !(width + height > 4.0 * (footprint->halfExtent[0] + footprint->halfExtent[1])))
        return samplePoint(sample, instance, u0, u);
    const float2 ab = concentricDisk(u.x, u.y);
    const double x = footprint->centre[0] + ab.x * footprint->halfExtent[0];
    const double y = footprint->centre[1] + ab.y * footprint->halfExtent[1];
    if (x < -0.5 * width || x > 0.5 * width || y < -0.5 * height || y > 0.5 * height) return false;
    sample.position = transformPoint(instance.transform, double3 {x, y, 0.0});
    sample.uv = {float(x / width + 0.5), float(y / height + 0.5)};
    sample.normal = planeNormalDouble(instance);
    const double r2 = footprint->worldRadius * footprint->worldRadius;
    if (r2 < 3.183099e-25) return false;
    sample.element = 0;
    sample.pdf = (1.0 / 3.141592653589793) / r2;
    return true;
}

double QuadSurface::pdfFrom(const Instance& instance, const Footprint* footprint, uint32_t element) const
{
    if (footprint && width + height > 4.0 * (footprint->halfExtent[0] + footprint->halfExtent[1]))
        return (1.0 / 3.141592653589793) / (footprint->worldRadius * footprint->worldRadius);
    return areaPdf(element, instance);
}

bool QuadSurface::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float, float2 u) const
{
    const Instance* instance = sample.light;
    const EmitterRecord* rec = instance ? lightRecordOf(*instance) : nullptr;
    if (!rec) return false;
    const LightShapeData& d = rec->lightShape;
    const float3 P = receiver.kind == ShadingPoint::Medium
        ? receiver.position
        : ((sample.flags & AreaSample::FrontAllowed) ? receiver.frontPoint : receiver.backPoint);
    if (!isNear(d, P)) {
        if (d.totalArea < 1e-24f) return false;
        sample.flags |= AreaSample::ShapeSample;
        const float3 q = transformPoint(
            instance->transformF, float3 {(u.x - 0.5f) * width, (u.y - 0.5f) * height, 0.0f});
        return sample.setFromPoint(receiver, 0, q, cached(d, AxisZ), u, 1.0f / d.totalArea);
    }
    const SphericalRectangle sr = sphericalRectangleAt(d, P);
    if (!(sr.S >= 1e-24)) return false;
    double3 q;
    const double density = sr.sample(q, u.x, u.y);
    if (!(density >= 1e-24)) return false;
    const float3 qf = toFloat3(q);
    float2 uv {0.0f, 0.0f};
    if (sample.flags & 4) {
        const float3 l = transformPoint(instance->inverseF, qf);
        uv = {l.x / width + 0.5f, l.y / height + 0.5f};
    }
    sample.flags &= ~uint32_t(AreaSample::ShapeSample);
    return sample.setFromPoint(receiver, 0, qf, cached(d, AxisZ), uv, float(density));
}

bool QuadSurface::sampleAreaPdf(LightHit& hit) const
{
    const EmitterRecord* rec = hit.instance ? lightRecordOf(*hit.instance) : nullptr;
    if (!rec) return false;
    const LightShapeData& d = rec->lightShape;
    if (!isNear(d, hit.position)) {
        if (d.totalArea < 1e-24f) return false;
        hit.flags |= AreaSample::ShapeSample;
        hit.density = d.inverseTotalArea;
        return true;
    }
    const SphericalRectangle sr = sphericalRectangleAt(d, hit.position);
    if (!(sr.S >= 1e-24)) return false;
    hit.flags &= ~uint32_t(AreaSample::ShapeSample);
    hit.density = float(1.0 / sr.S);
    return true;
}

void QuadSurface::buildAccel(RTCDevice device)
{
    beginOwnScene(*this, device, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
    float* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, 4));
    unsigned* q = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 16, 1));
    const float hw = width * 0.5f, hh = height * 0.5f;
    const float corners[12] = {-hw, -hh, 0, hw, -hh, 0, -hw, hh, 0, hw, hh, 0};
    std::copy(corners, corners + 12, v);
    q[0] = 0;
    q[1] = 1;
    q[2] = 3;
    q[3] = 2;
    finishOwnScene(*this, geometry);
}

void QuadSurface::hitUvs(UvSet& out, uint32_t, float3, float2 uv) const
{
    for (float2& c : out.uv) c = {uv.x, 1.0f - uv.y};
}

bool QuadSurface::sideTest(const Instance& instance, bool reflects, bool transmits, float3 p, float3 n) const
{
    if (localZDouble(instance, p) < 0.0) return false;
    if (reflects && transmits) return true;
    const EmitterRecord* rec = lightRecordOf(instance);
    if (!rec) return false;
    for (int at : {Corner00, Corner10, Corner01, Corner11}) {
        const float t = dot(cached(rec->lightShape, at) - p, n);
        if (reflects ? t > 0.0f : t < 0.0f) return true;
    }
    return false;
}

bool QuadSurface::facesPoint(const Instance& instance, float3 point) const
{
    return localZ(instance, point) > 0.0f;
}

bool QuadSurface::sideTestEdges(const Instance& instance, bool above, float3 p, float3 n) const
{
    if (localZDouble(instance, p) < 0.0) return false;
    return sideTest(instance, above, false, p, n);
}

bool QuadSurface::footprintTest(Footprint& out, const Instance& instance, float3 p, float c) const
{
    const double* r = instance.inverse[0];
    const double lx = r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3];
    const double* r1 = instance.inverse[1];
    const double ly = r1[0] * p.x + r1[1] * p.y + r1[2] * p.z + r1[3];
    const double z = localZDouble(instance, p);
    const double R = double(instance.scaleZ) * z * std::sqrt(std::max(0.0, 1.0 - double(c) * c)) / c;
    const double hx = R / instance.scaleX, hy = R / instance.scaleY;
    if (lx + hx < -0.5 * width || lx - hx > 0.5 * width || ly + hy < -0.5 * height || ly - hy > 0.5 * height)
        return false;
    out.centre[0] = lx;
    out.centre[1] = ly;
    out.halfExtent[0] = hx;
    out.halfExtent[1] = hy;
    out.worldRadius = R;
    out.valid = true;
    return true;
}

bool QuadSurface::setSize(float sizeX, float sizeY)
{
    const float w = std::max(sizeX, 0.001f), h = std::max(sizeY, 0.001f);
    if (w == width && h == height) return false;
    width = w;
    height = h;
    setLocalBounds(*this, {-w * 0.5f, -h * 0.5f, -0.0f}, {w * 0.5f, h * 0.5f, 0.0f});
    needsBuild = true;
    return true;
}

} // namespace hv::didod
