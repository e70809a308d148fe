// The path tracer's solver object and its small records: phase tracker, settings snapshot, denoise and
// target-noise readers, progress estimate, statistics, construction and teardown.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/Watchdog.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "hv_core/random/PcgRng.h"

using hv::String;
using hv::didod::float3;
using hv::didod::half3;
using hv::didod::logDevEnabled;
using namespace hv::didod::ziziro::cpu;
using Solver = hv::didod::ziziro::cpu::Solver;
using hv::didod::SpectralConversion;
namespace sdk = hv::didod_sdk;

namespace {

// Moves the tracker's step stopwatch back, as if `seconds` had passed since the last step.
void age(PhaseTracker& t, double seconds) { t.stepStopwatch.startTime -= int64_t(seconds * 1e9); }

} // namespace

TEST(ZiziroPhaseTracker, NavigationWarmupAndProductionCounts)
{
    // The ZiziroPhaseTracker.logDev entry turns developer logging on: the line must then appear.
    const char* wanted = std::getenv("DIDOD_TEST_LOG_DEV");
    if (wanted && std::string(wanted) == "1") {
        EXPECT_TRUE(logDevEnabled());
    }
    LogCapture log;
    PhaseTracker t;
    t.samplesPerPixel = 77;
    t.level = 9;
    t.init(true, 0);
    EXPECT_EQ(t.phase, Phase::NAVIGATION);
    EXPECT_TRUE(t.adaptive);
    EXPECT_TRUE(t.stepStopwatch.running());
    EXPECT_EQ(t.samplesPerPixel, 77u); // left for the start of production
    for (int i = 0; i < 4; ++i) t.step();
    EXPECT_EQ(t.phase, Phase::NAVIGATION);
    EXPECT_EQ(t.phaseIterations, 4u);
    t.energy = 3.0f;
    t.stableSteps = 2;
    t.step(); // the fifth
    EXPECT_EQ(t.phase, Phase::PRODUCTION_WARMUP);
    EXPECT_EQ(t.phaseIterations, 0u);
    EXPECT_EQ(t.samplesPerPixel, 0u);
    EXPECT_EQ(t.level, 1u);
    EXPECT_EQ(t.energy, 0.0f);
    EXPECT_EQ(t.energyChange, FLT_MAX);
    EXPECT_EQ(t.stableSteps, 0u);
    for (int i = 0; i < 7; ++i) t.step();
    EXPECT_EQ(t.phase, Phase::PRODUCTION_WARMUP);
    EXPECT_FALSE(log.contains("START PRODUCTION_ENERGY_CONVERGING"));
    t.step(); // the eighth warm-up step
    EXPECT_EQ(t.phase, Phase::PRODUCTION_ENERGY_CONVERGING);
    EXPECT_EQ(t.samplesPerPixel, 8u);
    EXPECT_EQ(t.productionIterations, 8u);
    EXPECT_EQ(log.count("START PRODUCTION_ENERGY_CONVERGING 8"), logDevEnabled() ? 1 : 0);

    struct Case {
        Phase phase;
        uint32_t samplesAfterTwo;
    };
    for (Case c : {Case {Phase::PRODUCTION_ENERGY_CONVERGING, 8u + 16u},
             Case {Phase::PRODUCTION_UNIFORM, 8u + 16u}, Case {Phase::PRODUCTION_ADAPTATIVE, 0u}}) {
        PhaseTracker p;
        p.phase = c.phase;
        p.samplesPerPixel = 8;
        p.productionIterations = 8;
        p.step();
        p.step();
        EXPECT_EQ(p.samplesPerPixel, c.samplesAfterTwo) << int(c.phase);
        EXPECT_EQ(p.productionIterations, 10u);
        EXPECT_EQ(p.phaseIterations, 2u);
    }

    // A second init goes back to navigation and restarts the counters.
    t.init(false, 3);
    EXPECT_EQ(t.phase, Phase::NAVIGATION);
    EXPECT_EQ(t.phaseIterations, 0u);
    EXPECT_EQ(t.productionIterations, 0u);
    EXPECT_EQ(t.firstImageIteration, 3u);
    EXPECT_FALSE(t.adaptive);
    EXPECT_EQ(t.stepSeconds, 0.0f);
}

TEST(ZiziroPhaseTracker, AdaptiveUpdatesAtMostOncePerSecondOfSteps)
{
    PhaseTracker t;
    t.init(true, 0);
    EXPECT_TRUE(t.shouldUpdate()); // navigation: always
    t.phase = Phase::PRODUCTION_ADAPTATIVE;
    // 0.3 s steps: after 3 steps 0.9 s (no), after the 4th 1.2 s (yes, and the sum restarts).
    bool const want[] = {false, false, false, true, false, false, false, true};
    for (bool w : want) {
        age(t, 0.3);
        t.step();
        EXPECT_EQ(t.shouldUpdate(), w) << t.stepSeconds;
    }
    t.phase = Phase::PRODUCTION_UNIFORM;
    EXPECT_TRUE(t.shouldUpdate());
}

TEST(ZiziroEngineSettings, ConversionsBringEveryValueIntoRange)
{
    struct Bounce {
        long in;
        uint8_t out;
    };
    for (Bounce b : {Bounce {-1, 250}, Bounce {-2, 0}, Bounce {0, 0}, Bounce {7, 7}, Bounce {250, 250},
             Bounce {251, 250}, Bounce {1000, 250}, Bounce {-1000, 0}})
        EXPECT_EQ(EngineSettings::bounceLimit(b.in), b.out) << b.in;

    // The clamp factor against (3.17 (1 - p / 100))^4 + 1 in double.
    for (double p : {0.0, -5.0, 25.0, 50.0, 99.0, 100.0, 150.0, 0.001}) {
        double want = 1e24;
        if (p >= 100.0)
            want = 1.0;
        else if (p > 0.0)
            want = std::pow(3.17 * (1.0 - p / 100.0), 4.0) + 1.0;
        EXPECT_NEAR(EngineSettings::clampFactor(p), want, want * 1e-6) << p;
    }
    EXPECT_NEAR(EngineSettings::clampFactor(25.0), 32.95, 0.01);
    EXPECT_EQ(EngineSettings::clampFactor(NAN), 1e24f);

    struct Sharp {
        double in;
        float out;
    };
    for (Sharp s : {Sharp {50, 0.45f}, Sharp {-10, 0.0f}, Sharp {200, 0.9f}, Sharp {0, 0.0f}})
        EXPECT_FLOAT_EQ(EngineSettings::sharpness(s.in), s.out) << s.in;

    EXPECT_EQ(EngineSettings::previewLevel(String("on")), 4);
    EXPECT_EQ(EngineSettings::previewLevel(String("off")), 0);
    EXPECT_EQ(EngineSettings::previewLevel(String("Off")), 4);
    EXPECT_EQ(EngineSettings::previewLevel(String("")), 4);
}

namespace {

struct SolverScene {
    sdk::Scene scene;
    sdk::Node settings, beauty;
    SolverScene()
    {
        EXPECT_TRUE(scene.loadDefs(String("")));
        settings = scene.settings(true);
        beauty = scene.createNode(String("beautyPass"), String("beauty"), String());
        settings["beautyPass"].setNode(beauty);
    }
};

} // namespace

TEST(ZiziroEngineSettings, ReadFromTheNodesAtEveryRun)
{
    SolverScene f;
    auto solver = std::make_unique<Solver>(false, f.settings, f.beauty);
    // Construction defaults.
    EXPECT_EQ(solver->engineSettings.clampGlossyInd, 25.0f);
    EXPECT_EQ(solver->engineSettings.iprPreview, 0);
    solver->applySettings();
    EngineSettings const& e = solver->engineSettings;
    for (uint8_t b : e.bounces) EXPECT_EQ(b, 250u); // node default -1
    EXPECT_NEAR(e.clampGlossyInd, 32.95f, 0.01f);
    EXPECT_EQ(e.causticSharpness, 0.0f);
    EXPECT_FALSE(e.devRaster);
    EXPECT_EQ(e.alpha, String("disabled"));
    EXPECT_EQ(e.iprPreview, 0);

    f.beauty["bouncesGlossy"].setInt(3);
    f.beauty["bouncesScattering"].setInt(17);
    f.beauty["causticSharpness"].setReal(50.0);
    f.beauty["devRaster"].setBool(true);
    f.beauty["alpha"].setString("embedded");
    f.settings["iprPreview"].setString("on");
    EXPECT_EQ(e.bounces[kBounceGlossy], 250u); // a snapshot: nothing changes before the next run
    // Scattering in media without a limit of its own: a walk may take thousands of events.
    EXPECT_EQ(e.scatteringLimit, kMaxScatteringEvents);
    solver->applySettings();
    EXPECT_EQ(e.bounces[kBounceGlossy], 3u);
    EXPECT_EQ(e.scatteringLimit, 17u);
    EXPECT_EQ(e.bounces[kBounceDiffuse], 250u);
    EXPECT_FLOAT_EQ(e.causticSharpness, 0.45f);
    EXPECT_TRUE(e.devRaster);
    EXPECT_EQ(e.alpha, String("embedded"));
    EXPECT_EQ(e.iprPreview, 4);

    // Nodes without these inputs: 0, false, empty text, no clamp; the preview switch reads as on.
    sdk::Node other = f.scene.createNode(String("xform"), String("x"), String());
    Solver bare(false, other, other);
    bare.applySettings();
    for (uint8_t b : bare.engineSettings.bounces) EXPECT_EQ(b, 0u);
    EXPECT_EQ(bare.engineSettings.clampGlossyInd, 1e24f);
    EXPECT_EQ(bare.engineSettings.causticSharpness, 0.0f);
    EXPECT_TRUE(bare.engineSettings.alpha.isEmpty());
    EXPECT_EQ(bare.engineSettings.iprPreview, 4);
}

// The pass's caustics mode reaches the render threads as the regularisation switch: only "all"
// (and its older name) traces every caustic.
TEST(ZiziroEngineSettings, TheCausticsModeSetsTheRegularisationSwitch)
{
    SolverScene f;
    Solver solver(false, f.settings, f.beauty);
    solver.applySettings();
    EXPECT_FALSE(solver.engineSettings.regulariseCaustics); // node default "all"
    struct Case {
        char const* mode;
        bool regularised;
    };
    for (Case c : {Case {"all", false}, Case {"directIndirect", false}, Case {"none", true},
             Case {"onlyDirect", true}, Case {"complexityBased", true}}) {
        f.beauty["caustics"].setString(c.mode);
        solver.applySettings();
        EXPECT_EQ(solver.engineSettings.regulariseCaustics, c.regularised) << c.mode;
    }
    sdk::Node other = f.scene.createNode(String("xform"), String("x"), String());
    Solver bare(false, other, other);
    bare.applySettings();
    EXPECT_FALSE(bare.engineSettings.regulariseCaustics);
}

TEST(ZiziroSolverReaders, DenoiseDecisionAndTargetNoise)
{
    SolverScene f;
    Solver batch(false, f.settings, f.beauty);
    Solver ipr(true, f.settings, f.beauty);
    EXPECT_EQ(batch.targetNoise(), 8u); // node default
    EXPECT_EQ(ipr.targetNoise(), 8u);

    struct Case {
        char const* mode;
        bool progress, atEnd;
    };
    for (Case c :
        {Case {"never", false, false}, Case {"atEachUpdate", true, true}, Case {"atEnd", false, true}}) {
        f.beauty["denoiseImage"].setString(c.mode);
        EXPECT_EQ(batch.denoiseWanted(false), c.progress) << c.mode;
        EXPECT_EQ(batch.denoiseWanted(true), c.atEnd) << c.mode;
    }
    f.settings["iprDenoise"].setBool(true);
    f.beauty["denoiseImage"].setString("never");
    EXPECT_TRUE(ipr.denoiseWanted(false));
    EXPECT_TRUE(ipr.denoiseWanted(true));
    f.settings["iprDenoise"].setBool(false);
    EXPECT_FALSE(ipr.denoiseWanted(true));

    for (long v : {6l, 12l, 0l, 10l}) {
        f.beauty["targetNoise"].setInt(v);
        EXPECT_EQ(batch.targetNoise(), uint32_t(std::min(v, 10l))) << v;
        EXPECT_EQ(ipr.targetNoise(), 8u);
    }
    // A pass node without these inputs: "atEnd" behaviour, level 0.
    sdk::Node other = f.scene.createNode(String("xform"), String("x"), String());
    Solver bare(false, other, other);
    EXPECT_FALSE(bare.denoiseWanted(false));
    EXPECT_TRUE(bare.denoiseWanted(true));
    EXPECT_EQ(bare.targetNoise(), 0u);
}

TEST(ZiziroSolverReaders, CaseOfTheDenoiseModeDoesNotMatter)
{
    // The node's enumeration may refuse other spellings; the comparison itself ignores case.
    SolverScene f;
    Solver batch(false, f.settings, f.beauty);
    struct Case {
        char const* mode;
        bool progress;
    };
    for (Case c : {Case {"NEVER", false}, Case {"AtEachUpdate", true}}) {
        if (!f.beauty["denoiseImage"].setString(c.mode)) continue;
        EXPECT_EQ(batch.denoiseWanted(false), c.progress) << c.mode;
    }
}

TEST(ZiziroProgressEstimate, EndsAtOneAndNeverFallsBelowTheTimeFraction)
{
    ProgressEstimate p;
    p.reset(100, 0.2f, 100.0f);
    // Nothing remaining, or the time limit reached: exactly 1.
    p.update(50, 0, 0.5f, 0.1f, 1.0f);
    EXPECT_EQ(p.progress, 1.0f);
    p.reset(100, 0.2f, 100.0f);
    p.update(50, 10, 0.5f, 0.1f, 100.0f);
    EXPECT_EQ(p.progress, 1.0f);

    // First update: anchor = estimate, progress = max(0.25 * 0, t).
    p.reset(100, 0.2f, 100.0f);
    p.update(100, 60, 0.6f, 0.0f, 10.0f);
    // a = 1: estimate = (1 - n), n = (0.6 - 0.2) / 0.8 = 0.5.
    EXPECT_FLOAT_EQ(p.anchor, 0.5f);
    EXPECT_FLOAT_EQ(p.anchorScale, 2.0f);
    EXPECT_FLOAT_EQ(p.progress, 0.1f);

    // No time limit: the time term stays about 0.
    ProgressEstimate q;
    q.reset(100, 0.0f, 1.0e24f);
    q.update(0, 50, 0.5f, 0.0f, 1000.0f);
    EXPECT_FLOAT_EQ(q.anchor, 0.5f);
    EXPECT_LT(q.progress, 1e-6f);

    // A plateau: 1 % steps towards (best - anchor) / (1 - anchor), computed here in double.
    ProgressEstimate r;
    r.reset(100, 0.0f, 1.0e24f);
    r.update(0, 80, 0.0f, 0.0f, 1.0f); // anchor 0.2
    r.update(0, 40, 0.0f, 0.0f, 1.0f); // best 0.6
    double want = r.progress;
    double const target = (0.6 - 0.2) / 0.8;
    for (int i = 0; i < 20; ++i) {
        r.update(0, 40, 0.0f, 0.0f, 1.0f);
        want = 0.99 * want + 0.01 * target;
        EXPECT_NEAR(r.progress, want, 1e-5);
    }
    // Above 0.999 the step grows: w = 0.01 + (best - 0.999) * 100.
    ProgressEstimate s;
    s.reset(100000, 0.0f, 1.0e24f);
    s.update(0, 99999, 0.0f, 0.0f, 1.0f); // anchor 1e-5
    s.update(0, 20, 0.0f, 0.0f, 1.0f);    // best 0.9998
    double w = 0.01 + (0.9998 - 0.999) * 100.0;
    double v = (0.9998 - 1e-5) / (1.0 - 1e-5);
    double before = s.progress;
    s.update(0, 20, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(s.progress, (1.0 - w) * before + w * v, 1e-4);
}

TEST(ZiziroProgressEstimate, ShrinkingRemainderKeepsProgressBetweenTimeAndOne)
{
    // The sample budget fraction overshoots 1 as few pixels remain; progress stays in [t, 1].
    ProgressEstimate p;
    p.reset(1000, 0.1f, 50.0f);
    float seconds = 0.0f;
    for (uint32_t remaining = 1000; remaining > 0;
         remaining = remaining > 40 ? remaining - 40 : remaining - 1) {
        seconds += 0.05f;
        float const budget = 300.0f / float(remaining); // samples over remaining pixels x limit
        p.update(remaining, remaining, 0.5f, budget, seconds);
        float const t = std::min(seconds / 50.0f, 0.9999f);
        ASSERT_GE(p.progress, t) << remaining;
        ASSERT_LE(p.progress, 1.0f) << remaining;
        ASSERT_TRUE(std::isfinite(p.anchorScale)) << remaining;
    }
    p.update(0, 0, 0.5f, 2.0f, seconds);
    EXPECT_EQ(p.progress, 1.0f);
}

TEST(ZiziroProgressEstimate, FollowsTheSampleBudgetWhenItEndsTheRenderFirst)
{
    // No pixel meets the noise target and there is no time limit: the budget spent is the progress.
    ProgressEstimate p;
    p.reset(100, 0.2f, 1.0e24f);
    for (float budget = 0.1f; budget < 0.95f; budget += 0.1f) {
        p.update(100, 100, 0.9f, budget, 1.0f);
        EXPECT_GE(p.progress, budget);
        EXPECT_LT(p.progress, 1.0f);
    }
}

TEST(ZiziroProgressEstimate, NanInputsNeitherEndTheRenderNorPoisonIt)
{
    struct Case {
        float noise, budget, seconds;
    };
    for (Case c : {Case {NAN, 0.1f, 1.0f}, Case {0.5f, NAN, 1.0f}, Case {0.5f, 0.1f, NAN}}) {
        ProgressEstimate p;
        p.reset(100, 0.2f, 100.0f);
        p.update(10, 50, c.noise, c.budget, c.seconds);
        p.update(10, 40, c.noise, c.budget, c.seconds);
        EXPECT_TRUE(std::isfinite(p.progress));
        EXPECT_GE(p.progress, 0.0f);
        EXPECT_LT(p.progress, 1.0f);
    }
}

TEST(ZiziroStatisticsReport, ElevenLinesOnlyInDeveloperMode)
{
    ZiziroStatistics s;
    s.rays = 5;
    s.reserved = 9;
    s.reset();
    EXPECT_EQ(s.reserved, 9u);
    {
        LogCapture log;
        s.printZiziroStatistics(false);
        EXPECT_TRUE(log.lines().empty());
    }
    for (int render = 0; render < 2; ++render) {
        LogCapture log;
        s.printZiziroStatistics(true);
        std::vector<std::string> const lines = log.lines();
        // Eleven lines are written; the log delivers no empty line, so the first reaches nobody.
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_NE(lines[0].find("================="), std::string::npos);
        EXPECT_NE(lines[1].find("Ziziro Statistics"), std::string::npos);
        EXPECT_NE(lines[2].find("================="), std::string::npos);
        char const* const labels[] = {"Rays:0", "nPrepareDirectLights:0", "nComputeDirectLights:0",
            "nSamples:0", "nHits:0", "nMisses:0", "nPrimaries:0"};
        for (int i = 0; i < 7; ++i)
            EXPECT_NE(lines[3 + i].find(labels[i]), std::string::npos) << lines[3 + i];
        s.nHits = 3; // a second render starts from 0 again
        s.reset();
    }
}

TEST(ZiziroSolverObject, ConstructedAndDestroyedUnstartedHoldsOnlyEmptyContainers)
{
    SolverScene f;
    auto* solver = new Solver(false, f.settings, f.beauty);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(solver) % 32u, 0u);
    EXPECT_EQ(solver->renderThreadPool.threads.size, 0u);
    EXPECT_TRUE(solver->spectralSamples.empty());
    EXPECT_TRUE(solver->accumulation.empty());
    EXPECT_TRUE(solver->samplingGuide.vPixelsAlive.empty());
    hv::PcgRng const fresh;
    EXPECT_EQ(solver->samplingGuide.rngState, fresh.state());
    EXPECT_EQ(solver->samplingGuide.rngIncrement, fresh.increment() | 1u);
    EXPECT_EQ(solver->passes.all.size, 0u);
    EXPECT_EQ(solver->timers.size(), Timers::kEntries);
    EXPECT_EQ(solver->phaseTracker.energyChange, FLT_MAX);
    EXPECT_FALSE(solver->phaseTracker.stepStopwatch.running());
    EXPECT_EQ(solver->gpuImageOps, nullptr);
    EXPECT_FALSE(solver->gpuAvailable);
    EXPECT_TRUE(solver->beautyPass == f.beauty);
    EXPECT_TRUE(solver->passNode == f.beauty);
    EXPECT_TRUE(solver->settings == f.settings);
    delete solver;
}

TEST(ZiziroSolverObject, DestroyingJoinsEveryRenderThread)
{
    runWithWatchdog(60, [] {
        SolverScene f;
        std::atomic<int> entered {0}, left {0};
        {
            std::unique_ptr<Solver> solver(new Solver(false, f.settings, f.beauty));
            solver->renderThreadPool.start(3, true);
            Solver* self = solver.get();
            solver->renderThreadPool.runAll([&, self](Thread& w) {
                entered++;
                while (w.waitForWork()) { }
                // A thread leaving its job may still read the solver.
                left += self->interactive ? 0 : 1;
            });
            EXPECT_EQ(entered.load(), 3);
        }
        EXPECT_EQ(left.load(), 3);
    });
}

TEST(ZiziroSolverObject, GuideHooksFollowTheDenoiseFlag)
{
    SolverScene f;
    std::unique_ptr<Solver> solver(new Solver(false, f.settings, f.beauty));
    Qsi& q = solver->renderImage;
    // One 1 x 1 pixel of 4 samples, one in each cell: cells of albedo sums a_i and normal sums n_i.
    q.sampleCounts.allocate({1, 1});
    q.sampleCounts.data[0] = 4;
    q.albedoSum.allocate({2, 2});
    q.normalSum.allocate({2, 2});
    float const a[4] = {0.4f, 2.0f, 8.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        q.albedoSum.data[i] = half3(float3 {a[i], a[i], 0.0f});
        q.normalSum.data[i] = half3(float3 {0.0f, 0.0f, a[i] * 2.0f});
    }
    q.denoiseAlbedo.allocate({2, 2});
    q.denoiseNormal.allocate({2, 2});
    q.denoiseAlbedo.fill({-1, -1, -1});
    q.denoiseNormal.fill({-1, -1, -1});
    EXPECT_FALSE(q.prepareDenoiseAuxCells());
    EXPECT_FALSE(q.prepareDenoiseAuxPixels());
    EXPECT_EQ(q.denoiseAlbedo.data[0].x, -1.0f); // untouched
    q.denoise = true;
    float sum = 0.0f, normalSum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        sum += float(hv::didod::half(a[i]));
        normalSum += float(hv::didod::half(a[i] * 2.0f));
    }
    // So few samples: each cell takes the pixel's mean.
    ASSERT_TRUE(q.prepareDenoiseAuxCells());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q.denoiseAlbedo.data[i].x, std::min(sum / 4.0f, 1.0f)) << i;
        EXPECT_FLOAT_EQ(q.denoiseNormal.data[i].z, normalSum / 4.0f) << i;
    }
    ASSERT_TRUE(q.prepareDenoiseAuxPixels());
    EXPECT_FLOAT_EQ(q.denoiseAlbedo.data[0].x, std::min(sum / 4.0f, 1.0f));
    EXPECT_FLOAT_EQ(q.denoiseNormal.data[0].z, normalSum / 4.0f);
}

namespace {

// A render image of w x h pixels with the buffers writePass fills.
void prepareImage(Qsi& q, uint32_t w, uint32_t h)
{
    q.picture.allocate({w, h});
    q.displayImage.allocate({w, h});
    q.sampleCounts.allocate({w, h});
    q.picture.fill({-7, -7, -7});
    for (uint32_t i = 0; i < w * h; ++i) q.sampleCounts.data[i] = i % 5;
}

} // namespace

TEST(ZiziroSolverPassWriting, ParallelResolveEqualsASerialOneAndTheFirstPassOfANodeIsWritten)
{
    SolverScene f;
    sdk::Node albedoNode = f.scene.createNode(String("albedoPass"), String("albedo"), String());
    f.settings["extraPasses"].appendElement().setNode(albedoNode);
    std::unique_ptr<Solver> solver(new Solver(false, f.settings, f.beauty));
    uint32_t const w = 37, h = 23;
    solver->passes.createPasses(f.scene, {w, h});
    ASSERT_EQ(solver->passes.all.size, 1u);
    auto* first = static_cast<Passes::Albedo*>(solver->passes.all[0]);
    // A second pass of the same node, filled differently, behind the first.
    auto* second = new Passes::Albedo;
    solver->passes.owned.emplace_back(second);
    second->init(albedoNode, String("other"), {w, h});
    ASSERT_TRUE(solver->passes.pixelPasses.push_back(second));
    ASSERT_TRUE(solver->passes.all.push_back(second));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            PassSample s;
            s.pixel = {x, y};
            s.albedo = {float(x) / w, float(y) / h, float(x + y) * 0.1f};
            first->accumulate(s);
            s.albedo = {1, 1, 1};
            second->accumulate(s);
        }
    Qsi& q = solver->renderImage;
    prepareImage(q, w, h);
    ASSERT_TRUE(solver->writePass(albedoNode, String("sRGB"), q));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t const n = q.sampleCounts.data[y * w + x];
            float3 want {0, 0, 0};
            if (n) {
                float3 const sum {float(x) / w, float(y) / h, float(x + y) * 0.1f};
                auto c = [n](float v) { return std::min(std::max(v * (1.0f / float(n)), 0.0f), 1.0f); };
                want = {c(sum.x), c(sum.y), c(sum.z)};
            }
            ASSERT_EQ(q.picture(x, y), want) << x << "," << y;
        }
    EXPECT_GT(q.regionPool.numThreads(), 0u);

    // A node without a pass: false, the picture untouched.
    q.picture.fill({-7, -7, -7});
    EXPECT_FALSE(solver->writePass(f.beauty, String("sRGB"), q));
    EXPECT_EQ(q.picture(3, 4), (float3 {-7, -7, -7}));
    // A render image without matching buffers: false as well.
    Qsi empty;
    EXPECT_FALSE(solver->writePass(albedoNode, String("sRGB"), empty));
}

TEST(ZiziroSolverStartup, SpectralTableIsFilledWhetherOrNotVulkanComesUp)
{
    SolverScene f;
    std::unique_ptr<Solver> solver(new Solver(false, f.settings, f.beauty));
    solver->initGpuAndSpectra();
    ASSERT_EQ(solver->spectralSamples.size, uint64_t(SpectralConversion::VectorizedData::kRecordCount));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(solver->spectralSamples.data) % 32u, 0u);
    // Eight wavelengths per record inside the visible range, weights not all zero.
    double ySum = 0.0;
    for (auto const& s : solver->spectralSamples)
        for (int i = 0; i < 8; ++i) {
            ASSERT_GE(s.wavelengths[i], 379.9f);
            ASSERT_LE(s.wavelengths[i], 725.1f);
            ySum += s.colorMatchingY[i];
        }
    EXPECT_GT(ySum, 0.0);
    // Only a discrete GPU is taken: never on lavapipe.
    EXPECT_EQ(solver->gpuAvailable, solver->vulkan.device.logicalDevice != VK_NULL_HANDLE);
    solver->releaseGpuState();
    EXPECT_EQ(solver->gpuImageOps, nullptr);
    EXPECT_EQ(solver->gpuClear, nullptr);
    EXPECT_EQ(solver->raster, nullptr);
}

TEST(ZiziroSolverStartup, TheDeviceIsProbedOnlyOnceTheSettingsAskForTheGpu)
{
    SolverScene f;
    std::unique_ptr<Solver> solver(new Solver(false, f.settings, f.beauty));
    solver->run();
    EXPECT_TRUE(solver->startupDone);
    EXPECT_FALSE(solver->gpuProbed);
    EXPECT_FALSE(solver->gpuAvailable);
    EXPECT_EQ(solver->vulkan.instance, VK_NULL_HANDLE);
    // A later run whose settings turn the GPU on probes once; its answer is the device's.
    f.settings["useGpu"].set(true);
    solver->run();
    EXPECT_TRUE(solver->gpuProbed);
    EXPECT_EQ(solver->gpuAvailable, solver->vulkan.device.logicalDevice != VK_NULL_HANDLE);
}

TEST(ZiziroSolverStartup, RunSnapshotsSettingsStartsUpOnceAndResetsTheCounters)
{
    SolverScene f;
    std::unique_ptr<Solver> solver(new Solver(false, f.settings, f.beauty));
    solver->statistics.nSamples = 12;
    solver->run();
    EXPECT_TRUE(solver->startupDone);
    EXPECT_EQ(solver->spectralSamples.size, uint64_t(SpectralConversion::VectorizedData::kRecordCount));
    EXPECT_EQ(solver->statistics.nSamples.load(), 0u);
    EXPECT_EQ(solver->engineSettings.bounces[kBounceDiffuse], 250u);
    auto* const table = solver->spectralSamples.data;
    f.beauty["bouncesDiffuse"].setInt(4);
    solver->run(); // a second run: the table is kept, the settings read again
    EXPECT_EQ(solver->spectralSamples.data, table);
    EXPECT_EQ(solver->engineSettings.bounces[kBounceDiffuse], 4u);
}

TEST(ZiziroSolverCameraMedia, SolverWithoutSceneOrCameraLeavesTheListEmpty)
{
    SolverScene f;
    std::unique_ptr<Solver> solver(new Solver(false, f.settings, f.beauty));
    hv::didod::Instance* const none = nullptr;
    solver->cameraMedia.push_back(none);
    solver->findCameraMedia();
    EXPECT_EQ(solver->cameraMedia.size, 0u);
}
