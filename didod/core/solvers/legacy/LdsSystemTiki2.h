#pragma once
// The low-discrepancy sample system of the legacy solver: 64 stored point sets of 4,096 points on
// a 64 x 64 grid, shared by all render threads, and one value per pixel that chooses, for each
// block of 4,096 samples of the pixel, the start point and the first set. A Sampler per render
// thread walks the sets while table mode is on (after startPixel) and draws from its own PCG32
// generator after startLightPath.
//
// Concurrency: after init only startPixel writes to the system (a plain store of one pixel's block
// value every 4,096 samples, by the thread that renders that pixel); a sampler belongs to one thread.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/solvers/legacy/StandardRandomManager.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class LdsSystemTiki2 {
public:
    static constexpr uint32_t kSets = 64;
    static constexpr uint32_t kPointsPerSet = 4096;
    static constexpr uint64_t kDefaultState = 0xea1b84321029ee21ull;
    static constexpr uint64_t kDefaultIncrement = 0xb47c73972972b7b7ull;
    // One cell of the grid (just below 1/64, so that every coordinate stays below 0.984375).
    static constexpr float kCell = 0.01562499813735485f;

    class Sampler;

    // Builds the pixel values and the table for an image and a seed; false, with why in failure, when
    // the image is empty or too large, memory cannot be had, or the stored sets cannot be decoded.
    bool init(uint32_t width, uint32_t height, uint32_t seed);
    // The same from the given resource bytes (64 raw file blocks).
    bool init(uint32_t width, uint32_t height, uint32_t seed, const hv::ds::Vector<unsigned char>& resource);

    Vector<uint32_t> pixelValues;
    uint32_t width = 0, height = 0;
    uint32_t pixelCount = 0;
    Vector<float2> table; // point k of set s at s x 4096 + k
    uint32_t seed = 0;
    uint64_t rngState = kDefaultState;
    uint64_t rngIncrement = kDefaultIncrement;
    hv::String failure; // why the last init failed ("no memory for ..."); empty after one that held
};

class LdsSystemTiki2::Sampler final : public RandomManager {
public:
    void bind(LdsSystemTiki2* system, uint32_t threadIndex);
    // Table mode on; fills the pre-drawn camera fields for a pixel's sample.
    void startPixel(uint32_t x, uint32_t y, uint32_t index);
    // Table mode off; fills the pre-drawn light fields.
    void startLightPath();

    uint32_t nextUInt32() override { return step(); }
    uint32_t nextUIntBelow(uint32_t n) override;
    double nextDouble() override;
    double2 nextDouble2() override;
    float nextFloat() override;
    float2 nextFloat2() override;
    float nextFloatPcg() override { return toFloat(step()); }
    float2 nextFloat2Pcg() override { return pcgPairLaterFirst<float2>(rngState, rngIncrement, toFloat); }
    double nextDoublePcg() override { return toDouble(step()); }
    double2 nextDouble2Pcg() override { return pcgPairLaterFirst<double2>(rngState, rngIncrement, toDouble); }

    // The conversions of one generator output.
    static double toDouble(uint32_t u) { return double(u) * 2.328306437080797e-10; }
    static float toFloat(uint32_t u) { return float(u) * 2.3283063e-10f; }
    static float toJitter(uint32_t u) { return float(u) * 3.6379786e-12f; }
    // The point that sample `index` of a pixel's block reads in a draw keyed by `key` (the draw's
    // hash): a nested scramble of the 12-bit sample number, most significant bit first, in which bit
    // j is flipped by a hash of the key and the bits above j. The samples of every aligned block of
    // 2^k sample numbers read an aligned block of 2^k points (which the sets stratify like their
    // first points), and two draws of a sample are paired independently at every scale. Added
    // offsets would not do: consecutive points of a set lie in opposite halves, so every draw of a
    // pixel would share the same alternation.
    static uint32_t pointIndex(uint32_t index, uint32_t key);
    // The two sequence dimensions of the first camera direction.
    static uint64_t radicalInverse(uint64_t i);
    static uint64_t sobolSecond(uint64_t i);

    LdsSystemTiki2* system = nullptr;
    double2 lensSample {0.0, 0.0};
    double2 firstDirectionSample {0.0, 0.0};
    double firstLobeSample = 0.0;
    float2 pixelSample {0.0f, 0.0f};
    uint32_t hash = 0;
    uint32_t sampleIndex = 0;
    uint16_t pendingHalf = 0;
    uint16_t nextSet = 0;
    double2 lightPositionSample {0.0, 0.0};
    double2 lightDirectionSample {0.0, 0.0};
    double2 lightBounceSample {0.0, 0.0};
    double lightPickSample = 0.0;
    uint32_t lightPathCount = 0xFFFFFFFFu;
    uint64_t rngState = kDefaultState;
    uint64_t rngIncrement = kDefaultIncrement;
    bool tableMode = false;

private:
    uint32_t step();
    // The next point index of the table walk: every draw takes its own permutation of the block's
    // sample numbers.
    uint32_t hashStep()
    {
        hash *= 0xB5262C85u;
        return pointIndex(sampleIndex, hash);
    }
    float draw1D();
    float2 draw2D();
};

} // namespace hv::didod
