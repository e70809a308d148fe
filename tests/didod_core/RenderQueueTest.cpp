// The render queue over test solvers: order, stop and abort hand-over, failures, repeated
// start and stop, and destruction during a run.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "didod/core/control/RenderQueue.h"
#include "tests/AllocationCount.h"
#include "tests/didod_core/TestSolvers.h"
#include "tests/didod_core/WaitFor.h"

namespace {

using namespace testsolvers;
using hv::didod::RenderQueue;
using hv::didod::RenderQueueState;
using hv::didod::SolverOld;
namespace sdk = hv::didod_sdk;

// Solvers over passes that exist only by name.
struct Fixture {
    sdk::Scene scene;
    StartLog log;
    std::vector<std::unique_ptr<TestSolver>> solvers;
    TestSolver* make(const char* name, std::chrono::microseconds runFor)
    {
        sdk::Node pass = scene.createNode(hv::String("beautyPass"), hv::String(name), hv::String());
        solvers.push_back(std::make_unique<TestSolver>(pass));
        TestSolver* s = solvers.back().get();
        s->runFor = runFor;
        s->startLog = &log;
        return s;
    }
    Fixture() { EXPECT_TRUE(scene.loadDefs(hv::String(""))); }
};

// Starts the queue with first, then rest, and waits until first renders.
void startAndWaitForFirst(RenderQueue& q, TestSolver* first, std::vector<SolverOld*> rest)
{
    ASSERT_TRUE(q.start(first, rest, nullptr, 0));
    ASSERT_TRUE(eventually([&] { return first->starts.load() == 1; }));
}

TEST(RenderQueue, StartsTheListInItsOrder)
{
    runWithWatchdog(60, [] {
        struct Case {
            int first; // index into a, b, c; -1 none
            std::vector<int> list;
            std::vector<std::string> ran;
        } cases[] = {
            {-1, {}, {}},
            {1, {0, 1}, {"a", "b"}},      // already second: the given order
            {2, {0, 1}, {"c", "a", "b"}}, // missing: first
            {0, {}, {"a"}},               // alone
            {-1, {1, 0}, {"b", "a"}},
        };
        for (const Case& c : cases) {
            Fixture f;
            TestSolver* s[] = {f.make("a", 1ms), f.make("b", 1ms), f.make("c", 1ms)};
            std::vector<SolverOld*> list;
            for (int i : c.list) list.push_back(s[i]);
            RenderQueue q;
            const bool started = q.start(c.first < 0 ? nullptr : s[c.first], list, nullptr, 7);
            // Nothing to run gives false. A run may also end before start returns (false then too):
            // true for a running worker is checked with long solvers below.
            if (c.ran.empty()) {
                EXPECT_FALSE(started);
            }
            EXPECT_TRUE(eventually([&] { return q.isIdle(); }));
            EXPECT_EQ(f.log.get(), c.ran);
            EXPECT_FALSE(q.hasFailed());
        }
    });
}

// A stop ends the whole run: the solver it reaches ends, no later one starts, and a waiting stop
// returns then (however long the later ones would render).
TEST(RenderQueue, AStopEndsTheRunningSolverAndStartsNoLaterOne)
{
    runWithWatchdog(60, [] {
        Fixture f;
        TestSolver* a = f.make("a", 10s);
        TestSolver* b = f.make("b", 600s);
        TestSolver* c = f.make("c", 600s);
        RenderQueue q;
        startAndWaitForFirst(q, a, {b, c});
        // A stop that waited for the later solvers is ended by an abort, and fails the test.
        EXPECT_TRUE(returnsWithin(
            20s, [&] { q.stop(true, false); }, [&] { q.stop(false, true); }))
            << "the waiting stop waited for the later solvers";
        EXPECT_TRUE(q.isIdle());
        EXPECT_TRUE(a->sawStop);
        EXPECT_EQ(b->starts.load(), 0);
        EXPECT_EQ(c->starts.load(), 0);
        EXPECT_EQ(f.log.get(), std::vector<std::string> {"a"});
        // The next run renders the whole list again.
        b->runFor = c->runFor = 1ms;
        a->runFor = 1ms;
        ASSERT_TRUE(q.start(a, {b, c}, nullptr, 0));
        EXPECT_TRUE(eventually([&] { return q.isIdle(); }));
        EXPECT_EQ(f.log.get(), (std::vector<std::string> {"a", "a", "b", "c"}));
    });
}

TEST(RenderQueue, AnAbortEndsTheRunAndAStopAfterItIsNotPassedOn)
{
    runWithWatchdog(60, [] {
        // The first solver ignores stops, so the abort after the stop reaches it.
        struct Case {
            bool stopFirst;
        } cases[] = {{true}, {false}};
        for (const Case& c : cases) {
            Fixture f;
            TestSolver* a = f.make("a", 10s);
            TestSolver* b = f.make("b", 10s);
            a->endsOnStop = false;
            RecordingObserver seen;
            a->subscribe(&seen);
            RenderQueue q;
            startAndWaitForFirst(q, a, {b});
            if (c.stopFirst) {
                q.stop(false, false);
                EXPECT_TRUE(eventually([&] { return q.isStopping(); }));
            }
            q.stop(false, true);
            q.stop(false, false); // after the abort: not passed on
            q.stop(true, false);
            EXPECT_TRUE(q.isIdle());
            EXPECT_TRUE(a->sawAbort);
            EXPECT_EQ(seen.count("abort a"), 1u);
            EXPECT_EQ(seen.count("stop a"), c.stopFirst ? 1u : 0u);
            EXPECT_EQ(b->starts.load(), 0); // an aborted render starts nothing more
            a->unsubscribe(&seen);
        }
    });
}

TEST(RenderQueue, AFailedSolverEndsTheRun)
{
    runWithWatchdog(60, [] {
        Fixture f;
        TestSolver* a = f.make("a", 1ms);
        TestSolver* b = f.make("b", 1ms);
        a->failOnEnd = true;
        RenderQueue q;
        ASSERT_TRUE(q.start(a, {b}, nullptr, 0));
        EXPECT_TRUE(eventually([&] { return q.isIdle(); }));
        q.stop(true, false);
        EXPECT_TRUE(q.hasFailed());
        EXPECT_EQ(b->starts.load(), 0);
        // The next start clears the failure.
        a->failOnEnd = false;
        a->runFor = 10s; // still running when start returns; the stop ends it
        ASSERT_TRUE(q.start(a, {}, nullptr, 0));
        q.stop(true, false);
        EXPECT_FALSE(q.hasFailed());
    });
}

// A run that ends before start returns is still a start: its answer does not depend on timing.
TEST(RenderQueue, ARunThatEndsAtOnceIsStillAStart)
{
    runWithWatchdog(60, [] {
        Fixture f;
        TestSolver* a = f.make("a", 0us);
        RenderQueue q;
        for (int i = 0; i < 200; ++i) {
            a->failOnEnd = i % 2 == 1;
            ASSERT_TRUE(q.start(a, {}, nullptr, 0)) << "start " << i;
            q.stop(true, false);
            EXPECT_EQ(q.hasFailed(), a->failOnEnd) << "start " << i;
        }
    });
}

TEST(RenderQueue, AStopOnANeverRunQueueReturnsAtOnce)
{
    runWithWatchdog(10, [] {
        RenderQueue q;
        q.stop(false, false);
        q.stop(true, true);
        EXPECT_TRUE(q.isIdle());
        EXPECT_FALSE(q.hasFailed());
    });
}

TEST(RenderQueue, TenThousandStartsAndStops)
{
    runWithWatchdog(1000, [] {
        Fixture f;
        TestSolver* a = f.make("a", 10s);
        RenderQueue q;
        int started = 0, surelyRendered = 0;
        for (int i = 0; i < 10000; ++i) {
            started += q.start(a, {}, nullptr, 0);
            // A waiting stop lets the solver start; a later start may abort a run it did not wait for.
            surelyRendered += i % 2 == 0 && i % 7 != 0;
            q.stop(i % 2 == 0, i % 7 == 0); // waiting and not: the next start joins
            if (i % 2 == 0) {
                ASSERT_TRUE(q.isIdle()) << i;
            }
        }
        q.stop(true, false);
        EXPECT_TRUE(q.isIdle());
        EXPECT_EQ(started, 10000);
        EXPECT_GE(a->starts.load(), surelyRendered);
        EXPECT_LE(a->starts.load(), started);
        EXPECT_TRUE(a->finished);
    });
}

// A start whose allocations are refused, each in turn from the first (the worker's own record among
// them): the start answers or throws, and the queue is left idle, with a failed start failed, so that
// a waiting stop returns.
TEST(RenderQueue, AStartWithoutMemoryLeavesTheQueueIdle)
{
    if (!HV_COUNTS_ALLOCATIONS) GTEST_SKIP() << "operator new is not replaced here";
    runWithWatchdog(60, [] {
        Fixture f;
        TestSolver* a = f.make("a", 1ms);
        RenderQueue q;
        for (unsigned long nth = 1;; ++nth) {
            SCOPED_TRACE(nth);
            bool started = false, threw = false, refused = false;
            {
                alloccount::RefusedAllocations refusal(nth);
                try {
                    started = q.start(a, {}, nullptr, 0);
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                refused = refusal.refused();
            }
            if (!refused) break; // the start made fewer allocations
            EXPECT_FALSE(started);
            EXPECT_TRUE(returnsWithin(
                20s, [&] { q.stop(true, false); }, [&] { q.stop(false, true); }))
                << "the queue was left running";
            EXPECT_TRUE(q.isIdle());
            if (!threw) {
                EXPECT_TRUE(q.hasFailed());
            }
        }
        ASSERT_TRUE(q.start(a, {}, nullptr, 0)); // and it renders after them
        q.stop(true, false);
        EXPECT_TRUE(q.isIdle());
    });
}

TEST(RenderQueue, DestructionDuringARunWaitsForIt)
{
    runWithWatchdog(60, [] {
        Fixture f;
        TestSolver* a = f.make("a", 10s);
        TestSolver* b = f.make("b", 20ms);
        {
            RenderQueue q;
            startAndWaitForFirst(q, a, {b});
        }
        EXPECT_TRUE(a->sawStop);
        EXPECT_TRUE(a->finished);       // the running solver ended before the queue went
        EXPECT_EQ(b->starts.load(), 0); // and the stop ended the run
    });
}

} // namespace
