#pragma once
// The adaptive-sampling record of the path tracer: a level byte per pixel (bit 7 stop request, bits 3 to 5
// the level 0 hot ... 5 not sampled, 6 stopped, bits 0 to 2 a quiet-pass count or a level snapshot), the
// stop and revival lists of one update, the noise targets and the statistics of the last update. The
// sampling guide sizes and clears it; the per-pass update that moves pixels between levels fills it.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod::ziziro::cpu::guiding {

constexpr uint32_t kNoiseTargetCount = 16;

struct SensorNoise {
    Vector2d<uint8_t> levels;              // y * W + x
    Vector<uint32_t, true> vPixelsStopped; // positions in the alive list to remove
    Vector<uint32_t, true> vPixelsRevived; // linear pixel indices to add back
    float noiseTargets[kNoiseTargetCount] = {};
    uint64_t nSamplesHot = 0;  // samples of the pixels set hot by the last update
    uint2 regionOrigin {0, 0}; // the sampled region of the level map
    uint2 regionSize {0, 0};
    uint32_t nPixelsHot = 0;
    uint32_t nChangesSinceSort = 0; // stops and revivals since the alive list was sorted
    uint32_t nTargetSamples = 0;    // per-pixel sample target
    uint32_t nUpdates = 0;
    uint32_t iTargetLevel = 0; // index of the active noise target
    float noiseThreshold = 0.0f;
    float meanNoiseHot = 0.0f;
    uint32_t nBaseSamples = 0xFFFFFFFFu; // all bits: stops never decided by the target curve
    float levelScale = 0.0f;

    // The level of a level byte (bits 3 to 5).
    static constexpr uint32_t levelOf(uint8_t byte) { return (byte >> 3) & 7u; }
};

} // namespace hv::didod::ziziro::cpu::guiding
