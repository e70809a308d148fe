#pragma once
// What the disk and the regular polygon share: a flat light shape of radius r in the plane z = 0
// whose point (x, y, 0) has the surface coordinates (0.5 + x / 2r, 0.5 - y / 2r), hit, evaluated,
// culled (a sphere of radius r around the centre against the receiving plane) and given its
// light data alike. Self names the shape (its `radius`).
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

bool planarFacing(float3& out, const RTCRayHit& hit, const Instance& instance);
bool planarSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, float r);
bool planarSideTest(
    const Instance& instance, float r, bool reflects, bool transmits, float3 point, float3 normal);
// The disk test of the kernel callbacks: t inside (tnear, tfar), x^2 + y^2 <= r^2.
bool planarDiskHit(float& t, float2& xy, float3 origin, float3 direction, float tnear, float tfar, float r);
// The cache of a round light: the world centre and the unit plane normal.
void prepareRoundLightData(const Instance& instance);

template <class Self>
class RoundLightShape : public Surface {
public:
    uint32_t elementCount() const override { return 1; }
    // Both the plane's world normal (third row of the inverse), never turned to the ray.
    void hitNormals(float3& geometric, float3& shading, const Ray&, const RayHit&,
        const double inverse[4][4]) const override
    {
        geometric = shading
            = normalizeRefined(toFloat3(double3 {inverse[2][0], inverse[2][1], inverse[2][2]}));
    }
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override
    {
        if (wantUv)
            for (float2& c : uv.uv) c = {hit.hit.u, hit.hit.v};
        return planarFacing(out, hit, instance);
    }
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override
    {
        return planarSurfacePoint(local, point, frame, uv, hit, instance, r());
    }
    void hitPoint(double3& out, const RayHit& hit, const Ray&, const Instance& instance) const override
    {
        const double rr = r();
        out = transformPoint(
            instance.transform, double3 {(hit.u - 0.5) * 2.0 * rr, (0.5 - hit.v) * 2.0 * rr, 0.0});
    }
    bool samplePointFrom(EmitterSample& sample, const Instance& instance, const Footprint*, bool, bool,
        float u0, float2 u1, double) const override
    {
        return this->samplePoint(sample, instance, u0, u1);
    }
    double pdfFrom(const Instance& instance, const Footprint*, uint32_t element) const override
    {
        return this->areaPdf(element, instance);
    }
    bool sampleAreaPdf(LightHit& hit) const override
    {
        const EmitterRecord* rec = hit.instance ? hit.instance->lightRecord : nullptr;
        if (!rec) return false;
        hit.flags |= AreaSample::ShapeSample;
        hit.density = rec->lightShape.inverseTotalArea;
        return true;
    }
    void hitUvs(UvSet& out, uint32_t, float3, float2 uv) const override
    {
        for (float2& c : out.uv) c = uv;
    }
    bool sideTest(
        const Instance& instance, bool reflects, bool transmits, float3 point, float3 normal) const override
    {
        return planarSideTest(instance, r(), reflects, transmits, point, normal);
    }
    bool facesPoint(const Instance& instance, float3 point) const override
    {
        return transformPoint(instance.inverseF, point).z > 0.0f;
    }
    bool sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const override
    {
        return planarSideTest(instance, r(), above, false, point, normal);
    }
    void prepareLightShape(const Instance& instance) const override { prepareRoundLightData(instance); }

protected:
    RoundLightShape() : Surface(OverridesBuildAccel) { }
    float r() const { return static_cast<const Self*>(this)->radius; }
};

} // namespace hv::didod
