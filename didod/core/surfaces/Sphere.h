#pragma once
// The sphere record of the sphere surface (centre and radius in object space; the same 16 bytes
// are the element of the sphere array of Spheres) and the shape operations of the sphere
// surfaces, written over the record and the instance so the surface classes forward to them.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/raytrace/ShadingPoint.h"

struct RTCRayHit;

namespace hv::didod {

class Instance;
struct AreaSample;

struct Sphere {
    float3 centre {};
    float radius = 0.0f;
};

static_assert(sizeof(Sphere) == 16);

// World normal of the hit (the kernel stores the unit local normal as Ng) turned against the ray;
// with wantUv the hit's (u, v) in all 16 channels. True when it already faced the ray.
bool sphereFacingNormal(float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv);
// The surface point of a hit on the sphere: the point centre + radius Ng through M, the frame from
// the normal and the quarter-turn tangent; local gets the object-space point.
bool sphereSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, const Sphere& sphere);
// The same for sphere primID of an array of spheres; local = M^-1 applied to the world point.
bool spheresSurfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv, const RTCRayHit& hit,
    const Instance& instance, const float4* spheres, uint64_t count);
// The hit re-projected onto the sphere (M in double precision).
void sphereHitPoint(double3& out, const Sphere& sphere, const RayHit& hit, const Instance& instance);
// Ellipsoid area of the sphere under M (Thomsen's approximation; exact for uniform scales) into the
// instance's light record.
void sphereComputeAreas(const Sphere& sphere, const Instance& instance);
// Area-uniform point for emission from u = (u1, u2); false when the record's total area is below
// 1e-24 (or the instance has no light record).
bool sphereSamplePoint(EmitterSample& sample, const Sphere& sphere, const Instance& instance, float2 u);
// The light sample of the instance sample.light seen from a receiving point (single precision).
bool sphereSampleArea(AreaSample& sample, const Sphere& sphere, const ShadingPoint& receiver, float2 u);
// Sets flag 2 and the density 1 / total area of the hit's instance.
bool sphereSampleAreaPdf(LightHit& hit);
// The longitude tangent (x, y, z, handedness 1) through M's linear part (double precision).
float4 sphereTangentAt(const RayHit& hit, const double transform[4][4]);
// Whether some part of the sphere lies on the side of the plane through p that n points to (front),
// or against it; a two-sided front test is always true. Double precision.
bool sphereSideTest(
    const Sphere& sphere, const Instance& instance, bool front, bool twoSided, float3 p, float3 n);
// The same two tests in single precision with the single-precision M.
bool sphereSideTestEdges(const Sphere& sphere, const Instance& instance, bool front, float3 p, float3 n);

} // namespace hv::didod
