#include "didod/core/camera/Diaphragm.h"

#include <cmath>
#include <limits>

#include "didod/core/camera/ConcentricDisk.h"

namespace hv::didod {

namespace {

float cross2(float2 a, float2 b) { return a.x * b.y - a.y * b.x; }

__m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

} // namespace

void Diaphragm::sampleLanes(__m128 u, __m128 v, __m128& x, __m128& y) const
{
    alignas(16) float us[4], vs[4], xs[4], ys[4];
    _mm_store_ps(us, u);
    _mm_store_ps(vs, v);
    for (int i = 0; i < 4; ++i) {
        const float2 p = sample(float2 {us[i], vs[i]});
        xs[i] = p.x;
        ys[i] = p.y;
    }
    x = _mm_load_ps(xs);
    y = _mm_load_ps(ys);
}

CircularDiaphragm::CircularDiaphragm(float r) : Diaphragm(Circular, r)
{
    apertureArea = static_cast<double>(r * r * 3.1415927f);
    inverseArea = 0.3183098861837907 / (static_cast<double>(r) * r);
}

float CircularDiaphragm::sample(double u, double v, double2& point) const
{
    double scale = 0.0, t = 0.0;
    bool xMajor = true;
    if (!concentricdisk::concentric(u, v, scale, t, xMajor)) {
        point = {0.0, 0.0};
    } else {
        const double phi = 0.7853981633974483 * t;
        point = concentricdisk::point<double2>(std::cos(phi), std::sin(phi), xMajor, radius * scale);
    }
    return static_cast<float>(inverseArea);
}

float2 CircularDiaphragm::sample(float2 uv) const { return concentricDiskPoint(uv, radius); }

void CircularDiaphragm::sampleLanes(__m128 u, __m128 v, __m128& x, __m128& y) const
{
    concentricDiskPoints(u, v, radius, x, y);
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
    // The fan's shares, summed in the order the sampler walks them.
    if (blades < 3 || !(std::fabs(sum) >= 1e-20f)) return;
    if (!fanShares.allocate(blades - 2)) {
        vertices.release();
        apertureArea = 0.0;
        inverseArea = std::numeric_limits<double>::infinity();
        return;
    }
    float running = 0.0f;
    for (uint32_t k = 0; k + 2 < blades; ++k) {
        const float share
            = 0.5f * std::fabs(cross2(vertices[k + 1] - vertices[0], vertices[k + 2] - vertices[0])) / sum;
        running += share;
        fanShares[k] = {share, running};
    }
}

inline bool StraightPolygonalDiaphragm::samplePoint(float u1, float u2, float2& point) const
{
    const uint64_t n = fanShares.size;
    if (n == 0) return false;
    // The first fan triangle whose running share reaches u1 (the last one when rounding leaves
    // the sum short of u1): the running shares do not fall, so it is the count of those below
    // u1, taken without a branch on the sample.
    uint64_t k = 0;
    for (uint64_t j = 0; j + 1 < n; ++j) k += u1 > fanShares[j].y ? 1u : 0u;
    const float t = fanShares[k].x, c = fanShares[k].y;
    const float a = t > 0.0f ? (u1 - (c < 1.0f ? c : 1.0f) + t) / t : 0.0f; // fmin(c, 1) is a call
    const float s = std::sqrt(u2);
    point = vertices[0] * (1.0f - s) + vertices[k + 1] * (s * (1.0f - a)) + vertices[k + 2] * (s * a);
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

void StraightPolygonalDiaphragm::sampleLanes(__m128 u1, __m128 u2, __m128& x, __m128& y) const
{
    const uint64_t n = fanShares.size;
    if (n == 0) {
        x = y = _mm_setzero_ps();
        return;
    }
    // samplePoint's triangle in every lane: the running shares do not fall, so the last triangle
    // whose predecessor's running share lies below u1 is the counted one.
    __m128 t = _mm_set1_ps(fanShares[0].x), c = _mm_set1_ps(fanShares[0].y);
    __m128 ax = _mm_set1_ps(vertices[1].x), ay = _mm_set1_ps(vertices[1].y);
    __m128 bx = _mm_set1_ps(vertices[2].x), by = _mm_set1_ps(vertices[2].y);
    for (uint64_t j = 0; j + 1 < n; ++j) {
        const __m128 later = _mm_cmpgt_ps(u1, _mm_set1_ps(fanShares[j].y));
        t = select(later, _mm_set1_ps(fanShares[j + 1].x), t);
        c = select(later, _mm_set1_ps(fanShares[j + 1].y), c);
        ax = select(later, _mm_set1_ps(vertices[j + 2].x), ax);
        ay = select(later, _mm_set1_ps(vertices[j + 2].y), ay);
        bx = select(later, _mm_set1_ps(vertices[j + 3].x), bx);
        by = select(later, _mm_set1_ps(vertices[j + 3].y), by);
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 capped = select(_mm_cmplt_ps(c, one), c, one);
    const __m128 a
        = _mm_and_ps(_mm_cmpgt_ps(t, _mm_setzero_ps()), _mm_div_ps(_mm_add_ps(_mm_sub_ps(u1, capped), t), t));
    const __m128 s = _mm_sqrt_ps(u2);
    const __m128 w0 = _mm_sub_ps(one, s), w1 = _mm_mul_ps(s, _mm_sub_ps(one, a)), w2 = _mm_mul_ps(s, a);
    x = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(vertices[0].x), w0), _mm_mul_ps(ax, w1)), _mm_mul_ps(bx, w2));
    y = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(vertices[0].y), w0), _mm_mul_ps(ay, w1)), _mm_mul_ps(by, w2));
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
