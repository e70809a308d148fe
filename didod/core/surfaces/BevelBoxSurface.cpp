// The shape operations of the bevelled box: element normals, hit evaluation, UV layout, areas
// and light sampling.
#include "didod/core/surfaces/BevelBoxSurface.h"

#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

void BevelBoxSurface::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit&, const double[4][4]) const
{
    reportPendingBody("BevelBoxSurface::hitNormals");
    geometric = shading = float3 {0.0f, 0.0f, 1.0f};
}

bool BevelBoxSurface::facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const
{
    reportPendingBody("BevelBoxSurface::facingNormal");
    out = float3 {0.0f, 0.0f, 1.0f};
    return false;
}

bool BevelBoxSurface::surfacePoint(
    float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const
{
    reportPendingBody("BevelBoxSurface::surfacePoint");
    return false;
}

void BevelBoxSurface::hitPoint(
    double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const
{
    reportPendingBody("BevelBoxSurface::hitPoint");
    Surface::hitPoint(out, hit, ray, instance);
}

bool BevelBoxSurface::samplePoint(EmitterSample&, const Instance&, float, float2) const
{
    reportPendingBody("BevelBoxSurface::samplePoint");
    return false;
}

void BevelBoxSurface::computeAreas(const Instance&) const
{
    reportPendingBody("BevelBoxSurface::computeAreas");
}

bool BevelBoxSurface::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool,
    bool, float u0, float2 u1, double) const
{
    return samplePoint(sample, instance, u0, u1);
}

double BevelBoxSurface::pdfFrom(const Instance& instance, const Footprint*, uint32_t element) const
{
    return areaPdf(element, instance);
}

void BevelBoxSurface::hitUvs(UvSet&, uint32_t, float3, float2) const
{
    reportPendingBody("BevelBoxSurface::hitUvs");
}

bool BevelBoxSurface::sideTest(const Instance&, bool, bool, float3, float3) const { return true; }

} // namespace hv::didod
