#pragma once
// Single quadratic strands: a hair (a tube of a radius) and a ribbon (a band facing the ray),
// B(s) = (1 - s)^2 P0 + 2 s (1 - s) P1 + s^2 P2. Only the legacy solver hits them.
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

// What the two strands share: no kernel geometry, no light sampling, the legacy normals.
class StrandSurface : public Surface {
public:
    uint32_t elementCount() const override { return 1; }
    bool facingNormal(float3&, UvSet&, const RTCRayHit&, const Instance&, bool) const override
    {
        return false;
    }
    bool surfacePoint(
        float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const override
    {
        return false;
    }

    // B(s) and B'(s) in object space.
    float3 point(float s) const;
    float3 derivative(float s) const;

    float strandPoints[9] = {}; // P0, P1, P2
};

class Hair : public StrandSurface {
public:
    // normalise(H - A): H the hit point, A the strand point B(u) placed by the inverse of the given
    // (world-to-object) matrix; not turned towards the ray.
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;

    float strandRadius = 0.0f; // at P0
};

class Ribbon : public StrandSurface {
public:
    // normalise((A - H) x T), T the placed unit tangent B'(u).
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    double areaPdf(uint32_t, const Instance&) const override { return 0.0; }
};

} // namespace hv::didod
