// The grass blade generator and the emptying of a curve set.
#include "didod/core/surfaces/CurveSet.h"
#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

void CurveSet::releaseArrays()
{
    segmentStarts.release();
    controlPoints.release();
    controlNormals.release();
    segmentUvs.release();
}

bool Grass::createOrUpdate(const hv::didod_sdk::Path&, const hv::didod_sdk::Node&,
    const Vector<float3, true>&, const Vector<Frame>&, const Vector<float2, true>&)
{
    reportPendingBody("Grass::createOrUpdate");
    releaseArrays();
    return false;
}

} // namespace hv::didod
