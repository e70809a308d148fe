#include "didod/core/lens/FftConvolution.h"

#include <algorithm>
#include <cmath>

#include "didod/core/fft/FastFFT.h"

namespace hv::didod {

bool convolveWithSpectrum(ImageFloat& out, Vector2d<ComplexF, true> const& spectrum, ImageFloat const& input,
    uint2 offset, int threads)
{
    ImageFloat padded;
    input.copyPadded(padded, {spectrum.width, spectrum.height}, 0.0f);
    if (!padded.data) return false;
    return convolvePaddedWithSpectrum(out, spectrum, padded, offset, threads);
}

bool convolvePaddedWithSpectrum(ImageFloat& out, Vector2d<ComplexF, true> const& spectrum,
    ImageFloat const& padded, uint2 offset, int threads)
{
    const uint32_t w = spectrum.width, h = spectrum.height;
    if (padded.width != w || padded.height != h || !spectrum.data) return false;
    const unsigned workers = unsigned(std::max(threads, 1));
    // The product is formed in place of the input's spectrum.
    Vector2d<ComplexF, true> q;
    if (!padded.fft(q, workers)) return false;
    const uint64_t n = uint64_t(w) * h;
    for (uint64_t i = 0; i < n; ++i) {
        const ComplexF k = spectrum.data[i], s = q.data[i];
        q.data[i] = {std::fma(k.re, s.re, -(k.im * s.im)), std::fma(k.re, s.im, k.im * s.re)};
    }
    if (!FastFFT::transform2d(q, FastFFT::eInverse, workers)) return false;
    const float m = float(uint32_t(w * h));
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint32_t ys = (y + offset.y) % h;
        for (uint32_t x = 0; x < out.width; ++x) out.at(x, y) = std::fabs(q(((x + offset.x) % w), ys).re) * m;
    }
    return true;
}

bool copyFiniteForConvolution(ImageFloat& work, ImageFloat const& input)
{
    if (work.size() != input.size() || work.isEmpty()) {
        if (!work.allocate(input.size()) || (work.isEmpty() && !input.isEmpty())) return false;
    }
    for (uint64_t i = 0, n = input.isEmpty() ? 0 : input.pixelCount(); i < n; ++i)
        work.data[i] = std::isfinite(input.data[i]) ? input.data[i] : 0.0f;
    return true;
}

} // namespace hv::didod
