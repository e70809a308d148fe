#include "hv_core/os/StopRequest.h"

#include <atomic>

namespace hv::os {

namespace {
std::atomic<int> g_stopSignal {0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
} // namespace

int requestStop(int signal) noexcept { return g_stopSignal.exchange(signal); }

int stopSignal() noexcept { return g_stopSignal.load(); }

} // namespace hv::os
