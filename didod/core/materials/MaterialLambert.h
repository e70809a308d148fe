#pragma once
// The Lambert material (node kind "lambert", input "reflectance") and the built-in materials
// of the render scene: the camera aperture, the boolean (cutting) material and the shadow
// catcher.
#include "didod/core/materials/Material.h"
#include "didod/core/scattering/LobeInputs.h"

namespace hv::didod {

class MaterialLambert : public Material {
public:
    struct HitData {
        float reflectance[8];
    };

    // defaultReflectance is the constant reflectance whenever the node's "reflectance" gives
    // none (an empty node, or a node without that input); it is kept for every re-read.
    explicit MaterialLambert(const hv::didod_sdk::Node& node = hv::didod_sdk::Node(),
        float3 defaultReflectance = {0.5f, 0.5f, 0.5f});
    ~MaterialLambert() override;

    bool readParams(const hv::didod_sdk::Node& node) override;
    int hitDataSize() const override { return int(sizeof(HitData)); }
    bool setupHit(void* data, MaterialHit& hit) const override;
    bool sample(LobeSample& out, const void* data, double3 given, double2 u) const override;
    // The double forms' values, rounded, without their records.
    bool sampleF(LobeSampleF& out, const void* data, float3 given, float2 u) const override;
    void evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const override;
    void evaluateF(LobeValueF& out, const void* data, float3 dirNew, float3 given) const override;
    bool albedo(float out[8], const void* data, double3 given) const override;

    float3 defaultReflectance;
    float3 reflectanceRgb;             // the constant reflectance (in [0, 1])
    hv::didod_sdk::Input reflectance;  // kept while connected
    ReflectanceCurve reflectanceCurve; // of a spectral node behind "reflectance"
};

// The camera aperture: a surface that neither scatters nor opens a volume; every per-hit
// operation does nothing.
class MaterialAperture final : public Material {
public:
    MaterialAperture();
    bool setupHit(void*, MaterialHit&) const override { return false; }
    bool sample(LobeSample&, const void*, double3, double2) const override { return false; }
    void evaluate(LobeValue& out, const void*, double3, double3) const override { out = LobeValue(); }
};

// The boolean (cutting) material: rays pass through it unchanged.
class MaterialBoolean final : public Material {
public:
    explicit MaterialBoolean(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    bool sample(LobeSample& out, const void* data, double3 given, double2 u) const override;
};

// The shadow catcher: a white diffuse receiver that shadow rays do not pass.
class MaterialShadow final : public MaterialLambert {
public:
    MaterialShadow();
};

} // namespace hv::didod
