// The memory check of a render start.
#include "didod/core/solvers/RenderMemory.h"

#include <algorithm>

#include "didod/core/devlog/DevLog.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

uint64_t availableFromMeminfo(std::string_view text) { return hv::os::availableFromMeminfo(text); }

uint64_t availableMemory() { return hv::os::availableMemory(); }

hv::String memoryShortage(uint2 size, uint64_t needed, uint64_t available)
{
    if (needed < kMemoryCheckFloor) return hv::String();
    uint64_t const margin = needed / 16;
    if (needed <= available && available - needed >= margin) return hv::String();
    constexpr uint64_t kMB = uint64_t(1) << 20;
    return hv::String::format("Not enough memory to render %u x %u: it needs %llu MB, %llu MB are available.",
        size.x, size.y, (unsigned long long)(needed / kMB + (needed % kMB != 0)),
        (unsigned long long)(available / kMB));
}

uint32_t renderThreadsWithinLimit(uint32_t want, uint64_t each, uint64_t buffers)
{
    uint64_t const left = hv::os::addressSpaceLeft();
    if (left == UINT64_MAX) return want;
    // The threads take at most half of what the buffers leave, the rest serves the render as it goes.
    uint64_t const rest = left > buffers ? left - buffers : 0;
    uint64_t const keep = (ByteCount(buffers) + std::max(kRenderSlackBytes, rest / 2)).value();
    uint32_t const fit = std::max(1u, hv::os::threadsWithinAddressSpace(want, each, keep));
    if (fit < want)
        hv::logWarning(
            "The address-space limit leaves room for %u of the %u render threads; the render goes on "
            "with %u.",
            fit, want, fit);
    return fit;
}

hv::String renderMemoryShortage(uint2 size, uint64_t needed, uint64_t held)
{
    logInfoDev("Render memory estimate: %llu bytes for %u x %u.", (unsigned long long)needed, size.x, size.y);
    if (needed < kMemoryCheckFloor || needed <= held) return hv::String();
    uint64_t const available = hv::os::availableToProcess();
    return memoryShortage(size, needed, available > UINT64_MAX - held ? UINT64_MAX : available + held);
}

} // namespace hv::didod
