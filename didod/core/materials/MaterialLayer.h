#pragma once
// The layered material: a stack of coats over a base lobe, read from the node's layer chain.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/materials/Material.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/BsdfOrenNayar.h"

namespace hv::didod {

class alignas(32) MaterialLayer final : public Material {
public:
    explicit MaterialLayer(const hv::didod_sdk::Node& node = hv::didod_sdk::Node()) : Material(node) { }

    // The lobe under the coats: one of the two embedded base lobes.
    Bsdf const* base = nullptr;
    BsdfMSA baseMsa;
    BsdfOrenNayar baseOrenNayar;

    // Evaluates the base lobe for (dirIn, dirOut) into out with its per-hit block; flags are the two
    // bytes of the caller's context passed on to the microfacet evaluation (transport mode, cosine-
    // weighted compensation). Answers 1 - max roughness of a microfacet base with a density, else 0.
    float evalBaseLobe(
        LobeSample& out, double3 dirIn, double3 dirOut, uint8_t const flags[2], void const* baseData) const;
};

} // namespace hv::didod
