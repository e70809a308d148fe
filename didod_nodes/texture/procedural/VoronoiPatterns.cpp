#include "didod_nodes/texture/procedural/VoronoiPatterns.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "didod/core/simd/Simd.h"
#include "didod_nodes/texture/procedural/CellRandomStream.h"
#include "didod_nodes/texture/procedural/VoronoiseLanes.h"

namespace hv::didod_nodes::cells {

namespace {

// The pattern point split into its cell and the cell's lower corner.
struct Point2 {
    float x, y;
    float fx, fy;    // floor of each coordinate
    uint32_t cx, cy; // the same as wrapped cell coordinates
    explicit Point2(float px, float py)
        : x(px), y(py), fx(std::floor(px)), fy(std::floor(py)), cx(cellOf(px)), cy(cellOf(py))
    { }
};

struct Point3 {
    float x, y, z;
    float fx, fy, fz;
    uint32_t cx, cy, cz;
    explicit Point3(float px, float py, float pz)
        : x(px),
          y(py),
          z(pz),
          fx(std::floor(px)),
          fy(std::floor(py)),
          fz(std::floor(pz)),
          cx(cellOf(px)),
          cy(cellOf(py)),
          cz(cellOf(pz))
    { }
};

// One coordinate of the vector from the point to a feature point:
// (offset + floor(p) - p) + J float(h), the last step fused.
inline float toFeature(int offset, float floorP, float p, float J, uint32_t h)
{
    return std::fma(J, float(h), (float(offset) + floorP) - p);
}

inline float jitterScale(float jitter) { return jitter * kUnitScale; }

// A cell's colour: the next three draws, from blue to red.
inline Rgb nextColour(CellRandomStream& s)
{
    const float b = CellRandomStream::unit(s.next());
    const float g = CellRandomStream::unit(s.next());
    return {CellRandomStream::unit(s.next()), g, b};
}

// A 2-D cell seen from the point: its vector, squared distance and stream (after the point's
// two draws, ready for the colour).
struct Cell2 {
    float dx, dy, d2;
    CellRandomStream stream;

    [[gnu::always_inline]] Cell2(const Point2& p, int i, int j, float J)
        : stream(cellKey2(p.cx + uint32_t(i), p.cy + uint32_t(j)) + 1u)
    {
        const uint32_t h1 = stream.next(), h2 = stream.next();
        dx = toFeature(i, p.fx, p.x, J, h2);
        dy = toFeature(j, p.fy, p.y, J, h1);
        d2 = dx * dx + dy * dy;
    }
    // Draws 3 to 5; the grey fallback is the first of them.
    Rgb colour() { return nextColour(stream); }
    float fallback() { return CellRandomStream::unit(stream.next()); }
};

struct Cell3 {
    float dx, dy, dz, d2;
    CellRandomStream stream;

    [[gnu::always_inline]] Cell3(const Point3& p, int i, int j, int k, float J)
        : stream(cellKey3(p.cx + uint32_t(i), p.cy + uint32_t(j), p.cz + uint32_t(k)) + 1u)
    {
        const uint32_t h1 = stream.next(), h2 = stream.next(), h3 = stream.next();
        dx = toFeature(i, p.fx, p.x, J, h3);
        dy = toFeature(j, p.fy, p.y, J, h2);
        dz = toFeature(k, p.fz, p.z, J, h1);
        d2 = dx * dx + dy * dy + dz * dz;
    }
    // Draws 4 to 6; the grey fallback is the first of them.
    Rgb colour() { return nextColour(stream); }
    float fallback() { return CellRandomStream::unit(stream.next()); }
};

// Visits the (2r + 1)^2 or (2r + 1)^3 cells around the point's cell in the patterns' order.
template <class F>
void forCells2(int r, F&& f)
{
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) f(i, j);
}

template <class F>
void forCells3(int r, F&& f)
{
    for (int k = -r; k <= r; ++k)
        for (int j = -r; j <= r; ++j)
            for (int i = -r; i <= r; ++i) f(i, j, k);
}

inline float smoothFall(float s) { return 1.0f - s * s * (3.0f - 2.0f * s); }

inline Rgb scaled(Rgb c, float f) { return {c.r * f, c.g * f, c.b * f}; }

inline void addWeighted(Rgb& sum, float w, Rgb c)
{
    sum.r += w * c.r;
    sum.g += w * c.g;
    sum.b += w * c.b;
}

// 1 + 63 (1 - smoothness)^4, held below 1e30 so that a base of 1 keeps the weight 1 (and NaN
// counts as the largest).
inline float voronoiseExponent(float smoothness)
{
    const float a = 1.0f - smoothness;
    const float a2 = a * a;
    const float k = 1.0f + 63.0f * (a2 * a2);
    return k < 1e30f ? k : 1e30f;
}

} // namespace

float closestGrey2(float x, float y, float jitter)
{
    const Point2 p(x, y);
    const float J = jitterScale(jitter);
    float F1 = kFarAway;
    forCells2(1, [&](int i, int j) { F1 = std::min(F1, Cell2(p, i, j, J).d2); });
    return std::sqrt(F1);
}

float closestGrey3Scalar(float x, float y, float z, float jitter)
{
    const Point3 p(x, y, z);
    const float J = jitterScale(jitter);
    float F1 = kFarAway;
    forCells3(1, [&](int i, int j, int k) { F1 = std::min(F1, Cell3(p, i, j, k, J).d2); });
    return std::sqrt(F1);
}

namespace {
const ClosestGrey3Fn kClosestGrey3
    = hv::didod::simd::choose<ClosestGrey3Fn>(closestGrey3Scalar, closestGrey3Avx2());
} // namespace

float closestGrey3(float x, float y, float z, float jitter) { return kClosestGrey3(x, y, z, jitter); }

namespace {

// The nearest of the 3 x 3 cells (the last of equal ones) with its squared distance.
struct Nearest2 {
    float d2 = kFarAway;
    int i = 0, j = 0;
};

Nearest2 nearest2(const Point2& p, float J)
{
    Nearest2 n;
    forCells2(1, [&](int i, int j) {
        const float d2 = Cell2(p, i, j, J).d2;
        if (d2 <= n.d2) n = {d2, i, j};
    });
    return n;
}

struct Nearest3 {
    float d2 = kFarAway;
    int i = 0, j = 0, k = 0;
};

Nearest3 nearest3(const Point3& p, float J)
{
    Nearest3 n;
    forCells3(1, [&](int i, int j, int k) {
        const float d2 = Cell3(p, i, j, k, J).d2;
        if (d2 <= n.d2) n = {d2, i, j, k};
    });
    return n;
}

} // namespace

Rgb closestColour2(float x, float y, float jitter)
{
    const Point2 p(x, y);
    const float J = jitterScale(jitter);
    const Nearest2 n = nearest2(p, J);
    return Cell2(p, n.i, n.j, J).colour();
}

Rgb closestColour3(float x, float y, float z, float jitter)
{
    const Point3 p(x, y, z);
    const float J = jitterScale(jitter);
    const Nearest3 n = nearest3(p, J);
    return Cell3(p, n.i, n.j, n.k, J).colour();
}

float edgeGrey2(float x, float y, float jitter)
{
    const Point2 p(x, y);
    const float J = jitterScale(jitter);
    // First pass: the nearest cell, the first of equal ones.
    float best = kFarAway, nx = 0, ny = 0;
    int ni = 0, nj = 0;
    forCells2(1, [&](int i, int j) {
        const Cell2 c(p, i, j, J);
        if (c.d2 < best) {
            best = c.d2;
            ni = i, nj = j, nx = c.dx, ny = c.dy;
        }
    });
    // Second pass: the distance to the bisector of n and each other feature point q.
    float t = kFarAway;
    for (int j = nj - 2; j <= nj + 2; ++j)
        for (int i = ni - 2; i <= ni + 2; ++i) {
            const Cell2 q(p, i, j, J);
            const float ex = q.dx - nx, ey = q.dy - ny;
            const float e2 = ex * ex + ey * ey;
            if (e2 > 1e-24f) {
                const float m = ((q.dx + nx) * ex + (q.dy + ny) * ey) / 2.0f;
                t = std::min(t, m * m / e2);
            }
        }
    return t == kFarAway ? kFarAway : std::sqrt(t);
}

float edgeGrey3(float x, float y, float z, float jitter)
{
    const Point3 p(x, y, z);
    const float J = jitterScale(jitter);
    float F1 = kFarAway, F2 = kFarAway;
    forCells3(1, [&](int i, int j, int k) {
        const float d2 = Cell3(p, i, j, k, J).d2;
        if (d2 <= F1) {
            F2 = F1;
            F1 = d2;
        } else {
            F2 = std::min(F2, d2);
        }
    });
    return std::sqrt(F2) - std::sqrt(F1);
}

namespace lanes {

float approxDistance(float d2)
{
    if (d2 == 0.0f) return 0.0f;
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(d2)));
    return d2 * ((0.5f * r) * (3.0f - d2 * (r * r)));
}

float powerLane(float base, float k)
{
    if (!(base >= kMinWeight)) return 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(base);
    int e = int((bits >> 23) & 255u) - 127;
    float m = std::bit_cast<float>((bits & 0x7fffffu) | 0x3f800000u);
    if (m > kSqrt2) {
        m *= 0.5f;
        e += 1;
    }
    const float t = (m - 1.0f) / (m + 1.0f), t2 = t * t;
    float p = std::fma(t2, kLog2Series[0], kLog2Series[1]);
    for (int i = 2; i < 5; ++i) p = std::fma(t2, p, kLog2Series[i]);
    const float y = k * std::fma(t, p, float(e));
    if (!(y >= kExp2Floor)) return 0.0f;
    const float n = std::nearbyint(y), f = y - n;
    float q = std::fma(f, kExp2Series[0], kExp2Series[1]);
    for (int i = 2; i < 8; ++i) q = std::fma(f, q, kExp2Series[i]);
    const int ni = int(n), n1 = ni >> 1, n2 = ni - n1;
    q *= std::bit_cast<float>(uint32_t(n1 + 127) << 23);
    return q * std::bit_cast<float>(uint32_t(n2 + 127) << 23);
}

WeightedDistance voronoiseGreyCell2(float dx, float dy, float k)
{
    const float d2 = dx * dx + dy * dy;
    if (d2 > 2.0f) return {0.0f, 0.0f};
    const float d = approxDistance(d2);
    const float w = powerLane(d2 == 0.0f ? 1.0f : smoothFall(d * 0.70710677f), k);
    return {w * d, w};
}

WeightedDistance voronoiseGreyCell2At(float x, float y, float J, int i, int j, float k)
{
    const Cell2 c(Point2(x, y), i, j, J);
    return voronoiseGreyCell2(c.dx, c.dy, k);
}

float voronoiseExponent2(float smoothness) { return voronoiseExponent(smoothness); }

} // namespace lanes

float voronoiseGrey2Scalar(float x, float y, float jitter, float smoothness)
{
    const Point2 p(x, y);
    const float J = jitterScale(jitter);
    const float k = voronoiseExponent(smoothness);
    float S[4] = {0, 0, 0, 0}, W[4] = {0, 0, 0, 0}, S5 = 0, W5 = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const Cell2 c(p, i, j, J);
            const lanes::WeightedDistance cell = lanes::voronoiseGreyCell2(c.dx, c.dy, k);
            if (i < 2) {
                S[i + 2] += cell.wd;
                W[i + 2] += cell.w;
            } else {
                S5 += cell.wd;
                W5 += cell.w;
            }
        }
    const float sumS = ((S[0] + S[1]) + (S[2] + S[3])) + S5;
    const float sumW = ((W[0] + W[1]) + (W[2] + W[3])) + W5;
    if (sumW < kMinWeight) return sumW > sumS ? 0.0f : 1.0f;
    return sumS / sumW;
}

namespace {
// Chosen once, when the library is loaded, so that no evaluation waits on a first-use guard.
const VoronoiseGrey2Fn kVoronoiseGrey2
    = hv::didod::simd::choose<VoronoiseGrey2Fn>(voronoiseGrey2Scalar, voronoiseGrey2Avx2());
} // namespace

float voronoiseGrey2(float x, float y, float jitter, float smoothness)
{
    return kVoronoiseGrey2(x, y, jitter, smoothness);
}

float voronoise3(float x, float y, float z, float jitter, float smoothness)
{
    const Point3 p(x, y, z);
    const float J = jitterScale(jitter);
    const float k = voronoiseExponent(smoothness);
    float S = 0, W = 0;
    forCells3(2, [&](int i, int j, int l) {
        const Cell3 c(p, i, j, l, J);
        if (c.d2 >= 3.0f) return;
        const float d = std::sqrt(c.d2);
        const float base = c.d2 == 0.0f ? 1.0f : smoothFall(d * 0.57735026f);
        const float w = smoothness >= 1.0f ? base : std::pow(base, k);
        S += w * d;
        W += w;
    });
    if (W < kMinWeight) return W > S ? 0.0f : 1.0f;
    return S / W;
}

Rgb voronoiseColor2(float x, float y, float jitter, float smoothness)
{
    const Point2 p(x, y);
    const float J = jitterScale(jitter);
    const float k = voronoiseExponent(smoothness);
    Rgb sum {0, 0, 0};
    float W = 0;
    forCells2(2, [&](int i, int j) {
        Cell2 c(p, i, j, J);
        if (c.d2 > 2.0f) return;
        // Rounding can take the fall-off a hair below 0 at d^2 = 2.
        const float base = c.d2 == 0.0f ? 1.0f : std::max(0.0f, smoothFall(std::sqrt(c.d2) * 0.70710677f));
        const float w = smoothness >= 1.0f ? base : std::pow(base, k);
        addWeighted(sum, w, c.colour());
        W += w;
    });
    if (W < kMinWeight) return {1, 1, 1};
    return scaled(sum, 1.0f / W);
}

Rgb voronoiseColor3(float x, float y, float z, float jitter, float smoothness)
{
    const Point3 p(x, y, z);
    const float J = jitterScale(jitter);
    const float k = voronoiseExponent(smoothness);
    Rgb sum {0, 0, 0};
    float W = 0;
    forCells3(2, [&](int i, int j, int l) {
        Cell3 c(p, i, j, l, J);
        if (c.d2 >= 3.0f) return;
        const float base = c.d2 == 0.0f ? 1.0f : smoothFall(std::sqrt(c.d2) * 0.57735026f);
        const float w = smoothness >= 1.0f ? base : std::pow(base, k);
        addWeighted(sum, w, c.colour());
        W += w;
    });
    if (W < kMinWeight) return {0, 0, 0};
    return scaled(sum, 1.0f / W);
}

namespace {

// The watercolor weights around a nearest cell at squared distance F: 1 for cells as near, falling
// to 0 for cells more than 1 + T times as far (squared), T = spread smoothness^2 + 1e-6.
struct WatercolorWeights {
    float h, T, invT;
    WatercolorWeights(float F, float spread, float smoothness)
        : h(F >= 1e-16f ? 1.0f / F : 0.0f), T(spread * (smoothness * smoothness) + 1e-6f), invT(1.0f / T)
    { }
    float operator()(float d2) const
    {
        const float r = h * d2;
        if (r <= 1.0f) return 1.0f;
        if (r - 1.0f > T) return 0.0f;
        return smoothFall((r - 1.0f) * invT);
    }
};

constexpr float kWatercolorSpread = 1.9999999f; // the largest float below 2

} // namespace

float watercolorGrey2(float x, float y, float jitter, float smoothness)
{
    const Point2 p(x, y);
    const float J = jitterScale(jitter);
    const Nearest2 n = nearest2(p, J);
    const WatercolorWeights weight(n.d2, kWatercolorSpread, smoothness);
    float S = 0, W = 0;
    forCells2(1, [&](int i, int j) {
        const float d2 = Cell2(p, i, j, J).d2, w = weight(d2);
        S += w * d2;
        W += w;
    });
    return W < kMinWeight ? Cell2(p, n.i, n.j, J).fallback() : std::sqrt(S / W);
}

float voronoiWatercolor3(float x, float y, float z, float jitter, float smoothness)
{
    const Point3 p(x, y, z);
    const float J = jitterScale(jitter);
    const Nearest3 n = nearest3(p, J);
    const WatercolorWeights weight(n.d2, 3.0f, smoothness);
    float S = 0, W = 0;
    forCells3(1, [&](int i, int j, int k) {
        const float d2 = Cell3(p, i, j, k, J).d2, w = weight(d2);
        S += w * d2;
        W += w;
    });
    return W < kMinWeight ? Cell3(p, n.i, n.j, n.k, J).fallback() : std::sqrt(S / W);
}

Rgb voronoiWatercolorColor3(float x, float y, float z, float jitter, float smoothness)
{
    const Point3 p(x, y, z);
    const float J = jitterScale(jitter);
    const Nearest3 n = nearest3(p, J);
    const WatercolorWeights weight(n.d2, kWatercolorSpread, smoothness);
    Rgb sum {0, 0, 0};
    float W = 0;
    forCells3(1, [&](int i, int j, int k) {
        Cell3 c(p, i, j, k, J);
        const float w = weight(c.d2);
        addWeighted(sum, w, c.colour());
        W += w;
    });
    if (W < kMinWeight) return Cell3(p, n.i, n.j, n.k, J).colour();
    return scaled(sum, 1.0f / W);
}

} // namespace hv::didod_nodes::cells
