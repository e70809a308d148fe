#pragma once
// The Vulkan main loop: one application window drawn by our renderer (vulkan/GuiVulkan.h) with
// ImGui's GLFW back end, on the calling (main) thread until the window is closed.
#include <vulkan/vulkan_core.h>

#include "didod_gui/loop/Backend.h"

struct GLFWwindow;

namespace hv::didod_gui {

class Window;

// 0 after a normal close; 1 after a set-up failure or when the device cannot be idled at exit;
// 255 when the queue family cannot present to the window (everything set up is torn down).
// The close request is asked once per iteration (see CloseQuery).
int runVulkanLoop(Window& app);
int runVulkanLoop(Window& app, CloseQuery closeRequested);
// One frame (the loop polls the events; the move and resize hooks call it from the poll).
void renderVulkanFrame(GLFWwindow* window);

// Set when an acquire or a present asks for a new swap chain; counted when it is made.
extern bool swapChainRebuild;
extern int swapChainRebuilds;

// The test seams of the set-up: the step that fails as if refused, and the present-support query
// (null: Vulkan's).
enum class VulkanSetupStep { None, Supported, GlfwInit, Window, GlfwVulkan, Surface, GlfwBackend, Renderer };
struct VulkanSeams {
    VulkanSetupStep fail = VulkanSetupStep::None;
    bool (*presentSupport)(VkPhysicalDevice device, uint32_t family, VkSurfaceKHR surface) = nullptr;
};
VulkanSeams& vulkanSeams();

} // namespace hv::didod_gui
