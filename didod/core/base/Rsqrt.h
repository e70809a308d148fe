#pragma once
// Reciprocal square root, correctly rounded: the normalisation of frames and instance normals.
// The processor's estimate instruction is not used here: its bits differ between processor makers,
// and a normal made with it would then differ between machines (an axis-aligned one falls a step
// short of unit length on some).
#include <cmath>

namespace hv::didod {

inline float rsqrtRefined(float x) { return 1.0f / std::sqrt(x); }

} // namespace hv::didod
