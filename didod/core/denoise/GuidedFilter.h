#pragma once
// Edge-avoiding a-trous wavelet filter guided by albedo and normal images.
//
// Levels 0 .. L-1 each take a 5 x 5 B3-spline kernel (1/16, 1/4, 3/8, 1/4, 1/16) with its taps 2^level
// pixels apart. A tap's weight is the kernel's times exp(-(colour + albedo + normal terms)):
// - colour: the squared difference of the (hdr: x / (1 + |x|) mapped) colours over
//   sigma^2 x (variance of p + variance of q); the noise variance starts as the median, over a 3 x 3
//   window, of each pixel's residual against its 4-neighbours' mean, at most twice the least
//   guide-weighted 3 x 3 window variance around the pixel (zero beside a clean edge) and at most 64
//   times the image's median (zero in an image without noise), and in guided
//   runs at least kOwnNoiseShare x the pixel's own residual (an outlier is smoothed, the guides keep
//   the edges); it shrinks per level as the variance of the filtered value, sum(w^2 var) / (sum w)^2;
// - albedo and normal: squared differences over kAlbedoSigma^2 and kNormalSigma^2 (twice the sigmas
//   for guides not declared clean).
// With an albedo the colour is divided by it (floor 1e-3) before filtering and multiplied after.
// Non-finite inputs count as 0 and their pixels carry no weight. A self-guided run (an auxiliary
// image alone) takes two levels with the image as its own colour and no guides.
// Rows run in parallel on the pool; each pixel's result depends only on the previous level, so every
// thread count gives the same bits. The inner loops run over a row in structure-of-arrays planes and
// vectorise; an AVX2 build of the same code is chosen at run time (no fused multiply-adds: same bits).

#include <cstddef>
#include <cstdint>
#include <string>

#include "didod/core/denoise/Denoiser.h"
#include "didod/core/pool/ThreadPool.h"

namespace hv::didod::denoise {

using RowPool = ThreadRegionPoolT<ThreadVector>;

// A region of three-float pixels in memory.
struct FilterImage {
    uint8_t* base = nullptr; // pixel (0, 0)
    uint32_t width = 0, height = 0;
    size_t pixelStride = 12, rowStride = 0;
    float* at(uint32_t x, uint32_t y) const
    {
        return reinterpret_cast<float*>(base + y * rowStride + x * pixelStride);
    }
};

struct GuidedFilterSettings {
    int levels = 5;
    bool hdr = false;
    bool selfGuided = false;   // the colour is an auxiliary image smoothed alone
    bool cleanAux = false;     // guides without noise; noisy ones get twice the sigmas
    uint64_t scratchLimit = 0; // bytes; 0: none
};

inline constexpr float kColourSigma = 3.0f;       // an auxiliary image smoothed alone
inline constexpr float kColourSigmaAlone = 2.5f;  // a colour without guides
inline constexpr float kColourSigmaGuided = 1.5f; // runs with an albedo or a normal
inline constexpr float kUnfilteredSigma = 8.0f;   // colour alone, level 0: the unfiltered colour's term
inline constexpr float kOwnNoiseShare = 4.5f;     // guided runs: the share of a pixel's own residual
inline constexpr float kAlbedoSigma = 0.3f;
inline constexpr float kNormalSigma = 0.25f;
inline constexpr float kAlbedoFloor = 1e-3f;

// Filters colour into output (which may be the colour itself); albedo and normal may be null.
// On failure (scratch memory) output is untouched and message says why.
ErrorCode runGuidedFilter(RowPool& pool, FilterImage const& color, FilterImage const* albedo,
    FilterImage const* normal, FilterImage const& output, GuidedFilterSettings const& settings,
    std::string& message) noexcept;

} // namespace hv::didod::denoise
