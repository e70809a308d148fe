#include "hv_core/os/StopRequest.h"

#include <atomic>
#include <csignal>

namespace hv::os {

namespace {
std::atomic<int> g_stopSignal {0};
std::atomic<int> g_stopCause {0};
// A test's stop at a given look: the looks left before it, and its signal.
std::atomic<uint64_t> g_looksLeft {0};
std::atomic<int> g_lookSignal {0};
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

bool stopAsked() noexcept
{
    uint64_t left = g_looksLeft.load(std::memory_order_relaxed);
    while (left != 0 && !g_looksLeft.compare_exchange_weak(left, left - 1)) { }
    if (left == 1) requestStop(g_lookSignal.load());
    return g_stopSignal.load(std::memory_order_relaxed) != 0;
}

void stopAtLookForTesting(uint64_t looks, int signal) noexcept
{
    g_lookSignal.store(signal);
    g_looksLeft.store(looks);
}

void clearStopForTesting() noexcept
{
    g_looksLeft.store(0);
    g_stopSignal.store(0);
    g_stopCause.store(0);
}

} // namespace hv::os
