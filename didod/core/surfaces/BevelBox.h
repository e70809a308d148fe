#pragma once
// A box centred on the origin with rounded edges and corners: six face rectangles, eight corner
// spheres and twelve edge cylinders of the bevel radius. Element numbers: faces 0-5 (0 -y, 1 +x,
// 2 +y, 3 -x, 4 -z, 5 +z), corners 6-13, edges along x 14-17, along y 18-21, along z 22-25.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/raytrace/Ray.h"

namespace hv::didod {

// One face rectangle: corner P0, the corners P1 and P2 at the ends of its two sides, a normal.
struct FaceQuad {
    float3 p0 {};
    float3 p1 {};
    float3 p2 {};
    float3 normal {};

    void computeNormal();
    // P0 + u (P1 - P0) + v (P2 - P0).
    float3 pointAt(float u, float v) const;
    // The parallelogram test in double precision; true when t was updated inside (tMin, t).
    bool intersect(double& t, float2& uv, Ray const& ray, double tMin) const;
};

struct BevelEdge {
    float3 centre {};
    float radius = 0.0f;
    float length = 0.0f;
};

class BevelBox {
public:
    // Lays out the record from the sizes and the bevel; returns the clamped bevel radius.
    float setup(bool relativeRadius, int32_t topFaceMode, float sizeX, float sizeY, float sizeZ, float bevel);
    // -size/2 ... +size/2.
    void bounds(float3& lo, float3& hi) const;
    // The nearest element hit inside (tMin, t); the element number or -1. The normal is written
    // for corner and edge hits only.
    int32_t intersect(double& t, float3& normal, float2& uv, Ray const& ray, double tMin) const;

    float3 size {};
    float radius = 0.0f;
    float3 flat {}; // share of each side that is flat
    float4 cornerSpheres[8] {};
    float3 cornerCubes[8] {};
    FaceQuad faces[6] {};
    BevelEdge edges[12] {};
    float3 edgeDiagonals[12] {};
    int32_t shapeKind = -1; // -1 full box; 0, 1 or 4: a flat box of that single face
    int32_t relative = 0;
    int32_t topMode = 0; // 0 all faces, 1 rounding only, 2 off
};

// Element tests of the ray test.
bool intersectCornerSphere(double& t, float3& normal, Ray const& ray, double tMin, float3 cubeCentre,
    float cubeHalfSize, float3 sphereCentre, float sphereRadius);
bool intersectEdgeX(double& t, float3& normal, float2& uv, Ray const& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length);
bool intersectEdgeY(double& t, float3& normal, float2& uv, Ray const& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length);
bool intersectEdgeZ(double& t, float3& normal, float2& uv, Ray const& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length);

} // namespace hv::didod
