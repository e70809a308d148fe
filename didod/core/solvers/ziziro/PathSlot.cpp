#include "didod/core/solvers/ziziro/PathSlot.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace hv::didod {

namespace {
// From this size on a zeroed array is mapped (page-aligned, zero on first touch) instead of cleared.
constexpr size_t kMappedArrayBytes = size_t(1) << 20;

void* allocateAligned(size_t bytes)
{
    if (detail::allocationRefused()) return nullptr;
    size_t const rounded = (bytes + 31) / 32 * 32;
    return std::aligned_alloc(32, rounded ? rounded : 32);
}
} // namespace

bool PathAuxiliaryArray::allocate(uint64_t n, size_t elementSize)
{
    release();
    if (elementSize != 0 && n > SIZE_MAX / elementSize) return false;
    size_t const bytes = size_t(n) * elementSize;
    if (bytes >= kMappedArrayBytes) {
        if (detail::allocationRefused()) return false;
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        data = p;
        mappedBytes = bytes;
        count = capacity = n;
        return true;
    }
    void* p = allocateAligned(bytes);
    if (!p) return false;
    std::memset(p, 0, bytes);
    data = p;
    count = capacity = n;
    return true;
}

void PathAuxiliaryArray::release()
{
    if (data && (!borrowed || count == 0)) {
        if (mappedBytes != 0)
            munmap(data, mappedBytes);
        else
            std::free(data);
    }
    mappedBytes = 0;
    data = nullptr;
    count = capacity = 0;
    borrowed = false;
}

void PathSlotBlock::buildSlot()
{
    HV_DCHECK_LT(builtSlots, kPathSlots);
    uint32_t const k = builtSlots++;
    PathSlot* const p = new (&slots[k]) PathSlot();
    if (scratchBase) p->scratch = scratchBase + uint64_t(k) * kShadingScratchBytes;
    if (resetKnown) resetSlot(k);
}

void PathSlotBlock::resetSlot(uint32_t k)
{
    PathSlot& p = slots[k];
    p.random.increment = 2 * uint64_t(k) + 1;
    p.random.state = 0xe22d15f483d6abf7ull + uint64_t(k) * 0xb0a3e85a992afe5cull;
    p.random.tables = resetTables;
    p.media.reset(resetMedium);
}

void PathSlotBlock::resetSlots(HaltonSampleTables const* tables, ziziro::cpu::MediumEntry const* outer)
{
    resetTables = tables;
    resetMedium = outer;
    resetKnown = true;
    for (uint32_t k = 0; k < builtSlots; ++k) resetSlot(k);
}

// The block is mapped: its pages are zero until a slot is built in them, on the thread that uses it.
PathSlotBlock* PathSlotBlock::create()
{
    if (detail::allocationRefused()) return nullptr;
    void* p
        = mmap(nullptr, sizeof(PathSlotBlock), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : new (p) PathSlotBlock();
}

void PathSlotBlock::destroy(PathSlotBlock* block)
{
    if (!block) return;
    block->auxiliary.release();
    block->~PathSlotBlock();
    munmap(block, sizeof(PathSlotBlock));
}

} // namespace hv::didod
