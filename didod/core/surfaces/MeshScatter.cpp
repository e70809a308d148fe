// Sample points spread over a mesh's faces: grass roots and scattered instances.
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

uint32_t Mesh::scatterElements(Vector<float3, true>& points, Vector<Frame>& frames, Vector<float2, true>& uvs,
    const hv::didod_sdk::Input&, const hv::didod_sdk::Input&) const
{
    reportPendingBody("Mesh::scatterElements");
    points.release();
    frames.release();
    uvs.release();
    return 0;
}

uint32_t Mesh::scatterInstances(Vector<float3, true>& points, Vector<Frame>& frames,
    Vector<float2, true>& uvs, const hv::didod_sdk::Input&, const hv::didod_sdk::Input&) const
{
    reportPendingBody("Mesh::scatterInstances");
    points.release();
    frames.release();
    uvs.release();
    return 0;
}

} // namespace hv::didod
