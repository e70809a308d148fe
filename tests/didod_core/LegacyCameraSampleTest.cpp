// The start of a legacy camera sample: the tree reset and the camera root with its inverse weight.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "didod/core/solvers/legacy/CameraSample.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "tests/didod_core/LegacyPathKit.h"

using namespace legacykit;

TEST(LegacyCameraSample, InverseWeightsPerChannel)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Channel 2's product is below the smallest normal float, channel 3's exactly at it, channel 4's
    // zero, channel 5's infinite.
    const float throughput[8] = {2.0f, 0.5f, 1e-30f, 1.17549435e-38f, 0.0f, inf, 1.0f, 4.0f};
    const float aperture[8] = {1.0f, 2.0f, 1e-10f, 1.0f, 1.0f, 1.0f, 0.25f, 1.0f};
    float out[8];
    inverseCameraWeights(out, throughput, aperture, 0.5f);
    const float expected[8] = {1.0013256f, 2.0026512f, 0.0f, 0.0f, 0.0f, 0.0f, 8.0106048f, 0.5006628f};
    for (int i = 0; i < 8; ++i)
        if (i == 3)
            EXPECT_EQ(out[i], 0.0f) << i; // the product 0.5 x least normal is below it
        else
            EXPECT_NEAR(out[i], expected[i], 1e-6f * std::fabs(expected[i])) << i;
    inverseCameraWeights(out, throughput, aperture, 1.0f);
    EXPECT_NEAR(out[3], 1.0013256f / 1.17549435e-38f, 1e32f);
}

TEST(LegacyCameraSample, ResetLeavesOnlyTheRoot)
{
    TikiThread t;
    ASSERT_TRUE(t.allocateBuffers());
    SubPath& tree = t.cameraPath;
    tree.resetToRoot();
    RayRecord r;
    PathVertex* child = tree.newChild(tree.vertices[0], r);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(tree.pushList());
    tree.lists[0].toggle(3, nullptr);
    tree.lists[0].pendingExit = 2;
    tree.lists[0].appendPending(child);
    ASSERT_NE(tree.takeShadingRecord(16), nullptr);
    tree.firstSampledDepth = 2;

    resetCameraSample(t);
    EXPECT_EQ(tree.vertexCount, 1u);
    EXPECT_EQ(tree.vertices[0].childCount, 0u);
    EXPECT_EQ(tree.listCount, 0u);
    EXPECT_EQ(tree.lists[0].entries.size, 0u);
    EXPECT_EQ(tree.lists[0].pendingExit, -1);
    EXPECT_EQ(tree.lists[0].pendingHead, nullptr);
    EXPECT_EQ(tree.shadingUsed, 0u);
    EXPECT_EQ(tree.firstSampledDepth, kNoSampledDepth);
    t.cameraPath.release();
    t.lightPath.release();
}

TEST(LegacyCameraSample, RootWeightTimesItsInverseIsTheFactor)
{
    struct Case {
        float iso;
        double density;
        float aperture;
        bool ok;
    };
    const Case cases[] = {{100.0f, 1.0, 1.0f, true}, {400.0f, 0.5, 0.5f, true}, {0.0f, 1.0, 1.0f, true},
        {100.0f, 1e-7, 1.0f, false}};
    for (const Case& c : cases) {
        TikiThread t;
        ASSERT_TRUE(t.allocateBuffers());
        TestCamera cam;
        cam.sensor.iso = c.iso;
        cam.density = c.density;
        std::fill(t.apertureWeight, t.apertureWeight + 8, c.aperture);
        resetCameraSample(t);
        t.cameraPath.vertices[0].flags = 0xFFFF;
        RayRecord next;
        SpectralConversion::VectorizedData::Sample wl {};
        const bool ok = setupCameraSampleRoot(t, next, cam, wl, 0, {0.25f, -0.5f}, {0.5, 0.5});
        EXPECT_EQ(ok, c.ok) << c.iso;
        EXPECT_EQ(t.filmPosition.x, 0.25f);
        EXPECT_EQ(t.filmPosition.y, -0.5f);
        if (ok) {
            const PathVertex& root = t.cameraPath.vertices[0];
            EXPECT_EQ(root.flags, 0u);
            EXPECT_EQ(root.kind, PathVertex::kCameraRoot);
            for (int i = 0; i < 8; ++i) {
                const double m = double(root.throughput[i]) * c.aperture * c.iso * 0.01;
                if (c.iso == 0.0f)
                    EXPECT_EQ(t.inverseCameraWeight[i], 0.0f);
                else
                    EXPECT_NEAR(double(t.inverseCameraWeight[i]) * m, 1.0013256, 1e-6) << i;
            }
            EXPECT_GT(std::fabs(next.direction.z), 0.0);
        }
        t.cameraPath.release();
        t.lightPath.release();
    }
}
