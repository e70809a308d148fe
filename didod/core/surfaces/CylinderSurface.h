#pragma once
// The closed cylinder as a surface and light shape: an own kernel scene with one user geometry.
#include "didod/core/surfaces/AnalyticSurface.h"
#include "didod/core/surfaces/Cylinder.h"

namespace hv::didod {

void cylinderIntersectCallback(const RTCIntersectFunctionNArguments* args);

class CylinderSurface
    : public AnalyticSurface<Cylinder, shapeBoundsCallback<Cylinder>, cylinderIntersectCallback> {
public:
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    void computeAreas(const Instance& instance) const override;

    // The "cylinder" node's change rule: when the radius or height differs, stores both, sets
    // localBounds from Cylinder::bounds and needsBuild; true on a change.
    bool setShape(float newRadius, float newHeight);
};

} // namespace hv::didod
