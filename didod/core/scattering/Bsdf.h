#pragma once
// The scattering-lobe interface and the value and sample records every lobe fills.
//
// A material embeds its lobes, sizes its per-hit storage from their prepare() answers and per hit calls
// setupHit() and then the sampling and evaluation functions of the concrete lobe class (these are not
// virtual). Directions are unit vectors in the lobe's local frame (z along the shading normal) pointing
// away from the surface; the given direction is the one towards the previous vertex. Weights are
// value x cosine / density per wavelength, in the order of the hit's wavelength set.

#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

struct MaterialHit;

// Cut-offs shared by every lobe: a cosine, a density or a selection probability below kLobeEpsilon
// makes a result invalid; a selection probability above kLobeCertain counts as 1.
inline constexpr float kLobeEpsilon = 1e-6f;
inline constexpr float kLobeCertain = 0.999999f;
// A microfacet lobe this smooth (largest roughness at most this) is a mirror: sampled, never evaluated.
inline constexpr float kDeltaRoughness = 0.005f;
// The wavelengthIndex of a bounce after which all 8 wavelengths carry on.
inline constexpr uint8_t kAllWavelengths = 255;

// Double-precision value record.
struct LobeValue {
    double pdf = 0;        // density of the new direction given the given one
    double pdfReverse = 0; // density of the given direction given the new one
    float weight[8] = {};
    float weightReverse[8] = {};
};

// Double-precision sample record.
struct LobeSample : LobeValue {
    double3 direction = {};
    float const* enteredIor = nullptr; // IOR of the medium the new direction enters; null after a reflection
    float smoothness = 0;              // 1 - max roughness of the bounce; -1 for an undeflected pass-through
    uint8_t wavelengthIndex = kAllWavelengths;
    uint8_t refracted = 0; // set to 0 by refraction
};

// A sample from a discrete choice (a mirror, a straight pass-through): no density of another lobe
// applies at its direction, so a mixture weighs it by its selection alone.
inline bool isDiscreteSample(LobeSample const& s)
{
    return s.smoothness < 0 || s.smoothness >= 1 - kDeltaRoughness;
}
// Single-precision value record.
struct LobeValueF {
    float pdf = 0;
    float weight[8] = {};
};

// Single-precision sample record.
struct LobeSampleF : LobeValueF {
    float3 direction = {};
    float const* enteredIor = nullptr;
    float smoothness = 0; // 0 after a diffuse bounce
    uint8_t wavelengthIndex = kAllWavelengths;
};

// The start of every lobe's per-hit block.
struct LobeHitHeader {
    float const* incidentIor = nullptr;
    float const* otherIor = nullptr;
    MaterialHit* hit = nullptr;
    uint8_t reserved[8] = {};
};

class Bsdf {
public:
    virtual bool reflects() const = 0;
    virtual bool transmits() const = 0;
    // A refracting body boundary whose inner IOR comes with each hit.
    virtual bool isInterface() const = 0;
    // The lobe refracts into a coat of fixed IOR.
    virtual bool isCoating() const = 0;
    virtual float minSmoothness() const = 0;
    virtual float maxSmoothness() const = 0;
    virtual bool hasTexturedReflectance() const = 0;
    // Bytes of per-hit storage the lobe needs.
    virtual int prepare() = 0;
    // Fills the lobe's per-hit block for one hit. incidentIor and otherIor (8 values each, either may
    // be null) are the media on the ray's side and on the other side.
    virtual void setupHit(void* data, MaterialHit& hit, float const* incidentIor, float const* otherIor,
        int wavelengthIndex, bool wantMedium) const = 0;

    double zeroA() const { return 0.0; }
    double zeroB() const { return 0.0; }
    void noOp() const { }

protected:
    // Lobes live inside materials and are never deleted through the interface.
    ~Bsdf() = default;
};

} // namespace hv::didod
