// The readers of materials, cameras and lights: each makes no node yet, so
// the walk gives those prims their transform nodes only.
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

#define HV_USD_EMPTY_READER(Name)                                                                            \
    Node ImporterUsd::Name(bool*, InheritedMaterial, Node, const hvusd::UsdPrim&, const hv::String&,         \
        const hv::String&, const hv::String&)                                                                \
    {                                                                                                        \
        return Node();                                                                                       \
    }
HV_USD_EMPTY_READER(readCamera)
HV_USD_EMPTY_READER(readDomeLight)
HV_USD_EMPTY_READER(readSphereLight)
HV_USD_EMPTY_READER(readCylinderLight)
HV_USD_EMPTY_READER(readDiskLight)
HV_USD_EMPTY_READER(readRectLight)
HV_USD_EMPTY_READER(readDistantLight)
#undef HV_USD_EMPTY_READER

Node ImporterUsd::readMaterialBinding(bool* found, const hvusd::UsdPrim&)
{
    if (found) *found = false;
    return Node();
}

} // namespace hv::didod_sdk
