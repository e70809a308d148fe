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
// Only the owner thread calls start, stop, the hand-outs, dispatch, the waits and the destructor. A
// hand-out in which no worker gets a share returns at once. stop also ends workers that a job keeps
// inside itself with waitForWork; no worker is joined before it has ended.
//
// Cycles of a job that stays inside itself (the render threads): runAll wakes every worker into the
// job once; each cycle ends in the job's waitForWork, and dispatch then resumes the workers for the next
// one without waiting, and wait / waitUntil take its completion. While workers are inside a job, a new
// hand-out resumes them in that job (it is never replaced under them). A single-shot worker counts as
// gone only once its job has returned: the next hand-out then starts fresh workers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

#include "didod/core/base/Atomics.h"
#include "didod/core/base/Vector.h"
#include "didod/core/pool/ThreadStart.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"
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

    // The pool worker running on the calling thread; null on any other thread.
    static Thread* current() { return t_current; }
    static void setCurrent(Thread* w) { t_current = w; }

protected:
    void lockSelf();
    void unlockSelf() { atomicStoreRelease(&state, -1); }

private:
    static inline thread_local Thread* t_current = nullptr;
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
    // Whether the range holds an item, read under the worker's own lock (thieves may shorten it).
    bool hasWork();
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
    // takeDone with a deadline; false when it passed without a completion.
    bool takeDoneUntil(std::chrono::steady_clock::time_point deadline);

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
    int32_t workersInsideJob() const { return __atomic_load_n(&insideJob, __ATOMIC_SEQ_CST); }
    int32_t jobsReturned() const { return __atomic_load_n(&returnedJobs, __ATOMIC_SEQ_CST); }
    // Workers were told to leave: a hand-out restarts them.
    bool workersGone = false;
    // Workers now inside the job, and single-shot workers whose job has returned (they have ended).
    int32_t insideJob = 0;
    int32_t returnedJobs = 0;
};

template <class T>
class ThreadPool : public ThreadPoolCore {
public:
    using Job = std::function<void(T&)>;

    Job job;
    Vector<T, true> threads;

    ThreadPool() = default;
    ~ThreadPool() { shutdown(); }

    // Waits for the job in flight, stops, wakes and joins every worker; the pool is left without
    // workers (start makes new ones).
    void shutdown()
    {
        wait();
        stop();
        destroyWorkers();
        threadPtrs.release();
    }

    // (Re)creates count workers (0: one per processor this process may use); worker i is pinned to
    // the i-th allowed processor. singleShot workers serve one job and end. When the system refuses a
    // thread, the pool keeps the workers started before it, with a warning; numThreads() is 0 when it
    // refused the first. Under an address-space limit the workers' stacks take at most half of what
    // it leaves.
    void start(uint32_t count, bool singleShot)
    {
        const bool perProcessor = count == 0;
        if (perProcessor) count = uint32_t(std::max(hv::os::numLogicalProcessors(-1), 0));
        if (const uint64_t left = hv::os::addressSpaceLeft(); left != UINT64_MAX && count > 1)
            count = std::max(1u, hv::os::threadsWithinAddressSpace(count, 0, left / 2));
        wait();
        stop();
        destroyWorkers();
        m_singleShot = singleShot;
        workersGone = false;
        insideJob = 0;
        returnedJobs = 0;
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
            // The pool runs with the workers it could start (none: the owner sees numThreads() 0).
            if (!tryStartThread(w.thread, [this, &w, singleShot] {
                    if (singleShot)
                        workerOnce(this, &w);
                    else
                        workerLoop(this, &w);
                }))
                break;
            if (pin) hv::os::setThreadAffinity(w.thread, i); // a refused pin leaves the worker running
            ++started;
        }
        threadCount = started;
        if (started > 0 && started < count)
            hv::logWarning(
                "Only %u of the %u worker threads asked for%s could be started (the system refused "
                "more); the work goes on with %u.",
                started, count, perProcessor ? " (one per processor)" : "", started);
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

    // Every started worker runs the job once; workers kept inside an earlier job are resumed in it.
    void runAll(Job j)
    {
        prepareHandOut();
        installJob(std::move(j));
        handOut(threadCount);
    }

    // Wakes every started worker for one cycle of the job they are in (or the installed job) and
    // returns without waiting; false when nothing went out: a cycle is out, the pool is stopping, has
    // no workers or no job, or single-shot workers have ended (a hand-out restarts them).
    bool dispatch()
    {
        if (waiting || isStopping() || threadCount == 0 || !job) return false;
        if (m_singleShot && jobsReturned() > 0) return false;
        release(threadCount);
        return true;
    }

    // Blocks until the cycle out has completed; returns at once when none is out.
    void wait()
    {
        if (!waiting) return;
        takeDone();
        waiting = false;
    }
    // As wait, up to a deadline; true when no cycle is out any more.
    bool waitUntil(std::chrono::steady_clock::time_point deadline)
    {
        if (!waiting) return true;
        if (!takeDoneUntil(deadline)) return false;
        waiting = false;
        return true;
    }
    bool waitFor(std::chrono::nanoseconds timeout)
    {
        return waitUntil(std::chrono::steady_clock::now() + timeout);
    }

    // Workers that take part in a cycle, and workers the pool holds.
    uint32_t numThreads() const { return threadCount; }
    uint32_t numMaxThreads() const { return uint32_t(threads.size); }

protected:
    // Before a hand-out: the previous job waited for, and workers that are there to take it.
    void prepareHandOut()
    {
        wait();
        if ((workersGone || (m_singleShot && jobsReturned() > 0)) && threadCount > 0)
            start(threadCount, m_singleShot);
        else if (threadCount == 0)
            start(0, false);
    }

    // The job is replaced only while no worker runs inside the old one.
    void installJob(Job j)
    {
        if (workersInsideJob() == 0) job = std::move(j);
    }

    // Wakes the first `active` workers (their shares already set) and waits for them.
    void handOut(uint32_t active)
    {
        if (active == 0) return; // nobody would post the completion
        setStopping(false);
        release(active);
        wait();
    }

private:
    // Sets the active and running counts, frees the steal locks and wakes the first `active` workers.
    void release(uint32_t active)
    {
        activeCount = active;
        __atomic_exchange_n(&running, int32_t(active), __ATOMIC_SEQ_CST); // a full barrier
        for (uint32_t i = 0; i < active; ++i) atomicStoreRelease(&threadPtrs[i]->state, -1);
        for (uint32_t i = 0; i < active; ++i) threadPtrs[i]->postWake();
        waiting = true;
    }

    void runJob(T* w)
    {
        __atomic_add_fetch(&insideJob, 1, __ATOMIC_SEQ_CST);
        job(*w);
        __atomic_sub_fetch(&insideJob, 1, __ATOMIC_SEQ_CST);
    }

    static void workerLoop(ThreadPool* p, T* w)
    {
        Thread::setCurrent(w);
        for (;;) {
            w->takeWake();
            if (p->isStopping()) return;
            p->runJob(w);
            // A job kept inside itself by waitForWork returns when the pool stops.
            if (p->isStopping()) return;
            p->finishOne();
        }
    }

    static void workerOnce(ThreadPool* p, T* w)
    {
        Thread::setCurrent(w);
        w->takeWake();
        if (p->isStopping()) return;
        p->runJob(w);
        // Gone before the completion is posted, so that the owner who takes it sees the worker gone.
        __atomic_add_fetch(&p->returnedJobs, 1, __ATOMIC_SEQ_CST);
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

    // Parallel-for over the region; only the workers that get a share take part. Without workers (the
    // system refused every thread) the caller runs the job itself.
    void run(uint2 origin, uint2 size, bool byRows, Job j)
    {
        dispatch(std::move(j), [&](T& w, uint32_t n) { return w.splitRegion(origin, size, n, byRows); });
    }

    void runItems(uint32_t count, Job j)
    {
        dispatch(std::move(j), [&](T& w, uint32_t n) {
            // A region worker left in row mode by an earlier job would refuse every split.
            if constexpr (std::is_base_of_v<ThreadRegion, T>) w.byRows = false;
            return w.splitRange(count, n);
        });
    }

private:
    // Gives each worker its share (split(w, n): false for a worker without one) and hands the job out.
    template <class Split>
    void dispatch(Job j, Split const& split)
    {
        this->prepareHandOut();
        uint32_t const n = this->threadCount;
        if (n == 0) {
            // No worker could be started: the caller does the whole job as the only worker.
            T w;
            w.pool = this;
            this->activeCount = 1;
            if (split(w, 1)) j(w);
            return;
        }
        this->job = std::move(j);
        uint32_t f = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (split(*static_cast<T*>(this->threadPtrs[i]), n)) ++f;
        this->handOut(f);
    }
};

} // namespace hv::didod
