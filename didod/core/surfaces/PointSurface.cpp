#include "didod/core/surfaces/PointSurface.h"

#include <cmath>

#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/surfaces/LightShapeMath.h"

namespace hv::didod {

namespace {

// The axis a: the third row of the double world-to-object matrix, normalised.
float3 axisOf(const Instance& instance) { return planeNormalDouble(instance); }

void deltaSample(EmitterSample& s, const Instance& instance, float3 normal)
{
    s.position = instancePositionDouble(instance);
    s.pdf = 1.0;
    s.uv = {0.0f, 0.0f};
    s.element = 0;
    s.normal = normal;
}

// dot(n, L - p) against the side asked for.
bool pointSide(double s, bool reflects, bool transmits)
{
    if (!reflects) return s < 0.0;
    return transmits || s > 0.0;
}

} // namespace

void DeltaSurface::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, hit.Ng);
}

void DeltaSurface::computeAreas(const Instance& instance) const
{
    if (EmitterRecord* rec = lightRecordOf(instance)) clearAreas(*rec);
}

void DeltaSurface::hitUvs(UvSet& out, uint32_t, float3 w, float2) const
{
    const float v = 0.5f + std::asin(std::fmax(-1.0f, std::fmin(1.0f, w.y))) * 0.31830987f;
    float u = 1.0f - std::atan2(w.z, w.x) * 0.15915494f;
    if (u > 1.0f) u -= 1.0f;
    for (float2& c : out.uv) c = {u, v};
}

bool PointSurface::samplePoint(EmitterSample& sample, const Instance& instance, float, float2 u) const
{
    const float phi = 6.2831855f * u.x, rho = 2.0f * std::sqrt(u.y * (1.0f - u.y));
    deltaSample(sample, instance, {rho * std::cos(phi), rho * std::sin(phi), 1.0f - 2.0f * u.y});
    return true;
}

bool PointSurface::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool,
    bool, float, float2, double) const
{
    const double3 d = sample.position - instancePositionDouble(instance);
    const double d2 = dot(d, d);
    if (d2 < 1e-64) return false;
    deltaSample(sample, instance, toFloat3(d / std::sqrt(d2)));
    return true;
}

bool PointSurface::sampleArea(AreaSample& sample, const ShadingPoint& receiver, float, float2) const
{
    if (!sample.light) return false;
    const float3 L = instancePosition(*sample.light);
    const float3 d = receiver.position - L;
    const float d2 = dot(d, d);
    if (!(d2 > 0.0f)) return false;
    sample.flags |= AreaSample::ShapeSample;
    return sample.setFromPoint(receiver, 0, L, d / std::sqrt(d2), float2 {0.0f, 0.0f}, 1.0f);
}

bool PointSurface::sampleAreaPdf(LightHit& hit) const
{
    hit.flags |= AreaSample::ShapeSample;
    hit.density = 1.0f;
    return true;
}

bool PointSurface::sideTest(const Instance& instance, bool reflects, bool transmits, float3 p, float3 n) const
{
    return pointSide(dot(toDouble3(n), instancePositionDouble(instance) - toDouble3(p)), reflects, transmits);
}

bool PointSurface::sideTestEdges(const Instance& instance, bool above, float3 p, float3 n) const
{
    const float s = dot(n, instancePosition(instance) - p);
    return above ? s > 0.0f : s < 0.0f;
}

bool PointOrientedSurface::samplePoint(EmitterSample& sample, const Instance& instance, float, float2) const
{
    deltaSample(sample, instance, axisOf(instance));
    return true;
}

bool PointOrientedSurface::samplePointFrom(EmitterSample& sample, const Instance& instance,
    const Footprint* footprint, bool, bool, float u0, float2 u1, double) const
{
    if (!footprint) return false;
    return samplePoint(sample, instance, u0, u1);
}

bool PointOrientedSurface::sideTest(
    const Instance& instance, bool reflects, bool transmits, float3 p, float3 n) const
{
    if (localZDouble(instance, p) <= 0.0) return false;
    return pointSide(dot(toDouble3(n), instancePositionDouble(instance) - toDouble3(p)), reflects, transmits);
}

bool PointOrientedSurface::facesPoint(const Instance& instance, float3 p) const
{
    return localZ(instance, p) >= 0.0f;
}

bool PointOrientedSurface::sideTestEdges(const Instance& instance, bool above, float3 p, float3 n) const
{
    if (!(localZ(instance, p) > 0.0f)) return false;
    const float s = dot(n, instancePosition(instance) - p);
    return above ? s > 0.0f : s < 0.0f;
}

bool PointOrientedSurface::footprintTest(
    Footprint& out, const Instance& instance, float3 p, float cosLimit) const
{
    const double3 q = transformPoint(instance.inverse, toDouble3(p));
    const double q2 = dot(q, q);
    if (q2 < 1e-32) return false;
    if (q.z / std::sqrt(q2) < cosLimit) return false;
    out.valid = true;
    return true;
}

bool VectorSurface::samplePoint(EmitterSample& sample, const Instance& instance, float, float2) const
{
    deltaSample(sample, instance, axisOf(instance));
    return true;
}

bool VectorSurface::samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool,
    bool, float, float2, double distance) const
{
    const float3 n
        = normalizeRefined(float3 {instance.inverseF[8], instance.inverseF[9], instance.inverseF[10]});
    const double3 r = sample.position;
    deltaSample(sample, instance, n);
    sample.position = r - toDouble3(n) * distance;
    return true;
}

} // namespace hv::didod
