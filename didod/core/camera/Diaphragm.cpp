#include "didod/core/camera/Diaphragm.h"

#include <cmath>
#include <limits>

namespace hv::didod {

namespace {

// Shirley and Chiu's concentric mapping of [0, 1)^2 onto the unit disk: (rho, phi / (pi / 4)).
template <class T>
bool concentric(T u, T v, T& rho, T& octant)
{
    const T a = T(2) * u - T(1);
    const T b = T(2) * v - T(1);
    if (a > -b) {
        if (a > b) {
            rho = a;
            octant = b / a;
        } else {
            rho = b;
            octant = T(2) - a / b;
        }
    } else if (a < b) {
        rho = -a;
        octant = T(4) + b / a;
    } else {
        if (b == T(0)) return false;
        rho = -b;
        octant = T(6) - a / b;
    }
    return true;
}

float cross2(float2 a, float2 b) { return a.x * b.y - a.y * b.x; }

} // namespace

CircularDiaphragm::CircularDiaphragm(float r) : Diaphragm(Circular, r)
{
    apertureArea = static_cast<double>(r * r * 3.1415927f);
    inverseArea = 0.3183098861837907 / (static_cast<double>(r) * r);
}

float CircularDiaphragm::sample(double u, double v, double2& point) const
{
    double rho = 0.0, octant = 0.0;
    if (!concentric(u, v, rho, octant)) {
        point = {0.0, 0.0};
    } else {
        const double phi = 0.7853981633974483 * octant;
        const double s = radius * rho;
        point = {s * std::cos(phi), s * std::sin(phi)};
    }
    return static_cast<float>(inverseArea);
}

float2 CircularDiaphragm::sample(float2 uv) const
{
    float rho = 0.0f, octant = 0.0f;
    if (!concentric(uv.x, uv.y, rho, octant)) return {0.0f, 0.0f};
    const float phi = 0.7853982f * octant;
    const float s = radius * rho;
    return {s * std::cos(phi), s * std::sin(phi)};
}

bool CircularDiaphragm::contains(float2 p) const { return radius * radius > p.x * p.x + p.y * p.y; }

StraightPolygonalDiaphragm::StraightPolygonalDiaphragm(uint32_t blades, float r, double rotationDegrees)
    : Diaphragm(StraightPolygonal, r)
{
    if (blades == 0 || !vertices.allocate(blades)) {
        inverseArea = std::numeric_limits<double>::infinity();
        return;
    }
    const float rotation = static_cast<float>(rotationDegrees) * 0.017453293f;
    const float n = static_cast<float>(blades);
    for (uint32_t i = 0; i < blades; ++i) {
        const float theta = static_cast<float>(i) * 6.2831855f / n + rotation;
        vertices[i] = {r * std::cos(theta), r * std::sin(theta)};
    }
    float sum = 0.0f;
    for (uint32_t i = 1; i + 1 < blades; ++i)
        sum += 0.5f * std::fabs(cross2(vertices[i] - vertices[0], vertices[i + 1] - vertices[0]));
    apertureArea = sum;
    inverseArea = 1.0 / apertureArea;
}

bool StraightPolygonalDiaphragm::samplePoint(float u1, float u2, float2& point) const
{
    const uint64_t n = vertices.size;
    if (n < 3) return false;
    const float2 v0 = vertices[0];
    float total = 0.0f;
    for (uint64_t k = 0; k + 2 < n; ++k)
        total += 0.5f * std::fabs(cross2(vertices[k + 1] - v0, vertices[k + 2] - v0));
    if (!(std::fabs(total) >= 1e-20f)) return false;
    // The first fan triangle whose running share reaches u1; the last one when rounding leaves
    // the sum short of u1.
    uint64_t k = 0;
    float c = 0.0f, t = 0.0f;
    for (;; ++k) {
        t = 0.5f * std::fabs(cross2(vertices[k + 1] - v0, vertices[k + 2] - v0)) / total;
        c += t;
        if (u1 <= c || k + 3 == n) break;
    }
    const float a = t > 0.0f ? (u1 - std::fmin(c, 1.0f) + t) / t : 0.0f;
    const float s = std::sqrt(u2);
    point = v0 * (1.0f - s) + vertices[k + 1] * (s * (1.0f - a)) + vertices[k + 2] * (s * a);
    return true;
}

float StraightPolygonalDiaphragm::sample(double u, double v, double2& point) const
{
    float2 p;
    if (!samplePoint(static_cast<float>(u), static_cast<float>(v), p)) return 0.0f;
    point = {p.x, p.y};
    return static_cast<float>(inverseArea);
}

float2 StraightPolygonalDiaphragm::sample(float2 uv) const
{
    float2 p {0.0f, 0.0f};
    if (!samplePoint(uv.x, uv.y, p)) return {0.0f, 0.0f};
    return p;
}

bool StraightPolygonalDiaphragm::contains(float2 p) const
{
    const uint64_t n = vertices.size;
    if (n == 0) return true;
    float2 m {0.0f, 0.0f};
    for (const float2& v : vertices) m = m + v;
    m = m * (1.0f / static_cast<float>(n));
    for (uint64_t i = 0; i < n; ++i) {
        const float2 a = vertices[i];
        const float2 edge = vertices[(i + 1) % n] - a;
        const float sideP = cross2(edge, p - a);
        const float sideM = cross2(edge, m - a);
        if ((sideP > 0.0f && sideM < 0.0f) || (sideP < 0.0f && sideM > 0.0f)) return false;
    }
    return true;
}

Diaphragm* makeDiaphragm(const hv::String& shape, unsigned blades, double rotationDegrees, float radius)
{
    if (shape == "circular" || blades <= 2) return new (std::nothrow) CircularDiaphragm(radius);
    return new (std::nothrow) StraightPolygonalDiaphragm(blades, radius, rotationDegrees);
}

} // namespace hv::didod
