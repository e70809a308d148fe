// The mesh's hit evaluation: facing and shading normals, continuation origins, UVs and frames.
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/MeshFaces.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

void Mesh::hitNormals(
    float3& geometric, float3& shading, const Ray& ray, const RayHit& hit, const double inverse[4][4]) const
{
    if (shapeSurface) return shapeSurface->hitNormals(geometric, shading, ray, hit, inverse);
    geometric = shading = float3 {0.0f, 0.0f, 1.0f};
}

bool Mesh::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    if (shapeSurface) return shapeSurface->facingNormal(out, uv, hit, instance, wantUv);
    out = float3 {0.0f, 0.0f, 1.0f};
    return false;
}

bool Mesh::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->surfacePoint(local, point, frame, uv, hit, instance);
    return false;
}

void Mesh::hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->hitPoint(out, hit, ray, instance);
    Surface::hitPoint(out, hit, ray, instance);
}

float3 Mesh::normalAt(const RTCRayHit& hit, const Instance& instance) const
{
    if (shapeSurface) return shapeSurface->normalAt(hit, instance);
    return {0.0f, 0.0f, 1.0f};
}

void Mesh::hitUvs(UvSet& out, uint32_t element, float3 direction, float2 uv) const
{
    if (shapeSurface) return shapeSurface->hitUvs(out, element, direction, uv);
    for (auto& p : out.uv) p = float2 {0.0f, 0.0f};
}

float4 Mesh::tangentAt(const RayHit& hit, const double transform[4][4], uint32_t uvChannel) const
{
    if (shapeSurface) return shapeSurface->tangentAt(hit, transform, uvChannel);
    return {0.0f, 0.0f, 1.0f, 1.0f};
}

} // namespace hv::didod
