#pragma once
// Diagnostics of GLFW and of the Vulkan validation machinery as text on standard error.
// A missing text (a null pointer) prints as empty text.
#include <vulkan/vulkan_core.h>

namespace hv::vkutil {

// "GLFW error <code>: <description>" on standard error and in the error log.
void glfwProbeErrorCallback(int code, const char* description);
// "glfw: (<code>) <description>" and a line end on standard error, flushed.
void glfwErrorCallback(int code, const char* description);
// Shuts GLFW down; registered to run at process exit.
void glfwTerminateAtExit();
// One report per message on standard error; always answers VK_TRUE.
VKAPI_ATTR VkBool32 VKAPI_CALL vulkanDebugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);

} // namespace hv::vkutil
