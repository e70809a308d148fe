#pragma once
// The geometry record of the bevelled box: an axis-aligned box centred on the local origin whose
// twelve edges and eight corners are rounded with a radius r. 26 elements: faces 0-5, corner octants
// 6-13, edge quarters along x 14-17, along y 18-21, along z 22-25. The analytic ray test runs in
// double precision on the single-precision record; the element hit is the kernel's primID.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

class Instance;

// A parallelogram P0 + u (P1 - P0) + v (P2 - P0), u, v in [0, 1].
struct FaceQuad {
    float3 p0 {}, p1 {}, p2 {};
    float3 normal {}; // written only by computeNormal

    // Stores the unit (P1 - P0) x (P2 - P0) and returns the cross product's length (the area).
    float computeNormal();
    double3 pointAt(double u, double v, float2& uvOut) const;
    // The face test of the box (double precision) writing t, u, v and element into the hit.
    bool intersect(RayHit& hit, const Ray& ray, uint32_t element, double tMin) const;
};

struct BevelEdge {
    float3 centre {};
    float radius = 0.0f;
    float length = 0.0f;
};

struct BevelBox {
    enum TopMode : int32_t { TopAll = 0, TopRoundingOnly = 1, TopOff = 2 };
    static constexpr uint32_t kElements = 26;

    float3 size {};
    float radius = 0.0f;
    float3 flat {1.0f, 1.0f, 1.0f}; // fx, fy, fz: the flat share of each side
    float4 cornerSpheres[8] {};     // centre, radius
    float3 cornerCubes[8] {};       // centre of the cube of side r holding the corner's octant
    FaceQuad faces[6] {};
    BevelEdge edges[12] {};
    float3 diagonals[12] {};
    int32_t shapeKind = -1; // -1 full box; 0, 1 or 4: a single face (a side below 1e-9)
    int32_t relative = 0;
    int32_t topMode = TopAll;

    // Lays out the record; radius >= 0, clamped to half the smallest side (relative: a share of it).
    void setup(bool relativeRadius, int32_t top, float x, float y, float z, float radiusIn);
    void bounds(float3& lo, float3& hi) const;
    // The nearest element hit strictly inside (tMin, t); t, (u, v) and, for corners and edges, the
    // normal are written. -1 for no hit.
    int32_t intersect(double& t, float3& normal, float2& uv, const Ray& ray, double tMin) const;

    // The object-space normal of an element: faces their axis, corners and edges the hit normal.
    float3 elementNormal(uint32_t element, float3 ng) const;
    // The texture coordinates of an element's (u, v) in the box's layout (every face owns the unit
    // square; the bevels fill its borders).
    float2 textureUv(uint32_t element, float2 uv) const;
    // The 26 element areas (faces, corner octants, x, y, z edge quarters) under a mean scale s; false
    // (all zero) when s is not positive.
    bool elementAreas(double s, double out[kElements]) const;
    // A local point, outward normal and element, uniform by area: u0 picks the element, u places the
    // point on it. False when the area is below 1e-24.
    bool sampleLocal(double3& point, float3& normal, uint32_t& element, float u0, float2 u) const;
    // The hit point of an edge element (14-25) re-projected onto its cylinder, in object space;
    // false for the other elements (their point is origin + t direction).
    bool edgeHitPoint(double3& local, const RayHit& hit) const;
};

bool intersectCornerSphere(double& t, float3& normal, const Ray& ray, double tMin, float3 cubeCentre,
    float cubeHalf, float3 sphereCentre, float sphereRadius);
bool intersectEdgeX(double& t, float3& normal, float2& uv, const Ray& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length);
bool intersectEdgeY(double& t, float3& normal, float2& uv, const Ray& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length);
bool intersectEdgeZ(double& t, float3& normal, float2& uv, const Ray& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length);

} // namespace hv::didod
