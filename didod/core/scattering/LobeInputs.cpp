#include "didod/core/scattering/LobeInputs.h"

#include <algorithm>
#include <cmath>

#include "didod/core/scattering/ComplexIor.h"
#include "didod/core/shading/ShadingContext.h"

namespace hv::didod {

float3 evalInputRgb(ShadingContext& context, hv::didod_sdk::Input const& input)
{
    context.setInput(input);
    context.setColorRequest();
    return context.evalRgb();
}

float evalInputReal01(ShadingContext& context, hv::didod_sdk::Input const& input)
{
    context.setInput(input);
    context.setScalarRequest();
    return context.evalReal01();
}

float evalInputReal(ShadingContext& context, hv::didod_sdk::Input const& input)
{
    context.setInput(input);
    context.setScalarRequest();
    return context.evalReal();
}

bool connectedSpectrum(hv::didod_sdk::Input const& input, float table[256])
{
    if (input.isNullHandle() || !input.connected()) return false;
    hv::didod_sdk::Node const node = input.output().node();
    for (char const* name : {"outSpectrum", "outPoints"}) {
        if (!node.hasOutput(hv::String(name), hv::didod_sdk::AttrType::Null)) continue;
        return spectrumTable(asVec2d(node.output(hv::String(name)).asBuffer(nullptr)), table);
    }
    return false;
}

void ReflectanceCurve::read(hv::didod_sdk::Input const& input)
{
    present = connectedSpectrum(input, bins);
    for (float& v : bins) v = present && std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

bool ReflectanceCurve::values(float out[8], WavelengthSet const* set) const
{
    if (!present || !set) return false;
    for (int j = 0; j < 8; ++j) out[j] = bins[std::min<uint32_t>(set->bins[j], 255)];
    return true;
}

float3 inputRgb(hv::didod_sdk::Input const& input, bool evaluate)
{
    if (input.isNullHandle()) return {0, 0, 0};
    hv::math::Rgbad c = input.asRgba(evaluate, nullptr);
    return {float(c.r), float(c.g), float(c.b)};
}

void rgbToSpectral(float out[8], float3 rgb, WavelengthSet const& set)
{
    // Summed in a local array: out may alias the rows as far as the compiler knows, which would
    // keep the loop from being vectorised.
    float v[8];
    for (int j = 0; j < 8; ++j)
        v[j] = rgb.x * set.reflectanceR[j] + rgb.y * set.reflectanceG[j] + rgb.z * set.reflectanceB[j];
    std::copy(v, v + 8, out);
}

} // namespace hv::didod
