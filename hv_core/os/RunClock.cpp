#include "hv_core/os/RunClock.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>

namespace hv::os {

namespace {

int64_t monotonicNow() noexcept
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The watch's last wake and the time suspended up to it, written by the watch alone; the version is
// odd while they change, so that a reader takes the two of one wake.
std::atomic<uint32_t> g_version {0};
std::atomic<int64_t> g_lastWake {0};
std::atomic<int64_t> g_suspendedAtWake {0};
std::atomic<bool> g_watching {false};

void noteWake(int64_t now) noexcept
{
    const int64_t last = g_lastWake.load();
    const int64_t gap = std::max<int64_t>(0, now - last - kRunGapAllowanceNs);
    g_version.fetch_add(1);
    g_suspendedAtWake.store(g_suspendedAtWake.load() + gap);
    g_lastWake.store(now);
    g_version.fetch_add(1);
}

void* watch(void*)
{
    for (;;) {
        timespec pause {0, long(kRunWatchPeriodNs)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) != 0) { }
        noteWake(monotonicNow());
    }
    return nullptr;
}

// The watch's stack: it calls only the clock, but the system adds the program's thread-local data
// to what a stack must hold, so larger sizes are tried when a small one is refused.
constexpr size_t kWatchStacks[] = {size_t(64) << 10, size_t(1) << 20, size_t(8) << 20};

bool startWatch() noexcept
{
    for (const size_t stack : kWatchStacks) {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        pthread_t thread;
        const bool started = ::pthread_attr_setstacksize(&attributes, stack) == 0
            && ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0
            && ::pthread_create(&thread, &attributes, &watch, nullptr) == 0;
        ::pthread_attr_destroy(&attributes);
        if (started) return true;
    }
    return false;
}

} // namespace

bool watchSuspensions() noexcept
{
    static std::atomic<int> state {0}; // 0 not tried, 1 starting, 2 done
    int expected = 0;
    if (!state.compare_exchange_strong(expected, 1)) return g_watching.load();
    g_lastWake.store(monotonicNow());
    const bool started = startWatch();
    g_watching.store(started);
    state.store(2);
    return started;
}

int64_t suspendedNanoseconds() noexcept
{
    if (!g_watching.load()) return 0;
    const int64_t now = monotonicNow();
    for (;;) {
        const uint32_t version = g_version.load();
        if ((version & 1u) != 0) continue;
        const int64_t last = g_lastWake.load();
        const int64_t suspended = g_suspendedAtWake.load();
        if (g_version.load() != version) continue;
        return suspended + std::max<int64_t>(0, now - last - kRunGapAllowanceNs);
    }
}

} // namespace hv::os
