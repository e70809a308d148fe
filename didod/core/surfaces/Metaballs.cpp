#include "didod/core/surfaces/Metaballs.h"

#include <algorithm>
#include <cmath>

#include "didod/core/base/QuickSort.h"
#include "didod/core/numerics/Roots.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/SurfaceMath.h"

namespace hv::didod {

namespace {

constexpr uint32_t kExit = 1u << 31;

struct BallEvent {
    uint32_t ball; // bit 31 set for an exit
    double t;
};

void emptyAreas(const Instance& instance)
{
    if (EmitterRecord* rec = instance.lightRecord) {
        rec->elementValues.release();
        rec->lightShape.totalArea = rec->lightShape.inverseTotalArea = 0.0f;
    }
}

} // namespace

void Metaballs::hitNormals(
    float3& geometric, float3& shading, const Ray&, const RayHit& hit, const double inverse[4][4]) const
{
    geometric = shading = normalTransposed(inverse, hit.Ng);
}

void Metaballs::computeAreas(const Instance& instance) const { emptyAreas(instance); }

void SteinerPatch::computeAreas(const Instance& instance) const { emptyAreas(instance); }

bool Metaballs::resize(uint64_t n)
{
    if (!balls.borrowed && balls.capacity == n) {
        balls.size = n;
        return true;
    }
    return balls.allocate(n);
}

double Metaballs::field(double3 p) const
{
    double f = -0.5;
    for (const MetaBall& b : balls) {
        const double3 d = p - toDouble3(b.centre);
        const double r2 = double(b.radius) * b.radius, q = dot(d, d);
        if (q < r2) f += b.weight * (1.0 - q / r2) * (1.0 - q / r2);
    }
    return f;
}

double3 Metaballs::fieldGradient(double3 p) const
{
    double3 g {0, 0, 0};
    for (const MetaBall& b : balls) {
        const double3 d = p - toDouble3(b.centre);
        const double r2 = double(b.radius) * b.radius, q = dot(d, d);
        if (q < r2) g = g + d * (-4.0 * b.weight * (1.0 - q / r2) / r2);
    }
    return g;
}

bool Metaballs::intersect(
    RayHit& hit, const Ray& ray, const uint32_t* candidates, uint32_t count, double tMin) const
{
    if (count > kMaxCandidates) count = kMaxCandidates; // the work lists hold 256 balls
    uint32_t active[kMaxCandidates];
    uint32_t activeCount = 0;
    BallEvent events[2 * kMaxCandidates];
    uint32_t eventCount = 0;
    const double far = hit.t;
    const double3 o = ray.origin, dir = ray.direction;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = candidates[k];
        if (i >= balls.size) continue;
        const MetaBall& b = balls[i];
        const double3 q = toDouble3(b.centre) - o;
        const double d2 = dot(q, q), bb = dot(dir, q), R2 = double(b.radius) * b.radius;
        if (d2 - bb * bb > R2) continue;
        const double h = std::sqrt(bb * bb - d2 + R2);
        double tIn = bb - h, tOut = bb + h;
        if (tIn > tOut) std::swap(tIn, tOut);
        if (tOut <= tMin) continue;
        if (tIn > tMin) {
            if (tIn >= far) continue;
            events[eventCount++] = {i, tIn};
        } else {
            active[activeCount++] = i;
        }
        if (tOut < far) events[eventCount++] = {i | kExit, tOut};
    }
    quickSort(events, eventCount, [](const BallEvent& a, const BallEvent& b) { return a.t < b.t; });

    // The polynomial holds between two events: only its roots inside that stretch are crossings.
    uint32_t next = 0;
    double from = tMin;
    for (;;) {
        const double to = next < eventCount ? std::min(far, events[next].t) : far;
        if (activeCount != 0) {
            double c[5] = {-0.5, 0, 0, 0, 0};
            const double D = dot(dir, dir);
            for (uint32_t a = 0; a < activeCount; ++a) {
                const MetaBall& b = balls[active[a]];
                const double3 p = o - toDouble3(b.centre);
                const double k = 1.0 / (double(b.radius) * b.radius), s = b.weight;
                const double u = 1.0 - dot(p, p) * k, w = 2.0 * dot(p, dir) * k;
                c[0] += s * u * u;
                c[1] += -2.0 * s * u * w;
                c[2] += s * (w * w - 2.0 * D * k * u);
                c[3] += 4.0 * s * D * dot(p, dir) * k * k;
                c[4] += s * D * D * k * k;
            }
            double roots[4];
            const int n = solveQuartic(c[0], c[1], c[2], c[3], c[4], roots);
            double best = to;
            for (int r = 0; r < n; ++r)
                if (from < roots[r] && roots[r] < best && roots[r] > tMin) best = roots[r];
            if (best < to) {
                hit.t = best;
                hit.element = active[0];
                hit.u = hit.v = 0.0f;
                // The outward normal: against the field's gradient.
                const double3 g = fieldGradient(o + dir * best);
                const double gl = length(g);
                hit.Ng = gl > 0.0 ? toFloat3(g * (-1.0 / gl)) : float3 {0.0f, 0.0f, 1.0f};
                return true;
            }
        }
        if (next == eventCount) return false;
        const BallEvent e = events[next++];
        from = std::max(from, e.t);
        if (!(e.ball & kExit)) {
            active[activeCount++] = e.ball;
            continue;
        }
        const uint32_t ball = e.ball & ~kExit;
        for (uint32_t a = 0; a < activeCount; ++a)
            if (active[a] == ball) {
                active[a] = active[--activeCount];
                break;
            }
    }
}

} // namespace hv::didod
