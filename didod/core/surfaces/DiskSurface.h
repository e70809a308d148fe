#pragma once
// A disk of a radius in the plane z = 0 as a surface and light shape. A point (x, y, 0) has the
// surface coordinates (0.5 + x / 2r, 0.5 - y / 2r).
#include "didod/core/raytrace/Intersector.h"

namespace hv::didod {

struct Disk {
    float radius = 0.0f;
};

class DiskSurface : public Surface, public Disk {
public:
    DiskSurface() : Surface(OverridesBuildAccel) { coneTest = true; }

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

    // The "disk" node's change rule: stores the radius, localBounds (-r, -r, 0)...(r, r, 0) and
    // needsBuild when it differs; true on a change.
    bool setRadius(float r);
    // The double-precision test (|dir z| < 1e-16 misses; inside (tMin, hit.t) and the disk's circle).
    bool intersect(RayHit& hit, const Ray& ray, double tMin) const;
    // The corners of the bounding square: (-r, -r, -0), (r, -r, 0), (-r, r, 0), (r, r, 0).
    void corners(float out[12]) const;
};

void diskBoundsCallback(const RTCBoundsFunctionArguments* args);
void diskIntersectCallback(const RTCIntersectFunctionNArguments* args);

// What the disk and the regular polygon share: the disk-like hit evaluation in a plane of radius r
// and the culling test of a sphere of radius r around the centre against a receiving plane.
bool planarFacing(float3& out, const RTCRayHit& hit, const Instance& instance);
bool planarSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, float r);
bool planarSideTest(
    const Instance& instance, float r, bool reflects, bool transmits, float3 point, float3 normal);
// The disk-like kernel test of a radius: t inside (tnear, tfar), x^2 + y^2 <= r^2.
bool planarDiskHit(float& t, float2& xy, float3 origin, float3 direction, float tnear, float tfar, float r);

} // namespace hv::didod
