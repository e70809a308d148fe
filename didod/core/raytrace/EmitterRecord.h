#pragma once
// The render scene's record of one emitting instance, pointed to by the instance's
// lightRecord. The light-shape operations of the intersectors write and read its area
// fields; the render-scene build fills the rest.
#include <cstdint>

#include "didod/core/base/Vector.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class Instance;
class Material;

// World-space data of a light shape: a cache whose layout each shape defines, the total
// area and its inverse (0 when the area or its inverse is below 1e-24).
struct LightShapeData {
    float cache[512] = {};
    float totalArea = 0.0f;
    float inverseTotalArea = 0.0f;
};

struct EmitterRecord {
    // Bit of guideFlags: the legacy solver learns an emission guide for the emitter (distant
    // emitters, whose light paths start on the scene's bounding disk).
    static constexpr uint8_t kGuided = 1;

    Instance* instance = nullptr;
    Material* material = nullptr; // the instance's emitter
    float sceneRadius = 0.0f;
    uint32_t directionalIndex = 0;
    int32_t recordIndex = -1;
    int32_t liveLightGroup = -1;
    int32_t directional = 0;
    LightShapeData lightShape;
    float sphereArea = 0.0f;
    float inverseSphereArea = 0.0f;
    Vector<float> elementValues; // world area of every element
    uint8_t guideFlags = 0;
    int32_t guideIndex = -1; // index among the guided emitters, -1 without a guide
};

// The render scene's emitters and bounds: the sampled and unsampled emitter records, the boxes
// of all geometry and of the geometry without emitters (empty: min +max float, max -max float),
// the bounding sphere, the live-light group count and the SDK scene the live lights are read from.
struct LightSet {
    Vector<EmitterRecord*> spare; // no operation fills it
    Vector<EmitterRecord> sampled;
    Vector<EmitterRecord> unsampled;
    float bounds[6]
        = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float boundsWithoutEmitters[6]
        = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    double sphereCentre[3] = {0.0, 0.0, 0.0};
    double sphereRadius = 0.0;
    double inverseSphereRadius = 0.0;
    // Scale from the bounding disk's plane to the unit disk of emission guides: 1 / sphereRadius.
    double guideScale = 0.0;
    uint32_t liveLightGroupCount = 0;
    hv::didod_sdk::Scene sdkScene;
    bool hasNormalisedEmitter = false; // some sampled emitter has normalised emission
};

} // namespace hv::didod
