// The developer raster preview through the path tracer's solver, made as render control makes it:
// with "devRaster" on, each navigation picture cycle draws the raster frame into the host's pixels
// (checked against the pinhole image of the fixture's camera); off, without a GPU, without a
// display, when set-up fails and when the device is lost, the render goes on without one and the
// program goes before its context.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.hpp>

#include "tests/didod_core_gpu/GpuTestSupport.h"
#include "tests/didod_core_gpu/RasterFixture.h"
#include "didod/core/control/SolverFactory.h"
#include "didod/core/solvers/raster/RasterHost.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace hv::didod;
using namespace hv::didod::jupiter;
using enginetest::job;
using hv::String;
using hv::didod::ziziro::cpu::ZiziroCpuDummy;
using PathTracer = hv::didod::ziziro::cpu::Solver;

namespace {

constexpr uint32_t kW = 32, kH = 24;
constexpr float kHalf = 0.5f, kDepth = 2.0f; // the fixture's square: [-0.5, 0.5]^2 at depth 2

// The adapter over the fixture's render scene (one square) with a beauty pass of 24 samples per
// pixel, two render threads and the engine tests' render job.
struct PreviewRender {
    explicit PreviewRender(bool devRaster, uint32_t width = kW, uint32_t height = kH) : world(width, height)
    {
        job().cycles = 0;
        job().onCycle = nullptr;
        job().stallMicroseconds = 0;
        hv::didod_sdk::Node settings = world.sdk.settings(true);
        hv::didod_sdk::Node beauty = world.sdk.createNode(String("beautyPass"), String("beauty"), String(""));
        settings[String("beautyPass")].set(beauty);
        settings[String("threads")].set(2l);
        beauty[String("saveImage")].set(-1l);
        beauty[String("samplesLimit")].set(0.024);
        beauty[String("devRaster")].setBool(devRaster);
        world.addRectangle(-kHalf, kHalf, -kHalf, kHalf, kDepth);
        world.scene.spacePartition.build(world.scene);
        solverOld.reset(createZiziroSolver(false, settings, beauty));
        adapter().solver->renderJob = enginetest::testRenderJob;
        adapter().subscribe(&recorder);
    }
    ZiziroCpuDummy& adapter() { return static_cast<ZiziroCpuDummy&>(*solverOld); }
    PathTracer& solver() { return *adapter().solver; }
    // The solver's raster host on lavapipe, which the renderer's device rule refuses.
    bool openLavapipe()
    {
        solver().raster = std::make_unique<RasterHost>();
        return hv::test::openLavapipe(solver().raster->context);
    }
    // One render to its end.
    bool render()
    {
        adapter().start(&world.scene, 1);
        const bool finished = adapter().waitFinished(std::chrono::seconds(60));
        if (adapter().solverThread.joinable()) adapter().solverThread.join();
        return finished;
    }
    // The host's frame against the square seen from the camera at (shift, shift, 0).
    int frameMismatches(float shift)
    {
        const RasterHost& host = *solver().raster;
        EXPECT_EQ(host.pixels.size, uint64_t(kW) * kH * 4);
        if (host.pixels.size != uint64_t(kW) * kH * 4) return -1;
        const hv::test::PixelRect square
            = hv::test::imageOf(kW, kH, -kHalf - shift, kHalf - shift, -kHalf - shift, kHalf - shift, kDepth);
        const std::vector<int> colour = hv::test::bytesOf(hv::test::expectedMeshColours(1)[0]);
        return hv::test::mismatches(host.pixels.data, kW, kH,
            [&](int x, int y) { return square.contains(x, y) ? colour : hv::test::kClearBytes; });
    }

    hv::test::RasterWorld world;
    enginetest::Recorder recorder; // outlives the adapter it is subscribed to
    std::unique_ptr<SolverOld> solverOld;
};

// DISPLAY unset for the scope: GLFW cannot start.
struct NoDisplay {
    NoDisplay()
    {
        const char* display = std::getenv("DISPLAY");
        had = display != nullptr;
        if (had) saved = display;
        unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (had) setenv("DISPLAY", saved.c_str(), 1);
    }
    bool had = false;
    std::string saved;
};

} // namespace

TEST(RasterNavigation, WithoutAProgramTheRenderGoesOnAndDrawsNoRasterFrame)
{
    runWithWatchdog(120, [] {
        struct Case {
            const char* what;
            bool devRaster;
            bool lavapipe;  // the host's context opened on lavapipe before the render
            bool noDisplay; // GLFW cannot start
            int glfwErrors;
        } const cases[] = {
            {"devRaster off", false, true, false, 0},
            {"no usable GPU", true, false, false, 0},
            {"no display", true, true, true, 1},
        };
        for (const Case& c : cases) {
            PreviewRender r(c.devRaster);
            if (c.lavapipe && !r.openLavapipe()) continue; // the no-driver run
            LogCapture log;
            std::unique_ptr<NoDisplay> display(c.noDisplay ? new NoDisplay : nullptr);
            ASSERT_TRUE(r.render()) << c.what;
            EXPECT_EQ(r.recorder.count("end"), 1) << c.what;
            EXPECT_GE(r.recorder.images().size(), 5u) << c.what;
            EXPECT_EQ(log.count("Failed to initialize GLFW."), c.glfwErrors) << c.what;
            EXPECT_FALSE(log.contains("Raster preview: a frame")) << c.what;
            if (c.devRaster) {
                ASSERT_NE(r.solver().raster, nullptr) << c.what;
            }
            if (r.solver().raster) {
                EXPECT_EQ(r.solver().raster->program, nullptr) << c.what;
                EXPECT_EQ(r.solver().raster->pixels.size, 0u) << c.what;
            }
            // A second render does not try again for the same scene.
            LogCapture again;
            ASSERT_TRUE(r.render()) << c.what;
            EXPECT_EQ(again.count("Failed to initialize GLFW."), 0) << c.what;
        }
    });
}

// Run under a virtual X server with the validation layer (its own ctest entry): GLFW starts.
TEST(RasterHostDisplay, NavigationDrawsTheRasterFrameOfEachPictureCycle)
{
    runWithWatchdog(120, [] {
        struct Case {
            int moveAt;  // the cycle in which the camera steps by (0.25, 0.25, 0); cycle 1 is the start cycle
            int stopAt;  // 0: not stopped
            float shift; // of the camera in the last raster frame
        } const cases[] = {
            // The second picture cycle sees the step; the later ones draw it again.
            {3, 0, 0.25f},
            // Stopped in the third picture cycle: that cycle draws no frame, the second's stays.
            {4, 4, 0.0f},
        };
        for (const Case& c : cases) {
            PreviewRender r(true);
            ASSERT_TRUE(r.openLavapipe());
            ZiziroCpuDummy& a = r.adapter();
            Camera& camera = r.world.scene.thinLensCamera;
            job().onCycle = [&a, &camera, c](int cycle) {
                if (cycle == c.moveAt) camera.eye = {0.25f, 0.25f, 0.0f};
                if (cycle == c.stopAt) a.stopRequest();
            };
            ASSERT_TRUE(r.render());
            ASSERT_NE(r.solver().raster->program, nullptr);
            EXPECT_EQ(r.frameMismatches(c.shift), 0) << "moved in cycle " << c.moveAt;
        }
    });
}

namespace {

// The pictures the solver hands over: their size and pixels, copied during the call.
struct PictureCopies : hv::didod::DidodObserver {
    struct Picture {
        unsigned long width, height;
        std::vector<uint8_t> bytes;
        std::vector<float> colours;
    };
    std::vector<Picture> pictures;
    void onImage(String, hv::didod_sdk::Image image) override
    {
        const unsigned long n = image.width() * image.height();
        const auto* b = reinterpret_cast<const uint8_t*>(image.rgba8());
        const auto* f = reinterpret_cast<const float*>(image.rgbf());
        pictures.push_back({image.width(), image.height(), {b, b + 4 * n}, {f, f + 3 * n}});
    }
};

} // namespace

TEST(RasterHostDisplay, AFrameOfTheHostReachesTheObserversAsTheirPicture)
{
    runWithWatchdog(120, [] {
        PreviewRender r(true);
        ASSERT_TRUE(r.openLavapipe());
        ASSERT_TRUE(r.render()); // the navigation makes the program
        RasterHost& host = *r.solver().raster;
        ASSERT_NE(host.program, nullptr);
        PictureCopies copies;
        r.adapter().subscribe(&copies);
        std::fill(host.pixels.data, host.pixels.data + host.pixels.size, uint8_t(77));
        ASSERT_TRUE(host.renderFrame(host.pixels.data, host.pixels.size));
        r.adapter().unsubscribe(&copies);
        ASSERT_EQ(copies.pictures.size(), 1u);
        const PictureCopies::Picture& p = copies.pictures[0];
        EXPECT_EQ(p.width, kW);
        EXPECT_EQ(p.height, kH);
        // The raster frame (the square in its flat colour on the clear colour), not the render's picture.
        ASSERT_EQ(p.bytes.size(), host.pixels.size);
        EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), host.pixels.data));
        EXPECT_EQ(r.frameMismatches(0.0f), 0);
        int off = 0;
        for (unsigned long i = 0; i < p.width * p.height; ++i)
            for (int c = 0; c < 3; ++c) off += p.colours[3 * i + c] != p.bytes[4 * i + c] / 255.0f;
        EXPECT_EQ(off, 0) << "float colours of the frame's bytes";
    });
}

TEST(RasterHostDisplay, ASizeTheDeviceCannotDrawMakesNoProgramAndTheRenderGoesOn)
{
    runWithWatchdog(120, [] {
        VulkanContext probe;
        ASSERT_TRUE(hv::test::openLavapipe(probe));
        VkPhysicalDeviceProperties properties {};
        VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceProperties(probe.physicalDevice, &properties);
        PreviewRender r(true, properties.limits.maxFramebufferWidth + 1, 1);
        ASSERT_TRUE(r.openLavapipe());
        LogCapture log;
        ASSERT_TRUE(r.render());
        EXPECT_TRUE(log.contains("cannot be drawn on this device"));
        EXPECT_EQ(r.solver().raster->program, nullptr);
        EXPECT_EQ(r.recorder.count("end"), 1);
        // The solver goes, host and context after the program (the validation layer reports leftovers).
        r.solverOld.reset();
    });
}

namespace {

// A lost device as the program meets it: every submission and queue wait answers DEVICE_LOST.
VKAPI_ATTR VkResult VKAPI_CALL lostSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence)
{
    return VK_ERROR_DEVICE_LOST;
}
VKAPI_ATTR VkResult VKAPI_CALL lostWait(VkQueue) { return VK_ERROR_DEVICE_LOST; }

} // namespace

TEST(RasterHostDisplay, ALostDeviceEndsThePreviewWithAnErrorAndTheRenderGoesOn)
{
    runWithWatchdog(120, [] {
        auto& table = VULKAN_HPP_DEFAULT_DISPATCHER;
        const PFN_vkQueueSubmit submit = table.vkQueueSubmit;
        const PFN_vkQueueWaitIdle wait = table.vkQueueWaitIdle;
        {
            PreviewRender r(true);
            ASSERT_TRUE(r.openLavapipe());
            // After the start cycle (the program is made before it) the device is lost.
            job().onCycle = [&table](int cycle) {
                if (cycle != 1) return;
                table.vkQueueSubmit = lostSubmit;
                table.vkQueueWaitIdle = lostWait;
            };
            LogCapture log;
            ASSERT_TRUE(r.render());
            EXPECT_EQ(log.count("Raster preview: a frame could not be drawn; the preview stops."), 1);
            EXPECT_EQ(r.solver().raster->program, nullptr);
            EXPECT_EQ(r.recorder.count("end"), 1);
            EXPECT_GE(r.recorder.images().size(), 5u);
            // Torn down while the device is still lost.
        }
        table.vkQueueSubmit = submit;
        table.vkQueueWaitIdle = wait;
    });
}
