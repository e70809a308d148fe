#pragma once
// Reciprocal square root: the processor's estimate refined by one Newton step
// (about 23 bits), the normalisation of frames and instance normals.
#include <xmmintrin.h>

namespace hv::didod {

inline float rsqrtRefined(float x)
{
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return (r * x * r - 3.0f) * (-0.5f * r);
}

} // namespace hv::didod
