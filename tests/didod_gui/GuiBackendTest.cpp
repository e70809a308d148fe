#include <gtest/gtest.h>

#include <string>

#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "didod_gui/texture/GuiTexture.h"
#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/vulkan/GuiVulkan.h"
#include "didod_gui/vulkan/VulkanCheck.h"

namespace {

using namespace hv::didod_gui;

TEST(VulkanCheck, KnownCodesWriteTheirNameAndValueOthersAreSilent)
{
    const struct {
        VkResult code;
        const char* line;
    } cases[] = {
        {VK_NOT_READY, "[ERROR] Vulkan error: VK_NOT_READY (1)\n"},
        {VK_SUBOPTIMAL_KHR, "[ERROR] Vulkan error: VK_SUBOPTIMAL_KHR (1000001003)\n"},
        {VK_ERROR_VALIDATION_FAILED_EXT,
            "[ERROR] Vulkan error: VK_ERROR_VALIDATION_FAILED_EXT (-1000011001)\n"},
        {VK_ERROR_OUT_OF_DATE_KHR, "[ERROR] Vulkan error: VK_ERROR_OUT_OF_DATE_KHR (-1000001004)\n"},
        {VK_ERROR_SURFACE_LOST_KHR, "[ERROR] Vulkan error: VK_ERROR_SURFACE_LOST_KHR (-1000000000)\n"},
        {VK_ERROR_FORMAT_NOT_SUPPORTED, "[ERROR] Vulkan error: VK_ERROR_FORMAT_NOT_SUPPORTED (-11)\n"},
        {VK_ERROR_OUT_OF_HOST_MEMORY, "[ERROR] Vulkan error: VK_ERROR_OUT_OF_HOST_MEMORY (-1)\n"},
        {VK_ERROR_FRAGMENTED_POOL, ""},
        {static_cast<VkResult>(12345), ""},
        {VK_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        guitest::LogRecorder log;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(checkVkResult(c.code));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        const std::string line = c.line;
        if (line.empty()) {
            EXPECT_TRUE(log.lines().empty());
        } else {
            ASSERT_FALSE(log.lines().empty());
            EXPECT_NE(log.lines().back().find(line.substr(8, line.size() - 9)), std::string::npos)
                << log.lines().back();
        }
    }
}

TEST(VulkanRules, TheInitialSwapChainSizeFollowsTheWorkAreaAndTheRememberedWindow)
{
    const struct {
        int workW, workH, winW, winH;
        uint32_t w, h;
    } cases[] = {
        {1920, 1080, 1024, 720, 1280, 720}, {1920, 1080, 2500, 1400, 1920, 1080},
        {0, 0, 1024, 720, 0, 0},                                                 // no primary monitor
        {1920, 1080, 1500, 900, 1500, 900}, {1920, 1080, 70000, 720, 1920, 720}, // 70000 is 4464 as 16 bits
    };
    for (const auto& c : cases) {
        const VkExtent2D e = initialSwapChainSize(c.workW, c.workH, c.winW, c.winH);
        EXPECT_EQ(e.width, c.w) << c.winW;
        EXPECT_EQ(e.height, c.h) << c.winH;
    }
}

TEST(VulkanRules, AcquireAndPresentResultsAndFramebufferSizesDecideTheRebuild)
{
    EXPECT_TRUE(resultAsksRebuild(VK_ERROR_OUT_OF_DATE_KHR));
    EXPECT_TRUE(resultAsksRebuild(VK_SUBOPTIMAL_KHR));
    EXPECT_FALSE(resultAsksRebuild(VK_SUCCESS));
    EXPECT_FALSE(resultAsksRebuild(VK_ERROR_DEVICE_LOST));
    EXPECT_TRUE(rebuildNow(true, 800, 600));
    EXPECT_FALSE(rebuildNow(true, 0, 0)) << "kept for a later frame";
    EXPECT_FALSE(rebuildNow(true, 800, 0));
    EXPECT_FALSE(rebuildNow(false, 800, 600));
}

TEST(VulkanRules, SurfaceFormatAndDeviceChoices)
{
    using vk::chooseSurfaceFormat;
    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    EXPECT_EQ(chooseSurfaceFormat({{VK_FORMAT_R8G8B8A8_SRGB, srgb}, {VK_FORMAT_R8G8B8A8_UNORM, srgb},
                                      {VK_FORMAT_B8G8R8A8_UNORM, srgb}})
                  .format,
        VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(chooseSurfaceFormat({{VK_FORMAT_R8G8B8A8_SRGB, srgb}, {VK_FORMAT_R8G8B8_UNORM, srgb}}).format,
        VK_FORMAT_R8G8B8_UNORM);
    EXPECT_EQ(chooseSurfaceFormat({{VK_FORMAT_R8G8B8A8_SRGB, srgb}}).format, VK_FORMAT_R8G8B8A8_SRGB);
    VkPhysicalDevice a = reinterpret_cast<VkPhysicalDevice>(1), b = reinterpret_cast<VkPhysicalDevice>(2);
    EXPECT_EQ(
        vk::choosePhysicalDevice({a, b}, {VK_PHYSICAL_DEVICE_TYPE_CPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}),
        b);
    EXPECT_EQ(vk::choosePhysicalDevice(
                  {a, b}, {VK_PHYSICAL_DEVICE_TYPE_CPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}),
        a);
    EXPECT_EQ(vk::choosePhysicalDevice({}, {}), nullptr);
}

TEST(GuiTextures, WithoutABackEndEveryLoadAndIconRequestFails)
{
    GuiTexture t;
    const uint8_t px[4] = {1, 2, 3, 4};
    EXPECT_FALSE(t.loadPixels(px, 1, 1, 4));
    EXPECT_FALSE(t.valid);
    EXPECT_EQ(t.kind, 0);
    Texture* icon = reinterpret_cast<Texture*>(&t);
    EXPECT_FALSE(namedIconTexture("x", 22, icon));
    EXPECT_EQ(icon, nullptr);
    EXPECT_FALSE(nodeIconTexture(hv::didod_sdk::Node(), 22, icon));
    EXPECT_EQ(cachedIconTextures(), 0);
    EXPECT_FALSE(usingVulkan());
    EXPECT_FALSE(usingOpenGl());
}

TEST(GuiTextures, ATextureButtonWithoutATextureDrawsNothingAndKeepsTheLine)
{
    guitest::GuiHarness gui;
    gui.frame([] {
        ImGui::Begin("w");
        const float y = ImGui::GetCursorPosY();
        EXPECT_FALSE(textureButton("b", nullptr));
        EXPECT_EQ(ImGui::GetCursorPosY(), y);
        EXPECT_FALSE(namedIconButton("b", "x", 22));
        ImGui::End();
    });
}

} // namespace
