#pragma once
// One of the engine's timer threads: runs its body, then pauses, until stopped.
//
// A fixed timer pauses for its period after every run. A backing-off timer pauses for its
// period while its body answers that work may be waiting, and otherwise doubles the pause up to
// kLongestPauseUs; `wake` ends a pause at once, so whoever creates the body's work calls it.
// `stop` also ends a pause, so a timer with a long period is joined without waiting for it.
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

    // The body answers true when work may be waiting (poll at the period), false to back off.
    using Body = std::function<bool()>;

    // Starts the thread at once; the period is in microseconds (0: no pause).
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
