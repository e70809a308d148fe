#pragma once
// GPU memory objects on a compute context's logical device: buffers with bound memory, 2-D
// images, views, samplers and textures, layout transitions and one-shot command buffers.
// Failed Vulkan calls are logged as warnings and the work goes on with the handle left null;
// only a missing memory type or format raises std::runtime_error.
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace hv::didod {

// A single-sampled, single-level 2-D image of one queue family, starting undefined.
VkImageCreateInfo image2dInfo(
    uint32_t width, uint32_t height, VkFormat format, VkImageTiling tiling, VkImageUsageFlags usage);

struct VulkanContext;
struct VulkanDevice;

struct GpuBuffer {
    void* mapped = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDescriptorBufferInfo descriptor {};
    uint64_t size = 0;
    uint64_t alignment = 0;
    VkBufferUsageFlags usageFlags = 0;
    VkMemoryPropertyFlags memoryPropertyFlags = 0;
    uint32_t tag = 0;

    // Creates, allocates and binds without host data; no caller in the renderer.
    static void create(GpuBuffer& buffer, VulkanDevice& device, VkDeviceSize size, VkBufferUsageFlags usage,
        VkMemoryPropertyFlags properties);
    VkResult map(VkDevice device, VkDeviceSize size = VK_WHOLE_SIZE, VkDeviceSize offset = 0);
    void unmap(VkDevice device);
    VkResult bind(VkDevice device, VkDeviceSize offset = 0);
    VkResult flush(VkDevice device, VkDeviceSize size = VK_WHOLE_SIZE, VkDeviceSize offset = 0);
    void setupDescriptor(VkDeviceSize size = VK_WHOLE_SIZE, VkDeviceSize offset = 0);
    // Harmless on a cleared record.
    void destroy(VkDevice device);
};

struct GpuTexture {
    VulkanDevice* device = nullptr;
    VkImage image = VK_NULL_HANDLE;
    VkImageLayout imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkDeviceMemory deviceMemory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorImageInfo descriptor {};
    VkSampler sampler = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;

    GpuTexture() = default;
    explicit GpuTexture(VulkanDevice& owner) : device(&owner) { }
    void destroy();
};

void createImage(VkImage& image, VkDeviceMemory& memory, VkPhysicalDevice physicalDevice, uint32_t width,
    uint32_t height, VkDevice device, VkFormat format, VkImageTiling tiling, VkImageUsageFlags usage,
    VkMemoryPropertyFlags properties);
VkImageView createImageView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect);
VkFormat findSupportedFormat(VkPhysicalDevice physicalDevice, const std::vector<VkFormat>& candidates,
    VkImageTiling tiling, VkFormatFeatureFlags features);
VkFormat findDepthFormat(VkPhysicalDevice physicalDevice);
uint32_t findMemoryType(VkPhysicalDevice physicalDevice, uint32_t typeBits, VkMemoryPropertyFlags properties);
bool hasStencilComponent(VkFormat format);
void setImageLayout(VkCommandBuffer commands, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
    VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages,
    const VkImageSubresourceRange& range);
void setImageLayout(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect,
    VkImageLayout oldLayout, VkImageLayout newLayout, VkPipelineStageFlags sourceStages,
    VkPipelineStageFlags destinationStages);
// One primary command buffer of the pool, begun without flags; null (logged, nothing left) when it
// cannot be allocated or begun.
VkCommandBuffer beginCommandBuffer(VkDevice device, VkCommandPool pool);
// The barrier of a colour image's first level and layer between two layouts, within one queue
// family (or none).
VkImageMemoryBarrier colourImageBarrier(VkImage image, VkImageLayout from, VkImageLayout to,
    VkAccessFlags source, VkAccessFlags destination, uint32_t queueFamily = VK_QUEUE_FAMILY_IGNORED);
// Ends, submits alone without fence, waits for the queue and frees the buffer when asked.
void flushCommandBuffer(
    VkCommandBuffer commands, VkDevice device, VkCommandPool pool, VkQueue queue, bool free);
// One primary command buffer from the context's pool copying bytes from source to destination
// (offsets 0) on its compute queue; always finished before it is freed, so it returns with the
// copy done.
void copyBufferOnce(VulkanContext& context, VkBuffer source, VkBuffer destination, VkDeviceSize bytes);

} // namespace hv::didod
