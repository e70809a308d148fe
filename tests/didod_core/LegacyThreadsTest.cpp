// The legacy solver's render threads: ring sizes, row bands, the thread set-up, work sharing
// under uneven cost, threads past their floating-point error limit, and start-teardown cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "tests/didod_core/LegacyTestSolver.h"
#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/Watchdog.h"

namespace {

using namespace legacytest;
using namespace std::chrono_literals;

// A solver over the fixture's render scene, its threads set up by the caller.
void attach(TestTiki& t, solvertest::RenderFixture& f)
{
    t.renderScene = &f.render;
    t.camera = f.render.camera;
    t.threads = 0;
}

TEST(LegacyThreads, RingSizes)
{
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {3, 4}, {4, 4}, {5, 8}, {16, 16}, {17, 32}};
    for (const auto& c : cases) EXPECT_EQ(TikiThreadPool::ringCapacity(c[0]), c[1]) << c[0];
    for (const uint32_t n : {3u, 4u, 5u}) {
        TikiThreadPool pool;
        ASSERT_TRUE(pool.create(n, 1));
        EXPECT_EQ(pool.mask + 1, TikiThreadPool::ringCapacity(n));
        pool.teardown();
    }
}

TEST(LegacyThreads, RowBands)
{
    const struct {
        uint32_t rows, threads;
        std::vector<uint32_t> firsts, heights;
    } cases[] = {
        {7, 3, {0, 3, 5}, {3, 2, 2}},
        {2, 3, {0, 1, 2}, {1, 1, 0}},
        {1080, 16, {}, {}},
    };
    for (const auto& c : cases) {
        solvertest::RenderFixture f(4, c.rows);
        TestTiki t(f.pass);
        attach(t, f);
        t.createThreads(c.threads);
        ASSERT_EQ(t.pool.count, c.threads);
        uint32_t next = 0, tall = 0;
        for (uint32_t i = 0; i < c.threads; ++i) {
            const TikiThread& w = t.pool.workers[i];
            EXPECT_EQ(w.y0, next) << i;
            EXPECT_EQ(w.x0, 0u);
            EXPECT_EQ(w.x1, 4u);
            if (!c.firsts.empty()) {
                EXPECT_EQ(w.y0, c.firsts[i]) << i;
                EXPECT_EQ(w.height, c.heights[i]) << i;
            }
            tall += w.height == 68;
            next = w.y1;
            EXPECT_EQ(w.tiles, w.height ? 1u : 0u);
        }
        EXPECT_EQ(next, c.rows);
        if (c.rows == 1080) {
            EXPECT_EQ(tall, 8u);
        }
    }
}

TEST(LegacyThreads, SetUpMakesOneSpareThreadAndStartsOnlyTheOthers)
{
    runWithWatchdog(60, [] {
        solvertest::RenderFixture f(8, 8);
        TestTiki t(f.pass);
        attach(t, f);
        t.applySetting({hv::didod_sdk::Node(), "tikiMode", "ptmis"});
        t.prepareSampling();
        t.createThreads(3);
        ASSERT_EQ(t.pool.count, 3u);
        EXPECT_EQ(t.pool.waitMs, 100u);
        EXPECT_EQ(t.guiding.threadCount, 3u);
        const TikiThread& spare = t.pool.workers[3];
        EXPECT_EQ(spare.index, -1);
        for (uint32_t i = 0; i < 3; ++i) {
            const TikiThread& w = t.pool.workers[i];
            EXPECT_EQ(w.index, int32_t(i));
            EXPECT_TRUE(w.buffersReady);
            EXPECT_EQ(w.modeTwo, 1u);
            EXPECT_EQ(w.sampler.system, &t.lds);
            EXPECT_EQ(w.sampler.rngIncrement, 2u * i + 1);
            EXPECT_EQ(w.random.state, 0x94a4fa4e892363ull);
            EXPECT_EQ(w.random.increment, 0xe40738bbull);
            EXPECT_EQ(w.apertureRecord.material, &w.aperture);
            EXPECT_EQ(w.aperture.priority, INT32_MAX);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&w) % 32, 0u);
        }
        t.pool.launch();
        EXPECT_TRUE(t.pool.running);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(t.pool.workers[i].thread.joinable());
        EXPECT_FALSE(spare.thread.joinable());
        // A set-up on the running pool stops it first.
        t.createThreads(2);
        EXPECT_FALSE(t.pool.running);
        EXPECT_EQ(t.pool.count, 2u);
        EXPECT_EQ(t.pool.workers[1].y0, 4u);
    });
}

TEST(LegacyThreads, UnevenCostStillRendersEveryPixelOncePerIteration)
{
    runWithWatchdog(120, [] {
        solvertest::OutputFixture out;
        out.f.setResolution(40, 30);
        out.f.pass.input("saveImage").set(-1l);
        out.f.pass.input("saveQsi").set(-1l);
        TestTiki t(out.f.pass);
        t.threads = 4;
        t.spin = true;
        std::vector<std::atomic<uint32_t>> counts(40 * 30);
        t.perPixel = counts.data();
        t.perPixelWidth = 40;
        t.applySetting({hv::didod_sdk::Node(), "endingMode", "level"});
        t.applySetting({hv::didod_sdk::Node(), "renderLevel", "4"}); // 8 iterations
        t.start(&out.f.render, 7);
        ASSERT_TRUE(t.waitFinished(60s));
        ASSERT_EQ(t.passes, 8u);
        for (uint32_t i = 0; i < counts.size(); ++i) ASSERT_EQ(counts[i].load(), 8u) << i;
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x) ASSERT_EQ(t.image().sampleCounts(x, y), 8u);
    });
}

// A solver of the given size on n threads to the given level, each sample passed to onSample.
void renderCounted(
    TestTiki& t, solvertest::OutputFixture& out, uint32_t w, uint32_t h, uint32_t threads, const char* level)
{
    out.f.setResolution(w, h);
    out.f.pass.input("saveImage").set(-1l);
    out.f.pass.input("saveQsi").set(-1l);
    t.threads = threads;
    t.applySetting({hv::didod_sdk::Node(), "endingMode", "level"});
    t.applySetting({hv::didod_sdk::Node(), "renderLevel", level});
    t.start(&out.f.render, 7);
    ASSERT_TRUE(t.waitFinished(60s));
}

// A fixed-seed render draws each thread's numbers in the order it takes its pixels: one thread
// takes them row by row, pass after pass.
TEST(LegacyThreads, OneThreadTakesThePixelsInRowOrderPassAfterPass)
{
    runWithWatchdog(60, [] {
        solvertest::OutputFixture out;
        TestTiki t(out.f.pass);
        std::vector<std::pair<uint32_t, uint32_t>> order;
        t.onSample = [&](TikiThread& w) {
            order.push_back({uint32_t(w.filmPosition.x), uint32_t(w.filmPosition.y)});
        };
        renderCounted(t, out, 7, 5, 1, "2"); // 4 passes
        ASSERT_EQ(order.size(), 4u * 7 * 5);
        size_t k = 0;
        for (uint32_t pass = 0; pass < 4; ++pass)
            for (uint32_t y = 0; y < 5; ++y)
                for (uint32_t x = 0; x < 7; ++x, ++k) ASSERT_EQ(order[k], std::make_pair(x, y)) << k;
    });
}

// An idle thread never waits for a busy one to hand work over: while one thread is held in its
// first sample, the others render everything but the rest of the run it took.
TEST(LegacyThreads, OthersTakeTheBandOfAThreadHeldInASample)
{
    runWithWatchdog(120, [] {
        solvertest::OutputFixture out;
        TestTiki t(out.f.pass);
        constexpr uint64_t kPixels = 40 * 30;
        std::atomic<bool> held {false}, reached {false};
        t.onSample = [&](TikiThread& w) {
            if (w.index != 0 || held.exchange(true)) return;
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < until)
                if (t.samples.load() >= kPixels - (PixelClaims::kRun - 1)) {
                    reached = true;
                    break;
                } else {
                    std::this_thread::sleep_for(1ms);
                }
        };
        renderCounted(t, out, 40, 30, 4, "1"); // 1 pass
        EXPECT_EQ(t.samples.load(), kPixels);
        EXPECT_TRUE(!held || reached);
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x) ASSERT_EQ(t.image().sampleCounts(x, y), 1u);
    });
}

TEST(LegacyThreads, AThreadPastSixErrorsNeitherTakesNorGivesWork)
{
    runWithWatchdog(60, [] {
        solvertest::RenderFixture f(8, 12);
        TestTiki t(f.pass);
        attach(t, f);
        t.prepareSampling();
        t.createThreads(3);
        ASSERT_TRUE(t.sizeQsiOld(true));
        std::vector<std::atomic<uint32_t>> counts(8 * 12);
        t.perPixel = counts.data();
        t.perPixelWidth = 8;
        TikiThread& broken = t.pool.workers[1];
        broken.level = 7;
        EXPECT_FALSE(TikiThreadPool::askable(broken));
        t.pool.launch();
        for (int iteration = 0; iteration < 3; ++iteration) {
            for (uint32_t i = 0; i < 3; ++i) t.pool.workers[i].resetWorkItem(uint32_t(iteration), 1);
            t.pool.dispatch();
            t.pool.waitIdle(); // ends although one thread does nothing
            t.pool.waitParked();
        }
        for (uint32_t y = 0; y < 12; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const bool ownBand = y >= broken.origin.y && y < broken.origin.y + broken.size.y;
                EXPECT_EQ(counts[y * 8 + x].load(), ownBand ? 0u : 3u) << x << "," << y;
            }
        EXPECT_EQ(broken.pathsThisIteration, 0u);
        t.pool.teardown();
    });
}

// A pool whose work is a count.
struct CountingPool : TikiThreadPool {
    void process(TikiThread& w) override
    {
        done.fetch_add(1);
        TikiThread::store(w.tiles, 0);
    }
    std::atomic<uint32_t> done {0};
};

TEST(LegacyThreads, StartAndTeardownRounds)
{
    runWithWatchdog(120, [] {
        CountingPool pool;
        for (int round = 0; round < 1000; ++round) {
            ASSERT_TRUE(pool.create(3, 1));
            pool.launch();
            pool.dispatch();
            pool.waitIdle();
            pool.teardown();
            ASSERT_FALSE(pool.running);
            ASSERT_EQ(pool.count, 0u);
        }
        EXPECT_EQ(pool.done.load(), 3000u);
        // A teardown after a failure: a thread past its error limit and marked failed.
        ASSERT_TRUE(pool.create(3, 1));
        pool.launch();
        pool.workers[2].level = 9;
        pool.workers[2].failed = 1;
        pool.dispatch();
        pool.waitIdle();
        EXPECT_TRUE(pool.anyFailed());
        pool.teardown();
        EXPECT_FALSE(pool.running);
    });
}

} // namespace
