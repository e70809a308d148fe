// Light samples at a shading point: stageLightSample, stageTraceShadow and stageShadowResult, and the
// light-sampling densities that the emission and miss stages weigh against. Until light-sample rays
// are built, a slot ready for light sampling goes straight on to material sampling and no shadow ray
// is ever queued.

#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"

namespace hv::didod::ziziro::cpu {

bool stageLightSample(Solver&, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kLightQueue, drain);
    if (n == 0) return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const k = b.at(kLightQueue, i);
        b.slots[k].lightSampleCount = 0;
        b.push(kScatterQueue, k);
    }
    b.consume(kLightQueue, n);
    return true;
}

bool stageTraceShadow(Solver&, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kShadowQueue, drain);
    if (n == 0) return false;
    // Nothing queues light-sample rays yet: any slot found here continues with material sampling.
    for (uint32_t i = 0; i < n; ++i) b.push(kScatterQueue, b.at(kShadowQueue, i));
    b.consume(kShadowQueue, n);
    return true;
}

bool stageShadowResult(Solver&, Thread& thread, bool drain)
{
    PathSlotBlock& b = *thread.pathSlots;
    uint32_t const n = b.batch(kLightResultQueue, drain);
    if (n == 0) return false;
    for (uint32_t i = 0; i < n; ++i) b.push(kScatterQueue, b.at(kLightResultQueue, i));
    b.consume(kLightResultQueue, n);
    return true;
}

float emitterMisWeight(Solver&, PathSlot const&) { return 1.0f; }

float environmentLightPdf(Solver&, PathSlot const&, float3, int32_t) { return -1.0f; }

} // namespace hv::didod::ziziro::cpu
