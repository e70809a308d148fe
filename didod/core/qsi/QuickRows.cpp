#include "didod/core/qsi/QuickRows.h"

#include "didod/core/color/ColorSpace.h"
#include "didod/core/qsi/ImageNoise.h"
#include "didod/core/simd/Simd.h"

namespace hv::didod::qsi {

namespace detail {

void quickTransferRowScalar(
    float3 const* colour, QuickLuminanceRow luminance, float scale, float3* out, size_t n)
{
    float const* top = luminance.top;
    float const* bottom = luminance.cellBottom;
    for (size_t i = 0; i < n; ++i) {
        float3 const c = colour[i];
        float const l
            = bottom ? ((bottom[2 * i] + bottom[2 * i + 1]) + (top[2 * i] + top[2 * i + 1])) * 0.25f : top[i];
        if (c.y > 1e-24f) {
            float const f = scale * l / c.y;
            out[i] = {c.x * f, c.y * f, c.z * f};
        } else {
            out[i] = c;
        }
    }
}

void quickDisplayRowScalar(float3 const* in, float3* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        float3 const rgb = transform3(kXyzToLinearSrgb, in[i]);
        out[i] = {clampUnit(rgb.x), clampUnit(rgb.y), clampUnit(rgb.z)};
    }
}

} // namespace detail

void quickTransferRow(float3 const* colour, QuickLuminanceRow luminance, float scale, float3* out, size_t n)
{
    size_t const done = simd::avx2Fma() ? detail::quickTransferRowAvx2(colour, luminance, scale, out, n) : 0;
    QuickLuminanceRow rest = luminance;
    rest.top += luminance.cellBottom ? 2 * done : done;
    if (rest.cellBottom) rest.cellBottom += 2 * done;
    detail::quickTransferRowScalar(colour + done, rest, scale, out + done, n - done);
}

void quickDisplayRow(float3 const* in, float3* out, size_t n)
{
    size_t first = n, end = n;
    if (simd::avx2Fma()) detail::quickDisplayRowAvx2(in, out, n, first, end);
    detail::quickDisplayRowScalar(in, out, first);
    detail::quickDisplayRowScalar(in + end, out + end, n - end);
}

} // namespace hv::didod::qsi
