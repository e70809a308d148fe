// The shape operations of the bevelled box: element normals, hit evaluation, UV layout, areas
// and light sampling.
#include "didod/core/surfaces/BevelBoxSurface.h"

#include "didod/core/base/Rsqrt.h"
#include "didod/core/surfaces/BevelBoxLayout.h"
#include "didod/core/surfaces/ShapePoint.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

void BevelBoxSurface::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, bevelBoxElementNormal(*this, hit.element, hit.Ng));
}

bool BevelBoxSurface::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    const uint32_t element = hit.hit.primID;
    out = normalToWorld(
        instance, bevelBoxElementNormal(*this, element, {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z}));
    const bool front = faceRay(out, hit);
    if (wantUv) hitUvs(uv, element, {hit.ray.dir_x, hit.ray.dir_y, hit.ray.dir_z}, {hit.hit.u, hit.hit.v});
    return front;
}

bool BevelBoxSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    float3 n;
    const bool front = facingNormal(n, uv, hit, instance, true);
    kernelShadingPoint(local, point, hit, instance, n);
    // The tangent is the world image of the local x axis.
    const float* m = instance.transformF;
    const float3 x {m[0], m[4], m[8]};
    const float l2 = dot(x, x);
    const float3 t = l2 >= 1e-16f ? x * rsqrtRefined(l2) : float3 {1.0f, 0.0f, 0.0f};
    frame.setFromNormalTangent(n, t, 1.0f);
    return front;
}

void BevelBoxSurface::hitPoint(
    double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const
{
    double3 local;
    if (bevelBoxEdgeHitPoint(*this, local, hit))
        out = transformPoint(instance.transform, local);
    else
        Surface::hitPoint(out, hit, ray, instance);
}

bool BevelBoxSurface::samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const
{
    double areas[kBevelBoxElements];
    double total = 0.0;
    if (bevelBoxElementAreas(*this, instance.meanScale, areas))
        for (double a : areas) total += a;
    if (!(total >= 1e-24)) return false;
    double3 p;
    float3 n;
    uint32_t element = 0;
    if (!bevelBoxSampleLocal(*this, p, n, element, u0, u1)) return false;
    sample.position = transformPoint(instance.transform, p);
    sample.normal = linearToWorldF(instance, n);
    sample.element = element;
    sample.pdf = 1.0 / total;
    return true;
}

double BevelBoxSurface::areaPdf(uint32_t, const Instance& instance) const
{
    const EmitterRecord* record = instance.lightRecord;
    if (!record || !(record->lightShape.totalArea >= 1e-24f)) return 1.0;
    return 1.0 / double(record->lightShape.totalArea);
}

void BevelBoxSurface::computeAreas(const Instance& instance) const
{
    if (!instance.lightRecord) return;
    double areas[kBevelBoxElements];
    if (bevelBoxElementAreas(*this, instance.meanScale, areas))
        storeAreas(*instance.lightRecord, areas, kBevelBoxElements);
    else
        storeAreas(*instance.lightRecord, nullptr, 0);
}

bool BevelBoxSurface::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const
{
    const Instance* instance = sample.light;
    if (!instance || !instance->lightRecord) return false;
    EmitterSample point;
    if (!samplePoint(point, *instance, u0, u1)) return false;
    const double3 q = point.position;
    sample.flags |= AreaSample::ShapeSample;
    return sample.setFromPoint(receiver, point.element, float3 {float(q.x), float(q.y), float(q.z)},
        point.normal, point.uv, float(areaPdf(point.element, *instance)));
}

bool BevelBoxSurface::sampleAreaPdf(LightHit& hit) const
{
    if (!hit.instance || !hit.instance->lightRecord) return false;
    hit.flags |= AreaSample::ShapeSample;
    hit.density = float(areaPdf(hit.element, *hit.instance));
    return true;
}

void BevelBoxSurface::hitUvs(UvSet& out, uint32_t element, float3, float2 uv) const
{
    copyHitUv(out, bevelBoxTextureUv(*this, element, uv));
}

} // namespace hv::didod
