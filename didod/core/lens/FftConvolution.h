#pragma once
// Convolution of an image with a kernel given by its zero-padded forward transform (BloomKernel):
// out(x, y) = |c(x + offset.x, y + offset.y)| with c the linear convolution when the spectrum is at
// least input + kernel - 1 pixels per axis, read periodically beyond the spectrum's size. `out`
// keeps its size and is written only on success. Threads below 1 count as 1.
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

bool convolveWithSpectrum(ImageFloat& out, Vector2d<ComplexF, true> const& spectrum, ImageFloat const& input,
    uint2 offset, int threads);
// The same for an input already zero-padded to the spectrum's size; false on a size mismatch.
bool convolvePaddedWithSpectrum(ImageFloat& out, Vector2d<ComplexF, true> const& spectrum,
    ImageFloat const& padded, uint2 offset, int threads);

// work := input with non-finite pixels as 0, so that a bad pixel cannot spread over the whole
// convolution. False, with work empty, when its memory cannot be had.
bool copyFiniteForConvolution(ImageFloat& work, ImageFloat const& input);

} // namespace hv::didod
