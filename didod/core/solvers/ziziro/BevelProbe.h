#pragma once
// Rounded edges: probe rays shot around a shading point bend its shading normal towards the normals
// of surfaces within the bevel radius R. A probe starts on the sphere of radius R around the point
// and runs through a point of the disk of radius R perpendicular to it (twice that far); hits within R
// add their normal with weight 1 - (d^2 / R^2)^4, misses that cross the tangent plane within R add an
// open direction.

#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod::ziziro::cpu {

struct BevelAccumulator {
    float3 normalSum {0, 0, 0};
    float3 openSum {0, 0, 0};
    uint8_t remaining = 0, total = 0, open = 0;

    void start(uint32_t samples);
};

struct BevelProbeRay {
    float3 origin;
    float3 direction; // not normalised; the probe's far distance is 2.0
};

// The probe for the four draws u1 to u4 around p.
BevelProbeRay bevelProbeRay(float3 p, float radius, float u1, float u2, float u3, float u4);

// A probe hit on a surface that bevels with this one: the hit point and its shading normal; n the
// shading normal at p, rayDir the main ray's direction.
void bevelHit(BevelAccumulator& acc, float3 p, float3 n, float3 rayDir, float radius, float3 hitPoint,
    float3 hitNormal);
// A probe that hit nothing.
void bevelMiss(
    BevelAccumulator& acc, float3 p, float3 n, float3 rayDir, float radius, BevelProbeRay const& probe);
// The bent normal once every probe is in: n when the probes found nothing.
float3 bevelNormal(BevelAccumulator const& acc, float3 n);

} // namespace hv::didod::ziziro::cpu
