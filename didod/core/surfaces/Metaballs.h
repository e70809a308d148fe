#pragma once
// Surfaces the legacy solver traces itself: metaballs (the level set 0.5 of a sum of ball fields
// s (1 - d^2 / R^2)^2) and the Steiner patch, which holds no shape data. Neither builds kernel
// geometry or serves as a light.
#include <cstdint>

#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

struct MetaBall {
    float3 centre {};
    float radius = 0.0f; // of influence
    float weight = 0.0f;
};

class Metaballs : public Surface {
public:
    static constexpr uint32_t kMaxCandidates = 256;

    uint32_t elementCount() const override { return static_cast<uint32_t>(balls.size); }
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool facingNormal(float3&, UvSet&, const RTCRayHit&, const Instance&, bool) const override
    {
        return false;
    }
    bool surfacePoint(
        float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const override
    {
        return false;
    }
    double areaPdf(uint32_t, const Instance&) const override { return 0.0; }
    void computeAreas(const Instance& instance) const override;

    // n balls: the array stays when owned with capacity n; false (empty list) without memory.
    bool resize(uint64_t n);
    // The nearest crossing of the level set inside (tMin, hit.t) by the candidate balls (at most
    // 256 are taken): t, the first active ball as element, (u, v) = (0, 0) and the outward unit
    // normal (the negated field gradient) in Ng.
    bool intersect(
        RayHit& hit, const Ray& ray, const uint32_t* candidates, uint32_t count, double tMin) const;
    // The field minus 0.5 at a point, and its gradient.
    double field(double3 p) const;
    double3 fieldGradient(double3 p) const;

    Vector<MetaBall> balls;
};

class SteinerPatch : public Surface {
public:
    uint32_t elementCount() const override { return 1; }
    void hitNormals(float3&, float3&, const Ray&, const RayHit&, const double[4][4]) const override { }
    bool facingNormal(float3&, UvSet&, const RTCRayHit&, const Instance&, bool) const override
    {
        return false;
    }
    bool surfacePoint(
        float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const override
    {
        return false;
    }
    double areaPdf(uint32_t, const Instance&) const override { return 0.0; }
    void computeAreas(const Instance& instance) const override;
};

} // namespace hv::didod
