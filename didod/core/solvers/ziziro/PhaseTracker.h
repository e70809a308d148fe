#pragma once
// The render phases of the path tracer and their counters: navigation, production warm-up, production
// until the image energy converges, then uniform or adaptive production. The control thread steps the
// tracker after every completed iteration; the image generation changes the phase on convergence; the
// render threads read the phase and the iteration counters.

#include <cfloat>
#include <cstdint>

#include "didod/core/base/Clock.h"
#include "didod/core/solvers/ziziro/PreviewOrder.h"

namespace hv::didod::ziziro::cpu {

enum class Phase : int32_t {
    NAVIGATION = 0,
    PRODUCTION_WARMUP = 1,
    PRODUCTION_ENERGY_CONVERGING = 2,
    PRODUCTION_UNIFORM = 3,
    PRODUCTION_ADAPTATIVE = 4,
};

// Completed navigation iterations before production starts, and warm-up iterations after that.
constexpr uint32_t kNavigationIterations = 5;
constexpr uint32_t kWarmupIterations = 8;

struct PhaseTracker {
    Phase phase = Phase::NAVIGATION;
    uint32_t phaseIterations = 0;     // since the current phase began
    uint32_t firstImageIteration = 0; // navigation iterations from which pictures are made
    uint32_t samplesPerPixel = 0;     // counted by the production phases
    uint32_t productionIterations = 0;
    uint16_t level = 0;       // production level counter, 1 when production begins
    float stepSeconds = 0.0f; // accumulated since shouldUpdate last accepted
    Stopwatch stepStopwatch;
    bool adaptive = false; // production turns adaptive after energy convergence
    PreviewOrder previewOrders[kPreviewLevels];
    // Energy-convergence state of the image generation.
    float energy = 0.0f;
    float energyChange = FLT_MAX;
    uint32_t stableSteps = 0;

    // Back to navigation at a render start; the step stopwatch starts now.
    void init(bool adaptiveProduction, uint32_t firstImage);
    // After one completed iteration.
    void step();
    // Whether progress pictures are made now: always, except in adaptive production, where only once
    // more than a second of iteration time has passed.
    bool shouldUpdate();
};

} // namespace hv::didod::ziziro::cpu
