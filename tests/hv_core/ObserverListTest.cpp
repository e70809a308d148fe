// hv::ObserverList: calls without the list's lock, changes during a call, removal that waits for
// other threads' calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hv_core/base/ObserverList.h"
#include "tests/didod_core/Watchdog.h"

namespace {

struct Probe {
    std::function<void(Probe*)> onCall;
    std::vector<std::string>* log = nullptr;
    std::string name;
    void call()
    {
        if (log) log->push_back(name);
        if (onCall) onCall(this);
    }
};

using List = hv::ObserverList<Probe>;

void callAll(const List& list)
{
    list.forEach([](Probe* p) { p->call(); });
}

bool waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 20000 && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    return flag.load();
}

} // namespace

TEST(ObserverList, ChangesDuringACallTakeEffectFromTheNextObserverOn)
{
    std::vector<std::string> log;
    Probe a, b, c, late;
    for (auto [p, n] : {std::pair {&a, "a"}, {&b, "b"}, {&c, "c"}, {&late, "late"}}) {
        p->log = &log;
        p->name = n;
    }
    List list;
    EXPECT_TRUE(list.add(&a));
    EXPECT_FALSE(list.add(&a));
    EXPECT_FALSE(list.add(nullptr));
    list.add(&b);
    list.add(&c);
    // a removes c and itself and adds late: b is called, c is not, late only in the next call.
    a.onCall = [&](Probe*) {
        EXPECT_TRUE(list.remove(&c)); // no other thread calls c: returns at once
        EXPECT_TRUE(list.remove(&a)); // this thread is calling a: does not wait for itself
        list.add(&late);
    };
    callAll(list);
    EXPECT_EQ(log, (std::vector<std::string> {"a", "b"}));
    log.clear();
    callAll(list);
    EXPECT_EQ(log, (std::vector<std::string> {"b", "late"}));
    EXPECT_FALSE(list.remove(&a));
    EXPECT_TRUE(list.removeAll());
    EXPECT_FALSE(list.removeAll());
}

TEST(ObserverList, NestedCallsReachEveryObserverOnce)
{
    std::vector<std::string> log;
    Probe a, b;
    a.log = b.log = &log;
    a.name = "a";
    b.name = "b";
    List list;
    list.add(&a);
    list.add(&b);
    int depth = 0;
    a.onCall = [&](Probe*) {
        if (depth++ == 0) callAll(list);
    };
    callAll(list);
    EXPECT_EQ(log, (std::vector<std::string> {"a", "a", "b", "b"}));
}

// An observer may take a lock that the thread raising the event holds elsewhere: a caller holding
// `shared` raises an event while another thread's observer, called first, waits for `shared`.
TEST(ObserverList, AnObserverMayTakeALockThatAnotherRaisingThreadHolds)
{
    runWithWatchdog(60, [] {
        std::mutex shared;
        std::atomic<bool> inside {false}, holding {false};
        Probe p;
        List list;
        list.add(&p);
        p.onCall = [&](Probe*) {
            if (inside.exchange(true)) return; // the first call only
            ASSERT_TRUE(waitFor(holding));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard<std::mutex> lock(shared);
        };
        std::thread first([&] { callAll(list); });
        ASSERT_TRUE(waitFor(inside));
        {
            std::lock_guard<std::mutex> lock(shared);
            holding.store(true);
            callAll(list); // with a lock held over the calls this would wait for `first` for ever
        }
        first.join();
    });
}

TEST(ObserverList, RemovalWaitsForAnotherThreadsCallToEnd)
{
    runWithWatchdog(60, [] {
        std::atomic<bool> entered {false}, release {false}, returned {false}, removedEarly {false};
        Probe p;
        List list;
        list.add(&p);
        p.onCall = [&](Probe*) {
            entered.store(true);
            waitFor(release);
            removedEarly.store(returned.load());
        };
        std::thread caller([&] { callAll(list); });
        ASSERT_TRUE(waitFor(entered));
        std::thread remover([&] {
            EXPECT_TRUE(list.remove(&p));
            returned.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load());
        release.store(true);
        remover.join();
        caller.join();
        EXPECT_TRUE(returned.load());
        EXPECT_FALSE(removedEarly.load());
        EXPECT_FALSE(list.contains(&p));
    });
}

// Two threads, each inside a call of the same list, remove the observer the other is calling.
TEST(ObserverList, ObserversRemovingEachOtherFromTwoThreadsDoNotWaitForEachOther)
{
    runWithWatchdog(60, [] {
        Probe a, b;
        List list;
        list.add(&a);
        list.add(&b);
        std::atomic<int> inside {0};
        std::thread::id second;
        auto meet = [&] {
            inside.fetch_add(1);
            while (inside.load() < 2) std::this_thread::yield();
        };
        a.onCall = [&](Probe*) {
            if (std::this_thread::get_id() == second) return; // the second thread goes on to b
            meet();
            EXPECT_TRUE(list.remove(&b));
        };
        b.onCall = [&](Probe*) {
            if (std::this_thread::get_id() != second) return;
            meet();
            EXPECT_TRUE(list.remove(&a));
        };
        std::atomic<bool> go {false};
        std::thread tb([&] {
            while (!go.load()) std::this_thread::yield();
            callAll(list);
        });
        second = tb.get_id();
        go.store(true);
        std::thread ta([&] { callAll(list); });
        ta.join();
        tb.join();
        EXPECT_FALSE(list.contains(&a));
        EXPECT_FALSE(list.contains(&b));
    });
}
