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

void RectangleFrame::init(Plane const& plane, double const m[3][4])
{
    double const w = plane.width, h = plane.height;
    // The edges from the corner (-w/2, -h/2) are the transform's first two columns scaled.
    double3 const cx {m[0][0], m[1][0], m[2][0]}, cy {m[0][1], m[1][1], m[2][1]};
    corner = transformPoint(m, -0.5 * w, -0.5 * h, 0);
    l0 = w * std::sqrt(dot(cx, cx));
    l1 = h * std::sqrt(dot(cy, cy));
    x = cx * (w / l0);
    y = cy * (h / l1);
    z = {x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
}

void SphericalRectangle::init(Plane const& plane, float3 point, double const m[3][4])
{
    RectangleFrame frame;
    frame.init(plane, m);
    init(frame, point);
}

void SphericalRectangle::init(RectangleFrame const& f, float3 point)
{
    o = {point.x, point.y, point.z};
    x = f.x;
    y = f.y;
    z = f.z;
    double const l0 = f.l0, l1 = f.l1;
    double3 const& s = f.corner;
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
    // The planes through the eye and each edge have the unit normals n0 = (0, z0, -y0) / ry0,
    // n1 = (-z0, 0, x1) / rx1, n2 = (0, -z0, y1) / ry1 and n3 = (z0, 0, -x0) / rx0 (r the distance
    // of the edge's line from the eye); the interior angle g_i between n_i and n_i+1 has the cosine
    // -n_i . n_i+1 and the sine |n_i x n_i+1| = |z0| |corner| / (r r').
    double const rx0 = std::sqrt(x0 * x0 + z0sq);
    double const ry0 = std::sqrt(y0sq + z0sq), ry1 = std::sqrt(y1sq + z0sq);
    S = 0.0;
    if (!(rx0 > 0.0 && x1 * x1 + z0sq > 0.0 && ry0 > 0.0 && ry1 > 0.0)) return; // rx1 > 0
    double const iy0 = 1.0 / ry0, iy1 = 1.0 / ry1, i00 = iy0 / rx0, i01 = iy1 / rx0;
    b0 = -y0 * iy0;
    b1 = y1 * iy1;
    b0sq = b0 * b0;
    double const x0sq = x0 * x0, x1sq = x1 * x1;
    double const a00 = std::sqrt(x0sq + y0sq + z0sq), a10 = std::sqrt(x1sq + y0sq + z0sq);
    double const a11 = std::sqrt(x1sq + y1sq + z0sq), a01 = std::sqrt(x0sq + y1sq + z0sq);
    double const az = std::fabs(z0);
    // k = 2 pi - g2 - g3, by its cosine and sine.
    double const c2 = x0 * y1 * i01, s2 = az * a01 * i01;
    double const c3 = -x0 * y0 * i00, s3 = az * a00 * i00;
    cosK = c2 * c3 - s2 * s3;
    sinK = -(s2 * c3 + c2 * s3);
    // The solid angle of the triangles (v00, v10, v11) and (v00, v11, v01), each
    // 2 atan2(|det|, D) with D = abc + (a.b) c + (a.c) b + (b.c) a; both determinants are
    // |z0| l0 l1, and the sum of the two half angles is the argument of (D1 + i N)(D2 + i N).
    double const N = az * l0 * l1;
    double const d0010 = x0 * x1 + y0sq + z0sq, d0011 = x0 * x1 + y0 * y1 + z0sq;
    double const d1011 = x1sq + y0 * y1 + z0sq, d0001 = x0sq + y0 * y1 + z0sq;
    double const d1101 = x0 * x1 + y1sq + z0sq;
    double const D1 = a00 * a10 * a11 + d0010 * a11 + d0011 * a10 + d1011 * a00;
    double const D2 = a00 * a11 * a01 + d0011 * a01 + d0001 * a11 + d1101 * a00;
    double const solid = 2.0 * std::atan2(N * (D1 + D2), D1 * D2 - N * N);
    S = std::isnan(solid) ? 0.0 : std::max(solid, 0.0);
}

double SphericalRectangle::sample(double3& point, double u, double v) const
{
    if (!(S > 0.0)) return 0.0; // an empty rectangle has no density to offer
    // The point's x: with f = (cos(a) b0 - b1) / sin(a), a = k + u S, the cosine of the edge-plane
    // angle is c = sign(f) / sqrt(f^2 + b0^2) and x = -c z0 / sqrt(1 - c^2), which is
    // -z0 sin(a) sign(n) / sqrt(n^2 - (1 - b0^2) sin(a)^2) with n = cos(a) b0 - b1.
    // a = k + phi, phi = u S, turned from k by the half angle in float: sin(phi) = 2 s c and
    // 1 - cos(phi) = 2 s^2 keep float's relative precision of phi however small S is.
    float const half = float(0.5 * u * S);
    double const sh = std::sin(half), ch = std::cos(half);
    double const sp = 2.0 * sh * ch, omc = 2.0 * sh * sh;
    double const ca = cosK - (cosK * omc + sinK * sp), sa = sinK + (cosK * sp - sinK * omc);
    double const n = ca * b0 - b1;
    double const q = n * n - (1.0 - b0sq) * (sa * sa);
    if (!(q > 0.0)) return 0.0;
    double xu = -z0 * sa / std::copysign(std::sqrt(q), n);
    xu = xu <= x0 ? x0 : std::min(xu, x1);
    double const dd = xu * xu + z0sq;
    double const h0 = y0 / std::sqrt(dd + y0sq);
    double const h1 = y1 / std::sqrt(dd + y1sq);
    double const hv = h0 + v * (h1 - h0);
    double const hv2 = hv * hv;
    double const yv = hv2 < 0.9999999999 ? hv * std::sqrt(dd / (1.0 - hv2)) : y1;
    point = o + x * xu + y * yv + z * z0;
    return 1.0 / S;
}

} // namespace hv::didod
