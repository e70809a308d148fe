// The mesh's hit evaluation: facing and shading normals, continuation origins (with the
// shadow-terminator rule), UVs and tangent frames.
#include <algorithm>
#include <cmath>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

namespace {

float signOf(float w) { return w < 0.0f ? -1.0f : 1.0f; }

// The bodies of geometricNormal, objectPoint, quadDiagonalNormal and interpolateCornerUvs, inlined
// where a hit is set up.
inline float3 meshGeometricNormal(const Mesh& m, const RTCRayHit& hit, const Instance& instance)
{
    float3 ng {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z};
    if (m.settings.flipNormals) ng = -ng;
    return normalizeRefined(transposeVector(instance.inverseF, ng));
}

inline float3 meshPoint(const Mesh& m, const FaceCorners& c)
{
    return m.points[c.index[0]] * c.weight[0] + m.points[c.index[1]] * c.weight[1]
        + m.points[c.index[2]] * c.weight[2];
}

inline float3 meshQuadDiagonal(const Mesh& m, const uint4& f)
{
    return cross(m.points[f.z] - m.points[f.x], m.points[f.w] - m.points[f.y]);
}

inline void meshCornerUvs(const Mesh& m, UvSet& out, const FaceCorners& c)
{
    const uint64_t stride = m.settings.uvChannelCount;
    const uint64_t channels = m.uvs.size == 0 ? 0 : std::min<uint64_t>(stride, 16);
    const bool flipU = m.settings.flipU, keepV = m.settings.flipV;
    out = UvSet {}; // the channels past the mesh's stay 0
    for (uint64_t ch = 0; ch < channels; ++ch) {
        float2 sum {0.0f, 0.0f};
        for (int k = 0; k < 3; ++k) {
            float2 p = m.uvs[uint64_t(c.index[k]) * stride + ch];
            if (flipU) p.x = 1.0f - p.x;
            if (!keepV) p.y = 1.0f - p.y;
            sum = sum + p * c.weight[k];
        }
        out.uv[ch] = sum;
    }
}

} // namespace

FaceCorners Mesh::cornersOf(uint32_t element, float2 uv) const
{
    if (triangles.size != 0) return triangleCorners(triangles[element], uv);
    return faceCorners(polygons[element], uv);
}

bool Mesh::smoothShading() const
{
    return settings.flatNormals == 0 && normals.size != 0 && normals.size == points.size;
}

float3 Mesh::geometricNormal(const RTCRayHit& hit, const Instance& instance) const
{
    return meshGeometricNormal(*this, hit, instance);
}

float3 Mesh::objectPoint(const FaceCorners& c) const { return meshPoint(*this, c); }

float3 Mesh::quadDiagonalNormal(const uint4& face) const { return meshQuadDiagonal(*this, face); }

void Mesh::interpolateCornerUvs(UvSet& out, const FaceCorners& c) const { meshCornerUvs(*this, out, c); }

float4 Mesh::cornerTangent(const FaceCorners& c, uint32_t channel) const
{
    const uint64_t n = settings.uvChannelCount;
    if (channel >= n) channel = 0;
    float3 t {0.0f, 0.0f, 0.0f};
    float s = 1.0f;
    for (int k = 0; k < 3; ++k) {
        const float4 tk = tangents[uint64_t(c.index[k]) * n + channel];
        t += float3 {tk.x, tk.y, tk.z} * c.weight[k];
        s *= signOf(tk.w);
    }
    return {t.x, t.y, t.z, s};
}

void Mesh::hitNormals(
    float3& geometric, float3& shading, const Ray& ray, const RayHit& hit, const double inverse[4][4]) const
{
    if (shapeSurface) return shapeSurface->hitNormals(geometric, shading, ray, hit, inverse);
    const float3 ng = settings.flipNormals ? -hit.Ng : hit.Ng;
    geometric = normalTransposed(inverse, ng);
    shading = geometric;
    if (smoothShading())
        shading = normalTransposed(inverse, interpolateCornerNormal(cornersOf(hit.element, {hit.u, hit.v})));
}

bool Mesh::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    if (shapeSurface) return shapeSurface->facingNormal(out, uv, hit, instance, wantUv);
    const float3 ng = geometricNormal(hit, instance);
    const float3 d {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z};
    const bool front = dot(ng, d) <= 0.0f;
    out = front ? ng : -ng;
    if (wantUv) interpolateCornerUvs(uv, cornersOf(hit.hit.primID, {hit.hit.u, hit.hit.v}));
    return front;
}

bool Mesh::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->surfacePoint(local, point, frame, uv, hit, instance);
    // The face is read once: its corners, the quad test and the diagonal normal all come from it.
    const uint32_t element = hit.hit.primID;
    const bool listed = triangles.size != 0;
    const uint4 f = listed ? uint4 {0, 0, 0, 0} : polygons[element];
    const bool quad = !listed && f.z != f.w;
    const FaceCorners c = listed ? triangleCorners(triangles[element], {hit.hit.u, hit.hit.v})
                                 : faceCorners(f, {hit.hit.u, hit.hit.v});
    const float* M = instance.transformF;
    const float3 object = meshPoint(*this, c);
    local = object;
    const float3 P = transformPoint(M, object);
    const float eps = originEpsilon(P, hit.ray.tfar);

    float3 ng = meshGeometricNormal(*this, hit, instance);
    const float3 d {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z};
    const bool front = dot(ng, d) <= 0.0f;
    if (!front) ng = -ng;

    const bool smooth = smoothShading();
    float3 ns = ng;
    bool negated = false;
    if (smooth) {
        ns = normalizeRefined(transposeVector(instance.inverseF, interpolateCornerNormal(c)));
        if (dot(ns, ng) < 0.0f) {
            ns = -ns;
            negated = true;
        }
    } else if (quad) {
        ns = normalizeRefined(transposeVector(instance.inverseF, meshQuadDiagonal(*this, f)));
        if (dot(ns, ng) < 0.0f) ns = -ns;
    }

    point.position = P;
    point.frontPoint = P + ng * eps;
    point.backPoint = P - ng * eps;
    point.kind = ShadingPoint::GeometricSide;
    if (smooth && settings.smoothTerminator) {
        const float limit = quad ? 1.75e-5f : 0.0f;
        float3 q[3], m[3];
        for (int k = 0; k < 3; ++k) {
            q[k] = points[c.index[k]];
            m[k] = negated ? -normals[c.index[k]] : normals[c.index[k]];
        }
        if (dot(q[0] - q[1], m[0]) >= limit && dot(q[1] - q[2], m[1]) >= limit
            && dot(q[2] - q[0], m[2]) >= limit) {
            float3 up {0.0f, 0.0f, 0.0f}, down {0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 3; ++k) {
                const float kk = dot(object - q[k], m[k]);
                up += (q[k] + m[k] * std::fmax(0.0f, -kk)) * c.weight[k];
                down += (q[k] - m[k] * std::fmax(0.0f, kk)) * c.weight[k];
            }
            point.frontPoint = transformPoint(M, up) + ng * eps;
            point.backPoint = transformPoint(M, down) - ng * eps;
            point.kind = ShadingPoint::ShadingSide;
        }
    }
    point.geometricNormal = ng;
    point.shadingNormal = ns;

    meshCornerUvs(*this, uv, c);

    if (tangents.size != 0) {
        // The texture lookups name their channel through their own bindings; the frame takes channel 0.
        const float4 t = cornerTangent(c, 0);
        const float3 tw = transformVector(M, float3 {t.x, t.y, t.z});
        if (dot(tw, tw) >= 1e-16f) {
            const float3 unitT = tw / length(tw);
            if (unitT.x != 0.0f || unitT.y != 0.0f || unitT.z != 0.0f)
                frame.setFromNormalTangent(ns, unitT, t.w);
            else
                frame.setFromNormal(ns);
            return front;
        }
        if (!(dot(tw, tw) >= 0.0f)) { // NaN tangent
            frame.setFromNormal(ns);
            return front;
        }
    }
    frame.setFromNormalTangent(ns, float3 {0.0f, 0.0f, 1.0f}, 1.0f);
    return front;
}

void Mesh::hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->hitPoint(out, hit, ray, instance);
    Surface::hitPoint(out, hit, ray, instance);
}

float3 Mesh::normalAt(const RTCRayHit& hit, const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->normalAt(hit, instance);
    const float3 n = smoothShading()
        ? interpolateCornerNormal(cornersOf(hit.hit.primID, {hit.hit.u, hit.hit.v}))
        : float3 {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z};
    return normalizeRefined(transposeVector(instance.inverseF, n));
}

void Mesh::hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const
{
    if (shapeSurface) return shapeSurface->hitUvs(out, element, direction, uv);
    if (element >= elementCount()) {
        for (auto& p : out.uv) p = float2 {0.0f, 0.0f};
        return;
    }
    interpolateCornerUvs(out, cornersOf(element, uv));
}

float4 Mesh::tangentAt(const RayHit& hit, const double transform[4][4], uint32_t uvChannel) const
{
    if (shapeSurface) return shapeSurface->tangentAt(hit, transform, uvChannel);
    if (tangents.size == 0 || hit.element >= elementCount()) return {0.0f, 0.0f, 1.0f, 1.0f};
    const float4 t = cornerTangent(cornersOf(hit.element, {hit.u, hit.v}), uvChannel);
    const double3 tw = transformVector(transform, double3 {t.x, t.y, t.z});
    const double len2 = dot(tw, tw);
    if (!(len2 >= 1e-16)) return {0.0f, 0.0f, 1.0f, 1.0f};
    const double3 u = tw / std::sqrt(len2);
    return {float(u.x), float(u.y), float(u.z), t.w};
}

} // namespace hv::didod
