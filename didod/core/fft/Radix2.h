#pragma once
// Power-of-two FFT in place on split real and imaginary arrays, without tables: the twiddle factors
// come from a half-angle recurrence per stage. Forward transforms are divided by N and use the
// negative exponent; inverse transforms are not scaled.

#include "didod/core/base/Vector.h"

namespace hv::didod {

// False, with the arrays untouched, when the counts differ, are 0 or are not a power of two.
bool fftRadix2(Vector<double, true>& re, Vector<double, true>& im, bool inverse);
bool fftRadix2(Vector<float, true>& re, Vector<float, true>& im, bool inverse);

// Moves the zero frequency to index N / 2. The outputs hold at least N elements and differ from the inputs.
bool fftShift(Vector<double, true>& outRe, Vector<double, true>& outIm, Vector<double, true> const& inRe,
    Vector<double, true> const& inIm);
bool fftShift(Vector<float, true>& outRe, Vector<float, true>& outIm, Vector<float, true> const& inRe,
    Vector<float, true> const& inIm);

// Quadrant swap of a power-of-two complex array into out (at least as large; its width is its stride).
bool fftShift2d(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in);

// 2-D transform in place, rows then columns; inverse is any non-zero value.
bool fft2dPow2(Vector2d<ComplexF, true>& data, int inverse);

inline bool isPowerOfTwo(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

// The quadrant swap behind every 2-D FFT shift: in is w x h (powers of two), out has row stride
// outStride. A full copy, then, when both sides exceed 1, the diagonal quadrants exchanged.
template <class T>
void shiftQuadrants(T* out, uint64_t outStride, T const* in, uint32_t w, uint32_t h)
{
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x) out[y * outStride + x] = in[y * w + x];
    if (h <= 1 || w <= 1) return;
    uint64_t const hw = w / 2, hh = h / 2;
    for (uint64_t x = 0; x < hw; ++x) {
        for (uint64_t y = 0; y < hh; ++y) {
            out[(hh + y) * outStride + hw + x] = in[y * w + x];
            out[y * outStride + x] = in[(hh + y) * w + hw + x];
            out[y * outStride + hw + x] = in[(hh + y) * w + x];
            out[(hh + y) * outStride + x] = in[y * w + hw + x];
        }
    }
}

} // namespace hv::didod
