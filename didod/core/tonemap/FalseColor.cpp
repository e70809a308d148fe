#include "didod/core/tonemap/FalseColor.h"

#include <algorithm>
#include <cmath>

#include "didod/core/color/ColorSpace.h"
#include "didod/core/simd/Simd.h"
#include "didod/core/tonemap/ToneKernels.h"

namespace hv::didod {

void FalseColor::setup(float exposureScale, float gammaExponent)
{
    exposure = exposureScale;
    gamma = gammaExponent;
}

float3 FalseColor::apply(float3 c) const
{
    // pow(x, 1) is x: the common gamma skips the power.
    const float b = gamma == 1.0f ? c.y * exposure : std::pow(c.y * exposure, gamma);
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

void FalseColor::applyRow(float3 const* in, float3* out, size_t count) const
{
    size_t i = simd::avx2Fma() ? tone::falseColorRowAvx2(*this, in, out, count) : 0;
    for (; i < count; ++i) out[i] = FalseColor::apply(in[i]);
}

} // namespace hv::didod
