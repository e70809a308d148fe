#pragma once
// The legacy image threads and pools: a worker record with its own lock, wake-up and start counter
// (ThreadOld; ThreadImageOld adds a rectangular work region), a pool that keeps its idle workers in
// a ring and wakes them for one cycle of work (ThreadPoolOld), an image pool whose idle workers take
// over half of a busy worker's remaining region (ThreadPoolImageOld), and plain joined row bands
// (RegionWorkersOld).
//
// Locks: a worker never holds two; the driving thread takes the ring's spin lock, then at most one
// worker lock or the pool lock. `request` changes only by atomic exchange or compare-and-exchange;
// `state`, `stop` and `level` are polled with atomic loads.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "didod/core/base/Atomics.h"
#include "didod/core/base/FpControl.h"
#include "didod/core/base/Vector.h"
#include "didod/core/pool/ThreadStart.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"

namespace hv::didod {

// The legacy worker record.
struct ThreadOld {
    std::thread thread;
    std::mutex lock;              // guards startCount
    std::condition_variable wake; // signalled when startCount is raised
    uint64_t startCount = 0;      // pending wake-ups
    int32_t request = -1;         // an idle worker asking this one for work; own index while idle
    int32_t index = -1;
    int32_t state = 0; // 0 parked, 1 woken by the pool, 2 working or about to park
    uint32_t fpFlags
        = 0; // own floating-point error bits: 1 inexact, 2 underflow, 4 overflow, 8 div-by-zero, 16 invalid
    int32_t level = 0;  // floating-point errors counted; above 6 the worker stops and is never asked
    uint8_t failed = 0; // work failed (workers of other pool kinds; image workers never set it)
    uint8_t stop = 0;   // leave the loop at the next check

    ThreadOld() = default;
    ThreadOld(ThreadOld const&) = delete;
    ThreadOld& operator=(ThreadOld const&) = delete;
    virtual ~ThreadOld() { join(); }
    virtual void hook() { }
    // Joins the system thread when it is joinable.
    void join()
    {
        if (thread.joinable()) thread.join();
    }
    // Plain atomic loads: other workers ask while this one reads and counts its own errors.
    bool stopped() const
    {
        return __atomic_load_n(&stop, __ATOMIC_SEQ_CST) != 0 || __atomic_load_n(&level, __ATOMIC_SEQ_CST) > 6;
    }
};

// A legacy image worker: a run of tiles and the pixel rectangle of the current one. The worker walks
// it row by row; at y1 it starts the next tile at (x0, y0) until no tile is left.
struct ThreadImageOld : ThreadOld {
    int32_t tile = -1;  // first tile of the run
    uint32_t tiles = 0; // tiles left, the current one included; 0: no work
    uint32_t x = 0, y = 0;
    uint32_t x0 = 0, y0 = 0;
    uint32_t x1 = 0, y1 = 0;
    uint32_t width = 0, height = 0;
    uint2 origin {0, 0};    // (x0, y0) as set up
    uint2 size {0, 0};      // (width, height) as set up
    int32_t regionSet = -1; // 0 once a region is set

    // One tile of whole rows [first, end) of the given width, cursor at its start.
    void setRegion(uint32_t rowWidth, uint32_t first, uint32_t end)
    {
        tile = 0;
        tiles = end > first ? 1 : 0;
        x0 = x = 0;
        x1 = rowWidth;
        y0 = y = first;
        y1 = end;
        width = rowWidth;
        height = end - first;
        origin = {x0, y0};
        size = {width, height};
        regionSet = 0;
    }
    // The region fields other workers read during a victim search: the owner stores them with
    // store(), the searchers read them with load().
    static uint32_t load(uint32_t const& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }
    static void store(uint32_t& field, uint32_t v) { __atomic_store_n(&field, v, __ATOMIC_RELAXED); }

    // Pixels still to do, the current one included.
    uint64_t remaining() const { return pixelsLeft(load(tiles), load(x), load(y)); }
    uint64_t pixelsLeft(uint32_t tilesLeft, uint32_t atX, uint32_t atY) const
    {
        uint32_t const endY = load(y1), endX = load(x1);
        if (tilesLeft == 0 || atY >= endY || atX >= endX) return 0;
        return uint64_t(load(width)) * ((uint64_t(tilesLeft) - 1) * load(height) + (endY - atY - 1))
            + (endX - atX);
    }
    // Steps past the current pixel; false once the region is done.
    bool advance()
    {
        if (x + 1 < x1) {
            store(x, x + 1);
            return true;
        }
        store(x, x0);
        if (y + 1 < y1) {
            store(y, y + 1);
            return true;
        }
        store(y, y0);
        store(tiles, tiles - 1);
        return tiles != 0;
    }

    // Moves part of this worker's remaining work to other; true when it did.
    bool shareWorkWith(ThreadImageOld& other);
};

// The pool: workers parked until dispatched, idle indices in a ring. One cycle of work is
// dispatch() followed by waitIdle().
template <class T>
class ThreadPoolOld {
public:
    ThreadPoolOld() = default;
    ThreadPoolOld(ThreadPoolOld const&) = delete;
    ThreadPoolOld& operator=(ThreadPoolOld const&) = delete;
    virtual ~ThreadPoolOld() { stop(); }

    // Called by a busy worker between two work items.
    virtual void serveRequest(T& worker) { atomicExchange(&worker.request, -1); }
    virtual void process(T& worker) = 0;
    // Idle worker `index` looks for work; true when some was handed over.
    virtual bool findWork(uint32_t) { return false; }
    virtual bool moreWork(T&) { return false; }
    virtual void onIdle(T&) { }
    // Called after every wait of waitIdle that timed out.
    virtual void hook() { }

    // Destroys the old workers (stopping them first) and makes n parked ones, not yet started, and
    // `spare` more records that are never started. False, with no workers, when the records cannot
    // be had.
    bool create(uint32_t n, uint32_t spare = 0)
    {
        stop();
        workers.reset();
        count = 0;
        if (n == 0) return true;
        if (detail::allocationRefused()) return false;
        workers.reset(new (std::nothrow) T[size_t(n) + spare]);
        if (!workers) return false;
        count = n;
        for (uint32_t i = 0; i < n; ++i) workers[i].index = int32_t(i);
        uint32_t capacity = 1;
        while (capacity < n) capacity <<= 1;
        if (capacity != mask + 1 || !idleRing) idleRing = std::make_unique<uint32_t[]>(capacity);
        mask = capacity - 1;
        waitMs = 1000;
        return true;
    }
    // Fills the ring and starts one pinned thread per worker, each parking at once.
    void launch()
    {
        if (running || count == 0) return;
        for (uint32_t i = 0; i < count; ++i) idleRing[i & mask] = i;
        head = 0;
        tail = count;
        doneCount = 0;
        bool const pin = hv::os::shouldSetThreadAffinity(count);
        for (uint32_t i = 0; i < count; ++i) {
            __atomic_store_n(&workers[i].state, 2, __ATOMIC_SEQ_CST);
            if (!tryStartThread(workers[i].thread, [this, i] { run(i); })) {
                // The system refused a thread: the pool goes on with the workers started (they park
                // until the first dispatch, so the ring and the count can still shrink to them).
                if (i > 0) hv::logMessage(LogType::Warning, someRenderThreadsRefused(i, count));
                count = i;
                tail = i;
                break;
            }
            if (pin) hv::os::setThreadAffinity(workers[i].thread, i);
        }
        running = count > 0;
    }
    void start(uint32_t n)
    {
        create(n);
        launch();
    }

    // Wakes every idle worker for one cycle of work.
    void dispatch()
    {
        uint32_t const end = __atomic_load_n(&tail, __ATOMIC_SEQ_CST);
        for (;;) {
            lockRing();
            if (head == end) {
                unlockRing();
                break;
            }
            uint32_t const i = idleRing[head & mask];
            ++head;
            unlockRing();
            T& w = workers[i];
            while (__atomic_load_n(&w.state, __ATOMIC_SEQ_CST) != 0) std::this_thread::yield();
            __atomic_store_n(&w.state, 1, __ATOMIC_SEQ_CST);
            {
                std::lock_guard<std::mutex> g(w.lock);
                ++w.startCount;
            }
            w.wake.notify_one();
        }
    }

    // Returns when every worker is idle again.
    void waitIdle()
    {
        for (;;) {
            lockRing();
            uint32_t const idle = tail - head;
            unlockRing();
            if (idle == count) return;
            std::unique_lock<std::mutex> g(poolLock);
            for (;;) {
                if (doneCount > 0) {
                    --doneCount;
                    break;
                }
                auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
                if (poolWake.wait_until(g, deadline) == std::cv_status::timeout && doneCount == 0) {
                    hook();
                    if (anyFailed()) break;
                }
            }
        }
    }

    // Spins until every worker is parked.
    void waitParked()
    {
        for (uint32_t i = 0; i < count; ++i)
            while (__atomic_load_n(&workers[i].state, __ATOMIC_SEQ_CST) != 0) std::this_thread::yield();
    }

    // Ends and joins every worker.
    void stop()
    {
        if (!running) return;
        waitIdle();
        waitParked();
        for (uint32_t i = 0; i < count; ++i) __atomic_store_n(&workers[i].stop, uint8_t(1), __ATOMIC_SEQ_CST);
        dispatch();
        waitIdle();
        waitParked();
        running = false;
        for (uint32_t i = 0; i < count; ++i) workers[i].join();
        for (uint32_t i = 0; i < count; ++i) workers[i].stop = 0;
    }

    bool anyFailed() const
    {
        for (uint32_t i = 0; i < count; ++i)
            if (__atomic_load_n(&workers[i].failed, __ATOMIC_SEQ_CST)) return true;
        return false;
    }

    std::unique_ptr<T[]> workers;
    uint32_t count = 0;
    std::unique_ptr<uint32_t[]> idleRing;
    uint32_t head = 0, tail = 0;
    uint32_t mask = 0;
    uint32_t waitMs = 1000;
    uint8_t spin = 0;
    std::mutex poolLock;
    std::condition_variable poolWake;
    uint64_t doneCount = 0;
    bool running = false;

protected:
    void lockRing()
    {
        while (__atomic_exchange_n(&spin, uint8_t(1), __ATOMIC_ACQUIRE)) std::this_thread::yield();
    }
    void unlockRing() { __atomic_store_n(&spin, uint8_t(0), __ATOMIC_RELEASE); }

    // The worker body.
    void run(uint32_t i)
    {
        threadStartHook();
        T& w = workers[i];
        for (;;) {
            if (__atomic_load_n(&w.state, __ATOMIC_SEQ_CST) == 2) {
                __atomic_store_n(&w.state, 0, __ATOMIC_SEQ_CST);
                {
                    std::unique_lock<std::mutex> g(w.lock);
                    w.wake.wait(g, [&] { return w.startCount > 0; });
                    --w.startCount;
                }
                if (w.stopped()) {
                    __atomic_store_n(&w.state, 2, __ATOMIC_SEQ_CST);
                    goIdle(i, w);
                    if (__atomic_load_n(&w.stop, __ATOMIC_SEQ_CST)) break;
                    continue;
                }
                __atomic_store_n(&w.state, 2, __ATOMIC_SEQ_CST);
            } else if (w.stopped()) {
                goIdle(i, w);
                if (__atomic_load_n(&w.stop, __ATOMIC_SEQ_CST)) break;
                continue;
            }
            do {
                atomicExchange(&w.request, -1);
                process(w);
                atomicExchange(&w.request, w.index);
            } while (findWork(i) || moreWork(w));
            goIdle(i, w);
            if (__atomic_load_n(&w.stop, __ATOMIC_SEQ_CST)) break;
        }
        __atomic_store_n(&w.state, 0, __ATOMIC_SEQ_CST);
    }

private:
    void goIdle(uint32_t i, T& w)
    {
        lockRing();
        idleRing[tail & mask] = i;
        __atomic_store_n(&tail, tail + 1, __ATOMIC_SEQ_CST);
        unlockRing();
        onIdle(w);
        {
            std::lock_guard<std::mutex> g(poolLock);
            ++doneCount;
        }
        poolWake.notify_one();
    }
};

// An image pool: an idle worker takes over half of the remaining region of a busy one.
// Classes derived from a pool stop it in their own destructor, before their part is gone.
template <class T>
class ThreadPoolImageOld : public ThreadPoolOld<T> {
public:
    using Base = ThreadPoolOld<T>;
    ~ThreadPoolImageOld() override { Base::stop(); }

    void serveRequest(T& w) override
    {
        int32_t const r = atomicLoad(&w.request);
        if (r >= 0 && r != w.index && uint32_t(r) < Base::count) {
            T& asker = Base::workers[uint32_t(r)];
            if (w.shareWorkWith(asker)) atomicExchange(&asker.request, w.index);
        }
        atomicExchange(&w.request, -1);
    }

    bool findWork(uint32_t i) override
    {
        T& me = Base::workers[i];
        if (me.tiles != 0) return false;
        for (;;) {
            int32_t candidate = -1;
            for (uint32_t k = 0; k < Base::count; ++k)
                if (askable(Base::workers[k])) candidate = int32_t(k);
            if (candidate < 0 || uint32_t(candidate) == i) return false;
            T& busy = Base::workers[uint32_t(candidate)];
            if (!atomicCompareExchange(&busy.request, -1, int32_t(i))) continue;
            while (atomicLoad(&busy.request) == int32_t(i)) std::this_thread::yield();
            if (atomicCompareExchange(&me.request, candidate, -1)) return true;
        }
    }

    // The body of process(): every pixel of the worker's region in order, serving requests of idle
    // workers between pixels.
    template <class F>
    void forEachPixel(T& w, F&& pixel)
    {
        while (w.tiles != 0) {
            serveRequest(w);
            pixel(w.x, w.y);
            if (!w.advance()) break;
        }
    }

    // forEachPixel a row at a time: span(y, x, xEnd) for the rest of the current row, requests
    // served between rows.
    template <class F>
    void forEachSpan(T& w, F&& span)
    {
        while (w.tiles != 0) {
            serveRequest(w);
            uint32_t const end = w.x1;
            span(w.y, w.x, end);
            T::store(w.x, end - 1);
            if (!w.advance()) break;
        }
    }

    // Whether a worker may be asked for work now (read while it works: a snapshot).
    static bool askable(T& w)
    {
        if (w.stopped() || atomicLoad(&w.request) != -1) return false;
        uint32_t const tiles = __atomic_load_n(&w.tiles, __ATOMIC_RELAXED);
        if (tiles == 0) return false;
        uint32_t const x = __atomic_load_n(&w.x, __ATOMIC_RELAXED),
                       y = __atomic_load_n(&w.y, __ATOMIC_RELAXED);
        if (w.pixelsLeft(tiles, x, y) < 8) return false;
        if (tiles == 1) {
            uint32_t const width = T::load(w.width), y1 = T::load(w.y1);
            return width > 3 && (y1 - y > width || x < (T::load(w.x0) + T::load(w.x1)) / 2 || y1 - y > 1);
        }
        return true;
    }
};

// One row band of a RegionWorkersOld job.
struct ThreadImageRegionOld {
    std::thread thread;
    Vector<ThreadImageRegionOld, true>* regions = nullptr; // the bands of the job
    uint32_t index = 0;
    uint32_t x0 = 0, y0 = 0;
    uint32_t x1 = 0, y1 = 0;
    uint32_t x = 0, y = 0;
    int32_t request = -1; // -1 free, else the index of the band that asked this one for rows

    // Called by the band's owner between rows: hands the upper half of the remaining rows to the
    // band that asked; true when it did.
    bool splitRows();
};

// Row bands over h rows, one plain thread each, started and joined in order.
struct RegionWorkersOld {
    Vector<ThreadImageRegionOld, true> bands;
    std::mutex lock;
    std::condition_variable wake;
    uint64_t counter = 0;
    std::function<void(ThreadImageRegionOld&)> job;

    // n = min(h, processors, maxBands when not 0) bands of whole rows, the first h mod n one row
    // longer; false (nothing run) when there are no rows or the bands cannot be had.
    bool split(uint32_t width, uint32_t h, uint32_t maxBands = 0);
    // Splits and runs body on every band; every thread is joined before it returns.
    bool run(
        uint32_t width, uint32_t h, std::function<void(ThreadImageRegionOld&)> body, uint32_t maxBands = 0);
};

// Band k of n over h rows: rows [first, end), the first h mod n bands one row longer.
inline void rowBand(uint32_t k, uint32_t n, uint32_t h, uint32_t& first, uint32_t& end)
{
    uint32_t const base = h / n, longer = h % n;
    first = k * base + std::min(k, longer);
    end = first + base + (k < longer ? 1 : 0);
}

namespace detail {
// Test hook: when set, this thread's processor queries ask it instead of the system.
inline thread_local int (*t_processorQuery)() = nullptr;
} // namespace detail

// The processor count as the legacy image code takes it: asked again once after 0, at least 1.
uint32_t legacyProcessorCount();

} // namespace hv::didod
