// The fractal surface: the Mandelbrot height field, the Julia set and the shape operations.
#include "didod/core/surfaces/FractalSurface.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/Rsqrt.h"
#include "didod/core/surfaces/ShapePoint.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

namespace {

float comp(float3 v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// Slabs per axis; false for a miss or an interval that is not finite.
bool clipRayToBox(float& tEnter, float& tExit, float3 lo, float3 hi, float3 o, float3 d)
{
    float t0 = -3.4028235e38f, t1 = 3.4028235e38f;
    for (int a = 0; a < 3; ++a) {
        const float inv = 1.0f / comp(d, a);
        float ta = (comp(lo, a) - comp(o, a)) * inv, tb = (comp(hi, a) - comp(o, a)) * inv;
        if (ta > tb) std::swap(ta, tb);
        // NaN (a zero direction on the slab's boundary) keeps the interval unchanged.
        t0 = ta > t0 ? ta : t0;
        t1 = tb < t1 ? tb : t1;
        if (t0 > t1) return false;
    }
    if (!std::isfinite(t0) || t0 == 3.4028235e38f || !std::isfinite(t1)) return false;
    tEnter = t0;
    tExit = t1;
    return true;
}

} // namespace

float Fractal::mandelbrotDistance(uint32_t& count, float x, float y) const
{
    ComplexF z {0.0f, 0.0f}, w {1.0f, 0.0f};
    const ComplexF c {x, y};
    count = 0;
    while (count < iterations) {
        ++count;
        z = z * z + c;
        w = z * w * 2.0f + ComplexF {1.0f, 0.0f};
        if (z.norm2() > 4.0f) break;
    }
    const float w2 = w.norm2();
    if (w2 < 9.999999e-25f) return 3.4028235e38f;
    const float z2 = z.norm2();
    return 0.25f * std::sqrt(z2) * std::log(z2) * rsqrtRefined(w2);
}

float Fractal::heightFromDistance(float distance) const
{
    return heightScale * std::pow(std::clamp(distance, 0.0f, 1.0f), 0.3f);
}

float Fractal::height(float x, float y) const
{
    uint32_t count;
    return heightFromDistance(mandelbrotDistance(count, x, y));
}

float Fractal::refineCrossing(FractalPoint& point, float3 above, float aboveHeight, float3 below) const
{
    float3 a = above, b = below;
    float ha = aboveHeight;
    for (uint32_t i = 0; i < bisectionSteps; ++i) {
        const float3 m = (a + b) * 0.5f;
        const float hm = height(m.x, m.y);
        const float3 half = (a - b) * 0.5f;
        if (std::fabs(m.z - hm) < heightTolerance || dot(half, half) < minimumLength2) break;
        if (m.z < hm) {
            b = m;
        } else {
            a = m;
            ha = hm;
        }
    }
    point.position = a;
    point.height = ha;
    return ha;
}

bool Fractal::intersectHeightField(float& t, float3& n, float2& uv, float3 o, float3 d) const
{
    t = 0.0f;
    float tEnter, tExit;
    if (!clipRayToBox(tEnter, tExit, fieldMin, fieldMax, o, d)) return false;
    const float t0 = std::max(tEnter, 0.0f);
    const float step = length(d * (tExit - t0)) / float(marchSteps);
    float3 previous = o + d * t0;
    float previousHeight = height(previous.x, previous.y);
    float previousT = t0;
    for (uint32_t k = 0; k < marchSteps; ++k) {
        const float tk = t0 + float(k + 1) * step;
        const float3 p = o + d * tk;
        const float h = height(p.x, p.y);
        if (p.z < h) {
            if (k == 0) return false;
            FractalPoint refined;
            const float ha = refineCrossing(refined, previous, previousHeight, p);
            const float3 a = refined.position;
            const float th = previousT + length(a - previous);
            if (th < 0.0f) return false;
            const float e = 1e-4f;
            float gx, gy;
            if (centralDifferences) {
                gx = (height(a.x + e, a.y) - height(a.x - e, a.y)) * 5000.0f;
                gy = (height(a.x, a.y + e) - height(a.x, a.y - e)) * 5000.0f;
            } else {
                gx = (height(a.x + e, a.y) - ha) * 10000.0f;
                gy = (height(a.x, a.y + e) - ha) * 10000.0f;
            }
            n = float3 {-gx, -gy, 1.0f} / std::sqrt(gx * gx + gy * gy + 1.0f);
            uv = {0.0f, 0.0f};
            t = th;
            return true;
        }
        previous = p;
        previousHeight = h;
        previousT = tk;
    }
    return false;
}

float JuliaSet::distance(float3 p) const
{
    float qr = p.x, qi = p.y, qj = p.z, qk = 0.0f;
    float dr2 = 1.0f;
    float q2 = qr * qr + qi * qi + qj * qj + qk * qk;
    for (uint32_t i = 0; i < iterations; ++i) {
        dr2 *= 9.0f * q2 * q2;
        const float v2 = qi * qi + qj * qj + qk * qk;
        const float B = qr * qr - v2;
        const float k = B + 2.0f * qr * qr;
        const float nr = qr * B - 2.0f * qr * v2 + c.x;
        qi = qi * k + c.y;
        qj = qj * k + c.z;
        qk = qk * k + c.w;
        qr = nr;
        q2 = qr * qr + qi * qi + qj * qj + qk * qk;
        if (q2 > float(bailout)) break;
    }
    float dist = 0.125f * std::log(q2) * std::sqrt(q2) / std::sqrt(dr2);
    dist = std::min(dist, distanceClamp);
    if (cutEnabled) dist = std::max(dist, dot(p - cutPoint, cutNormal));
    return dist;
}

float3 JuliaSet::normal(float3 p) const
{
    const float e = 5.7735024e-6f;
    const float d1 = distance(p + float3 {e, e, e});
    const float d2 = distance(p + float3 {-e, e, -e});
    const float d3 = distance(p + float3 {-e, -e, e});
    const float d4 = distance(p + float3 {e, -e, -e});
    const float3 g {d1 - d2 - d3 + d4, d1 + d2 - d3 - d4, d1 - d2 + d3 - d4};
    const float l = length(g);
    return l > 0.0f ? g / l : float3 {0.0f, 0.0f, 1.0f};
}

bool JuliaSet::intersect(float& t, float3& n, float3 o, float3 d) const
{
    float tEnter, tExit;
    if (!clipRayToBox(tEnter, tExit, boundsMin, boundsMax, o, d)) return false;
    float tc = std::max(tEnter, 0.001f);
    if (cutEnabled) {
        const float E = dot(cutPoint - o, cutNormal);
        const float tp = E / dot(cutNormal, d);
        if (tp > 0.0f) {
            if (E < 0.0f)
                tc = std::max(tc, tp);
            else
                tExit = std::min(tExit, tp);
        }
    }
    for (uint32_t i = 0; i < marchSteps; ++i) {
        const float f = distance(o + d * tc);
        tc += f;
        if (f < 1e-5f) {
            if (!(tc < tExit)) return false;
            t = tc;
            n = normal(o + d * tc);
            return true;
        }
        if (tc > tExit) return false;
    }
    return false;
}

bool FractalSurface::facingNormal(
    float3& out, UvSet& uv, const RTCRayHit& hit, const Instance& instance, bool wantUv) const
{
    return facingHitNormal(out, uv, hit, instance, wantUv);
}

bool FractalSurface::surfacePoint(float3& local, ShadingPoint& point, Frame& frame, UvSet& uv,
    const RTCRayHit& hit, const Instance& instance) const
{
    float3 n;
    const bool front = facingNormal(n, uv, hit, instance, true);
    kernelShadingPoint(local, point, hit, instance, n);
    const float3 ng {hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z};
    frame.setFromNormalTangent(n, quarterTurnTangent(instance, ng, -4.371139e-8, 0.999999999999999), 1.0f);
    return front;
}

bool FractalSurface::update(const hv::didod_sdk::Node& n)
{
    if (n == node && !n.dirty(true)) return valid;
    node = n;
    // A fractal node carries no parameters: it always renders the Julia set of the defaults.
    const float3 lo = julia.boundsMin, hi = julia.boundsMax;
    const float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    std::copy(box, box + 6, kernelBounds);
    std::copy(box, box + 6, localBounds);
    mode = 1;
    valid = true;
    return true;
}

} // namespace hv::didod
