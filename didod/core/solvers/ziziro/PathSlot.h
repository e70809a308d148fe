#pragma once
// The paths in flight of one render thread: a block of 512 path slots, each starting with its own
// random manager, allocated in one piece aligned to 32 bytes. The integrator defines the per-path
// fields after the manager and the queues after the slots; this header fixes the manager at the head of
// each slot, the 512 slots, the alignment, the initial values and the stage queues.

#include <cstddef>
#include <cstdint>

#include "didod/core/shading/ShadingContext.h"
#include "didod/core/solvers/ziziro/MediaStack.h"
#include "didod/core/solvers/ziziro/ZiziroRandomManager.h"

namespace hv::didod {

constexpr uint32_t kPathSlots = 512;
// The integrator's queues of slot numbers, one per stage.
constexpr uint32_t kPathStageQueues = 10;

struct alignas(32) PathSlot {
    ZiziroRandomManager<256u> random;
    ShadingContext shading;
    ziziro::cpu::MediaStack media; // the nested media the path is inside
};

// A 32-byte-aligned array the block owns (or borrows) for the integrator's per-path records.
struct PathAuxiliaryArray {
    void* data = nullptr;
    uint64_t count = 0;
    uint64_t capacity = 0;
    bool borrowed = false;

    // Replaces the array by count zeroed elements of elementSize bytes; false (array empty) when memory
    // is short.
    bool allocate(uint64_t count, size_t elementSize);
    // Frees an owned array (a borrowed view of zero elements counts as owned) and leaves it empty.
    void release();
};

// The stage queues, by the stage that consumes them.
enum StageQueue : uint32_t {
    kFreeQueue = 0,    // unused slots, taken by the primary stage
    kTraceQueue,       // rays that need their closest hit
    kShadowQueue,      // light-sample rays through possibly transparent occluders
    kMissQueue,        // rays that hit nothing
    kHitQueue,         // surface, light-shape and medium hits
    kBevelQueue,       // slots owing bevel probes
    kShadeQueue,       // hits ready for material evaluation
    kLightQueue,       // hits ready for light sampling
    kLightResultQueue, // light samples traced
    kScatterQueue,     // hits ready to sample the next direction
};
// A stage takes at most this many slots per call.
constexpr uint32_t kStageBatch = 16;

struct alignas(32) PathSlotBlock {
    PathAuxiliaryArray auxiliary;
    PathSlot slots[kPathSlots];
    // Rings of slot numbers; positions wrap modulo kPathSlots.
    uint16_t queues[kPathStageQueues][kPathSlots] = {};
    uint32_t queueHeads[kPathStageQueues] = {};
    uint32_t freshSlots = 0; // slots handed out so far, in ascending order
    uint32_t queueCounts[kPathStageQueues] = {};

    void push(StageQueue q, uint32_t slot)
    {
        queues[q][(queueHeads[q] + queueCounts[q]) & (kPathSlots - 1)] = uint16_t(slot);
        ++queueCounts[q];
    }
    // The number of slots a stage takes from q now: 16 of 16 or more, all of fewer only when draining.
    uint32_t batch(StageQueue q, bool drain) const
    {
        uint32_t const n = queueCounts[q];
        return n >= kStageBatch ? kStageBatch : (drain ? n : 0);
    }
    // The slot number at position i from the front of q.
    uint32_t at(StageQueue q, uint32_t i) const { return queues[q][(queueHeads[q] + i) & (kPathSlots - 1)]; }
    // Drops n entries from the front of q.
    void consume(StageQueue q, uint32_t n)
    {
        queueCounts[q] -= n;
        queueHeads[q] = queueCounts[q] == 0 ? 0 : (queueHeads[q] + n) & (kPathSlots - 1);
    }
    // Tops the free queue up to 16 slots with fresh slot numbers.
    void stockFreeQueue()
    {
        while (queueCounts[kFreeQueue] < kStageBatch && freshSlots < kPathSlots)
            push(kFreeQueue, freshSlots++);
    }
    void clearQueues()
    {
        for (uint32_t q = 0; q < kPathStageQueues; ++q) queueHeads[q] = queueCounts[q] = 0;
        freshSlots = 0;
    }
    void clearFreeQueue()
    {
        queueHeads[kFreeQueue] = queueCounts[kFreeQueue] = 0;
        freshSlots = 0;
    }

    // A block in its initial state (zero-filled, every slot's initial values); null when memory is
    // short. Destroy with destroy().
    static PathSlotBlock* create();
    // Frees the auxiliary array as release() does, then the block; null does nothing.
    static void destroy(PathSlotBlock* block);
};

static_assert(sizeof(PathSlot) % 32 == 0, "every slot starts on a 32-byte boundary");

} // namespace hv::didod
