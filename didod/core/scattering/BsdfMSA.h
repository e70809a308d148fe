#pragma once
// The multiple-scattering microfacet lobe: a GGX distribution with a Fresnel term for dielectrics (with
// or without dispersion), conductors from a reflectance colour or complex-IOR data, thin films, coats
// of fixed IOR, an interior medium behind refracting surfaces, and energy compensation for the light
// real microfacets scatter more than once.
//
// Directions are unit vectors in the lobe's local frame (z along the shading normal). The functions
// with a known microfacet normal expect directions already rotated into the anisotropy frame; the
// others rotate by the hit's rotation themselves. Weights are value x cosine / density per wavelength.

#include <cstdint>
#include <utility>

#include "didod/core/scattering/Bsdf.h"
#include "didod/core/scattering/MediumParams.h"
#include "didod/core/scattering/Microfacet.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class RandomManager;

// The lobe's per-hit block.
struct LobeHitData : LobeHitHeader {
    float const* extinction = nullptr; // the conductor's extinction values; null when refracting
    float iorValues[8] = {};
    float extinctionValues[8] = {};
    float roughness[2] = {};
    float smoothness = 0; // 1 - 0.99 max roughness
    float rotation = 0;   // of the anisotropy frame, radians
    float filmThickness = 0;
    float filmIor = 0;
    uint8_t wavelengthIndex = 0;
    uint8_t diffuseFallback = 0; // the lobe acts as a Lambert lobe with the colour in iorValues
    float bodyColor[8] = {};     // transmittance colour or medium attenuation; 1 when unavailable
    float mediumColor[8] = {};   // scattering coefficients of the interior medium
};

class BsdfMSA final : public Bsdf {
public:
    // Results of splitWithNormal.
    enum SplitResult : int {
        BothValid = 0,
        RefractionOnly = 1,
        ReflectionOnly = 2,
        NeitherValid = 3,
        MirrorBelow = 4,
        FacingAway = 5
    };

    MicrofacetGGX microfacet;
    MediumParams medium;
    float smoothnessMin = 0;
    float smoothnessMax = 1;
    float coatIor = 0;
    uint8_t multiScattering = 0;

    // Fills the lobe from a node for the material's role: 0 coat over a base with a depth, 1 coat over
    // any other base, 2 front of a sheet, 3 body of a conductor, dielectric or complex material, 4 back
    // of a sheet.
    void readParams(hv::didod_sdk::Node const& node, unsigned role);

    bool reflects() const override { return true; }
    bool transmits() const override { return microfacet.transmitting != 0; }
    bool isInterface() const override { return microfacet.transmitting && coatIor == 0; }
    bool isCoating() const override { return coatIor > 0; }
    float minSmoothness() const override { return smoothnessMin; }
    float maxSmoothness() const override { return smoothnessMax; }
    bool hasTexturedReflectance() const override;
    int prepare() override
    {
        microfacet.prepare();
        return int(sizeof(LobeHitData));
    }
    void setupHit(void* data, MaterialHit& hit, float const* incidentIor, float const* otherIor,
        int wavelengthIndex, bool wantMedium) const override;

    // ---- Fresnel of a hit ----
    void hitFresnel(float out[8], LobeHitData const& data, float cosine) const;
    void hitFresnelF(float out[8], LobeHitData const& data, bool fromIncidentSide, float cosine) const;

    // ---- Evaluation (double precision) ----
    void eval(LobeValue& value, double3 newDir, double3 givenDir, LobeHitData const& data, bool radiance,
        float reflectProbability, bool cosineWeighted) const;
    bool evalReflection(LobeValue& value, float fresnel[8], double3 newDir, double3 givenDir,
        LobeHitData const& data, bool radiance, bool cosineWeighted) const;
    bool evalTransmission(LobeValue& value, float fresnel[8], double3 newDir, double3 givenDir,
        LobeHitData const& data, bool radiance) const;
    bool evalReflectionWithNormal(LobeValue& value, float const fresnel[8], double3 newDir, double3 givenDir,
        double3 normal, LobeHitData const& data, bool radiance, bool cosineWeighted) const;
    bool evalTransmissionWithNormal(LobeValue& value, float const fresnel[8], double3 newDir,
        double3 givenDir, double3 normal, LobeHitData const& data, bool radiance) const;
    static bool fillReflection(LobeValue& value, float const fresnel[8], double3 newDir, double3 givenDir,
        double3 normal, float const roughness[2]);
    static bool fillTransmission(LobeValue& value, float const fresnel[8], double3 newDir, double3 givenDir,
        double3 normal, float etaI, float etaT, float const roughness[2], bool radiance);

    // ---- Sampling (double precision) ----
    // A visible normal in up to eight attempts (the first with firstPair, then pairs from the source);
    // givenDir . normal, or 0 after eight rejections.
    double sampleNormal(double3& normal, int& tries, RandomManager& source, double3 givenDir,
        LobeHitData const& data, float2 firstPair) const;
    double sampleNormalWithRetries(
        double3& normal, int& tries, double3 givenDir, LobeHitData const& data, float2 const pairs[8]) const;
    // Reflect or refract about a known normal; (valid, 1 / selection probability). A negative
    // reflectProbability asks for the automatic selection.
    std::pair<bool, double> scatterWithNormal(LobeSample& sample, float const fresnel[8], double3 givenDir,
        double3 normal, LobeHitData const& data, double choice, float reflectProbability, bool radiance,
        bool cosineWeighted) const;
    std::pair<bool, double> sample(LobeSample& sample, float fresnel[8], RandomManager& source,
        LobeHitData const& data, double3 givenDir, float u1, float u2, bool radiance,
        bool cosineWeighted) const;
    std::pair<bool, double> sampleWithRetries(LobeSample& sample, float fresnel[8], LobeHitData const& data,
        double3 givenDir, float2 const pairs[8], double choice, bool radiance, bool cosineWeighted) const;
    bool reflectWithNormal(LobeSample& sample, float const fresnel[8], double3 givenDir, double3 normal,
        LobeHitData const& data, bool radiance, bool cosineWeighted) const;
    bool refractWithNormal(LobeSample& sample, float const fresnel[8], double3 givenDir, double3 normal,
        LobeHitData const& data, bool radiance) const;
    int splitWithNormal(LobeSample& reflection, LobeSample& refraction, float const fresnel[8],
        double3 givenDir, double3 normal, LobeHitData const& data, bool radiance) const;
    std::pair<bool, double> scatterFromNormal(LobeSample& sample, float fresnel[8], double3 givenDir,
        double3 normal, LobeHitData const& data, double choice, bool radiance, bool cosineWeighted) const;
    bool reflectWithNormalRaw(LobeSample& sample, float const fresnel[8], double3 givenDir, double3 normal,
        LobeHitData const& data) const;
    bool refractWithNormalRaw(LobeSample& sample, float const fresnel[8], double3 givenDir, double3 normal,
        LobeHitData const& data, bool radiance) const;

    // ---- Single precision ----
    void evalF(LobeValueF& value, LobeHitData const& data, float3 newDir, float3 givenDir,
        float reflectProbability) const;
    void sampleF(LobeSampleF& sample, float fresnel[8], RandomManager& source, LobeHitData const& data,
        float3 givenDir) const;
    float sampleNormalF(float3& normal, int& tries, RandomManager& source, LobeHitData const& data,
        float3 givenDir, float2 firstPair) const;
    float sampleNormalWithRetriesF(
        float3& normal, int& tries, LobeHitData const& data, float3 givenDir, float2 const pairs[8]) const;
    void scatterWithNormalF(LobeSampleF& sample, float const fresnel[8], LobeHitData const& data,
        float3 givenDir, float3 normal, float choice, float reflectProbability) const;
    bool reflectWithNormalF(LobeSampleF& sample, float const fresnel[8], LobeHitData const& data,
        float3 givenDir, float3 normal) const;
    static bool fillTransmissionF(LobeValueF& value, float const fresnel[8], float etaI, float etaT,
        float3 newDir, float3 givenDir, float3 normal, float const roughness[2]);
    static void sampleLambertF(LobeSampleF& sample, RandomManager& source, LobeHitData const& data);
    void scatterFromNormalF(LobeSampleF& sample, float fresnel[8], LobeHitData const& data, float3 givenDir,
        float3 normal, float choice) const;
    bool reflectWithNormalRawF(LobeSampleF& sample, float const fresnel[8], LobeHitData const& data,
        float3 givenDir, float3 normal) const;

    // Rotation of a direction about z by the angle r (into the anisotropy frame for r = rotation).
    static double3 rotate(double3 v, float r);
    static float3 rotateF(float3 v, float r);

private:
    void setupFromComplexIor(hv::didod_sdk::Node const& complexNode, hv::didod_sdk::Node const& inputs,
        hv::didod_sdk::Node const& film, bool dispersion);
    void finishSetup();
    float etaIn(LobeHitData const& d) const;
    float etaOut(LobeHitData const& d) const;
    float selection(float const fresnel[8]) const;
    void conductorCompensation(LobeValue& v, LobeHitData const& d, double3 newDir, double3 givenDir,
        bool radiance, bool cosineWeighted) const;
    // The weights scaled by the reciprocal selection probabilities of the two directions.
    void dielectricCompensation(LobeValue& v, LobeHitData const& d, double3 newDir, double3 givenDir,
        bool radiance, float scale, float reverseScale) const;
    // The probability with which sampling from direction g picks the reflection about m of the
    // automatic selection P: 1 when the refraction of g about m cannot go below the surface.
    float reflectionChoice(double3 g, double3 m, LobeHitData const& d, float P) const;
    // Sampling from the far side of a refraction (direction t about m) picks the refraction back by
    // its own Fresnel values, which its weights carry: v's reverse weights take them in place of
    // `fresnel`; the far side's probability of the refraction.
    double takeFarSideFresnel(
        LobeValue& v, float const fresnel[8], double3 t, double3 m, LobeHitData const& d) const;
    void compensateSample(
        LobeSample& s, LobeHitData const& d, double3 givenDir, bool radiance, bool cosineWeighted) const;
    void passThrough(
        LobeSample& s, float const fresnel[8], double3 givenDir, LobeHitData const& d, double p) const;
    // The reflection r of givenDir about normal, chosen with `selection` and, sampled from r,
    // `reverseSelection`.
    bool reflectWith(LobeSample& s, float const fresnel[8], double3 r, double3 givenDir, double3 normal,
        LobeHitData const& d, double selection, double reverseSelection) const;
    // The refraction t chosen with `selection`; `automatic` when the choice is the Fresnel selection,
    // which the far side then makes by its own values.
    bool refractWith(LobeSample& s, float const fresnel[8], double3 t, double3 givenDir, double3 normal,
        LobeHitData const& d, double selection, bool automatic, bool radiance) const;
    float compensateF(LobeValueF& v, LobeHitData const& d, float newCos, float givenCos, float scale) const;
    bool nearSpecularF(LobeHitData const& d) const;
    void passThroughF(LobeSampleF& s, float const fresnel[8], float3 givenDir, float3 normal,
        LobeHitData const& d, float p) const;
};

} // namespace hv::didod
