// The tests' watchdog: a blocked body is a hang, a busy loop is one, a body starved of the processor
// is not. Readings made in the test stand in for /proc, so that no verdict depends on the machine's
// load; one deadlock in a child process is judged from its real threads.
#include "tests/didod_core/Watchdog.h"

#include <gtest/gtest.h>

#include <mutex>

using watchdog::HangJudge;
using watchdog::Reading;
using watchdog::ThreadTime;

namespace {

// A thread at step k of a simulated run: its state and its processor time.
using Thread = std::function<ThreadTime(int)>;

// The wall time (simulated, one reading a second) at which a judge of that limit gives up on the
// threads, or -1 when it never does within `steps` readings.
double firesAt(double limit, int steps, std::vector<Thread> const& threads, unsigned processors = 4)
{
    HangJudge judge(limit, processors);
    for (int k = 0; k <= steps; ++k) {
        Reading r;
        r.wall = 1000.0 + k;
        for (Thread const& t : threads) r.threads.push_back(t(k));
        if (!judge.observe(r).empty()) return k;
    }
    return -1;
}

Thread blocked(long tid, double start = 0.0)
{
    return [=](int) { return ThreadTime {tid, 'S', start}; };
}
// Runs or waits to run, and uses `share` of each second.
Thread working(long tid, double share, double start = 0.0)
{
    return [=](int k) { return ThreadTime {tid, 'R', start + share * k}; };
}

// A body that waits for ever, under readings of blocked threads ten seconds apart.
void blockedBySimulation()
{
    int k = 0;
    auto stuck = [&] { return Reading {10.0 * k++, {{1, 'S', 0.0}, {2, 'S', 1.0}}}; };
    std::promise<void> never;
    runWithWatchdog(
        60, [&] { never.get_future().wait(); }, stuck, std::chrono::milliseconds(1));
}

// A real deadlock: the body holds a lock that the thread it waits for needs.
void deadlock()
{
    std::mutex m;
    runWithWatchdog(1, [&] {
        std::lock_guard<std::mutex> hold(m);
        std::thread t([&] { std::lock_guard<std::mutex> wait(m); });
        t.join();
    });
}

} // namespace

TEST(Watchdog, TellsBlockedAndBusyThreadsFromStarvedOnes)
{
    struct Case {
        char const* name;
        std::vector<Thread> threads;
        double fires; // the reading (in seconds) at which a 60 s limit gives up, -1 for never
    };
    // The checker's background thread: a little processor time now and then, sleeping when read.
    Thread const background = [](int k) { return ThreadTime {9, 'S', 0.02 * k}; };
    // Runs a tenth of a second every ten seconds, and is seen running at each of those readings.
    Thread const waker = [](int k) { return ThreadTime {8, k % 10 ? 'S' : 'R', 0.01 * k}; };
    Case const cases[] = {
        {"two threads in a deadlock", {blocked(1), blocked(2, 3.0), background}, 60},
        {"a deadlock beside a thread that wakes now and then", {blocked(1), waker}, 66},
        {"a body waiting on a thread that spins", {blocked(1), working(2, 1.0)}, 60},
        {"a body waiting on a thread that spins, after an hour of work", {blocked(1), working(2, 1.0, 3600)},
            60},
        {"four threads at full speed past the limit",
            {working(1, 1.0), working(2, 1.0), working(3, 1.0), working(4, 1.0)}, 60},
        {"eight threads on four processors, each with half of one",
            {working(1, 0.5), working(2, 0.5), working(3, 0.5), working(4, 0.5), working(5, 0.5),
                working(6, 0.5), working(7, 0.5), working(8, 0.5)},
            60},
        // Starved: runnable all the time, and a hundredth of a processor between them.
        {"threads kept runnable but starved", {blocked(1), working(2, 0.005), working(3, 0.005)}, -1},
        {"a body starved behind its worker", {blocked(1), working(2, 0.0)}, -1},
        // Blocked but for a fifth of a second of work every 30 s.
        {"threads that work in bursts",
            {blocked(1),
                [](int k) {
                    return ThreadTime {2, 'S', 0.2 * (k / 30)};
                }},
            -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firesAt(60.0, 3600, c.threads), c.fires);
    }
}

TEST(Watchdog, ThreadsOlderThanTheBodyCountFromItsStart)
{
    // A pool thread left from earlier tests with an hour of processor time, now idle; a new thread
    // that appears half way through with its own time.
    HangJudge judge(60.0, 4);
    for (int k = 0; k <= 100; ++k) {
        Reading r {double(k), {{1, 'S', 3600.0}, {2, 'R', 0.4 * k}}};
        if (k >= 50) r.threads.push_back({3, 'R', 0.5 * (k - 50)});
        ASSERT_EQ(judge.observe(r), "") << k;
    }
}

TEST(Watchdog, AStarvedBodyFinishesAndABlockedOneEndsTheProcess)
{
    // The body waits until the watchdog has seen an hour of starvation in steps of ten seconds.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int readings = 0;
    auto starved = [&] {
        ++readings;
        if (readings == 360) release.set_value();
        return Reading {10.0 * readings, {{1, 'S', 0.0}, {2, 'R', 0.001 * readings}}};
    };
    runWithWatchdog(
        60, [&] { released.wait(); }, starved, std::chrono::milliseconds(1));
    EXPECT_GE(readings, 360);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Readings of blocked threads: the simulated limit passes at once.
    EXPECT_EXIT(blockedBySimulation(), testing::ExitedWithCode(3),
        "hang detected \\(its threads have been blocked for 60 s\\)");
    EXPECT_EXIT(deadlock(), testing::ExitedWithCode(3), "hang detected \\(its threads have been blocked");
}
