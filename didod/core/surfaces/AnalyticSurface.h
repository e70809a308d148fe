#pragma once
// The pattern of the single analytic shapes (sphere, cylinder, bevelled box): a surface that is
// its own shape record, one element, an own kernel scene with one user geometry over that record,
// the kernel's object normal as the facing normal and the kernel's (u, v) in every UV channel.
// Sampling from a receiving point keeps the intersector's area sampling.
#include "didod/core/surfaces/ShapePoint.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

template <class Shape, RTCBoundsFunction Bounds, RTCIntersectFunctionN Intersect>
class AnalyticSurface : public Surface, public Shape {
public:
    AnalyticSurface() : Surface(OverridesBuildAccel) { }

    uint32_t elementCount() const override { return 1; }
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override
    {
        return facingHitNormal(out, uv, hit, instance, wantUv);
    }
    void hitUvs(UvSet& out, uint32_t, float3, float2 uv) const override { copyHitUv(out, uv); }
    void buildAccel(RTCDevice device) override
    {
        buildUserGeometry(*this, device, 1, static_cast<Shape*>(this), Bounds, Intersect);
    }
};

// The bounds callback of a shape record with bounds(lo, hi).
template <class Shape>
void shapeBoundsCallback(const RTCBoundsFunctionArguments* args)
{
    const Shape& shape = *static_cast<const Shape*>(args->geometryUserPtr);
    float3 lo, hi;
    shape.bounds(lo, hi);
    setUserBounds(args->bounds_o, lo, hi);
}

} // namespace hv::didod
