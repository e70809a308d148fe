#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "didod/core/simd/Simd.h"
#include "didod/core/simd/VecMath.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "hv_core/math/Constants.h"

namespace zc = hv::didod::ziziro::cpu;
namespace simd = hv::didod::simd;

TEST(PathMath, FireflyClamp)
{
    struct Case {
        float c, y, level, yOut, scale; // scale: the factor of X and Z
    } const cases[] = {
        {0.4f, 10, 1, 10, 1},                   // at the lower end: unchanged
        {0.97f, 10, 1, 10, 1},                  // at the upper end: unchanged
        {0.5f, 10, 1, 7.969697f, 0.7969697f},   // g = 0.6969697
        {0.5f, 2, 1, 2, 1},                     // h = 0.606 below the level: unchanged
        {0.8f, 10, 1, 1, 0.1f},                 // g = 0
        {0.95f, 8, 1, 3.0f, 0.25f + 0.75f / 6}, // g = 0.25, h = 6
    };
    for (auto const& c : cases) {
        zc::Xyz const out = zc::fireflyClamp({2.0f, c.y, 3.0f}, c.c, c.level);
        EXPECT_NEAR(out.y, c.yOut, 2e-5f) << c.c;
        EXPECT_NEAR(out.x, 2.0f * c.scale, 2e-5f) << c.c;
        EXPECT_NEAR(out.z, 3.0f * c.scale, 2e-5f) << c.c;
    }
}

TEST(PathMath, ExponentialOfEightLanes)
{
    std::vector<float> xs;
    for (double x = -87.3; x <= 88.37626; x += 0.0137) xs.push_back(float(x));
    xs.push_back(-87.3f);
    xs.push_back(88.37626f);
    xs.push_back(0.0f);
    while (xs.size() % 8) xs.push_back(-2.0f);
    double worst = 0;
    for (size_t i = 0; i < xs.size(); i += 8) {
        float scalar[8], vec[8];
        simd::exp8Scalar(&xs[i], scalar);
        for (int k = 0; k < 8; ++k) {
            double const ref = std::exp(double(xs[i + k]));
            worst = std::max(worst, std::fabs(scalar[k] - ref) / ref);
        }
        if (simd::avx2Fma()) {
            simd::exp8Avx2(&xs[i], vec);
            ASSERT_EQ(0, std::memcmp(scalar, vec, sizeof vec)) << xs[i];
        }
    }
    EXPECT_LT(worst, 1e-6);
    // Arguments beyond the range are clamped; not-a-number takes the lower end.
    float in[8] = {-200.0f, 200.0f, NAN, 1.0f, -1.0f, 0.5f, 2.0f, -2.0f}, out[8];
    simd::exp8()(in, out);
    EXPECT_FLOAT_EQ(out[0], std::exp(-87.3f));
    EXPECT_FLOAT_EQ(out[1], std::exp(88.37626f));
    EXPECT_FLOAT_EQ(out[2], std::exp(-87.3f));
    EXPECT_NEAR(out[7], std::exp(-2.0), 1e-6 * std::exp(-2.0));
}

TEST(PathMath, SurfaceOffsetAndSharpness)
{
    EXPECT_FLOAT_EQ(zc::surfaceOffset(1000, 0, 0, 1000), 3.814688e-3f);
    EXPECT_FLOAT_EQ(zc::surfaceOffset(0, 0, 0, 0), 1e-12f);
    EXPECT_FLOAT_EQ(zc::surfaceOffset(0, -5, 2, 1), 5 * 3.814688e-6f);

    struct Case {
        float a, s, f, next;
    } const memory[] = {
        {-1, 0.7f, 1, 0.7f},
        {0.6f, -1, 1, 0.6f},
        {0.9f, 0.5f, 1, 0.5f * 0.99f},
        {0.5f, 0.9f, 1, 0.5f * 0.99f},
        {0.9f, 0.1f, 1, 0.099f},
        {0.9f, 0.1f, 0.5f, 0.05f},
        {0.9f, 0.5f, 0.5f, 0.25f},
    };
    for (auto const& c : memory)
        EXPECT_NEAR(zc::nextSharpnessMemory(c.a, c.s, c.f), c.next, 1e-6f) << c.a << " " << c.s;

    EXPECT_EQ(zc::sharpnessWeight(-1.0f), 1.0f); // the camera's memory
    EXPECT_EQ(zc::sharpnessWeight(0.39999998f), 0.0f);
    EXPECT_NEAR(zc::sharpnessWeight(0.65f), 0.25f * 1.8867923f, 1e-6f);
    // The caustic bound: a diffuse memory (w = 0) takes f - s; a sharp one is capped by the factor.
    EXPECT_FLOAT_EQ(zc::nextCausticBound(0, 0.5f, 0.2f, 1, 0.9f), 0.8f);
    EXPECT_FLOAT_EQ(zc::nextCausticBound(0.9f, 0.5f, 0.2f, 1, 0.9f), 0.9f);
    EXPECT_NEAR(zc::nextCausticBound(0, 1.0f, 0.0f, 1, 0.9f), 0.1f, 1e-6f);
}

TEST(PathMath, LightSelection)
{
    struct Case {
        uint32_t entries, candidates;
        bool sharp;
        uint32_t samples;
        float probability;
    } const cases[] = {
        {10, 10, false, 2, 0.2f},
        {60, 60, false, 8, 8.0f / 60},
        {64, 64, false, 8, 0.125f},
        {10, 10, true, 1, 0.1f},
        {3, 1, false, 1, 1.0f},
        {65, 65, false, 1, 1.0f / 65},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(zc::lightSampleCount(c.entries, c.candidates, c.sharp), c.samples) << c.candidates;
        EXPECT_FLOAT_EQ(
            zc::lightSelectionProbability(c.entries, c.candidates, true, c.sharp, 1.0f / 65), c.probability)
            << c.entries;
    }
    EXPECT_EQ(zc::lightSelectionProbability(10, 10, false, false, 0.5f), 0.0f);
    // Stratified candidates cover every stratum; the last draw stays inside.
    EXPECT_EQ(zc::lightCandidate(0, 2, 10, 0.0f), 0u);
    EXPECT_EQ(zc::lightCandidate(1, 2, 10, 0.0f), 5u);
    EXPECT_EQ(zc::lightCandidate(1, 2, 10, 0.99999994f), 9u);
}

TEST(PathMath, EmissionWeights)
{
    using In = zc::EmissionWeightInput;
    auto in = [](int32_t vertices, float spread) {
        In i;
        i.vertices = vertices;
        i.spread = spread;
        i.misWeight = 0.3f;
        return i;
    };
    In full = in(5, 0.5f);
    full.alwaysFull = true;
    In window = in(5, 0.99f);
    window.spreadWindow = true;
    In squared = in(5, 0.5f);
    squared.distanceMode = 2;
    squared.distance = 3;
    In linear = in(4, 0.999f);
    linear.distanceMode = 1;
    linear.distance = 0.5f;
    In blend = in(4, 0.83f);
    blend.spreadBlend = true;
    blend.blendA = 2;
    blend.blendB = 4;
    struct Case {
        In input;
        float w;
    } const cases[] = {
        {in(2, 0.1f), 1},   // seen from the camera
        {in(5, 0.996f), 1}, // after a sharp bounce
        {in(5, -0.996f), 1},
        {in(5, 0.5f), 0.3f}, // multiple importance sampling
        {full, 1},
        {window, 0.6f},
        {squared, 2.7f},
        {linear, 0.5f},
        {blend, 0.3f * (0.25f * 4 + 0.75f * 2)},
    };
    for (auto const& c : cases)
        EXPECT_NEAR(zc::emissionWeight(c.input), c.w, 2e-6f) << c.input.vertices << " " << c.input.spread;

    EXPECT_FLOAT_EQ(zc::powerHeuristic(1, 1), 0.5f);
    EXPECT_EQ(zc::powerHeuristic(0, 1e-13f), 0.0f);
    // Positional lights compare in area measure: pdf 2 at cosine 0.5 and distance 2 is 0.25.
    EXPECT_FLOAT_EQ(zc::emissionMisWeight(2, 0.25f, true, 0.5f, 4), 0.5f);
}

TEST(PathMath, ContinuationKindsAndLobes)
{
    struct Case {
        uint32_t kind;
        float s;
        bool transmission;
        float u;
        uint32_t next;
    } const cases[] = {
        {0, 1.0f, false, 0.5f, 2},
        {0, 1.0f, true, 0.5f, 3},
        {2, -1.0f, false, 0.5f, 2},
        {1, 1.0f, false, 0.0f, 1},
        {0, 0.73f, false, 0.0f, 1},
        {0, 0.995f, true, 0.99f, 3},
        {3, 0.9f, false, 0.5f, 2},
        {3, 0.9f, false, 0.7f, 1},
        {0, -0.8f, false, 0.1f, 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(zc::continuationKind(c.kind, c.s, c.transmission, c.u), c.next)
            << c.kind << " " << c.s << " " << c.u;

    EXPECT_NEAR(zc::mirroredLobeFactor(0.7f), 0.5f, 1e-6f);
    EXPECT_EQ(zc::mirroredLobeFactor(0.9f), 1.0f);

    float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    zc::keepHeroWavelength(v, 3);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(v[k], k == 3 ? 32.0f : 0.0f);
    EXPECT_FALSE(zc::disperses(1e-10f, 0.0f));
    EXPECT_TRUE(zc::disperses(1.0f, 0.999f));
    EXPECT_TRUE(zc::disperses(0.5f, 0.4f));
    EXPECT_FALSE(zc::disperses(0.5f, 0.6f));

    EXPECT_FLOAT_EQ(zc::shadowTerminatorFactor(0.5f, 1.0f, 0.4f), 1.0f);
    EXPECT_FLOAT_EQ(zc::shadowTerminatorFactor(0.2f, 1.0f, 0.4f), 0.625f);
    EXPECT_FLOAT_EQ(zc::shadowTerminatorFactor(0.2f, 0.0f, 0.4f), 1.0f);
}

TEST(PathMath, SchlickPhaseIsNormalisedOverTheSphere)
{
    for (float g : {-0.7f, -0.2f, 0.0f, 0.3f, 0.8f}) {
        // Integral over the sphere: 2 pi times the integral over the cosine (midpoint rule).
        int const n = 200000;
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += zc::schlickPhaseValue(g, float(-1.0 + (i + 0.5) * 2.0 / n));
        EXPECT_NEAR(sum * 2.0 / n * 2.0 * hv::math::kPi, 1.0, 2e-3) << g;
    }
    EXPECT_FLOAT_EQ(zc::schlickPhaseValue(0.0f, 0.3f), 0.07957747f);
}

TEST(PathMath, MediaAlongTheRay)
{
    float sigma[8], uniform[8];
    for (int k = 0; k < 8; ++k) {
        sigma[k] = 1.0f;
        uniform[k] = 0.125f;
    }
    // An absorbing medium: every weight times e^-2 after a distance of 2.
    float w[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    ASSERT_TRUE(zc::crossMedium(w, sigma, uniform, 2.0f, false, false));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(w[k], (k < 4 ? 1 : 2) * std::exp(-2.0), 1e-6 * w[k]) << k;

    // Scattering with one coefficient: T / p is 1 (the passage is weighted by its own chance).
    float s[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(zc::crossMedium(s, sigma, uniform, 3.0f, true, false));
    for (float v : s) EXPECT_NEAR(v, 1.0f, 1e-6f);
    // Nothing passes a dense medium: the path ends.
    float dense[8];
    for (float& v : dense) v = 1000.0f;
    EXPECT_FALSE(zc::crossMedium(s, dense, uniform, 10.0f, true, false));

    // The scattering distance a drawn with density sigma e^(-sigma a): the weight sigma T / p is 1
    // for one coefficient, and for two it averages out to the transmittance-free throughput
    // (the expectation over a of sigma_k T_k / p times p is the integral of sigma_k T_k, which is 1).
    float two[8];
    for (int k = 0; k < 8; ++k) two[k] = k < 4 ? 0.5f : 2.0f;
    double sum[8] = {};
    int const n = 400000;
    double const da = 40.0 / n;
    for (int i = 0; i < n; ++i) {
        float const a = float((i + 0.5) * da);
        float th[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        float t[8];
        zc::transmittance8(two, a, t);
        double p = 0;
        for (int k = 0; k < 8; ++k) p += 0.125 * two[k] * t[k];
        if (!zc::scatterInMedium(th, two, uniform, a)) continue;
        for (int k = 0; k < 8; ++k) sum[k] += th[k] * p * da;
    }
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(sum[k], 1.0, 2e-3) << k;

    EXPECT_FLOAT_EQ(zc::causticBoundAfterScatter(2.0f, 0.3f), 0.7f);
    EXPECT_FLOAT_EQ(zc::causticBoundAfterScatter(0.25f, -1.0f), 0.25f);
    EXPECT_FLOAT_EQ(zc::causticBoundAfterScatter(0.5f, 0.2f), 1.0f - 0.2f * 0.75f);
    EXPECT_FLOAT_EQ(zc::causticBoundAfterScatter(0.5f, 0.9f), 1.0f - 0.99f * 0.5f);
}

TEST(PathMath, AFreeFlightStaysPendingAcrossPassThroughs)
{
    // A sampled flight of 2 through surfaces the ray passes: each takes off what the ray travelled,
    // a remainder of exactly 1 included, until a surface lies beyond what is left.
    struct Pass {
        float travelled, far, stored;
    };
    Pass const passes[] = {
        {1.0f, 1.0f, -1.0f},
        {0.25f, 0.75f, -0.75f},
        {5.0f, zc::kSmallestNormal, -zc::kSmallestNormal},
    };
    float flight = 2.0f;
    for (Pass const& p : passes) {
        EXPECT_EQ(zc::passThroughFar(flight, p.travelled), p.far) << p.travelled;
        EXPECT_EQ(flight, p.stored) << p.travelled;
    }
    // With none pending the ray runs to 1e24 and none stays pending.
    float none = zc::kNoFreeFlight;
    EXPECT_EQ(zc::passThroughFar(none, 3.0f), 1.0e24f);
    EXPECT_EQ(none, zc::kNoFreeFlight);
}
