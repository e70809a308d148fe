// The diagnostic callbacks' texts on standard error.
#include <gtest/gtest.h>

#include <string>

#include "didod_sdk/vulkan/VulkanCallbacks.h"

using hv::vkutil::vulkanDebugCallback;

namespace {

std::string report(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
    const VkDebugUtilsMessengerCallbackDataEXT& data)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(vulkanDebugCallback(severity, types, &data, nullptr), VK_TRUE);
    return testing::internal::GetCapturedStderr();
}

VkDebugUtilsMessengerCallbackDataEXT message(const char* id, int32_t number, const char* text)
{
    VkDebugUtilsMessengerCallbackDataEXT data {};
    data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
    data.pMessageIdName = id;
    data.messageIdNumber = number;
    data.pMessage = text;
    return data;
}

} // namespace

TEST(VulkanCallbacks, DebugReportWithoutLabelsOrObjectsIsFourLines)
{
    const auto data = message("VUID-x", -7, "bad call");
    EXPECT_EQ(report(VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT,
                  VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, data),
        "Warning: { Validation }:\n"
        "\tmessageIDName   = <VUID-x>\n"
        "\tmessageIdNumber = -7\n"
        "\tmessage         = <bad call>\n");
}

TEST(VulkanCallbacks, SeverityAndTypeTexts)
{
    const auto data = message("i", 0, "m");
    const struct {
        uint32_t severity;
        uint32_t types;
        const char* head;
    } cases[] = {
        {VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, 0, "Verbose: {}:\n"},
        {VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, 1, "Info: { General }:\n"},
        {VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, 7,
            "Error: { General | Validation | Performance }:\n"},
        {0x20, 8, "invalid ( 20 ): {  }:\n"},
    };
    for (const auto& c : cases) {
        const std::string text
            = report(static_cast<VkDebugUtilsMessageSeverityFlagBitsEXT>(c.severity), c.types, data);
        EXPECT_EQ(text.substr(0, strlen(c.head)), c.head);
    }
}

TEST(VulkanCallbacks, LabelsObjectsAndMissingTexts)
{
    VkDebugUtilsLabelEXT queueLabels[2] {};
    queueLabels[0].pLabelName = "upload";
    queueLabels[1].pLabelName = nullptr;
    VkDebugUtilsLabelEXT bufferLabel {};
    bufferLabel.pLabelName = "draw";
    VkDebugUtilsObjectNameInfoEXT objects[2] {};
    objects[0].objectType = VK_OBJECT_TYPE_COMMAND_BUFFER;
    objects[0].objectHandle = 18446744073709551615ull;
    objects[0].pObjectName = "main";
    objects[1].objectType = static_cast<VkObjectType>(12345);
    objects[1].objectHandle = 42;
    auto data = message(nullptr, 3, nullptr);
    data.queueLabelCount = 2;
    data.pQueueLabels = queueLabels;
    data.cmdBufLabelCount = 1;
    data.pCmdBufLabels = &bufferLabel;
    data.objectCount = 2;
    data.pObjects = objects;
    EXPECT_EQ(report(VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
                  VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, data),
        "Error: { General }:\n"
        "\tmessageIDName   = <>\n"
        "\tmessageIdNumber = 3\n"
        "\tmessage         = <>\n"
        "\tQueue Labels:\n"
        "\t\tlabelName = <upload>\n"
        "\t\tlabelName = <>\n"
        "\tCommandBuffer Labels:\n"
        "\t\tlabelName = <draw>\n"
        "\tObjects:\n"
        "\t\tObject 0\n"
        "\t\t\tobjectType   = CommandBuffer\n"
        "\t\t\tobjectHandle = 18446744073709551615\n"
        "\t\t\tobjectName   = <main>\n"
        "\t\tObject 1\n"
        "\t\t\tobjectType   = invalid ( 3039 )\n"
        "\t\t\tobjectHandle = 42\n");
}

TEST(VulkanCallbacks, GlfwErrorTexts)
{
    testing::internal::CaptureStderr();
    hv::vkutil::glfwErrorCallback(7, "X");
    hv::vkutil::glfwErrorCallback(8, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "glfw: (7) X\nglfw: (8) \n");
    testing::internal::CaptureStderr();
    hv::vkutil::glfwProbeErrorCallback(65544, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 20), "GLFW error 65544: \n");
}
