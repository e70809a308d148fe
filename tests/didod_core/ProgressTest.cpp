// Progress reports: the status line of each kind, the time texts, the post-processing report
// of a solver, and the frame-rate form of the developer switch (its own ctest entry sets
// "DIDOD_DEV" and "DIDOD_A" to "1" and DIDOD_TEST_DEV_SWITCHES to "1").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "didod/core/observer/Progress.h"
#include "didod/core/devlog/DevLog.h"
#include "tests/didod_core/TestSolvers.h"

namespace {

using hv::String;
using hv::didod_sdk::Progress;

constexpr unsigned long kUnknown = 4294967295ul;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool devSwitchesEntry()
{
    const char* v = std::getenv("DIDOD_TEST_DEV_SWITCHES");
    return v && std::string(v) == "1";
}

std::string text(const Progress& p) { return p.toString().c_str(); }

TEST(Progress, PlainReportsShowTruncatedPercent)
{
    const struct {
        const char* info;
        double progress;
        const char* want;
    } cases[] = {
        {"Load", 0.255, "Load: 25%"},
        {"Load", -0.5, "Load: -50%"},
        {"Load", 0.999, "Load: 99%"},
        {"Load", 1.0, "Load: 100%"},
        {"Space Partition", 0.0, "Space Partition: 0%"},
        {"Load", kNaN, "Load: 0%"},  // no undefined conversion
        {"Load", 1e300, "Load: 0%"}, // beyond the integer range
        {"Load", -1e300, "Load: 0%"},
        {"", 0.5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(Progress(String(c.info), c.progress)), c.want) << c.info << c.progress;
    EXPECT_EQ(text(Progress()), "");
    EXPECT_EQ(Progress().targetNoise(), -1);
}

TEST(Progress, LevelReportsShowLevelNextElapsedRemainingAndBench)
{
    const struct {
        unsigned long remainingLevel, remainingEnd;
        const char* want;
    } cases[] = {
        {5, 3725, "Dudiv | Level: 3 | Next: 5s | Elapsed: 1m 5s | Remaining: 1h 2m 5s | Bench: 12"},
        {5, kUnknown, "Dudiv | Level: 3 | Next: 5s | Elapsed: 1m 5s | Bench: 12"},
        {kUnknown, 0, "Dudiv | Level: 3 | Next: ? | Elapsed: 1m 5s | Remaining: 0s | Bench: 12"},
        {kUnknown - 1, kUnknown, "Dudiv | Level: 3 | Next: 1193046h 28m 14s | Elapsed: 1m 5s | Bench: 12"},
    };
    for (const auto& c : cases) {
        const Progress p(String("Dudiv"), 0.5, 3, 65, c.remainingLevel, c.remainingEnd, 12);
        EXPECT_EQ(p.type(), 1u);
        EXPECT_EQ(text(p), c.want);
    }
    EXPECT_EQ(text(Progress(String(), 0.5, 3, 65, 5, 5, 12)), "");
}

TEST(Progress, TimeReportsShowThePhase)
{
    const struct {
        double progress;
        unsigned long benchmark;
        const char* want;
    } cases[] = {
        {0.0, 0, "Ziziro | Elapsed: 1h 2m 5s"},
        {0.000000001, 0, "Ziziro | Elapsed: 1h 2m 5s"},
        {0.5, 0, "Ziziro | Elapsed: 1h 2m 5s | Progress: 50.00%"},
        {0.99999, 0, "Ziziro | Elapsed: 1h 2m 5s | Progress: 99.99%"}, // never 100.00 before the end
        {1.0, 0, "Ziziro | Elapsed: 1h 2m 5s | Complete"},
        {1.5, 0, "Ziziro | Elapsed: 1h 2m 5s | Post-processing..."},
        {2.0, 0, "Ziziro | Elapsed: 1h 2m 5s | Post-processing..."},
        {2.5, 0, "Ziziro | Elapsed: 1h 2m 5s"},
        {3.5, 0, ""},
        {3.5, 7, " | Bench: 7"},
        {0.5, 42, "Ziziro | Elapsed: 1h 2m 5s | Progress: 50.00% | Bench: 42"},
        {kNaN, 0, "Ziziro | Elapsed: 1h 2m 5s"},
    };
    for (const auto& c : cases) {
        const Progress p(String("Ziziro"), c.progress, 3725, c.benchmark, 0);
        EXPECT_EQ(p.type(), 2u);
        EXPECT_EQ(text(p), c.want) << c.progress;
    }
    EXPECT_EQ(text(Progress(String(), 0.5, 3725, 7, 0)), "");
}

TEST(Progress, TimeTexts)
{
    const struct {
        unsigned long seconds;
        const char* want;
    } cases[] = {{3725, "1h 2m 5s"}, {65, "1m 5s"}, {5, "5s"}, {0, "0s"}, {3600, "1h 0m 0s"}};
    for (const auto& c : cases) {
        const Progress p(String("Dudiv"), 0.0, 1, c.seconds, c.seconds, c.seconds, 0);
        EXPECT_EQ(std::string(p.elapsedToString().c_str()), c.want);
        EXPECT_EQ(std::string(p.remainingToString().c_str()), c.want);
        EXPECT_EQ(std::string(p.remainingLevelToString().c_str()), c.want);
    }
    EXPECT_EQ(
        std::string(Progress(String("D"), 0.0, 1, 0, kUnknown, 0, 0).remainingLevelToString().c_str()), "?");
}

TEST(Progress, RecordsAreSharedCopies)
{
    const Progress a(String("Ziziro"), 0.25, 9, 3, -4);
    const Progress b = a;
    EXPECT_EQ(a.impl(), b.impl());
    EXPECT_EQ(b.elapsed(), 9u);
    EXPECT_EQ(b.benchmark(), 3u);
    EXPECT_EQ(b.targetNoise(), -4);
    EXPECT_EQ(b.level(), 0u);
}

TEST(Progress, SolverPostProcessingReports)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(String("")));
    testsolvers::TestSolver solver(scene.createNode(String("beautyPass"), String("P"), String()));
    testsolvers::RecordingObserver seen;
    solver.subscribe(&seen);
    const struct {
        unsigned index, count;
        const char* want;
    } cases[] = {{2, 3, "progress P Post-process 2/3"}, {0, 1, "progress P Post-process"},
        {0, 0, "progress P Post-process"}, {5, 2, "progress P Post-process 5/2"}};
    for (const auto& c : cases) {
        solver.notifyProgressQsi(0.5f, c.index, c.count);
        EXPECT_EQ(seen.get().back(), c.want);
        EXPECT_EQ(seen.progress.back(), 0.5);
    }
    solver.unsubscribe(&seen);
}

// The frame-rate form needs both developer switches; they are read once per process.
TEST(Progress, FrameRateFormFollowsTheDeveloperSwitch)
{
    EXPECT_EQ(hv::didod::devOptionA(), devSwitchesEntry());
    const std::string line = text(Progress(String("Ziziro"), -24.5, 5, 0, 0));
    EXPECT_EQ(line, devSwitchesEntry() ? "Ziziro | FPS: 24.50" : "Ziziro | Elapsed: 5s");
}

} // namespace
