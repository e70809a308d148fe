#include "didod/core/surfaces/ClipPlane.h"

#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

bool ClipPlane::update(const hv::didod_sdk::Node&)
{
    reportPendingBody("ClipPlane::update");
    return valid;
}

} // namespace hv::didod
