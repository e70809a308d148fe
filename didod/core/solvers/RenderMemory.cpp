// The memory check of a render start.
#include "didod/core/solvers/RenderMemory.h"

#include <algorithm>

#include "didod/core/devlog/DevLog.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

uint64_t availableFromMeminfo(std::string_view text) { return hv::os::availableFromMeminfo(text); }

uint64_t availableMemory() { return hv::os::availableMemory(); }

namespace {

constexpr uint64_t kMB = uint64_t(1) << 20;

// What a render keeps back beside its buffers for what it allocates as it goes.
uint64_t reserveFor(uint64_t needed) { return needed / 16; }

// "it needs N MB and keeps R MB back for what it allocates as it renders; M MB are available".
hv::String figures(uint64_t needed, uint64_t available)
{
    auto up = [](uint64_t bytes) { return (unsigned long long)(bytes / kMB + (bytes % kMB != 0)); };
    return hv::String::format("it needs %llu MB and keeps %llu MB back for what it allocates as it renders; "
                              "%llu MB are available",
        up(needed), up(reserveFor(needed)), (unsigned long long)(available / kMB));
}

} // namespace

hv::String memoryShortage(uint2 size, uint64_t needed, uint64_t available)
{
    if (needed < kMemoryCheckFloor) return hv::String();
    if (needed <= available && available - needed >= reserveFor(needed)) return hv::String();
    return hv::String::format(
        "Not enough memory to render %u x %u: %s.", size.x, size.y, figures(needed, available).c_str());
}

hv::String renderAllocationFailure(uint2 size, uint64_t needed)
{
    return hv::String::format("Not enough memory to render %u x %u: its buffers could not be allocated (%s).",
        size.x, size.y, figures(needed, hv::os::availableToProcess()).c_str());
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
