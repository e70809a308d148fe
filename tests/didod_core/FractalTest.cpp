// The fractal surface's two models: the Mandelbrot height field against points known to lie in the
// set and the height function itself, and the Julia set's sphere tracing against its distance
// estimate.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/surfaces/FractalSurface.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

using namespace hv::didod;

TEST(Fractal, MandelbrotDistance)
{
    Fractal f;
    uint32_t count = 0;
    // Inside the set: every iteration runs and the estimate is not positive, so the height is 0.
    const float inside = f.mandelbrotDistance(count, -0.5f, 0.0f);
    EXPECT_EQ(count, f.iterations);
    EXPECT_LE(inside, 0.0f);
    EXPECT_EQ(f.height(-0.5f, 0.0f), 0.0f);
    // Outside: the orbit escapes within a few iterations and the estimate is positive.
    EXPECT_LT(f.mandelbrotDistance(count, 0.9f, 1.2f), 3.0f);
    EXPECT_LT(count, 5u);
    EXPECT_NEAR(f.heightFromDistance(2.0f), 0.25f, 1e-7f);
    EXPECT_NEAR(f.heightFromDistance(0.5f), 0.25f * std::pow(0.5f, 0.3f), 1e-7f);
}

TEST(Fractal, HeightFieldRays)
{
    Fractal f;
    float t = -1;
    float3 n {};
    float2 uv {1, 1};
    // Straight down onto a point of the set: height 0, normal +z.
    ASSERT_TRUE(f.intersectHeightField(t, n, uv, {-0.5f, 0.0f, 1.0f}, {0, 0, -1}));
    EXPECT_NEAR(t, 1.0f, 2e-3f);
    EXPECT_NEAR(n.z, 1.0f, 1e-6f);
    EXPECT_EQ(uv.x, 0.0f);
    // Down onto a point outside the set: the hit lies on the height function.
    ASSERT_TRUE(f.intersectHeightField(t, n, uv, {0.6f, 0.9f, 1.0f}, {0, 0, -1}));
    EXPECT_NEAR(1.0f - t, f.height(0.6f, 0.9f), 3e-3f);
    EXPECT_GT(n.z, 0.0f);
    // Starting below the surface, and passing above the box.
    EXPECT_FALSE(f.intersectHeightField(t, n, uv, {0.6f, 0.9f, 0.0f}, {0.01f, 0, -1}));
    EXPECT_FALSE(f.intersectHeightField(t, n, uv, {-3.0f, 0.0f, 0.3f}, {1, 0, 0}));
}

TEST(Fractal, JuliaSetMarch)
{
    FractalSurface f;
    hv::didod_sdk::Scene scene = coreonly::coreScene();
    hv::didod_sdk::Node node = scene.createNode(hv::String("fractal"), hv::String("f"), hv::String(""));
    EXPECT_TRUE(f.update(node));
    EXPECT_EQ(f.mode, 1u);
    EXPECT_EQ(f.kernelBounds[0], -2.0f);
    EXPECT_EQ(f.kernelBounds[5], 2.0f);
    EXPECT_EQ(f.localBounds[2], -2.0f);
    EXPECT_EQ(f.localBounds[3], 2.0f);
    node.setDirty(false);
    f.valid = false;
    EXPECT_FALSE(f.update(node)); // the same node, unchanged: the valid flag
    float t = 0;
    float3 n {};
    // Towards the centre: a hit where the distance estimate vanishes.
    const float3 o {0.0f, 0.0f, 3.0f}, d {0.0f, 0.0f, -1.0f};
    ASSERT_TRUE(f.julia.intersect(t, n, o, d));
    const float3 p = o + d * t;
    EXPECT_LT(f.julia.distance(p), 1e-4f);
    EXPECT_GT(f.julia.distance(o + d * (t - 0.05f)), 0.0f);
    EXPECT_NEAR(length(n), 1.0f, 1e-5f);
    // Away from the set: no hit.
    EXPECT_FALSE(f.julia.intersect(t, n, o, {0.0f, 0.0f, 1.0f}));
    // The cut plane y = 0: rays from y > 0 start marching on the plane.
    f.julia.cutEnabled = true;
    const float3 above {0.0f, 3.0f, 0.0f}, down {0.0f, -1.0f, 0.0f};
    ASSERT_TRUE(f.julia.intersect(t, n, above, down));
    EXPECT_LE((above + down * t).y, 1e-4f);
    EXPECT_LE(f.julia.distance(above + down * t), 1e-4f);
}
