// The presentation application: its choices as pure functions, and under a virtual X server on
// lavapipe a storage image copied into the swap chain, presented and read back by a screenshot.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include <vulkan/vulkan.hpp>

#include "didod/core/gpu/GpuBuffer.h"
#include "didod/core/gpu/PresentationApp.h"

using namespace hv::didod;

TEST(PresentationApp, SurfaceFormatPresentModeExtentAndImageCount)
{
    EXPECT_EQ(chooseSwapSurfaceFormat({{VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}).format,
        VK_FORMAT_B8G8R8A8_UNORM);
    const VkSurfaceFormatKHR wanted {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    EXPECT_EQ(chooseSwapSurfaceFormat({{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}, wanted})
                  .format,
        VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(chooseSwapSurfaceFormat({{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}).format,
        VK_FORMAT_R8G8B8A8_SRGB);

    EXPECT_EQ(chooseSwapPresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}),
        VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(chooseSwapPresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}),
        VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(chooseSwapPresentMode({VK_PRESENT_MODE_FIFO_RELAXED_KHR}), VK_PRESENT_MODE_FIFO_KHR);

    VkSurfaceCapabilitiesKHR capabilities {};
    capabilities.currentExtent = {640, 480};
    EXPECT_EQ(chooseSwapExtent(capabilities, nullptr).width, 640u);
    // No current extent: the window's framebuffer size (none here), clamped to the limits.
    capabilities.currentExtent.width = std::numeric_limits<uint32_t>::max();
    capabilities.minImageExtent = {8, 6};
    capabilities.maxImageExtent = {4096, 4096};
    const VkExtent2D clamped = chooseSwapExtent(capabilities, nullptr);
    EXPECT_EQ(clamped.width, 8u);
    EXPECT_EQ(clamped.height, 6u);

    capabilities.minImageCount = 3;
    capabilities.maxImageCount = 3;
    EXPECT_EQ(swapChainImageCount(capabilities), 3u);
    capabilities.maxImageCount = 0;
    EXPECT_EQ(swapChainImageCount(capabilities), 4u);

    // The process-wide indices never hold a presentation family.
    EXPECT_FALSE(isDeviceSuitable(VK_NULL_HANDLE, VK_NULL_HANDLE, {}, queueFamilyIndices()));
}

TEST(PresentationWindow, PresentsACopiedStorageImageAndReadsItBack)
{
    PresentationApp app;
    ASSERT_NO_THROW(app.open(40, 30, "presentation"));
    ASSERT_TRUE(app.presentFamily.isSet());
    ASSERT_FALSE(app.swapChainImages.empty());
    const VkExtent2D extent = app.swapChain.extent;
    const auto& vk = VULKAN_HPP_DEFAULT_DISPATCHER;
    const VkDevice device = app.device.logicalDevice;

    // A linear storage image written through its memory stands for what a compute pass wrote.
    VkImageCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {extent.width, extent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_LINEAR;
    info.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
    VkImage image = VK_NULL_HANDLE;
    ASSERT_EQ(vk.vkCreateImage(device, &info, nullptr, &image), VK_SUCCESS);
    VkMemoryRequirements requirements {};
    vk.vkGetImageMemoryRequirements(device, image, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = app.device.memoryTypeIndex(requirements.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    ASSERT_EQ(vk.vkAllocateMemory(device, &allocation, nullptr, &memory), VK_SUCCESS);
    ASSERT_EQ(vk.vkBindImageMemory(device, image, memory, 0), VK_SUCCESS);
    const VkImageSubresource subresource {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout {};
    vk.vkGetImageSubresourceLayout(device, image, &subresource, &layout);
    std::vector<uint8_t> bytes(requirements.size, 0);
    auto texel = [](uint32_t x, uint32_t y) {
        return Rgb8 {
            static_cast<uint8_t>(6 * x), static_cast<uint8_t>(8 * y), static_cast<uint8_t>(x * y % 251)};
    };
    for (uint32_t y = 0; y < extent.height; ++y)
        for (uint32_t x = 0; x < extent.width; ++x) {
            uint8_t* p = bytes.data() + layout.offset + y * layout.rowPitch + 4 * x;
            const Rgb8 c = texel(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    app.uploadToMemory(bytes.data(), memory, bytes.size());

    std::vector<Rgb8> pixels;
    app.presentStorageImage(image, &pixels);
    ASSERT_EQ(pixels.size(), size_t(extent.width) * extent.height);
    // The copy moves bytes: a blue-first swap chain holds the storage image's red in its blue.
    const VkFormat f = app.swapChain.imageFormat;
    const bool blueFirst = f == VK_FORMAT_B8G8R8A8_UNORM || f == VK_FORMAT_B8G8R8A8_SRGB;
    for (uint32_t y = 0; y < extent.height; ++y)
        for (uint32_t x = 0; x < extent.width; ++x) {
            const Rgb8 c = texel(x, y), got = pixels[size_t(y) * extent.width + x];
            const Rgb8 expected = blueFirst ? Rgb8 {c.b, c.g, c.r} : c;
            ASSERT_EQ(got.r, expected.r) << x << "," << y;
            ASSERT_EQ(got.g, expected.g) << x << "," << y;
            ASSERT_EQ(got.b, expected.b) << x << "," << y;
        }
    vk.vkDestroyImage(device, image, nullptr);
    vk.vkFreeMemory(device, memory, nullptr);
    app.cleanup();
    EXPECT_EQ(app.instance, VK_NULL_HANDLE);
}
