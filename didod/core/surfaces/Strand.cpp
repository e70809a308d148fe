// The hair and ribbon strands: legacy normals and the strand intersector.
#include "didod/core/surfaces/Strand.h"

#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

void Hair::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, hit.Ng);
}

void Ribbon::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, hit.Ng);
}

} // namespace hv::didod
