#include "hv_core/os/StopRequest.h"

#include <atomic>
#include <csignal>

namespace hv::os {

namespace {
std::atomic<int> g_stopSignal {0};
std::atomic<int> g_stopCause {0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
} // namespace

int requestStop(int signal) noexcept
{
    if (signal != SIGINT) {
        g_stopCause.store(signal);
    } else {
        int none = 0;
        g_stopCause.compare_exchange_strong(none, signal);
    }
    return g_stopSignal.exchange(signal);
}

int stopSignal() noexcept { return g_stopSignal.load(); }

int stopCause() noexcept { return g_stopCause.load(); }

} // namespace hv::os
