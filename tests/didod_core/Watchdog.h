#pragma once
// Runs a test body on its own thread; a body that does not finish in time fails the test and
// ends the process, so that a hang can never block the test run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

template <class F>
void runWithWatchdog(int seconds, F&& body)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        body();
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "watchdog: the test body did not finish within " << seconds << " s";
        std::fprintf(stderr, "watchdog: hang detected, ending the test process\n");
        std::fflush(nullptr);
        std::_Exit(3);
    }
    worker.join();
}
