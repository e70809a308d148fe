// The GUI probe without a display and under a virtual X server. Each case runs in its own
// process (ctest), since GLFW and the probe keep process-wide state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "hv_core/log/Log.h"
#include "didod_sdk/vulkan/VulkanLoader.h"

using namespace hv::didod_sdk;

namespace {

int g_callerErrors = 0;
void callerCallback(int, const char*) { ++g_callerErrors; }

std::vector<std::string> g_logged;
void collectLog(void*, hv::LogType type, const char* text)
{
    if (type == hv::LogType::Error) g_logged.emplace_back(text);
}

} // namespace

TEST(VulkanGuiProbe, WithoutDisplay)
{
    hv::subscribeLog(&g_logged, collectLog);
    hv::flushStartupMessages();
    glfwSetErrorCallback(callerCallback);

    hv::String error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vulkanSupportedForGui(error));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(error.buf(), "Failed to initialize Glfw.");
    EXPECT_NE(printed.find("GLFW error "), std::string::npos) << printed;
    ASSERT_FALSE(g_logged.empty());
    EXPECT_EQ(g_logged[0].rfind("GLFW error ", 0), 0u) << g_logged[0];
    EXPECT_EQ(g_callerErrors, 0);
    // The caller's callback is back in place.
    EXPECT_EQ(glfwSetErrorCallback(nullptr), &callerCallback);
    hv::unsubscribeLog(&g_logged);
}

TEST(VulkanGuiProbe, UnderXvfb)
{
    hv::String error("untouched");
    ASSERT_TRUE(vulkanSupportedForGui(error));
    EXPECT_STREQ(error.buf(), "untouched");
    EXPECT_TRUE(vulkanGuiHasInstanceExtension("vk_khr_surface", true));
    EXPECT_FALSE(vulkanGuiHasInstanceExtension("vk_khr_surface", false));
    EXPECT_TRUE(vulkanGuiInstanceExtensions().contains("VK_KHR_surface"));

    // Answered from the cache: no GLFW call, not even the error callback, after GLFW is gone.
    glfwTerminate();
    glfwSetErrorCallback(callerCallback);
    EXPECT_TRUE(vulkanSupportedForGui(error));
    EXPECT_STREQ(error.buf(), "untouched");
    EXPECT_EQ(glfwSetErrorCallback(nullptr), &callerCallback);
}
