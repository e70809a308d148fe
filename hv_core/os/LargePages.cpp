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

void freeLargePages(void* block, size_t) { std::free(block); }

} // namespace hv
