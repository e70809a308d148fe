#include "hv_core/os/LargePages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace hv {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

void* allocateLargePages(size_t bytes)
{
    if (bytes < kLargePage) return std::malloc(bytes ? bytes : 1);
    const size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    void* block = std::aligned_alloc(kLargePage, rounded);
    if (block) madvise(block, rounded, MADV_HUGEPAGE); // a hint: without it, ordinary pages serve
    return block;
}

void adviseLargePages(void* block, size_t bytes)
{
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kLargePage - 1);
    if (block && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void freeLargePages(void* block, size_t) { std::free(block); }

} // namespace hv
