// The readers of shapes, meshes and materials: each makes no node yet, so
// the walk gives those prims their transform nodes only.
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

#define HV_USD_EMPTY_READER(Name)                                                                            \
    Node ImporterUsd::Name(bool*, InheritedMaterial, Node, const hvusd::UsdPrim&, const hv::String&,         \
        const hv::String&, const hv::String&)                                                                \
    {                                                                                                        \
        return Node();                                                                                       \
    }
HV_USD_EMPTY_READER(readPlane)
HV_USD_EMPTY_READER(readSphere)
HV_USD_EMPTY_READER(readCylinder)
HV_USD_EMPTY_READER(readCapsule)
HV_USD_EMPTY_READER(readCone)
HV_USD_EMPTY_READER(readCube)
HV_USD_EMPTY_READER(readMesh)
#undef HV_USD_EMPTY_READER

Node ImporterUsd::readMaterialBinding(bool* found, const hvusd::UsdPrim&)
{
    if (found) *found = false;
    return Node();
}

} // namespace hv::didod_sdk
