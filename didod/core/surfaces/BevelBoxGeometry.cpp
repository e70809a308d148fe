// The bevelled box's kernel geometry and its node change rule.
#include <algorithm>

#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "didod/core/surfaces/UserGeometry.h"

namespace hv::didod {

bool BevelBoxSurface::setShape(
    bool relativeRadius, int32_t topFaceMode, float sizeX, float sizeY, float sizeZ, float bevel)
{
    // The bevel the set-up would store, to compare with the stored one.
    const float limit = std::min(std::min(sizeX, sizeY), sizeZ) * 0.5f;
    const float b = std::max(bevel, 0.0f);
    const float clamped = relativeRadius ? std::min(b, 1.0f) * limit : std::min(b, limit);
    if (size == float3 {sizeX, sizeY, sizeZ} && clamped == radius && int32_t(relativeRadius) == relative
        && topFaceMode == topMode)
        return false;
    needsBuild = true;
    setup(relativeRadius, topFaceMode, sizeX, sizeY, sizeZ, bevel);
    float3 lo, hi;
    bounds(lo, hi);
    setLocalBounds(*this, lo, hi);
    return true;
}

void bevelBoxIntersectCallback(const RTCIntersectFunctionNArguments* args)
{
    const BevelBox& box = *static_cast<const BevelBox*>(args->geometryUserPtr);
    forEachActiveLane(args, [&](unsigned lane) {
        const UserRay r = userRayOf(args, lane);
        double t = r.tfar;
        float3 n {};
        float2 uv {};
        const int32_t element = box.intersect(t, n, uv, doubleRayOf(r), r.tnear);
        if (element >= 0) reportUserHit(args, lane, t, n, uv, static_cast<uint32_t>(element));
    });
}

} // namespace hv::didod
