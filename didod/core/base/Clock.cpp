#include "didod/core/base/Clock.h"

#include <algorithm>
#include <ctime>

namespace hv::didod {

int64_t nowNanoseconds()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void storeNowNanoseconds(int64_t* slot) { *slot = nowNanoseconds(); }

Stopwatch::Stopwatch(bool startNow)
{
    if (startNow) startTime = nowNanoseconds();
}

void Stopwatch::reset() { startTime = stopTime = 0; }

void Stopwatch::start()
{
    startTime = nowNanoseconds();
    stopTime = 0;
}

void Stopwatch::stop()
{
    if (running()) stopTime = nowNanoseconds();
}

void Stopwatch::resume()
{
    if (running()) return;
    startTime = nowNanoseconds() + startTime - stopTime;
    stopTime = 0;
}

int64_t Stopwatch::elapsedNanoseconds() const
{
    if (stopTime != 0) return stopTime - startTime;
    if (startTime == 0) return 0;
    return nowNanoseconds() - startTime;
}

float Stopwatch::seconds() const
{
    if (stopTime == 0 && startTime == 0) return 0.0f;
    return std::max(float(elapsedNanoseconds()) * 1e-9f, 1e-9f);
}

} // namespace hv::didod
