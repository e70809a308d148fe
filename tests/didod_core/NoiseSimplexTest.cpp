#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "didod/core/noise/SimplexNoise.h"
#include "didod/core/simd/Simd.h"

using namespace hv::didod;

#define REQUIRE_PERMUTATION()                                                                                \
    if (!noisePermutationLoaded()) GTEST_SKIP() << "noise table is not embedded in this build"

TEST(NoiseSimplex, PermutationIsThePublishedTable)
{
    REQUIRE_PERMUTATION();
    uint8_t const* p = noisePermutationTable();
    std::set<int> seen(p, p + 256);
    EXPECT_EQ(seen.size(), 256u);
    long sum = 0;
    for (int i = 0; i < 256; ++i) sum += long(i) * p[i];
    EXPECT_EQ(sum, 4373588);
    EXPECT_EQ(p[0], 151);
    EXPECT_EQ(p[1], 160);
    EXPECT_EQ(p[255], 180);
}

TEST(NoiseSimplex, ZerosAndPeriodicity)
{
    REQUIRE_PERMUTATION();
    for (int i = -5; i <= 5; ++i) EXPECT_EQ(simplexNoise1(float(i)), 0);
    EXPECT_EQ(simplexNoise2(0, 0), 0);
    EXPECT_EQ(simplexNoise3(0, 0, 0), 0);
    EXPECT_EQ(simplexNoise1(256.25f), simplexNoise1(0.25f));
    EXPECT_NE(simplexNoise1(0.25f), 0);
    // Negative coordinates use the floor: -0.5 lies between corners -1 and 0.
    EXPECT_EQ(simplexNoise1(-0.5f), simplexNoise1(255.5f));
}

TEST(NoiseSimplex, ValuesStayInRangeAndVary)
{
    REQUIRE_PERMUTATION();
    float lo = 0, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        float x = i * 0.0137f - 50, y = i * 0.0291f - 70, z = i * 0.0071f + 3;
        for (float v : {simplexNoise1(x), simplexNoise2(x, y), simplexNoise3(x, y, z)}) {
            ASSERT_TRUE(std::isfinite(v));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    EXPECT_GT(lo, -1.1f);
    EXPECT_LT(hi, 1.1f);
    EXPECT_LT(lo, -0.5f);
    EXPECT_GT(hi, 0.5f);
}

TEST(NoiseSimplex, FractalSums)
{
    REQUIRE_PERMUTATION();
    FractalNoise f(2.0f, 0.8f, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(f.fractal1(1, 0.37f), simplexNoise1(0.74f));
    EXPECT_TRUE(std::isnan(f.fractal1(0, 0.37f)));
    float manual = (0.8f * simplexNoise2(0.6f, 1.0f) + 0.4f * simplexNoise2(1.2f, 2.0f)) / 1.2f;
    EXPECT_NEAR(f.fractal2(2, 0.3f, 0.5f), manual, 1e-6);
    for (int i = 0; i < 1000; ++i) {
        float v = f.fractal3(10, i * 0.031f, i * 0.017f, -i * 0.023f);
        ASSERT_GT(v, -1.1f);
        ASSERT_LT(v, 1.1f);
    }
}

// The 3-D noise against its steps written out: skew, corner order, the fused skew back, the
// corner offsets and the four contributions over the published permutation.
float referenceNoise3(float x, float y, float z)
{
    uint8_t const* perm = noisePermutationTable();
    auto P = [&](long v) { return long(perm[((v % 256) + 256) % 256]); };
    const float s = (x + y + z) * 0.33333334f;
    const long i = long(std::floor(x + s)), j = long(std::floor(y + s)), k = long(std::floor(z + s));
    const float t = float(i + j + k);
    const float x0 = std::fma(t, 0.16666667f, x - float(i)), y0 = std::fma(t, 0.16666667f, y - float(j)),
                z0 = std::fma(t, 0.16666667f, z - float(k));
    int o1[3], o2[3];
    auto set = [](int* o, int a, int b, int c) { o[0] = a, o[1] = b, o[2] = c; };
    if (x0 >= y0) {
        if (y0 >= z0)
            set(o1, 1, 0, 0), set(o2, 1, 1, 0);
        else if (x0 >= z0)
            set(o1, 1, 0, 0), set(o2, 1, 0, 1);
        else
            set(o1, 0, 0, 1), set(o2, 1, 0, 1);
    } else {
        if (y0 < z0)
            set(o1, 0, 0, 1), set(o2, 0, 1, 1);
        else if (x0 < z0)
            set(o1, 0, 1, 0), set(o2, 0, 1, 1);
        else
            set(o1, 0, 1, 0), set(o2, 1, 1, 0);
    }
    const int offsets[4][3] = {{0, 0, 0}, {o1[0], o1[1], o1[2]}, {o2[0], o2[1], o2[2]}, {1, 1, 1}};
    const float shifts[4] = {0.0f, 0.16666667f, 0.33333334f, 0.5f};
    float sum = 0;
    for (int c = 0; c < 4; ++c) {
        const float dx = c == 3 ? x0 - 0.5f : x0 - float(offsets[c][0]) + shifts[c];
        const float dy = c == 3 ? y0 - 0.5f : y0 - float(offsets[c][1]) + shifts[c];
        const float dz = c == 3 ? z0 - 0.5f : z0 - float(offsets[c][2]) + shifts[c];
        const float r2 = dx * dx + dy * dy + dz * dz;
        if (r2 > 0.6f) continue;
        const int h = int(P(i + offsets[c][0] + P(j + offsets[c][1] + P(k + offsets[c][2])))) % 16;
        const float a = h < 8 ? dx : dy;
        const float b = h < 4 ? dy : (h == 12 || h == 14 ? dx : dz);
        const float g = ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
        const float f = 0.6f - r2;
        sum += (f * f) * (f * f) * g;
    }
    return 32.0f * sum;
}

TEST(NoiseSimplex, ThreeDMatchesItsStepsWrittenOut)
{
    REQUIRE_PERMUTATION();
    for (int n = 0; n < 20000; ++n) {
        const float x = n * 0.0371f - 300, y = n * -0.0193f + 41, z = n * 0.0057f - 7;
        ASSERT_EQ(simplexNoise3(x, y, z), referenceNoise3(x, y, z)) << x << ", " << y << ", " << z;
    }
}

// Points beyond the 32-bit lattice range or not finite: no undefined conversion, a finite value,
// and 0 for a point that is not finite.
TEST(NoiseSimplex, HugeAndNonFinitePoints)
{
    REQUIRE_PERMUTATION();
    for (const float v : {1e21f, -1e21f, 3e9f, -2147483648.0f, 2147483520.0f}) {
        EXPECT_TRUE(std::isfinite(simplexNoise3(v, 0.5f, -v))) << v;
        EXPECT_TRUE(std::isfinite(simplexNoise2(v, v))) << v;
    }
    for (const float v : {INFINITY, -INFINITY, NAN}) {
        EXPECT_EQ(simplexNoise3(v, 0, 0), 0.0f);
        EXPECT_EQ(simplexNoise3(0, 0.5f, v), 0.0f);
        EXPECT_EQ(simplexNoise2(0.5f, v), 0.0f);
        EXPECT_EQ(simplexNoise1(v), 0.0f);
    }
}

// The four-point version and the octave batches give simplexNoise3's bits, including for points
// far out on the lattice and for non-finite ones.
TEST(NoiseSimplex, FourPointsAndOctavesGiveTheScalarBits)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> near(-50.0f, 50.0f), far(-3e9f, 3e9f);
    std::vector<float> values;
    for (int n = 0; n < 40000; ++n) values.push_back(n % 4 == 3 ? far(rng) : near(rng));
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {0.0f, -0.0f, 0.5f, -1.0f, 2147483520.0f, -2147483648.0f, 2147483648.0f, 3e38f, -3e38f,
             inf, -inf, std::nanf("")})
        for (int r = 0; r < 3; ++r) values.push_back(v), values.push_back(near(rng));
    while (values.size() % 12) values.push_back(0.25f);
    const SimplexNoise3x4Fn avx2 = simplexNoise3x4Avx2();
    const bool vector = avx2 && simd::avx2Fma();
    for (size_t n = 0; n + 12 <= values.size(); n += 12) {
        const float* x = &values[n];
        float scalar[4], lanes[4];
        simplexNoise3x4Scalar(x, x + 4, x + 8, scalar);
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(std::bit_cast<uint32_t>(scalar[l]),
                std::bit_cast<uint32_t>(simplexNoise3(x[l], x[4 + l], x[8 + l])));
        if (!vector) continue;
        avx2(x, x + 4, x + 8, lanes);
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(std::bit_cast<uint32_t>(lanes[l]), std::bit_cast<uint32_t>(scalar[l]))
                << x[l] << " " << x[4 + l] << " " << x[8 + l];
    }
    // Octave batches of every length up to two batches and a part, frequencies as a loop makes them.
    for (uint32_t count = 0; count <= 9; ++count) {
        float out[9], f = 0.37f;
        simplexNoise3Octaves(1.5f, -2.25f, 7.0f, 0.37f, 2.1f, count, out);
        for (uint32_t o = 0; o < count; ++o, f *= 2.1f)
            EXPECT_EQ(std::bit_cast<uint32_t>(out[o]),
                std::bit_cast<uint32_t>(simplexNoise3(1.5f * f, -2.25f * f, 7.0f * f)))
                << "octave " << o << " of " << count;
    }
}
