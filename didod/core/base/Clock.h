#pragma once
// Wall-clock time in nanoseconds and the stopwatch of all render timing.

#include <cstdint>

namespace hv::didod {

int64_t nowNanoseconds();
void storeNowNanoseconds(int64_t* slot);

// startTime 0: never started; stopTime 0 with startTime set: running; both set: stopped.
// A plain value, not thread-safe.
struct Stopwatch {
    int64_t startTime = 0;
    int64_t stopTime = 0;

    explicit Stopwatch(bool startNow = false);
    void reset();
    void start();
    void stop();
    void resume();
    // Elapsed seconds, at least 1e-9 for a watch that was started; 0 for one that never was.
    float seconds() const;
    // stop - start, or now - start while running; 0 when never started.
    int64_t elapsedNanoseconds() const;
    bool running() const { return startTime != 0 && stopTime == 0; }
};

} // namespace hv::didod
