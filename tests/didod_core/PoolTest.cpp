#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "tests/didod_core/Watchdog.h"
#include "didod/core/pool/ThreadPool.h"
#include "hv_core/os/System.h"

using namespace hv::didod;

namespace {

// Busy work proportional to cost, kept from being optimised away.
void spin(uint32_t cost)
{
    volatile uint32_t s = 0;
    for (uint32_t i = 0; i < cost; ++i) s = s + i;
}

struct Counters {
    explicit Counters(size_t n) : c(new std::atomic<int>[n]), n(n)
    {
        for (size_t i = 0; i < n; ++i) c[i] = 0;
    }
    std::unique_ptr<std::atomic<int>[]> c;
    size_t n;
    void expectEachOnce(char const* what) const
    {
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(c[i].load(), 1) << what << " item " << i << " of " << n;
    }
};

} // namespace

TEST(ThreadPool, DivisionGivesContiguousBalancedShares)
{
    uint32_t expected[4][2] = {{0, 3}, {3, 6}, {6, 8}, {8, 10}};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t a = 0, b = 0;
        ASSERT_TRUE(divideItems(10, 4, i, a, b));
        EXPECT_EQ(a, expected[i][0]);
        EXPECT_EQ(b, expected[i][1]);
    }
    uint32_t a = 0, b = 0;
    EXPECT_TRUE(divideItems(3, 8, 2, a, b));
    EXPECT_EQ(a, 2u);
    EXPECT_FALSE(divideItems(3, 8, 3, a, b));

    ThreadRegion w[3];
    uint32_t ranges[3][2] = {{0, 4}, {4, 7}, {7, 10}};
    for (uint32_t i = 0; i < 3; ++i) {
        w[i].index = i;
        ASSERT_TRUE(w[i].splitRegion({0, 0}, {5, 2}, 3, false));
        EXPECT_EQ(w[i].begin, ranges[i][0]);
        EXPECT_EQ(w[i].end, ranges[i][1]);
    }
    EXPECT_EQ(w[1].x, 4u);
    EXPECT_EQ(w[1].y, 0u);
    EXPECT_EQ(w[2].x, 2u);
    EXPECT_EQ(w[2].y, 1u);

    ThreadRegion rows[4];
    for (uint32_t i = 0; i < 4; ++i) {
        rows[i].index = i;
        EXPECT_EQ(rows[i].splitRegion({0, 0}, {7, 2}, 4, true), i < 2) << i;
    }
    EXPECT_EQ(rows[1].y0, 1u);
    EXPECT_EQ(rows[1].y1, 2u);
}

TEST(ThreadPool, SplitWorkGivesTheUpperHalfAndRespectsTheMinimum)
{
    ThreadVector victim, thief;
    victim.begin = 10;
    victim.end = 13;
    ASSERT_TRUE(victim.splitWork(thief, 2));
    EXPECT_EQ(thief.begin, 12u);
    EXPECT_EQ(thief.end, 13u);
    EXPECT_EQ(victim.end, 12u);
    victim.begin = 10;
    victim.end = 11;
    EXPECT_FALSE(victim.splitWork(thief, 0)); // the minimum is raised to 2

    ThreadRegion rowsVictim, rowsThief;
    rowsVictim.splitRegion({0, 0}, {100, 100}, 1, true);
    rowsVictim.begin = 0;
    rowsVictim.end = 1000;
    EXPECT_FALSE(rowsVictim.splitWork(rowsThief, 2));

    ThreadRegion pv, pt;
    pv.splitRegion({2, 3}, {5, 4}, 1, false); // 20 pixels
    ASSERT_TRUE(pv.splitWork(pt, 8));
    EXPECT_EQ(pt.begin, 10u);
    EXPECT_EQ(pt.x, 2u);
    EXPECT_EQ(pt.y, 5u);
}

TEST(ThreadPool, ItemsAreEachDoneOnceWithUnevenCostAndStealing)
{
    runWithWatchdog(120, [] {
        for (uint32_t workers : {1u, 3u, 8u}) {
            ThreadRegionPoolT<ThreadRegion> pool;
            pool.start(workers, false);
            ASSERT_EQ(pool.threadCount, workers);
            for (uint32_t n : {0u, 1u, 2u, 7u, 100u, 5003u}) {
                Counters counts(n);
                std::atomic<int> steals {0};
                pool.runItems(n, [&](ThreadRegion& w) {
                    do {
                        counts.c[w.begin]++;
                        // Early items are expensive, so workers with later items run dry and steal.
                        spin(w.begin < n / 4 ? 20000 : 10);
                    } while (w.advance() || (w.stealWork() && ++steals));
                });
                EXPECT_FALSE(pool.waiting);
                counts.expectEachOnce("runItems");
                if (workers > 1 && n == 5003) {
                    EXPECT_GT(steals.load(), 0);
                }
            }
        }
    });
}

TEST(ThreadPool, ItemJobsAfterARowJobStillSteal)
{
    runWithWatchdog(120, [] {
        ThreadRegionPoolT<ThreadRegion> pool;
        pool.start(4, false);
        pool.run({0, 0}, {8, 8}, true, [](ThreadRegion&) {});
        uint32_t const n = 4000;
        Counters counts(n);
        std::atomic<int> steals {0};
        pool.runItems(n, [&](ThreadRegion& w) {
            do {
                counts.c[w.begin]++;
                spin(w.begin < n / 4 ? 20000 : 10);
            } while (w.advance() || (w.stealWork() && ++steals));
        });
        counts.expectEachOnce("items after rows");
        EXPECT_GT(steals.load(), 0);
    });
}

TEST(ThreadPool, RegionPixelsAndRowsAreEachDoneOnce)
{
    runWithWatchdog(120, [] {
        ThreadRegionPoolT<ThreadRegion> pool;
        pool.start(6, false);
        uint32_t const w = 37, h = 23;
        Counters pixels(size_t(w) * h);
        pool.run({3, 2}, {w, h}, false, [&](ThreadRegion& t) {
            do {
                ASSERT_GE(t.x, 3u);
                ASSERT_LT(t.x, 3 + w);
                ASSERT_EQ(t.begin, (t.y - 2) * w + (t.x - 3)); // the cursor follows the range
                pixels.c[t.begin]++;
                spin(t.y < 5 ? 5000 : 10);
            } while (t.advance() || t.stealWork());
        });
        pixels.expectEachOnce("pixels");

        Counters rows(h);
        pool.run({0, 0}, {w, h}, true, [&](ThreadRegion& t) {
            for (uint32_t y = t.y0; y < t.y1; ++y) rows.c[y]++;
        });
        rows.expectEachOnce("rows");

        // Fewer pixels than workers: only the first three are woken.
        std::atomic<int> calls {0};
        pool.run({0, 0}, {3, 1}, false, [&](ThreadRegion& t) {
            EXPECT_LT(t.index, 3u);
            calls++;
        });
        EXPECT_EQ(calls.load(), 3);
    });
}

TEST(ThreadPool, HandOutsWithoutSharesReturnAtOnce)
{
    runWithWatchdog(30, [] {
        ThreadRegionPoolT<ThreadRegion> pool;
        pool.start(4, false);
        bool ran = false;
        pool.runItems(0, [&](ThreadRegion&) { ran = true; });
        pool.run({0, 0}, {0, 9}, false, [&](ThreadRegion&) { ran = true; });
        pool.run({0, 0}, {5, 0}, true, [&](ThreadRegion&) { ran = true; });
        EXPECT_FALSE(ran);
        EXPECT_FALSE(pool.waiting);
        pool.stop();
    });
}

TEST(ThreadPool, ThousandsOfHandOutsAndStartStopCyclesFinish)
{
    runWithWatchdog(120, [] {
        ThreadRegionPoolT<ThreadRegion> pool;
        pool.start(4, false);
        std::atomic<uint64_t> total {0};
        for (int i = 0; i < 3000; ++i) {
            uint32_t const n = uint32_t(i % 9);
            pool.runItems(n, [&](ThreadRegion& w) {
                do {
                    total += w.begin + 1;
                } while (w.advance() || w.stealWork());
            });
        }
        uint64_t expected = 0;
        for (int i = 0; i < 3000; ++i) expected += uint64_t(i % 9) * (i % 9 + 1) / 2;
        EXPECT_EQ(total.load(), expected);

        ThreadPool<Thread> one;
        std::atomic<int> runs {0};
        for (int i = 0; i < 300; ++i) {
            one.start(uint32_t(i % 3 + 1), i % 2 == 0);
            one.runAll([&](Thread&) { runs++; });
            one.stop();
        }
        int expectedRuns = 0;
        for (int i = 0; i < 300; ++i) expectedRuns += i % 3 + 1;
        EXPECT_EQ(runs.load(), expectedRuns);
        // A single-shot pool that served its job gets fresh workers for the next hand-out.
        one.start(2, true);
        one.runAll([&](Thread&) { runs++; });
        one.runAll([&](Thread&) { runs++; });
        EXPECT_EQ(runs.load(), expectedRuns + 4);
    });
}

TEST(ThreadPool, StopEndsWorkersKeptInsideAJobByWaitForWork)
{
    runWithWatchdog(30, [] {
        for (int rep = 0; rep < 50; ++rep) {
            ThreadPool<Thread> pool;
            pool.start(3, false);
            std::atomic<int> rounds {0}, left {0};
            pool.runAll([&](Thread& w) {
                do rounds++;
                while (w.waitForWork());
                left++;
            });
            EXPECT_EQ(rounds.load(), 3); // runAll returned once every worker reached waitForWork
            pool.stop();
            pool.threads.release(); // joins: every worker has left its job
            EXPECT_EQ(left.load(), 3);
        }
    });
}

TEST(ThreadPool, StealWorkOnASoleWorkerLeavesItIdle)
{
    runWithWatchdog(30, [] {
        ThreadRegionPoolT<ThreadRegion> pool;
        pool.start(1, false);
        bool stole = true;
        int32_t state = 0;
        pool.runItems(1, [&](ThreadRegion& w) {
            stole = w.stealWork();
            state = w.state;
        });
        EXPECT_FALSE(stole);
        EXPECT_EQ(state, -2);
    });
}

// A count of 0 takes one worker per processor the process started on, each pinned to its own, even
// when the calling thread has been pinned since (as the ray-tracing library pins its build threads).
TEST(ThreadPool, CountZeroUsesTheStartProcessorsAndPinsWithinThem)
{
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &original)) cpus.push_back(i);
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors";
    runWithWatchdog(30, [&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(cpus[0], &two);
        CPU_SET(cpus[1], &two);
        ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0); // this (watchdog) thread only
        {
            ThreadPool<Thread> pool;
            pool.start(0, false);
            ASSERT_EQ(pool.threadCount, uint32_t(hv::os::numLogicalProcessors(-1)));
            ASSERT_EQ(pool.threadCount, uint32_t(cpus.size()));
            std::mutex m;
            std::vector<std::set<int>> seen(cpus.size());
            pool.runAll([&](Thread& w) {
                cpu_set_t mine;
                sched_getaffinity(0, sizeof(mine), &mine);
                std::lock_guard<std::mutex> lock(m);
                for (int i = 0; i < CPU_SETSIZE; ++i)
                    if (CPU_ISSET(i, &mine)) seen[w.index].insert(i);
            });
            std::set<int> all;
            for (auto const& s : seen) {
                EXPECT_EQ(s.size(), 1u); // pinned to one processor
                for (int c : s) EXPECT_TRUE(CPU_ISSET(c, &original)) << c;
                all.insert(s.begin(), s.end());
            }
            EXPECT_EQ(all.size(), cpus.size()); // each its own
        }
        sched_setaffinity(0, sizeof(original), &original);
    });
}
