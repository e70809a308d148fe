#pragma once
// The random-walk subsurface lobe: it scatters nothing at the surface; at each hit it turns a surface
// colour (read as the multiple-scattering albedo A), a per-channel radius and a distance scale into
// the extinction and scattering coefficients of a homogeneous medium below the surface and hands them
// to the integrator through the MaterialHit. The single-scattering albedo is
// 1 - exp(-5.09406 A + 2.61188 A^2 - 4.31805 A^3).

#include "didod/core/scattering/Bsdf.h"
#include "didod/core/scattering/MediumParams.h"

namespace hv::didod {

class BssdfRW final : public Bsdf, public SubsurfaceParams {
public:
    struct HitData : LobeHitHeader {
        float iorCopy[8]; // the other side's IOR when the caller gives none
        float sigmaT[8];
        float sigmaS[8];
        float albedo[8];
    };

    float scaleValue = 0; // in hundredths of the scene unit

    // Keeps the node's "radius", "scale", "color" and "anisotropy" inputs and reads their constants.
    void readParams(hv::didod_sdk::Node const& node);

    bool reflects() const override { return false; }
    bool transmits() const override { return true; }
    bool isInterface() const override { return false; }
    bool isCoating() const override { return false; }
    float minSmoothness() const override { return 0; }
    float maxSmoothness() const override { return 0; }
    bool hasTexturedReflectance() const override { return false; }
    int prepare() override { return int(sizeof(HitData)); }
    void setupHit(void* data, MaterialHit& hit, float const* incidentIor, float const* otherIor,
        int wavelengthIndex, bool wantMedium) const override;
};

} // namespace hv::didod
