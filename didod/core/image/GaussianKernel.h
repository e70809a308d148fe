#pragma once
// Convolution kernel held as a float image of weights, with the spectrum of the zero-padded kernel
// and, after a decomposition, rank-r separable factors: kernel(x, y) ~ sum over k of
// vFactors[k][y] * hFactors[k][x], optionally with the spectra of the zero-padded factors.

#include <cstdint>
#include <memory>

#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

class GaussianKernel {
public:
    ImageFloat kernel;
    Vector2d<ComplexF, true> spectrum;
    std::unique_ptr<Vector<double, true>[]> hFactors;
    std::unique_ptr<Vector<double, true>[]> vFactors;
    std::unique_ptr<Vector<float, true>[]> hSpectraRe;
    std::unique_ptr<Vector<float, true>[]> hSpectraIm;
    std::unique_ptr<Vector<float, true>[]> vSpectraRe;
    std::unique_ptr<Vector<float, true>[]> vSpectraIm;
    uint32_t rank = 0;

    GaussianKernel() = default;
    ~GaussianKernel();
    GaussianKernel(GaussianKernel const&) = delete;
    GaussianKernel& operator=(GaussianKernel const&) = delete;

    // Normalised Gaussian weights centred on the kernel (odd and even sizes alike). A sigma of 0 or
    // less gives the small-sigma limit: equal weights on the pixels nearest the centre. False with
    // nothing changed for a zero side; false with the kernel empty when it cannot be allocated.
    bool build(uint2 size, float sigma);
    bool buildBox(uint2 size);
    // spectrum = forward transform of the kernel zero-padded to size; the transform's result.
    bool prepareFft(uint2 size, int threads);
    // Keeps the r largest singular terms; false with nothing changed when r is 0 or above min(kw, kh).
    bool decompose(unsigned r, bool withSpectra);

private:
    void releaseFactors();
};

// M (rows = input width, columns = input height, element (a, c) = input[a + c * width]) =
// U diag(S) V^T; row y of U holds the y-th left singular vector, column x of V the x-th right one.
bool svdDecompose(Vector2d<double, true> const& input, Vector2d<double, true>& U, Vector<double, true>& S,
    Vector2d<double, true>& V);

} // namespace hv::didod
