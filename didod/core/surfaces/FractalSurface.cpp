// The fractal's distance estimates, marchers and node refresh, and the surface's hit evaluation.
#include "didod/core/surfaces/FractalSurface.h"

#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

float JuliaSet::distance(float3) const
{
    reportPendingBody("JuliaSet::distance");
    return 0.0f;
}

float3 JuliaSet::normal(float3) const
{
    reportPendingBody("JuliaSet::normal");
    return {0.0f, 0.0f, 1.0f};
}

bool JuliaSet::intersect(float&, float3&, float3, float3) const
{
    reportPendingBody("JuliaSet::intersect");
    return false;
}

float Fractal::mandelbrotDistance(uint32_t& count, float, float) const
{
    reportPendingBody("Fractal::mandelbrotDistance");
    count = 0;
    return 0.0f;
}

float Fractal::heightFromDistance(float) const
{
    reportPendingBody("Fractal::heightFromDistance");
    return 0.0f;
}

float Fractal::height(float, float) const
{
    reportPendingBody("Fractal::height");
    return 0.0f;
}

float Fractal::refineCrossing(FractalPoint& point, float3, float, float3) const
{
    reportPendingBody("Fractal::refineCrossing");
    return point.height;
}

bool Fractal::intersectHeightField(float&, float3&, float2&, float3, float3) const
{
    reportPendingBody("Fractal::intersectHeightField");
    return false;
}

bool FractalSurface::facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const
{
    reportPendingBody("FractalSurface::facingNormal");
    out = float3 {0.0f, 0.0f, 1.0f};
    return false;
}

bool FractalSurface::surfacePoint(
    float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const
{
    reportPendingBody("FractalSurface::surfacePoint");
    return false;
}

bool FractalSurface::update(const hv::didod_sdk::Node&)
{
    reportPendingBody("FractalSurface::update");
    valid = false;
    return false;
}

} // namespace hv::didod
