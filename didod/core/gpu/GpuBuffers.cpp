// Device, host and mirrored buffers of the GPU image operations.
#include "didod/core/gpu/GpuBuffers.h"

#include <algorithm>
#include <cstring>

#include <vulkan/vulkan.hpp>

#include "didod/core/gpu/ComputeProgram.h"
#include "didod/core/gpu/GpuBuffer.h"
#include "didod/core/gpu/VulkanContext.h"

namespace hv::didod {

namespace {

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

constexpr VkMemoryPropertyFlags kHostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT
    | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
constexpr VkBufferUsageFlags kStorageTransfer = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT
    | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// Buffer with bound memory; on failure both handles are released again and false answered.
bool makeBuffer(VulkanContext& context, VkDeviceSize bytes, VkBufferUsageFlags usage,
    VkMemoryPropertyFlags properties, VkBuffer& buffer, VkDeviceMemory& memory, uint64_t& alignment)
{
    const VkDevice device = context.device.logicalDevice;
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = std::max<VkDeviceSize>(bytes, 4);
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!checkVkResult(
            table().vkCreateBuffer(device, &info, nullptr, &buffer), "Unable to create GPU buffer.")) {
        buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements {};
    table().vkGetBufferMemoryRequirements(device, buffer, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    try {
        allocation.memoryTypeIndex = context.device.memoryTypeIndex(requirements.memoryTypeBits, properties);
    } catch (...) {
        table().vkDestroyBuffer(device, buffer, nullptr);
        buffer = VK_NULL_HANDLE;
        throw;
    }
    if (!checkVkResult(table().vkAllocateMemory(device, &allocation, nullptr, &memory),
            "Unable to allocate enough GPU memory.")
        || table().vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS) {
        if (memory) table().vkFreeMemory(device, memory, nullptr);
        table().vkDestroyBuffer(device, buffer, nullptr);
        buffer = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return false;
    }
    alignment = requirements.alignment;
    return true;
}

void releaseBuffer(VulkanContext* context, VkBuffer& buffer, VkDeviceMemory& memory)
{
    if (context && context->device.logicalDevice) {
        if (buffer) table().vkDestroyBuffer(context->device.logicalDevice, buffer, nullptr);
        if (memory) table().vkFreeMemory(context->device.logicalDevice, memory, nullptr);
    }
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
}

// Every 32-bit element of a device buffer set to the word, through a temporary host buffer.
void fillWords(GpuDeviceBuffer& target, uint32_t word, uint32_t elementSize)
{
    if (!target.context || !target.buffer) return;
    const uint64_t words = uint64_t(target.count) * elementSize / 4;
    if (words > UINT32_MAX) return;
    GpuHostBuffer temporary;
    if (!temporary.create(target.context, static_cast<uint32_t>(words), 4, kStorageTransfer, kHostMemory))
        return;
    std::fill_n(static_cast<uint32_t*>(temporary.mapped), words, word);
    copyBufferOnce(*target.context, temporary.buffer, target.buffer, words * 4);
    temporary.destroy();
}

} // namespace

VkBufferUsageFlags gpuUsageOfAccess(uint32_t access)
{
    VkBufferUsageFlags usage = 0;
    if (access & 3)
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    else if (access & 4)
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (access & 8) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (access & 16) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    return usage;
}

// ---- Shared record ---------------------------------------------------------------------------

bool GpuBufferRecord::allocate(VulkanContext* owner, uint32_t elements, uint64_t bytes,
    VkBufferUsageFlags usage, VkMemoryPropertyFlags memoryProperties)
{
    context = owner;
    count = elements;
    usageFlags = usage;
    memoryPropertyFlags = memoryProperties;
    if (!context) return false;
    if (!makeBuffer(*context, bytes, usage, memoryProperties, buffer, memory, alignment)) return false;
    descriptor = {buffer, 0, VK_WHOLE_SIZE};
    return true;
}

void GpuBufferRecord::release()
{
    releaseBuffer(context, buffer, memory);
    descriptor = {};
}

// ---- Device buffer --------------------------------------------------------------------------

bool GpuDeviceBuffer::createSized(
    VulkanContext* owner, uint32_t elements, uint32_t elementSize, uint32_t access, uint32_t memoryProperties)
{
    destroy();
    return allocate(
        owner, elements, uint64_t(elements) * elementSize, gpuUsageOfAccess(access), memoryProperties);
}

bool GpuDeviceBuffer::create(
    VulkanContext* owner, uint32_t elements, uint32_t access, uint32_t memoryProperties)
{
    return createSized(owner, elements, 4, access, memoryProperties);
}

bool GpuDeviceBuffer::createVec4(
    VulkanContext* owner, uint32_t elements, uint32_t access, uint32_t memoryProperties)
{
    return createSized(owner, elements, 16, access, memoryProperties);
}

void GpuDeviceBuffer::fillUint(uint32_t value) { fillWords(*this, value, 4); }

void GpuDeviceBuffer::fillFloat(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    fillWords(*this, word, 4);
}

void GpuDeviceBuffer::destroy() { release(); }

// ---- Host buffer ----------------------------------------------------------------------------

bool GpuHostBuffer::create(VulkanContext* owner, uint32_t elements, uint32_t elementSize,
    VkBufferUsageFlags usage, VkMemoryPropertyFlags memoryProperties)
{
    destroy();
    const VkDeviceSize bytes = std::max<VkDeviceSize>(uint64_t(elements) * elementSize, 4);
    if (!allocate(owner, elements, bytes, usage, memoryProperties)) return false;
    if (!checkVkResult(table().vkMapMemory(context->device.logicalDevice, memory, 0, bytes, 0, &mapped),
            "Failed to map buffer!")) {
        mapped = nullptr;
        destroy();
        return false;
    }
    return true;
}

void GpuHostBuffer::unmap()
{
    if (mapped && context && context->device.logicalDevice)
        table().vkUnmapMemory(context->device.logicalDevice, memory);
    mapped = nullptr;
}

void GpuHostBuffer::destroy()
{
    unmap();
    release();
}

// ---- Mirrored buffer ------------------------------------------------------------------------

bool GpuMirroredBuffer::create(VulkanContext* owner, uint32_t elements, uint32_t access)
{
    destroy();
    context = owner;
    count = elements;
    accessFlags = static_cast<uint8_t>(access);
    const VkBufferUsageFlags usage = gpuUsageOfAccess(access) | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    const bool hostMade = host.create(owner, elements, 4, usage, kHostMemory);
    host.descriptorType = descriptorType;
    bool deviceMade
        = device.create(owner, elements, access | kGpuAccessStorage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    device.usageFlags = usage;
    device.descriptorType = descriptorType;
    return hostMade && deviceMade;
}

void GpuMirroredBuffer::upload(uint64_t bytes)
{
    if (!context || !host.buffer || !device.buffer) return;
    copyBufferOnce(*context, host.buffer, device.buffer, std::min<uint64_t>(bytes, uint64_t(count) * 4));
}

void GpuMirroredBuffer::readBack()
{
    if (!context || !host.buffer || !device.buffer) return;
    copyBufferOnce(*context, device.buffer, host.buffer, uint64_t(count) * 4);
}

void GpuMirroredBuffer::destroyDevice() { device.destroy(); }

void GpuMirroredBuffer::destroy()
{
    device.destroy();
    host.destroy();
}

void ComputeProgramDelete::operator()(ComputeProgram* program) const { delete program; }

void bindBuffer(ComputeProgram& program, uint32_t binding, GpuDeviceBuffer& buffer)
{
    program.addWrite(binding, &buffer.descriptor, static_cast<VkDescriptorType>(buffer.descriptorType));
}

void bindBuffer(ComputeProgram& program, uint32_t binding, GpuHostBuffer& buffer)
{
    program.addWrite(binding, &buffer.descriptor, static_cast<VkDescriptorType>(buffer.descriptorType));
}

void bindBuffer(ComputeProgram& program, uint32_t binding, GpuMirroredBuffer& buffer)
{
    program.addWrite(
        binding, &buffer.device.descriptor, static_cast<VkDescriptorType>(buffer.descriptorType));
}

} // namespace hv::didod
