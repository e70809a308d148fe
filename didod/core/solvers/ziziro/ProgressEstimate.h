#pragma once
// The smoothed progress of the adaptive production phase: from the share of pixels still refined, the
// pixels still above the noise target, the noise level, the sample budget spent and the render time. It
// never falls below the elapsed fraction of the time limit or of the sample budget, whichever ends the
// render first, and reaches exactly 1 when the render is done.

#include <cstdint>

namespace hv::didod::ziziro::cpu {

struct ProgressEstimate {
    uint32_t pixelCount = 0;
    float inversePixelCount = 0.0f;
    float noiseStart = 0.0f;   // noise at which noise-based progress is 0
    float timeLimit = 1.0e24f; // seconds; 1e24 for none
    float anchor = 0.0f;       // first estimate above best; 0 until then
    float anchorScale = 1.0f;  // 1 / (1 - anchor)
    float best = 0.0f;
    float progress = 0.0f;

    // Render start: the pixel count, noise start and time limit; anchor, best and progress 0.
    void reset(uint32_t pixels, float noise, float limitSeconds);
    // After one adaptive iteration. The time and budget fractions are limited to [0, 0.9999]; a NaN
    // input counts as 0 (time, budget) or as no progress (noise), never as completion.
    void update(
        uint32_t adaptiveCount, uint32_t remainingCount, float noise, float budgetFraction, float seconds);
};

} // namespace hv::didod::ziziro::cpu
