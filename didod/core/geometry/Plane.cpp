#include "didod/core/geometry/Plane.h"

#include <algorithm>
#include <cmath>

namespace hv::didod {

namespace {

double3 transformPoint(double const m[3][4], double px, double py, double pz)
{
    auto row = [&](int r) { return m[r][0] * px + m[r][1] * py + m[r][2] * pz + m[r][3]; };
    return {row(0), row(1), row(2)};
}

float3 normalized(float3 a) { return a / length(a); }

} // namespace

void Plane::pointAt(double3& point, float2& uv, double u, double v) const
{
    double const hw = double(width * -0.5f), hh = double(height * -0.5f);
    point = {std::fma(double(width), u, hw), std::fma(double(height), v, hh), 0.0};
    uv = {float(u), float(v)};
}

bool Plane::intersect(RayHit& hit, Ray const& ray, uint32_t element, double tMin) const
{
    double const w = width, h = height;
    double const ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    double const dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    double const k = dz * h * w;
    if (std::fabs(k) < double(1e-24f)) return false;
    double const g = -1.0 / k;
    float const u = float(((-w / 2 - ox) * dz * h + h * dx * oz) * g);
    if (u > 1.0f || u < 0.0f) return false;
    float const v = float((oz * w * dy - (oy + h / 2) * dz * w) * g);
    if (v > 1.0f || v < 0.0f) return false;
    double const t = oz * w * h * g;
    if (t >= hit.t || t <= tMin) return false;
    hit.t = t;
    hit.u = u;
    hit.v = v;
    hit.element = element;
    return true;
}

void SphericalRectangle::init(Plane const& plane, float3 point, double const m[3][4])
{
    o = {point.x, point.y, point.z};
    double const hw = plane.width * 0.5, hh = plane.height * 0.5;
    double3 const s = transformPoint(m, -hw, -hh, 0);
    double3 const e0 = transformPoint(m, hw, -hh, 0) - s;
    double3 const e1 = transformPoint(m, -hw, hh, 0) - s;
    double const l0 = std::sqrt(dot(e0, e0)), l1 = std::sqrt(dot(e1, e1));
    x = e0 * (1.0 / l0);
    y = e1 * (1.0 / l1);
    z = {x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    double3 const d = s - o;
    z0 = dot(d, z);
    if (z0 > 0) {
        z0 = -z0;
        z = z * -1.0;
    }
    x0 = dot(d, x);
    y0 = dot(d, y);
    x1 = x0 + l0;
    y1 = y0 + l1;
    z0sq = z0 * z0;
    y0sq = y0 * y0;
    y1sq = y1 * y1;
    float3 const v00 {float(x0), float(y0), float(z0)}, v10 {float(x1), float(y0), float(z0)};
    float3 const v11 {float(x1), float(y1), float(z0)}, v01 {float(x0), float(y1), float(z0)};
    float3 const n0 = normalized(cross(v00, v10)), n1 = normalized(cross(v10, v11));
    float3 const n2 = normalized(cross(v11, v01)), n3 = normalized(cross(v01, v00));
    auto angle = [](float3 p, float3 q) { return std::acos(std::clamp(-dot(p, q), -1.0f, 1.0f)); };
    float const g0 = angle(n0, n1), g1 = angle(n1, n2), g2 = angle(n2, n3), g3 = angle(n3, n0);
    b0 = n0.z;
    b1 = n2.z;
    b0sq = b0 * b0;
    double const twoPi = 6.283185307179586;
    k = twoPi - (double(g2) + double(g3));
    double const solid = double(g0) + double(g1) - k;
    S = std::isnan(solid) ? 0.0 : std::max(solid, 0.0);
}

double SphericalRectangle::sample(double3& point, double u, double v) const
{
    if (!(S > 0.0)) return 0.0; // an empty rectangle has no density to offer
    double const au = u * S + k;
    double const fu = (std::cos(au) * b0 - b1) / std::sin(au);
    double cu = (fu > 0 ? 1.0 : -1.0) / std::sqrt(fu * fu + b0sq);
    cu = std::clamp(cu, -1.0, 1.0);
    if (cu * cu >= 1.0) return 0.0;
    double xu = -(cu * z0) / std::sqrt(1.0 - cu * cu);
    xu = xu <= x0 ? x0 : std::min(xu, x1);
    double const dd = xu * xu + z0sq;
    double const h0 = y0 / std::sqrt(dd + y0sq);
    double const h1 = y1 / std::sqrt(dd + y1sq);
    double const hv = h0 + v * (h1 - h0);
    double const d = std::sqrt(dd);
    double const yv = hv * hv < 0.9999999999 ? d * hv / std::sqrt(1.0 - hv * hv) : y1;
    point = o + x * xu + y * yv + z * z0;
    return 1.0 / S;
}

} // namespace hv::didod
