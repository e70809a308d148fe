#include "hv_core/os/StopRequest.h"

#include <atomic>

namespace hv::os {

namespace {
std::atomic<int> g_stopSignal {0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
} // namespace

void requestStop(int signal) noexcept
{
    int none = 0;
    g_stopSignal.compare_exchange_strong(none, signal);
}

int stopSignal() noexcept { return g_stopSignal.load(); }

} // namespace hv::os
