#pragma once
// One of the engine's timer threads: runs its body, then pauses, until stopped.
//
// A fixed timer pauses for its period after every run. A backing-off timer pauses for its
// period while its body answers that work may be waiting (Poll), doubles the pause up to
// kLongestPauseUs while its work's conditions can hold but it has none (BackOff), and waits for
// a wake while its conditions cannot hold until some store changes them (Dormant; at most
// kDormantPauseUs, a safety net only). `wake` ends a pause at once, so whoever creates the body's
// work or changes its conditions calls it. `stop` also ends a pause, so a timer with a long period
// is joined without waiting for it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace hv::didod_sdk::impl {

class Timer {
public:
    static constexpr unsigned long kLongestPauseUs = 1000;
    static constexpr unsigned long kDormantPauseUs = 50'000;

    enum class Next { Poll, BackOff, Dormant };
    // The body answers how long the pause after it may be (a fixed timer ignores the answer).
    using Body = std::function<Next()>;

    // Starts the thread at once; the period is in microseconds (0: no pause). Throws
    // std::system_error when the system refuses the thread.
    Timer(unsigned long periodUs, bool backOff, Body body);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    // Stops (joining when still running).
    ~Timer();

    // Ends the current pause.
    void wake();
    // Adds 1 to the stop count; the first stop joins the thread.
    void stop();
    bool started() const { return m_thread.joinable() || m_stopCount.load() > 0; }

private:
    void loop();

    const unsigned long m_periodUs;
    const bool m_backOff;
    Body m_body;
    std::atomic<int32_t> m_stopCount {0};
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    uint64_t m_wakes = 0; // guarded by m_mutex
    std::thread m_thread;
};

} // namespace hv::didod_sdk::impl
