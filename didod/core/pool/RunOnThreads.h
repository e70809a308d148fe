#pragma once
// Short-lived worker threads: one per band, joined before return.
#include <thread>
#include <utility>
#include <vector>

#include "didod/core/pool/ThreadStart.h"

namespace hv::didod {

// Runs body(i) for i in [0, count) on threads of their own, joined in order before return; a
// thread that cannot be started runs its body on the caller.
template <class Body>
void runOnThreads(unsigned count, Body const& body)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        std::thread t;
        if (tryStartThread(t, [&body, i] { body(i); }))
            threads.push_back(std::move(t));
        else
            body(i);
    }
    for (std::thread& t : threads) t.join();
}

} // namespace hv::didod
