// The shape operations of the cylinder surface: hit evaluation, areas and light sampling.
#include "didod/core/surfaces/CylinderSurface.h"

#include "didod/core/surfaces/ShapePoint.h"

namespace hv::didod {

bool CylinderSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    return cylinderSurfacePoint(local, point, frame, uv, hit, instance);
}

bool CylinderSurface::samplePoint(EmitterSample& sample, const Instance& instance, float, float2 u1) const
{
    return cylinderSamplePoint(sample, *this, instance, u1);
}

void CylinderSurface::computeAreas(const Instance& instance) const { cylinderComputeAreas(*this, instance); }

} // namespace hv::didod
