// The legacy worker pools: every pixel done once under work sharing, who may be asked for work,
// row bands, and many start, dispatch and stop cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "tests/didod_core/Watchdog.h"
#include "didod/core/qsi/ThreadOld.h"

namespace {

using hv::didod::RegionWorkersOld;
using hv::didod::ThreadImageOld;
using hv::didod::ThreadImageRegionOld;
using hv::didod::ThreadPoolImageOld;

// Counts the visits of every pixel; pixels in the first rows cost much more than the others.
class CountingPool : public ThreadPoolImageOld<ThreadImageOld> {
public:
    ~CountingPool() override { stop(); }
    void process(ThreadImageOld& w) override
    {
        processed.fetch_add(1);
        forEachPixel(w, [&](uint32_t x, uint32_t y) {
            visits[size_t(y) * width + x].fetch_add(1);
            if (y < costlyRows) {
                auto const until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
                while (std::chrono::steady_clock::now() < until) { }
            }
        });
    }
    // Whole rows to each of n workers, then one cycle.
    void runCycle(uint32_t n)
    {
        create(n);
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t first = 0, end = 0;
            hv::didod::rowBand(k, n, height, first, end);
            workers[k].setRegion(width, first, end);
        }
        launch();
        dispatch();
        waitIdle();
        waitParked();
    }

    uint32_t width = 0, height = 0, costlyRows = 0;
    std::vector<std::atomic<int>> visits;
    std::atomic<int> processed {0};
};

TEST(ThreadPoolOld, EveryPixelIsDoneOnceUnderSharing)
{
    runWithWatchdog(120, [] {
        for (uint32_t n : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(n);
            CountingPool pool;
            pool.width = 37;
            pool.height = 23;
            pool.costlyRows = 3; // the first worker's rows are slow: the others take them over
            pool.visits = std::vector<std::atomic<int>>(37 * 23);
            pool.runCycle(n);
            int wrong = 0;
            for (auto& v : pool.visits) wrong += v.load() != 1;
            EXPECT_EQ(wrong, 0);
            if (n == 1) {
                EXPECT_EQ(pool.processed.load(), 1) << "one worker never shares";
            } else {
                EXPECT_GT(pool.processed.load(), int(n)) << "idle workers took over work";
            }
            pool.stop();
        }
    });
}

TEST(ThreadPoolOld, WhoMayBeAskedForWork)
{
    struct Case {
        char const* name;
        uint32_t x0, x1, y0, y1, x, y, tiles, height;
        bool askable;
    };
    Case const cases[] = {
        {"7 pixels left", 0, 10, 0, 4, 3, 3, 1, 4, false},
        {"8 pixels left", 0, 10, 0, 4, 2, 3, 1, 4, true},
        {"last row past the middle", 0, 20, 0, 5, 11, 4, 1, 5, false},
        {"last row before the middle", 0, 20, 0, 5, 9, 4, 1, 5, true},
        {"two rows left past the middle", 0, 20, 0, 5, 11, 3, 1, 5, true},
        {"narrow", 0, 3, 0, 100, 0, 0, 1, 100, false},
        {"narrow, two tiles", 0, 3, 0, 100, 0, 90, 2, 100, true},
        {"no tiles", 0, 10, 0, 10, 0, 0, 0, 10, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadImageOld w;
        w.x0 = c.x0;
        w.x1 = c.x1;
        w.y0 = c.y0;
        w.y1 = c.y1;
        w.x = c.x;
        w.y = c.y;
        w.tiles = c.tiles;
        w.width = c.x1 - c.x0;
        w.height = c.height;
        EXPECT_EQ(ThreadPoolImageOld<ThreadImageOld>::askable(w), c.askable) << w.remaining();
        w.request = 2;
        EXPECT_FALSE(ThreadPoolImageOld<ThreadImageOld>::askable(w)) << "already asked";
        w.request = -1;
        w.level = 7;
        EXPECT_FALSE(ThreadPoolImageOld<ThreadImageOld>::askable(w)) << "too many errors";
    }
}

TEST(ThreadPoolOld, RowBands)
{
    RegionWorkersOld bands;
    ASSERT_TRUE(bands.split(5, 11, 3));
    ASSERT_EQ(bands.bands.size, 3u);
    uint32_t const expected[3][2] = {{0, 4}, {4, 8}, {8, 11}};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(bands.bands[k].y0, expected[k][0]);
        EXPECT_EQ(bands.bands[k].y1, expected[k][1]);
        EXPECT_EQ(bands.bands[k].y, expected[k][0]);
        EXPECT_EQ(bands.bands[k].request, -1);
        EXPECT_EQ(bands.bands[k].x1, 5u);
    }
    EXPECT_FALSE(bands.split(5, 0));
    // Every row once, each on its band's own thread.
    std::vector<std::atomic<int>> rows(11);
    ASSERT_TRUE(bands.run(
        5, 11,
        [&](ThreadImageRegionOld& b) {
            for (uint32_t y = b.y0; y < b.y1; ++y) rows[y].fetch_add(1);
        },
        3));
    for (auto& r : rows) EXPECT_EQ(r.load(), 1);
}

TEST(ThreadPoolOld, ManyStartDispatchAndStopCycles)
{
    runWithWatchdog(240, [] {
        CountingPool pool;
        pool.width = 9;
        pool.height = 5;
        pool.visits = std::vector<std::atomic<int>>(45);
        for (int cycle = 0; cycle < 3000; ++cycle) {
            uint32_t const n = 1 + uint32_t(cycle % 4);
            pool.runCycle(n);
            if (cycle % 3 == 0) {
                // A second cycle on the running pool: regions are done, nothing is visited again.
                pool.dispatch();
                pool.waitIdle();
                pool.waitParked();
            }
            pool.waitIdle(); // all idle: returns at once
            pool.stop();
            EXPECT_FALSE(pool.running);
        }
        int wrong = 0;
        for (auto& v : pool.visits) wrong += v.load() != 3000;
        EXPECT_EQ(wrong, 0);
    });
}

TEST(ThreadPoolOld, StoppedWorkersDoNoWork)
{
    runWithWatchdog(60, [] {
        CountingPool pool;
        pool.width = 4;
        pool.height = 4;
        pool.visits = std::vector<std::atomic<int>>(16);
        pool.create(3);
        for (uint32_t k = 0; k < 3; ++k) pool.workers[k].setRegion(4, 0, 4);
        pool.launch();
        pool.waitParked();
        pool.stop();
        EXPECT_EQ(pool.processed.load(), 0);
        for (auto& v : pool.visits) EXPECT_EQ(v.load(), 0);
    });
}

} // namespace
