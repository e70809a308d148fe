// The program's one instance creation, on lavapipe: what a user asks for reaches the driver, the
// process-wide table answers the new instance, and a refusal leaves nothing behind.
#include <gtest/gtest.h>

#include "didod_sdk/vulkan/VkUtilDispatch.h"
#include "didod_sdk/vulkan/VulkanInstance.h"
#include "tests/didod_sdk_vulkan/VulkanTestSupport.h"

using namespace hv::vkutil;

TEST(VulkanBringUp, ARequestGivesAnInstanceTheTableAnswers)
{
    ASSERT_EQ(hv::test::vulkanMachineState(), "lavapipe");
    VkApplicationInfo application {};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "bring-up";
    application.apiVersion = VK_API_VERSION_1_1;
    InstanceRequest request;
    request.application = &application;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(createInstance(request, instance), VK_SUCCESS);
    ASSERT_NE(instance, VK_NULL_HANDLE);
    ASSERT_NE(detail::table().vkEnumeratePhysicalDevices, nullptr);
    uint32_t count = 0;
    EXPECT_EQ(detail::table().vkEnumeratePhysicalDevices(instance, &count, nullptr), VK_SUCCESS);
    EXPECT_GE(count, 1u);
    detail::table().vkDestroyInstance(instance, nullptr);
}

TEST(VulkanBringUp, AnExtensionTheLoaderLacksIsRefusedWithNoInstance)
{
    ASSERT_EQ(hv::test::vulkanMachineState(), "lavapipe");
    InstanceRequest request;
    request.extensions = {"VK_DIDOD_no_such_extension"};
    VkInstance instance = reinterpret_cast<VkInstance>(uintptr_t(1));
    EXPECT_EQ(createInstance(request, instance), VK_ERROR_EXTENSION_NOT_PRESENT);
    EXPECT_EQ(instance, VK_NULL_HANDLE);
}
