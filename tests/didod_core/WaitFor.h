#pragma once
// Waiting in a test for what other threads do: the condition is polled until it holds or a limit
// of wall time has passed; a call that should return soon is given a limit, past which the test
// makes it return and goes on with a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/CheckedBuild.h"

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

// Runs call() on a thread of its own and waits for it up to the limit (stretched in checked builds);
// when it has not returned by then, unstick() is called to make it return (an abort beside a waiting
// stop), and it is waited for as long again, else the test process ends with a failure. True when
// it returned within the limit.
template <class Call, class Unstick>
bool returnsWithin(std::chrono::seconds limit, Call&& call, Unstick&& unstick)
{
    limit *= checkedbuild::kSlowdown;
    std::future<void> running = std::async(std::launch::async, std::forward<Call>(call));
    if (running.wait_for(limit) == std::future_status::ready) {
        running.get();
        return true;
    }
    unstick();
    if (running.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "a call given " << limit.count() << " s did not return, even when unstuck";
        std::fprintf(stderr, "a call did not return, even when unstuck: ending the test process\n");
        std::fflush(nullptr);
        std::_Exit(3);
    }
    running.get();
    return false;
}
