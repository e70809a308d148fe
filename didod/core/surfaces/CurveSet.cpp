// The curve set's kernel geometry and hit evaluation.
#include "didod/core/surfaces/CurveSet.h"

#include <cmath>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

CurveSet::~CurveSet() { releaseArrays(); }

void CurveSet::computeBounds()
{
    float3 lo, hi;
    emptyBox(lo, hi);
    for (const float4& p : controlPoints) {
        growBox(lo, hi, {p.x, p.y, p.z}, std::fabs(p.w));
    }
    setLocalBounds(*this, lo, hi);
}

void CurveSet::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, hit.Ng);
}

bool CurveSet::facingNormal(float3& out, UvSet&, const RTCRayHit&, const Instance&, bool) const
{
    out = float3 {0.0f, 0.0f, 1.0f};
    return false;
}

bool CurveSet::surfacePoint(float3&, ShadingPoint&, Frame&, UvSet&, const RTCRayHit&, const Instance&) const
{
    return false;
}

void CurveSet::buildAccel(RTCDevice) { releaseGeometry(); }

void CurveSet::hitUvs(UvSet& out, uint32_t, float3, float2 uv) const
{
    for (auto& p : out.uv) p = uv;
}

float4 CurveSet::tangentAt(const RayHit&, const double[4][4], uint32_t) const
{
    return {1.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace hv::didod
