#pragma once
// The pixel samples a render thread claims for new camera paths. In phase 0 every pixel whose entry in
// the level map equals the current level gets one sample per pass; in later phases the pixels of the
// alive list get a number of samples that falls with their adaptive level. Runs of indices are taken
// from the solver's shared cursor into the thread's range, which thieves may halve.

#include <cstdint>

#include "didod/core/solvers/ziziro/PathSlot.h"

namespace hv::didod::ziziro::cpu {

class Thread;
struct WidthDivision;

// The solver data that claiming reads (and the two counters it advances).
struct PixelSource {
    uint32_t phase = 0;         // 0 first, 1 to 3 uniform production, 4 adaptive production
    uint32_t level = 0;         // phase 0: the current level number
    uint32_t* cursor = nullptr; // shared, advanced by atomic fetch-add
    uint32_t activeThreads = 1;
    uint32_t width = 0, height = 0;
    uint32_t const* levelMap = nullptr; // phase 0, one entry per pixel
    uint32_t levelMapStride = 0;
    uint32_t const* alive = nullptr; // later phases: y * width + x
    uint32_t aliveCount = 0;
    uint8_t const* levelBytes = nullptr; // phase 4: the adaptive level bytes, y * width + x
    uint32_t* numSamples = nullptr;      // samples given so far, y * stride + x
    uint32_t numSamplesStride = 0;
    uint64_t numSamplesLength = 0;
    uint32_t target = 0;     // samples per pixel
    uint32_t multiplier = 1; // phase 4: the adaptive multiplier g
};

// The length of the run taken from the cursor with `remaining` indices left and `threads` active:
// 1,024 near the end, else a quarter of an even share; never beyond the remaining indices' end is
// the caller's clamp.
uint32_t claimRunLength(uint32_t remaining, uint32_t threads);

// The samples a pixel gets in this pass: by phase, by level (phase 4) and never more than it owes (0
// when it already has the target or more).
uint32_t samplesThisPass(
    uint32_t phase, uint32_t level, uint32_t multiplier, uint32_t given, uint32_t target);

struct PrimaryWarpState {
    uint32_t x[kStageBatch] = {};
    uint32_t y[kStageBatch] = {};
    uint32_t sample[kStageBatch] = {}; // later phases
    // The pixel being expanded over more than one call.
    uint32_t carryX = 0, carryY = 0, carryNext = 0, carryOwed = 0;

    // Fills up to 16 entries under the thread's range lock; the number filled.
    uint32_t claim(Thread& thread, PixelSource const& src);
    // Empties the thread's range and the carry-over under the range lock.
    void drop(Thread& thread);
    // As drop, for a stop that ends the cycle where it is: the samples of the carry-over were counted
    // when they were claimed and are never started, so they come off their pixel's count.
    void giveBack(Thread& thread, PixelSource const& src);

private:
    // A new run from the cursor into the thread's range; false when the cursor is exhausted.
    bool takeRun(Thread& thread, PixelSource const& src);
    uint32_t emitCarry(uint32_t count);
};

// The phase-0 stream of pixel (x, y): the PCG32 state and increment derived from the coordinates.
void phase0Stream(uint32_t x, uint32_t y, uint64_t& state, uint64_t& increment);

// The wavelength set (of setCount > 0) of sample n of pixel (x, y): every eight samples take the next
// set, starting from one drawn from the pixel's coordinates, so that pixels draw their own wavelengths
// and the picture's mean colour is that of the whole table at every sample count.
uint32_t wavelengthSet(uint32_t x, uint32_t y, uint32_t sample, uint32_t setCount);

} // namespace hv::didod::ziziro::cpu
