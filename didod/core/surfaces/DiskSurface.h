#pragma once
// A disk of a radius in the plane z = 0, in the least form the environment gathering needs
// (the sun's light shape); the surfaces complete it.
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

class DiskSurface : public Surface {
public:
    uint32_t elementCount() const override { return 1; }
    void hitNormals(
        float3& geometric, float3& shading, const Ray&, const RayHit&, const double[4][4]) const override
    {
        geometric = shading = float3 {0.0f, 0.0f, 1.0f};
    }
    bool facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const override
    {
        out = float3 {0.0f, 0.0f, 1.0f};
        return true;
    }
    bool surfacePoint(
        float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const override
    {
        return false;
    }

    float radius = 0.0f;
};

} // namespace hv::didod
