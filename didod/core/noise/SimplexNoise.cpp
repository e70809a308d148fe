#include "didod/core/noise/SimplexNoise.h"

#include <cmath>
#include <vector>

#include "didod/core/color/DataTable.h"
#include "didod/core/simd/Simd.h"

HV_DECLARE_EMBEDDED_WEAK(hv_noise_permutation)

namespace hv::didod {

namespace {

struct Permutation {
    uint8_t p[256];
    int32_t wide[256]; // the same entries for vector lookups
    bool loaded = false;
};

Permutation load()
{
    Permutation t {};
    std::vector<double> v = HV_EMBEDDED_NUMBERS(hv_noise_permutation, "improved_noise_permutation", 256);
    bool seen[256] = {};
    for (size_t i = 0; i < v.size(); ++i) {
        int e = int(v[i]);
        if (e < 0 || e > 255 || seen[e]) return Permutation {};
        seen[e] = true;
        t.p[i] = uint8_t(e);
        t.wide[i] = e;
    }
    t.loaded = !v.empty();
    return t;
}

Permutation const kPerm = load();

// Lattice indices wrap modulo 2^32 (only their low byte reaches the table).
inline int hash(unsigned n) { return kPerm.p[n & 255u]; }

// floor(v) as an integer, saturated at the 32-bit range (the truncation of a value beyond it is
// undefined); callers give 0 for a non-finite point before they get here.
inline unsigned fastFloor(float v)
{
    if (!(v > -2147483648.0f)) return 0x80000000u;
    if (!(v < 2147483648.0f)) return 0x7fffffffu;
    int i = int(v);
    return unsigned((float(i) > v) ? i - 1 : i);
}

// The signed lattice coordinate of a floor, as a float.
inline float lattice(unsigned i) { return float(int(i)); }

inline float grad1(int h, float d)
{
    float g = float((h & 7) + 1);
    if (h & 8) g = -g;
    return g * d;
}

inline float grad2(int h, float dx, float dy)
{
    float u = (h & 60) == 0 ? dx : dy; // the low six bits below 4
    float v = (h & 60) == 0 ? dy : dx;
    return ((h & 1) ? -u : u) + ((h & 2) ? -2.0f * v : 2.0f * v);
}

inline float grad3(int h, float dx, float dy, float dz)
{
    h &= 15;
    float u = (h & 8) == 0 ? dx : dy;
    float v = (h & 12) == 0 ? dy : ((h & 13) == 12 ? dx : dz);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}

} // namespace

bool noisePermutationLoaded() { return kPerm.loaded; }
uint8_t const* noisePermutationTable() { return kPerm.p; }
int32_t const* noisePermutationWide() { return kPerm.wide; }

float simplexNoise1(float x)
{
    if (!std::isfinite(x)) return 0.0f;
    unsigned i0 = fastFloor(x), i1 = i0 + 1;
    float x0 = x - lattice(i0), x1 = x0 - 1.0f;
    float t0 = 1.0f - x0 * x0, t1 = 1.0f - x1 * x1;
    t0 *= t0;
    t1 *= t1;
    float n0 = t0 * t0 * grad1(hash(i0), x0);
    float n1 = t1 * t1 * grad1(hash(i1), x1);
    return 0.395f * (n0 + n1);
}

float simplexNoise2(float x, float y)
{
    constexpr float F2 = 0.366025388f, G2 = 0.211324871f;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0.0f;
    float s = (x + y) * F2;
    unsigned i = fastFloor(x + s), j = fastFloor(y + s);
    float t = float(int64_t(int(i)) + int(j)) * G2;
    float x0 = x - lattice(i) + t, y0 = y - lattice(j) + t;
    unsigned i1 = x0 > y0 ? 1 : 0, j1 = x0 > y0 ? 0 : 1;
    float x1 = x0 - lattice(i1) + G2, y1 = y0 - lattice(j1) + G2;
    float x2 = x0 - 0.577350259f, y2 = y0 - 0.577350259f;
    int h0 = hash(i + hash(j)), h1 = hash(i + i1 + hash(j + j1)), h2 = hash(i + 1 + hash(j + 1));
    auto corner = [](int h, float dx, float dy) {
        float r = dx * dx + dy * dy;
        if (r > 0.5f) return 0.0f;
        float t = 0.5f - r;
        t *= t;
        return t * t * grad2(h, dx, dy);
    };
    return 45.2306519f * (corner(h0, x0, y0) + corner(h1, x1, y1) + corner(h2, x2, y2));
}

float simplexNoise3(float x, float y, float z)
{
    constexpr float F3 = 0.333333343f, G3 = 0.166666672f;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.0f;
    float s = (x + y + z) * F3;
    unsigned i = fastFloor(x + s), j = fastFloor(y + s), k = fastFloor(z + s);
    // The skew back to the point is one fused multiply-add per coordinate.
    float ijk = float(int64_t(int(i)) + int(j) + int(k));
    float x0 = std::fma(ijk, G3, x - lattice(i)), y0 = std::fma(ijk, G3, y - lattice(j)),
          z0 = std::fma(ijk, G3, z - lattice(k));
    unsigned i1, j1, k1, i2, j2, k2;
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    float x1 = x0 - lattice(i1) + G3, y1 = y0 - lattice(j1) + G3, z1 = z0 - lattice(k1) + G3;
    float x2 = x0 - lattice(i2) + F3, y2 = y0 - lattice(j2) + F3, z2 = z0 - lattice(k2) + F3;
    float x3 = x0 - 0.5f, y3 = y0 - 0.5f, z3 = z0 - 0.5f;
    auto h = [&](unsigned a, unsigned b, unsigned c) { return hash(i + a + hash(j + b + hash(k + c))); };
    auto corner = [](int hh, float dx, float dy, float dz) {
        float r = dx * dx + dy * dy + dz * dz;
        if (r > 0.6f) return 0.0f;
        float t = 0.6f - r;
        t *= t;
        return t * t * grad3(hh, dx, dy, dz);
    };
    return 32.0f
        * (corner(h(0, 0, 0), x0, y0, z0) + corner(h(i1, j1, k1), x1, y1, z1)
            + corner(h(i2, j2, k2), x2, y2, z2) + corner(h(1, 1, 1), x3, y3, z3));
}

float FractalNoise::fractal1(uint64_t octaves, float x) const
{
    float out = 0, weight = 0, f = frequency, a = amplitude;
    for (uint64_t o = 0; o < octaves; ++o) {
        out += a * simplexNoise1(x * f);
        weight += a;
        f *= lacunarity;
        a *= persistence;
    }
    return out / weight;
}

float FractalNoise::fractal2(uint64_t octaves, float x, float y) const
{
    float out = 0, weight = 0, f = frequency, a = amplitude;
    for (uint64_t o = 0; o < octaves; ++o) {
        out += a * simplexNoise2(x * f, y * f);
        weight += a;
        f *= lacunarity;
        a *= persistence;
    }
    return out / weight;
}

void simplexNoise3x4Scalar(const float* x, const float* y, const float* z, float* out)
{
    for (int l = 0; l < 4; ++l) out[l] = simplexNoise3(x[l], y[l], z[l]);
}

namespace {
// Chosen once, when the library is loaded.
const SimplexNoise3x4Fn kSimplexNoise3x4
    = simd::choose<SimplexNoise3x4Fn>(simplexNoise3x4Scalar, simplexNoise3x4Avx2());
} // namespace

void simplexNoise3Octaves(
    float x, float y, float z, float frequency, float lacunarity, uint32_t count, float* out)
{
    alignas(16) float px[4] = {}, py[4] = {}, pz[4] = {}, n[4];
    float f = frequency;
    for (uint32_t o = 0; o < count; ++o) {
        const uint32_t lane = o & 3u;
        px[lane] = x * f, py[lane] = y * f, pz[lane] = z * f;
        f *= lacunarity;
        if (lane == 3 || o + 1 == count) {
            kSimplexNoise3x4(px, py, pz, n);
            for (uint32_t l = 0; l <= lane; ++l) out[o - lane + l] = n[l];
        }
    }
}

float FractalNoise::fractal3(uint64_t octaves, float x, float y, float z) const
{
    float out = 0, weight = 0, a = amplitude;
    float n[kMaxFractalOctaves];
    uint64_t done = 0;
    float f = frequency;
    while (done < octaves) {
        const uint32_t count
            = octaves - done < kMaxFractalOctaves ? uint32_t(octaves - done) : kMaxFractalOctaves;
        simplexNoise3Octaves(x, y, z, f, lacunarity, count, n);
        for (uint32_t o = 0; o < count; ++o) {
            out += a * n[o];
            weight += a;
            a *= persistence;
            f *= lacunarity;
        }
        done += count;
    }
    return out / weight;
}

} // namespace hv::didod
