// Displacement of a render mesh's points by its node's "displacement" input.
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

bool Mesh::displace(const hv::didod_sdk::Path&, bool* normalsUpdated)
{
    if (normalsUpdated) *normalsUpdated = false;
    reportPendingBody("Mesh::displace");
    return false;
}

} // namespace hv::didod
