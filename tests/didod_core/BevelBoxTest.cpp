// The bevelled box against its signed distance (sphere tracing), the closed-form area, a chi-square
// test of its area sampling over the 26 elements, and the texture layout's fixed points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "didod/core/surfaces/BevelBoxLayout.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/numerics/Gaussian2d.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

// Signed distance of the rounded box of half sizes h and radius r.
double roundedBoxDistance(double3 p, double3 h, double r)
{
    const double qx = std::fabs(p.x) - (h.x - r), qy = std::fabs(p.y) - (h.y - r),
                 qz = std::fabs(p.z) - (h.z - r);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0), oz = std::max(qz, 0.0);
    return std::sqrt(ox * ox + oy * oy + oz * oz) + std::min(std::max({qx, qy, qz}), 0.0) - r;
}

// Sphere tracing from outside; false when the ray leaves without reaching the surface.
bool traceDistance(const Ray& ray, double3 h, double r, double& t)
{
    const double len = length(ray.direction);
    t = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const double d = roundedBoxDistance(ray.origin + ray.direction * t, h, r);
        if (d < 1e-9) return true;
        t += d / len;
        if (t > 100.0) return false;
    }
    return false;
}

double uniform(Rng& rng) { return rng.next() * 2.3283064365386963e-10; }

} // namespace

TEST(BevelBox, HitsMatchSphereTracingOfTheDistance)
{
    struct Case {
        float x, y, z, r;
    };
    for (const Case c :
        {Case {1, 1, 1, 0.1f}, Case {2, 1, 0.5f, 0.2f}, Case {1, 2, 3, 0.0f}, Case {2, 2, 2, 1}}) {
        BevelBox box;
        box.setup(false, 0, c.x, c.y, c.z, c.r);
        const double3 h {c.x / 2.0, c.y / 2.0, c.z / 2.0};
        Rng rng {0xea1b84321029ee21ull, 0xb47c73972972b7b7ull};
        int hits = 0;
        for (int i = 0; i < 4000; ++i) {
            // From a sphere of radius 4 towards a point inside the box's bounds.
            const double z = 2 * uniform(rng) - 1, phi = 2 * hv::math::kPi * uniform(rng),
                         rho = std::sqrt(1 - z * z);
            const double3 o {4 * rho * std::cos(phi), 4 * rho * std::sin(phi), 4 * z};
            const double3 target {(2 * uniform(rng) - 1) * h.x * 1.1, (2 * uniform(rng) - 1) * h.y * 1.1,
                (2 * uniform(rng) - 1) * h.z * 1.1};
            const Ray ray {o, target - o};
            double t = 1e30, tRef = 0;
            float3 n {};
            float2 uv {};
            const int32_t element = box.intersect(t, n, uv, ray, 0.0);
            const bool ref = traceDistance(ray, h, box.radius, tRef);
            ASSERT_EQ(element >= 0, ref) << "case " << c.x << " ray " << i;
            if (!ref) continue;
            ++hits;
            ASSERT_NEAR(t, tRef, 1e-5) << "element " << element;
            ASSERT_LT(element, 26);
            if (element < 6) {
                ASSERT_GE(uv.x, 0.0f);
                ASSERT_LE(uv.x, 1.0f);
            }
            if (element >= 6) {
                // Corners and edges give the distance field's gradient as their normal.
                const double3 p = ray.origin + ray.direction * t;
                const double e = 1e-6;
                const double3 g {roundedBoxDistance(p + double3 {e, 0, 0}, h, box.radius)
                        - roundedBoxDistance(p - double3 {e, 0, 0}, h, box.radius),
                    roundedBoxDistance(p + double3 {0, e, 0}, h, box.radius)
                        - roundedBoxDistance(p - double3 {0, e, 0}, h, box.radius),
                    roundedBoxDistance(p + double3 {0, 0, e}, h, box.radius)
                        - roundedBoxDistance(p - double3 {0, 0, e}, h, box.radius)};
                const double3 gn = g / length(g);
                ASSERT_NEAR(n.x, gn.x, 1e-3);
                ASSERT_NEAR(n.y, gn.y, 1e-3);
                ASSERT_NEAR(n.z, gn.z, 1e-3);
            }
        }
        EXPECT_GT(hits, 1000);
    }
}

TEST(BevelBox, AreaOfTheUnitCube)
{
    BevelBox box;
    box.setup(false, 0, 1, 1, 1, 0.1f);
    double areas[kBevelBoxElements];
    ASSERT_TRUE(bevelBoxElementAreas(box, 1.0, areas));
    double total = 0;
    for (double a : areas) total += a;
    const double r = box.radius; // 0.1 in single precision
    const double expected = 6 * (1 - 2 * r) * (1 - 2 * r) + 4 * hv::math::kPi * r * r
        + 12 * (hv::math::kPi / 2) * r * (1 - 2 * r);
    EXPECT_NEAR(total, expected, 1e-9);
    EXPECT_NEAR(total, 5.4736, 1e-4);
    EXPECT_FALSE(bevelBoxElementAreas(box, 0.0, areas));
    EXPECT_EQ(areas[0], 0.0);

    // Through the surface: 26 areas in the light record, scaled by the instance's mean scale.
    BevelBoxSurface surface;
    surface.setup(false, 0, 1, 1, 1, 0.1f);
    EmitterRecord record;
    Instance instance;
    const double m[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    instance.setTransform(m, true);
    instance.lightRecord = &record;
    surface.computeAreas(instance);
    ASSERT_EQ(record.elementValues.size, kBevelBoxElements);
    EXPECT_NEAR(record.lightShape.totalArea, 4 * expected, 1e-4);
    EmitterSample sample;
    ASSERT_TRUE(surface.samplePoint(sample, instance, 0.5f, {0.5f, 0.5f}));
    EXPECT_NEAR(sample.pdf, 1 / (4 * expected), 1e-6);
    instance.meanScale = 0.0f;
    surface.computeAreas(instance);
    EXPECT_EQ(record.elementValues.size, 0u);
    EXPECT_EQ(record.lightShape.inverseTotalArea, 0.0f);
    EXPECT_FALSE(surface.samplePoint(sample, instance, 0.5f, {0.5f, 0.5f}));
}

// Samples lie on the surface with the distance field's normal and fall on the 26 elements in
// proportion to their areas.
TEST(BevelBox, SamplesAreUniformByArea)
{
    BevelBox box;
    box.setup(false, 0, 2, 1, 0.6f, 0.2f);
    double areas[kBevelBoxElements];
    bevelBoxElementAreas(box, 1.0, areas);
    double total = 0;
    for (double a : areas) total += a;
    std::vector<double> counts(kBevelBoxElements, 0.0), probs(kBevelBoxElements);
    for (uint32_t k = 0; k < kBevelBoxElements; ++k) probs[k] = areas[k] / total;
    const double3 h {1.0, 0.5, 0.3};
    Rng rng {0x853c49e6748fea9bull, 0xb47c73972972b7b7ull};
    for (int i = 0; i < 100000; ++i) {
        double3 p;
        float3 n;
        uint32_t element = 99;
        ASSERT_TRUE(bevelBoxSampleLocal(
            box, p, n, element, float(uniform(rng)), {float(uniform(rng)), float(uniform(rng))}));
        ASSERT_LT(element, kBevelBoxElements);
        ASSERT_NEAR(roundedBoxDistance(p, h, box.radius), 0.0, 1e-6);
        const double3 q = p + double3 {n.x, n.y, n.z} * 1e-3;
        ASSERT_NEAR(roundedBoxDistance(q, h, box.radius), 1e-3, 1e-5) << "normal of element " << element;
        counts[element] += 1;
    }
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-3);
}

TEST(BevelBox, FaceCentresAndFlatFractions)
{
    BevelBox box;
    box.setup(false, 0, 1, 2, 3, 0.25f);
    EXPECT_FLOAT_EQ(box.flat.x, 0.5f);
    EXPECT_FLOAT_EQ(box.flat.y, 0.75f);
    const double3 axes[6] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        const double3 a = axes[f];
        const Ray ray {a * 10.0, a * -1.0};
        double t = 1e30;
        float3 n {};
        float2 uv {};
        ASSERT_EQ(box.intersect(t, n, uv, ray, 0.0), f);
        EXPECT_NEAR(uv.x, 0.5f, 1e-6);
        EXPECT_NEAR(uv.y, 0.5f, 1e-6);
        const float2 tex = bevelBoxTextureUv(box, f, uv);
        EXPECT_NEAR(tex.x, 0.5f, 1e-6);
        EXPECT_NEAR(tex.y, 0.5f, 1e-6);
        const float3 en = bevelBoxElementNormal(box, f, {});
        EXPECT_EQ(en.x, float(a.x));
        EXPECT_EQ(en.z, float(a.z));
    }
    // Radius 0: six faces whose (u, v) cover the whole square.
    box.setup(false, 0, 1, 1, 1, 0.0f);
    EXPECT_EQ(box.flat.x, 1.0f);
    const float2 corner = bevelBoxTextureUv(box, 0, {0.0f, 1.0f});
    EXPECT_EQ(corner.x, 0.0f);
    EXPECT_EQ(corner.y, 1.0f);
}

// On an edge quarter's diagonal both halves reach the border of their face squares with one value.
TEST(BevelBox, EdgeHalvesMeetOnTheDiagonal)
{
    BevelBox box;
    box.setup(false, 0, 1.5f, 1.2f, 1, 0.2f);
    // The diagonal's v (x and y edges) or u (z edges) of each edge quarter, in record order.
    const float diag[12] = {
        -0.375f, 0.375f, -0.125f, 0.125f, -0.125f, 0.125f, -0.375f, 0.375f, -0.375f, -0.125f, 0.125f, 0.375f};
    const float d = 1e-4f;
    for (uint32_t e = 0; e < 12; ++e) {
        const bool zEdge = e >= 8;
        for (float w : {0.3f, 0.5f, 0.8f}) {
            const float2 a
                = bevelBoxTextureUv(box, 14 + e, zEdge ? float2 {diag[e] - d, w} : float2 {w, diag[e] - d});
            const float2 b
                = bevelBoxTextureUv(box, 14 + e, zEdge ? float2 {diag[e] + d, w} : float2 {w, diag[e] + d});
            // In each half one coordinate sits on the face square's border, the other runs along
            // the edge: the two halves give it equal or mirrored.
            auto border = [](float c) { return std::min(std::fabs(c), std::fabs(1 - c)); };
            const bool aAcrossX = border(a.x) < border(a.y), bAcrossX = border(b.x) < border(b.y);
            const float acrossA = aAcrossX ? a.x : a.y, alongA = aAcrossX ? a.y : a.x;
            const float acrossB = bAcrossX ? b.x : b.y, alongB = bAcrossX ? b.y : b.x;
            EXPECT_LT(border(acrossA), 2e-3f) << "edge " << 14 + e;
            EXPECT_LT(border(acrossB), 2e-3f) << "edge " << 14 + e;
            const bool sameOrMirrored
                = std::fabs(alongA - alongB) < 1e-3f || std::fabs(alongA + alongB - 1) < 1e-3f;
            EXPECT_TRUE(sameOrMirrored) << "edge " << 14 + e << ": " << alongA << " " << alongB;
            EXPECT_GT(border(alongA), 0.05f) << "edge " << 14 + e;
        }
    }
}

TEST(BevelBox, ShapesOfTheSetUp)
{
    BevelBox box;
    // Relative radius 1 on a cube of side 2: a sphere of radius 1 made of octants.
    box.setup(true, 0, 2, 2, 2, 1.0f);
    EXPECT_FLOAT_EQ(box.radius, 1.0f);
    EXPECT_EQ(box.flat.x, 0.0f);
    double t = 1e30;
    float3 n {};
    float2 uv {};
    const Ray diagonal {{3, 3, 3}, {-1, -1, -1}};
    const int32_t element = box.intersect(t, n, uv, diagonal, 0.0);
    EXPECT_EQ(element, 6 + 2); // corner 3 (+x, +y, +z)
    EXPECT_NEAR(t, 3 - 1 / std::sqrt(3.0), 1e-6);

    // A zero side: only that face exists.
    box.setup(false, 0, 1, 0, 1, 0.1f);
    EXPECT_EQ(box.shapeKind, 0);
    t = 1e30;
    EXPECT_EQ(box.intersect(t, n, uv, Ray {{0, -5, 0}, {0, 1, 0}}, 0.0), 0);
    t = 1e30;
    EXPECT_EQ(box.intersect(t, n, uv, Ray {{5, 0, 0}, {-1, 0, 0}}, 0.0), -1);

    // Top mode 1 leaves a hole where the top face was; mode 2 also removes the top rounding.
    const Ray down {{0, 0, 5}, {0, 0, -1}}, downCorner {{0.47, 0.47, 5}, {0, 0, -1}};
    box.setup(false, 1, 1, 1, 1, 0.1f);
    t = 1e30;
    EXPECT_EQ(box.intersect(t, n, uv, down, 0.0), 4);
    t = 1e30;
    EXPECT_EQ(box.intersect(t, n, uv, downCorner, 0.0), 6 + 2);
    box.setup(false, 2, 1, 1, 1, 0.1f);
    t = 1e30;
    EXPECT_EQ(box.intersect(t, n, uv, downCorner, 0.0), 6 + 6); // the bottom corner below it
    const Ray downEdge {{0, -0.47, 5}, {0, 0, -1}};
    t = 1e30;
    EXPECT_EQ(box.intersect(t, n, uv, downEdge, 0.0), 15); // the bottom x edge at (-y, -z)
}

TEST(BevelBox, EdgeHitPointLiesOnTheCylinder)
{
    BevelBox box;
    box.setup(false, 0, 1, 1, 1, 0.1f);
    const Ray ray {{0.1, -2, 2}, {0, 1, -1}};
    double t = 1e30;
    float3 n {};
    float2 uv {};
    const int32_t element = box.intersect(t, n, uv, ray, 0.0);
    ASSERT_EQ(element, 14); // x edge at (-y, +z)
    RayHit hit;
    hit.t = t;
    hit.Ng = n;
    hit.u = uv.x;
    hit.v = uv.y;
    hit.element = uint32_t(element);
    double3 p;
    ASSERT_TRUE(bevelBoxEdgeHitPoint(box, p, hit));
    const double3 q = ray.origin + ray.direction * t;
    EXPECT_NEAR(p.x, q.x, 1e-6);
    EXPECT_NEAR(p.y, q.y, 1e-6);
    EXPECT_NEAR(p.z, q.z, 1e-6);
    hit.element = 3;
    EXPECT_FALSE(bevelBoxEdgeHitPoint(box, p, hit));
}
