// The shape operations of the sphere surfaces (hit evaluation, light sampling, side tests) and
// the strand generator of the "spheres" node.
#include "didod/core/surfaces/SphereSurface.h"

#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

bool SphereSurface::facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const
{
    reportPendingBody("SphereSurface::facingNormal");
    out = float3 {0.0f, 0.0f, 1.0f};
    return false;
}

bool SphereSurface::surfacePoint(
    float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const
{
    reportPendingBody("SphereSurface::surfacePoint");
    return false;
}

void SphereSurface::hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const
{
    reportPendingBody("SphereSurface::hitPoint");
    Surface::hitPoint(out, hit, ray, instance);
}

bool SphereSurface::samplePoint(EmitterSample&, const Instance&, float, float2) const
{
    reportPendingBody("SphereSurface::samplePoint");
    return false;
}

void SphereSurface::computeAreas(const Instance&) const { reportPendingBody("SphereSurface::computeAreas"); }

bool SphereSurface::samplePointFrom(
    EmitterSample&, const Instance&, const Footprint*, bool, bool, float, float2, double) const
{
    reportPendingBody("SphereSurface::samplePointFrom");
    return false;
}

double SphereSurface::pdfFrom(const Instance& instance, const Footprint*, uint32_t element) const
{
    return areaPdf(element, instance);
}

bool SphereSurface::sampleArea(AreaSample&, const ShadingPoint&, float, float2) const
{
    reportPendingBody("SphereSurface::sampleArea");
    return false;
}

bool SphereSurface::sampleAreaPdf(LightHit&) const
{
    reportPendingBody("SphereSurface::sampleAreaPdf");
    return false;
}

void SphereSurface::hitUvs(UvSet&, uint32_t, float3, float2) const
{
    reportPendingBody("SphereSurface::hitUvs");
}

float4 SphereSurface::tangentAt(const RayHit&, const double[4][4], uint32_t) const
{
    reportPendingBody("SphereSurface::tangentAt");
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

bool SphereSurface::sideTest(const Instance&, bool, bool, float3, float3) const
{
    reportPendingBody("SphereSurface::sideTest");
    return true;
}

bool SphereSurface::sideTestEdges(const Instance&, bool, float3, float3) const
{
    reportPendingBody("SphereSurface::sideTestEdges");
    return true;
}

bool Spheres::facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const
{
    reportPendingBody("Spheres::facingNormal");
    out = float3 {0.0f, 0.0f, 1.0f};
    return false;
}

bool Spheres::surfacePoint(float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const
{
    reportPendingBody("Spheres::surfacePoint");
    return false;
}

bool Spheres::generateStrands(const hv::didod_sdk::Node&)
{
    reportPendingBody("Spheres::generateStrands");
    spheres.release();
    return true;
}

} // namespace hv::didod
