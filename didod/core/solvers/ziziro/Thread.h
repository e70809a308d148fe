#pragma once
// A render thread of the path tracer: a worker of the render pool (ThreadPool<Thread>) with its work
// range (begin, end and the upper-half split of ThreadVector), its block of up to 512 paths in flight, the
// constants that split a linear pixel index into column and row without a division, and its timing
// table. The job of every render thread runs for the whole render and meets the control thread once per
// cycle through waitForWork.

#include <cstdint>

#include "didod/core/pool/ThreadPool.h"
#include "didod/core/solvers/ziziro/PathSlot.h"
#include "didod/core/solvers/ziziro/PrimaryWarp.h"
#include "didod/core/solvers/ziziro/SampleRecording.h"
#include "didod/core/solvers/ziziro/Timers.h"

namespace hv::didod::ziziro::cpu {

class Solver;

// Division by a fixed width W >= 1 with one multiply: magic = floor(2^(32 + L + f) / W) + 1 taken
// modulo 2^32, L = floor(log2 W), f = 1 when W is not a power of two; exact for every 32-bit index.
struct WidthDivision {
    uint32_t magic = 1;
    uint32_t divisor = 1;
    uint8_t shiftBits = 0;     // 2 L + f
    uint8_t quotientShift = 0; // ceil(log2 W) - 1 (unused for W = 1)

    // False (constants unchanged) for a width of 0.
    bool set(uint32_t width);
    uint32_t divide(uint32_t x) const
    {
        if (divisor == 1) return x;
        uint32_t const t = uint32_t((uint64_t(x) * magic) >> 32);
        return (t + ((x - t) >> 1)) >> quotientShift;
    }
};

class Thread : public hv::didod::ThreadVector {
public:
    Thread() = default;
    // Joins the system thread first, then frees the path slots: a thread woken by the pool's stop may
    // still be inside its job, touching its slots.
    ~Thread() override;

    Solver* solver = nullptr;           // not owned
    PathSlotBlock* pathSlots = nullptr; // owned; null until preparation
    WidthDivision width;
    // The thread's own timing table (it outlives the system thread, so the end-of-render sum may read
    // it); `timers` points at it once the render loop has requested it through threadTimers().
    Timers timerTable;
    Timers* timers = nullptr;
    PrimaryWarpState primary; // claimed pixel samples and the carry-over; the range is begin / end
    StagingCursor staging;    // the thread's place in the GPU staging ring
    void* profiler = nullptr; // no profiler: stays null
    uint64_t rayQueries = 0;  // closest-hit queries the stages made (read after the pool is idle)
    // Of them, light-sample rays.
    uint64_t shadowQueries = 0;
    // The set-up of a light-sample ray's hit on a volume (for its medium), apart from the slots', whose
    // scratch holds the vertex the sample leaves: a context and kShadingScratchBytes after the slots'.
    ShadingContext shadowShading;
    void* shadowScratch = nullptr;

    // The range lock that thieves also take (the owner holds it while it claims pixels).
    void lockRange() { lockSelf(); }
    void unlockRange() { unlockSelf(); }

    // The render thread's job for one pool life: the stage loop over the path slots (StageLoop.h) with
    // the stages of Stages.h; returns when the pool stops.
    static void renderLoop(Solver& solver, Thread& thread);

    // (Re)creates the path-slot block with its shading scratch, both zero pages until the slots are
    // built as the render thread hands them out; false, with the thread left without a block, when
    // memory is short.
    bool createPathSlots();
    // The bytes createPathSlots maps.
    static uint64_t pathSlotBytes();
    // Frees the block (and the auxiliary array it owns), if any.
    void releasePathSlots();
};

// Adds every worker's table of the pool into the solver's table.
void accumulateThreadTimers(Timers& solver, hv::didod::ThreadPool<Thread> const& pool);

} // namespace hv::didod::ziziro::cpu
