#pragma once
// The rough-diffuse lobe: cosine-weighted diffuse reflection whose weight follows the qualitative
// Oren-Nayar model with the roughness term s = sigma^2; below s = 1e-6 it is exactly Lambertian.
// The weight depends on the two polar angles only: the model's max(0, cos(phi1 - phi2)) is replaced
// by its mean over the azimuth difference, 1 / pi, so the directional albedo stays at most the
// reflectance.

#include "didod/core/scattering/Bsdf.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class BsdfOrenNayar final : public Bsdf {
public:
    struct HitData : LobeHitHeader {
        float reflectance[8]; // in [0, 1]
        float s;
    };

    double s = 0; // 4 e^3 for the roughness fraction e in [0, 1]
    hv::didod_sdk::Input reflectance;
    ReflectanceCurve reflectanceCurve; // of a spectral node behind "reflectance"
    hv::didod_sdk::Input gd;           // roughness in percent

    // Keeps the node's "reflectance" and "gd" inputs; a constant gd sets s. Always true.
    bool readParams(hv::didod_sdk::Node const& node);

    bool reflects() const override { return true; }
    bool transmits() const override { return false; }
    bool isInterface() const override { return false; }
    bool isCoating() const override { return false; }
    float minSmoothness() const override { return 0; }
    float maxSmoothness() const override { return 0; }
    bool hasTexturedReflectance() const override { return reflectance.connected(); }
    int prepare() override { return int(sizeof(HitData)); }
    void setupHit(void* data, MaterialHit& hit, float const* incidentIor, float const* otherIor,
        int wavelengthIndex, bool wantMedium) const override;

    // Cosine-weighted sampling; false when a density would fall below 1e-6.
    static bool sample(LobeSample& out, HitData const& data, double3 dirGiven, double2 u);
    // False when u.x > 1.
    static bool sampleF(LobeSampleF& out, HitData const& data, float cosGiven, float2 u);
    // pdf 0 (nothing else written) when the new direction is grazing.
    static void eval(LobeSample& out, double3 dirNew, double3 dirGiven, HitData const& data);
    static void evalF(LobeSampleF& out, HitData const& data, float cosNew, float cosGiven);

    // The roughness factor A + (B / pi) sin(max) tan(min) of two cosines (absolute values, at most
    // 1); 1 when s < 1e-6.
    static double roughnessFactor(double s, double cosNew, double cosGiven);
    static float roughnessFactorF(float s, float cosNew, float cosGiven);

    // The lobe's directional albedo for a white reflectance at a cosine (closed form of the
    // roughness factor integrated over the hemisphere), and its cosine-weighted hemispherical mean.
    static double directionalAlbedo(double s, double cosine);
    static double hemisphericalAlbedo(double s);
    // The weight, per unit reflectance, of the light the single-scattering factor leaves out:
    // (1 - E(a)) (1 - E(b)) / (1 - Eavg), cosine-distributed and symmetric in the two cosines, so
    // that roughnessFactor plus it has a directional albedo of exactly 1 at every cosine. 0 when
    // s < 1e-6.
    static double multipleScattering(double s, double cosNew, double cosGiven);
};

} // namespace hv::didod
