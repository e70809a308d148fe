#pragma once
// The layered materials: a stack of coats (the node's "layer" chain, top first) over the
// material's own base lobe. MaterialLayer and MaterialStd share the layered core; the standard
// material also accepts a node that defines only layers or only a base.
#include <cstdint>
#include <vector>

#include "didod/core/base/Types.h"
#include "didod/core/materials/Material.h"
#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/BsdfOrenNayar.h"

namespace hv::didod {

// The layer nodes over a material node, top first: its "layer" input, then each layer's own
// "layer" input (a chain that comes back to a node already taken ends there). False, after
// logging why, when the layers cannot be built; requireLayers makes an empty chain an error.
bool readLayerChain(
    const hv::didod_sdk::Node& node, std::vector<hv::didod_sdk::Node>& layers, bool requireLayers);

class alignas(32) MaterialLayer final : public Material {
public:
    explicit MaterialLayer(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    // Re-reads the layers from the node; false after logging why when they cannot be built.
    bool readParams(const hv::didod_sdk::Node& node) override;

    std::vector<hv::didod_sdk::Node> layers; // top first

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

class alignas(32) MaterialStd final : public Material {
public:
    explicit MaterialStd(const hv::didod_sdk::Node& node = hv::didod_sdk::Node());
    // As MaterialLayer::readParams; a node with neither a base lobe nor a layer is refused.
    bool readParams(const hv::didod_sdk::Node& node) override;

    std::vector<hv::didod_sdk::Node> layers;
    bool hasBase = false;
};

} // namespace hv::didod
