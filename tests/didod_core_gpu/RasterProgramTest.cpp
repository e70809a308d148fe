// The raster preview drawn on lavapipe: coverage, flat colours and depth order of small scenes
// against the pinhole projection and the colour generator computed in the test; the read-back's
// size; the host's start without a display or a usable GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core_gpu/GpuTestSupport.h"
#include "tests/didod_core_gpu/RasterFixture.h"
#include "didod/core/solvers/raster/ProgramRaster.h"
#include "didod/core/solvers/raster/RasterHost.h"

using namespace hv::didod;
using namespace hv::didod::jupiter;
using hv::test::RasterWorld;

namespace {

constexpr uint32_t kW = 32, kH = 24;

using hv::test::bytesOf;
using hv::test::PixelRect;

PixelRect imageOf(float x0, float x1, float y0, float y1, float z)
{
    return hv::test::imageOf(kW, kH, x0, x1, y0, y1, z);
}

template <class Expect>
int mismatches(const std::vector<uint8_t>& pixels, Expect expect)
{
    return hv::test::mismatches(pixels.data(), kW, kH, expect);
}

const std::vector<int>& kClear = hv::test::kClearBytes;

} // namespace

TEST(RasterProgram, NearerMeshCoversTheFartherInEitherDrawOrder)
{
    // Near: a square at depth 2; far: a wider rectangle at depth 4 half hidden behind it.
    const PixelRect nearImage = imageOf(-0.5f, 0.5f, -0.5f, 0.5f, 2.0f);
    const PixelRect farImage = imageOf(-2.0f, 0.0f, -1.0f, 1.0f, 4.0f);
    ASSERT_EQ(nearImage.x0, 10);
    ASSERT_EQ(farImage.x0, 4);
    const auto colours = hv::test::expectedMeshColours(2);
    for (bool nearFirst : {true, false}) {
        VulkanContext context;
        if (!hv::test::openLavapipe(context)) return;
        RasterWorld world(kW, kH);
        if (nearFirst) world.addRectangle(-0.5f, 0.5f, -0.5f, 0.5f, 2.0f);
        world.addRectangle(-2.0f, 0.0f, -1.0f, 1.0f, 4.0f);
        if (!nearFirst) world.addRectangle(-0.5f, 0.5f, -0.5f, 0.5f, 2.0f);
        const std::vector<int> nearColour = bytesOf(colours[nearFirst ? 0 : 1]);
        const std::vector<int> farColour = bytesOf(colours[nearFirst ? 1 : 0]);
        ProgramRaster program(&context, &world.scene);
        ASSERT_TRUE(program.setup(kW, kH));
        std::vector<uint8_t> pixels(program.pixelBytes(), 7);
        ASSERT_TRUE(program.updateCamera());
        ASSERT_TRUE(program.render(pixels.data(), pixels.size()));
        EXPECT_EQ(mismatches(pixels,
                      [&](int x, int y) {
                          return nearImage.contains(x, y) ? nearColour
                              : farImage.contains(x, y)   ? farColour
                                                          : kClear;
                      }),
            0)
            << "near mesh drawn " << (nearFirst ? "first" : "last");
    }
}

TEST(RasterProgram, EachFrameFollowsTheCamera)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    RasterWorld world(kW, kH);
    world.addRectangle(-0.5f, 0.5f, -0.5f, 0.5f, 2.0f);
    ProgramRaster program(&context, &world.scene);
    ASSERT_TRUE(program.setup(kW, kH));
    const std::vector<int> colour = bytesOf(hv::test::expectedMeshColours(1)[0]);
    std::vector<uint8_t> pixels(program.pixelBytes());
    // The camera steps right by 0.25 and down by 0.25: the square moves 3 pixels left and up.
    for (float step : {0.0f, 0.25f}) {
        world.scene.thinLensCamera.eye = {step, step, 0.0f};
        ASSERT_TRUE(program.updateCamera());
        ASSERT_TRUE(program.render(pixels.data(), pixels.size()));
        const PixelRect image = imageOf(-0.5f - step, 0.5f - step, -0.5f - step, 0.5f - step, 2.0f);
        EXPECT_EQ(mismatches(pixels, [&](int x, int y) { return image.contains(x, y) ? colour : kClear; }), 0)
            << "camera at " << step;
    }
}

TEST(RasterProgram, EmptySceneGivesTheClearColourInExactlyTheImagesBytes)
{
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    RasterWorld world(4, 2);
    ProgramRaster program(&context, &world.scene);
    ASSERT_TRUE(program.setup(4, 2));
    EXPECT_EQ(program.scene.draws.size, 0u);
    for (const RasterPipeline& entry : program.pipelines) EXPECT_NE(entry.pipeline, VK_NULL_HANDLE);
    std::vector<uint8_t> pixels(40, 0xAB);
    // A buffer shorter than the image is refused and left alone.
    EXPECT_FALSE(program.render(pixels.data(), 31));
    for (uint8_t b : pixels) EXPECT_EQ(b, 0xAB);
    ASSERT_TRUE(program.render(pixels.data(), pixels.size()));
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(pixels[i], i % 4 == 3 ? 255 : 0) << i;
    for (size_t i = 32; i < 40; ++i) EXPECT_EQ(pixels[i], 0xAB) << i;
    program.destroy();
    program.destroy(); // harmless twice
    EXPECT_FALSE(program.render(pixels.data(), pixels.size()));
    // Set up again, twice: the first set-up's objects go (the validation run reports any left).
    ASSERT_TRUE(program.setup(4, 2));
    ASSERT_TRUE(program.setup(4, 2));
    EXPECT_TRUE(program.render(pixels.data(), pixels.size()));
}

TEST(RasterProgram, SetUpRefusesAClosedContextAndImpossibleSizes)
{
    RasterWorld world(4, 2);
    {
        LogCapture log;
        VulkanContext closed;
        ProgramRaster program(&closed, &world.scene);
        EXPECT_FALSE(program.setup(4, 2));
        EXPECT_TRUE(log.contains("Raster preview: the Vulkan context is not open."));
    }
    VulkanContext context;
    if (!hv::test::openLavapipe(context)) return;
    const uint32_t sizes[3][2] = {{0, 2}, {4, 0}, {1u << 20, 2}};
    for (const auto& size : sizes) {
        LogCapture log;
        ProgramRaster program(&context, &world.scene);
        EXPECT_FALSE(program.setup(size[0], size[1]));
        EXPECT_TRUE(log.contains("cannot be drawn on this device")) << size[0] << " x " << size[1];
        std::vector<uint8_t> pixels(32);
        EXPECT_FALSE(program.render(pixels.data(), pixels.size()));
    }
}

TEST(RasterHost, WithoutAUsableGpuMakesNoProgramAndSaysNothing)
{
    // The chosen-device rule refuses lavapipe, and the no-driver run has no device at all.
    RasterWorld world(4, 2);
    LogCapture log;
    RasterHost host;
    host.create(nullptr, &world.scene);
    EXPECT_TRUE(host.ready);
    EXPECT_EQ(host.program, nullptr);
    EXPECT_FALSE(log.contains("Raster preview"));
    EXPECT_FALSE(log.contains("GLFW"));
    std::vector<uint8_t> pixels(32);
    EXPECT_FALSE(host.renderFrame(pixels.data(), pixels.size()));
    host.runFrameLoop(); // returns at once without a program
}

TEST(RasterHost, WithoutADisplayGlfwDoesNotStartAndNoProgramIsMade)
{
    RasterWorld world(4, 2);
    RasterHost host;
    host.renderScene = &world.scene;
    if (!hv::test::openLavapipe(host.context)) return;
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    LogCapture log;
    EXPECT_FALSE(host.startProgram());
    if (display) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(log.count("Failed to initialize GLFW."), 1);
    EXPECT_EQ(host.program, nullptr);
}

// Run under a virtual X server (its own ctest entry): GLFW starts and frames are drawn.
TEST(RasterHostDisplay, StartsGlfwAndDrawsFramesAtTheCamerasResolution)
{
    RasterWorld world(kW, kH);
    world.addRectangle(-0.5f, 0.5f, -0.5f, 0.5f, 2.0f);
    RasterHost host;
    host.renderScene = &world.scene;
    ASSERT_TRUE(hv::test::openLavapipe(host.context));
    ASSERT_TRUE(host.startProgram());
    ASSERT_NE(host.program, nullptr);
    ASSERT_EQ(host.pixels.size, uint64_t(kW) * kH * 4);
    ASSERT_TRUE(host.renderFrame(host.pixels.data, host.pixels.size));
    const std::vector<int> colour = bytesOf(hv::test::expectedMeshColours(1)[0]);
    const PixelRect image = imageOf(-0.5f, 0.5f, -0.5f, 0.5f, 2.0f);
    const std::vector<uint8_t> pixels(host.pixels.data, host.pixels.data + host.pixels.size);
    EXPECT_EQ(mismatches(pixels, [&](int x, int y) { return image.contains(x, y) ? colour : kClear; }), 0);
    host.destroyProgram();
    EXPECT_EQ(host.program, nullptr);
}
