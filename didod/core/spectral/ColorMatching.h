#pragma once
// CIE 1964 10-degree colour matching, XYZ integrals of spectra, curves and sets of 8 samples,
// and photopic luminance.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/spectral/Spectrum.h"

namespace hv::didod {

// Normalisation constant of the XYZ integrals (about 1/116.198), as float and as double.
constexpr float kColorMatchingNorm = 0.008605983f;
constexpr double kColorMatchingNormD = 0.00860598311505499;

// Colour-matching functions of the 10-degree observer, linear between the 1 nm rows of 360-830 nm,
// the end values beyond.
float colorMatchX(float wavelength);
float colorMatchY(float wavelength);
float colorMatchZ(float wavelength);
// True when the embedded table was loaded (471 rows).
bool colorMatchingTableLoaded();

// Twice the trapezoid integral of the curve times the norm.
float3 curveToXyz(TabulatedCurve const& curve);

// XYZ of 8 samples at 8 evenly spaced wavelengths (spacing from the first two).
float3 samplesToXyz(float const values[8], float const wavelengths[8]);
// Sum of values[k] * table[bins[k]] (the table rows carry the weights).
float3 binnedSamplesToXyz(float const values[8], uint32_t const bins[8], float3 const* table);
float3 gatheredSamplesToXyz(float const values[8], float const gathered[24]);
void gatherColorMatching(float out[24], float3 const* table, uint32_t const bins[8]);

// Sum of V(lambda_k) * values[k] with the Gaussian photopic weight V.
float samplesLuminance(float const values[8], float const wavelengths[8]);
// Sum of V(380 + 1.3529413 i) * samples[i] over the 256-sample grid.
float gridLuminance(Array<float, 256> samples);

// Scalar and AVX2 forms of the 8-sample kernels (the public functions dispatch); for tests and benchmarks.
namespace detail {
float3 binnedSamplesToXyzScalar(float const values[8], uint32_t const bins[8], float3 const* table);
float3 binnedSamplesToXyzAvx2(float const values[8], uint32_t const bins[8], float3 const* table);
float3 gatheredSamplesToXyzScalar(float const values[8], float const gathered[24]);
float3 gatheredSamplesToXyzAvx2(float const values[8], float const gathered[24]);
float samplesLuminanceScalar(float const values[8], float const wavelengths[8]);
float samplesLuminanceAvx2(float const values[8], float const wavelengths[8]);
float gridLuminanceScalar(float const* samples);
float gridLuminanceAvx2(float const* samples);
} // namespace detail

} // namespace hv::didod
