#pragma once
// Worker pools of the renderer.
//
// A pool owns a fixed set of long-lived workers, each pinned to its own processor. Its owner
// thread hands out one job at a time and blocks until the job is done. Work is divided up front
// (contiguous shares, balanced to within one item) and rebalanced while the job runs: a worker that
// runs out takes the upper half of another worker's remaining range (stealWork / splitWork).
//
// Worker state: -1 free (working on its own share, may be robbed), -2 idle (never robbed),
// k >= 0 locked by worker k (a thief, or the worker itself while it advances its position).
//
// A job over items or pixels runs like this:
//     pool.runItems(n, [&](ThreadVector& w) {
//       do { work(w.begin); } while (w.advance() || w.stealWork());
//     });
// (ThreadRegion::advance also moves the pixel cursor x, y.)
//
// Only the owner thread calls start, stop, the hand-outs, wait and the destructor. A hand-out in
// which no worker gets a share returns at once. stop also ends workers that a job keeps inside
// itself with waitForWork; no worker is joined before it has ended.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "didod/core/base/Atomics.h"
#include "didod/core/base/Vector.h"
#include "hv_core/os/System.h"

namespace hv::didod {

class ThreadPoolCore;

class Thread {
public:
    Thread() = default;
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;
    // Joins the system thread when it is joinable.
    virtual ~Thread();
    // Hands part of this worker's remaining work to thief; the base gives nothing.
    virtual bool splitWork(Thread& thief, uint32_t minimum);

    ThreadPoolCore* pool = nullptr;
    int32_t state = -1;
    std::thread thread;
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    uint64_t wakeCount = 0;
    uint32_t index = 0;

    void postWake();
    void takeWake();
    // Takes work from another worker of the current job; true when this worker has a new range.
    bool stealWork();
    // Ends this worker's part of the round and blocks until the next; false when the pool stops.
    bool waitForWork();

protected:
    void lockSelf();
    void unlockSelf() { atomicStoreRelease(&state, -1); }
};

class ThreadVector : public Thread {
public:
    uint32_t begin = 0; // the item being worked on
    uint32_t end = 0;

    bool splitWork(Thread& thief, uint32_t minimum) override;
    // Gives this worker its share of count items over workers; false when it gets none.
    bool splitRange(uint32_t count, uint32_t workers);
    // Moves to the next item under the worker's own lock; false when the range is used up.
    bool advance();
};

class ThreadRegion : public ThreadVector {
public:
    uint32_t x = 0, y = 0; // the pixel being worked on
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool byRows = false;

    bool splitWork(Thread& thief, uint32_t minimum) override;
    bool splitRegion(uint2 origin, uint2 size, uint32_t workers, bool rows);
    bool splitRegionRows(uint2 origin, uint2 size, uint32_t workers);
    // Next pixel in row-major order over the rectangle (pixel mode).
    bool advance();

private:
    void setCursorFromBegin();
};

// Division of n items over c workers for worker i: [first, last) and whether it gets any.
bool divideItems(uint32_t n, uint32_t c, uint32_t i, uint32_t& first, uint32_t& last);

// The part of a pool that workers see.
class ThreadPoolCore {
public:
    ThreadPoolCore() = default;
    ThreadPoolCore(ThreadPoolCore const&) = delete;
    ThreadPoolCore& operator=(ThreadPoolCore const&) = delete;

    bool isStopping() const { return __atomic_load_n(&stopping, __ATOMIC_SEQ_CST); }
    // One worker finished the job: the one that brings running to 0 posts the completion.
    void finishOne();
    void postDone();
    void takeDone();

    bool stopping = true;
    Vector<Thread*, true> threadPtrs;
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    uint64_t doneCount = 0;
    uint32_t threadCount = 0;
    uint32_t activeCount = 0;
    int32_t running = 0;
    bool waiting = false;

protected:
    void setStopping(bool v) { __atomic_store_n(&stopping, v, __ATOMIC_SEQ_CST); }
    // Workers were told to leave, or single-shot workers served their job: a hand-out restarts them.
    bool workersGone = false;
};

template <class T>
class ThreadPool : public ThreadPoolCore {
public:
    using Job = std::function<void(T&)>;

    Job job;
    Vector<T, true> threads;

    ThreadPool() = default;
    ~ThreadPool()
    {
        wait();
        stop();
        destroyWorkers();
        threadPtrs.release();
    }

    // (Re)creates count workers (0: one per processor this process may use); worker i is pinned to
    // the i-th allowed processor. singleShot workers serve one job and end.
    void start(uint32_t count, bool singleShot)
    {
        if (count == 0) count = uint32_t(std::max(hv::os::numLogicalProcessors(-1), 0));
        wait();
        stop();
        destroyWorkers();
        m_singleShot = singleShot;
        workersGone = false;
        if (!threads.allocate(count)) {
            threadCount = 0;
            return;
        }
        if (threadPtrs.capacity != count) threadPtrs.allocate(count);
        threadPtrs.size = count;
        if (!threadPtrs.data) {
            threads.release();
            threadCount = 0;
            return;
        }
        for (uint32_t i = 0; i < count; ++i) threadPtrs[i] = &threads[i];
        setStopping(false);
        waiting = false;
        bool const pin = hv::os::shouldSetThreadAffinity(count);
        uint32_t started = 0;
        for (uint32_t i = 0; i < count; ++i) {
            T& w = threads[i];
            w.pool = this;
            w.index = i;
            w.state = -1;
            try {
                w.thread
                    = std::thread(singleShot ? &ThreadPool::workerOnce : &ThreadPool::workerLoop, this, &w);
            } catch (std::system_error const&) {
                break; // the pool runs with the workers it could start
            }
            if (pin) hv::os::setThreadAffinity(w.thread, i); // a refused pin leaves the worker running
            ++started;
        }
        threadCount = started;
    }

    // Asks every started worker to leave. Does nothing while a job is out or when already stopping.
    void stop()
    {
        if (waiting || isStopping()) return;
        setStopping(true);
        workersGone = true;
        for (uint32_t i = 0; i < threadCount; ++i) threadPtrs[i]->state = -1;
        for (uint32_t i = 0; i < threadCount; ++i) threadPtrs[i]->postWake();
    }

    // Every started worker runs the job once.
    void runAll(Job j)
    {
        prepareHandOut();
        job = std::move(j);
        handOut(threadCount);
    }

    void wait()
    {
        if (!waiting) return;
        takeDone();
        waiting = false;
        if (m_singleShot) workersGone = true;
    }

protected:
    // Before a hand-out: the previous job waited for, and workers that are there to take it.
    void prepareHandOut()
    {
        wait();
        if (workersGone && threadCount > 0)
            start(threadCount, m_singleShot);
        else if (threadCount == 0)
            start(0, false);
    }

    // Wakes the first `active` workers (their shares already set) and waits for them.
    void handOut(uint32_t active)
    {
        if (active == 0) return; // nobody would post the completion
        activeCount = active;
        setStopping(false);
        __atomic_store_n(&running, int32_t(active), __ATOMIC_SEQ_CST);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        for (uint32_t i = 0; i < active; ++i) threadPtrs[i]->state = -1;
        for (uint32_t i = 0; i < active; ++i) threadPtrs[i]->postWake();
        waiting = true;
        wait();
    }

private:
    static void workerLoop(ThreadPool* p, T* w)
    {
        for (;;) {
            w->takeWake();
            if (p->isStopping()) return;
            p->job(*w);
            // A job kept inside itself by waitForWork returns when the pool stops.
            if (p->isStopping()) return;
            p->finishOne();
        }
    }

    static void workerOnce(ThreadPool* p, T* w)
    {
        w->takeWake();
        if (p->isStopping()) return;
        p->job(*w);
        if (!p->isStopping()) p->finishOne();
    }

    // Joins and destroys every worker (in reverse order); they have all been told to leave.
    void destroyWorkers()
    {
        threads.release();
        threadCount = 0;
        activeCount = 0;
    }

    bool m_singleShot = false;
};

// A pool whose jobs run over an image region or a count of items.
template <class T>
class ThreadRegionPoolT : public ThreadPool<T> {
public:
    using Job = typename ThreadPool<T>::Job;

    // Parallel-for over the region; only the workers that get a share take part.
    void run(uint2 origin, uint2 size, bool byRows, Job j)
    {
        this->prepareHandOut();
        this->job = std::move(j);
        uint32_t const n = this->threadCount;
        uint32_t f = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (static_cast<T*>(this->threadPtrs[i])->splitRegion(origin, size, n, byRows)) ++f;
        this->handOut(f);
    }

    void runItems(uint32_t count, Job j)
    {
        this->prepareHandOut();
        this->job = std::move(j);
        uint32_t const n = this->threadCount;
        uint32_t f = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (static_cast<T*>(this->threadPtrs[i])->splitRange(count, n)) ++f;
        this->handOut(f);
    }
};

} // namespace hv::didod
