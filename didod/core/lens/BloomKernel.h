#pragma once
// Point-spread kernels of the lens effects, each kept with the zero-padded forward transform that
// frequency-domain convolution (FftConvolution.h) multiplies with: sensor bloom (the photopic
// glare function with an optional vertical streak, one kernel in slot 1) and aperture
// diffraction (the CIE X, Y and Z responses of the spectral far-field pattern in slots 0 to 2).
// The kernel's origin is pixel (width / 2, height / 2).
#include <cstdint>

#include "didod/core/image/GaussianKernel.h"
#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

// 2^bitlen(kernel + n - 1) per axis: the smallest power of two above the sum, so that a
// convolution of an n-pixel picture with the kernel does not wrap.
uint2 paddedTransformSize(uint2 kernel, unsigned n);

class BloomKernel {
public:
    GaussianKernel slots[3];                      // kernel image and its padded spectrum
    uint2 kernelSize[3] {{0, 0}, {0, 0}, {0, 0}}; // as recorded by the last build filling the slot

    // Slot 1: the glare of spread `uniform` over an N x N working image plus a vertical streak of
    // total `vertical`, cropped to its significant part and normalised. Non-positive settings
    // leave their term out; with both, the kernel is N x N of zeros. Threads below 1 count as 1.
    bool build(unsigned size, int threads, float uniform, float vertical);
    // Slots 0 to 2 from the rasterised aperture of nominal side apertureSize: its power spectrum
    // scaled to N x N is the pattern at the longest wavelength (millimetres), integrated over
    // `samples` wavelengths from 380 nm. sensorExtent is the physical width of the working kernel.
    // False, with no slot touched, when the kernel comes out empty; false when a transform fails.
    bool buildDiffraction(ImageFloat const& aperture, unsigned size, unsigned apertureSize, unsigned samples,
        float longestWavelength, float sensorExtent, unsigned threads);
};

// The glare scale in degrees per unit of normalised radius for the bloom spread u > 0.
float bloomAngleScale(float uniform);

// Pattern worker: the X, Y and Z of pixels (j, i) with 0 <= j <= W / 2 and firstRow <= i < endRow
// (rows beyond H / 2 are not visited) of the W x H pattern. Writes only those pixels.
void computeDiffractionQuarter(ImageFloat& x, ImageFloat& y, ImageFloat& z, ImageFloat const& pattern,
    float sensorExtent, float longestWavelength, unsigned samples, uint32_t firstRow, uint32_t endRow);

} // namespace hv::didod
