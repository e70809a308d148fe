// The path tracer's GPU path on lavapipe, reached through the solver's test entry: the same scene
// rendered on the GPU path and on the processor gives the same picture; the staging ring hands
// every sample to the GPU exactly once; a set-up that cannot allocate ends on the processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/ZiziroEngineFixture.h"
#include "didod/core/gpu/GpuImageOps.h"
#include "didod/core/gpu/QsiGpu.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;
using hv::didod::uint2;

namespace {

// The picture values are in [0, 1] (clamped pictures). The two paths add the same samples in other
// orders (GPU atomics, processor relaxed adds): 64 samples per pixel at 2^-24 relative rounding each
// stay below 1e-5; the GPU's and the processor's tone curves and colour conversions differ by a few
// units in the last place of their transcendental functions (the render image's own agreement test
// allows 2e-4). One sample more or less in a pixel of this scene changes it by far more.
constexpr float kPictureTolerance = 2e-4f;

hv::math::Mat4d at(double x, double y, double z, bool facingCamera)
{
    double const s = facingCamera ? -1.0 : 1.0;
    return hv::math::Mat4d {{1, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, x, y, z, 1}};
}

void place(Engine& e, sdk::Node shape, hv::math::Mat4d const& m, sdk::Node material)
{
    sdk::Node const x = e.world.place(shape);
    sdk::Input in = x[String("material")];
    in = material;
    x[String("steps")][0ul][String("xform")].set(m);
}

struct Picture {
    std::vector<float3> rgb;
    std::vector<uint32_t> counts;
    uint32_t width = 0, height = 0;
    bool gpuPath = false;
    bool gpuToneMapped = false;      // the GPU side made the final picture
    std::vector<uint32_t> gpuCounts; // the samples the GPU added per pixel
    // The navigation pictures, with the iteration each shows, and every pixel's first iteration.
    std::vector<std::vector<float3>> navigation;
    std::vector<uint32_t> navigationIterations;
    std::vector<int32_t> levels;
};

enum class Tone { Reinhard, Vision, CameraResponse };

// A grey plane behind a sphere under a white sky (the sphere's shadow and rim give the pixels
// different values), rendered to the end with the integrator; on the GPU path when `gpu`.
Picture render(bool gpu, Tone tone, uint32_t samples, std::vector<std::string>* log = nullptr, int runs = 1)
{
    Engine e {40, 32};
    sdk::Node paint = e.world.make("lambert", "paint");
    paint[String("reflectance")].set(hv::math::Rgbad {0.6, 0.4, 0.3, 1.0});
    sdk::Node const disk = e.world.make("disk", "floor");
    disk[String("radius")].set(1000.0);
    place(e, disk, at(0, 0, 50, true), paint);
    sdk::Node const ball = e.world.make("sphere", "ball");
    ball[String("radius")].set(6.0);
    place(e, ball, at(2, 1, 35, true), paint);
    e.beauty[String("samplesLimit")].set(double(samples) / 1000.0);
    e.beauty[String("targetNoise")].set(0l);
    e.beauty[String("denoiseImage")].set(String("never"));
    e.settings[String("useGpu")].set(gpu);
    if (tone != Tone::Reinhard) {
        sdk::Node const t = e.world.make(tone == Tone::Vision ? "visionTone" : "cameraResponse", "tone");
        e.camera[String("sensor")].asNode(true, nullptr)[String("tonemapping")].set(t);
    }
    Picture p;
    EXPECT_TRUE(e.world.update());
    EXPECT_TRUE(e.world.render.prepareRender(1, true));
    e.world.render.spacePartition.build(e.world.render);
    setUniformSky(e.world.render, 40.0f);
    e.solverOld.reset(hv::didod::createZiziroSolver(false, e.settings, e.beauty));
    ZiziroCpuDummy& a = e.adapter();
    a.subscribe(&e.recorder);
    Solver& s = *a.solver;
    if (gpu) {
        // The core tests see lavapipe alone (group 0, device 0, family 0).
        EXPECT_TRUE(s.openVulkanForTest(0, 0, 0));
        if (log) {
            // A context that cannot allocate: no memory type offers anything.
            s.vulkan.device.memoryProperties.memoryTypeCount = 0;
        }
    }
    e.recorder.onImageHook = [&](std::string const&) {
        if (s.phaseTracker.phase != Phase::NAVIGATION || s.renderImage.picture.empty()) return;
        Qsi const& image = s.renderImage;
        p.navigation.emplace_back(image.picture.data, image.picture.data + image.picture.elementCount());
        p.navigationIterations.push_back(s.phaseTracker.phaseIterations);
        p.levels.assign(s.previewLevels.data, s.previewLevels.data + s.previewLevels.elementCount());
    };
    LogCapture capture;
    // A second run restarts the accumulation on the same solver (and its GPU objects).
    for (int run = 0; run < runs; ++run) {
        p.navigation.clear();
        p.navigationIterations.clear();
        e.start();
        EXPECT_TRUE(e.waitToTheEnd());
        EXPECT_FALSE(a.failed);
    }
    if (log) *log = capture.lines();
    Qsi& image = s.renderImage;
    p.width = image.picture.width;
    p.height = image.picture.height;
    p.rgb.assign(image.picture.data, image.picture.data + image.picture.elementCount());
    p.counts.assign(image.sampleCounts.data, image.sampleCounts.data + image.sampleCounts.elementCount());
    p.gpuPath = s.gpuAccumulation && image.gpu != nullptr;
    hv::didod::Tonemapping const* const curve = s.readTonemapping();
    p.gpuToneMapped
        = p.gpuPath && curve && image.gpuGenerates(*curve, hv::didod::qsi::EnumTonemappingMode::Clamped);
    if (p.gpuPath) {
        s.gpuImageOps->sampleCounts.readBack();
        uint32_t const* c = s.gpuImageOps->sampleCounts.hostData<uint32_t>();
        p.gpuCounts.assign(c, c + p.counts.size());
    }
    return p;
}

void expectSamePicture(Picture const& gpu, Picture const& cpu, std::string const& what)
{
    ASSERT_EQ(gpu.width, cpu.width) << what;
    ASSERT_EQ(gpu.height, cpu.height) << what;
    ASSERT_EQ(gpu.counts, cpu.counts) << what << ": the two renders took different samples";
    // Navigation: the pixels sampled so far agree; the others are the GPU's reconstruction (the
    // processor copies sampled pixels into them), so they only have to be filled.
    ASSERT_EQ(gpu.navigationIterations, cpu.navigationIterations) << what;
    ASSERT_FALSE(cpu.navigation.empty()) << what;
    ASSERT_EQ(gpu.levels, cpu.levels) << what;
    for (size_t f = 0; f < cpu.navigation.size(); ++f) {
        uint32_t sampled = 0, filled = 0, unsampled = 0;
        for (size_t i = 0; i < cpu.levels.size(); ++i) {
            float3 const g = gpu.navigation[f][i], c = cpu.navigation[f][i];
            if (cpu.levels[i] >= 0 && uint32_t(cpu.levels[i]) <= cpu.navigationIterations[f]) {
                ++sampled;
                ASSERT_NEAR(g.x, c.x, kPictureTolerance) << what << " navigation " << f << " pixel " << i;
                ASSERT_NEAR(g.y, c.y, kPictureTolerance) << what << " navigation " << f << " pixel " << i;
                ASSERT_NEAR(g.z, c.z, kPictureTolerance) << what << " navigation " << f << " pixel " << i;
            } else {
                ++unsampled;
                filled += g.y > 0.0f;
            }
        }
        EXPECT_GT(sampled, 0u) << what << " navigation " << f;
        EXPECT_EQ(filled, unsampled) << what << " navigation " << f;
    }
    // The filtered picture's border pixels replicate whole pixels on the GPU and cells on the
    // processor: the interior is compared.
    float lo = 1e30f, hi = -1e30f, worst = 0.0f;
    for (uint32_t y = 1; y + 1 < cpu.height; ++y)
        for (uint32_t x = 1; x + 1 < cpu.width; ++x) {
            float3 const g = gpu.rgb[size_t(y) * cpu.width + x], c = cpu.rgb[size_t(y) * cpu.width + x];
            worst = std::max({worst, std::fabs(g.x - c.x), std::fabs(g.y - c.y), std::fabs(g.z - c.z)});
            lo = std::min(lo, c.y);
            hi = std::max(hi, c.y);
            ASSERT_NEAR(g.x, c.x, kPictureTolerance) << what << " at " << x << "," << y;
            ASSERT_NEAR(g.y, c.y, kPictureTolerance) << what << " at " << x << "," << y;
            ASSERT_NEAR(g.z, c.z, kPictureTolerance) << what << " at " << x << "," << y;
        }
    // A picture with structure: a lost or doubled sample would show.
    EXPECT_GT(hi - lo, 0.05f) << what;
    std::printf("%s: largest difference %.3g over pictures from %.3f to %.3f\n", what.c_str(), worst, lo, hi);
}

} // namespace

TEST(ZiziroGpuPath, TheGpuPictureIsTheProcessorPicture)
{
    runWithWatchdog(280, [] {
        // 40 samples: past the 8 warm-up iterations, so that the outlier removal runs on the GPU.
        Picture const cpu = render(false, Tone::Reinhard, 40);
        Picture const gpu = render(true, Tone::Reinhard, 40);
        EXPECT_FALSE(cpu.gpuPath);
        ASSERT_TRUE(gpu.gpuPath);
        EXPECT_TRUE(gpu.gpuToneMapped);
        // Every sample the render threads took reached the GPU once.
        EXPECT_EQ(gpu.gpuCounts, gpu.counts);
        expectSamePicture(gpu, cpu, "reinhard");
        Picture const again = render(true, Tone::Reinhard, 40, nullptr, 2);
        ASSERT_TRUE(again.gpuPath);
        EXPECT_EQ(again.gpuCounts, again.counts);
        expectSamePicture(again, cpu, "reinhard, restarted");
    });
}

TEST(ZiziroGpuPath, ToneCurvesTheGpuCannotApplyAreMadeOnTheProcessor)
{
    runWithWatchdog(280, [] {
        for (Tone tone : {Tone::Vision, Tone::CameraResponse}) {
            char const* name = tone == Tone::Vision ? "vision tone" : "camera response";
            Picture const cpu = render(false, tone, 12);
            Picture const gpu = render(true, tone, 12);
            ASSERT_TRUE(gpu.gpuPath) << name;
            EXPECT_FALSE(gpu.gpuToneMapped) << name;
            expectSamePicture(gpu, cpu, name);
        }
    });
}

TEST(ZiziroGpuPath, ASetUpThatCannotAllocateEndsOnTheProcessor)
{
    runWithWatchdog(280, [] {
        std::vector<std::string> log;
        Picture const fallback = render(true, Tone::Reinhard, 12, &log);
        Picture const cpu = render(false, Tone::Reinhard, 12);
        EXPECT_FALSE(fallback.gpuPath);
        auto has = [&](char const* text) {
            return std::any_of(
                log.begin(), log.end(), [&](std::string const& l) { return l.find(text) != l.npos; });
        };
        EXPECT_TRUE(has("Could not find a matching memory type"));
        EXPECT_TRUE(
            has("The GPU image operations could not be set up; the render continues on the processor."));
        ASSERT_EQ(fallback.rgb.size(), cpu.rgb.size());
        ASSERT_EQ(fallback.counts, cpu.counts);
        for (size_t i = 0; i < cpu.rgb.size(); ++i) {
            ASSERT_EQ(fallback.rgb[i].x, cpu.rgb[i].x);
            ASSERT_EQ(fallback.rgb[i].y, cpu.rgb[i].y);
            ASSERT_EQ(fallback.rgb[i].z, cpu.rgb[i].z);
        }
    });
}

TEST(ZiziroGpuPath, TheRingHandsEverySampleToTheGpuOnce)
{
    runWithWatchdog(280, [] {
        Solver s(false, sdk::Node(), sdk::Node());
        ASSERT_TRUE(s.openVulkanForTest(0, 0, 0));
        uint32_t const w = 8, h = 4;
        ASSERT_TRUE(s.prepareGpu(w, h));
        hv::didod::ziziro::GpuImageOps& ops = *s.gpuImageOps;
        s.pixelSource.phase = 3;
        uint32_t const C = kStagingCapacity;
        // Around one slot, around the whole ring, and past the wrap of the eight slots.
        for (uint32_t n :
            {0u, 1u, C - 64, C - 1, C, C + 1, C + 64, 8 * C - 1, 8 * C, 8 * C + 1, 9 * C + 100}) {
            ops.clearAccumulation();
            s.gpuAccumulation = true;
            s.gpuSamplesDrained = 0;
            std::atomic<bool> done {false};
            std::thread producer([&] {
                StagingCursor cursor;
                acquireStaging(s.stagingRing, cursor);
                for (uint32_t i = 0; i < n; ++i) {
                    uint32_t const p = i % (w * h);
                    uint32_t const x2 = 2 * (p % w) + (i / 7) % 2, y2 = 2 * (p / w) + (i / 3) % 2;
                    EXPECT_TRUE(recordSampleGpu(s.stagingRing, cursor,
                        StagingEntry {0.5f, 1.0f, 2.0f, x2 | (y2 << 16)}, uint8_t(i % 8), nullptr));
                }
                releaseStaging(cursor);
                done = true;
            });
            while (!done) {
                s.drainGpuRing(false);
                std::this_thread::yield();
            }
            producer.join();
            s.drainGpuRing(true);
            // Every record is empty again.
            for (StagingRecord const& r : s.stagingRing.records) EXPECT_EQ(r.fill, 0u) << n;
            ops.sampleCounts.readBack();
            ops.xyz.readBack();
            uint64_t counted = 0;
            double y = 0.0;
            for (uint32_t p = 0; p < w * h; ++p) {
                uint32_t const expected = n / (w * h) + (p < n % (w * h) ? 1 : 0);
                EXPECT_EQ(ops.sampleCounts.hostData<uint32_t>()[p], expected) << n << " pixel " << p;
                counted += ops.sampleCounts.hostData<uint32_t>()[p];
                y += ops.xyz.hostData<float>()[3 * p + 1];
            }
            EXPECT_EQ(counted, n);
            EXPECT_EQ(y, double(n)) << n;
            // Reservations are whole blocks of 64: the handed-over count holds the unused tail of the last.
            EXPECT_GE(s.gpuSamplesDrained, n);
            EXPECT_LT(s.gpuSamplesDrained, uint64_t(n) + 64 + 1);
            s.gpuAccumulation = false;
        }
        EXPECT_FALSE(ops.failed);
        s.releaseGpuState();
        EXPECT_EQ(s.gpuImageOps, nullptr);
    });
}
