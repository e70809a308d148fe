#pragma once
// A triangle mesh intersector for the ray-tracing tests and the tracing benchmark, built as
// the renderer builds its meshes (own scene, high quality, robust), until the surface
// classes bring the real mesh.
#include <cmath>
#include <cstdint>
#include <vector>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"

namespace testmesh {

using namespace hv::didod;

class TriangleMesh : public Surface {
public:
    explicit TriangleMesh(
        std::vector<float3> points = {}, std::vector<uint32_t> indices = {}, uint32_t moreOverrides = 0)
        : Surface(OverridesBuildAccel | moreOverrides), points(std::move(points)), indices(std::move(indices))
    {
        computeBounds();
    }

    void computeBounds()
    {
        if (points.empty()) return;
        for (int a = 0; a < 3; ++a) {
            localBounds[a] = 1e30f;
            localBounds[3 + a] = -1e30f;
        }
        for (const float3& p : points) {
            const float c[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                localBounds[a] = std::min(localBounds[a], c[a]);
                localBounds[3 + a] = std::max(localBounds[3 + a], c[a]);
            }
        }
    }

    uint32_t elementCount() const override { return static_cast<uint32_t>(indices.size() / 3); }
    void hitNormals(
        float3& g, float3& s, const Ray&, const RayHit& hit, const double inv[4][4]) const override
    {
        const float3 n {
            static_cast<float>(inv[0][0] * hit.Ng.x + inv[1][0] * hit.Ng.y + inv[2][0] * hit.Ng.z),
            static_cast<float>(inv[0][1] * hit.Ng.x + inv[1][1] * hit.Ng.y + inv[2][1] * hit.Ng.z),
            static_cast<float>(inv[0][2] * hit.Ng.x + inv[1][2] * hit.Ng.y + inv[2][2] * hit.Ng.z)};
        g = s = n / length(n);
    }
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& inst, bool wantUv) const override
    {
        const float* w = inst.inverseF;
        const float3 ng {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z};
        float3 n {w[0] * ng.x + w[4] * ng.y + w[8] * ng.z, w[1] * ng.x + w[5] * ng.y + w[9] * ng.z,
            w[2] * ng.x + w[6] * ng.y + w[10] * ng.z};
        n = n / length(n);
        const bool front = dot(n, float3 {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z}) <= 0.0f;
        out = front ? n : -n;
        if (wantUv)
            for (float2& c : uv.uv) c = float2 {hit.hit.u, hit.hit.v};
        return front;
    }
    bool surfacePoint(
        float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const override
    {
        return false;
    }

    void buildAccel(RTCDevice device) override
    {
        releaseGeometry();
        ++builds;
        accelScene = rtcNewScene(device);
        rtcSetSceneBuildQuality(accelScene, RTC_BUILD_QUALITY_HIGH);
        rtcSetSceneFlags(accelScene, RTC_SCENE_FLAG_ROBUST);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, paddedPoints(), 0,
            sizeof(float3), points.size());
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices.data(), 0,
            3 * sizeof(uint32_t), elementCount());
        rtcCommitGeometry(g);
        geometryId = rtcAttachGeometry(accelScene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(accelScene);
    }

    std::vector<float3> points;
    std::vector<uint32_t> indices;
    int builds = 0;

private:
    // The library reads vertex buffers 16 bytes at a time: one spare point at the end.
    const float3* paddedPoints()
    {
        padded = points;
        padded.push_back(float3 {0, 0, 0});
        return padded.data();
    }
    std::vector<float3> padded;
};

// One triangle in the plane z = 0 covering (0, 0), (1, 0), (0, 1).
inline TriangleMesh* oneTriangle() { return new TriangleMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}); }

// A sphere of radius about 1 tessellated into 2 x rings x segments triangles, displaced
// along its normal by amplitude x a smooth pattern.
inline TriangleMesh* displacedSphere(uint32_t rings, uint32_t segments, float amplitude)
{
    std::vector<float3> pts;
    std::vector<uint32_t> idx;
    pts.reserve((rings + 1) * (segments + 1));
    const double pi = 3.14159265358979323846;
    for (uint32_t r = 0; r <= rings; ++r) {
        const double theta = pi * r / rings;
        for (uint32_t s = 0; s <= segments; ++s) {
            const double phi = 2.0 * pi * s / segments;
            const double d = 1.0 + amplitude * std::sin(7.0 * theta) * std::cos(5.0 * phi);
            pts.push_back({static_cast<float>(d * std::sin(theta) * std::cos(phi)),
                static_cast<float>(d * std::sin(theta) * std::sin(phi)),
                static_cast<float>(d * std::cos(theta))});
        }
    }
    idx.reserve(6ull * rings * segments);
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t a = r * (segments + 1) + s, b = a + segments + 1;
            idx.insert(idx.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    return new TriangleMesh(std::move(pts), std::move(idx));
}

} // namespace testmesh
