#pragma once
// The environments: the base, the colour dome, the analytic sky and the image dome, with the
// directional-light record each environment keeps of its sun.
//
// Directions are world directions (z up); `radiance` answers the environment's radiance for a
// ray kind and, for screen-projected backgrounds, the film position. The base's answers are
// the defaults: no preparation, no importance map, an untracked pdf (-1) and no sun record.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/lights/Emitter.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class Instance;
class Scene;
class Environment;

// The sun (or a directional light) an environment lights with: colour, unit direction toward
// the light and the cosine of the cone of its angular size.
struct DirectionalLightRecord {
    float color[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float cosAngle = 1;
    float angularSize = 0;
    bool valid = false;

    // Fills the environment's record from a directional emitter instance; null empties it.
    static void init(Environment& environment, const Instance* instance);
};

class Environment {
public:
    // The kind of ray asking (variant 0 background, 1 illumination, 2 reflection, 3 refraction).
    enum RayKind : uint8_t { Background = 0, Illumination = 1, Reflection = 2, Refraction = 3 };

    Environment() = default;
    virtual ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    virtual void prepareForScene(Scene& /*scene*/) { }
    // The sampling grid of the environment; null when it has none.
    virtual const class EnvironmentMap* importanceMap() const { return nullptr; }
    // Solid-angle density of the environment's own sampling for a direction and its cell;
    // -1 when the environment does not sample itself.
    virtual float pdf(double3 /*dir*/, int32_t /*cell*/) const { return -1.0f; }
    // Whether a direction this environment shows has the density `other` samples it with: the same
    // environment, or one drawing from the same distribution.
    virtual bool samplesAs(const Environment& other) const { return this == &other; }
    // The environment's own sun; false when it has none.
    virtual bool sunRecord(DirectionalLightRecord& /*out*/) const { return false; }
    // Radiance toward the direction (8 values) for the wavelength set; the answer is the cell
    // of the sampling grid hit, -1 when none.
    virtual int32_t radiance(
        float out[8], const WavelengthSet* set, uint8_t rayKind, double3 dir, float2 filmPos) const;

    hv::didod_sdk::Node node;     // the node the environment was read from (possibly null)
    hv::didod_sdk::Node slotNode; // the SDK node of its slot
    DirectionalLightRecord directionalLight;
    int32_t liveLightGroup = -1;
};

// The intensity a dome renders with: its node's "intensity" (1 without one), 0 for a negative one
// or one that is not a number, and at most the definitions' maximum (1e11). A brighter value that a scene
// file kept (up to infinity) renders as that maximum, already far past white: the solvers' float
// sums of one near the float range overflow to infinity, which their guards drop as black.
double domeIntensity(const hv::didod_sdk::Node& dome);

// A uniform dome: "color" x "intensity" (an empty node gives white of intensity 1).
class ColorDome : public Environment {
public:
    bool readParams(const hv::didod_sdk::Node& node);
    int32_t radiance(
        float out[8], const WavelengthSet* set, uint8_t rayKind, double3 dir, float2 filmPos) const override;

    float3 color {1, 1, 1};
    double intensity = 1;
};

} // namespace hv::didod

namespace hv::didod {

struct Ray;
struct RayHit;

// The light shapes a ray can reach at infinity for one environment variant: each role's sun
// disk (the variant's own slot).
struct LightShapeList {
    struct Shape {
        const Instance* instance = nullptr;
        uint32_t instancePosition = UINT32_MAX;
        double3 direction {0, 0, 1}; // unit, towards the light
        double cosHalf = 1;          // cosine of half the angular size
    };
    static constexpr uint32_t kMaxShapes = 4;
    Shape shapes[kMaxShapes];
    uint32_t count = 0;

    // The list of an environment variant (0 to 3): the sun disk of that role, when placed.
    void build(const Scene& scene, unsigned variant);
};

// Tests a ray against the light shapes: on a hit sets the distance (infinite), the primitive
// (0) and the instance position of the hit record and answers true.
bool intersectLightShapes(const LightShapeList& list, const Ray& ray, RayHit& hit);
bool intersectLightShapesF(const LightShapeList& list, float3 origin, float3 direction, RayHit& hit);

} // namespace hv::didod
