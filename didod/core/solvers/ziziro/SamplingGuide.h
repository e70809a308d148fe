#pragma once
// The solver's adaptive-sampling guide: the pixels still sampled, the sensor-noise record, and the tables
// that spread each pixel's samples over the eight luminance buffers. Sample j of pixel p goes to buffer
// permutations[(j + 8 * offsets[p]) mod 524288], so every aligned group of eight consecutive samples of
// a pixel covers the eight buffers once, in an order that differs between pixels.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/solvers/ziziro/SensorNoise.h"

namespace hv::didod::ziziro::cpu::guiding {

constexpr uint32_t kPermutationGroups = 65536;
constexpr uint32_t kPermutationBytes = kPermutationGroups * 8;

class SamplingGuide {
public:
    Vector<uint32_t, true> vPixelsAlive; // y * W + x, region in raster order after init
    SensorNoise sensorNoise;
    uint64_t rngState = 0;
    uint64_t rngIncrement = 1;
    Vector<uint8_t, true> permutations;        // kPermutationBytes entries: 65536 permutations of 0..7
    Vector<uint16_t, true> permutationOffsets; // one per pixel of the full size
    uint2 fullSize {0, 0};

    // Seeds the generator (the solver does it once; every init continues the sequence). The increment
    // is made odd.
    void seed(uint64_t state, uint64_t increment);

    // Sizes and fills every table for a full image of size full with the sampled region (origin, size);
    // the region is cut to the image. The emitter count and the switches ask for direct-lighting
    // records nothing reads. Without storage every table is left empty (the threads then find no
    // pixel), with one error in the log; false then.
    bool init(uint2 full, uint2 regionOrigin, uint2 regionSize, uint32_t emitterCount, bool perTile,
        bool perPixel, bool directLighting);

    // The bytes init allocates for a full image of size full (the whole image sampled).
    static uint64_t bytesFor(uint2 full);

    // The buffer (0 to 7) of sample j of pixel p; p below W * H of an initialised guide.
    uint8_t bufferOf(uint32_t pixel, uint32_t sample) const { return *bufferEntry(pixel, sample); }
    // Asks for that entry's cache line ahead of bufferOf (the table is read at random).
    void prefetchBuffer(uint32_t pixel, uint32_t sample) const
    {
        __builtin_prefetch(bufferEntry(pixel, sample));
    }

    // noiseTargets[k] = 0.11^((1.015 + 0.01 k)^-k) in single precision.
    static float noiseTarget(uint32_t k);

private:
    uint8_t const* bufferEntry(uint32_t pixel, uint32_t sample) const
    {
        return &permutations
                    .data[(sample + 8u * uint32_t(permutationOffsets.data[pixel])) & (kPermutationBytes - 1)];
    }
    void releaseTables();
};

} // namespace hv::didod::ziziro::cpu::guiding
