#pragma once
// Short start-up work spread over a few threads of its own, for set-up that runs before any pool exists
// or beside one that is not running jobs yet.

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace hv::didod {

// Calls f(i) once for every i in [0, count), on up to `workers` threads (this one among them): thread w
// takes w, w + workers, ... Where a thread cannot be started, its share runs on this thread. Returns
// when every call has returned.
template <class F>
void parallelFor(uint32_t count, uint32_t workers, F&& f)
{
    workers = std::clamp<uint32_t>(workers, 1u, std::max<uint32_t>(count, 1u));
    auto share = [&](uint32_t first) {
        for (uint32_t i = first; i < count; i += workers) f(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    try {
        for (uint32_t w = 1; w < workers; ++w) helpers.emplace_back(share, w);
    } catch (...) { // std::system_error, or no memory for the thread's state
        for (uint32_t w = uint32_t(helpers.size()) + 1; w < workers; ++w) share(w);
    }
    share(0);
    for (std::thread& h : helpers) h.join();
}

// The threads parallelFor is worth giving for count items: the processors, at most count.
inline uint32_t parallelWorkers(uint32_t count)
{
    return std::clamp<uint32_t>(std::thread::hardware_concurrency(), 1u, std::max<uint32_t>(count, 1u));
}

} // namespace hv::didod
