#pragma once
// The per-hit record that the render-thread integrator fills and the materials hand to their lobes,
// with the fields the lobes read and write. The integrator adds its own fields when it is built.

#include <cstdint>

#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {

class RandomManager;
class ShadingContext;

struct MaterialHit {
    enum MediumKind : uint8_t { NoMedium = 0, SubsurfaceWalk = 1, InteriorMedium = 2 };
    // Bits of `flags`.
    static constexpr uint32_t kFromOutside = 1u << 2; // the ray arrives from outside the body
    static constexpr uint32_t kSubsurface = 1u << 4;  // a subsurface lobe prepared this hit

    ShadingContext* context = nullptr;
    // The vertex's random-number source for the materials' discrete choices and retries; a material
    // draws from a source of its own, seeded by its sample numbers, when this is null.
    RandomManager* random = nullptr;
    // The hit's 8 wavelengths, their bins and the RGB basis rows there.
    SpectralConversion::VectorizedData::Sample const* wavelengthSet = nullptr;
    // The microfacet set-up raises the roughness pair to at least this value.
    float roughnessFloor = 0;
    // 0 selects the uniform, 1 the cosine-shaped energy compensation.
    float compensationShape = 0;
    // The medium behind the surface, written by transmitting lobes (8 values each).
    float const* mediumSigmaT = nullptr;
    float const* mediumSigmaS = nullptr;
    float mediumAnisotropy = 0;
    uint8_t mediumKind = NoMedium;
    // The wavelength a dispersive lobe follows alone after a refraction.
    uint8_t wavelengthIndex = 0;
    // The path started at a light (the transport mode the microfacet lobes are evaluated in).
    bool lightPath = false;
    uint32_t flags = 0;
};

} // namespace hv::didod
