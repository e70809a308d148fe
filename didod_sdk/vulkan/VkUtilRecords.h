#pragma once
// The create-info records of the Vulkan helper library, built in one place: the plain
// functions and their owned twins pass exactly these records to Vulkan. Each record that
// points into storage of its own is neither copied nor moved.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace hv::vkutil {

struct NoCopy {
    NoCopy() = default;
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;
};

// One device with one queue (priority 0.0) of the given family.
struct DeviceRecords : NoCopy {
    DeviceRecords(uint32_t family, const std::vector<std::string>& extensions,
        const VkPhysicalDeviceFeatures* features, const void* chain);
    std::vector<const char*> extensionPointers;
    float priority = 0.0f;
    VkDeviceQueueCreateInfo queue {};
    VkDeviceCreateInfo info {};
};

// A 2D view of one level and one layer, explicit R, G, B, A swizzles.
VkImageViewCreateInfo imageViewCreateInfo(VkImage image, VkFormat format, VkImageAspectFlags aspect);
VkBufferCreateInfo bufferCreateInfo(VkDeviceSize size, VkBufferUsageFlags usage);
// A 2D image of one level and one layer; the sampled usage is always added.
VkImageCreateInfo imageCreateInfo(VkFormat format, VkExtent2D extent, VkImageTiling tiling,
    VkImageUsageFlags usage, VkImageLayout initialLayout);
VkSamplerCreateInfo samplerCreateInfo(bool anisotropy);
// Raises std::runtime_error "failed to find suitable memory type!" when no type fits.
VkMemoryAllocateInfo memoryAllocateInfo(const VkPhysicalDeviceMemoryProperties& properties,
    const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted);

// The one barrier of a layout transition with its stages. Raises std::runtime_error for a
// layout outside the transition tables.
struct LayoutBarrier {
    VkImageMemoryBarrier barrier {};
    VkPipelineStageFlags sourceStage = 0;
    VkPipelineStageFlags destinationStage = 0;
};
LayoutBarrier layoutBarrier(VkImage image, VkFormat format, VkImageLayout oldLayout, VkImageLayout newLayout);

VkCommandPoolCreateInfo commandPoolCreateInfo(uint32_t family);
// maxSets is the sum of the descriptor counts.
VkDescriptorPoolCreateInfo descriptorPoolCreateInfo(const std::vector<VkDescriptorPoolSize>& sizes);

// A layout binding entry: descriptor type, count, stages; its binding is its position.
struct LayoutBinding {
    VkDescriptorType type;
    uint32_t count;
    VkShaderStageFlags stages;
};
struct DescriptorSetLayoutRecords : NoCopy {
    DescriptorSetLayoutRecords(
        const std::vector<LayoutBinding>& entries, VkDescriptorSetLayoutCreateFlags flags);
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    VkDescriptorSetLayoutCreateInfo info {};
};

// One subpass over a colour attachment and, unless the depth format is undefined, a depth one.
struct RenderPassRecords : NoCopy {
    RenderPassRecords(
        VkFormat color, VkFormat depth, VkAttachmentLoadOp load, VkImageLayout colorFinalLayout);
    VkAttachmentDescription attachments[2] {};
    VkAttachmentReference colorReference {};
    VkAttachmentReference depthReference {};
    VkSubpassDescription subpass {};
    VkRenderPassCreateInfo info {};
};

// A framebuffer create-info whose first attachment is set per colour view.
struct FramebufferRecords : NoCopy {
    FramebufferRecords(VkRenderPass pass, VkImageView depthView, VkExtent2D extent);
    VkImageView attachments[2] {};
    VkFramebufferCreateInfo info {};
};

struct ShaderStage {
    VkShaderModule module;
    const VkSpecializationInfo* specialization = nullptr;
};
struct VertexAttribute {
    VkFormat format;
    uint32_t offset;
};
// Triangle lists, dynamic viewport and scissor, back-face culling, no blending.
struct GraphicsPipelineRecords : NoCopy {
    GraphicsPipelineRecords(ShaderStage vertex, ShaderStage fragment, uint32_t stride,
        const std::vector<VertexAttribute>& attributes, VkFrontFace frontFace, bool depthBuffered,
        VkPipelineLayout layout, VkRenderPass pass);
    VkPipelineShaderStageCreateInfo stages[2] {};
    VkVertexInputBindingDescription binding {};
    std::vector<VkVertexInputAttributeDescription> attributeDescriptions;
    VkPipelineVertexInputStateCreateInfo vertexInput {};
    VkPipelineInputAssemblyStateCreateInfo inputAssembly {};
    VkPipelineViewportStateCreateInfo viewport {};
    VkPipelineRasterizationStateCreateInfo rasterization {};
    VkPipelineMultisampleStateCreateInfo multisample {};
    VkPipelineDepthStencilStateCreateInfo depthStencil {};
    VkPipelineColorBlendAttachmentState blendAttachment {};
    VkPipelineColorBlendStateCreateInfo blend {};
    VkDynamicState dynamicStates[2] {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic {};
    VkGraphicsPipelineCreateInfo info {};
};

// A buffer binding of a descriptor update; view may be null.
struct BufferBinding {
    VkDescriptorType type;
    VkBuffer buffer;
    const VkBufferView* view;
};
// A combined image sampler of a descriptor update.
struct SampledImage {
    VkSampler sampler;
    VkImageView view;
};
// One write per buffer binding from the first binding on, then one write of every sampled
// image at the next binding (always, with one image, when alwaysImages is set).
struct DescriptorWriteRecords : NoCopy {
    DescriptorWriteRecords(VkDescriptorSet set, const std::vector<BufferBinding>& buffers,
        const std::vector<SampledImage>& images, uint32_t firstBinding);
    std::vector<VkDescriptorBufferInfo> bufferInfos;
    std::vector<VkDescriptorImageInfo> imageInfos;
    std::vector<VkWriteDescriptorSet> writes;
};

VkFenceCreateInfo fenceCreateInfo();

// A swapchain over the surface's formats, capabilities and present modes.
struct SwapchainRecords : NoCopy {
    SwapchainRecords(VkSurfaceKHR surface, const std::vector<VkSurfaceFormatKHR>& formats,
        const VkSurfaceCapabilitiesKHR& capabilities, const std::vector<VkPresentModeKHR>& modes,
        VkExtent2D requested, VkImageUsageFlags usage, VkSwapchainKHR old, uint32_t graphicsFamily,
        uint32_t presentFamily);
    VkSurfaceFormatKHR format {};
    uint32_t families[2] {};
    VkSwapchainCreateInfoKHR info {};
};

// The image extent of a swapchain: the requested one clamped when the surface leaves it to
// the swapchain (current width 0xFFFFFFFF), else the surface's own.
VkExtent2D swapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D requested);
VkCompositeAlphaFlagBitsKHR pickCompositeAlpha(VkCompositeAlphaFlagsKHR supported);

} // namespace hv::vkutil
