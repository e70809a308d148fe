// The layer material's base-lobe evaluation.
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/scattering/LayerBaseLobe.h"

namespace hv::didod {

float MaterialLayer::evalBaseLobe(
    LobeSample& out, double3 dirIn, double3 dirOut, uint8_t const flags[2], void const* baseData) const
{
    return evalLayerBaseLobe(out, dirIn, dirOut, flags, {base, &baseMsa, &baseOrenNayar}, baseData);
}

} // namespace hv::didod
