#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/base/Atomics.h"
#include "didod/core/base/Clock.h"
#include "didod/core/base/FpControl.h"
#include "didod/core/base/FrameTiming.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/qsi/FpErrors.h"
#include "didod/core/qsi/ThreadOld.h"

using namespace hv::didod;

TEST(DevSwitches, AreReadOnceAndOptionsNeedDeveloperMode)
{
    ::unsetenv("DIDOD_DEV");
    ::setenv("DIDOD_A", "1", 1);
    ::setenv("DIDOD_O", "1", 1);
    DevSwitches off;
    EXPECT_FALSE(off.optionA());
    EXPECT_FALSE(off.optionO());

    ::setenv("DIDOD_DEV", "1", 1);
    ::setenv("DIDOD_O", "yes", 1);
    EXPECT_FALSE(off.devMode()); // read once: later changes have no effect
    DevSwitches on;
    EXPECT_TRUE(on.devMode());
    EXPECT_TRUE(on.optionA());
    EXPECT_FALSE(on.optionO()); // only exactly "1" counts

    ::unsetenv("DIDOD_LOG_DEV");
    DevSwitches logSwitch;
    EXPECT_FALSE(logSwitch.logDev());
    ::setenv("DIDOD_LOG_DEV", "1", 1);
    EXPECT_FALSE(logSwitch.logDev());
    ::unsetenv("DIDOD_DEV");
    ::unsetenv("DIDOD_A");
    ::unsetenv("DIDOD_O");
    ::unsetenv("DIDOD_LOG_DEV");
    EXPECT_EQ(isReleaseBuild(), !devModeEnabled());
}

TEST(DevLog, LinesAppearOnlyWithDeveloperLogging)
{
    LogCapture log;
    logInfoDev("developer line %d", 1);
    logErrorTsDev("developer stamped line %d", 2);
    EXPECT_EQ(log.contains("developer line 1"), logDevEnabled());
    EXPECT_EQ(log.contains("developer stamped line 2"), logDevEnabled());
}

TEST(Assertions, ReportShowsFirstThreeAndLastOncePerReset)
{
    LogCapture log;
    resetAssertions();
    for (char const* t : {"a", "b", "c", "d", "e"}) recordAssertion(t);
    EXPECT_TRUE(reportAssertions());
    EXPECT_TRUE(log.contains("Assertions: 5, 0: a, 1: b, 2: c, L: e"));
    log.clear();
    EXPECT_TRUE(reportAssertions());
    EXPECT_TRUE(log.lines().empty());

    resetAssertions();
    for (char const* t : {"x", "y", "z"}) recordAssertion(t);
    EXPECT_TRUE(reportAssertions());
    EXPECT_TRUE(log.contains("Assertions: 3, 0: x, 1: y, 2: z, L: "));

    resetAssertions();
    recordAssertion("p");
    recordAssertion("q");
    log.clear();
    EXPECT_FALSE(reportAssertions());
    EXPECT_TRUE(log.lines().empty());
    resetAssertions();
}

TEST(Trace, KeepsTheLastBytesInWritingOrder)
{
    std::string written;
    for (int i = 0; written.size() < 70000; ++i) {
        std::string chunk
            = "line " + std::to_string(i) + " " + std::string(i % 50, char('a' + i % 26)) + "\n";
        traceMessage("%s", chunk.c_str());
        written += chunk;
    }
    testing::internal::CaptureStdout();
    printTrace();
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, written.substr(written.size() - 65536));

    std::string huge(70001, 'x');
    for (size_t i = 0; i < huge.size(); ++i) huge[i] = char('A' + i % 23);
    traceMessage("%s", huge.c_str());
    testing::internal::CaptureStdout();
    printTrace();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), huge.substr(huge.size() - 65536));
}

TEST(Atomics, SingleThreadResults)
{
    int32_t v = 5;
    EXPECT_FALSE(atomicCompareExchange(&v, -1, 3));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(atomicCompareExchange(&v, 5, -2));
    EXPECT_EQ(v, -2);
    int32_t w = 4;
    EXPECT_EQ(atomicAddFetch(&w, 3), 7);
    EXPECT_EQ(atomicExchange(&w, 1), 7);
    EXPECT_EQ(atomicLoad(&w), 1);
}

// Contended use as the worker pools use them: every result is handed out once, no update is lost,
// and a spin lock of compare-exchange and release store keeps plain data consistent.
TEST(Atomics, ContendedUpdatesAreNeverLostOrDuplicated)
{
    constexpr int kThreads = 4, kRounds = 20000;
    int32_t counter = 0;
    std::vector<std::vector<int32_t>> seen(kThreads);
    int32_t lock = 0;
    int64_t guarded = 0; // plain data under the spin lock
    int32_t slot = -1;
    std::vector<std::vector<int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                seen[t].push_back(atomicAddFetch(&counter, 1));
                while (!atomicCompareExchange(&lock, 0, 1)) std::this_thread::yield();
                guarded = guarded + 1;
                atomicStoreRelease(&lock, 0);
                taken[t].push_back(atomicExchange(&slot, t * kRounds + i));
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(atomicLoad(&counter), kThreads * kRounds);
    EXPECT_EQ(guarded, int64_t(kThreads) * kRounds);
    // The add results are exactly 1 .. total, each once.
    std::vector<char> hit(kThreads * kRounds + 1, 0);
    for (auto const& list : seen)
        for (int32_t r : list) {
            ASSERT_TRUE(r >= 1 && r <= kThreads * kRounds) << r;
            EXPECT_EQ(hit[r]++, 0) << "result " << r << " handed out twice";
        }
    // Exchanges pass every stored value on exactly once: the initial -1 and all but the last stored
    // value come back from some exchange, the last one stays in the slot.
    std::vector<char> back(kThreads * kRounds, 0);
    int initial = 0;
    for (auto const& list : taken)
        for (int32_t r : list) {
            if (r == -1) {
                ++initial;
                continue;
            }
            ASSERT_TRUE(r >= 0 && r < kThreads * kRounds) << r;
            EXPECT_EQ(back[r]++, 0) << "value " << r << " taken twice";
        }
    EXPECT_EQ(initial, 1);
    ASSERT_TRUE(slot >= 0 && slot < kThreads * kRounds);
    EXPECT_EQ(back[slot], 0);
    back[slot] = 1;
    EXPECT_EQ(std::count(back.begin(), back.end(), 1), kThreads * kRounds);
}

TEST(Stopwatch, StartStopResumeAndFloorOnGivenTimeStamps)
{
    constexpr int64_t t0 = 1700000000000000000, ms = 1000000;
    Stopwatch never(false);
    EXPECT_EQ(never.seconds(t0), 0.0f);
    EXPECT_EQ(never.elapsedNanoseconds(t0), 0);
    never.stop(t0);
    EXPECT_EQ(never.stopTime, 0);

    Stopwatch s(false);
    s.start(t0);
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.seconds(t0), 1e-9f); // started, nothing elapsed: the floor
    EXPECT_EQ(s.elapsedNanoseconds(t0 + 7 * ms), 7 * ms);
    s.stop(t0 + 20 * ms);
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.elapsedNanoseconds(t0 + 90 * ms), 20 * ms); // a stopped watch ignores the present
    EXPECT_FLOAT_EQ(s.seconds(t0 + 90 * ms), 0.02f);
    s.stop(t0 + 30 * ms);
    EXPECT_EQ(s.stopTime, t0 + 20 * ms); // a second stop keeps the first stamp

    s.resume(t0 + 40 * ms); // the 20 ms pause does not count
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.elapsedNanoseconds(t0 + 45 * ms), 25 * ms);
    int64_t const startStamp = s.startTime;
    s.resume(t0 + 60 * ms);
    EXPECT_EQ(s.startTime, startStamp); // resuming a running watch changes nothing
    s.stop(t0 + 50 * ms);
    s.resume(t0 + 100 * ms);
    s.stop(t0 + 110 * ms);
    EXPECT_EQ(s.elapsedNanoseconds(), 40 * ms); // 20 + 10 + 10 over three running spans

    s.start(t0 + 200 * ms); // a restart forgets the earlier spans
    EXPECT_EQ(s.elapsedNanoseconds(t0 + 201 * ms), 1 * ms);
    s.stop(t0 + 150 * ms); // the real-time clock stepped back: never less than the floor
    EXPECT_EQ(s.seconds(), 1e-9f);
    s.reset();
    EXPECT_EQ(s.seconds(), 0.0f);
}

// The run clock is the monotonic one (less the time the process was stopped: none here) and the
// test clock's offset (which earlier tests may have moved).
TEST(Stopwatch, PlainFormsReadTheMonotonicClock)
{
    auto realNow = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                           .count())
            + testClockOffset();
    };
    int64_t const before = realNow();
    Stopwatch s(true);
    int64_t slot = 0;
    storeNowNanoseconds(&slot);
    int64_t const after = realNow();
    EXPECT_TRUE(s.running());
    EXPECT_GE(s.startTime, before);
    EXPECT_LE(s.startTime, slot);
    EXPECT_LE(slot, after);
    int64_t const running = s.elapsedNanoseconds();
    EXPECT_GE(running, 0);
    EXPECT_LE(running, realNow() - s.startTime);
    s.stop();
    EXPECT_GE(s.stopTime, after);
    EXPECT_LE(s.stopTime, realNow());
    s.resume();
    EXPECT_TRUE(s.running());
    EXPECT_GE(s.elapsedNanoseconds(), 0);
}

TEST(FrameTiming, NeverStartedEntryPrintsZeros)
{
    LogCapture log;
    Vector<TimingEntry, true> entries(2);
    entries[0].name = hv::String("idle");
    entries[0].enabled = true;
    entries[1].name = hv::String("hidden");
    entries[1].enabled = false;
    logFrameTiming(entries, hv::String("Frame"));
    auto lines = log.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Frame");
    EXPECT_EQ(lines[1], "=====");
    EXPECT_TRUE(log.contains("idle:   0.0ms. [Fps:   0.0] [N:      0] [Avg:   0.0ms] [FpsAvg:   0.0]"));
    EXPECT_FALSE(log.contains("hidden"));
    EXPECT_TRUE(log.contains("======================="));
}

TEST(FpControl, FlushToZeroActsOnTheCallingThreadOnly)
{
    unsigned const flags = 0x3fu; // sticky exception flags
    unsigned const before = _mm_getcsr();
    volatile float a = 1e-20f, b = 1e-20f;
    // The other thread starts before the switch (new threads inherit the creator's settings).
    std::atomic<int> step {0};
    float other = 0.0f;
    std::thread t([&] {
        while (step.load() != 1) std::this_thread::yield();
        other = a * b;
    });
    setFlushDenormals(true);
    EXPECT_EQ((_mm_getcsr() & 0x8040u), 0x8040u);
    float flushed = a * b;
    step = 1;
    t.join();
    EXPECT_EQ(flushed, 0.0f);
    setFlushDenormals(false); // before reading the other result: DAZ would read it as 0
    EXPECT_GT(other, 0.0f);   // a subnormal on the other thread
    EXPECT_EQ(_mm_getcsr() & ~flags, before & ~(flags | 0x8040u));
    EXPECT_GT(a * b, 0.0f);
    _mm_setcsr(before);
}

TEST(FpErrors, CountsAccumulateAndTheSeventhErrorFailsTheCheck)
{
    ThreadOld t;
    t.index = 3;
    clearFpErrors(t);
    EXPECT_TRUE(checkFpErrors(t)); // nothing new
    EXPECT_EQ(t.level, 0);
    for (int round = 1; round <= 3; ++round) {
        clearFpErrors(t);
        std::feraiseexcept(FE_OVERFLOW | FE_DIVBYZERO);
        EXPECT_TRUE(checkFpErrors(t)) << round;
        EXPECT_EQ(t.level, 2 * round);
    }
    clearFpErrors(t);
    EXPECT_EQ(t.level, 6); // clearing keeps the count
    EXPECT_EQ(t.fpFlags, 0u);
    EXPECT_TRUE(reportFpErrors(t).isEmpty());
    std::feraiseexcept(FE_OVERFLOW);
    EXPECT_FALSE(checkFpErrors(t));
    std::feraiseexcept(FE_DIVBYZERO);
    EXPECT_FALSE(checkFpErrors(t));
    EXPECT_EQ(hv::String(reportFpErrors(t).buf()),
        "thread 3 reports floating point error(s): [FE_OVERFLOW][FE_DIVBYZERO]");
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(LegacySplitting, ShareWorkWithHalvesTilesRowsOrColumns)
{
    ThreadImageOld a, b;
    a.tile = 10;
    a.tiles = 5;
    a.x0 = 0, a.x1 = 16, a.y0 = 0, a.y1 = 8, a.width = 16, a.height = 8;
    ASSERT_TRUE(a.shareWorkWith(b));
    EXPECT_EQ(b.tile, 13);
    EXPECT_EQ(b.tiles, 2u);
    EXPECT_EQ(a.tiles, 3u);

    ThreadImageOld narrow, o;
    narrow.tiles = 1;
    narrow.width = 3;
    EXPECT_FALSE(narrow.shareWorkWith(o));

    ThreadImageOld tall, t2; // width 4 < 10 rows left: split by rows
    tall.tiles = 1;
    tall.x0 = 0, tall.x1 = 4, tall.y0 = 0, tall.y1 = 12, tall.y = 2, tall.width = 4, tall.height = 12;
    ASSERT_TRUE(tall.shareWorkWith(t2));
    EXPECT_EQ(t2.y0, 7u);
    EXPECT_EQ(t2.y, 7u);
    EXPECT_EQ(tall.y1, 7u);
    EXPECT_EQ(t2.height, 5u);
    EXPECT_EQ(tall.height, 7u);

    ThreadImageOld wide, w2; // columns, cursor left of the middle
    wide.tiles = 1;
    wide.x0 = 0, wide.x1 = 16, wide.y0 = 0, wide.y1 = 4, wide.x = 3, wide.y = 1, wide.width = 16,
    wide.height = 4;
    ASSERT_TRUE(wide.shareWorkWith(w2));
    EXPECT_EQ(w2.x0, 8u);
    EXPECT_EQ(w2.x, 8u);
    EXPECT_EQ(w2.y, 1u);
    EXPECT_EQ(wide.x1, 8u);
    EXPECT_EQ(wide.width, 8u);
    wide.x = 12; // cursor right of the middle: the left columns go, from the next row
    wide.x1 = 16, wide.width = 16;
    ASSERT_TRUE(wide.shareWorkWith(w2));
    EXPECT_EQ(w2.x1, 8u);
    EXPECT_EQ(w2.y, 2u);
    EXPECT_EQ(wide.x0, 8u);
    wide.y = 3; // last row: nothing to give
    wide.x0 = 0, wide.width = 16;
    EXPECT_FALSE(wide.shareWorkWith(w2));
}

TEST(LegacySplitting, SplitRowsHandsTheUpperHalfToTheAsker)
{
    Vector<ThreadImageRegionOld, true> regions(2);
    for (uint32_t i = 0; i < 2; ++i) regions[i].regions = &regions;
    ThreadImageRegionOld& r = regions[0];
    r.x0 = 1, r.x1 = 9, r.y0 = 0, r.y1 = 10, r.y = 2;
    EXPECT_FALSE(r.splitRows()); // nobody asked
    ASSERT_TRUE(atomicCompareExchange(&r.request, -1, 1));
    ASSERT_TRUE(r.splitRows());
    EXPECT_EQ(regions[1].y0, 6u);
    EXPECT_EQ(regions[1].y1, 10u);
    EXPECT_EQ(regions[1].x, 1u);
    EXPECT_EQ(r.y1, 6u);
    EXPECT_EQ(r.request, -1);
    r.y = 7;
    r.y1 = 8;
    ASSERT_TRUE(atomicCompareExchange(&r.request, -1, 1));
    EXPECT_FALSE(r.splitRows());
    EXPECT_EQ(r.request, -1);
}
