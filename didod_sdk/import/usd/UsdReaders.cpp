// The reader of material bindings: it makes no node yet, so bound prims keep the default material.
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

Node ImporterUsd::readMaterialBinding(bool* found, const hvusd::UsdPrim&)
{
    if (found) *found = false;
    return Node();
}

} // namespace hv::didod_sdk
