#include "didod/core/scattering/LayerBaseLobe.h"

#include <algorithm>
#include <cmath>

#include "didod/core/scattering/BsdfMSA.h"
#include "didod/core/scattering/BsdfOrenNayar.h"

namespace hv::didod {

float evalLayerBaseLobe(LobeSample& out, double3 dirIn, double3 dirOut, uint8_t const flags[2],
    LayerBaseLobes const& layer, void const* baseData)
{
    if (layer.base != static_cast<Bsdf const*>(layer.msa) || !layer.msa) {
        BsdfOrenNayar::eval(out, dirIn, dirOut, *static_cast<BsdfOrenNayar::HitData const*>(baseData));
        return 0;
    }
    auto const& d = *static_cast<LobeHitData const*>(baseData);
    float a = d.rotation;
    if (a != 0) {
        double s = std::sin(-double(a) / 2), c = std::cos(-double(a) / 2);
        double p = 1 - 2 * s * s, q = 2 * s * c;
        dirOut = {p * dirOut.x - q * dirOut.y, q * dirOut.x + p * dirOut.y, dirOut.z};
    }
    layer.msa->eval(out, dirIn, dirOut, d, flags[0] != 0, -1, flags[1] != 0);
    if (out.pdf < 9.999999974752427e-7) return 0;
    return 1 - std::max(d.roughness[0], d.roughness[1]);
}

} // namespace hv::didod
