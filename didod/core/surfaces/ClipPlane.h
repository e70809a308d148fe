#pragma once
// A clip plane of the render scene, refreshed from its node: it cuts the scene's geometry and,
// when opaque, blocks the light behind it. It is an intersector that builds no geometry.
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

// It reports one element, writes no normal, fills no hit and never samples.
class ClipPlane : public Surface {
public:
    ClipPlane() : Surface(OverridesNone, true) { }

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

    // Re-reads the node when it is not the one seen last or reports a change: its "opaque"
    // input, then the plane is valid and true is returned; otherwise the valid flag.
    bool update(const hv::didod_sdk::Node& node);

    hv::didod_sdk::Node lastNode; // the node seen last
    bool opaque = false;
};

} // namespace hv::didod
