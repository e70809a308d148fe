#pragma once
// Small single-precision helpers shared by the lobes.

#include <immintrin.h>

#include "didod/core/base/Types.h"

namespace hv::didod {

// 1 / sqrt(x): the processor's estimate refined by one Newton step, g (3 - x g^2) / 2.
inline float rsqrtNewton(float x)
{
    float g = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return g * (3.0f - x * (g * g)) * 0.5f;
}

inline float3 normalizeFast(float3 v) { return v * rsqrtNewton(dot(v, v)); }

inline double3 normalize(double3 v) { return v / length(v); }

inline float3 toFloat(double3 v) { return {float(v.x), float(v.y), float(v.z)}; }
inline double3 toDouble(float3 v) { return {v.x, v.y, v.z}; }

} // namespace hv::didod
