#pragma once
// The random-walk subsurface lobe: it scatters nothing at the surface; at each hit it turns a surface
// colour (read as the multiple-scattering albedo A), a per-channel radius and a distance scale into
// the extinction and scattering coefficients of a homogeneous medium below the surface and hands them
// to the integrator through the MaterialHit. The single-scattering albedo is the one whose walk gives
// back the share A of diffuse light (subsurfaceSingleScatteringAlbedo).

#include "didod/core/scattering/Bsdf.h"
#include "didod/core/scattering/MediumParams.h"

namespace hv::didod {

// The single-scattering albedo of a homogeneous half-space, index-matched at its surface, that gives back
// the share A (clamped to [0, 1]) of uniform diffuse light, for a phase function of mean cosine g. For
// isotropic scattering sqrt(1 - alpha) = (1 - A) q(A), q a quartic with q(0) = 1 fitted by least squares
// (A in steps of 1/40) to the exact albedo of the half-space (Chandrasekhar's H-function), within 0.001
// of A; anisotropy enters by the similarity relation alpha (1 - g) / (1 - alpha g) = alpha_isotropic
// (within about 0.015 of A for g in [-0.75, 0.97]). A = 1 gives 1, so a white body absorbs nothing. The
// lobe passes the mean cosine of the Schlick phase function its walk samples.
float subsurfaceSingleScatteringAlbedo(float A, float g);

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
