#pragma once
// The wavefront loop of a render thread. The thread's 512 path slots move between ten stage queues;
// each stage takes a batch from its queue, advances those paths by one step and queues each slot for
// the next stage. The loop runs the stages in a fixed order until none makes progress, then asks the
// primary stage for new camera samples; with none left it drains the paths in flight, steals pixels
// from other threads, and finally waits for the next pool start.
//
// The loop is written over a stage set S, which provides:
//   PathSlotBlock& block();
//   bool traceRay(bool drain), miss(bool), hit(bool), bevel(bool), shade(bool), lightSample(bool),
//        traceShadow(bool), shadowResult(bool), materialSample(bool);   // true when work was consumed
//   bool primary();        // true when no new pixel sample was obtained (the drain flag)
//   bool aborted();        // the abort flag is set and the phase does not exempt the loop
//   bool firstPhase();     // the solver is in phase 0
//   void resetSlots();     // the initial state of the 512 slots
//   void dropClaims();     // empties the thread's pixel range and carry-over (after an abort)
//   bool gpuActive(); void acquireStaging(); void releaseStaging();
//   bool stealWork(); bool waitForWork();   // the pool thread's operations
//   void threadStart();    // start hook, flushed denormals, floating-point hook

#include "didod/core/base/FpControl.h"
#include "didod/core/solvers/ziziro/PathSlot.h"

namespace hv::didod::ziziro::cpu {

// Whether an abort interrupts the loop: phase 0 with its level counter at the level target finishes.
constexpr bool abortInterrupts(bool abortFlag, uint32_t phase, uint32_t levelCounter, uint32_t levelTarget)
{
    return abortFlag && !(phase == 0 && levelCounter == levelTarget);
}

// The start of every render thread: the start hook, flushed denormals, the floating-point hook.
inline void startRenderThread()
{
    threadStartHook();
    setFlushDenormals(true);
    threadFpHook();
}

// Runs stage cycles with the given drain flag until the stages are idle (true) or an abort is seen at
// the top of a cycle (false).
template <class S>
bool runStageCycles(S& s, bool drain)
{
    for (;;) {
        if (s.aborted()) return false;
        bool traced = false;
        do traced = s.traceRay(drain);
        while (s.miss(drain));
        bool const hit = s.hit(drain);
        bool const bevel = s.bevel(drain);
        bool const shade = s.shade(drain);
        bool const light = s.lightSample(drain);
        if (s.traceShadow(drain)) {
            s.shadowResult(drain);
            s.materialSample(drain);
            continue;
        }
        if (s.shadowResult(drain)) {
            s.materialSample(drain);
            continue;
        }
        bool const scattered = s.materialSample(drain);
        if (!(scattered || traced || hit || bevel || shade || light)) return true;
    }
}

// The render thread's loop over one pool life; returns when the pool stops.
template <class S>
void runStageLoop(S& s)
{
    s.threadStart();
    PathSlotBlock& b = s.block();
    if (s.gpuActive()) s.acquireStaging();
    b.clearQueues();
    s.resetSlots();
    bool drain = false;
    auto restart = [&] {
        b.clearFreeQueue();
        drain = s.primary();
    };
    for (;;) {
        if (s.aborted()) {
            // Drop the paths in flight and the pixels claimed for them, so that the next start
            // samples no pixel twice; then wait.
            s.dropClaims();
            if (s.gpuActive()) s.releaseStaging();
            if (!s.waitForWork()) return;
            b.clearQueues();
            s.resetSlots();
            s.dropClaims();
            if (s.gpuActive()) s.acquireStaging();
            restart();
            continue;
        }
        if (!runStageCycles(s, drain)) continue;
        if (!drain) {
            drain = s.primary();
            continue;
        }
        if (s.stealWork()) {
            restart();
            continue;
        }
        if (s.gpuActive()) s.releaseStaging();
        if (!s.waitForWork()) return;
        if (s.firstPhase()) s.resetSlots();
        if (s.gpuActive()) s.acquireStaging();
        restart();
    }
}

} // namespace hv::didod::ziziro::cpu
