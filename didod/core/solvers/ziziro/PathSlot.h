#pragma once
// The paths in flight of one render thread: a block of 512 path slots, each starting with its own
// random manager, allocated in one piece aligned to 32 bytes. The integrator defines the per-path
// fields after the manager and the queues after the slots; this header fixes the manager at the head of
// each slot, the 512 slots, the alignment and the initial values.

#include <cstddef>
#include <cstdint>

#include "didod/core/shading/ShadingContext.h"
#include "didod/core/solvers/ziziro/ZiziroRandomManager.h"

namespace hv::didod {

constexpr uint32_t kPathSlots = 512;
// The integrator's queues of slot numbers, one per stage.
constexpr uint32_t kPathStageQueues = 10;

// One of a path's eight per-path entries; `id` -1 marks an unused entry.
struct PathEntry {
    int32_t id = -1;
    uint32_t data[3] = {};
};

struct alignas(32) PathSlot {
    ZiziroRandomManager<256u> random;
    ShadingContext shading;
    PathEntry entries[8];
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

struct alignas(32) PathSlotBlock {
    PathAuxiliaryArray auxiliary;
    PathSlot slots[kPathSlots];
    uint16_t queues[kPathStageQueues][kPathSlots] = {};
    uint32_t queueCounts[kPathStageQueues] = {};

    // A block in its initial state (zero-filled, every slot's initial values); null when memory is
    // short. Destroy with destroy().
    static PathSlotBlock* create();
    // Frees the auxiliary array as release() does, then the block; null does nothing.
    static void destroy(PathSlotBlock* block);
};

static_assert(sizeof(PathSlot) % 32 == 0, "every slot starts on a 32-byte boundary");

} // namespace hv::didod
