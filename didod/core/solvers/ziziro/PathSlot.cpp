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

void* PathSlotBlock::reserve() { return allocateAligned(sizeof(PathSlotBlock)); }

PathSlotBlock* PathSlotBlock::place(void* memory)
{
    std::memset(memory, 0, sizeof(PathSlotBlock));
    return new (memory) PathSlotBlock();
}

PathSlotBlock* PathSlotBlock::create()
{
    void* p = reserve();
    return p ? place(p) : nullptr;
}

void PathSlotBlock::destroy(PathSlotBlock* block)
{
    if (!block) return;
    block->auxiliary.release();
    block->~PathSlotBlock();
    std::free(block);
}

} // namespace hv::didod
