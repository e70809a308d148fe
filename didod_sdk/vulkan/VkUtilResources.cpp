// Helper functions: memory types and allocation, buffers and images with memory, depth
// formats, textures, pixel fillers, layout transitions, one-shot submission.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VkUtilDispatch.h"

namespace hv::vkutil {

using detail::check;
using detail::table;

uint32_t findMemoryType(
    const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits, VkMemoryPropertyFlags wanted)
{
    const uint32_t count = std::min<uint32_t>(properties.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    for (uint32_t i = 0; i < count; ++i)
        if ((typeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return 0xFFFFFFFFu;
}

VkDeviceMemory allocateDeviceMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted)
{
    const VkMemoryAllocateInfo info = memoryAllocateInfo(properties, requirements, wanted);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    check(table().vkAllocateMemory(device, &info, nullptr, &memory), "vk::Device::allocateMemory");
    return memory;
}

namespace {

VkPhysicalDeviceMemoryProperties memoryProperties(VkPhysicalDevice physicalDevice)
{
    VkPhysicalDeviceMemoryProperties properties {};
    table().vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
    return properties;
}

} // namespace

BufferWithMemory::BufferWithMemory(VkPhysicalDevice physicalDevice, VkDevice device, VkDeviceSize size,
    VkBufferUsageFlags usage, VkMemoryPropertyFlags wanted)
{
    const VkBufferCreateInfo info = bufferCreateInfo(size, usage);
    check(table().vkCreateBuffer(device, &info, nullptr, &buffer), "vk::Device::createBuffer");
    try {
        VkMemoryRequirements requirements {};
        table().vkGetBufferMemoryRequirements(device, buffer, &requirements);
        memory = allocateDeviceMemory(device, memoryProperties(physicalDevice), requirements, wanted);
        check(table().vkBindBufferMemory(device, buffer, memory, 0), "vk::Device::bindBufferMemory");
    } catch (...) {
        if (memory) table().vkFreeMemory(device, memory, nullptr);
        table().vkDestroyBuffer(device, buffer, nullptr);
        throw;
    }
}

ImageWithMemory::ImageWithMemory(VkPhysicalDevice physicalDevice, VkDevice device, VkFormat format,
    VkExtent2D extent, VkImageTiling tiling, VkImageUsageFlags usage, VkImageLayout initialLayout,
    VkMemoryPropertyFlags wanted, VkImageAspectFlags aspect)
    : format(format)
{
    const VkImageCreateInfo info = imageCreateInfo(format, extent, tiling, usage, initialLayout);
    check(table().vkCreateImage(device, &info, nullptr, &image), "vk::Device::createImage");
    try {
        VkMemoryRequirements requirements {};
        table().vkGetImageMemoryRequirements(device, image, &requirements);
        memory = allocateDeviceMemory(device, memoryProperties(physicalDevice), requirements, wanted);
        check(table().vkBindImageMemory(device, image, memory, 0), "vk::Device::bindImageMemory");
        const VkImageViewCreateInfo viewInfo = imageViewCreateInfo(image, format, aspect);
        check(table().vkCreateImageView(device, &viewInfo, nullptr, &view), "vk::Device::createImageView");
    } catch (...) {
        if (memory) table().vkFreeMemory(device, memory, nullptr);
        table().vkDestroyImage(device, image, nullptr);
        throw;
    }
}

DepthImage::DepthImage(VkPhysicalDevice physicalDevice, VkDevice device, VkFormat format, VkExtent2D extent)
    : ImageWithMemory(physicalDevice, device, format, extent, VK_IMAGE_TILING_OPTIMAL,
        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_IMAGE_ASPECT_DEPTH_BIT)
{ }

VkFormat chooseDepthFormat(VkFormatProperties (*properties)(void* context, VkFormat format), void* context)
{
    for (VkFormat format : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT})
        if (properties(context, format).optimalTilingFeatures
            & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
            return format;
    throw std::runtime_error("failed to find supported format!");
}

VkFormat pickDepthFormat(VkPhysicalDevice physicalDevice)
{
    return chooseDepthFormat(
        [](void* context, VkFormat format) {
            VkFormatProperties p {};
            table().vkGetPhysicalDeviceFormatProperties(static_cast<VkPhysicalDevice>(context), format, &p);
            return p;
        },
        physicalDevice);
}

TexturePlan planTexture(VkExtent2D extent, VkFormatFeatureFlags linearFeatures, VkImageUsageFlags usage,
    VkFormatFeatureFlags required, bool forceStaging)
{
    required |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    TexturePlan plan {};
    plan.needsStaging = forceStaging || (linearFeatures & required) != required;
    if (plan.needsStaging) {
        plan.stagingSize = VkDeviceSize(extent.width) * extent.height * 4;
        plan.tiling = VK_IMAGE_TILING_OPTIMAL;
        plan.usage = usage | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        plan.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        plan.memory = 0;
    } else {
        plan.tiling = VK_IMAGE_TILING_LINEAR;
        plan.usage = usage;
        plan.initialLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
        plan.memory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    }
    return plan;
}

Texture::Texture(VkPhysicalDevice physicalDevice, VkDevice device, VkExtent2D extent, VkImageUsageFlags usage,
    VkFormatFeatureFlags required, bool anisotropy, bool forceStaging)
    : extent(extent)
{
    VkFormatProperties properties {};
    table().vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &properties);
    const TexturePlan plan
        = planTexture(extent, properties.linearTilingFeatures, usage, required, forceStaging);
    needsStaging = plan.needsStaging;
    if (needsStaging)
        stagingBuffer = std::make_unique<BufferWithMemory>(physicalDevice, device, plan.stagingSize,
            VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    try {
        image = std::make_unique<ImageWithMemory>(physicalDevice, device, format, extent, plan.tiling,
            plan.usage, plan.initialLayout, plan.memory, VK_IMAGE_ASPECT_COLOR_BIT);
        const VkSamplerCreateInfo info = samplerCreateInfo(anisotropy);
        check(table().vkCreateSampler(device, &info, nullptr, &sampler), "vk::Device::createSampler");
    } catch (...) {
        if (image) {
            table().vkDestroyImageView(device, image->view, nullptr);
            table().vkDestroyImage(device, image->image, nullptr);
            table().vkFreeMemory(device, image->memory, nullptr);
        }
        if (stagingBuffer) {
            table().vkDestroyBuffer(device, stagingBuffer->buffer, nullptr);
            table().vkFreeMemory(device, stagingBuffer->memory, nullptr);
        }
        throw;
    }
}

namespace {

// Writes RGBA8 rows top to bottom, the colour of each pixel from colorAt(row, column).
template <class ColorAt>
void fillPixels(void* destination, VkExtent2D extent, ColorAt colorAt)
{
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t row = 0; row < extent.height; ++row)
        for (uint32_t column = 0; column < extent.width; ++column) {
            const uint8_t* c = colorAt(row, column);
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out[3] = 255;
            out += 4;
        }
}

} // namespace

void CheckerboardFill::operator()(void* destination, VkExtent2D extent) const
{
    fillPixels(destination, extent,
        [this](uint32_t row, uint32_t column) { return ((row & 16) == (column & 16)) ? c0 : c1; });
}

void SolidColorFill::operator()(void* destination, VkExtent2D extent) const
{
    fillPixels(destination, extent, [this](uint32_t, uint32_t) { return color; });
}

void PixelCopyFill::operator()(void* destination, VkExtent2D destinationExtent) const
{
    const uint64_t held = uint64_t(extent.width) * extent.height * channels;
    const uint64_t room = uint64_t(destinationExtent.width) * destinationExtent.height * 4;
    if (source) memcpy(destination, source, std::min(held, room));
}

void setImageLayout(VkCommandBuffer commands, VkImage image, VkFormat format, VkImageLayout oldLayout,
    VkImageLayout newLayout)
{
    const LayoutBarrier b = layoutBarrier(image, format, oldLayout, newLayout);
    table().vkCmdPipelineBarrier(
        commands, b.sourceStage, b.destinationStage, 0, 0, nullptr, 0, nullptr, 1, &b.barrier);
}

void submitAndWait(VkDevice device, VkQueue queue, VkCommandBuffer commands)
{
    const VkFenceCreateInfo fenceInfo = fenceCreateInfo();
    VkFence fence = VK_NULL_HANDLE;
    check(table().vkCreateFence(device, &fenceInfo, nullptr, &fence), "vk::Device::createFence");
    try {
        VkSubmitInfo submit {};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        check(table().vkQueueSubmit(queue, 1, &submit, fence), "vk::Queue::submit");
        VkResult result;
        while ((result = table().vkWaitForFences(device, 1, &fence, VK_TRUE, 100000000)) == VK_TIMEOUT) { }
        check(result, "vk::Device::waitForFences");
    } catch (...) {
        table().vkDestroyFence(device, fence, nullptr);
        throw;
    }
    table().vkDestroyFence(device, fence, nullptr);
}

} // namespace hv::vkutil
