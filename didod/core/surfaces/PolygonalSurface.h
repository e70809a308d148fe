#pragma once
// A regular polygon of n corners on a circle of radius R in the plane z = 0 (corner k at angle
// k x 2 pi / n) as a light shape; below three corners it is a disk of radius R.
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

class PolygonalSurface : public Surface {
public:
    PolygonalSurface() : Surface(OverridesBuildAccel) { }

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
    void prepareLightShape(const Instance& instance) const override;

    // The "polygon" node's values: sides, radius and the sector angle (0 below three sides); sets
    // localBounds (-R, -R, 0)...(R, R, 0) and needsBuild when they change; true on a change.
    bool setShape(uint32_t sideCount, float r);
    // A point uniform over the polygon from three numbers (a sector, then a point in its triangle),
    // or over the disk below three sides; the surface coordinates as sampleArea stores them.
    float3 objectSample(float2& uv, float u0, float2 u) const;

    float radius = 0.0f;
    float sectorAngle = 0.0f;
    uint32_t sides = 0;
};

void polygonBoundsCallback(const RTCBoundsFunctionArguments* args);
void polygonIntersectCallback(const RTCIntersectFunctionNArguments* args);

} // namespace hv::didod
