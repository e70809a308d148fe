#pragma once
// A list of observers that calls them without holding its lock, so an observer may take any other
// lock while a thread that holds that lock raises an event (no lock-order inversion through the list).
// Each call works on the list as it was when the call began, skipping observers removed meanwhile;
// observers added meanwhile are first called by the next call. `remove` returns once no other thread
// is still calling the observer, so the observer may be destroyed then; a thread that is itself
// calling observers of this list does not wait (two such threads removing each other's observers
// would wait for ever): its own call in progress finishes, and no new call begins.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace hv {

template <typename Observer>
class ObserverList {
public:
    ObserverList() = default;
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    // False when the observer is null or already in the list.
    bool add(Observer* observer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!observer || std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
            return false;
        m_observers.push_back(observer);
        m_count.store(m_observers.size(), std::memory_order_release);
        return true;
    }

    // Takes the observer out without waiting for calls in progress; true when it was in the list.
    bool erase(Observer* observer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto end = std::remove(m_observers.begin(), m_observers.end(), observer);
        const bool removed = end != m_observers.end();
        m_observers.erase(end, m_observers.end());
        m_count.store(m_observers.size(), std::memory_order_release);
        return removed;
    }

    // Takes every observer out without waiting; true when there was one. `taken` receives them.
    bool eraseAll(std::vector<Observer*>* taken = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool any = !m_observers.empty();
        if (taken) *taken = m_observers;
        std::vector<Observer*>().swap(m_observers);
        m_count.store(0, std::memory_order_release);
        return any;
    }

    // Waits until no other thread calls `observer` (null: any observer), unless this thread is
    // calling observers of the list itself.
    void awaitCalls(const Observer* observer) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::thread::id self = std::this_thread::get_id();
        for (const Call* c = m_calls; c; c = c->next)
            if (c->thread == self) return;
        // Removal during another thread's call is rare: a short sleep serves, and no condition
        // variable is kept per list (nodes have one list each).
        while (calledElsewhere(observer, self)) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            lock.lock();
        }
    }

    bool remove(Observer* observer)
    {
        const bool removed = erase(observer);
        awaitCalls(observer);
        return removed;
    }

    bool removeAll()
    {
        const bool any = eraseAll();
        awaitCalls(nullptr);
        return any;
    }

    // No observer in the list (one being added by another thread may be missed).
    bool empty() const { return m_count.load(std::memory_order_acquire) == 0; }

    bool contains(const Observer* observer) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
    }

    // Calls `call(observer)` for each observer, with no lock of the list held during the calls.
    template <typename F>
    void forEach(const F& call) const
    {
        // Most lists are empty: they cost no lock (an add that finished before is seen).
        if (empty()) return;
        std::vector<Observer*> snapshot;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_observers.empty()) return;
            snapshot = m_observers;
        }
        for (Observer* observer : snapshot) {
            Call record {observer, std::this_thread::get_id(), nullptr};
            if (!begin(record)) continue;
            End end {this, &record};
            call(observer);
        }
    }

private:
    // One call in progress; lives on the calling thread's stack, linked under the mutex.
    struct Call {
        const Observer* observer;
        std::thread::id thread;
        Call* next;
    };
    struct End {
        const ObserverList* list;
        Call* record;
        ~End() { list->finish(record); }
    };

    bool begin(Call& record) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::find(m_observers.begin(), m_observers.end(), record.observer) == m_observers.end())
            return false;
        record.next = m_calls;
        m_calls = &record;
        return true;
    }

    void finish(Call* record) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Call** c = &m_calls; *c; c = &(*c)->next)
            if (*c == record) {
                *c = record->next;
                return;
            }
    }

    bool calledElsewhere(const Observer* observer, std::thread::id self) const
    {
        for (const Call* c = m_calls; c; c = c->next)
            if (c->thread != self && (!observer || c->observer == observer)) return true;
        return false;
    }

    mutable std::mutex m_mutex;
    std::vector<Observer*> m_observers;
    std::atomic<std::size_t> m_count {0}; // m_observers.size(), written under the mutex
    mutable Call* m_calls = nullptr;
};

} // namespace hv
