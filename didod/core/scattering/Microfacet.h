#pragma once
// The microfacet record every multiple-scattering microfacet lobe embeds: the GGX distribution (normal
// distribution D, separable Smith masking, visible-normal sampling, and the reflection and refraction
// terms that turn a microfacet normal into weights and densities), the roughness inputs, and the
// fields of the lobe's Fresnel set-up.
//
// Directions are unit vectors in the local shading frame (z along the shading normal, anisotropy frame
// already rotated). Roughness pairs (r_x, r_y) are perceptual values in [0.001, 1]; the GGX widths are
// alpha = r * r, formed in single precision in every function so both precisions see the same alpha.

#include <cstdint>
#include <utility>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/scattering/ComplexIor.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class ShadingContext;
struct LobeHitData;
using WavelengthSet = SpectralConversion::VectorizedData::Sample;

class Microfacet {
public:
    // D at the microfacet normal m.
    virtual double evalD(double3 m, float const roughness[2]) const = 0;
    // Masking of a times masking of b for the microfacet normal m.
    virtual double evalG(double3 a, double3 b, double3 m, float const roughness[2]) const = 0;
    // A unit normal drawn from the normals visible from v; u1, u2 in [0, 1).
    virtual void sampleVisibleNormal(
        double3& m, double3 v, float const roughness[2], double u1, double u2) const = 0;

    int32_t kind = 0;
    uint8_t transmitting = 0;
    uint8_t reflectanceMode = 0;
    uint8_t dispersive = 0;
    float ior[256] = {};
    float extinction[256] = {};
    float roughness[2] = {};
    float anisotropy = 0;
    float rotation = 0;
    float abbe = 0;
    Vector<float, true> filmReflectanceExternal;
    Vector<float, true> filmReflectanceInternal;
    Vector<float, true> filmTransmittance;
    uint32_t filmTableAngles = 0;
    float filmIor = 0;
    float filmThickness = 0;
    float filmThicknessMin = 0;
    float filmThicknessMax = 0;
    uint8_t roughnessConstant = 0;
    ComplexIorTable complexIor;
    hv::didod_sdk::Input reflectanceInput;
    hv::didod_sdk::Input roughnessInput;
    hv::didod_sdk::Input anisotropyInput;
    hv::didod_sdk::Input rotationInput;
    hv::didod_sdk::Input iorInput;
    hv::didod_sdk::Input filmThicknessInput;
    // The "map" input of a thickness map behind filmThicknessInput (empty otherwise).
    hv::didod_sdk::Input filmMapInput;

    // Set-up time: reads roughness (percent), anisotropy (percent) and rotation (degrees) as constants
    // into roughness, anisotropy, rotation and roughnessConstant.
    void readRoughness();
    // The roughness pair of a hit (connected inputs evaluated through the context: roughness and
    // anisotropy as fractions, rotation in turns); returns the rotation in radians.
    float evalRoughness(float out[2], ShadingContext* context) const;

    // ---- Fresnel set-up (scene build) ----
    // A lobe described by complex-IOR data; refracting when transmitting is set.
    void setupFromTable(ComplexIorTable const& table, hv::didod_sdk::Input roughnessIn,
        hv::didod_sdk::Input anisotropyIn, hv::didod_sdk::Input rotationIn, hv::didod_sdk::Node const& film,
        bool transmitting);
    // A conductor given by a reflectance colour.
    void setupFromColor(hv::didod_sdk::Input reflectanceIn, hv::didod_sdk::Input roughnessIn,
        hv::didod_sdk::Input anisotropyIn, hv::didod_sdk::Input rotationIn, hv::didod_sdk::Node const& film);
    // Refracting lobes: from complex-IOR data, or from a plain IOR input (none: the incident side's IOR).
    void setupDielectricFromTable(ComplexIorTable const& table, hv::didod_sdk::Input roughnessIn,
        hv::didod_sdk::Input anisotropyIn, hv::didod_sdk::Input rotationIn, hv::didod_sdk::Node const& film,
        bool dispersive);
    void setupDielectricFromIor(hv::didod_sdk::Input roughnessIn, hv::didod_sdk::Input anisotropyIn,
        hv::didod_sdk::Input rotationIn, hv::didod_sdk::Input iorIn, hv::didod_sdk::Input abbeIn,
        hv::didod_sdk::Node const& film, bool dispersive, bool withoutIor);
    void readThinFilm(hv::didod_sdk::Node const& film);
    void readFilmAndIor(hv::didod_sdk::Node const& film, hv::didod_sdk::Input abbeIn, bool dispersive);
    // The three tabulated film tables of a complex-IOR node (a table whose column count is 0 or above
    // its pair count stays empty).
    void readTabulatedFilm(hv::didod_sdk::Node const& complexIorNode);

    // ---- Per hit ----
    // Fills the roughness, film and IOR fields of the block; data.hit must be set.
    void fillHitData(
        LobeHitData& data, float const* incidentIor, float const* otherIor, int wavelengthIndex) const;
    float iorAt(WavelengthSet const& set, int index) const;
    // False (out untouched) for a lobe that does not transmit.
    bool iorSpectrum(float out[8], WavelengthSet const& set) const;
    // The tabulated film transmittance at a cosine; false without a table.
    bool evalTabulatedTransmittance(float out[8], uint32_t const bins[8], float cosine) const;
    // The tabulated film reflectance (external or internal) at a cosine; zeros without rows.
    void evalTabulatedReflectance(float out[8], uint32_t const bins[8], float cosine, bool external) const;
    bool hasComplexTable() const { return complexIor.n.count() > 0; }

protected:
    // Always a member of its lobe, never deleted through this type.
    ~Microfacet() = default;
};

class MicrofacetGGX : public Microfacet {
public:
    MicrofacetGGX();
    // The distribution needs no preparation.
    void prepare() { }

    double evalD(double3 m, float const roughness[2]) const override;
    double evalG(double3 a, double3 b, double3 m, float const roughness[2]) const override;
    void sampleVisibleNormal(
        double3& m, double3 v, float const roughness[2], double u1, double u2) const override;

    // The visible-normal sampler in single precision (normalisations by refined reciprocal square roots).
    static float3 sampleVisibleNormalF(float3 v, float const roughness[2], float2 u);
};

// Reflection about m from givenDir to newDir: writes weight[i] = G1(newDir) fresnel[i] and returns the
// density of newDir under visible-normal sampling from givenDir; 0 (weights untouched) when a side test
// fails or the masking product is below 1e-6.
float evalGgxReflectionF(float weight[8], float const fresnel[8], float3 newDir, float3 givenDir, float3 m,
    float const roughness[2]);
// Refraction through m from givenDir (index iorGiven) to newDir (iorNew); weight[i] is the masking
// (blended towards 1 for nearly index-matched media) times transmittance[i].
float evalGgxTransmissionF(float weight[8], float const transmittance[8], float3 newDir, float3 givenDir,
    float3 m, float const roughness[2], float iorGiven, float iorNew);
// Both directions at once: weightA and the first density are for a sampled from b, weightB and the
// second for b sampled from a.
std::pair<double, double> evalGgxReflection(float weightA[8], float weightB[8], float const fresnel[8],
    double3 a, double3 b, float const roughness[2], double3 m);
// a lies on the far side of m from b; weights carry 1 - fresnel[i].
std::pair<double, double> evalGgxTransmission(float weightA[8], float weightB[8], float const fresnel[8],
    double3 a, double3 b, float const roughness[2], float iorB, float iorA, double3 m);

// The probability of choosing the first of two lobes from its wavelength-averaged weight x.
float clampSelectionProbability(float x);

// Visible slopes of the unit-width isotropic GGX distribution for a view direction with tan(theta) t.
float2 sampleGgxVisibleSlopes(float t, float u1, float u2);

} // namespace hv::didod
