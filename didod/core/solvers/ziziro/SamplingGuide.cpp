#include "didod/core/solvers/ziziro/SamplingGuide.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/ByteCount.h"
#include "hv_core/log/Log.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/os/Failures.h"

namespace hv::didod::ziziro::cpu::guiding {

namespace {
constexpr uint32_t kPixelListEntries = 4096;
}

void SamplingGuide::seed(uint64_t state, uint64_t increment)
{
    rngState = state;
    rngIncrement = increment | 1u;
}

float SamplingGuide::noiseTarget(uint32_t k)
{
    float const kf = float(k);
    return std::pow(0.11f, std::pow(1.015f + 0.01f * kf, -kf));
}

void SamplingGuide::releaseTables()
{
    vPixelsAlive.release();
    permutations.release();
    permutationOffsets.release();
    sensorNoise.levels.release();
    sensorNoise.vPixelsStopped.release();
    sensorNoise.vPixelsRevived.release();
}

uint64_t SamplingGuide::bytesFor(uint2 full)
{
    ByteCount const pixels = ByteCount(full.x) * full.y;
    // Per pixel: the permutation offset, the noise level and the alive-list entry.
    return (kPermutationBytes + 2 * uint64_t(kPixelListEntries) * sizeof(uint32_t)
        + pixels * (sizeof(uint16_t) + sizeof(uint8_t) + sizeof(uint32_t)))
        .value();
}

bool SamplingGuide::init(uint2 full, uint2 regionOrigin, uint2 regionSize, uint32_t, bool, bool, bool)
{
    fullSize = full;
    uint64_t const pixels = uint64_t(full.x) * full.y;
    // The region cut to the image, so that no listed index lies outside it.
    uint2 const origin {std::min(regionOrigin.x, full.x), std::min(regionOrigin.y, full.y)};
    uint2 const size {std::min(regionSize.x, full.x - origin.x), std::min(regionSize.y, full.y - origin.y)};
    uint64_t const alive = uint64_t(size.x) * size.y;

    SensorNoise& sn = sensorNoise;
    bool ok = permutations.allocate(kPermutationBytes) && permutationOffsets.allocate(pixels);
    if (ok) {
        sn.levels.allocate(full);
        ok = pixels == 0 || !sn.levels.empty();
    }
    ok = ok && sn.vPixelsStopped.allocate(kPixelListEntries) && sn.vPixelsRevived.allocate(kPixelListEntries)
        && vPixelsAlive.allocate(alive);
    if (!ok) {
        releaseTables();
        hv::os::logOutOfMemory(
            LogType::Error, "cannot allocate the sampling guide for %u x %u pixels", full.x, full.y);
        return false;
    }

    sn.levels.fill(0);
    sn.vPixelsStopped.fill(0);
    sn.vPixelsRevived.fill(0);
    sn.nUpdates = 0;
    sn.regionSize = size;
    sn.regionOrigin = origin;
    sn.nPixelsHot = 0;
    sn.nPixelsAtSamplesLimit = 0;
    sn.nChangesSinceSort = 0;
    for (uint32_t k = 0; k < kNoiseTargetCount; ++k) sn.noiseTargets[k] = noiseTarget(k);

    uint32_t* out = vPixelsAlive.data;
    for (uint32_t i = 0; i < size.y; ++i) {
        uint32_t const row = (origin.y + i) * full.x + origin.x;
        for (uint32_t j = 0; j < size.x; ++j) *out++ = row + j;
    }

    for (uint32_t g = 0; g < kPermutationGroups; ++g) {
        uint8_t* p = permutations.data + 8u * g;
        for (uint8_t i = 0; i < 8; ++i) p[i] = i;
        for (uint32_t j = 0; j < 7; ++j) {
            uint32_t const r = hv::PcgRng::stepBelow(rngState, rngIncrement, 8u - j);
            std::swap(p[j], p[j + r]);
        }
    }
    for (uint64_t i = 0; i < pixels; ++i)
        permutationOffsets.data[i] = uint16_t(hv::PcgRng::step(rngState, rngIncrement));
    return true;
}

} // namespace hv::didod::ziziro::cpu::guiding
