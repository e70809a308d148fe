// The hair and ribbon strands: their legacy normals.
#include "didod/core/surfaces/Strand.h"

#include <cmath>

#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

namespace {

// The inverse of an affine 4 x 4 matrix (rows, translation last): the strand's object-to-world
// matrix from the world-to-object matrix the caller hands in. False for a singular matrix.
bool invertAffine(const double m[4][4], double out[4][4])
{
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double A = e * i - f * h, B = f * g - d * i, C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    if (!(std::fabs(det) > 1e-300)) return false;
    const double r = 1.0 / det;
    const double inv[3][3] = {{A * r, (c * h - b * i) * r, (b * f - c * e) * r},
        {B * r, (a * i - c * g) * r, (c * d - a * f) * r}, {C * r, (b * g - a * h) * r, (a * e - b * d) * r}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) out[row][col] = inv[row][col];
        out[row][3] = -(inv[row][0] * m[0][3] + inv[row][1] * m[1][3] + inv[row][2] * m[2][3]);
    }
    out[3][0] = out[3][1] = out[3][2] = 0.0;
    out[3][3] = 1.0;
    return true;
}

} // namespace

float3 StrandSurface::point(float s) const
{
    const float3 p0 {strandPoints[0], strandPoints[1], strandPoints[2]};
    const float3 p1 {strandPoints[3], strandPoints[4], strandPoints[5]};
    const float3 p2 {strandPoints[6], strandPoints[7], strandPoints[8]};
    return p0 * ((1.0f - s) * (1.0f - s)) + p1 * (2.0f * s * (1.0f - s)) + p2 * (s * s);
}

float3 StrandSurface::derivative(float s) const
{
    const float3 p0 {strandPoints[0], strandPoints[1], strandPoints[2]};
    const float3 p1 {strandPoints[3], strandPoints[4], strandPoints[5]};
    const float3 p2 {strandPoints[6], strandPoints[7], strandPoints[8]};
    return (p1 - p0) * (2.0f * (1.0f - s)) + (p2 - p1) * (2.0f * s);
}

namespace {

// Both normals = normalise(n), +z when n has no length.
void storeNormals(float3& geometric, float3& shading, double3 n)
{
    const double len = length(n);
    geometric = shading = len > 0.0 ? toFloat3(n / len) : float3 {0.0f, 0.0f, 1.0f};
}

} // namespace

void Hair::hitNormals(
    float3& geometric, float3& shading, const Ray& ray, const RayHit& hit, const double inverse[4][4]) const
{
    double m[4][4];
    if (!invertAffine(inverse, m)) return storeNormals(geometric, shading, {});
    const double3 H = ray.origin + ray.direction * hit.t;
    storeNormals(geometric, shading, H - transformPoint(m, toDouble3(point(hit.u))));
}

void Ribbon::hitNormals(
    float3& geometric, float3& shading, const Ray& ray, const RayHit& hit, const double inverse[4][4]) const
{
    double m[4][4];
    if (!invertAffine(inverse, m)) return storeNormals(geometric, shading, {});
    const double3 H = ray.origin + ray.direction * hit.t;
    const double3 V = transformPoint(m, toDouble3(point(hit.u))) - H;
    const double3 T = transformVector(m, toDouble3(normalizeRefined(derivative(hit.u))));
    storeNormals(geometric, shading, cross(V, T));
}

} // namespace hv::didod
