#pragma once
// The run clock in nanoseconds and the stopwatch of all render timing.

#include <cstdint>

namespace hv::didod {

// The time the process ran (hv::os::runNanoseconds: the monotonic clock less the time the process was
// stopped; a render's time limit counts the time it ran, starved or not), plus the test clock offset
// (0 unless a test advanced it).
int64_t nowNanoseconds();
void storeNowNanoseconds(int64_t* slot);

// The test clock: moves nowNanoseconds, and so every stopwatch, forward by the given
// nanoseconds (negative values are ignored), so that timed behaviour is tested without
// sleeping. Process-wide; only tests call it.
void advanceTestClock(int64_t nanoseconds);
int64_t testClockOffset();

// startTime 0: never started; stopTime 0 with startTime set: running; both set: stopped.
// A plain value, not thread-safe. Each operation that reads the clock has a form taking the
// present time stamp (nowNanoseconds's clock) instead; the plain forms pass nowNanoseconds.
struct Stopwatch {
    int64_t startTime = 0;
    int64_t stopTime = 0;

    explicit Stopwatch(bool startNow = false);
    void reset();
    void start();
    void start(int64_t now);
    void stop();
    void stop(int64_t now);
    // A stopped watch runs on from its elapsed time; a running one is left alone.
    void resume();
    void resume(int64_t now);
    // Elapsed seconds, at least 1e-9 for a watch that was started; 0 for one that never was.
    float seconds() const;
    float seconds(int64_t now) const;
    // stop - start, or now - start while running; 0 when never started.
    int64_t elapsedNanoseconds() const;
    int64_t elapsedNanoseconds(int64_t now) const;
    bool running() const { return startTime != 0 && stopTime == 0; }
};

} // namespace hv::didod
