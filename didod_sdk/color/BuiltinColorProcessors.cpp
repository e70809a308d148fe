// The built-in sRGB and Rec. 709 processors.
#include "didod_sdk/color/BuiltinColorProcessors.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

#include <OpenImageIO/simd.h>

namespace hv::didod_sdk {

float srgbToLinear(float x)
{
    if (x <= 0.04045f) return x * 0.07739938f;
    return powf((x + 0.055f) * 0.94786733f, 2.4f);
}

float linearToSrgb(float x)
{
    if (x <= 0.0031308f) return x * 12.92f;
    return fmaf(powf(x, 0.41666666f), 1.055f, -0.055f);
}

float rec709ToLinear(float x)
{
    if (x < 0.081f) return x * 0.22222222f;
    return powf((x + 0.099f) * 0.9099181f, 2.2222223f);
}

float linearToRec709(float x)
{
    if (x < 0.018f) return x * 4.5f;
    return fmaf(powf(x, 0.45f), 1.099f, -0.099f);
}

namespace {

inline float& channel(char* pixel, int c, OIIO::stride_t chanstride)
{
    return *reinterpret_cast<float*>(pixel + c * chanstride);
}

// Walks the pixels and converts channels 0 to 2 with `one`, or all three at once with `packed`
// when they lie four bytes apart.
template <class One, class Packed>
void applyEach(float* data, int width, int height, int channels, OIIO::stride_t chanstride,
    OIIO::stride_t xstride, OIIO::stride_t ystride, One one, Packed packed)
{
    if (width < 1 || height < 1 || channels < 1) return;
    const int n = channels < 3 ? channels : 3;
    const bool usePacked = channels >= 3 && chanstride == 4;
    for (int y = 0; y < height; ++y) {
        char* row = reinterpret_cast<char*>(data) + y * ystride;
        for (int x = 0; x < width; ++x) {
            char* pixel = row + x * xstride;
            if constexpr (!std::is_same_v<Packed, std::nullptr_t>) {
                if (usePacked) {
                    float* f = reinterpret_cast<float*>(pixel);
                    OIIO::simd::vfloat4 v(f[0], f[1], f[2], 0.0f);
                    v = packed(v);
                    f[0] = v[0];
                    f[1] = v[1];
                    f[2] = v[2];
                    continue;
                }
            }
            for (int c = 0; c < n; ++c) {
                float& v = channel(pixel, c, chanstride);
                v = one(v);
            }
        }
    }
}

} // namespace

void ColorProcessor_sRGB_to_linear::apply(float* data, int width, int height, int channels,
    OIIO::stride_t chanstride, OIIO::stride_t xstride, OIIO::stride_t ystride) const
{
    applyEach(data, width, height, channels, chanstride, xstride, ystride, srgbToLinear,
        [](OIIO::simd::vfloat4 const& v) { return OIIO::sRGB_to_linear(v); });
}

void ColorProcessor_linear_to_sRGB::apply(float* data, int width, int height, int channels,
    OIIO::stride_t chanstride, OIIO::stride_t xstride, OIIO::stride_t ystride) const
{
    applyEach(data, width, height, channels, chanstride, xstride, ystride, linearToSrgb,
        [](OIIO::simd::vfloat4 const& v) { return OIIO::linear_to_sRGB(v); });
}

void ColorProcessor_Rec709_to_linear::apply(float* data, int width, int height, int channels,
    OIIO::stride_t chanstride, OIIO::stride_t xstride, OIIO::stride_t ystride) const
{
    applyEach(data, width, height, channels, chanstride, xstride, ystride, rec709ToLinear, nullptr);
}

void ColorProcessor_linear_to_Rec709::apply(float* data, int width, int height, int channels,
    OIIO::stride_t chanstride, OIIO::stride_t xstride, OIIO::stride_t ystride) const
{
    applyEach(data, width, height, channels, chanstride, xstride, ystride, linearToRec709, nullptr);
}

} // namespace hv::didod_sdk
