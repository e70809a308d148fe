// The Vulkan loop in a real window under a virtual X server (lavapipe); each case runs as a
// process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/didod_gui/window/LoopTestWindow.h"
#include "tests/didod_gui/window/TextureChecks.h"
#include "tests/didod_gui/window/XTool.h"
#include "didod_gui/loop/Backend.h"
#include "didod_gui/loop/OpenGlLoop.h"
#include "didod_gui/texture/GuiTexture.h"
#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/vulkan/GuiVulkan.h"
#include "didod_gui/vulkan/VulkanLoop.h"

namespace {

using namespace guitest;
using namespace hv::didod_gui;

// Runs a loop with the test picture (the pattern texture included) and returns its screenshot.
Screenshot pictureOf(int (*loop)(Window&), int* result)
{
    LoopTestWindow app;
    GuiTexture pattern;
    Screenshot shot;
    bool taken = false;
    app.script = [&](int frame) {
        if (frame == 0) {
            uint8_t pixels[64];
            patternPixels(pixels);
            EXPECT_TRUE(pattern.loadPixels(pixels, 4, 4, 4));
            app.pattern = pattern.imguiId();
        } else if (frame >= 8 && app.window && !taken) {
            syncGlfwDisplay();
            taken = true;
            EXPECT_TRUE(app.x.screenshot(app.window, shot));
            expectPicture(shot, true);
            pattern.reset();
            app.pattern = nullptr;
            app.requestClose();
        }
    };
    *result = loop(app);
    return shot;
}

TEST(VulkanLoop, ACloseEndsTheLoopWithZeroAndThePictureAndTexturesHold)
{
    std::filesystem::remove(loopPrefsFile());
    LoopTestWindow app;
    ASSERT_TRUE(app.x.ok());
    GuiTexture pattern;
    bool checked = false;
    int resizedAt = -1;
    long liveAfterCycles = -1, liveBeforeCycles = 0;
    int rebuildsBeforeResize = -1;
    app.script = [&](int frame) {
        vk::GuiVulkan& g = vk::gui();
        if (frame == 0) {
            EXPECT_TRUE(isVulkanActive());
            uint8_t pixels[64];
            patternPixels(pixels);
            ASSERT_TRUE(pattern.loadPixels(pixels, 4, 4, 4));
            EXPECT_EQ(pattern.kind, 1);
            EXPECT_EQ(pattern.openGlId, 0u);
            app.pattern = pattern.imguiId();
        } else if (frame == 1) {
            checkTexturesInLoop(loopUserDir());
            // 1,000 load and release cycles leave no object behind.
            liveBeforeCycles = g.counts.live();
            const uint8_t px[16] = {};
            for (int i = 0; i < 1000; ++i) {
                GuiTexture t;
                t.loadPixels(px, 2, 2, 4);
            }
            liveAfterCycles = g.counts.live();
            // Each step of the upload refused in turn: false, and nothing left.
            for (int step = 1; step <= 11; ++step) {
                vk::failUploadStep = step;
                GuiTexture t;
                EXPECT_FALSE(t.loadPixels(px, 2, 2, 4)) << "step " << step;
                EXPECT_EQ(t.backendData, nullptr);
                EXPECT_EQ(g.counts.live(), liveAfterCycles) << "step " << step;
            }
            vk::failUploadStep = 0;
            // A scale change: at the next frame's start the atlas is built and uploaded anew and
            // the icon cache flushed.
            EXPECT_GT(cachedIconTextures(), 0);
            fontsDirty = true;
        } else if (frame == 2) {
            EXPECT_FALSE(fontsDirty);
            EXPECT_EQ(cachedIconTextures(), 0);
            EXPECT_NE(g.fonts.descriptorSet, VK_NULL_HANDLE);
        } else if (frame >= 6 && app.window && !checked) {
            syncGlfwDisplay();
            Screenshot shot;
            ASSERT_TRUE(app.x.screenshot(app.window, shot));
            expectPicture(shot, true);
            checked = true;
            rebuildsBeforeResize = swapChainRebuilds;
            app.x.resize(app.window, 900, 600);
            resizedAt = frame;
        } else if (resizedAt >= 0 && frame == resizedAt + 8) {
            EXPECT_EQ(swapChainRebuilds, rebuildsBeforeResize + 1) << "one recreation for one resize";
            EXPECT_EQ(g.extent.width, 900u);
            EXPECT_EQ(g.extent.height, 600u);
            // An icon still cached at exit: the loop releases it before the device goes.
            Texture* icon = nullptr;
            EXPECT_TRUE(namedIconTexture("x", 22, icon));
            pattern.reset();
            app.pattern = nullptr;
            app.requestClose();
        }
    };
    EXPECT_EQ(runVulkanLoop(app), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(liveAfterCycles, liveBeforeCycles);
    EXPECT_EQ(vk::liveObjectsAtDeviceDestroy, 0);
    EXPECT_EQ(cachedIconTextures(), 0);
    EXPECT_FALSE(isVulkanActive());
    expectPreferencesWritten();
}

TEST(VulkanLoop, ClosingWhileMinimisedEndsTheLoopWithZero)
{
    expectACloseWhileMinimisedEndsTheLoop(&runVulkanLoop);
}

TEST(VulkanLoop, ACloseRequestEndsTheLoopAsTheCloseBoxDoes)
{
    expectACloseRequestEndsTheLoop(&runVulkanLoop, false);
}

TEST(VulkanLoop, ACloseRequestWhileMinimisedIsSeenWithinOneShortWait)
{
    expectACloseRequestEndsTheLoop(&runVulkanLoop, true);
}

TEST(VulkanLoop, EachSetUpFailurePrintsItsMessageAndGivesOne)
{
    const struct {
        VulkanSetupStep step;
        const char* message;
    } cases[] = {
        {VulkanSetupStep::Supported, "[ERROR] Failed to find Vulkan loader and/or ICD.\n"},
        {VulkanSetupStep::GlfwInit, "[ERROR] Failed to initialize GLFW.\n"},
        {VulkanSetupStep::Window, "[ERROR] Failed to create window.\n"},
        {VulkanSetupStep::GlfwVulkan, "[ERROR] Failed to find Vulkan loader and/or ICD.\n"},
        {VulkanSetupStep::Surface, "[ERROR] Vulkan error: VK_ERROR_INITIALIZATION_FAILED (-3)\n"},
        {VulkanSetupStep::GlfwBackend, "[ERROR] imgui failed to initialize GLFW for Vulkan.\n"},
        {VulkanSetupStep::Renderer, "[ERROR] imgui Failed to initialize Vulkan.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        vulkanSeams().fail = c.step;
        LoopTestWindow app;
        testing::internal::CaptureStderr();
        EXPECT_EQ(runVulkanLoop(app), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(app.frame, 0);
        EXPECT_FALSE(isVulkanActive());
        EXPECT_EQ(vk::gui().device, nullptr);
    }
    vulkanSeams().fail = VulkanSetupStep::None;
}

TEST(VulkanLoop, AFamilyThatCannotPresentTearsDownAndGives255)
{
    vulkanSeams().presentSupport = [](VkPhysicalDevice, uint32_t, VkSurfaceKHR) { return false; };
    LoopTestWindow app;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runVulkanLoop(app), 255);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error no WSI support on physical device 0\n");
    EXPECT_EQ(vk::gui().instance, nullptr);
    // The process goes on: a second run draws.
    vulkanSeams() = VulkanSeams {};
    LoopTestWindow second;
    second.script = [&](int frame) {
        if (frame == 1) second.requestClose();
    };
    EXPECT_EQ(runVulkanLoop(second), 0);
}

TEST(BothLoops, GiveTheSamePicture)
{
    int glResult = -1, vkResult = -1;
    const Screenshot gl = pictureOf(&runOpenGlLoop, &glResult);
    const Screenshot vk = pictureOf(&runVulkanLoop, &vkResult);
    EXPECT_EQ(glResult, 0);
    EXPECT_EQ(vkResult, 0);
    ASSERT_EQ(gl.width, vk.width);
    ASSERT_EQ(gl.height, vk.height);
    size_t differing = 0;
    for (size_t i = 0; i < gl.rgb.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(gl.rgb[i + k]) - int(vk.rgb[i + k])) > 2) {
                ++differing;
                break;
            }
    EXPECT_LE(differing, gl.rgb.size() / 3 / 200) << differing << " pixels differ by more than 2";
}

} // namespace
