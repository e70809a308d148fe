#pragma once
// The render material: the base of every material and emitter of the render scene.
//
// A material is read from its node (readParams), prepared once per render (prepare) and per
// hit sets up a block of hitDataSize() bytes (setupHit) that its sampling and evaluation read.
// Directions are unit vectors in the hit's local frame (z along the shading normal) pointing
// away from the surface; the given direction points towards the previous vertex. Both
// precisions share one body: the single-precision members of the base forward to the double
// ones, and a class overrides them only where it has a faster form giving the same values.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/scattering/Bsdf.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

struct MaterialHit;

// The node's input of that name, or an empty handle (quietly) when the node has none.
hv::didod_sdk::Input optionalInput(const hv::didod_sdk::Node& node, const char* name);
// The node's output of that name, or an empty handle when the node has none.
hv::didod_sdk::Output optionalOutput(const hv::didod_sdk::Node& node, const char* name);
// The node an input refers to (connected or set); empty for an empty handle or no node.
hv::didod_sdk::Node inputNode(const hv::didod_sdk::Input& input);
// A reflectance-like colour's 8 values at the hit's wavelengths, each in [0, 1]; without a
// wavelength set every value is the colour's grey level.
void reflectanceValues(float out[8], float3 rgb, const MaterialHit& hit);
// The sample of an undeflected pass-through (the given direction turned over, weight 1,
// smoothness -1; density 1 for the discrete choice).
void passThroughSample(LobeSample& out, double3 given);

// The medium behind a surface as a media-stack entry receives it.
struct MediumRecord {
    float sigmaT[8] = {};
    float sigmaS[8] = {};
    float anisotropy = 0;
    int32_t priority = INT32_MAX;
    const class Material* material = nullptr;
};

class Material {
public:
    static constexpr int32_t kNoPriority = INT32_MAX;
    // Priorities at or above this count as none.
    static constexpr int32_t kPriorityLimit = 90000000;

    // Which sides of the surface scatter light.
    struct Sides {
        bool reflects = true;
        bool transmits = false;
        bool thinTransmitter = false;
    };

    // An empty node reads nothing and leaves the defaults (identification colour 0, 0, 0, 1).
    explicit Material(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    virtual ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Reads the common inputs ("opacity", "priority", "id", "normal"); sets `changed`.
    virtual bool readParams(const hv::didod_sdk::Node& node);
    // Caches the constant inputs before rendering.
    virtual void prepare() { }

    // Bytes of per-hit data setupHit fills (32-byte aligned by the caller).
    virtual int hitDataSize() const { return 0; }
    // Per-hit set-up; false when the hit is not shaded.
    virtual bool setupHit(void* data, MaterialHit& hit) const;
    // Optional component preparation before the lobes are sampled; the default does nothing.
    virtual void prepareLobes(void* data, MaterialHit& hit) const;
    // Samples a new direction for the given one; false when no direction is produced.
    virtual bool sample(LobeSample& out, const void* data, double3 given, double2 u) const;
    virtual bool sampleF(LobeSampleF& out, const void* data, float3 given, float2 u) const;
    // Weights (f cos / pdf, as the lobes give them) and densities of a pair of directions; pdf 0
    // when the pair does not scatter.
    virtual void evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const;
    virtual void evaluateF(LobeValueF& out, const void* data, float3 dirNew, float3 given) const;
    // Directional albedo of the hit (8 values); false when the material has none.
    virtual bool albedo(float out[8], const void* data, double3 given) const;
    // Emitted radiance toward a direction (8 values; zero for a material that does not emit).
    virtual void evalEmission(float out[8], const void* data, double3 dir) const;
    // The roughness of the hit that the spread of its light samples (1 - roughness) follows; the
    // constant `roughness` unless the material's roughness varies over the surface.
    virtual float hitRoughness(const void* /*data*/) const { return roughness; }
    // The factor of a hit seen through an interface entry.
    virtual float interfaceFactor(const void* /*data*/) const { return 1.0f; }
    // Fills the medium behind the surface; false when the material opens no medium.
    virtual bool setupMedium(MediumRecord& out, const void* data) const;
    // Transmission of a shadow ray through the surface (8 values) from the shadow opacity,
    // and the medium beyond it when there is one (false otherwise).
    virtual bool shadowTransmission(float out[8], MediumRecord* beyond, const void* data, double3 dir) const;
    virtual bool isParticipatingMedium() const { return false; }

    bool hasPriority() const { return priority < kPriorityLimit; }

    hv::didod_sdk::Node node;      // the node the material was read from
    hv::didod_sdk::Node smartNode; // the smart node it stands for; picking reports it when set
    hv::didod_sdk::Node bevelNode;
    hv::didod_sdk::Input opacityInput;
    hv::didod_sdk::Input normalInput;
    hv::didod_sdk::Node normalMapNode; // the node behind normalInput; names the UV channel of its frame

    int32_t materialIndex = -1; // position in the render scene's material list
    int32_t priority = kNoPriority;
    float opacity = 1.0f;
    float idColor[4] = {0, 0, 0, 1};
    float roughness = 1.0f; // 1 diffuse, 0 a mirror; photon gathering reads 1 - roughness (isRoughMaterial)
    float bevelRadius = 0.0f;
    uint32_t bevelSamples = 0;
    bool bevelSameObject = false;
    bool changed = false;
    Sides sides;

    // Named flags.
    bool unowned = false;                    // the render scene does not delete the material
    bool emitter = false;                    // an Emitter; camera paths end there
    bool opensNoVolume = false;              // entering it starts no interior
    bool shadowPassThrough = false;          // shadow rays pass through
    bool continueAfterDeclinedSetup = false; // a declined set-up continues the ray
    bool interfaceOverride = false;
    bool spreadBlend = false;
    bool spreadWindowMis = false;
    bool updatesInterfaceRecord = false; // light-sample rays update the interface record
    // An input of the node, of its child inputs or of a node they hold is connected, so the hit's
    // evaluation context (its UVs, position and frame) is read.
    bool readsContext = false;
    float spreadBlendValues[2] = {0, 0};

    bool isEmitter() const { return emitter; }
};

} // namespace hv::didod
