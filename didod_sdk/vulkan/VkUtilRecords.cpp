// The create-info records shared by the plain helper functions and their owned twins.
#include "didod_sdk/vulkan/VkUtilRecords.h"

#include <stdexcept>

#include "didod_sdk/vulkan/VkUtil.h"

namespace hv::vkutil {

DeviceRecords::DeviceRecords(uint32_t family, const std::vector<std::string>& extensions,
    const VkPhysicalDeviceFeatures* features, const void* chain)
    : extensionPointers(extensionNamePointers(extensions))
{
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.pNext = chain;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = static_cast<uint32_t>(extensionPointers.size());
    info.ppEnabledExtensionNames = extensionPointers.data();
    info.pEnabledFeatures = features;
}

VkImageViewCreateInfo imageViewCreateInfo(VkImage image, VkFormat format, VkImageAspectFlags aspect)
{
    VkImageViewCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.components
        = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
    info.subresourceRange = {aspect, 0, 1, 0, 1};
    return info;
}

VkBufferCreateInfo bufferCreateInfo(VkDeviceSize size, VkBufferUsageFlags usage)
{
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    return info;
}

VkImageCreateInfo imageCreateInfo(VkFormat format, VkExtent2D extent, VkImageTiling tiling,
    VkImageUsageFlags usage, VkImageLayout initialLayout)
{
    VkImageCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {extent.width, extent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = tiling;
    info.usage = usage | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = initialLayout;
    return info;
}

VkSamplerCreateInfo samplerCreateInfo(bool anisotropy)
{
    VkSamplerCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.anisotropyEnable = anisotropy ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = 16.0f;
    info.compareOp = VK_COMPARE_OP_NEVER;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    return info;
}

VkMemoryAllocateInfo memoryAllocateInfo(const VkPhysicalDeviceMemoryProperties& properties,
    const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted)
{
    const uint32_t type = findMemoryType(properties, requirements.memoryTypeBits, wanted);
    if (type == 0xFFFFFFFFu) throw std::runtime_error("failed to find suitable memory type!");
    VkMemoryAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = type;
    return info;
}

namespace {

// What a layout transition waits for on its old layout and makes wait on its new one: the access
// and the stage, the same on either side; a layout serves as the old one, the new one or both.
struct LayoutUse {
    VkImageLayout layout;
    VkAccessFlags access;
    VkPipelineStageFlags stage;
    bool asOld;
    bool asNew;
};

constexpr LayoutUse kLayoutUses[] = {
    {VK_IMAGE_LAYOUT_UNDEFINED, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, true, false},
    {VK_IMAGE_LAYOUT_GENERAL, 0, VK_PIPELINE_STAGE_HOST_BIT, true, true},
    {VK_IMAGE_LAYOUT_PREINITIALIZED, VK_ACCESS_HOST_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT, true, false},
    {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, true,
        true},
    {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, false, true},
    {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, false, true},
    {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, false, true},
    {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, false, true},
    {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, false,
        true},
};

const LayoutUse* layoutUse(VkImageLayout layout, bool asOld)
{
    for (const LayoutUse& use : kLayoutUses)
        if (use.layout == layout && (asOld ? use.asOld : use.asNew)) return &use;
    return nullptr;
}

} // namespace

LayoutBarrier layoutBarrier(VkImage image, VkFormat format, VkImageLayout oldLayout, VkImageLayout newLayout)
{
    const LayoutUse* from = layoutUse(oldLayout, true);
    if (!from) throw std::runtime_error("setImageLayout: unsupported old image layout");
    const LayoutUse* to = layoutUse(newLayout, false);
    if (!to) throw std::runtime_error("setImageLayout: unsupported new image layout");
    LayoutBarrier b;
    b.barrier.srcAccessMask = from->access;
    b.sourceStage = from->stage;
    b.barrier.dstAccessMask = to->access;
    b.destinationStage = to->stage;
    VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    if (newLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) {
        aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
        if (format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT)
            aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    b.barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.barrier.oldLayout = oldLayout;
    b.barrier.newLayout = newLayout;
    b.barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.barrier.image = image;
    b.barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    return b;
}

VkCommandPoolCreateInfo commandPoolCreateInfo(uint32_t family)
{
    VkCommandPoolCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = family;
    return info;
}

VkDescriptorPoolCreateInfo descriptorPoolCreateInfo(const std::vector<VkDescriptorPoolSize>& sizes)
{
    VkDescriptorPoolCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    for (const VkDescriptorPoolSize& size : sizes) info.maxSets += size.descriptorCount;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    return info;
}

DescriptorSetLayoutRecords::DescriptorSetLayoutRecords(
    const std::vector<LayoutBinding>& entries, VkDescriptorSetLayoutCreateFlags flags)
{
    bindings.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i)
        bindings.push_back({i, entries[i].type, entries[i].count, entries[i].stages, nullptr});
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.flags = flags;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
}

RenderPassRecords::RenderPassRecords(
    VkFormat color, VkFormat depth, VkAttachmentLoadOp load, VkImageLayout colorFinalLayout)
{
    const bool hasDepth = depth != VK_FORMAT_UNDEFINED;
    attachments[0] = {0, color, VK_SAMPLE_COUNT_1_BIT, load, VK_ATTACHMENT_STORE_OP_STORE,
        VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
        colorFinalLayout};
    if (hasDepth)
        attachments[1] = {0, depth, VK_SAMPLE_COUNT_1_BIT, load, VK_ATTACHMENT_STORE_OP_DONT_CARE,
            VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    colorReference = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    depthReference = {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colorReference;
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = hasDepth ? 2 : 1;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
}

FramebufferRecords::FramebufferRecords(VkRenderPass pass, VkImageView depthView, VkExtent2D extent)
{
    attachments[1] = depthView;
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = pass;
    info.attachmentCount = depthView ? 2 : 1;
    info.pAttachments = attachments;
    info.width = extent.width;
    info.height = extent.height;
    info.layers = 1;
}

GraphicsPipelineRecords::GraphicsPipelineRecords(ShaderStage vertex, ShaderStage fragment, uint32_t stride,
    const std::vector<VertexAttribute>& attributes, VkFrontFace frontFace, bool depthBuffered,
    VkPipelineLayout layout, VkRenderPass pass)
{
    const ShaderStage given[2] = {vertex, fragment};
    const VkShaderStageFlagBits kinds[2] = {VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_FRAGMENT_BIT};
    for (int i = 0; i < 2; ++i) {
        stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[i].stage = kinds[i];
        stages[i].module = given[i].module;
        stages[i].pName = "main";
        stages[i].pSpecializationInfo = given[i].specialization;
    }
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    if (stride != 0) {
        binding = {0, stride, VK_VERTEX_INPUT_RATE_VERTEX};
        attributeDescriptions.reserve(attributes.size());
        for (uint32_t i = 0; i < attributes.size(); ++i)
            attributeDescriptions.push_back({i, 0, attributes[i].format, attributes[i].offset});
        vertexInput.vertexBindingDescriptionCount = 1;
        vertexInput.pVertexBindingDescriptions = &binding;
        vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributeDescriptions.size());
        vertexInput.pVertexAttributeDescriptions = attributeDescriptions.data();
    }
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = VK_CULL_MODE_BACK_BIT;
    rasterization.frontFace = frontFace;
    rasterization.lineWidth = 1.0f;
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    const VkStencilOpState stencil {
        VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0, 0, 0};
    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthStencil.depthTestEnable = depthBuffered ? VK_TRUE : VK_FALSE;
    depthStencil.depthWriteEnable = depthBuffered ? VK_TRUE : VK_FALSE;
    depthStencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    depthStencil.front = stencil;
    depthStencil.back = stencil;
    blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_ZERO;
    blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
    blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT
        | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.logicOp = VK_LOGIC_OP_NO_OP;
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;
    for (float& constant : blend.blendConstants) constant = 1.0f;
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = pass;
}

DescriptorWriteRecords::DescriptorWriteRecords(VkDescriptorSet set, const std::vector<BufferBinding>& buffers,
    const std::vector<SampledImage>& images, uint32_t firstBinding)
{
    bufferInfos.reserve(buffers.size());
    writes.reserve(buffers.size() + (images.empty() ? 0 : 1));
    uint32_t binding = firstBinding;
    for (const BufferBinding& b : buffers) {
        bufferInfos.push_back({b.buffer, 0, VK_WHOLE_SIZE});
        VkWriteDescriptorSet write {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.dstBinding = binding++;
        write.descriptorCount = 1;
        write.descriptorType = b.type;
        write.pBufferInfo = &bufferInfos.back();
        write.pTexelBufferView = b.view;
        writes.push_back(write);
    }
    if (images.empty()) return;
    imageInfos.reserve(images.size());
    for (const SampledImage& image : images)
        imageInfos.push_back({image.sampler, image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    VkWriteDescriptorSet write {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = static_cast<uint32_t>(imageInfos.size());
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = imageInfos.data();
    writes.push_back(write);
}

VkFenceCreateInfo fenceCreateInfo()
{
    VkFenceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    return info;
}

VkExtent2D swapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D requested)
{
    if (capabilities.currentExtent.width != 0xFFFFFFFFu) return capabilities.currentExtent;
    auto clamp = [](uint32_t v, uint32_t lo, uint32_t hi) {
        return v > hi ? (hi < lo ? lo : hi) : (v < lo ? lo : v);
    };
    return {clamp(requested.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
        clamp(requested.height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height)};
}

VkCompositeAlphaFlagBitsKHR pickCompositeAlpha(VkCompositeAlphaFlagsKHR supported)
{
    for (VkCompositeAlphaFlagBitsKHR alpha : {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
             VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR})
        if (supported & alpha) return alpha;
    return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

SwapchainRecords::SwapchainRecords(VkSurfaceKHR surface, const std::vector<VkSurfaceFormatKHR>& formats,
    const VkSurfaceCapabilitiesKHR& capabilities, const std::vector<VkPresentModeKHR>& modes,
    VkExtent2D requested, VkImageUsageFlags usage, VkSwapchainKHR old, uint32_t graphicsFamily,
    uint32_t presentFamily)
    : format(pickSurfaceFormat(formats)), families {graphicsFamily, presentFamily}
{
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = capabilities.minImageCount;
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = swapchainExtent(capabilities, requested);
    info.imageArrayLayers = 1;
    info.imageUsage = usage;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
        ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
        : capabilities.currentTransform;
    info.compositeAlpha = pickCompositeAlpha(capabilities.supportedCompositeAlpha);
    info.presentMode = pickPresentMode(modes);
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    if (graphicsFamily != presentFamily) {
        info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = 2;
        info.pQueueFamilyIndices = families;
    }
}

} // namespace hv::vkutil
