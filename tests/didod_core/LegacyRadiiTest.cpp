// The legacy radius preprocessing: camera trees traced per pixel give the gather radius from the
// distance of the first rough surface, and the tiles their largest first-hit distance.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/solvers/legacy/RadiusPreprocess.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "tests/didod_core/LegacyPathKit.h"

using namespace legacykit;

namespace {

// A material of one lobe of the given roughness measure that scatters back along the shading
// normal.
LobeMaterial* backScatterer(World& w, float smoothness)
{
    auto* m = w.material(new LobeMaterial());
    m->lobe.direction = {0.0, 0.0, 1.0};
    m->lobe.pdf = m->lobe.pdfReverse = 1.0;
    std::fill(m->lobe.weight, m->lobe.weight + 8, 1.0f);
    std::fill(m->lobe.weightReverse, m->lobe.weightReverse + 8, 1.0f);
    m->lobe.smoothness = smoothness;
    m->roughness = 1.0f - smoothness; // the material's roughness runs the other way
    return m;
}

LobeMaterial* roughMaterial(World& w) { return backScatterer(w, 0.2f); }

struct RadiusRig {
    explicit RadiusRig(World& w)
    {
        EXPECT_TRUE(thread.allocateBuffers());
        radii.allocate({4, 3});
        radii.fill(0.0f);
        p.paths = w.paths();
        p.paths.wavelengths = &wl;
        p.camera = &camera;
        p.radii = &radii;
        p.region = {0, 0, 4, 3};
        p.resolution = {100, 100};
    }
    ~RadiusRig()
    {
        thread.cameraPath.release();
        thread.lightPath.release();
    }
    TikiThread thread;
    TestCamera camera;
    ImageFloat radii;
    SpectralConversion::VectorizedData::Sample wl {};
    RadiusPreprocess p;
};

} // namespace

TEST(LegacyRadii, RoughSurfaceSkyAndExhaustedBudget)
{
    // The camera at the centre of a rough sphere of radius 3: every first hit lies 3 away.
    World w;
    w.sphere({0, 0, 0}, 3.0f, roughMaterial(w));
    w.build();
    RadiusRig rig(w);
    const float factor = std::atan(std::atan(0.5f * std::max(1.0f / 100.0f, 2.0f / 100.0f) / 0.042f)) * 7.5f;
    EXPECT_FLOAT_EQ(radiusPerDistance(rig.camera, rig.p.resolution), factor);
    TikiGuiding guiding;
    guiding.setup({100, 100}, Vector<EmitterRecord>(), false, false, true, false);
    ASSERT_EQ(guiding.flags, uint32_t(TikiGuiding::kTilesAdaptive));
    rig.p.guiding = &guiding;
    // Rows 0..2 of the 4 x 3 region.
    preprocessRadiiRows(rig.p, rig.thread, 0, 2);
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const float r = rig.radii.at(x, y);
            if (r != 0.0f) {
                ++lit;
                EXPECT_NEAR(r, 3.0f * factor, 1e-5f * factor) << x << "," << y;
            }
        }
    EXPECT_GT(lit, 6u); // the others ended at the first vertex (survival)
    // The tiles the first hits project to hold their distance.
    float largest = 0.0f;
    for (const LightTile& t : guiding.tiles) largest = std::max(largest, t.maxValue);
    EXPECT_NEAR(largest, 3.0f, 1e-4f);

    // An exhausted bounce budget ends every pixel's trace at its first rough bounce.
    rig.radii.fill(0.0f);
    rig.p.bouncesDiffuse = 0.0f;
    preprocessRadiiRows(rig.p, rig.thread, 0, 2);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(rig.radii.at(x, y), 0.0f);
}

TEST(LegacyRadii, SkyGivesZero)
{
    World w;
    w.sphere({0, 0, -50}, 1.0f, roughMaterial(w)); // behind the camera
    w.build();
    RadiusRig rig(w);
    preprocessRadiiRows(rig.p, rig.thread, 0, 2);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(rig.radii.at(x, y), 0.0f);
    // Rows outside the order do nothing.
    rig.radii.fill(-1.0f);
    preprocessRadiiRows(rig.p, rig.thread, 2, 1);
    EXPECT_EQ(rig.radii.at(0, 0), -1.0f);
}

TEST(LegacyRadii, MirrorBeforeAWall)
{
    // A glossy sphere ahead of the camera inside a rough shell of radius 20 centred on it: a wall
    // point lies 20 away, a mirror point nearer.
    for (bool scattersThrough : {false, true}) {
        World w;
        LobeMaterial* mirror = backScatterer(w, 0.9f);
        mirror->sides.transmits = scattersThrough;
        w.sphere({0, 0, 8}, 7.5f, mirror); // every ray of pixel (0, 0) meets it first
        w.sphere({0, 0, 0}, 20.0f, roughMaterial(w));
        w.build();
        RadiusRig rig(w);
        rig.radii.allocate({1, 1});
        rig.p.region = {0, 0, 1, 1};
        const float factor = radiusPerDistance(rig.camera, rig.p.resolution);
        uint32_t wall = 0, nearer = 0;
        for (int i = 0; i < 60; ++i) {
            rig.radii.fill(0.0f);
            preprocessRadiiRows(rig.p, rig.thread, 0, 0);
            const float d = rig.radii.at(0, 0) / factor;
            if (std::fabs(d - 20.0f) < 1e-3f)
                ++wall;
            else if (d > 0.0f)
                ++nearer;
            ASSERT_LT(d, 20.0f + 1e-3f);
        }
        // Without the flag the walk passes the reflection and takes the wall's distance (straight
        // from the camera); with it the walk stops at the mirror.
        if (scattersThrough) {
            EXPECT_EQ(wall, 0u);
            EXPECT_GT(nearer, 0u);
        } else {
            EXPECT_GT(wall, 0u);
        }
    }
}
