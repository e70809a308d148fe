#pragma once
// The base-lobe evaluation of the layer material: the lobe under a layer's coats (its embedded
// microfacet lobe or its embedded Oren-Nayar lobe) evaluated for a direction pair, with how smooth the
// hit's microfacet lobe is. The layer material holds the three members and calls this.

#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

class Bsdf;
class BsdfMSA;
class BsdfOrenNayar;
struct LobeSample;

// The members of a layer material the base-lobe evaluation reads.
struct LayerBaseLobes {
    Bsdf const* base = nullptr; // designates msa or orenNayar
    BsdfMSA const* msa = nullptr;
    BsdfOrenNayar const* orenNayar = nullptr;
};

// Evaluates the base lobe for (dirIn, dirOut) into out with its per-hit block baseData. The Oren-Nayar
// base answers 0; the microfacet base (dirOut turned by minus the hit's rotation first) answers
// 1 - max(alpha) of its per-hit roughness, or 0 when the density is below 1e-6. flags are the transport
// mode and the cosine-weighted compensation choice passed on to the microfacet evaluation.
float evalLayerBaseLobe(LobeSample& out, double3 dirIn, double3 dirOut, uint8_t const flags[2],
    LayerBaseLobes const& layer, void const* baseData);

} // namespace hv::didod
