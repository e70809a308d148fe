#pragma once
// Light shapes without area that rays never hit: a point (light in every direction), an oriented
// point (light into the half space of its local +z) and a direction (light from infinitely far
// along its local z). Their densities are 1.
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

// What the three share.
class DeltaSurface : public Surface {
public:
    uint32_t elementCount() const override { return 1; }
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
    double areaPdf(uint32_t, const Instance&) const override { return 1.0; }
    void computeAreas(const Instance& instance) const override;
    double pdfFrom(const Instance&, const Footprint*, uint32_t) const override { return 1.0; }
    bool isPointShape() const override { return true; }
    // The direction's spherical coordinates in every channel.
    void hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const override;

protected:
    DeltaSurface() : Surface(OverridesNone, true) { }
};

class PointSurface : public DeltaSurface {
public:
    PointSurface() { shapeFlag = true; }

    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    bool samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint* footprint,
        bool reflects, bool transmits, float u0, float2 u1, double distance) const override;
    bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const override;
    bool sampleAreaPdf(LightHit& hit) const override;
    bool sideTest(const Instance& instance, bool reflects, bool transmits, float3 point,
        float3 direction) const override;
    bool sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const override;
};

class PointOrientedSurface : public DeltaSurface {
public:
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    bool samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint* footprint,
        bool reflects, bool transmits, float u0, float2 u1, double distance) const override;
    bool sideTest(const Instance& instance, bool reflects, bool transmits, float3 point,
        float3 direction) const override;
    bool facesPoint(const Instance& instance, float3 point) const override;
    bool sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const override;
    bool footprintTest(Footprint& out, const Instance& instance, float3 point, float cosine) const override;
};

class VectorSurface : public DeltaSurface {
public:
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    bool samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint* footprint,
        bool reflects, bool transmits, float u0, float2 u1, double distance) const override;
};

} // namespace hv::didod
