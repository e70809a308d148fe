#pragma once
// Attenuation weights that layered materials apply between a coat and what lies below it, per
// wavelength, from the coat's optical depth tau and a weight bundle w (8 values each). The exponentials
// and products are formed in double precision and the results rounded to float and limited to at most
// 1 (no lower limit). Four wavelengths at a time with a vector exponential on AVX2; when the output
// overlaps an input bundle the wavelengths are computed one by one with the same formula.

#include "didod/core/base/Types.h"

namespace hv::didod {

// out[j] = min(w[j] (exp(-tau[j]) + 1 / (|a.z| + b.z)), 1).
void layerAttenuation(float out[8], float const tau[8], float const w[8], double3 a, double3 b);
// out[j] = min(w[j] (exp(-tau[j]) + 1 / (cosA + cosB)), 1).
void layerAttenuationCos(float out[8], float const tau[8], float const w[8], double cosA, double cosB);
// out[j] = min(m w[j] exp(-tau[j]), 1) with m = 2 when |b.z - a.z| > 1e-16, else 1.
void layerAttenuationPair(float out[8], float const tau[8], float const w[8], double3 a, double3 b);
void layerAttenuationPairCos(float out[8], float const tau[8], float const w[8], double cosA, double cosB);

namespace detail {
// out[j] = min(float(w[j] (exp(-tau[j]) + add) mul), 1): both forms, for tests and benchmarks; call
// the Avx2 form only when simd::avx2Fma() is true and out overlaps neither input.
void layerWeights8Scalar(float out[8], float const tau[8], float const w[8], double add, double mul);
void layerWeights8Avx2(float out[8], float const tau[8], float const w[8], double add, double mul);
} // namespace detail

} // namespace hv::didod
