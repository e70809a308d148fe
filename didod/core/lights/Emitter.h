#pragma once
// The emitter: a material that emits light. Subclasses give the emission's shape (area,
// point, cone, directional, measured profile, image dome); the base answers for a material
// that emits nothing.
//
// Directions are in the emitter's local frame: z along the emitting normal (area), the cone
// axis (cone, measured profile) or towards the light (directional). Radiance is radiometric
// (W sr^-1 m^-2 per unit of the colour's spectrum), from photometric inputs at 683 lm/W; the
// colour is normalised to unit luminance, so it sets the hue and the units set the amount.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/materials/Material.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {

class Instance;
struct Footprint;
class EmitterIbl;
class EmitterDirectional;
using WavelengthSet = SpectralConversion::VectorizedData::Sample;

inline constexpr double kLumensPerWatt = 683.0;

// The units of an emitter's "unit" input.
enum class EmissionUnit : uint8_t {
    Watt,    // radiant flux
    Lumen,   // luminous flux
    Lux,     // luminous exitance (area emitters) or illuminance (directional)
    Candela, // luminous intensity (point-like emitters)
    Nit,     // luminance
    Source,  // normalised: the colour's luminance is the radiance itself
};

// The emitter's unit names (any case): "lumen", "lux", "candela", "luminance", "watts", "exitance",
// "intensity", "radiance", "source", and the older spellings "watt" and "nit". The three radiometric
// densities are their photometric counterparts with the amount times `factor` (lumens per watt);
// every other name gives factor 1. False, with nothing changed, for any other text.
bool parseEmissionUnit(const hv::String& text, EmissionUnit& out, double* factor = nullptr);
// Luminance of a linear RGB colour (Rec. 709 primaries).
double rgbLuminance(float3 rgb);
// A light colour's 8 values at the wavelengths (illuminant rows, negatives cut to 0) times
// scale, normalised so that the spectrum's luminance through the sample table is the colour's
// (white (1, 1, 1) gives Y = 1); without a wavelength set every value is the colour's luminance
// times scale.
void illuminantValues(float out[8], float3 rgb, const WavelengthSet* set, double scale = 1.0);
// out = values x factor at the 8 wavelengths (out may be values).
void scaledValues(float out[8], const float values[8], float factor);

// The colour of an emission: linear RGB whose spectrum has unit luminance (black stays black), or a
// spectral curve on the 256 bins (from a spectral node) scaled to unit luminance, which then holds.
struct EmissionColor {
    float3 rgb {1, 1, 1};
    bool hasCurve = false;
    float curve[256] = {};
    void set(float3 colour);
    // Takes a curve of 256 bins; false (the colour kept) for a curve of no luminance.
    bool setCurve(float const bins[256]);
    // The colour's 8 illuminant values at the hit's wavelengths, times scale.
    void spectral(float out[8], const WavelengthSet* set, double scale) const;
};

// A candidate light for a receiving point: the 40-byte datum an emitter may fill and its
// valid mark.
struct LightCandidate {
    uint8_t datum[40] = {};
    bool valid = false;
};

// The footprint of a light shape a receiving point sees, kept in a candidate's datum: object-plane
// centre and half extents as doubles, the world radius as a float, and a valid mark.
void packFootprint(LightCandidate& candidate, const Footprint& footprint);
// The footprint of a candidate's datum; false (footprint invalid) for a candidate without one.
bool unpackFootprint(const LightCandidate& candidate, Footprint& footprint);

// The emission leaving a sampled emitter point.
struct EmissionSample {
    double3 direction {}; // local frame
    double3 origin {};    // where the light ray starts (local frame of the point)
    float values[8] = {}; // radiance (area) or intensity (point-like) toward the direction
    double pdf = 0;       // solid-angle density of the direction
};

class Emitter : public Material {
public:
    enum class LightSampleAnswer : uint8_t { contributes, withDatum, rejected };
    // How the emitter's contribution falls off with distance.
    enum DistanceMode : uint8_t { Quadratic = 0, Linear = 1, Constant = 2 };
    struct HitData {
        float values[8]; // the emission colour at the hit's wavelengths
    };

    explicit Emitter(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());

    // True when the emitter keeps its placement whatever its path says (a sun); false for
    // every other emitter.
    virtual bool fixedPlacement() const { return false; }
    bool isSun() const { return fixedPlacement(); }
    // The emitter as the image dome's or a directional one (null otherwise): what light selection
    // asks of every candidate, in one call.
    virtual EmitterIbl const* asIbl() const { return nullptr; }
    virtual EmitterDirectional const* asDirectional() const { return nullptr; }

    int hitDataSize() const override { return int(sizeof(HitData)); }
    bool setupHit(void* data, MaterialHit& hit) const override;
    // An emitter does not scatter.
    bool sample(LobeSample&, const void*, double3, double2) const override { return false; }
    void evalEmission(float out[8], const void* data, double3 dir) const override;

    // The relative emission toward a local direction (radiance or intensity per unit of the
    // colour); exactly 0 where the emitter does not emit.
    virtual double importanceAt(double3 dir) const;
    bool emitsToward(double3 dir) const { return importanceAt(dir) > 0; }
    // Radiance or intensity toward the direction for a wavelength set (8 values).
    void emittedRadiance(float out[8], double3 dir, const WavelengthSet* set) const;
    // Solid-angle density of sampleEmission for a direction.
    virtual double emissionPdf(double3 dir) const;
    virtual float emissionRoughness() const { return 0.0f; }
    // Samples an emitted direction at an emitter point.
    virtual bool sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const;
    // The numbers in [0, 1)^2 with which sampleEmission gives a local direction (its inverse);
    // false where the emitter keeps no such map or does not emit toward the direction.
    virtual bool emissionNumbers(double3 /*dir*/, double2& /*u*/) const { return false; }
    // Fills the candidate's datum for a receiving point; the default contributes without one.
    virtual LightSampleAnswer prepareLightSample(
        LightCandidate& candidate, const Instance* instance, float3 position) const;
    // Called with the light shape's world area when the emitting instance is prepared.
    virtual void setEmittingArea(double /*area*/) { }
    // Total emitted radiometric power (W per unit of the colour); 0 when it is not defined.
    virtual double power() const { return 0; }

    // The range window's factor for a light travelling the distance: 0 outside [s0, s3] (the
    // light is skipped), rising linearly over [s0, s1], falling over [s2, s3], 1 between; 1
    // without a window.
    double rangeWindowFactor(double distance) const;
    // The lobe factor at the first bounce of the emitter's light for a lobe of the roughness:
    // the rough factor up to 0.55, the glossy one from 0.75, and (1 - q) rough + q glossy with
    // q = (5 (r - 0.55))^2 between; 1 when the factors do not apply.
    float lobeFactor(float lobeRoughness) const;

    EmissionColor color;
    double scale = 0; // radiance or intensity of the colour, radiometric
    uint8_t distanceMode = Quadratic;
    bool illuminationOff = false;    // the emitter lights nothing but is seen
    bool noEmissionMis = false;      // camera paths weigh its emission without MIS
    bool normalisedEmission = false; // the "source" unit
    bool rangeWindow = false;
    double range[4] = {0, 0, 0, 0}; // fade-in start, end, fade-out start, end
    bool lobeFactors = false;
    float lobeFactorRough = 1.0f, lobeFactorGlossy = 1.0f;
    // The emission toward a local direction depends on its z component alone (the cosine to the
    // emitting normal), so a light sample needs no frame about the normal; set by the kinds whose
    // importanceAt and evalEmission read nothing else.
    bool emissionAboutNormal = false;

    // Written by the render-scene build.
    double sceneCentre[3] = {0, 0, 0};
    double sceneRadius = 0;
    double boundingDiskPdf = 0; // 1 / (pi R^2)
    double cameraDistance = 0;

protected:
    // Reads "color", "illumination", "falloff" and the range window of an emitter node.
    void readEmitterInputs(const hv::didod_sdk::Node& node);
};

// Power from a light node's "intensity" x "multiplier" and its "unit" (default unit given).
double lightNodeAmount(const hv::didod_sdk::Node& node, EmissionUnit& unit, EmissionUnit defaultUnit);

} // namespace hv::didod
