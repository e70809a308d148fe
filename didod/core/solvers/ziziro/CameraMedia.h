#pragma once
// The participating media the camera sits in: one ray from the camera through the image centre walks
// across the scene; an instance whose surface the ray first meets from inside (or without facing
// information) contains the camera, and is recorded when its material is a participating medium.
// Instances are recorded at most once, in the order the ray meets them (innermost first).

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {
class Instance;
}

namespace hv::didod::ziziro::cpu {

// The walk stops after this many surfaces (a grazing hit or degenerate geometry would repeat forever).
constexpr uint32_t kCameraMediaMaxHits = 65536;

// What the walk asks of the scene.
class MediaScene {
public:
    virtual ~MediaScene() = default;
    // Closest hit of the ray (origin, direction) beyond 0: its distance and instance position.
    virtual bool intersect(float3 origin, float3 direction, float& t, uint32_t& instance) = 0;
    // The normal of the last hit turned against the ray into n (left alone without facing
    // information); true when the ray enters the surface there.
    virtual bool facingNormal(float3& n) = 0;
    // Whether the instance at this position has a participating-medium material.
    virtual bool isMedium(uint32_t instance) = 0;
};

// Empties media (keeping its storage), then records the instances of instanceCount that contain the
// ray's origin. A weight below 1e-6 (no usable ray), no instances or no memory for the marks leave it
// empty; a walk stopped at kCameraMediaMaxHits keeps what it found, with a warning.
void findCameraMedia(Vector<uint32_t, true>& media, MediaScene& scene, uint32_t instanceCount, float3 origin,
    float3 direction, float weight);

} // namespace hv::didod::ziziro::cpu
