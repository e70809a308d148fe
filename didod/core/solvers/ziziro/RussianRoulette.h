#pragma once
// The probability that a path survives Russian roulette after a bounce, from its spectral throughput,
// its depth and two factors of the integrator. No division; the throughput maximum takes two 4-wide
// maxima and a horizontal one.

#include <immintrin.h>

#include <cstdint>

namespace hv::didod::ziziro::cpu {

// throughput: eight floats (two groups of four); depth: bounces so far; shape above 0.73 pulls the
// probability towards 1; scale multiplies before the cap. The result lies in [0, 1] for a scale in
// [0, 1/0.49], and stays in [0, 1] for any scale of at least 0 even when throughput values are NaN.
inline float russianRouletteProbability(float const* throughput, uint8_t depth, float shape, float scale)
{
    if (depth <= 3) return 1.0f;
    // maxps answers its second operand when either is NaN: NaN lanes fall out where a number is left.
    __m128 v = _mm_max_ps(_mm_loadu_ps(throughput + 4), _mm_loadu_ps(throughput));
    v = _mm_max_ps(_mm_movehl_ps(v, v), v);
    v = _mm_max_ss(_mm_shuffle_ps(v, v, 1), v);
    float m = _mm_cvtss_f32(v);
    if (m >= 1.0f) return 1.0f;
    if (m < 1e-9f) return 0.0f;
    if (shape < 0.0f) return 1.0f;
    float cap;
    if (shape > 0.73f) {
        float u = (shape - 0.73f) * 5.0000005f;
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        m = __builtin_fmaf(m, 1.0f - u, u);
        cap = 1.0f;
    } else {
        cap = depth <= 7 ? 0.99f : 0.95f;
    }
    // Written so that a NaN m takes the floor and a NaN product the cap.
    float const floored = m > 0.49f ? m : 0.49f;
    float const p = floored * scale;
    return p < cap ? (p > 0.0f ? p : 0.0f) : cap;
}

} // namespace hv::didod::ziziro::cpu
