#pragma once
// A light sample on an emitting shape as seen from a shading point, and the occlusion rays
// made from it.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/ShadingPoint.h"

struct RTCRayHit;

namespace hv::didod {

class Instance;

struct AreaSample {
    enum Flags : uint32_t {
        InMedium = 1,     // result: the shading point is in a medium
        ShapeSample = 2,  // set by the shapes' sampleArea and setFromDirection
        FrontAllowed = 8, // caller: the front side of the shading point may receive light
        BackAllowed = 16, // caller: the back side may receive light
        OnFront = 32,     // result: the sample lies on the front side
        AtInfinity = 64,  // caller: the sample is infinitely far
    };

    const Instance* light = nullptr; // the emitting instance (set by the caller)
    float3 position {};
    float3 lightNormal {};
    float3 direction {}; // unit, from the shading point towards the sample
    float2 uv {};
    float value = 0.0f;
    float geometricFactor = 0.0f; // -cos(light normal, direction) / distance^2
    float distance = 0.0f;
    uint32_t element = 0;
    uint32_t flags = 0;

    // A sample at a given light position Q with light normal N.
    bool setFromPoint(const ShadingPoint& p, uint32_t element, float3 q, float3 n, float2 uv, float value);
    // A sample given as a unit direction and a distance from the shading point's base point
    // (the front point when FrontAllowed is set, else the back point).
    bool setFromMeshPoint(
        const ShadingPoint& p, uint32_t element, float3 d, float3 n, float2 uv, float dist, float value);
    // A sample along a direction at a distance (image-based light).
    bool setFromDirection(
        const ShadingPoint& p, uint32_t element, float3 d, float3 n, float2 uv, float dist, float value);

    // The occlusion ray from the shading point towards the sample.
    void rayFrom(RTCRayHit& ray, const ShadingPoint& p) const;
    // An occlusion ray from point - epsilon * offsetDirection towards the sample; a sample
    // closer than 8 epsilon gets a far limit of 0 (never occluded).
    void shadowRayFrom(RTCRayHit& ray, float3 point, float3 offsetDirection, float epsilon) const;
};

} // namespace hv::didod
