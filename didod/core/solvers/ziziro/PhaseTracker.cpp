#include "didod/core/solvers/ziziro/PhaseTracker.h"

#include "didod/core/devlog/DevLog.h"

namespace hv::didod::ziziro::cpu {

void PhaseTracker::init(bool adaptiveProduction, uint32_t firstImage)
{
    phase = Phase::NAVIGATION;
    phaseIterations = 0;
    productionIterations = 0;
    firstImageIteration = firstImage;
    adaptive = adaptiveProduction;
    stepStopwatch.start();
    stepSeconds = 0.0f;
}

void PhaseTracker::step()
{
    phaseIterations += 1;
    stepSeconds += stepStopwatch.seconds();
    stepStopwatch.start();
    switch (phase) {
    case Phase::NAVIGATION:
        if (phaseIterations >= kNavigationIterations) {
            phase = Phase::PRODUCTION_WARMUP;
            phaseIterations = 0;
            samplesPerPixel = 0;
            productionIterations = 0;
            level = 1;
            energy = 0.0f;
            energyChange = FLT_MAX;
            stableSteps = 0;
        }
        break;
    case Phase::PRODUCTION_WARMUP:
        samplesPerPixel += 1;
        productionIterations += 1;
        if (phaseIterations >= kWarmupIterations) {
            logInfoTsDev("START PRODUCTION_ENERGY_CONVERGING %d", int(productionIterations));
            phase = Phase::PRODUCTION_ENERGY_CONVERGING;
            phaseIterations = 0;
        }
        break;
    case Phase::PRODUCTION_ENERGY_CONVERGING:
    case Phase::PRODUCTION_UNIFORM:
        samplesPerPixel += 8;
        productionIterations += 1;
        break;
    case Phase::PRODUCTION_ADAPTATIVE:
        productionIterations += 1;
        samplesPerPixel = 0;
        break;
    }
}

bool PhaseTracker::shouldUpdate()
{
    if (phase != Phase::PRODUCTION_ADAPTATIVE) return true;
    if (stepSeconds > 1.0f) {
        stepSeconds = 0.0f;
        return true;
    }
    return false;
}

} // namespace hv::didod::ziziro::cpu
