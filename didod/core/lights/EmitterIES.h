#pragma once
// The measured-profile emitter ("iesLight"): a point whose intensity follows an IES or
// EULUMDAT file (vertical angle 0 along the local -z, C-plane 0 along +x), times the light
// node's "intensity" x "multiplier". A missing or malformed file logs one error naming it
// and leaves an isotropic emitter of the node's amount (as a point emitter).
#include <vector>

#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/PhotometricFile.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

class EmitterIES : public Emitter {
public:
    static constexpr uint32_t kCosBins = 128, kPhiBins = 64;

    explicit EmitterIES(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    bool readParams(const hv::didod_sdk::Node& node) override;
    // Uses a profile directly (an empty one gives the isotropic emitter); amount multiplies it.
    void setProfile(const PhotometricData& profile, double amount);

    double importanceAt(double3 dir) const override;
    double emissionPdf(double3 dir) const override;
    bool sampleEmission(EmissionSample& out, double2 u, const WavelengthSet* set) const override;
    double power() const override { return scale * profileIntegral; }

    PhotometricData profile;
    double profileIntegral = 4 * hv::math::kPi; // solid-angle integral of importanceAt

private:
    void buildSampling();
    uint32_t cellOf(double3 dir) const;
    std::vector<double> weights; // per (cos, phi) cell
    std::vector<double> cdf;
    double total = 0;
};

} // namespace hv::didod
