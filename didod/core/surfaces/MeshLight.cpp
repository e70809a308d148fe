// The mesh as a light shape: area tables, uniform face sampling, solid-angle sampling of small
// triangle lists near the receiver, the densities of both, and the render-as shape's tests.
#include <algorithm>
#include <cmath>

#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/SphericalTriangle.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

namespace {

constexpr uint32_t kSmallList = 32;
constexpr uint32_t kCacheStride = 16;

// One cached triangle of a small triangle list (world space).
struct CachedTriangle {
    float3 p[3];
    float3 normal;
    float3 centroid;
    float offset;
};

CachedTriangle cachedTriangle(const LightShapeData& data, uint32_t i)
{
    const float* e = data.cache + kCacheStride * i;
    CachedTriangle t;
    t.p[0] = {e[0], e[1], e[2]};
    t.p[1] = {e[3], e[4], e[5]};
    t.p[2] = {e[6], e[7], e[8]};
    t.normal = {e[9], e[10], e[11]};
    t.centroid = {e[12], e[13], e[14]};
    t.offset = e[15];
    return t;
}

// A uniform number times a count, limited to the last entry.
uint32_t pickIndex(uint32_t count, float u)
{
    const uint32_t i = static_cast<uint32_t>(float(count) * u);
    return i < count ? i : count - 1;
}

// The uniform point of a triangle from (s, t) and its barycentric surface coordinates.
float2 trianglePoint(float3& point, float3 p0, float3 p1, float3 p2, float2 st)
{
    const float b = std::sqrt(st.x);
    const float wu = b * (1.0f - st.y), wv = b * st.y;
    point = p0 * (1.0f - b) + p1 * wu + p2 * wv;
    return {wu, wv};
}

float elementArea(const EmitterRecord& rec, uint32_t i)
{
    return i < rec.elementValues.size ? rec.elementValues[i] : 0.0f;
}

// The receiving point and normal of a light sample.
void receiverOf(float3& r, float3& nr, const ShadingPoint& p, uint32_t flags)
{
    r = p.kind == ShadingPoint::Medium ? p.position
                                       : ((flags & AreaSample::FrontAllowed) ? p.frontPoint : p.backPoint);
    nr = p.sideNormal();
}

// A triangle of a small list is a candidate when the receiver sees its emitting side and, for a
// one-sided receiver, one of its corners lies on the accepted side of the receiver's plane.
bool isCandidate(const CachedTriangle& t, float3 r, float3 nr, uint32_t flags)
{
    if (!(dot(t.centroid - r, t.normal) < 0.0f)) return false;
    const bool front = flags & AreaSample::FrontAllowed, back = flags & AreaSample::BackAllowed;
    if (front && back) return true;
    for (const float3& p : t.p) {
        const float s = dot(p - r, nr);
        if (front ? s > 0.0f : s < 0.0f) return true;
    }
    return false;
}

} // namespace

uint32_t Mesh::lightElementCount() const
{
    return static_cast<uint32_t>(triangles.size != 0 ? triangles.size : polygons.size);
}

void Mesh::elementTriangle(float3 (&p)[3], uint32_t i) const
{
    const uint3 t = triangles[i];
    p[0] = points[t.x];
    p[1] = points[t.y];
    p[2] = points[t.z];
}

void Mesh::computeAreas(const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->computeAreas(instance);
    EmitterRecord* rec = instance.lightRecord;
    if (!rec) return;
    const uint32_t n = lightElementCount();
    LightShapeData& data = rec->lightShape;
    data.totalArea = data.inverseTotalArea = 0.0f;
    if (!rec->elementValues.allocate(n)) return; // no table: no area, every sample refused
    const float* M = instance.transformF;
    float total = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        float a;
        if (triangles.size != 0) {
            float3 p[3];
            elementTriangle(p, i);
            for (float3& q : p) q = transformPoint(M, q);
            a = 0.5f * length(cross(p[1] - p[0], p[2] - p[0]));
        } else {
            const uint4 f = polygons[i];
            const float3 p0 = transformPoint(M, points[f.x]), p1 = transformPoint(M, points[f.y]);
            const float3 p2 = transformPoint(M, points[f.z]);
            a = length(cross(p1 - p0, p2 - p0));
            if (f.z != f.w) a += length(cross(p2 - p0, transformPoint(M, points[f.w]) - p0));
            a *= 0.5f;
        }
        rec->elementValues[i] = a;
        total += a;
    }
    if (n == 0) return;
    data.totalArea = total;
    data.inverseTotalArea = inverseArea(total);
}

void Mesh::prepareLightShape(const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->prepareLightShape(instance);
    EmitterRecord* rec = instance.lightRecord;
    if (!rec || triangles.size == 0 || triangles.size > kSmallList) return;
    const float* M = instance.transformF;
    for (uint32_t i = 0; i < triangles.size; ++i) {
        float3 p[3];
        elementTriangle(p, i);
        float3 n = cross(p[1] - p[0], p[2] - p[0]);
        n = length(n) > 0.0f ? n / length(n) : float3 {0.0f, 0.0f, 1.0f};
        n = normalizeRefined(transposeVector(instance.inverseF, n));
        float* e = rec->lightShape.cache + kCacheStride * i;
        float3 c {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            const float3 w = transformPoint(M, p[k]);
            e[3 * k] = w.x;
            e[3 * k + 1] = w.y;
            e[3 * k + 2] = w.z;
            c += w;
        }
        c = c / 3.0f;
        e[9] = n.x;
        e[10] = n.y;
        e[11] = n.z;
        e[12] = c.x;
        e[13] = c.y;
        e[14] = c.z;
        e[15] = dot(n, float3 {e[0], e[1], e[2]});
    }
}

double Mesh::areaPdf(uint32_t element, const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->areaPdf(element, instance);
    const EmitterRecord* rec = instance.lightRecord;
    if (!rec) return 0.0;
    const float a = elementArea(*rec, element);
    if (a < 1e-24f) return 0.0;
    return 1.0f / (float(lightElementCount()) * a);
}

bool Mesh::samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const
{
    if (shapeSurface) return shapeSurface->samplePoint(sample, instance, u0, u1);
    const EmitterRecord* rec = instance.lightRecord;
    const uint32_t n = lightElementCount();
    if (!rec || n == 0) return false;
    const uint32_t i = pickIndex(n, u0);
    float3 point, normal;
    if (triangles.size != 0) {
        float3 p[3];
        elementTriangle(p, i);
        sample.uv = trianglePoint(point, p[0], p[1], p[2], u1);
        normal = unitOrZ(cross(p[1] - p[0], p[2] - p[0]));
    } else {
        sample.uv = facePositionAndNormal(point, normal, i, u1);
    }
    sample.position = transformPoint(instance.transform, toDouble3(point));
    sample.normal = normalizeRefined(transposeVector(instance.inverseF, normal));
    const float a = elementArea(*rec, i);
    if (a < 1e-24f) return false;
    sample.element = i;
    sample.pdf = 1.0f / (float(n) * a);
    return true;
}

bool Mesh::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const
{
    if (shapeSurface) return shapeSurface->sampleArea(sample, receiver, u0, u1);
    const Instance* instance = sample.light;
    const EmitterRecord* rec = instance ? instance->lightRecord : nullptr;
    const uint32_t n = lightElementCount();
    if (!rec || n == 0) return false;
    const float* M = instance->transformF;

    if (triangles.size == 0) {
        const uint32_t i = pickIndex(n, u0);
        const float a = elementArea(*rec, i);
        if (a < 1e-24f) return false;
        const uint4 f = polygons[i];
        float3 point, normal;
        float2 uv;
        if (points[f.z] == points[f.w]) {
            uv = trianglePoint(point, points[f.x], points[f.y], points[f.z], u1);
            normal = unitOrZ(cross(points[f.y] - points[f.x], points[f.z] - points[f.x]));
        } else {
            uv = facePositionAndNormal(point, normal, i, u1);
        }
        sample.flags |= AreaSample::ShapeSample;
        const float3 wn = normalizeRefined(transposeVector(instance->inverseF, normal));
        return sample.setFromPoint(receiver, i, transformPoint(M, point), wn, uv, 1.0f / (float(n) * a));
    }

    float3 r, nr;
    receiverOf(r, nr, receiver, sample.flags);
    uint32_t i, k = n;
    if (n > kSmallList) {
        i = pickIndex(n, u0);
    } else {
        uint32_t candidates[kSmallList];
        k = 0;
        for (uint32_t t = 0; t < n; ++t)
            if (isCandidate(cachedTriangle(rec->lightShape, t), r, nr, sample.flags)) candidates[k++] = t;
        if (k == 0) return false;
        i = candidates[pickIndex(k, u0)];
    }
    const float a = elementArea(*rec, i);
    const bool near = n <= kSmallList && [&] {
        const float3 v = cachedTriangle(rec->lightShape, i).centroid - r;
        return 32.0f * a > dot(v, v);
    }();
    if (!near) {
        if (a < 1e-24f) return false;
        float3 p[3], point;
        elementTriangle(p, i);
        const float2 uv = trianglePoint(point, p[0], p[1], p[2], u1);
        const float3 wn
            = normalizeRefined(transposeVector(instance->inverseF, unitOrZ(cross(p[1] - p[0], p[2] - p[0]))));
        sample.flags |= AreaSample::ShapeSample;
        return sample.setFromPoint(receiver, i, transformPoint(M, point), wn, uv, 1.0f / (float(k) * a));
    }
    const CachedTriangle t = cachedTriangle(rec->lightShape, i);
    SphericalTriangle st;
    if (!st.init(t.p[0] - r, t.p[1] - r, t.p[2] - r)) return false;
    const float3 d = st.sample(u1);
    const float nd = dot(t.normal, d);
    const float distance = nd == 0.0f ? -3.4028235e38f : (t.offset - dot(t.normal, r)) / nd;
    sample.flags &= ~uint32_t(AreaSample::ShapeSample);
    return sample.setFromMeshPoint(
        receiver, i, d, t.normal, float2 {0.0f, 0.0f}, distance, 1.0f / (float(k) * st.solidAngle));
}

bool Mesh::sampleAreaPdf(LightHit& hit) const
{
    if (shapeSurface) return shapeSurface->sampleAreaPdf(hit);
    const EmitterRecord* rec = hit.instance ? hit.instance->lightRecord : nullptr;
    const uint32_t n = lightElementCount();
    if (!rec || hit.element >= n) return false;
    const uint32_t e = hit.element;
    const float f = elementArea(*rec, e);
    if (triangles.size == 0 || n > kSmallList) {
        if (f < 1e-24f) return false;
        hit.flags |= AreaSample::ShapeSample;
        hit.density = 1.0f / (float(n) * f);
        return true;
    }
    uint32_t k = 1;
    for (uint32_t t = 0; t < n; ++t)
        if (t != e && isCandidate(cachedTriangle(rec->lightShape, t), hit.position, hit.normal, hit.flags))
            ++k;
    const CachedTriangle t = cachedTriangle(rec->lightShape, e);
    const float3 v = t.centroid - hit.position;
    if (32.0f * f > dot(v, v)) {
        SphericalTriangle st;
        if (!st.init(t.p[0] - hit.position, t.p[1] - hit.position, t.p[2] - hit.position)) return false;
        hit.flags &= ~uint32_t(AreaSample::ShapeSample);
        hit.density = 1.0f / (st.solidAngle * float(k));
        return true;
    }
    if (f < 1e-24f) return false;
    hit.flags |= AreaSample::ShapeSample;
    hit.density = 1.0f / (float(k) * f);
    return true;
}

bool Mesh::sideTest(
    const Instance& instance, bool reflects, bool transmits, float3 point, float3 direction) const
{
    if (shapeSurface) return shapeSurface->sideTest(instance, reflects, transmits, point, direction);
    return true;
}

bool Mesh::facesPoint(const Instance& instance, float3 point) const
{
    if (shapeSurface) return shapeSurface->facesPoint(instance, point);
    return true;
}

bool Mesh::sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const
{
    if (shapeSurface) return shapeSurface->sideTestEdges(instance, above, point, normal);
    return true;
}

bool Mesh::footprintTest(Footprint& out, const Instance& instance, float3 point, float cosine) const
{
    if (shapeSurface) return shapeSurface->footprintTest(out, instance, point, cosine);
    return true;
}

} // namespace hv::didod
