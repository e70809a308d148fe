#pragma once
// The parameter record of the fractal surface with its two models: a height field over the xy plane
// that follows the distance to the Mandelbrot set (mode 0; marched along the ray, the crossing refined
// by bisection), and the Julia set of the cubic quaternion map q -> q^3 + c (mode 1; sphere tracing of
// a distance estimate, optionally cut by a plane). All single precision.
#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

struct JuliaSet {
    float boundsMin[3] = {-2.0f, -2.0f, -2.0f};
    float boundsMax[3] = {2.0f, 2.0f, 2.0f};
    float3 cutPoint {0.0f, 0.0f, 0.0f};
    float3 cutNormal {0.0f, 1.0f, 0.0f};
    bool cut = false;
    float4 c {-0.117f, 0.263f, 0.727f, -0.227f}; // real, i, j, k
    uint32_t iterations = 256;
    float distanceClamp = 0.01f; // largest step
    uint32_t marchSteps = 4096;
    uint32_t bailout = 32; // compared with |q|^2

    // Distance estimate at p, at most the clamp; with the cut the half-space (p - P).n <= 0 is kept.
    float distance(float3 p) const;
    // The tetrahedral gradient of the distance, normalised.
    float3 normal(float3 p) const;
    bool intersect(float& t, float3& n, float3 origin, float3 direction) const;
};

struct Fractal {
    float heightFieldMin[3] = {-2.05f, -1.3f, -0.001f};
    float heightFieldMax[3] = {1.0f, 1.3f, 0.25f};
    float secondRange[4] = {-2.05f, -1.3f, 1.0f, 1.3f};
    float heightScale = 0.25f;
    float spare = 0.001f;
    uint32_t iterations = 500;
    uint32_t marchSteps = 100;
    uint32_t bisectionSteps = 8;
    float heightTolerance = 1e-8f;
    float minLength2 = 1e-20f;
    bool centralDifferences = true;
    JuliaSet julia;
    float kernelBounds[6] = {-2.05f, -1.3f, -0.001f, 1.0f, 1.3f, 0.25f};
    uint32_t mode = 0; // 0 height field, 1 Julia set

    // Distance estimate of (x, y) to the Mandelbrot set; the iteration count through count.
    float mandelbrotDistance(uint32_t& count, float x, float y) const;
    // scale * clamp(distance, 0, 1)^0.3, and the same from (x, y).
    float heightFromDistance(float distance) const;
    float height(float x, float y) const;
    // Bisection between a point above the surface (with its height) and one below; point gets the last
    // point above, the result is its height.
    float refineCrossing(float3& point, float3 above, float aboveHeight, float3 below) const;
    bool intersectHeightField(float& t, float3& n, float2& uv, float3 origin, float3 direction) const;
    // The test of the current mode; (u, v) are (0, 0).
    bool intersect(float& t, float3& n, float2& uv, float3 origin, float3 direction) const;
    // What a refresh from the node sets: the Julia bounds as the kernel bounds, mode 1.
    void selectJuliaSet();
};

// Clips a ray against a box by slabs; false for a miss or an interval that is not finite.
bool clipRayToBox(
    float& tEnter, float& tExit, const float lo[3], const float hi[3], float3 origin, float3 direction);

} // namespace hv::didod
