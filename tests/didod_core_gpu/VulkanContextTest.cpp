// The compute context on lavapipe (a CPU device, never chosen) and with no driver.
#include <gtest/gtest.h>

#include <optional>

#include "didod/core/gpu/VulkanContext.h"
#include "tests/didod_sdk_vulkan/VulkanTestSupport.h"

using hv::didod::VulkanContext;

namespace {

bool lavapipe()
{
    const std::string state = hv::test::vulkanMachineState();
    EXPECT_TRUE(state == "lavapipe" || state == "nodriver")
        << "DIDOD_VULKAN_TEST_STATE is not set: run through ctest";
    return state == "lavapipe";
}

} // namespace

TEST(VulkanContext, InitRefusesEveryDeviceButADiscreteGpu)
{
    lavapipe();
    VulkanContext context;
    EXPECT_FALSE(context.init());
    EXPECT_EQ(context.instance, VK_NULL_HANDLE);
    EXPECT_EQ(context.device.logicalDevice, VK_NULL_HANDLE);
    EXPECT_FALSE(context.groupIndex.isSet());
    EXPECT_FALSE(context.enableValidation);
    EXPECT_FALSE(hv::didod::queueFamilyIndices().first.isSet());
}

TEST(VulkanContext, OpensAGivenDeviceWithOneQueue)
{
    const bool onLavapipe = lavapipe();
    VulkanContext context;
    ASSERT_EQ(context.open(0, 0, 0, {}), onLavapipe);
    if (!onLavapipe) {
        EXPECT_EQ(context.instance, VK_NULL_HANDLE);
        return;
    }
    EXPECT_NE(context.physicalDevice, VK_NULL_HANDLE);
    EXPECT_NE(context.device.logicalDevice, VK_NULL_HANDLE);
    EXPECT_NE(context.device.commandPool, VK_NULL_HANDLE);
    EXPECT_NE(context.device.commandBuffer, VK_NULL_HANDLE);
    EXPECT_NE(context.graphicsQueue, VK_NULL_HANDLE);
    EXPECT_EQ(context.graphicsQueue, context.computeQueue);
    EXPECT_EQ(context.device.firstFamily.value(), 0u);
    EXPECT_EQ(context.device.secondFamily.value(), 0u);
    EXPECT_FALSE(context.device.thirdFamily.isSet());
    EXPECT_GT(context.device.memoryProperties.memoryTypeCount, 0u);
    // lavapipe offers atomic float adds on buffers.
    EXPECT_TRUE(context.atomicFloat);
    const hv::didod::QueueFamilyIndices indices = hv::didod::queueFamilyIndices();
    EXPECT_EQ(indices.first.value(), 0u);
    EXPECT_EQ(indices.second.value(), 0u);
    EXPECT_FALSE(indices.third.isSet());

    // A second opening releases the first; the validation run reports anything left behind.
    EXPECT_TRUE(context.open(0, 0, 0, 0));
    EXPECT_EQ(context.computeOnlyFamily.value(), 0);
}

TEST(VulkanContext, IndicesOutsideTheEnumerationAreRefused)
{
    lavapipe();
    VulkanContext context;
    EXPECT_FALSE(context.open(3, 0, 0, {}));
    EXPECT_FALSE(context.open(0, 7, 0, {}));
    EXPECT_EQ(context.instance, VK_NULL_HANDLE);
    EXPECT_EQ(context.device.logicalDevice, VK_NULL_HANDLE);
}

TEST(VulkanContext, DeviceWithoutFamiliesRaisesBadOptionalAccess)
{
    hv::didod::setQueueFamilyIndices({}, 1u);
    hv::didod::VulkanDevice device;
    EXPECT_THROW(
        device.createLogicalDevice(VK_NULL_HANDLE, false, {}, {}, false, {}), std::bad_optional_access);
    EXPECT_EQ(device.logicalDevice, VK_NULL_HANDLE);
    hv::didod::setQueueFamilyIndices({}, {});
}

TEST(VulkanContext, ResultChecksLogAndAnswer)
{
    EXPECT_TRUE(hv::didod::checkVkResult(VK_SUCCESS, "unused"));
    EXPECT_FALSE(hv::didod::checkVkResult(VK_ERROR_DEVICE_LOST, "Failed to submit queue!"));
}
