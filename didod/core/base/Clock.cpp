#include "didod/core/base/Clock.h"

#include <algorithm>
#include <atomic>

#include "hv_core/os/RunClock.h"

namespace hv::didod {

namespace {
std::atomic<int64_t> g_testOffset {0};
}

int64_t nowNanoseconds() { return hv::os::runNanoseconds() + g_testOffset.load(std::memory_order_relaxed); }

void advanceTestClock(int64_t nanoseconds)
{
    if (nanoseconds > 0) g_testOffset.fetch_add(nanoseconds, std::memory_order_relaxed);
}

int64_t testClockOffset() { return g_testOffset.load(std::memory_order_relaxed); }

void storeNowNanoseconds(int64_t* slot) { *slot = nowNanoseconds(); }

Stopwatch::Stopwatch(bool startNow)
{
    if (startNow) startTime = nowNanoseconds();
}

void Stopwatch::reset() { startTime = stopTime = 0; }

void Stopwatch::start() { start(nowNanoseconds()); }

void Stopwatch::start(int64_t now)
{
    startTime = now;
    stopTime = 0;
}

void Stopwatch::stop()
{
    if (running()) stop(nowNanoseconds());
}

void Stopwatch::stop(int64_t now)
{
    if (running()) stopTime = now;
}

void Stopwatch::resume()
{
    if (!running()) resume(nowNanoseconds());
}

void Stopwatch::resume(int64_t now)
{
    if (running()) return;
    startTime = now + startTime - stopTime;
    stopTime = 0;
}

// Only a running watch reads the clock.
int64_t Stopwatch::elapsedNanoseconds() const { return elapsedNanoseconds(running() ? nowNanoseconds() : 0); }

int64_t Stopwatch::elapsedNanoseconds(int64_t now) const
{
    if (stopTime != 0) return stopTime - startTime;
    if (startTime == 0) return 0;
    return now - startTime;
}

float Stopwatch::seconds() const { return seconds(running() ? nowNanoseconds() : 0); }

float Stopwatch::seconds(int64_t now) const
{
    if (stopTime == 0 && startTime == 0) return 0.0f;
    return std::max(float(elapsedNanoseconds(now)) * 1e-9f, 1e-9f);
}

} // namespace hv::didod
