// The bevelled box: its set-up and its ray test.
#include "didod/core/surfaces/BevelBox.h"

#include "didod/core/surfaces/PendingBody.h"

namespace hv::didod {

void FaceQuad::computeNormal() { reportPendingBody("FaceQuad::computeNormal"); }

float3 FaceQuad::pointAt(float, float) const
{
    reportPendingBody("FaceQuad::pointAt");
    return p0;
}

bool FaceQuad::intersect(double&, float2&, Ray const&, double) const
{
    reportPendingBody("FaceQuad::intersect");
    return false;
}

float BevelBox::setup(bool, int32_t, float, float, float, float)
{
    reportPendingBody("BevelBox::setup");
    return 0.0f;
}

void BevelBox::bounds(float3& lo, float3& hi) const
{
    lo = size * -0.5f;
    hi = size * 0.5f;
}

int32_t BevelBox::intersect(double&, float3&, float2&, Ray const&, double) const
{
    reportPendingBody("BevelBox::intersect");
    return -1;
}

bool intersectCornerSphere(double&, float3&, Ray const&, double, float3, float, float3, float)
{
    reportPendingBody("intersectCornerSphere");
    return false;
}

bool intersectEdgeX(double&, float3&, float2&, Ray const&, float3, float, double, float3, float, float)
{
    reportPendingBody("intersectEdgeX");
    return false;
}

bool intersectEdgeY(double&, float3&, float2&, Ray const&, float3, float, double, float3, float, float)
{
    reportPendingBody("intersectEdgeY");
    return false;
}

bool intersectEdgeZ(double&, float3&, float2&, Ray const&, float3, float, double, float3, float, float)
{
    reportPendingBody("intersectEdgeZ");
    return false;
}

} // namespace hv::didod
