#include "didod/core/solvers/ziziro/ProgressEstimate.h"

#include <bit>

namespace hv::didod::ziziro::cpu {

namespace {

// v limited to [0, 0.9999]; NaN gives 0.
float fraction(float v)
{
    if (!(v > 0.0f)) return 0.0f;
    return v < 0.9999f ? v : 0.9999f;
}

float larger(float a, float b) { return a > b ? a : b; }

} // namespace

void ProgressEstimate::reset(uint32_t pixels, float noise, float limitSeconds)
{
    pixelCount = pixels;
    inversePixelCount = pixels ? 1.0f / float(pixels) : 0.0f;
    noiseStart = noise;
    timeLimit = limitSeconds;
    anchor = 0.0f;
    anchorScale = 1.0f;
    best = 0.0f;
    progress = 0.0f;
}

void ProgressEstimate::update(
    uint32_t adaptiveCount, uint32_t remainingCount, float noise, float budgetFraction, float seconds)
{
    if (remainingCount == 0 || seconds >= timeLimit) {
        best = 1.0f;
        progress = 1.0f;
        return;
    }
    float const t = fraction(seconds / timeLimit);
    float const floorValue = larger(t, fraction(budgetFraction));
    float const a = pixelCount ? float(adaptiveCount) / float(pixelCount) : 0.0f;
    float const a2 = a * a;
    float n = (noise - noiseStart) / (1.0f - noiseStart);
    if (!(n > 0.0f)) n = noise != noise ? 1.0f : 0.0f;
    if (n > 1.0f) n = 1.0f;
    float const done
        = remainingCount < pixelCount ? float(pixelCount - remainingCount) * inversePixelCount : 0.0f;
    float const estimate = larger(floorValue, (1.0f - n) * a2 + done * (1.0f - a2));
    if (estimate > best) {
        float step = 0.0f;
        if (anchor == 0.0f) {
            anchor = estimate;
            anchorScale = 1.0f / (1.0f - estimate);
        } else {
            step = 0.75f * anchorScale * (estimate - anchor);
        }
        best = estimate;
        progress = larger(0.25f * progress + step, floorValue);
    } else {
        float const v = (best - anchor) * anchorScale;
        if (best > 0.999f) {
            float const w = 0.01f + (best - 0.999f) * std::bit_cast<float>(0x42C800A9u);
            progress = larger((1.0f - w) * progress + w * v, floorValue);
        } else {
            progress = larger(0.99f * progress + 0.01f * v, floorValue);
        }
    }
    if (progress > 1.0f) progress = 1.0f;
}

} // namespace hv::didod::ziziro::cpu
