#include "didod/core/solvers/ziziro/BevelProbe.h"

#include <cmath>

#include "didod/core/raytrace/Frame.h"
#include "didod/core/surfaces/LightShapeMath.h"

namespace hv::didod::ziziro::cpu {

namespace {

constexpr float kSmallestNormal = 1.17549435e-38f;

float3 normalized(float3 v)
{
    float const l2 = dot(v, v);
    return l2 > 0.0f ? v * (1.0f / std::sqrt(l2)) : v;
}

// The axis of v's largest component, with the opposite sign.
float3 oppositeAxis(float3 v)
{
    float const ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax >= ay && ax >= az) return {v.x > 0 ? -1.0f : 1.0f, 0, 0};
    if (ay >= az) return {0, v.y > 0 ? -1.0f : 1.0f, 0};
    return {0, 0, v.z > 0 ? -1.0f : 1.0f};
}

// Rotates v about the unit axis a by the angle whose half has sine s and cosine c.
float3 rotate(float3 v, float3 a, float s, float c)
{
    float3 const q = a * s;
    float3 const t = cross(q, v) * 2.0f;
    return v + t * c + cross(q, t);
}

} // namespace

void BevelAccumulator::start(uint32_t samples)
{
    normalSum = openSum = float3 {0, 0, 0};
    remaining = total = uint8_t(samples > 255 ? 255 : samples);
    open = 0;
}

BevelProbeRay bevelProbeRay(float3 p, float radius, float u1, float u2, float u3, float u4)
{
    float const f = u3, phi = 6.2831855f * u4;
    float const r = 2.0f * std::sqrt(f * (1.0f - f));
    float3 const o = float3 {r * std::cos(phi), r * std::sin(phi), 1.0f - 2.0f * f} * radius;
    float const o2 = dot(o, o);
    Frame frame;
    frame.setFromNormal(o2 < kSmallestNormal ? oppositeAxis(o) : o * (-1.0f / std::sqrt(o2)));
    float2 const d = concentricDisk(u1, u2);
    float3 const target = (frame.tangent * d.x + frame.bitangent * d.y) * radius;
    return {p + o, target - o};
}

void bevelHit(
    BevelAccumulator& acc, float3 p, float3 n, float3 rayDir, float radius, float3 hitPoint, float3 hitNormal)
{
    float3 const toHit = hitPoint - p;
    float const d2 = dot(toHit, toHit), r2 = radius * radius;
    if (!(d2 < r2)) return;
    float3 nh = hitNormal;
    if (!(dot(nh, n) > -0.75f)) return;
    float3 const view = rayDir * -1.0f;
    float const fh = dot(nh, view);
    if (fh < 1e-6f) {
        // Onto the silhouette: from n towards nh until perpendicular to the view, then 0.1 degree
        // towards the viewer.
        float const fn = dot(n, view);
        if (std::fabs(fn - fh) >= 1e-9f) {
            float const t = fn / (fn - fh);
            nh = normalized(n + (nh - n) * t);
            float3 const axis = normalized(cross(n, view));
            nh = rotate(nh, axis, 0.00087266456f, 0.99999964f);
        }
    }
    float const q = d2 / r2;
    float const q2 = q * q;
    acc.normalSum = acc.normalSum + nh * (1.0f - q2 * q2);
}

void bevelMiss(
    BevelAccumulator& acc, float3 p, float3 n, float3 rayDir, float radius, BevelProbeRay const& probe)
{
    float const den = dot(probe.direction, n);
    if (den == 0.0f) return;
    float const t = dot(p - probe.origin, n) / den;
    if (!(t > 0.0f)) return;
    float3 const x = probe.origin + probe.direction * t;
    float3 const off = x - p;
    if (!(dot(off, off) <= radius * radius) || !(dot(probe.direction, rayDir) > 0.0f)) return;
    acc.openSum = acc.openSum + normalized(off);
    ++acc.open;
}

float3 bevelNormal(BevelAccumulator const& acc, float3 n)
{
    float3 out {0, 0, 0};
    bool any = false;
    if (dot(acc.normalSum, acc.normalSum) > 1e-9f) {
        out = normalized(acc.normalSum);
        any = true;
    }
    if (acc.open > 0 && acc.total > 0) {
        float3 dir = acc.openSum;
        dir = dot(dir, dir) > 1e-12f ? normalized(dir) : oppositeAxis(dir * -1.0f);
        out = normalized(out + dir * (float(acc.open) / float(acc.total)));
        any = true;
    }
    return any ? out : n;
}

} // namespace hv::didod::ziziro::cpu
