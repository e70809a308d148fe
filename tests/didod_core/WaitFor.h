#pragma once
// Waiting in a test for what other threads do: the condition is polled until it holds or a limit
// of wall time has passed.
#include <chrono>
#include <thread>

// True once done() holds; false when it still does not after the limit. done() is asked again
// every poll, and once more after the limit has passed.
template <class F>
bool waitFor(
    F&& done, std::chrono::milliseconds limit, std::chrono::milliseconds poll = std::chrono::milliseconds(1))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}
