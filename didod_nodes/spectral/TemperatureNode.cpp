// The `temperature` kind: the black-body spectrum of a colour temperature on `outSpectrum`, and an
// approximate display colour of it on the standard texture outputs.
#include <algorithm>
#include <cmath>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/spectral/TemperatureColor.h"
#include "didod_nodes/spectral/SpectralSources.h"

using namespace hv::didod_sdk;
using namespace hv::didod_nodes;

namespace {

struct TemperatureNodeInfo {
    auto slots() { return std::tie(texture, value, outSpectrum); }
    TextureNodeInfo texture;
    NodeInputSlot<double> value {"value"};
    NodeOutputSlot outSpectrum {"outSpectrum"};
    SpectralPairs spectrum;
};

} // namespace

namespace hv::didod_nodes {

SpectralPairs blackBodySpectrum(double kelvin)
{
    constexpr double c1 = 5.955214861985942e-17; // h c^2
    constexpr double c2 = 0.014387768775039337;  // h c / k, metre kelvin
    const double t = std::clamp(kelvin, 1.0, 20000.0);
    SpectralPairs out;
    for (int nm = 380; nm <= 780; ++nm) {
        const double l = nm * 1e-9;
        out.push_back({{double(nm), c1 / (std::pow(l, 5) * (std::exp(c2 / (l * t)) - 1.0))}});
    }
    return out;
}

hv::math::Rgbad temperatureColor(double kelvin)
{
    // Whole kelvin in [0, 65535]; NaN counts as 0.
    const unsigned t16 = std::isnan(kelvin) ? 0u : unsigned(std::clamp(kelvin, 0.0, 65535.0));
    if (t16 == 6500) return {1, 1, 1, 1};
    const double t = t16 * 0.01;
    const auto channel = [](double v) {
        return v <= 0 ? 0.0 : v >= 254.4 ? 1.0 : std::ceil(v + 0.5) / 255.0;
    };
    double r = 1, g = 1, b = 1;
    if (t16 < 6500) {
        const double xg = t - 2;
        g = xg <= 0
            ? 0.0
            : channel(104.49216199393888 * std::log(xg) - 0.44596950469579133 * xg - 155.25485562709179);
        const double xb = t - 10;
        b = t16 <= 2000
            ? 0.0
            : channel(115.67994401066147 * std::log(xb) + 0.8274096064007395 * xb - 254.76935184120902);
    } else {
        const double xr = t - 55;
        r = channel(351.97690566805693 + 0.114206453784165 * xr - 40.25366309332127 * std::log(xr));
        const double xg = t - 50;
        g = channel(325.4494125711974 + 0.07943456536662342 * xg - 28.0852963507957 * std::log(xg));
    }
    return {r, g, b, 1};
}

} // namespace hv::didod_nodes

DIDOD_NODE_INIT_FREE(temperature, TemperatureNodeInfo)

DIDOD_NODE_EXPORT bool temperaturePrep(INode* node, void* data)
{
    TemperatureNodeInfo* info = prepNodeInfo<TemperatureNodeInfo>(node, data);
    if (!info) return false;
    info->spectrum = blackBodySpectrum(info->value.eval(nullptr));
    return true;
}

DIDOD_NODE_EXPORT bool temperatureEval(EvalCtx* ctx, void* result)
{
    const TemperatureNodeInfo* info = evalNodeInfo<TemperatureNodeInfo>(ctx);
    if (!info) return false;
    if (info->outSpectrum.requested(*ctx)) {
        if (!result) return false;
        writePairsView(result, info->spectrum);
        return true;
    }
    return evalTextureOutput(ctx, result, info->texture, temperatureColor(info->value.eval(ctx)));
}
