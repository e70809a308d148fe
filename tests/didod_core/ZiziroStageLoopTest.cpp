#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/didod_core/Watchdog.h"
#include "didod/core/solvers/ziziro/PrimaryWarp.h"
#include "didod/core/solvers/ziziro/StageLoop.h"
#include "didod/core/solvers/ziziro/Thread.h"

using namespace hv::didod;
using ziziro::cpu::abortInterrupts;
using ziziro::cpu::PixelSource;
using ziziro::cpu::runStageLoop;
using ziziro::cpu::startRenderThread;
using RenderThread = ziziro::cpu::Thread;
using RenderPool = ThreadPool<RenderThread>;

TEST(StageQueues, BatchRuleAndRingWrap)
{
    struct Case {
        uint32_t queued;
        bool drain;
        uint32_t taken;
    } const cases[] = {
        {0, false, 0},
        {0, true, 0},
        {15, false, 0},
        {15, true, 15},
        {16, false, 16},
        {16, true, 16},
        {17, false, 16},
        {17, true, 16},
    };
    std::unique_ptr<PathSlotBlock, void (*)(PathSlotBlock*)> b(
        PathSlotBlock::create(), &PathSlotBlock::destroy);
    ASSERT_TRUE(b);
    for (Case const& c : cases) {
        b->clearQueues();
        for (uint32_t i = 0; i < c.queued; ++i) b->push(kHitQueue, i);
        EXPECT_EQ(b->batch(kHitQueue, c.drain), c.taken) << c.queued << " " << c.drain;
    }

    // Positions wrap modulo 512; a queue that empties restarts at 0.
    b->clearQueues();
    uint32_t next = 0, expect = 0;
    for (uint32_t round = 0; round < 100; ++round) {
        for (uint32_t i = 0; i < 13; ++i) b->push(kTraceQueue, next++ % kPathSlots);
        uint32_t const n = b->batch(kTraceQueue, false);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(b->at(kTraceQueue, i), expect++ % kPathSlots);
        b->consume(kTraceQueue, n);
    }
    EXPECT_GT(next, kPathSlots); // the ring wrapped
    uint32_t const left = b->queueCounts[kTraceQueue];
    for (uint32_t i = 0; i < left; ++i) ASSERT_EQ(b->at(kTraceQueue, i), expect++ % kPathSlots);
    b->consume(kTraceQueue, left);
    EXPECT_EQ(b->queueHeads[kTraceQueue], 0u);

    // The free queue is topped up to exactly 16 fresh slots.
    b->clearQueues();
    for (uint32_t i = 0; i < 15; ++i) b->push(kFreeQueue, 490 + i);
    b->stockFreeQueue();
    EXPECT_EQ(b->queueCounts[kFreeQueue], 16u);
    EXPECT_EQ(b->at(kFreeQueue, 15), 0u);
    EXPECT_EQ(b->freshSlots, 1u);
    b->stockFreeQueue();
    EXPECT_EQ(b->freshSlots, 1u);
}

TEST(StageLoop, AbortIsIgnoredOnlyAtTheEndOfPhaseZerosLevels)
{
    struct Case {
        bool flag;
        uint32_t phase, counter, target;
        bool interrupts;
    } const cases[] = {
        {false, 0, 0, 1, false},
        {true, 0, 3, 3, false},
        {true, 0, 2, 3, true},
        {true, 1, 3, 3, true},
        {true, 4, 0, 0, true},
        {false, 4, 0, 0, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(abortInterrupts(c.flag, c.phase, c.counter, c.target), c.interrupts)
            << c.flag << " " << c.phase << " " << c.counter << " " << c.target;
}

namespace {

// A film of W x H pixels rendered in phase 0 by a stage set that moves every path through the stages:
// camera rays on even pixels miss; the others hit, are shaded, and bounce `bounces` times before they
// end. Every finished path counts one sample for its pixel.
struct Film {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> levelMap;
    std::unique_ptr<std::atomic<uint32_t>[]> samples;
    uint32_t cursor = 0;
    std::atomic<bool> abortFlag {false};
    uint32_t phase = 0, levelCounter = 0, levelTarget = 1;
    uint32_t bounces = 2;
    std::atomic<uint64_t> steals {0};

    Film(uint32_t w, uint32_t h)
        : width(w), height(h), levelMap(size_t(w) * h, 0), samples(new std::atomic<uint32_t>[size_t(w) * h])
    {
        for (size_t i = 0; i < size_t(w) * h; ++i) samples[i] = 0;
    }
    PixelSource source(uint32_t threads)
    {
        PixelSource s;
        s.phase = 0;
        s.cursor = &cursor;
        s.activeThreads = threads;
        s.width = width;
        s.height = height;
        s.levelMap = levelMap.data();
        s.levelMapStride = width;
        return s;
    }
};

struct PipelineStages {
    Film& film;
    RenderThread& thread;
    PixelSource src;
    uint32_t pixel[kPathSlots] = {};
    uint32_t depth[kPathSlots] = {};
    uint32_t resets = 0;

    PathSlotBlock& block() { return *thread.pathSlots; }

    // Moves a batch from one queue to what `route` answers per slot (a queue, or -1: the path ends).
    template <class Route>
    bool move(StageQueue from, bool drain, Route route)
    {
        PathSlotBlock& b = block();
        uint32_t const n = b.batch(from, drain);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t const s = b.at(from, i);
            int const to = route(s);
            if (to < 0) {
                film.samples[pixel[s]]++;
                b.push(kFreeQueue, s);
            } else {
                b.push(StageQueue(to), s);
            }
        }
        b.consume(from, n);
        return n > 0;
    }
    bool traceRay(bool d)
    {
        return move(kTraceQueue, d,
            [&](uint32_t s) { return depth[s] == 0 && pixel[s] % 2 == 0 ? kMissQueue : kHitQueue; });
    }
    bool miss(bool d)
    {
        return move(kMissQueue, d, [](uint32_t) { return -1; });
    }
    bool hit(bool d)
    {
        return move(kHitQueue, d, [](uint32_t) { return kShadeQueue; });
    }
    bool bevel(bool d)
    {
        return move(kBevelQueue, d, [](uint32_t) { return kShadeQueue; });
    }
    bool shade(bool d)
    {
        return move(kShadeQueue, d, [](uint32_t) { return kLightQueue; });
    }
    bool lightSample(bool d)
    {
        return move(kLightQueue, d, [](uint32_t) { return kScatterQueue; });
    }
    bool traceShadow(bool) { return false; }
    bool shadowResult(bool) { return false; }
    bool materialSample(bool d)
    {
        return move(
            kScatterQueue, d, [&](uint32_t s) { return ++depth[s] > film.bounces ? -1 : int(kTraceQueue); });
    }
    bool primary()
    {
        PathSlotBlock& b = block();
        b.stockFreeQueue();
        uint32_t const n = thread.primary.claim(thread, src);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t const s = b.at(kFreeQueue, i);
            pixel[s] = thread.primary.y[i] * film.width + thread.primary.x[i];
            depth[s] = 0;
            b.push(kTraceQueue, s);
        }
        b.consume(kFreeQueue, n);
        return n == 0;
    }
    bool aborted()
    {
        return abortInterrupts(film.abortFlag.load(), film.phase, film.levelCounter, film.levelTarget);
    }
    bool firstPhase() { return film.phase == 0; }
    void resetSlots() { ++resets; }
    void dropClaims() { thread.primary.drop(thread); }
    bool gpuActive() { return false; }
    void acquireStaging() { }
    void releaseStaging() { }
    bool stealWork()
    {
        bool const got = thread.stealWork();
        if (got) film.steals++;
        return got;
    }
    bool waitForWork() { return thread.waitForWork(); }
    void threadStart() { startRenderThread(); }
};

void prepare(RenderPool& pool, Film& film, uint32_t threads)
{
    pool.start(threads, true);
    for (uint32_t i = 0; i < pool.numThreads(); ++i) {
        RenderThread& t = pool.threads[i];
        ASSERT_TRUE(t.createPathSlots());
        ASSERT_TRUE(t.width.set(film.width));
        t.begin = t.end = 0;
    }
}

void expectSamples(Film const& film, uint32_t n)
{
    for (uint32_t i = 0; i < film.width * film.height; ++i)
        ASSERT_EQ(film.samples[i].load(), n) << "pixel " << i;
}

} // namespace

TEST(StageLoop, EveryPixelGetsOneSamplePerCycleAndEveryPathFinishes)
{
    runWithWatchdog(120, [] {
        for (uint32_t threads : {1u, 2u, 4u}) {
            SCOPED_TRACE(threads);
            Film film(97, 61);
            RenderPool pool;
            prepare(pool, film, threads);
            std::atomic<uint32_t> stops {0};
            pool.runAll([&](RenderThread& t) {
                PipelineStages s {film, t, film.source(threads)};
                runStageLoop(s);
                stops++;
            });
            expectSamples(film, 1);
            for (uint32_t c = 2; c <= 6; ++c) {
                film.cursor = 0;
                film.bounces = c; // longer paths than the cycle before
                ASSERT_TRUE(pool.dispatch());
                pool.wait();
                expectSamples(film, c);
            }
            pool.stop();
            pool.threads.release();
            EXPECT_EQ(stops.load(), threads);
        }
    });
}

TEST(StageLoop, TwoThreadsStealFromEachOtherManyTimes)
{
    runWithWatchdog(120, [] {
        Film film(200, 50);
        film.bounces = 0;
        RenderPool pool;
        prepare(pool, film, 2);
        uint32_t const total = film.width * film.height;
        // The cursor is exhausted: the threads work only on the ranges given here, and steal.
        film.cursor = total;
        auto give = [&] {
            // Thread 0 gets all, thread 1 nothing: every cycle starts with thread 1 stealing.
            pool.threads[0].begin = 0;
            pool.threads[0].end = total;
            pool.threads[1].begin = pool.threads[1].end = 0;
        };
        give();
        pool.runAll([&](RenderThread& t) {
            PipelineStages s {film, t, film.source(2)};
            runStageLoop(s);
        });
        uint32_t cycles = 1;
        expectSamples(film, 1);
        while (film.steals.load() < 10000) {
            give();
            ASSERT_TRUE(pool.dispatch());
            pool.wait();
            ++cycles;
            if (cycles % 64 == 0) expectSamples(film, cycles);
        }
        expectSamples(film, cycles);
        pool.stop();
    });
}

TEST(StageLoop, AnAbortEndsEndlessPathsWithinTheCycleUnlessPhaseZeroIsAtItsTarget)
{
    runWithWatchdog(120, [] {
        Film film(64, 64);
        film.bounces = 1u << 30; // paths that never end by themselves
        RenderPool pool;
        prepare(pool, film, 3);
        film.abortFlag = false;
        std::atomic<uint32_t> started {0};
        film.cursor = 0;
        std::thread aborter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            film.abortFlag = true;
        });
        pool.runAll([&](RenderThread& t) {
            started++;
            PipelineStages s {film, t, film.source(3)};
            runStageLoop(s);
        });
        aborter.join();
        EXPECT_EQ(started.load(), 3u);
        // While the flag stays set, a new start drops straight back into the wait.
        film.cursor = 0;
        ASSERT_TRUE(pool.dispatch());
        pool.wait();

        // At the end of phase 0's levels the flag does not interrupt: finite paths all finish.
        for (uint32_t i = 0; i < 64 * 64; ++i) film.samples[i] = 0;
        film.bounces = 3;
        film.levelCounter = film.levelTarget = 2;
        film.cursor = 0;
        ASSERT_TRUE(pool.dispatch());
        pool.wait();
        expectSamples(film, 1);
        pool.stop();
    });
}

TEST(StageLoop, AThreadWaitingWhenItsPoolStopsReturnsWithoutTouchingItsSlots)
{
    runWithWatchdog(60, [] {
        Film film(16, 16);
        std::atomic<uint32_t> resetsAfterStart {0}, returned {0};
        {
            RenderPool pool;
            prepare(pool, film, 2);
            pool.runAll([&](RenderThread& t) {
                PipelineStages s {film, t, film.source(2)};
                runStageLoop(s);
                resetsAfterStart += s.resets - 1; // the loop's own start resets once
                returned++;
            });
            expectSamples(film, 1);
            // Destroyed while both threads wait.
        }
        EXPECT_EQ(returned.load(), 2u);
        EXPECT_EQ(resetsAfterStart.load(), 0u);
    });
}
