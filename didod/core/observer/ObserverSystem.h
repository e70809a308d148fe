#pragma once
// The observer fan-out of a solver: subscribed observers in subscription order, not owned.
//
// Notifications run on the notifying thread with the list mutex held, over a copy of the list,
// so notifications of one solver are serialised across threads. The mutex is recursive: an
// observer may subscribe, unsubscribe or notify from inside a notification on the same thread;
// a change of the list counts from the next notification. An owner whose observers may call back
// into it under a lock of its own sets `outerMutex`: every notification takes that lock first, so
// the two locks are always taken in one order.
#include <cstdint>
#include <mutex>
#include <vector>

#include "didod/core/observer/DidodObserver.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class ObserverSystem {
public:
    ObserverSystem() = default;
    ObserverSystem(const ObserverSystem&) = delete;
    ObserverSystem& operator=(const ObserverSystem&) = delete;

    // A null observer or one already subscribed is ignored.
    void subscribe(DidodObserver* observer);
    // Removes every occurrence; the others keep their order.
    void unsubscribe(DidodObserver* observer);
    void clearObservers();
    size_t observerCount() const;

    template <class F>
    void forEachObserver(F&& call)
    {
        std::unique_lock<std::recursive_mutex> outer;
        if (outerMutex) outer = std::unique_lock<std::recursive_mutex>(*outerMutex);
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const std::vector<DidodObserver*> copy = observers;
        for (DidodObserver* o : copy) call(o);
    }

    void notifyStatus(hv::String source, hv::String text);
    void notifyError(hv::String source, hv::String text);

protected:
    ~ObserverSystem() = default;

    std::vector<DidodObserver*> observers;
    mutable std::recursive_mutex mutex;
    std::recursive_mutex* outerMutex = nullptr; // taken before `mutex` by every notification
};

} // namespace hv::didod
