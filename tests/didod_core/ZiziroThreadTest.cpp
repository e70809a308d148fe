#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/didod_core/Watchdog.h"
#include "didod/core/solvers/ziziro/RussianRoulette.h"
#include "didod/core/solvers/ziziro/Thread.h"
#include "didod/core/solvers/ziziro/Timers.h"

using namespace hv::didod;
using RenderThread = ziziro::cpu::Thread;
using RenderPool = ThreadPool<RenderThread>;

namespace {

void spin(uint32_t cost)
{
    volatile uint32_t s = 0;
    for (uint32_t i = 0; i < cost; ++i) s = s + i;
}

// Gives every started worker its share of n items for the next cycle (workers are parked).
void shareOut(RenderPool& pool, uint32_t n)
{
    for (uint32_t i = 0; i < pool.numThreads(); ++i) pool.threads[i].splitRange(n, pool.numThreads());
}

// The render threads' loop: every cycle works through the own range, then steals; ends on stop.
template <class Work>
void cycleLoop(RenderThread& w, Work&& work)
{
    do {
        if (w.hasWork()) {
            do work(w.begin);
            while (w.advance() || w.stealWork());
        } else {
            while (w.stealWork()) {
                do work(w.begin);
                while (w.advance());
            }
        }
    } while (w.waitForWork());
}

uint64_t pendingCompletions(RenderPool& pool)
{
    std::lock_guard<std::mutex> lock(pool.doneMutex);
    return pool.doneCount;
}

} // namespace

TEST(RenderThreads, SplitWorkHandsOverTheUpperHalf)
{
    struct Case {
        uint32_t begin, end, minimum;
        bool gives;
        uint32_t keptEnd;
    } const cases[] = {
        {10, 13, 0, true, 12},
        {10, 11, 0, false, 11},
        {10, 10, 0, false, 10},
        {0, 6, 8, false, 6},
        {0, 8, 8, true, 4},
        {0, 7, 2, true, 4},
        {0xfffffff0u, 0xffffffffu, 2, true, 0xfffffff8u},
    };
    for (Case const& c : cases) {
        RenderThread a, thief;
        a.begin = c.begin;
        a.end = c.end;
        EXPECT_EQ(a.splitWork(thief, c.minimum), c.gives) << c.begin << ".." << c.end;
        EXPECT_EQ(a.begin, c.begin);
        EXPECT_EQ(a.end, c.keptEnd);
        if (c.gives) {
            EXPECT_EQ(thief.begin, c.keptEnd);
            EXPECT_EQ(thief.end, c.end);
        }
    }
}

TEST(RenderThreads, CyclesOfUnevenCostDoEveryIndexOnceWithOneCompletionEach)
{
    runWithWatchdog(120, [] {
        for (uint32_t threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            RenderPool pool;
            pool.start(threads, true);
            ASSERT_EQ(pool.numThreads(), threads);
            ASSERT_EQ(pool.numMaxThreads(), threads);
            uint32_t const n = 3001;
            std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[n]);
            for (uint32_t i = 0; i < n; ++i) done[i] = 0;
            std::atomic<uint32_t> cycle {0};
            shareOut(pool, n);
            // Cost rises steeply with the index, and thread 0 also ends its cycles late.
            pool.runAll([&](RenderThread& w) {
                cycleLoop(w, [&](uint32_t i) {
                    spin(i < n / 2 ? 10 : 4000);
                    done[i]++;
                });
            });
            for (uint32_t c = 1; c <= 12; ++c) {
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(done[i].load(), int(c)) << "cycle " << c << " index " << i;
                EXPECT_EQ(pendingCompletions(pool), 0u);
                EXPECT_EQ(__atomic_load_n(&pool.running, __ATOMIC_SEQ_CST), 0);
                shareOut(pool, n);
                ASSERT_TRUE(pool.dispatch());
                EXPECT_FALSE(pool.dispatch()); // one cycle out at a time
                while (!pool.waitFor(std::chrono::milliseconds(1))) { }
                cycle++;
            }
            pool.stop();
        }
    });
}

TEST(RenderThreads, ThreadsEndingCyclesAtDifferentTimesGiveOneCompletion)
{
    runWithWatchdog(60, [] {
        RenderPool pool;
        pool.start(2, true);
        std::atomic<int> finished {0};
        std::atomic<bool> release {true}; // worker 1 ends its part of a cycle only when released
        pool.runAll([&](RenderThread& w) {
            do {
                if (w.index == 1)
                    while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
                finished++;
            } while (w.waitForWork());
        });
        EXPECT_EQ(finished.load(), 2);
        for (int c = 0; c < 5; ++c) {
            release = false;
            ASSERT_TRUE(pool.dispatch());
            // Worker 0 is done, worker 1 held: no completion yet.
            while (finished.load() < 3 + 2 * c) std::this_thread::sleep_for(std::chrono::microseconds(100));
            EXPECT_FALSE(pool.waitFor(std::chrono::milliseconds(2)));
            release = true;
            EXPECT_TRUE(pool.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
            EXPECT_EQ(finished.load(), 4 + 2 * c);
            EXPECT_EQ(pendingCompletions(pool), 0u);
        }
    });
}

TEST(RenderThreads, StopAndDestroyEndThreadsParkedInsideTheJob)
{
    runWithWatchdog(60, [] {
        for (int rep = 0; rep < 20; ++rep) {
            std::atomic<int> left {0}, entered {0};
            {
                RenderPool pool;
                pool.start(4, true);
                pool.runAll([&](RenderThread& w) {
                    entered++;
                    while (w.waitForWork()) { }
                    left++;
                });
                EXPECT_EQ(entered.load(), 4);
                if (rep % 2 == 0) {
                    pool.stop();
                    EXPECT_FALSE(pool.dispatch()); // a stopped pool sends nothing out
                }
                // Odd reps: destroyed with the threads inside the job.
            }
            EXPECT_EQ(left.load(), 4);
        }
        // Run-once workers started but never woken end without running the job.
        std::atomic<int> ran {0};
        {
            RenderPool pool;
            pool.start(3, true);
            EXPECT_FALSE(pool.dispatch()); // no job to run
            pool.job = [&](RenderThread&) { ran++; };
        }
        EXPECT_EQ(ran.load(), 0);
    });
}

TEST(RenderThreads, ASecondRunOnlyResumesTheThreadsInsideTheFirstJob)
{
    runWithWatchdog(60, [] {
        RenderPool pool;
        pool.start(3, true);
        std::atomic<int> firstCycles {0}, secondRuns {0};
        pool.runAll([&](RenderThread& w) {
            do firstCycles++;
            while (w.waitForWork());
        });
        EXPECT_EQ(firstCycles.load(), 3);
        pool.runAll([&](RenderThread&) { secondRuns++; });
        EXPECT_EQ(firstCycles.load(), 6);
        EXPECT_EQ(secondRuns.load(), 0);
        EXPECT_EQ(pool.numMaxThreads(), 3u);
        pool.stop();
        // After a stop the next run starts fresh workers with the new job.
        pool.runAll([&](RenderThread&) { secondRuns++; });
        EXPECT_EQ(secondRuns.load(), 3);
        // Their jobs returned: dispatch refuses (nobody could answer), the next run restarts them.
        EXPECT_FALSE(pool.dispatch());
        pool.wait();
        pool.runAll([&](RenderThread&) { secondRuns++; });
        EXPECT_EQ(secondRuns.load(), 6);
    });
}

TEST(RenderThreads, ThousandsOfDispatchCyclesAndStartStopRoundsFinish)
{
    runWithWatchdog(240, [] {
        uint32_t const t = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
        RenderPool pool;
        pool.start(t, true);
        std::atomic<uint64_t> cycles {0};
        pool.runAll([&](RenderThread& w) {
            do cycles++;
            while (w.waitForWork());
        });
        for (int c = 0; c < 10000; ++c) {
            ASSERT_TRUE(pool.dispatch());
            while (!pool.waitFor(std::chrono::milliseconds(1))) { }
        }
        EXPECT_EQ(cycles.load(), uint64_t(t) * 10001);
        pool.stop();

        std::atomic<int> entered {0}, left {0};
        for (int r = 0; r < 1000; ++r) {
            pool.start(r % 3 + 1, true);
            if (r % 4 != 3)
                pool.runAll([&](RenderThread& w) {
                    entered++;
                    while (w.waitForWork()) { }
                    left++;
                });
            if (r % 2) pool.dispatch(), pool.wait();
            pool.stop();
        }
        pool.start(1, true); // joins the last round's threads
        EXPECT_EQ(entered.load(), left.load());
    });
}

TEST(RenderThreads, DestroyingThePoolJoinsBeforeThePathSlotsAreFreed)
{
    // A job touches its slots after waitForWork returned false; under AddressSanitizer a block freed
    // before the join is a use after free.
    runWithWatchdog(60, [] {
        for (int rep = 0; rep < 10; ++rep) {
            std::atomic<uint64_t> touched {0};
            {
                RenderPool pool;
                pool.start(4, true);
                for (uint32_t i = 0; i < pool.numMaxThreads(); ++i)
                    ASSERT_TRUE(pool.threads[i].createPathSlots());
                pool.runAll([&](RenderThread& w) {
                    while (w.waitForWork()) { }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    w.pathSlots->buildSlots(kPathSlots);
                    for (PathSlot& s : w.pathSlots->slots) {
                        s.random.nextUInt32();
                        touched++;
                    }
                    w.pathSlots->slots[kPathSlots - 1].random.dimension = 1;
                });
            }
            EXPECT_EQ(touched.load(), 4u * kPathSlots);
        }
    });
}

TEST(RenderThreads, WidthDivisionEqualsTheQuotient)
{
    ziziro::cpu::WidthDivision w3, w1024;
    ASSERT_TRUE(w3.set(3));
    EXPECT_EQ(w3.magic, 1431655766u);
    EXPECT_EQ(w3.shiftBits, 3u);
    ASSERT_TRUE(w1024.set(1024));
    EXPECT_EQ(w1024.magic, 1u);
    EXPECT_EQ(w1024.shiftBits, 20u);
    ziziro::cpu::WidthDivision zero;
    EXPECT_FALSE(zero.set(0));
    EXPECT_EQ(zero.divisor, 1u);

    std::mt19937 g(4);
    for (uint32_t W = 1; W <= 4096; ++W) {
        ziziro::cpu::WidthDivision d;
        ASSERT_TRUE(d.set(W));
        uint32_t const xs[] = {0, W - 1, W, W + 1, 2 * W - 1, 0xffffffffu, 0xffffffffu - W, uint32_t(g()),
            uint32_t(g()), uint32_t(g() % (W * 4096u))};
        for (uint32_t x : xs) ASSERT_EQ(d.divide(x), x / W) << "x " << x << " W " << W;
    }
    for (uint32_t W : {65535u, 65536u, 1u << 31, 0x80000001u, 0xfffffffeu, 0xffffffffu}) {
        ziziro::cpu::WidthDivision d;
        ASSERT_TRUE(d.set(W));
        for (int i = 0; i < 1000; ++i) {
            uint32_t const x = g();
            ASSERT_EQ(d.divide(x), x / W) << "x " << x << " W " << W;
        }
        ASSERT_EQ(d.divide(0xffffffffu), 0xffffffffu / W);
    }
}

TEST(RenderThreads, TimingTablesAndTheirSum)
{
    using ziziro::cpu::Timers;
    Timers t;
    ASSERT_EQ(t.size(), 38u);
    struct Name {
        uint32_t at;
        char const* name;
    } const names[] = {{0, "OnInitialize"}, {14, "Render Threads"}, {18, "BuildSDtree"}, {19, "IPR"},
        {20, "IPR1"}, {28, "IPR9"}, {29, "AUX1"}, {37, "AUX9"}};
    for (Name const& n : names) EXPECT_STREQ(t[n.at].name.c_str(), n.name) << n.at;
    for (uint32_t i = 0; i < 38; ++i) {
        EXPECT_EQ(t[i].count, 0u);
        EXPECT_TRUE(t[i].enabled);
        EXPECT_FALSE(t[i].stopwatch.running());
        EXPECT_EQ(t[i].stopwatch.startTime, 0);
    }

    // A render thread's request gives its own table; any other thread a table of its own.
    RenderPool pool;
    pool.start(3, true);
    std::atomic<int> own {0};
    pool.runAll([&](RenderThread& w) {
        w.timers = &ziziro::cpu::threadTimers();
        if (w.timers == &w.timerTable) own++;
        Timers& mine = *w.timers;
        mine[Timers::kIpr].stopwatch.start(1000);
        mine[Timers::kIpr].stopwatch.stop(1000 + 500 * (w.index + 1));
        mine[Timers::kIpr].count = w.index + 1;
        mine[5].count = 9; // never started: adds nothing
    });
    EXPECT_EQ(own.load(), 3);
    Timers& here = ziziro::cpu::threadTimers();
    EXPECT_EQ(&here, &ziziro::cpu::threadTimers());
    std::thread other([&] { EXPECT_NE(&ziziro::cpu::threadTimers(), &here); });
    other.join();

    // The threads have ended; their tables are still there to be summed. A table of another length
    // is skipped.
    pool.threads[2].timerTable.entries.allocate(37);
    Timers sum;
    ziziro::cpu::accumulateThreadTimers(sum, pool);
    EXPECT_EQ(sum[Timers::kIpr].count, 3u);
    EXPECT_EQ(sum[Timers::kIpr].stopwatch.stopTime, 500 + 1000);
    EXPECT_EQ(sum[Timers::kIpr].stopwatch.startTime, 0);
    EXPECT_EQ(sum[5].count, 0u);
    for (uint32_t i = 0; i < 38; ++i)
        if (i != Timers::kIpr) {
            EXPECT_EQ(sum[i].stopwatch.stopTime, 0) << i;
        }
}

TEST(RenderThreads, SurvivalProbability)
{
    auto all = [](float v) {
        std::vector<float> t(8, v);
        return t;
    };
    struct Case {
        std::vector<float> throughput;
        uint8_t depth;
        float shape, scale, want;
    } const cases[] = {
        {all(0.0f), 3, 0.5f, 1.0f, 1.0f},
        {all(0.0f), 0, -1.0f, 1.0f, 1.0f},
        {all(2.0f), 4, 0.5f, 1.0f, 1.0f},
        {all(1e-10f), 4, 0.5f, 1.0f, 0.0f},
        {all(0.2f), 4, 0.5f, 1.0f, 0.49f},
        {all(0.98f), 8, 0.5f, 1.0f, 0.95f},
        {all(0.98f), 7, 0.5f, 1.0f, 0.98f},
        {all(0.995f), 7, 0.5f, 1.0f, 0.99f},
        {all(0.2f), 4, 0.93f, 1.0f, 1.0f},
        {all(0.2f), 4, 2.0f, 1.5f, 1.0f},
        {all(0.2f), 4, -0.1f, 1.0f, 1.0f},
        {all(2.0f), 4, -0.1f, 1.0f, 1.0f},
        {all(1e-10f), 4, -0.1f, 1.0f, 0.0f},
        {all(0.6f), 4, 0.5f, 1.5f, 0.9f},
        {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.7f, 0.1f}, 5, 0.5f, 1.0f, 0.7f},
        {{0.8f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, 5, 0.5f, 1.0f, 0.8f},
        {all(0.2f), 4, 0.73f, 1.0f, 0.49f}, // exactly 0.73: not above it
        {all(0.2f), 4, 0.83f, 1.0f,
            0.2f * (1.0f - (0.83f - 0.73f) * 5.0000005f) + (0.83f - 0.73f) * 5.0000005f},
        {all(0.2f), 255, 0.5f, 1.0f, 0.49f},
    };
    for (Case const& c : cases) {
        alignas(16) float t[8];
        std::copy(c.throughput.begin(), c.throughput.end(), t);
        EXPECT_FLOAT_EQ(ziziro::cpu::russianRouletteProbability(t, c.depth, c.shape, c.scale), c.want)
            << int(c.depth) << " " << c.shape << " " << t[0];
    }
    // NaN throughput gives a probability in [0, 1].
    for (int lane = 0; lane < 8; ++lane)
        for (float shape : {0.5f, 0.9f}) {
            alignas(16) float t[8] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
            t[lane] = std::nanf("");
            float p = ziziro::cpu::russianRouletteProbability(t, 9, shape, 1.0f);
            EXPECT_GE(p, 0.0f);
            EXPECT_LE(p, 1.0f);
            for (float& v : t) v = std::nanf("");
            p = ziziro::cpu::russianRouletteProbability(t, 9, shape, 2.0f);
            EXPECT_GE(p, 0.0f);
            EXPECT_LE(p, 1.0f);
        }
}
