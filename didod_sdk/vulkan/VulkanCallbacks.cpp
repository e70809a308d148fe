// GLFW error callbacks and the Vulkan debug-utils messenger callback.
#include "didod_sdk/vulkan/VulkanCallbacks.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <vulkan/vulkan.hpp>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "hv_core/log/Log.h"

namespace hv::vkutil {

namespace {

const char* text(const char* s) { return s ? s : ""; }

std::string hex(uint32_t value)
{
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%x", value);
    return buffer;
}

std::string severityText(VkDebugUtilsMessageSeverityFlagBitsEXT severity)
{
    switch (severity) {
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT:
        return "Verbose";
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT:
        return "Info";
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT:
        return "Warning";
    case VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT:
        return "Error";
    default:
        return "invalid ( " + hex(static_cast<uint32_t>(severity)) + " )";
    }
}

std::string typesText(VkDebugUtilsMessageTypeFlagsEXT types)
{
    if (types == 0) return "{}";
    std::string names;
    if (types & VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT) names += "General | ";
    if (types & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) names += "Validation | ";
    if (types & VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT) names += "Performance | ";
    if (names.size() >= 3) names.resize(names.size() - 3);
    return "{ " + names + " }";
}

} // namespace

void glfwProbeErrorCallback(int code, const char* description)
{
    fprintf(stderr, "GLFW error %d: %s\n", code, text(description));
    hv::logError("GLFW error %d: %s", code, text(description));
}

void glfwErrorCallback(int code, const char* description)
{
    std::cerr << "glfw: (" << code << ") " << text(description) << std::endl;
}

void glfwTerminateAtExit() { glfwTerminate(); }

VKAPI_ATTR VkBool32 VKAPI_CALL vulkanDebugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    VkDebugUtilsMessengerCallbackDataEXT none {};
    const VkDebugUtilsMessengerCallbackDataEXT& d = data ? *data : none;
    std::string out = severityText(severity) + ": " + typesText(types) + ":\n";
    out += "\tmessageIDName   = <" + std::string(text(d.pMessageIdName)) + ">\n";
    out += "\tmessageIdNumber = " + std::to_string(d.messageIdNumber) + "\n";
    out += "\tmessage         = <" + std::string(text(d.pMessage)) + ">\n";
    if (d.queueLabelCount != 0) {
        out += "\tQueue Labels:\n";
        for (uint32_t i = 0; i < d.queueLabelCount; ++i)
            out += "\t\tlabelName = <" + std::string(text(d.pQueueLabels[i].pLabelName)) + ">\n";
    }
    if (d.cmdBufLabelCount != 0) {
        out += "\tCommandBuffer Labels:\n";
        for (uint32_t i = 0; i < d.cmdBufLabelCount; ++i)
            out += "\t\tlabelName = <" + std::string(text(d.pCmdBufLabels[i].pLabelName)) + ">\n";
    }
    if (d.objectCount != 0) {
        out += "\tObjects:\n";
        for (uint32_t i = 0; i < d.objectCount; ++i) {
            const VkDebugUtilsObjectNameInfoEXT& object = d.pObjects[i];
            out += "\t\tObject " + std::to_string(i) + "\n";
            out += "\t\t\tobjectType   = " + vk::to_string(static_cast<vk::ObjectType>(object.objectType))
                + "\n";
            out += "\t\t\tobjectHandle = " + std::to_string(object.objectHandle) + "\n";
            if (object.pObjectName) out += "\t\t\tobjectName   = <" + std::string(object.pObjectName) + ">\n";
        }
    }
    std::cerr << out;
    return VK_TRUE;
}

} // namespace hv::vkutil
