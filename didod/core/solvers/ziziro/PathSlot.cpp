#include "didod/core/solvers/ziziro/PathSlot.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace hv::didod {

namespace {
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
    if (bytes > SIZE_MAX - 32 || detail::allocationRefused()) return false;
    // Zeroed by calloc: fresh pages arrive zeroed without being written, so only the scratch that
    // paths use becomes resident. The 32-byte boundary is taken inside the block.
    void* const raw = std::calloc(bytes + 32, 1);
    if (!raw) return false;
    base = raw;
    data = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(raw) + 31) & ~uintptr_t(31));
    count = capacity = n;
    return true;
}

void PathAuxiliaryArray::release()
{
    if (data && (!borrowed || count == 0)) std::free(base ? base : data);
    base = nullptr;
    data = nullptr;
    count = capacity = 0;
    borrowed = false;
}

PathSlotBlock* PathSlotBlock::create()
{
    void* p = allocateAligned(sizeof(PathSlotBlock));
    if (!p) return nullptr;
    std::memset(p, 0, sizeof(PathSlotBlock));
    return new (p) PathSlotBlock();
}

void PathSlotBlock::destroy(PathSlotBlock* block)
{
    if (!block) return;
    block->auxiliary.release();
    block->~PathSlotBlock();
    std::free(block);
}

} // namespace hv::didod
