#include "didod/core/pool/ImageWorkers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/thread.h>

#include "hv_core/os/Environment.h"
#include "hv_core/os/Memory.h"
#include "hv_core/text/String.h"

namespace hv::didod {

bool startImageLibraryWorkers(int* failure)
{
    static std::mutex starting;
    static std::atomic<bool> started {false};
    if (started.load()) return true;
    std::lock_guard<std::mutex> lock(starting);
    if (started.load()) return true;
    const uint64_t left = os::addressSpaceLeft();
    // The pool starts one worker fewer than the library's thread count (at least one) as it is made,
    // sized by "OPENIMAGEIO_THREADS" when that is set then.
    int threads = 0;
    OIIO::getattribute("threads", threads);
    const int want = std::max(1, threads - 1);
    int can = os::startableThreads(want, failure);
    if (can < 1) return false;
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
    started.store(true);
    return true;
}

} // namespace hv::didod
