#pragma once
// A rectangle of width x height centred in the plane z = 0 as a surface and light shape; near a
// receiving point it is sampled by solid angle (spherical rectangles), farther away by area.
#include "didod/core/geometry/Plane.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/EmitterRecord.h"

namespace hv::didod {

class QuadSurface : public Surface, public Plane {
public:
    QuadSurface() : Surface(OverridesBuildAccel)
    {
        shapeFlag = true;
        coneTest = true;
    }

    uint32_t elementCount() const override { return 1; }
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const override;
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    void computeAreas(const Instance& instance) const override;
    bool samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint* footprint,
        bool reflects, bool transmits, float u0, float2 u1, double distance) const override;
    double pdfFrom(const Instance& instance, const Footprint* footprint, uint32_t element) const override;
    bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const override;
    bool sampleAreaPdf(LightHit& hit) const override;
    void buildAccel(RTCDevice device) override;
    void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const override;
    bool sideTest(const Instance& instance, bool reflects, bool transmits, float3 point,
        float3 direction) const override;
    bool facesPoint(const Instance& instance, float3 point) const override;
    bool sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const override;
    bool footprintTest(Footprint& out, const Instance& instance, float3 point, float cosine) const override;
    void prepareLightShape(const Instance& instance) const override;

    // The "plane" node's change rule: each size raised to at least 0.001; when either differs,
    // stores both, sets localBounds (-W/2, -H/2, -0)...(W/2, H/2, 0) and needsBuild.
    bool setSize(float sizeX, float sizeY);
    // A receiving point is near when its squared distance to the centre is below 32 x the area.
    static bool isNear(const LightShapeData& data, float3 p);
};

} // namespace hv::didod
