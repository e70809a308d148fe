#pragma once
// Surfaces made of spheres: one analytic sphere (a light shape as well) and a list of spheres
// (the strands of a "spheres" node). Both build an own kernel scene with one user geometry.
#include "didod/core/base/Vector.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/surfaces/AnalyticSurface.h"

namespace hv::didod {

// The shape record of one sphere, also the user-geometry element of a sphere list (16 bytes).
struct Sphere {
    float3 centre {};
    float radius = 0.0f;
};

static_assert(sizeof(Sphere) == 16);

// The kernel callbacks of both sphere surfaces; the user data is the first Sphere record.
void sphereBoundsCallback(const RTCBoundsFunctionArguments* args);
void sphereIntersectCallback(const RTCIntersectFunctionNArguments* args);

class SphereSurface : public AnalyticSurface<Sphere, sphereBoundsCallback, sphereIntersectCallback> {
public:
    void hitNormals(float3& geometric, float3& shading, const Ray& ray, const RayHit& hit,
        const double inverse[4][4]) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void hitPoint(double3& out, const RayHit& hit, const Ray& ray, const Instance& instance) const override;
    bool samplePoint(EmitterSample& sample, const Instance& instance, float u0, float2 u1) const override;
    void computeAreas(const Instance& instance) const override;
    bool sampleArea(AreaSample& sample, const ShadingPoint& receiver, float u0, float2 u1) const override;
    bool sampleAreaPdf(LightHit& hit) const override;
    float4 tangentAt(const RayHit& hit, const double transform[4][4], uint32_t uvChannel) const override;
    bool sideTest(const Instance& instance, bool reflects, bool transmits, float3 point,
        float3 direction) const override;
    bool sideTestEdges(const Instance& instance, bool above, float3 point, float3 normal) const override;

    // The "sphere" node's change rule: when the radius differs or the centre is not the origin,
    // stores the radius, sets localBounds to centre -+ radius and needsBuild; true on a change.
    bool setRadius(float r);
};

class Spheres : public Surface {
public:
    Spheres() : Surface(OverridesBuildAccel) { }

    uint32_t elementCount() const override { return static_cast<uint32_t>(spheres.size); }
    // A sphere list hands out no legacy normals.
    void hitNormals(float3&, float3&, const Ray&, const RayHit&, const double[4][4]) const override { }
    bool facingNormal(
        float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const override;
    bool surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
        const Instance& instance) const override;
    void buildAccel(RTCDevice device) override;

    // Replaces the list by the strands the "spheres" node describes and sets localBounds; true.
    bool generateStrands(const hv::didod_sdk::Node& node);

    // Centre x, y, z and radius of every sphere.
    Vector<float4, true> spheres;
};

} // namespace hv::didod
