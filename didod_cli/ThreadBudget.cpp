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

#include "didod_cli/CliMain.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Memory.h"

namespace hv::didod_cli {

namespace {

// A child's whole life: it shares the memory and returns at once (the clone wrapper then ends it).
int endAtOnce(void*) noexcept { return 0; }

constexpr size_t kChildStack = 4096;

// The address space beyond the program's own mappings under which not even a small render can
// start: its ray tracer, buffers and threads, the image library's workers and the pictures' writing.
constexpr uint64_t kLeastRenderRoom = uint64_t(256) << 20;

constexpr uint64_t kMB = uint64_t(1) << 20;

} // namespace

int startableThreads(int want, int* failure) noexcept
{
    if (want <= 0) return 0;
    // The children's ids first, then one stack each.
    const size_t idBytes = (size_t(want) * sizeof(pid_t) + kChildStack - 1) / kChildStack * kChildStack;
    const size_t bytes = idBytes + size_t(want) * kChildStack;
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        if (failure) *failure = errno;
        return 0;
    }
    auto* ids = static_cast<pid_t*>(block);
    char* stacks = static_cast<char*>(block) + idBytes;
    int started = 0;
    // No exit signal: the program sees no SIGCHLD, and an ignored SIGCHLD does not reap the children
    // behind the count's back; __WCLONE waits for such children.
    for (; started < want; ++started) {
        const pid_t id = ::clone(endAtOnce, stacks + size_t(started + 1) * kChildStack, CLONE_VM, nullptr);
        if (id < 0) {
            if (failure) *failure = errno;
            break;
        }
        ids[started] = id;
    }
    for (int i = 0; i < started; ++i) {
        int status = 0;
        while (::waitpid(ids[i], &status, __WCLONE) < 0 && errno == EINTR) { }
    }
    ::munmap(block, bytes);
    return started;
}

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
    // a render ends the run here, and the workers take at most an eighth of what it leaves.
    if (!addressSpaceRoom("a render", kLeastRenderRoom)) return false;
    const uint64_t left = os::addressSpaceLeft();
    // The pool starts one worker fewer than the library's thread count (at least one) as it is made,
    // sized by "OPENIMAGEIO_THREADS" when that is set then.
    int threads = 0;
    OIIO::getattribute("threads", threads);
    const int want = std::max(1, threads - 1);
    int failure = 0;
    int can = startableThreads(want, &failure);
    if (can < 1) {
        printThreadRefused(failure);
        return false;
    }
    if (left != UINT64_MAX)
        can = std::min(
            can, std::max(1, int(os::threadsWithinAddressSpace(uint32_t(want), 0, left - left / 8))));
    if (can < want) {
        const String name("OPENIMAGEIO_THREADS");
        const String before = os::getEnv(name);
        os::setEnv(name, String::format("%d", can + 1), true);
        (void)OIIO::default_thread_pool();
        if (before.isEmpty())
            os::unsetEnv(name);
        else
            os::setEnv(name, before, true);
    }
    (void)OIIO::default_thread_pool();
    return true;
}

} // namespace hv::didod_cli
