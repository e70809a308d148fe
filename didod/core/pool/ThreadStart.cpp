#include "didod/core/pool/ThreadStart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"

namespace hv::didod {

namespace {

// "Out of memory: <what happened> (a thread needs ...; what is left)."
hv::String threadRefusal(const char* happened)
{
    constexpr uint64_t kMB = uint64_t(1) << 20;
    const unsigned long long stack = (hv::os::threadStackBytes() + kMB / 2) / kMB;
    if (hv::os::addressSpaceLimit() == UINT64_MAX)
        return hv::String::format("Out of memory: %s (a thread needs %llu MB of address space for its stack; "
                                  "no address-space limit is set, and the system refused it).",
            happened, stack);
    char left[96];
    hv::os::describeMemoryLeft(left, sizeof left);
    return hv::String::format(
        "Out of memory: %s (a thread needs %llu MB of address space for its stack; %s).", happened, stack,
        left);
}

} // namespace

hv::String threadsRefused(const char* what)
{
    return threadRefusal(hv::String::format("%s could not be started", what).buf());
}

hv::String renderThreadsRefused() { return threadRefusal("no render thread could be started"); }

hv::String someRenderThreadsRefused(uint32_t started, uint32_t wanted)
{
    return threadRefusal(hv::String::format(
        "only %u of %u render threads could be started, and the render goes on with them", started, wanted)
                             .buf());
}

hv::String controlThreadRefused() { return threadsRefused("the render's control thread"); }

} // namespace hv::didod
