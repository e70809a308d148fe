// The shape operations of the cylinder surface: hit evaluation, areas and light sampling.
#include "didod/core/surfaces/CylinderSurface.h"

#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

bool CylinderSurface::facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const
{
    reportPendingBody("CylinderSurface::facingNormal");
    out = float3 {0.0f, 0.0f, 1.0f};
    return false;
}

bool CylinderSurface::surfacePoint(
    float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const
{
    reportPendingBody("CylinderSurface::surfacePoint");
    return false;
}

bool CylinderSurface::samplePoint(EmitterSample&, const Instance&, float, float2) const
{
    reportPendingBody("CylinderSurface::samplePoint");
    return false;
}

void CylinderSurface::computeAreas(const Instance&) const
{
    reportPendingBody("CylinderSurface::computeAreas");
}

bool CylinderSurface::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool,
    bool, float u0, float2 u1, double) const
{
    return samplePoint(sample, instance, u0, u1);
}

double CylinderSurface::pdfFrom(const Instance& instance, const Footprint*, uint32_t element) const
{
    return areaPdf(element, instance);
}

void CylinderSurface::hitUvs(UvSet&, uint32_t, float3, float2) const
{
    reportPendingBody("CylinderSurface::hitUvs");
}

bool CylinderSurface::sideTest(const Instance&, bool, bool, float3, float3) const { return true; }

} // namespace hv::didod
