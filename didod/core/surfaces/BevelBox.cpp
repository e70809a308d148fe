// The bevelled box: its set-up and its ray test.
#include "didod/core/surfaces/BevelBox.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/numerics/Roots.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

constexpr double kDetLimit = 1.0000000195414814e-24;
constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kDiagonal = 0.70710677f;
constexpr float kInvTwoPi = 0.15915494f;

double comp(double3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
float comp(float3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
void setComp(float3& v, int a, float x) { (a == 0 ? v.x : a == 1 ? v.y : v.z) = x; }

// The Moeller-Trumbore test against the parallelogram, double precision.
bool faceTest(double& t, float2& uv, const FaceQuad& f, const Ray& ray, double tMin)
{
    const double3 p0 = toDouble3(f.p0), e1 = toDouble3(f.p1) - p0, e2 = toDouble3(f.p2) - p0;
    const double3 pv = cross(ray.direction, e2);
    const double det = dot(e1, pv);
    if (!(std::fabs(det) >= kDetLimit)) return false;
    const double inv = 1.0 / det;
    const double3 tv = ray.origin - p0;
    const float u = float(dot(tv, pv) * inv);
    if (!(u >= 0.0f && u <= 1.0f)) return false;
    const double3 qv = cross(tv, e1);
    const float v = float(dot(ray.direction, qv) * inv);
    if (!(v >= 0.0f && v <= 1.0f)) return false;
    const double th = dot(e2, qv) * inv;
    if (!(th > tMin && th < t)) return false;
    t = th;
    uv = {u, v};
    return true;
}

// The quarter cylinder of an edge along axis a (b, c the other two axes).
bool edgeTest(int a, double& t, float3& normal, float2& uv, const Ray& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length)
{
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const double ob = comp(ray.origin, b) - comp(centre, b), oc = comp(ray.origin, c) - comp(centre, c);
    const double db = comp(ray.direction, b), dc = comp(ray.direction, c);
    const double alpha = db * db + dc * dc;
    const double beta = 2.0 * (ob * db + oc * dc);
    const double gamma = ob * ob + oc * oc - double(radius) * radius;
    const double disc = beta * beta - 4.0 * alpha * gamma;
    if (!(disc >= 1e-24)) return false;
    const double sq = std::sqrt(disc);
    const double roots[2] = {(-beta - sq) / (2.0 * alpha), (-beta + sq) / (2.0 * alpha)};
    const double half = double(length) / 2;
    for (double th : roots) {
        if (!(th > tMin && th < t)) continue;
        const double s = comp(ray.origin, a) + th * comp(ray.direction, a) - comp(centre, a);
        if (!(s >= -half && s <= half)) continue;
        float nb = float(ob + th * db), nc = float(oc + th * dc);
        const float inv = rsqrtRefined(nb * nb + nc * nc);
        nb *= inv;
        nc *= inv;
        if (!(nb * comp(diagonal, b) + nc * comp(diagonal, c) >= threshold)) continue;
        float3 n {0.0f, 0.0f, 0.0f};
        setComp(n, b, nb);
        setComp(n, c, nc);
        const float along = length > 0.0f ? float((s + half) / length) : 0.5f;
        if (a == 0)
            uv = {along, std::atan2(-n.z, n.y) * kInvTwoPi};
        else if (a == 1)
            uv = {along, std::atan2(-n.z, n.x) * kInvTwoPi};
        else
            uv = {std::atan2(n.y, n.x) * kInvTwoPi, 1.0f - along};
        t = th;
        normal = n;
        return true;
    }
    return false;
}

} // namespace

void FaceQuad::computeNormal()
{
    const float3 c = cross(p1 - p0, p2 - p0);
    const float len = length(c);
    normal = len > 0.0f ? c / len : float3 {0.0f, 0.0f, 0.0f};
}

float3 FaceQuad::pointAt(float u, float v) const
{
    const double3 a = toDouble3(p0);
    return toFloat3(a + (toDouble3(p1) - a) * double(u) + (toDouble3(p2) - a) * double(v));
}

bool FaceQuad::intersect(double& t, float2& uv, Ray const& ray, double tMin) const
{
    return faceTest(t, uv, *this, ray, tMin);
}

bool intersectCornerSphere(double& t, float3& normal, const Ray& ray, double tMin, float3 cubeCentre,
    float cubeHalf, float3 sphereCentre, float sphereRadius)
{
    const double3 oc = ray.origin - toDouble3(sphereCentre);
    double roots[2];
    const int count = solveQuadratic(dot(oc, oc) - double(sphereRadius) * sphereRadius,
        2.0 * dot(oc, ray.direction), dot(ray.direction, ray.direction), roots);
    if (count == 0) return false;
    double t0 = roots[0], t1 = count == 1 ? 1.7976931348623157e308 : roots[1];
    if (t1 < t0) std::swap(t0, t1);
    if (tMin >= t1) return false;
    const double candidate = tMin < t0 ? t0 : t1;
    auto accept = [&](double th) {
        if (!(th < t)) return false;
        const float3 p = toFloat3(ray.origin + ray.direction * th);
        const float3 d = p - cubeCentre;
        if (!(std::fabs(d.x) <= cubeHalf && std::fabs(d.y) <= cubeHalf && std::fabs(d.z) <= cubeHalf))
            return false;
        const float3 n = p - sphereCentre;
        const float len = length(n);
        normal = len > 0.0f ? n / len : float3 {0.0f, 0.0f, 1.0f};
        t = th;
        return true;
    };
    if (accept(candidate)) return true;
    return t1 != candidate && t1 < t && accept(t1);
}

bool intersectEdgeX(double& t, float3& normal, float2& uv, const Ray& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length)
{
    return edgeTest(0, t, normal, uv, ray, diagonal, threshold, tMin, centre, radius, length);
}

bool intersectEdgeY(double& t, float3& normal, float2& uv, const Ray& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length)
{
    // The axes across a y edge are z and x; the test's (b, c) order does not change the result.
    return edgeTest(1, t, normal, uv, ray, diagonal, threshold, tMin, centre, radius, length);
}

bool intersectEdgeZ(double& t, float3& normal, float2& uv, const Ray& ray, float3 diagonal, float threshold,
    double tMin, float3 centre, float radius, float length)
{
    return edgeTest(2, t, normal, uv, ray, diagonal, threshold, tMin, centre, radius, length);
}

float BevelBox::setup(bool relativeRadius, int32_t top, float x, float y, float z, float radiusIn)
{
    topMode = top;
    relative = relativeRadius ? 1 : 0;
    const float rIn = std::max(radiusIn, 0.0f);
    const float g = std::min({x, y, z}) / 2;
    const float r = relativeRadius ? std::min(rIn, 1.0f) * g : std::min(rIn, g);
    size = {x, y, z};
    radius = r;
    shapeKind = y < 1e-9f ? 0 : x < 1e-9f ? 1 : z < 1e-9f ? 4 : -1;
    const float hx = x / 2, hy = y / 2, hz = z / 2;
    flat = {(hx - r) / hx, (hy - r) / hy, (hz - r) / hz};
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(comp(flat, a))) setComp(flat, a, 1.0f);
    const float ax = hx - r, ay = hy - r, az = hz - r;
    const float cx = hx - r / 2, cy = hy - r / 2, cz = hz - r / 2;
    const float sx[8] = {-1, 1, 1, -1, -1, 1, 1, -1}, sy[8] = {-1, -1, 1, 1, -1, -1, 1, 1};
    for (int k = 0; k < 8; ++k) {
        const float sz = k < 4 ? 1.0f : -1.0f;
        cornerSpheres[k] = {sx[k] * ax, sy[k] * ay, sz * az, r};
        cornerCubes[k] = {sx[k] * cx, sy[k] * cy, sz * cz};
    }
    faces[0] = {{-ax, -hy, az}, {ax, -hy, az}, {-ax, -hy, -az}, {}};
    faces[1] = {{hx, -ay, az}, {hx, ay, az}, {hx, -ay, -az}, {}};
    faces[2] = {{ax, hy, az}, {-ax, hy, az}, {ax, hy, -az}, {}};
    faces[3] = {{-hx, ay, az}, {-hx, -ay, az}, {-hx, ay, -az}, {}};
    faces[4] = {{ax, ay, -hz}, {-ax, ay, -hz}, {ax, -ay, -hz}, {}};
    faces[5] = {{-ax, ay, hz}, {ax, ay, hz}, {-ax, -ay, hz}, {}};
    // Edge sides: the signs of the two components across the edge (0 along its own axis).
    const float3 sides[12] = {{0, -1, 1}, {0, -1, -1}, {0, 1, 1}, {0, 1, -1}, {1, 0, 1}, {1, 0, -1},
        {-1, 0, 1}, {-1, 0, -1}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const float lengths[3] = {x - 2 * r, y - 2 * r, z - 2 * r};
    for (int e = 0; e < 12; ++e) {
        const float3 sd = sides[e];
        edges[e] = {{sd.x * ax, sd.y * ay, sd.z * az}, r, lengths[e / 4]};
        edgeDiagonals[e] = sd * kDiagonal;
    }
    return r;
}

void BevelBox::bounds(float3& lo, float3& hi) const
{
    lo = size * -0.5f;
    hi = size * 0.5f;
}

int32_t BevelBox::intersect(double& t, float3& normal, float2& uv, const Ray& ray, double tMin) const
{
    if (shapeKind >= 0) return faceTest(t, uv, faces[shapeKind], ray, tMin) ? shapeKind : -1;
    // Every element lies inside the box: a ray that misses it, or reaches it only outside
    // (tMin, t), hits nothing.
    double t0 = tMin, t1 = t;
    const double3 half {size.x * 0.5, size.y * 0.5, size.z * 0.5};
    for (int a = 0; a < 3; ++a) {
        const double o = comp(ray.origin, a), d = comp(ray.direction, a), h = comp(half, a) * (1 + 1e-6);
        if (d == 0.0) {
            if (std::fabs(o) > h) return -1;
            continue;
        }
        double ta = (-h - o) / d, tb = (h - o) / d;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return -1;
    }
    int32_t element = -1;
    const int faceCount = topMode == 0 ? 6 : 5;
    for (int f = 0; f < faceCount; ++f)
        if (faceTest(t, uv, faces[f], ray, tMin)) element = f;
    if (radius > kSmallestNormal) {
        for (int k = topMode == 2 ? 4 : 0; k < 8; ++k) {
            const float4 s = cornerSpheres[k];
            const float3 c {s.x, s.y, s.z};
            float3 n;
            if (!intersectCornerSphere(t, n, ray, tMin, cornerCubes[k], radius / 2, c, s.w)) continue;
            element = 6 + k;
            normal = n;
            const float3 p = toFloat3(ray.origin + ray.direction * t);
            // Azimuth in [0, 4): 0 toward -y, 1 toward +x, 2 toward +y, 3 toward -x; polar in [0, 2].
            const double angle = double(std::atan2(-n.x, n.y)) + hv::math::kPi;
            const float az = float(angle * 0.63661975f);
            const float polar = float(std::acos(std::clamp(double(n.z), -1.0, 1.0)) * 0.63661975f);
            const float fx = flat.x, fy = flat.y, fz = flat.z;
            const bool topCorner = k < 4;
            const bool onCap = topCorner ? polar < 0.5f : polar - 1.0f >= 0.5f;
            if (!onCap) {
                const float vv
                    = topCorner ? (1 - fz) * (polar - 0.5f) : (1 - fz) * (polar - 1.0f) + (1 + fz) / 2;
                const float fa = float(angle);
                float uu;
                switch (k % 4) {
                case 1: // column 0-1
                    uu = fa < 0.7853982f ? (1 + fx) / 2 + az * (1 - fx) : (az - 0.5f) * (1 - fy);
                    break;
                case 2: // column 1-2
                    uu = fa < 2.3561945f ? (1 + fy) / 2 + (az - 1) * (1 - fy) : (az - 1.5f) * (1 - fx);
                    break;
                case 3: // column 2-3
                    uu = fa < 3.9269910f ? (1 + fx) / 2 + (az - 2) * (1 - fx) : (az - 2.5f) * (1 - fy);
                    break;
                default: // column 3-4
                    uu = fa < 5.4977875f ? (1 + fy) / 2 + (az - 3) * (1 - fy) : (az - 3.5f) * (1 - fx);
                    break;
                }
                uv = {uu, vv};
            } else {
                const float r = s.w;
                const float invR = rsqrtRefined(r * r);
                auto arc = [&](float offset) {
                    const float o = std::clamp(offset * invR, -1.0f, 1.0f) * r;
                    return float(std::atan2(o, std::sqrt(std::max(0.0f, r * r - o * o)))) * 0.63661975f;
                };
                const float signX = std::signbit(c.x) ? -1.0f : 1.0f,
                            signY = std::signbit(c.y) ? -1.0f : 1.0f;
                const float sigmaU = topCorner ? 1.0f : -1.0f, sigmaV = -1.0f;
                uv = {0.5f + sigmaU * (signX * fx / 2 + (1 - fx) * arc(p.x - c.x)),
                    0.5f + sigmaV * (signY * fy / 2 + (1 - fy) * arc(p.y - c.y))};
            }
        }
        for (int e = 0; e < 12; ++e) {
            if (topMode == 2 && e < 8 && e % 2 == 0) continue;
            const BevelEdge& g = edges[e];
            float3 n;
            float2 w;
            if (!edgeTest(
                    e / 4, t, n, w, ray, edgeDiagonals[e], kDiagonal, tMin, g.centre, g.radius, g.length))
                continue;
            element = 14 + e;
            normal = n;
            uv = w;
        }
    }
    return element;
}

} // namespace hv::didod
