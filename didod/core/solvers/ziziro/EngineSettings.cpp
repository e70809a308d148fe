#include "didod/core/solvers/ziziro/EngineSettings.h"

#include <cmath>

#include "didod/core/solvers/SolverSettings.h"

namespace hv::didod::ziziro::cpu {

uint8_t EngineSettings::bounceLimit(long value)
{
    if (value == -1) return kMaxBounces;
    if (value < 0) return 0;
    if (value > kMaxBounces) return kMaxBounces;
    return uint8_t(value);
}

float EngineSettings::clampFactor(double percent)
{
    float const p = float(percent);
    if (!(p > 0.0f)) return 1e24f; // NaN too: no clamp
    if (p >= 100.0f) return 1.0f;
    float const t = std::fma(-0.01f, p, 1.0f);
    float const u = 3.17f * t;
    float const u2 = u * u;
    return std::fma(u2, u2, 1.0f);
}

float EngineSettings::sharpness(double percent)
{
    float v = float(percent) * 0.01f;
    v = std::fmin(v, 1.0f);
    v = std::fmax(v, 0.0f);
    return v * 0.9f;
}

int32_t EngineSettings::previewLevel(hv::String const& text) { return text == hv::String("off") ? 0 : 4; }

void EngineSettings::read(hv::didod_sdk::Node const& beautyPass, hv::didod_sdk::Node const& settings)
{
    static char const* const kBounceInputs[kBounceKinds]
        = {"bouncesDiffuse", "bouncesGlossy", "bouncesRefraction", "bouncesScattering", "bouncesVolumetric"};
    long given[kBounceKinds];
    for (uint32_t i = 0; i < kBounceKinds; ++i) {
        given[i] = beautyPass[kBounceInputs[i]].asInt(true, nullptr);
        bounces[i] = bounceLimit(given[i]);
    }
    scatteringLimit = given[kBounceScattering] == -1 ? kMaxScatteringEvents : bounces[kBounceScattering];
    clampGlossyInd = clampFactor(beautyPass["clampGlossyInd"].asReal(true, nullptr));
    causticSharpness = sharpness(beautyPass["causticSharpness"].asReal(true, nullptr));
    uint32_t caustics = kCausticsAll;
    causticsMode(beautyPass["caustics"].asString(true, nullptr), caustics);
    regulariseCaustics = caustics != kCausticsAll;
    devRaster = beautyPass["devRaster"].asBool(true, nullptr);
    alpha = beautyPass["alpha"].asString(false, nullptr);
    iprPreview = previewLevel(settings["iprPreview"].asString(true, nullptr));
}

} // namespace hv::didod::ziziro::cpu
