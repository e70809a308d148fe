#pragma once
// A regular polygon of n corners on a circle of radius R in the plane z = 0 (corner k at angle
// k x 2 pi / n) as a light shape; below three corners it is a disk of radius R.
#include "didod/core/surfaces/RoundLightShape.h"

namespace hv::didod {

class PolygonalSurface : public RoundLightShape<PolygonalSurface> {
public:
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const override;
    void buildAccel(RTCDevice device) override;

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
