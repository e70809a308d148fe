#include "didod/core/tonemap/FalseColor.h"

#include <algorithm>
#include <cmath>

#include "didod/core/color/ColorSpace.h"

namespace hv::didod {

void FalseColor::setup(float exposureScale, float gammaExponent)
{
    exposure = exposureScale;
    gamma = gammaExponent;
}

float3 FalseColor::apply(float3 c) const
{
    const float b = std::pow(c.y * exposure, gamma);
    float3 rgb;
    if (b < 0.1f) {
        const float v = std::max(10.0f * b, 0.0f);
        rgb = hsvToRgb({240.0f, 1.0f, 1.0f}) * v;
    } else if (b < 1.0f) {
        const float t = (b - 0.1f) * 1.1111112f;
        rgb = hsvToRgb({std::fma(240.0f, 1.0f - t, 60.0f * t), 1.0f, 1.0f});
    } else {
        const float capped = std::isnan(b) ? 2.0f : std::min(b, 2.0f);
        rgb = hsvToRgb({60.0f * (2.0f - capped), 1.0f, 1.0f});
    }
    return linearSrgbToXyz(rgb);
}

} // namespace hv::didod
