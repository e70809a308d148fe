#pragma once
// Short-lived worker threads: one per band, joined before return.
#include <system_error>
#include <thread>
#include <vector>

namespace hv::didod {

// Runs body(i) for i in [0, count) on threads of their own, joined in order before return; a
// thread that cannot be started runs its body on the caller.
template <class Body>
void runOnThreads(unsigned count, Body const& body)
{
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads.emplace_back(body, i);
        } catch (...) { // std::system_error, or no memory for the thread's state
            body(i);
        }
    }
    for (std::thread& t : threads) t.join();
}

} // namespace hv::didod
