// The memory check of a render start.
#include "didod/core/solvers/RenderMemory.h"

#include "hv_core/os/Memory.h"

namespace hv::didod {

uint64_t availableFromMeminfo(std::string_view text) { return hv::os::availableFromMeminfo(text); }

uint64_t availableMemory() { return hv::os::availableMemory(); }

hv::String memoryShortage(uint2 size, uint64_t needed, uint64_t available)
{
    if (needed < kMemoryCheckFloor) return hv::String();
    uint64_t const margin = needed / 16;
    if (needed + margin <= available) return hv::String();
    constexpr uint64_t kMB = uint64_t(1) << 20;
    return hv::String::format("Not enough memory to render %u x %u: it needs %llu MB, %llu MB are available.",
        size.x, size.y, (unsigned long long)((needed + kMB - 1) / kMB),
        (unsigned long long)(available / kMB));
}

hv::String renderMemoryShortage(uint2 size, uint64_t needed, uint64_t held)
{
    if (needed < kMemoryCheckFloor || needed <= held) return hv::String();
    uint64_t const available = availableMemory();
    return memoryShortage(size, needed, available > UINT64_MAX - held ? UINT64_MAX : available + held);
}

} // namespace hv::didod
