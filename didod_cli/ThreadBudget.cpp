#include "didod_cli/ThreadBudget.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/thread.h>

#include "didod/core/pool/ImageWorkers.h"
#include "didod_cli/CliMain.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Memory.h"

namespace hv::didod_cli {

namespace {

// The address space beyond the program's own mappings under which not even a small render can
// start: its ray tracer, buffers and threads, the image library's workers and the pictures' writing.
constexpr uint64_t kLeastRenderRoom = uint64_t(256) << 20;

constexpr uint64_t kMB = uint64_t(1) << 20;

} // namespace

void printThreadRefused(int failure) noexcept
{
    // Memory only when the system said so: a sandbox that forbids new processes refuses with EPERM.
    const bool memory = failure == EAGAIN || failure == ENOMEM;
    char text[160];
    std::snprintf(text, sizeof(text), "%s refused a thread or another resource (%s).",
        memory ? "Out of memory: the system" : "The system", std::strerror(failure));
    printErrorBox(static_cast<const char*>(text));
}

bool addressSpaceRoom(const char* what, uint64_t need) noexcept
{
    const uint64_t limit = os::addressSpaceLimit();
    if (limit == UINT64_MAX) return true;
    const uint64_t own = os::mappedMemory().addressSpace;
    const uint64_t left = limit > own ? limit - own : 0;
    if (left >= need) return true;
    char text[200];
    std::snprintf(text, sizeof text,
        "Out of memory: the address-space limit of %llu MB leaves %llu MB beside the program's own %llu MB, "
        "and %s needs at least %llu MB.",
        (unsigned long long)(limit / kMB), (unsigned long long)(left / kMB), (unsigned long long)(own / kMB),
        what, (unsigned long long)(need / kMB));
    printErrorBox(static_cast<const char*>(text));
    return false;
}

bool startImageWorkers()
{
    // Under an address-space limit every thread's stack counts: a limit that leaves too little for
    // a render ends the run here.
    if (!addressSpaceRoom("a render", kLeastRenderRoom)) return false;
    int failure = 0;
    if (didod::startImageLibraryWorkers(&failure)) return true;
    printThreadRefused(failure);
    return false;
}

} // namespace hv::didod_cli
