#pragma once
// The infinite ground plane z = height. It has no scene of its own: the space partition tests it
// analytically and hands the plane coordinates (x, y) of a hit in the kernel's (u, v).
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

class GroundSurface : public Surface {
public:
    GroundSurface() : Surface(OverridesNone, true) { }

    uint32_t elementCount() const override { return 1; }
    void hitNormals(
        float3& geometric, float3& shading, const Ray&, const RayHit&, const double[4][4]) const override
    {
        geometric = shading = float3 {0.0f, 0.0f, 1.0f};
    }
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance&, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const override;
    double areaPdf(uint32_t, const Instance&) const override { return 0.0; }
    void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const override;

    // The double-precision test: false for |direction z| < 1e-6 and outside (tMin, hit.t); on a hit
    // t, (u, v) = the plane point's (x, y) and element 0.
    bool intersect(RayHit& hit, const Ray& ray, double tMin) const;
    // The ground texture coordinates of a plane point: repeat, offset, v flipped, rotation.
    float2 groundUv(float2 planePoint) const;

    float height = 0.0f;
    float repeatX = 1.0f;
    float repeatY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float sinTheta = 0.0f;
    float cosTheta = 1.0f;
};

} // namespace hv::didod
