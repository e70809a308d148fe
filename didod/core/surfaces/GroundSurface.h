#pragma once
// The infinite ground plane z = height in the least form the ray queries need: it has no
// scene of its own (the space partition tests it analytically). The surfaces complete it.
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
    bool facingNormal(float3& out, UvSet&, const RTCRayHit& hit, const Instance&, bool) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;

    float height = 0.0f;
    float repeatX = 1.0f;
    float repeatY = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float sinTheta = 0.0f;
    float cosTheta = 1.0f;
};

} // namespace hv::didod
