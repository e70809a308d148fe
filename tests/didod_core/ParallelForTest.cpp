#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "didod/core/base/ParallelFor.h"

using hv::didod::parallelFor;
using hv::didod::parallelWorkers;

// Every index is visited exactly once, whatever the number of workers against the items (none, fewer,
// as many, more), and the call returns only when all are done.
TEST(ParallelFor, VisitsEveryIndexOnceWithAnyNumberOfWorkers)
{
    struct Case {
        uint32_t count, workers;
    };
    for (Case c :
        {Case {0, 4}, Case {1, 1}, Case {1, 8}, Case {7, 3}, Case {16, 16}, Case {5, 0}, Case {100, 7}}) {
        std::vector<std::atomic<int>> visits(c.count);
        std::set<std::thread::id> seen;
        std::mutex m;
        parallelFor(c.count, c.workers, [&](uint32_t i) {
            ++visits[i];
            {
                std::lock_guard<std::mutex> lock(m);
                seen.insert(std::this_thread::get_id());
            }
        });
        for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(visits[i].load(), 1) << c.count << " " << i;
        // Never more threads than asked for, and never more than the items.
        EXPECT_LE(seen.size(), std::max<size_t>(1, std::min(c.count, std::max(c.workers, 1u))));
    }
    EXPECT_GE(parallelWorkers(3), 1u);
    EXPECT_LE(parallelWorkers(3), 3u);
    EXPECT_EQ(parallelWorkers(0), 1u);
}
