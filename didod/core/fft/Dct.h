#pragma once
// Orthonormal discrete cosine transform by direct summation: type II forward, type III inverse
// (direction -1). out keeps its size M; each of its elements uses all N elements of in.

#include <cstdint>

#include "didod/core/base/Vector.h"

namespace hv::didod {

void dct(Vector<float, true>& out, Vector<float, true> const& in, int32_t direction);
void dct(Vector<double, true>& out, Vector<double, true> const& in, int32_t direction);

namespace dct_kernels {
// sum over j < n of in[j] * cos((j + 0.5) * t): eight (four) terms per step, then a scalar tail.
// Both versions use the same formulas and summation order, so they agree to the bit.
float forwardSumScalar(float const* in, uint32_t n, float t);
double forwardSumScalar(double const* in, uint32_t n, double t);
float forwardSumAvx2(float const* in, uint32_t n, float t);
double forwardSumAvx2(double const* in, uint32_t n, double t);
} // namespace dct_kernels

} // namespace hv::didod
