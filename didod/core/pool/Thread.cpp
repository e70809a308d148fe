#include "didod/core/pool/ThreadPool.h"

namespace hv::didod {

Thread::~Thread()
{
    if (thread.joinable()) thread.join();
}

bool Thread::splitWork(Thread&, uint32_t) { return false; }

void Thread::postWake()
{
    std::lock_guard<std::mutex> lock(wakeMutex);
    wakeCount += 1;
    wakeCondition.notify_one();
}

void Thread::takeWake()
{
    std::unique_lock<std::mutex> lock(wakeMutex);
    wakeCondition.wait(lock, [this] { return wakeCount > 0; });
    wakeCount -= 1;
}

void Thread::lockSelf()
{
    while (!atomicCompareExchange(&state, -1, int32_t(index))) { }
}

bool Thread::stealWork()
{
    uint32_t const n = pool->activeCount, me = index;
    while (!atomicCompareExchange(&state, -1, -2)) { }
    uint32_t minimum = 8;
    for (;;) {
        bool busy = false;
        for (uint32_t k = 1; k < n; ++k) {
            Thread* victim = pool->threadPtrs[(me + k) % n];
            if (atomicCompareExchange(&victim->state, -1, int32_t(me))) {
                bool const got = victim->splitWork(*this, minimum);
                atomicStoreRelease(&victim->state, -1);
                if (got) {
                    atomicStoreRelease(&state, -1);
                    return true;
                }
            } else if (atomicLoad(&victim->state) != -2) {
                busy = true;
            }
        }
        if (busy) continue;
        if (minimum == 0) return false;
        minimum /= 4;
    }
}

bool Thread::waitForWork()
{
    if (!pool->isStopping()) pool->finishOne();
    takeWake();
    return !pool->isStopping();
}

bool divideItems(uint32_t n, uint32_t c, uint32_t i, uint32_t& first, uint32_t& last)
{
    if (c == 0) return false;
    if (n < c) {
        if (i >= n) return false;
        first = i;
        last = i + 1;
        return true;
    }
    uint32_t const q = n / c, r = n % c;
    if (i < r) {
        first = i * (q + 1);
        last = first + q + 1;
    } else {
        last = n - q * (c - 1 - i);
        first = last - q;
    }
    return true;
}

bool ThreadVector::splitWork(Thread& thief, uint32_t minimum)
{
    if (minimum < 2) minimum = 2;
    if (end - begin < minimum) return false;
    uint32_t const mid = uint32_t((uint64_t(begin) + end + 1) / 2);
    ThreadVector& t = static_cast<ThreadVector&>(thief);
    t.begin = mid;
    t.end = end;
    end = mid;
    return true;
}

bool ThreadVector::splitRange(uint32_t count, uint32_t workers)
{
    uint32_t a = 0, b = 0;
    if (!divideItems(count, workers, index, a, b)) {
        begin = end = 0;
        return false;
    }
    begin = a;
    end = b;
    return true;
}

bool ThreadVector::hasWork()
{
    lockSelf();
    bool const any = begin < end;
    unlockSelf();
    return any;
}

bool ThreadVector::advance()
{
    lockSelf();
    ++begin;
    bool const more = begin < end;
    unlockSelf();
    return more;
}

void ThreadRegion::setCursorFromBegin()
{
    uint32_t const w = x1 - x0;
    if (w == 0) return;
    x = x0 + begin % w;
    y = y0 + begin / w;
}

bool ThreadRegion::splitWork(Thread& thief, uint32_t minimum)
{
    if (byRows) return false;
    if (!ThreadVector::splitWork(thief, minimum)) return false;
    ThreadRegion& t = static_cast<ThreadRegion&>(thief);
    t.byRows = false;
    t.x0 = x0;
    t.x1 = x1;
    t.y0 = y0;
    t.y1 = y1;
    t.setCursorFromBegin();
    // The victim keeps its begin, so its cursor stays as it is (it reads it without the lock).
    return true;
}

bool ThreadRegion::splitRegion(uint2 origin, uint2 size, uint32_t workers, bool rows)
{
    byRows = rows;
    x0 = origin.x;
    x1 = origin.x + size.x;
    if (rows) {
        begin = end = 0;
        return splitRegionRows(origin, size, workers);
    }
    uint32_t const n = size.x * size.y;
    y0 = origin.y;
    y1 = origin.y + size.y;
    uint32_t a = 0, b = 0;
    if (!divideItems(n, workers, index, a, b)) {
        begin = end = 0;
        return false;
    }
    begin = a;
    end = b;
    x = origin.x + (size.x ? begin % size.x : 0);
    y = origin.y + (size.x ? begin / size.x : 0);
    return true;
}

bool ThreadRegion::splitRegionRows(uint2 origin, uint2 size, uint32_t workers)
{
    x0 = origin.x;
    x1 = origin.x + size.x;
    uint32_t a = 0, b = 0;
    if (!divideItems(size.y, workers, index, a, b)) return false;
    y0 = origin.y + a;
    y1 = origin.y + b;
    x = x0;
    y = y0;
    return true;
}

bool ThreadRegion::advance()
{
    lockSelf();
    ++begin;
    if (++x >= x1) {
        x = x0;
        ++y;
    }
    bool const more = begin < end;
    unlockSelf();
    return more;
}

void ThreadPoolCore::postDone()
{
    std::lock_guard<std::mutex> lock(doneMutex);
    doneCount += 1;
    doneCondition.notify_one();
}

void ThreadPoolCore::takeDone()
{
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCondition.wait(lock, [this] { return doneCount > 0; });
    doneCount -= 1;
}

bool ThreadPoolCore::takeDoneUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(doneMutex);
    if (!doneCondition.wait_until(lock, deadline, [this] { return doneCount > 0; })) return false;
    doneCount -= 1;
    return true;
}

void ThreadPoolCore::finishOne()
{
    if (atomicAddFetch(&running, -1) == 0) postDone();
}

} // namespace hv::didod
