// Illuminance merging, live-light recombination, energy convergence and the main loop's formulas,
// checked against values computed in the test.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

using namespace hv::didod::ziziro::cpu;
using hv::String;
using hv::didod::float3;
using hv::didod::uint2;
namespace sdk = hv::didod_sdk;

namespace {

// A solver without adapter whose sample buffers are W x H (subpixels 2W x 2H), and a region pool.
struct Bare {
    std::unique_ptr<Solver> s {new Solver(false, sdk::Node(), sdk::Node())};
    RegionPool pool;

    Bare(uint32_t W, uint32_t H, uint32_t workers = 4)
    {
        pool.start(workers, false);
        for (hv::didod::ImageFloat& image : s->illuminanceImages) {
            image.allocate({W, H});
            image.fill(0.0f);
        }
        s->cellIlluminance.allocate({2 * W, 2 * H});
        s->cellIlluminance.fill(0.0f);
        s->mergedIlluminance.allocate({2 * W, 2 * H});
        s->mergedIlluminance.fill(-1.0f);
        s->renderImage.sampleCounts.allocate({W, H});
        s->renderImage.sampleCounts.fill(0);
        s->accumulation.allocate({W, H});
        s->accumulation.fill({0.0f, 0.0f, 0.0f});
        s->mergedColor.allocate({W, H});
        s->mergedColor.fill({-1.0f, -1.0f, -1.0f});
    }
    void addLights(uint32_t n)
    {
        uint2 const cells = s->cellIlluminance.size();
        ASSERT_TRUE(s->liveLightImages.allocate(n));
        for (LiveLightImages& l : s->liveLightImages) {
            l.luminance.allocate(cells);
            l.color.allocate({cells.x / 2, cells.y / 2});
        }
    }
};

float uniform(hv::PcgRng& rng) { return rng.uniformFloat(); }

// A render scene whose settings hold live-light groups with the given multipliers.
struct LiveLightScene {
    hv::didod::Scene scene;
    explicit LiveLightScene(std::vector<double> multipliers)
    {
        sdk::Scene s = coreonly::coreScene();
        scene.lights.sdkScene = s;
        sdk::Node live = s.createNode(String("liveLights"), String(""), String(""));
        sdk::Input slot = s.settings(true)[String("liveLights")];
        slot = live;
        sdk::Node light = s.createNode(String("mesh"), String("l"), String(""));
        for (double m : multipliers) {
            sdk::Input group = live[String("groups")].appendElement();
            sdk::Input element = group[String("elements")].appendElement();
            element = light;
            group[String("multiplier")].set(m);
        }
    }
};

} // namespace

TEST(ZiziroMerge, SubpixelsMergeToFourTimesTheirSumOverTheSamplesAndEmptyPixelsToZero)
{
    uint32_t const W = 7, H = 5;
    Bare b(W, H, 3);
    hv::PcgRng rng(11, 3);
    for (uint32_t i = 0; i < W * H; ++i) b.s->renderImage.sampleCounts.data[i] = i % 6 == 0 ? 0 : 1 + i % 13;
    for (uint64_t i = 0; i < b.s->cellIlluminance.pixelCount(); ++i)
        b.s->cellIlluminance.data[i] = uniform(rng);
    for (uint32_t i = 0; i < W * H; ++i) b.s->accumulation.data[i] = {float(i), 2.0f * i, 3.0f * i};

    b.s->mergeIlluminances(b.pool); // no snapshot: mergedColor untouched
    EXPECT_EQ(b.s->mergedColor.data[3].x, -1.0f);
    for (uint32_t y = 0; y < 2 * H; ++y)
        for (uint32_t x = 0; x < 2 * W; ++x) {
            uint32_t const n = b.s->renderImage.sampleCounts(x / 2, y / 2);
            float const sum = b.s->cellIlluminance.at(x, y);
            float const want = n == 0 ? 0.0f : sum * (4.0f / float(n));
            ASSERT_FLOAT_EQ(b.s->mergedIlluminance.at(x, y), want) << x << "," << y;
        }
    // The mean of a pixel's four merged subpixels is its summed luminance over its samples.
    uint32_t const px = 3, py = 2, n = b.s->renderImage.sampleCounts(px, py);
    ASSERT_GT(n, 0u);
    double mean = 0.0, total = 0.0;
    for (uint32_t k = 0; k < 4; ++k) {
        mean += b.s->mergedIlluminance.at(2 * px + (k & 1), 2 * py + (k >> 1)) / 4.0;
        total += b.s->cellIlluminance.at(2 * px + (k & 1), 2 * py + (k >> 1));
    }
    EXPECT_NEAR(mean, total / n, 1e-5 * total / n);

    b.s->mergeIlluminances(b.pool, true); // a merge during a cycle copies the colour sums
    for (uint32_t i = 0; i < W * H; ++i) ASSERT_EQ(b.s->mergedColor.data[i].y, 2.0f * i);
}

TEST(ZiziroMerge, LiveLightsWeighTheirImagesByTheirMultipliersAndMissingEntriesByOne)
{
    uint32_t const W = 4, H = 3;
    for (double m : {1.0, 2.0}) {
        Bare b(W, H);
        LiveLightScene live({m}); // one entry for two lights: the second weighs 1
        b.s->scene = &live.scene;
        b.addLights(2);
        b.s->renderImage.sampleCounts.fill(8);
        b.s->renderImage.sampleCounts.data[5] = 0;
        for (uint32_t g = 0; g < 2; ++g) {
            LiveLightImages& l = b.s->liveLightImages[g];
            for (uint64_t i = 0; i < l.luminance.pixelCount(); ++i) l.luminance.data[i] = float(i + 10 * g);
            for (uint32_t i = 0; i < W * H; ++i) l.color.data[i] = {float(g + 1), float(i), 1.0f};
        }
        b.s->mergeIlluminances(b.pool);
        EXPECT_EQ(b.s->liveLightImages[0].multiplier, float(m));
        EXPECT_EQ(b.s->liveLightImages[1].multiplier, 1.0f);
        for (uint32_t y = 0; y < 2 * H; ++y)
            for (uint32_t x = 0; x < 2 * W; ++x) {
                uint32_t const n = b.s->renderImage.sampleCounts(x / 2, y / 2);
                float const c = n == 0 ? 0.0f : 4.0f / float(n);
                uint64_t const i = uint64_t(y) * 2 * W + x;
                float const want = c * float(m) * float(i) + c * 1.0f * float(i + 10);
                ASSERT_FLOAT_EQ(b.s->mergedIlluminance.at(x, y), want) << x << "," << y << " m " << m;
            }
        for (uint32_t i = 0; i < W * H; ++i) {
            float const c = i == 5 ? 0.0f : 0.5f;
            ASSERT_FLOAT_EQ(b.s->mergedColor.data[i].x, c * float(m) * 1.0f + c * 2.0f) << i;
            ASSERT_FLOAT_EQ(b.s->mergedColor.data[i].y, c * float(m) * i + c * i) << i;
        }
    }
}

TEST(ZiziroMerge, NavigationRecombinationWritesChainsAndKeepsPixelsWithoutAHead)
{
    uint32_t const W = 5, H = 4;
    Bare b(W, H, 8);
    b.addLights(2);
    b.s->liveLightImages[0].multiplier = 2.0f;
    b.s->liveLightImages[1].multiplier = 0.5f;
    for (uint32_t i = 0; i < W * H; ++i) {
        b.s->liveLightImages[0].color.data[i] = {float(i), 1.0f, 0.0f};
        b.s->liveLightImages[1].color.data[i] = {2.0f, float(i), 0.0f};
        b.s->accumulation.data[i] = {-7.0f, -7.0f, -7.0f};
    }
    b.s->phaseTracker.phaseIterations = 2;
    PreviewOrder& order = b.s->phaseTracker.previewOrders[2];
    ASSERT_TRUE(order.reset(W * H));
    // Pixel 6 stands for itself and 7, 11, 12; pixel 0 for itself; every other pixel has no head.
    for (uint32_t t : {6u, 7u, 11u, 12u}) order.append(6, t);
    order.append(0, 0);
    b.s->recombineLiveLights(b.pool);
    auto want = [](uint32_t i) { return float3 {2.0f * i + 1.0f, 2.0f + 0.5f * i, 0.0f}; };
    for (uint32_t i = 0; i < W * H; ++i) {
        float3 const expected = i == 0                 ? want(0)
            : (i == 6 || i == 7 || i == 11 || i == 12) ? want(6)
                                                       : float3 {-7, -7, -7};
        ASSERT_EQ(b.s->accumulation.data[i].x, expected.x) << i;
        ASSERT_EQ(b.s->accumulation.data[i].y, expected.y) << i;
    }
}

TEST(ZiziroMerge, AOnePixelRecombinationReleasesOneWorkerAndThePoolStillShutsDown)
{
    runWithWatchdog(60, [] {
        auto b = std::make_unique<Bare>(1, 1, 8);
        b->addLights(2);
        for (LiveLightImages& l : b->s->liveLightImages) l.color.data[0] = {1.0f, 1.0f, 1.0f};
        ASSERT_TRUE(b->s->phaseTracker.previewOrders[0].reset(1));
        b->s->phaseTracker.previewOrders[0].append(0, 0);
        b->s->recombineLiveLights(b->pool);
        EXPECT_EQ(b->pool.activeCount, 1u);
        EXPECT_EQ(b->s->accumulation.data[0].x, 2.0f);
        b.reset(); // stopping wakes all eight workers, and all are joined
    });
}

TEST(ZiziroEnergy, StableForFourMeasurementsInARowSwitchesToAdaptiveOrUniform)
{
    for (bool adaptive : {true, false}) {
        Bare b(2, 2, 1);
        PhaseTracker& t = b.s->phaseTracker;
        t.phase = Phase::PRODUCTION_ENERGY_CONVERGING;
        t.adaptive = adaptive;
        t.phaseIterations = 7;
        float const energies[] = {10.0f, 10.2f, 10.25f, 10.26f, 10.27f, 10.28f};
        uint32_t const stable[] = {0, 0, 1, 2, 3, 4};
        for (int i = 0; i < 6; ++i) {
            b.s->recordEnergy(energies[i]);
            EXPECT_EQ(t.stableSteps, stable[i]) << i;
            EXPECT_EQ(t.energy, energies[i]);
            if (i == 0) {
                EXPECT_EQ(t.energyChange, 100.0f);
            } else {
                EXPECT_FLOAT_EQ(t.energyChange, (energies[i] / energies[i - 1] - 1.0f) * 100.0f);
            }
            EXPECT_EQ(t.phase,
                i < 5 ? Phase::PRODUCTION_ENERGY_CONVERGING
                      : (adaptive ? Phase::PRODUCTION_ADAPTATIVE : Phase::PRODUCTION_UNIFORM))
                << i;
        }
        EXPECT_EQ(t.phaseIterations, 0u);
    }
    // A ratio of exactly 1.005 resets the count; a falling energy counts as stable.
    Bare b(2, 2, 1);
    PhaseTracker& t = b.s->phaseTracker;
    t.phase = Phase::PRODUCTION_ENERGY_CONVERGING;
    t.energy = 1.0f;
    t.stableSteps = 2;
    b.s->recordEnergy(1.005f);
    EXPECT_EQ(t.stableSteps, 0u);
    b.s->recordEnergy(0.9f);
    EXPECT_EQ(t.stableSteps, 1u);
}

TEST(ZiziroEnergy, ABlackPictureSettlesAndNonFinitePixelsStayOutOfTheSum)
{
    Bare b(4, 4, 3);
    PhaseTracker& t = b.s->phaseTracker;
    t.phase = Phase::PRODUCTION_ENERGY_CONVERGING;
    t.adaptive = true;
    for (int i = 0; i < 4; ++i) {
        b.s->recordEnergy(0.0f);
        EXPECT_EQ(t.phase, Phase::PRODUCTION_ENERGY_CONVERGING) << i;
    }
    b.s->recordEnergy(0.0f); // the first measurement and four black ones after it
    EXPECT_EQ(t.phase, Phase::PRODUCTION_ADAPTATIVE);

    Solver& s = *b.s;
    s.renderImage.picture.allocate({6, 5});
    s.renderImage.picture.fill({100.0f, 100.0f, 100.0f}); // outside the region
    s.regionX = 1;
    s.regionY = 2;
    s.regionWidth = 4;
    s.regionHeight = 3;
    s.regionEndX = 5;
    s.regionEndY = 5;
    double sum = 0.0;
    for (uint32_t y = 2; y < 5; ++y)
        for (uint32_t x = 1; x < 5; ++x) {
            float3 const v {0.1f * x, 0.2f * y, 0.05f};
            s.renderImage.picture(x, y) = v;
            sum += v.x + v.y + v.z;
        }
    float3& nan = s.renderImage.picture(2, 3);
    sum -= nan.x + nan.y + nan.z;
    nan.x = NAN;
    float3& inf = s.renderImage.picture(3, 4);
    sum -= inf.x + inf.y + inf.z;
    inf.y = INFINITY;
    EXPECT_NEAR(s.measureEnergy(b.pool), sum / 12.0, 1e-5);
}

TEST(ZiziroMainLoop, SamplesLimitAndNoiseFactorFormulas)
{
    struct Row {
        double thousands;
        uint32_t noise;
        uint32_t limit;
    };
    for (Row r : {Row {0.0, 6, 500000}, Row {0.0, 0, 0xFFFFFFFFu}, Row {0.0, 10, 100000},
             Row {0.0, 1, 1000000}, Row {0.0, 8, 300000}, Row {0.0004, 8, 1}, Row {2.5, 8, 2500},
             Row {-3.0, 6, 500000}, Row {9.999999974752428e-10, 6, 500000}, Row {1e-9, 6, 1},
             Row {1e12, 6, 0xFFFFFFFFu}, Row {NAN, 6, 500000}})
        EXPECT_EQ(samplesLimitFor(r.thousands, r.noise), r.limit) << r.thousands << " " << r.noise;
    for (uint32_t n = 0; n <= 10; ++n) {
        double const want = std::exp(-2.207275 * std::pow(1.0 / (1.015 + 0.01 * n), double(n)));
        EXPECT_NEAR(noiseFactorOf(n), want, 1e-6 * want) << n;
    }
}
