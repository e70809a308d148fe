#pragma once
// A disk of a radius in the plane z = 0 as a surface and light shape. A point (x, y, 0) has the
// surface coordinates (0.5 + x / 2r, 0.5 - y / 2r).
#include "didod/core/surfaces/RoundLightShape.h"

namespace hv::didod {

struct Disk {
    float radius = 0.0f;
};

class DiskSurface : public RoundLightShape<DiskSurface>, public Disk {
public:
    DiskSurface() { coneTest = true; }

    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const override;
    void buildAccel(RTCDevice device) override;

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

} // namespace hv::didod
