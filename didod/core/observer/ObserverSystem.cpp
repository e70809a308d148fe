#include "didod/core/observer/ObserverSystem.h"

#include <algorithm>

namespace hv::didod {

void ObserverSystem::subscribe(DidodObserver* observer)
{
    if (!observer) return;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (std::find(observers.begin(), observers.end(), observer) != observers.end()) return;
    observers.push_back(observer);
}

void ObserverSystem::unsubscribe(DidodObserver* observer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void ObserverSystem::clearObservers()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::vector<DidodObserver*>().swap(observers);
}

size_t ObserverSystem::observerCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return observers.size();
}

void ObserverSystem::notifyStatus(hv::String source, hv::String text)
{
    forEachObserver([&](DidodObserver* o) { o->onStatus(source, text); });
}

void ObserverSystem::notifyError(hv::String source, hv::String text)
{
    forEachObserver([&](DidodObserver* o) { o->onError(source, text); });
}

} // namespace hv::didod
