#pragma once
// The tone mappers' per-pixel formulas as inline functions, for the scalar path (apply and the row
// tails) and, in ToneKernelsAvx2.cpp, the same operations eight pixels at a time. The AVX2 row
// functions map the largest multiple of eight pixels and answer how many they mapped.
#include <algorithm>
#include <cstddef>

#include "didod/core/base/Types.h"

namespace hv::didod {

class Reinhard;
class Aces2;
class FilmicHable;
class FalseColor;

namespace tone {

// The ACES fit's input and output matrices (from linear sRGB and back), row-major.
inline constexpr float kAcesInput[9]
    = {0.59719f, 0.35458f, 0.04823f, 0.07600f, 0.90834f, 0.01566f, 0.02840f, 0.13383f, 0.83777f};
inline constexpr float kAcesOutput[9]
    = {1.60475f, -0.53108f, -0.07367f, -0.10208f, 1.10813f, -0.00605f, -0.00327f, -0.07276f, 1.07602f};

// The largest magnitude the tone curves take: beyond it each rational curve is at its limit to float
// precision, while its squares could overflow (a picture far above white would turn black).
inline constexpr float kCurveInputLimit = 1e8f;
inline float curveInput(float v) { return std::clamp(v, -kCurveInputLimit, kCurveInputLimit); }

inline float acesFit(float v)
{
    v = curveInput(v);
    return (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
}

size_t reinhardRowAvx2(Reinhard const& t, float3 const* in, float3* out, size_t count);
size_t aces2RowAvx2(Aces2 const& t, float3 const* in, float3* out, size_t count);
size_t filmicHableRowAvx2(FilmicHable const& t, float3 const* in, float3* out, size_t count);
size_t falseColorRowAvx2(FalseColor const& t, float3 const* in, float3* out, size_t count);

} // namespace tone
} // namespace hv::didod
