#include "didod/core/control/EngineTimer.h"

#include <algorithm>
#include <chrono>

#include "hv_core/os/Failures.h"

namespace hv::didod_sdk::impl {

Timer::Timer(unsigned long periodUs, bool backOff, Body body)
    : m_periodUs(periodUs), m_backOff(backOff), m_body(std::move(body))
{
    m_thread = std::thread([this] { loop(); });
}

Timer::~Timer() { stop(); }

void Timer::wake()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_wakes;
    }
    m_wakeUp.notify_one();
}

void Timer::stop()
{
    if (m_stopCount.fetch_add(1) > 0) return;
    wake();
    if (m_thread.joinable()) m_thread.join();
}

void Timer::loop()
{
    unsigned long pauseUs = m_periodUs;
    while (m_stopCount.load() <= 0) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            seen = m_wakes;
        }
        // A body that throws (memory run out) is logged, once while it fails on every tick, and
        // tried again after its pause.
        const Next next = hv::os::answerOrFallback(
            m_body, [] { return Next::BackOff; }, false);
        if (m_periodUs == 0) continue;
        if (!m_backOff || next == Next::Poll)
            pauseUs = m_periodUs;
        else if (next == Next::Dormant)
            pauseUs = std::max(kDormantPauseUs, m_periodUs);
        else
            pauseUs = std::min(std::max(pauseUs * 2, m_periodUs), std::max(kLongestPauseUs, m_periodUs));
        // A wake between the body and the pause (m_wakes moved on) skips the pause.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeUp.wait_for(lock, std::chrono::microseconds(pauseUs),
            [&] { return m_wakes != seen || m_stopCount.load() > 0; });
        if (m_wakes != seen) pauseUs = m_periodUs;
    }
}

} // namespace hv::didod_sdk::impl
