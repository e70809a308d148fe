#pragma once
// The closed cylinder as a surface and light shape: an own kernel scene with one user geometry.
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/surfaces/Cylinder.h"

namespace hv::didod {

class CylinderSurface : public Surface, public Cylinder {
public:
    CylinderSurface() : Surface(OverridesBuildAccel) { }

    uint32_t elementCount() const override { return 1; }
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    void computeAreas(const Instance& instance) const override;
    bool samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint* footprint,
        bool reflects, bool transmits, float u0, float2 u1, double distance) const override;
    double pdfFrom(const Instance& instance, const Footprint* footprint, uint32_t element) const override;
    void buildAccel(RTCDevice device) override;
    void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const override;
    bool sideTest(const Instance& instance, bool reflects, bool transmits, float3 point,
        float3 direction) const override;

    // The "cylinder" node's change rule: when the radius or height differs, stores both, sets
    // localBounds from Cylinder::bounds and needsBuild; true on a change.
    bool setShape(float newRadius, float newHeight);
};

void cylinderBoundsCallback(const RTCBoundsFunctionArguments* args);
void cylinderIntersectCallback(const RTCIntersectFunctionNArguments* args);

} // namespace hv::didod
