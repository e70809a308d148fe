#include "didod/core/surfaces/ClipPlane.h"

namespace hv::didod {

bool ClipPlane::update(const hv::didod_sdk::Node& n)
{
    if (n == lastNode && !n.dirty(true)) return valid;
    lastNode = n;
    opaque = n[hv::String("opaque")].asBool(true, nullptr);
    valid = true;
    return true;
}

} // namespace hv::didod
