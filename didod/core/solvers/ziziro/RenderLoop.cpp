// Thread::renderLoop: the stage loop of StageLoop.h over the stages of Stages.h, with the solver's abort
// flag, phase and GPU staging ring, the adapter's stop request and the pool thread's steal and wait.

#include "didod/core/base/Atomics.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/StageLoop.h"
#include "didod/core/solvers/ziziro/Stages.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"

namespace hv::didod::ziziro::cpu {

namespace {

// The stage set of one render thread.
struct RenderStages {
    Solver& solver;
    Thread& thread;

    PathSlotBlock& block() { return *thread.pathSlots; }
    // After a stop no new camera sample starts: the paths in flight end and are recorded, and the
    // pixels keep the samples they hold, each with its own count. An interactive render's navigation
    // runs its level to its end (its picture is what a stop there leaves); a render's navigation
    // keeps nothing after a stop.
    bool primary()
    {
        if (solver.claimHook) solver.claimHook(solver, thread);
        if (!stopping()) return stagePrimary(solver, thread);
        thread.primary.giveBack(thread, solver.pixelSource);
        return true;
    }
    bool stopping()
    {
        return (relaxedLoad(solver.pixelSource.phase) != 0 || !solver.interactive) && solver.adapter
            && solver.adapter->stopRequested;
    }
    bool traceRay(bool drain) { return stageTraceRay(solver, thread, drain); }
    bool miss(bool drain) { return stageMiss(solver, thread, drain); }
    bool hit(bool drain) { return stageHit(solver, thread, drain); }
    bool bevel(bool drain) { return stageBevel(solver, thread, drain); }
    bool shade(bool drain) { return stageShade(solver, thread, drain); }
    bool lightSample(bool drain) { return stageLightSample(solver, thread, drain); }
    bool traceShadow(bool drain) { return stageTraceShadow(solver, thread, drain); }
    bool shadowResult(bool drain) { return stageShadowResult(solver, thread, drain); }
    bool materialSample(bool drain) { return stageMaterialSample(solver, thread, drain); }

    bool aborted()
    {
        return abortInterrupts(relaxedLoad(solver.abortRender) != 0, relaxedLoad(solver.pixelSource.phase),
            relaxedLoad(solver.levelCounter), relaxedLoad(solver.levelTarget));
    }
    bool firstPhase() { return relaxedLoad(solver.pixelSource.phase) == 0; }
    // Slot k's PCG32 stream (increment 2k + 1), the solver's sampler tables, the outer medium alone.
    void resetSlots() { thread.pathSlots->resetSlots(&solver.haltonTables, &solver.outerMedium); }
    void dropClaims() { thread.primary.drop(thread); }
    bool gpuActive() { return solver.gpuAccumulation; }
    void acquireStaging() { ziziro::cpu::acquireStaging(solver.stagingRing, thread.staging); }
    void releaseStaging() { ziziro::cpu::releaseStaging(thread.staging); }
    bool stealWork() { return !stopping() && thread.stealWork(); }
    bool waitForWork() { return thread.waitForWork(); }
    void threadStart() { startRenderThread(); }
};

} // namespace

void Thread::renderLoop(Solver& solver, Thread& thread)
{
    // A thread without its slots (preparation ran short of memory) has nothing to render with.
    if (!thread.pathSlots) {
        while (thread.waitForWork()) { }
        return;
    }
    RenderStages stages {solver, thread};
    runStageLoop(stages);
}

} // namespace hv::didod::ziziro::cpu
