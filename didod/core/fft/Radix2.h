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

}  // namespace hv::didod
