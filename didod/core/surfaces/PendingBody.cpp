#include "didod/core/surfaces/PendingBody.h"

#include <mutex>
#include <set>

#include "didod/core/devlog/DevLog.h"

namespace hv::didod {

void reportPendingBody(char const* name)
{
    static std::mutex lock;
    static std::set<char const*> seen;
    std::lock_guard<std::mutex> guard(lock);
    if (seen.insert(name).second) logErrorDev("%s: not available", name);
}

} // namespace hv::didod
