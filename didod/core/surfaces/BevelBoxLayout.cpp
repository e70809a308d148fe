#include "didod/core/surfaces/BevelBoxLayout.h"

#include <algorithm>
#include <cmath>

#include "didod/core/surfaces/SurfaceMath.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

float comp(float3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
float mapFlat(float w, float f) { return w * f + (1.0f - f) * 0.5f; }

} // namespace

float3 bevelBoxElementNormal(const BevelBox& box, uint32_t element, float3 ng)
{
    static const float3 axes[6] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    if (box.shapeKind >= 0) return axes[box.shapeKind];
    return element < 6 ? axes[element] : ng;
}

float2 bevelBoxTextureUv(const BevelBox& box, uint32_t element, float2 in)
{
    const float u = in.x, v = in.y, fx = box.flat.x, fy = box.flat.y, fz = box.flat.z;
    switch (element) {
    case 0:
    case 2:
        return {mapFlat(u, fx), mapFlat(v, fz)};
    case 1:
    case 3:
        return {mapFlat(u, fy), mapFlat(v, fz)};
    case 4:
    case 5:
        return {mapFlat(u, fx), mapFlat(v, fy)};
    case 14:
        return {mapFlat(u, fx),
            v > -0.375f ? fy + (1 - fy) * (1.5f - 4 * (v + 0.5f)) : (1 - fz) * (0.5f - 4 * (v + 0.5f))};
    case 15:
        return v > 0.375f ? float2 {mapFlat(u, fx), fz + (1 - fz) * (1.5f + 4 * (0.25f - v))}
                          : float2 {1 - mapFlat(u, fx), 1 - (1 - fy) * (0.5f + 4 * (0.25f - v))};
    case 16:
        return v > -0.125f ? float2 {1 - mapFlat(u, fx), 1 - (fz + (1 - fz) * (1.5f - 4 * (v + 0.25f)))}
                           : float2 {mapFlat(u, fx), (1 - fy) * (0.5f - 4 * (v + 0.25f))};
    case 17:
        return {1 - mapFlat(u, fx),
            v > 0.125f ? 1 - (fy + (1 - fy) * (1.5f - 4 * v)) : 1 - (1 - fz) * (0.5f - 4 * v)};
    case 18: {
        const float w = 4 * (v + 0.25f);
        return w < 0.5f ? float2 {(1 + fx) / 2 + w * (1 - fx), 1 - mapFlat(u, fy)}
                        : float2 {mapFlat(u, fy), (1 - fz) * (w - 0.5f)};
    }
    case 19: {
        const float w = 4 * v;
        return w < 0.5f ? float2 {mapFlat(u, fy), (1 + fz) / 2 + w * (1 - fz)}
                        : float2 {(1 - fx) * (w - 0.5f), 1 - mapFlat(u, fy)};
    }
    case 20: {
        const float w = 4 * (v + 0.5f);
        return w < 0.5f ? float2 {1 - mapFlat(u, fy), 1 - ((1 + fz) / 2 + w * (1 - fz))}
                        : float2 {(1 - fx) * (w - 0.5f), 1 - mapFlat(u, fy)};
    }
    case 21: {
        const float w = 4 * (v - 0.25f);
        return w < 0.5f ? float2 {(1 + fx) / 2 + w * (1 - fx), 1 - mapFlat(u, fy)}
                        : float2 {1 - mapFlat(u, fy), 1 - (1 - fz) * (w - 0.5f)};
    }
    case 22: {
        const float w = 4 * (u + 0.5f);
        return {w < 0.5f ? (1 + fy) / 2 + w * (1 - fy) : (1 - fx) * (w - 0.5f), mapFlat(v, fz)};
    }
    case 23: {
        const float w = 4 * (u + 0.25f);
        return {w < 0.5f ? (1 + fx) / 2 + w * (1 - fx) : (1 - fy) * (w - 0.5f), mapFlat(v, fz)};
    }
    case 24: {
        const float w = 4 * u;
        return {w < 0.5f ? (1 + fy) / 2 + w * (1 - fy) : (1 - fx) * (w - 0.5f), mapFlat(v, fz)};
    }
    case 25: {
        const float w = 4 * (u - 0.25f);
        return {w < 0.5f ? (1 + fx) / 2 + w * (1 - fx) : (1 - fy) * (w - 0.5f), mapFlat(v, fz)};
    }
    default:
        return in;
    }
}

bool bevelBoxElementAreas(const BevelBox& box, double s, double out[kBevelBoxElements])
{
    std::fill(out, out + kBevelBoxElements, 0.0);
    if (!(s > 0.0)) return false;
    const double x = box.size.x, y = box.size.y, z = box.size.z;
    const double r = std::min(std::min({x, y, z}) / 2, double(box.radius));
    const double s2 = s * s;
    auto pos = [](double v) { return std::max(v, 0.0); };
    const double ax = pos((y - 2 * r) * (z - 2 * r) * s2), ay = pos((x - 2 * r) * (z - 2 * r) * s2);
    const double az = pos((x - 2 * r) * (y - 2 * r) * s2);
    const double faceAreas[6] = {ay, ax, ay, ax, az, az};
    std::copy(faceAreas, faceAreas + 6, out);
    const double corner = pos(4 * hv::math::kPi * r * r * s2 / 8);
    for (int k = 0; k < 8; ++k) out[6 + k] = corner;
    const double sides[3] = {x, y, z};
    for (int e = 0; e < 12; ++e) out[14 + e] = pos(2 * hv::math::kPi * r * (sides[e / 4] - 2 * r) * s2 / 4);
    return true;
}

bool bevelBoxSampleLocal(
    const BevelBox& box, double3& point, float3& normal, uint32_t& element, float u0, float2 u)
{
    double areas[kBevelBoxElements];
    bevelBoxElementAreas(box, 1.0, areas);
    double total = 0.0;
    for (double a : areas) total += a;
    if (!(total >= 1e-24)) return false;
    const double target = double(u0) * total;
    uint32_t k = 0;
    double below = 0.0;
    while (k + 1 < kBevelBoxElements && !(areas[k] > 0.0 && target < below + areas[k])) below += areas[k++];
    while (!(areas[k] > 0.0)) --k; // u0 at the top end: the last element with an area
    element = k;
    const double a = u.x, b = u.y;
    if (k < 6) {
        const FaceQuad& f = box.faces[k];
        const double3 p0 = toDouble3(f.p0);
        point = p0 + (toDouble3(f.p1) - p0) * a + (toDouble3(f.p2) - p0) * b;
        normal = bevelBoxElementNormal(box, k, {});
        return true;
    }
    const double r = box.radius;
    if (k < 14) {
        // Archimedes: z uniform in [0, 1] and the azimuth uniform give an area-uniform octant.
        const float4 s = box.cornerSpheres[k - 6];
        const double zc = a, rho = std::sqrt(std::max(0.0, 1.0 - zc * zc)), phi = b * (hv::math::kPi / 2);
        const double3 d {(std::signbit(s.x) ? -1 : 1) * rho * std::cos(phi),
            (std::signbit(s.y) ? -1 : 1) * rho * std::sin(phi), (std::signbit(s.z) ? -1 : 1) * zc};
        point = double3 {s.x, s.y, s.z} + d * r;
        normal = toFloat3(d);
        return true;
    }
    // Edge quarter: the angle from one adjacent face to the other, uniform, and the axial fraction.
    const uint32_t e = k - 14;
    const int axis = int(e / 4), bAxis = (axis + 1) % 3, cAxis = (axis + 2) % 3;
    const BevelEdge& g = box.edges[e];
    const float3 dg = box.edgeDiagonals[e];
    const double theta = a * (hv::math::kPi / 2);
    double3 n {0, 0, 0};
    const double nb = (comp(dg, bAxis) >= 0 ? 1 : -1) * std::cos(theta);
    const double nc = (comp(dg, cAxis) >= 0 ? 1 : -1) * std::sin(theta);
    (bAxis == 0 ? n.x : bAxis == 1 ? n.y : n.z) = nb;
    (cAxis == 0 ? n.x : cAxis == 1 ? n.y : n.z) = nc;
    double3 along {0, 0, 0};
    (axis == 0 ? along.x : axis == 1 ? along.y : along.z) = (b - 0.5) * g.length;
    point = toDouble3(g.centre) + along + n * r;
    normal = toFloat3(n);
    return true;
}

bool bevelBoxEdgeHitPoint(const BevelBox& box, double3& local, const RayHit& hit)
{
    if (hit.element < 14 || hit.element > 25) return false;
    const uint32_t e = hit.element - 14;
    const int axis = int(e / 4);
    const BevelEdge& g = box.edges[e];
    double3 n {hit.Ng.x, hit.Ng.y, hit.Ng.z};
    (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = 0.0;
    const double len = length(n);
    if (len > 0.0) n = n / len;
    const double offset = axis < 2 ? (2.0 * hit.u - 1.0) * g.length / 2 : (1.0 - 2.0 * hit.v) * g.length / 2;
    double3 along {0, 0, 0};
    (axis == 0 ? along.x : axis == 1 ? along.y : along.z) = offset;
    local = toDouble3(g.centre) + along + n * double(g.radius);
    return true;
}

} // namespace hv::didod
