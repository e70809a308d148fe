#include "didod_sdk/usdstage/Stop.h"

#include <atomic>

namespace hvusd {

namespace {
std::atomic<StopQuery> g_query {nullptr};
} // namespace

void SetStopQuery(StopQuery query) { g_query.store(query); }

bool StopRequested()
{
    const StopQuery query = g_query.load(std::memory_order_relaxed);
    return query && query();
}

} // namespace hvusd
