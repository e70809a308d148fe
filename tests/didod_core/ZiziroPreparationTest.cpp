// Incremental preparation: what a second preparation rebuilds, seen through the buffers' addresses.
#include <gtest/gtest.h>

#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;

namespace {

struct Addresses {
    void const* luminance;
    void const* accumulation;
    void const* picture;
    void const* firstPass;
    void const* threads;
    void const* lights;

    explicit Addresses(Solver const& s)
        : luminance(s.illuminanceImages[0].data),
          accumulation(s.accumulation.data),
          picture(s.renderImage.picture.data),
          firstPass(s.passes.all.size ? s.passes.all[0] : nullptr),
          threads(s.renderThreadPool.threads.data),
          lights(s.liveLightImages.data)
    { }
};

} // namespace

TEST(ZiziroPreparation, RebuildsOnlyWhatChanged)
{
    runWithWatchdog(120, [] {
        Engine e;
        e.extraPass("zPass", "depth");
        ZiziroCpuDummy& a = e.create();
        a.init(&e.world.render);
        Solver& s = *a.solver;
        s.scene = &e.world.render;
        s.renderCamera = e.world.render.camera;
        hv::didod::Camera& camera = *e.world.render.camera;
        s.applySettings();
        ASSERT_TRUE(s.prepare());
        EXPECT_EQ(s.illuminanceImages[7].size(), (hv::didod::uint2 {32, 32}));
        EXPECT_EQ(s.cellIlluminance.size(), (hv::didod::uint2 {64, 64}));
        EXPECT_EQ(s.renderThreadPool.numMaxThreads(), 2u);
        EXPECT_EQ(s.tiledPixelCount, 32u * 32u);
        EXPECT_TRUE(s.liveLightImages.empty());

        // The same scene again: nothing is made anew.
        Addresses const first(s);
        ASSERT_TRUE(s.prepare());
        Addresses const same(s);
        EXPECT_EQ(same.luminance, first.luminance);
        EXPECT_EQ(same.accumulation, first.accumulation);
        EXPECT_EQ(same.picture, first.picture);
        EXPECT_EQ(same.firstPass, first.firstPass);
        EXPECT_EQ(same.threads, first.threads);

        // The region alone: no image is resized, the preview levels are rebuilt for the region.
        hv::didod::Vector2d<int32_t, true> const levels = s.previewLevels;
        camera.sensor.region = {8, 4, 10, 12};
        ASSERT_TRUE(s.prepare());
        Addresses const region(s);
        EXPECT_EQ(region.luminance, first.luminance);
        EXPECT_EQ(region.threads, first.threads);
        EXPECT_EQ(s.regionEndX, 18u);
        EXPECT_EQ(s.regionHeight, 12u);
        bool rebuilt = false;
        for (uint64_t i = 0; i < levels.elementCount(); ++i)
            rebuilt = rebuilt || levels.data[i] != s.previewLevels.data[i];
        EXPECT_TRUE(rebuilt);

        // Live lights from 0 to 3: three cleared records with their multipliers; then back to 0.
        e.world.render.lights.liveLightGroupCount = 3;
        ASSERT_TRUE(s.prepare());
        ASSERT_EQ(s.liveLightImages.size, 3u);
        for (LiveLightImages const& l : s.liveLightImages) {
            EXPECT_EQ(l.luminance.size(), (hv::didod::uint2 {64, 64}));
            EXPECT_EQ(l.color.dims(), (hv::didod::uint2 {32, 32}));
            EXPECT_EQ(l.luminance.data[100], 0.0f);
            EXPECT_EQ(l.multiplier, 1.0f);
        }
        e.world.render.lights.liveLightGroupCount = 0;
        ASSERT_TRUE(s.prepare());
        EXPECT_TRUE(s.liveLightImages.empty());

        // Another extra pass recreates the passes and keeps every image.
        e.extraPass("zPass", "depth2");
        ASSERT_TRUE(s.prepare());
        Addresses const renamed(s);
        EXPECT_EQ(s.passes.all.size, 2u);
        EXPECT_EQ(renamed.luminance, first.luminance);

        // Another width: every image-sized buffer and the threads' width constants.
        camera.sensor.resolution = {40, 32};
        camera.sensor.region = {0, 0, 40, 32};
        ASSERT_TRUE(s.prepare());
        EXPECT_EQ(s.illuminanceImages[0].size(), (hv::didod::uint2 {40, 32}));
        EXPECT_EQ(s.cellIlluminance.size(), (hv::didod::uint2 {80, 64}));
        EXPECT_EQ(s.accumulation.dims(), (hv::didod::uint2 {40, 32}));
        EXPECT_EQ(s.renderImage.sampleCounts.dims(), (hv::didod::uint2 {40, 32}));
        EXPECT_EQ(s.renderThreadPool.threads[0].width.divisor, 40u);
        EXPECT_EQ(s.renderThreadPool.threads.data, first.threads);

        // Another thread count restarts the pool.
        a.threadCount = 3;
        ASSERT_TRUE(s.prepare());
        EXPECT_EQ(s.renderThreadPool.numMaxThreads(), 3u);
        for (uint32_t j = 0; j < 3; ++j) {
            EXPECT_EQ(s.renderThreadPool.threads[j].solver, &s);
            EXPECT_NE(s.renderThreadPool.threads[j].pathSlots, nullptr);
        }
    });
}

// A render that is not interactive navigates once: it gives its preview lists back when production
// starts, and the next preparation builds them again, equal to a build for the camera. An interactive
// render, which navigates again at every change, keeps them.
TEST(ZiziroPreparation, ARenderThatIsNotInteractiveGivesItsPreviewListsBackAfterNavigating)
{
    runWithWatchdog(120, [] {
        for (bool interactive : {false, true}) {
            SCOPED_TRACE(interactive ? "interactive" : "not interactive");
            Engine e;
            ZiziroCpuDummy& a = e.create(interactive);
            e.start();
            ASSERT_TRUE(e.wait());
            Solver& s = *a.solver;
            for (uint32_t L = 0; L < kLinkedPreviewLevels; ++L)
                EXPECT_EQ(s.phaseTracker.previewOrders[L].empty(), !interactive) << L;
            ASSERT_TRUE(s.prepare());

            hv::didod::Camera const& camera = *e.world.render.camera;
            hv::didod::uint2 const size = camera.sensor.resolution;
            hv::didod::uint4 const r = camera.sensor.region;
            hv::didod::Vector<int32_t> levels(uint64_t(size.x) * size.y);
            PreviewOrder expected[kPreviewLevels];
            ASSERT_TRUE(buildPreviewOrder(levels, expected, size, {r.x, r.y}, {r.z, r.w}));
            ASSERT_EQ(s.previewLevels.elementCount(), levels.size);
            for (uint64_t p = 0; p < levels.size; ++p) ASSERT_EQ(s.previewLevels.data[p], levels[p]) << p;
            for (uint32_t L = 0; L < kPreviewLevels; ++L) {
                PreviewOrder const& o = s.phaseTracker.previewOrders[L];
                ASSERT_EQ(o.entries.size, expected[L].entries.size) << L;
                ASSERT_EQ(o.used, expected[L].used) << L;
                for (uint32_t i = 0; i < o.used; ++i) {
                    ASSERT_EQ(o.entries[i].first, expected[L].entries[i].first) << L << " " << i;
                    ASSERT_EQ(o.entries[i].second, expected[L].entries[i].second) << L << " " << i;
                }
            }
        }
    });
}
