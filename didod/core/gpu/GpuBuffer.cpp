// Buffers, images, textures and one-shot command buffers of the compute layer.
#include "didod/core/gpu/GpuBuffer.h"

#include <cstring>
#include <stdexcept>

#include <vulkan/vulkan.hpp>

#include "didod/core/gpu/VulkanContext.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

VkImageCreateInfo image2dInfo(
    uint32_t width, uint32_t height, VkFormat format, VkImageTiling tiling, VkImageUsageFlags usage)
{
    VkImageCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = tiling;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

namespace {

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

// The first type allowed by typeBits whose flags hold every wanted property.
bool firstMemoryType(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeBits,
    VkMemoryPropertyFlags properties, uint32_t& index)
{
    for (uint32_t i = 0; i < memory.memoryTypeCount && i < 32; ++i) {
        if ((typeBits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & properties) == properties) {
            index = i;
            return true;
        }
    }
    return false;
}

VkAccessFlags sourceAccess(VkImageLayout layout)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_PREINITIALIZED:
        return VK_ACCESS_HOST_WRITE_BIT;
    default:
        return 0;
    }
}

// As the source's, but no access waits on the host's writes to a preinitialised image.
VkAccessFlags destinationAccess(VkImageLayout layout)
{
    return layout == VK_IMAGE_LAYOUT_PREINITIALIZED ? 0 : sourceAccess(layout);
}

} // namespace

uint32_t VulkanDevice::memoryTypeIndex(uint32_t typeBits, VkMemoryPropertyFlags properties, bool* found) const
{
    uint32_t index = 0;
    const bool any = firstMemoryType(memoryProperties, typeBits, properties, index);
    if (found) {
        *found = any;
        return any ? index : 0;
    }
    if (!any) throw std::runtime_error("Could not find a matching memory type");
    return index;
}

VkResult VulkanDevice::createBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
    VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory, const void* data)
{
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    const VkResult created = table().vkCreateBuffer(logicalDevice, &info, nullptr, buffer);
    if (!checkVkResult(created, "Unable to create GPU buffer.")) return created;
    VkMemoryRequirements requirements {};
    table().vkGetBufferMemoryRequirements(logicalDevice, *buffer, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = memoryTypeIndex(requirements.memoryTypeBits, properties);
    const VkResult allocated = table().vkAllocateMemory(logicalDevice, &allocation, nullptr, memory);
    if (!checkVkResult(allocated, "Failed to allocate memory!")) return allocated;
    if (data) {
        void* mapped = nullptr;
        if (checkVkResult(
                table().vkMapMemory(logicalDevice, *memory, 0, size, 0, &mapped), "Failed to map memory!")) {
            std::memcpy(mapped, data, size);
            if (!(properties & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) {
                VkMappedMemoryRange range {};
                range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
                range.memory = *memory;
                range.size = size;
                table().vkFlushMappedMemoryRanges(logicalDevice, 1, &range);
            }
            table().vkUnmapMemory(logicalDevice, *memory);
        }
    }
    checkVkResult(
        table().vkBindBufferMemory(logicalDevice, *buffer, *memory, 0), "Failed to bind buffer memory!");
    return VK_SUCCESS;
}

VkResult VulkanDevice::createBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
    GpuBuffer& buffer, VkDeviceSize size, const void* data)
{
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    const VkResult created = table().vkCreateBuffer(logicalDevice, &info, nullptr, &buffer.buffer);
    if (!checkVkResult(created, "Unable to create GPU buffer.")) return created;
    VkMemoryRequirements requirements {};
    table().vkGetBufferMemoryRequirements(logicalDevice, buffer.buffer, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = memoryTypeIndex(requirements.memoryTypeBits, properties);
    const VkResult allocated = table().vkAllocateMemory(logicalDevice, &allocation, nullptr, &buffer.memory);
    if (!checkVkResult(allocated, "Failed to allocate memory!")) return allocated;
    buffer.alignment = requirements.alignment;
    buffer.size = allocation.allocationSize;
    buffer.usageFlags = usage;
    buffer.memoryPropertyFlags = properties;
    if (data) {
        if (checkVkResult(buffer.map(logicalDevice), "Failed to map buffer!")) {
            std::memcpy(buffer.mapped, data, size);
            if (!(properties & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
                checkVkResult(buffer.flush(logicalDevice), "Failed to flush buffer!");
            buffer.unmap(logicalDevice);
        }
    }
    buffer.setupDescriptor();
    return buffer.bind(logicalDevice);
}

void GpuBuffer::create(GpuBuffer& buffer, VulkanDevice& device, VkDeviceSize size, VkBufferUsageFlags usage,
    VkMemoryPropertyFlags properties)
{
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    checkVkResult(table().vkCreateBuffer(device.logicalDevice, &info, nullptr, &buffer.buffer),
        "Unable to create GPU buffer.");
    if (!buffer.buffer) return;
    VkMemoryRequirements requirements {};
    table().vkGetBufferMemoryRequirements(device.logicalDevice, buffer.buffer, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = device.memoryTypeIndex(requirements.memoryTypeBits, properties);
    checkVkResult(table().vkAllocateMemory(device.logicalDevice, &allocation, nullptr, &buffer.memory),
        "Unable to allocate enough GPU memory.");
    buffer.alignment = requirements.alignment;
    buffer.size = allocation.allocationSize;
    buffer.usageFlags = usage;
    buffer.memoryPropertyFlags = properties;
    buffer.descriptor = {buffer.buffer, 0, VK_WHOLE_SIZE};
    buffer.bind(device.logicalDevice);
}

VkResult GpuBuffer::map(VkDevice device, VkDeviceSize bytes, VkDeviceSize offset)
{
    return table().vkMapMemory(device, memory, offset, bytes, 0, &mapped);
}

void GpuBuffer::unmap(VkDevice device)
{
    if (!mapped) return;
    table().vkUnmapMemory(device, memory);
    mapped = nullptr;
}

VkResult GpuBuffer::bind(VkDevice device, VkDeviceSize offset)
{
    return table().vkBindBufferMemory(device, buffer, memory, offset);
}

VkResult GpuBuffer::flush(VkDevice device, VkDeviceSize bytes, VkDeviceSize offset)
{
    VkMappedMemoryRange range {};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = memory;
    range.offset = offset;
    range.size = bytes;
    return table().vkFlushMappedMemoryRanges(device, 1, &range);
}

void GpuBuffer::setupDescriptor(VkDeviceSize bytes, VkDeviceSize offset)
{
    descriptor = {buffer, offset, bytes};
}

void GpuBuffer::destroy(VkDevice device)
{
    if (buffer) table().vkDestroyBuffer(device, buffer, nullptr);
    buffer = VK_NULL_HANDLE;
    if (memory) table().vkFreeMemory(device, memory, nullptr);
    memory = VK_NULL_HANDLE;
    mapped = nullptr;
}

void createImage(VkImage& image, VkDeviceMemory& memory, VkPhysicalDevice physicalDevice, uint32_t width,
    uint32_t height, VkDevice device, VkFormat format, VkImageTiling tiling, VkImageUsageFlags usage,
    VkMemoryPropertyFlags properties)
{
    const VkImageCreateInfo info = image2dInfo(width, height, format, tiling, usage);
    checkVkResult(table().vkCreateImage(device, &info, nullptr, &image), "Failed to create image!");
    VkMemoryRequirements requirements {};
    table().vkGetImageMemoryRequirements(device, image, &requirements);
    VkPhysicalDeviceMemoryProperties memoryProperties {};
    table().vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    uint32_t type = 0;
    if (!firstMemoryType(memoryProperties, requirements.memoryTypeBits, properties, type))
        throw std::runtime_error("failed to find suitable memory type!");
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = type;
    checkVkResult(
        table().vkAllocateMemory(device, &allocation, nullptr, &memory), "Failed to allocate image memory!");
    checkVkResult(table().vkBindImageMemory(device, image, memory, 0), "Failed to bind image memory!");
}

VkImageView createImageView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect)
{
    VkImageViewCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.subresourceRange = {aspect, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (!checkVkResult(
            table().vkCreateImageView(device, &info, nullptr, &view), "Failed to create texture image view!"))
        view = VK_NULL_HANDLE;
    return view;
}

VkFormat findSupportedFormat(VkPhysicalDevice physicalDevice, const std::vector<VkFormat>& candidates,
    VkImageTiling tiling, VkFormatFeatureFlags features)
{
    for (VkFormat format : candidates) {
        VkFormatProperties properties {};
        table().vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &properties);
        if (tiling == VK_IMAGE_TILING_LINEAR && (properties.linearTilingFeatures & features) == features)
            return format;
        if (tiling == VK_IMAGE_TILING_OPTIMAL && (properties.optimalTilingFeatures & features) == features)
            return format;
    }
    throw std::runtime_error("Failed to find supported format!");
}

VkFormat findDepthFormat(VkPhysicalDevice physicalDevice)
{
    return findSupportedFormat(physicalDevice,
        {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT},
        VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

uint32_t findMemoryType(VkPhysicalDevice physicalDevice, uint32_t typeBits, VkMemoryPropertyFlags properties)
{
    VkPhysicalDeviceMemoryProperties memoryProperties {};
    table().vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    uint32_t type = 0;
    if (!firstMemoryType(memoryProperties, typeBits, properties, type))
        throw std::runtime_error("failed to find suitable memory type!");
    return type;
}

bool hasStencilComponent(VkFormat format)
{
    return format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT;
}

void setImageLayout(VkCommandBuffer commands, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
    VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages,
    const VkImageSubresourceRange& range)
{
    VkImageMemoryBarrier barrier {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.subresourceRange = range;
    barrier.srcAccessMask = sourceAccess(oldLayout);
    barrier.dstAccessMask = destinationAccess(newLayout);
    if (newLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL && barrier.srcAccessMask == 0)
        barrier.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    table().vkCmdPipelineBarrier(
        commands, sourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void setImageLayout(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect,
    VkImageLayout oldLayout, VkImageLayout newLayout, VkPipelineStageFlags sourceStages,
    VkPipelineStageFlags destinationStages)
{
    setImageLayout(
        commands, image, oldLayout, newLayout, sourceStages, destinationStages, {aspect, 0, 1, 0, 1});
}

VkCommandBuffer beginCommandBuffer(VkDevice device, VkCommandPool pool)
{
    VkCommandBufferAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocation.commandPool = pool;
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!checkVkResult(table().vkAllocateCommandBuffers(device, &allocation, &commands),
            "Failed to allocated command buffers!"))
        return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    if (!checkVkResult(table().vkBeginCommandBuffer(commands, &begin), "Failed to begin command buffer!")) {
        table().vkFreeCommandBuffers(device, pool, 1, &commands);
        return VK_NULL_HANDLE;
    }
    return commands;
}

VkImageMemoryBarrier colourImageBarrier(VkImage image, VkImageLayout from, VkImageLayout to,
    VkAccessFlags source, VkAccessFlags destination, uint32_t queueFamily)
{
    VkImageMemoryBarrier barrier {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = source;
    barrier.dstAccessMask = destination;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = queueFamily;
    barrier.dstQueueFamilyIndex = queueFamily;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

void flushCommandBuffer(
    VkCommandBuffer commands, VkDevice device, VkCommandPool pool, VkQueue queue, bool free)
{
    if (!commands) return;
    checkVkResult(table().vkEndCommandBuffer(commands), "Failed to end command buffer!");
    VkSubmitInfo submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    checkVkResult(table().vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "Failed to submit queue!");
    checkVkResult(table().vkQueueWaitIdle(queue), "Failed to wait queue!");
    if (free) table().vkFreeCommandBuffers(device, pool, 1, &commands);
}

void copyBufferOnce(VulkanContext& context, VkBuffer source, VkBuffer destination, VkDeviceSize bytes)
{
    VulkanDevice& device = context.device;
    VkCommandBufferAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocation.commandPool = device.commandPool;
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!checkVkResult(table().vkAllocateCommandBuffers(device.logicalDevice, &allocation, &commands),
            "Failed to allocate command buffers!"))
        return;
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    table().vkBeginCommandBuffer(commands, &begin);
    if (bytes > 0) {
        const VkBufferCopy region {0, 0, bytes};
        table().vkCmdCopyBuffer(commands, source, destination, 1, &region);
    }
    table().vkEndCommandBuffer(commands);
    VkSubmitInfo submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    table().vkQueueSubmit(context.computeQueue, 1, &submit, VK_NULL_HANDLE);
    // The command buffer is freed below, so its work must be done even when the caller does not
    // need the result yet.
    table().vkQueueWaitIdle(context.computeQueue);
    table().vkFreeCommandBuffers(device.logicalDevice, device.commandPool, 1, &commands);
}

void VulkanDevice::createTexture(VkQueue queue, VkCommandPool pool, GpuTexture& texture,
    const VkImageCreateInfo& imageInfo, VkImageUsageFlags usage, VkImageLayout layout)
{
    checkVkResult(
        table().vkCreateImage(logicalDevice, &imageInfo, nullptr, &texture.image), "Failed to create image!");
    VkMemoryRequirements requirements {};
    table().vkGetImageMemoryRequirements(logicalDevice, texture.image, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex
        = memoryTypeIndex(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    checkVkResult(table().vkAllocateMemory(logicalDevice, &allocation, nullptr, &texture.deviceMemory),
        "Failed to allocate memory!");
    checkVkResult(table().vkBindImageMemory(logicalDevice, texture.image, texture.deviceMemory, 0),
        "Failed to bind image memory!");

    const VkCommandBuffer commands = beginCommandBuffer(logicalDevice, pool);

    texture.imageLayout = layout;
    VkImageAspectFlags aspect = 0;
    if (usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)
        aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    else if (usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT)
        aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    if (commands) {
        setImageLayout(commands, texture.image, VK_IMAGE_LAYOUT_UNDEFINED, layout,
            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, {aspect, 0, 1, 0, 1});
        flushCommandBuffer(commands, logicalDevice, pool, queue, true);
    }

    VkSamplerCreateInfo sampler {};
    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW
        = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    sampler.maxAnisotropy = 1.0f;
    sampler.compareOp = VK_COMPARE_OP_NEVER;
    sampler.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    checkVkResult(table().vkCreateSampler(logicalDevice, &sampler, nullptr, &texture.sampler),
        "Failed to create sampler!");

    VkImageViewCreateInfo view {};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = texture.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = imageInfo.format;
    view.components
        = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
    view.subresourceRange = {aspect, 0, 1, 0, 1};
    checkVkResult(table().vkCreateImageView(logicalDevice, &view, nullptr, &texture.view),
        "Failed to create image view!");
    texture.descriptor = {texture.sampler, texture.view, texture.imageLayout};
}

void VulkanDevice::createTexture2D(VkQueue queue, VkCommandPool pool, GpuTexture& texture, uint32_t width,
    uint32_t height, VkFormat format, VkImageUsageFlags usage, VkImageLayout layout)
{
    texture.width = width;
    texture.height = height;
    const VkImageCreateInfo info = image2dInfo(width, height, format, VK_IMAGE_TILING_OPTIMAL, usage);
    createTexture(queue, pool, texture, info, usage, layout);
}

void GpuTexture::destroy()
{
    if (!device || !device->logicalDevice) return;
    const VkDevice logical = device->logicalDevice;
    if (view) table().vkDestroyImageView(logical, view, nullptr);
    if (image) table().vkDestroyImage(logical, image, nullptr);
    if (sampler) table().vkDestroySampler(logical, sampler, nullptr);
    if (deviceMemory) table().vkFreeMemory(logical, deviceMemory, nullptr);
    view = VK_NULL_HANDLE;
    image = VK_NULL_HANDLE;
    sampler = VK_NULL_HANDLE;
    deviceMemory = VK_NULL_HANDLE;
}

} // namespace hv::didod
