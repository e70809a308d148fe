// The shape operations of the cylinder surface: hit evaluation, areas and light sampling.
#include "didod/core/surfaces/CylinderSurface.h"

#include "didod/core/geometry/ShapePoint.h"

namespace hv::didod {

bool CylinderSurface::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    return facingHitNormal(out, uv, hit, instance, wantUv);
}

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

bool CylinderSurface::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool,
    bool, float u0, float2 u1, double) const
{
    return samplePoint(sample, instance, u0, u1);
}

double CylinderSurface::pdfFrom(const Instance& instance, const Footprint*, uint32_t element) const
{
    return areaPdf(element, instance);
}

void CylinderSurface::hitUvs(UvSet& out, uint32_t, float3, float2 uv) const { copyHitUv(out, uv); }

bool CylinderSurface::sideTest(const Instance&, bool, bool, float3, float3) const { return true; }

} // namespace hv::didod
