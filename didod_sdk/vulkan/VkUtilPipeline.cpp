// Helper functions: command and descriptor pools, set layouts, render passes, framebuffers,
// graphics pipelines and descriptor updates.
#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VkUtilDispatch.h"

namespace hv::vkutil {

using detail::check;
using detail::table;

VkCommandPool createCommandPool(VkDevice device, uint32_t family)
{
    const VkCommandPoolCreateInfo info = commandPoolCreateInfo(family);
    VkCommandPool pool = VK_NULL_HANDLE;
    check(table().vkCreateCommandPool(device, &info, nullptr, &pool), "vk::Device::createCommandPool");
    return pool;
}

VkDescriptorPool createDescriptorPool(VkDevice device, const std::vector<VkDescriptorPoolSize>& sizes)
{
    const VkDescriptorPoolCreateInfo info = descriptorPoolCreateInfo(sizes);
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(table().vkCreateDescriptorPool(device, &info, nullptr, &pool), "vk::Device::createDescriptorPool");
    return pool;
}

VkDescriptorSetLayout createDescriptorSetLayout(
    VkDevice device, const std::vector<LayoutBinding>& bindings, VkDescriptorSetLayoutCreateFlags flags)
{
    const DescriptorSetLayoutRecords records(bindings, flags);
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    check(table().vkCreateDescriptorSetLayout(device, &records.info, nullptr, &layout),
        "vk::Device::createDescriptorSetLayout");
    return layout;
}

VkRenderPass createRenderPass(
    VkDevice device, VkFormat color, VkFormat depth, VkAttachmentLoadOp load, VkImageLayout colorFinalLayout)
{
    const RenderPassRecords records(color, depth, load, colorFinalLayout);
    VkRenderPass pass = VK_NULL_HANDLE;
    check(table().vkCreateRenderPass(device, &records.info, nullptr, &pass), "vk::Device::createRenderPass");
    return pass;
}

std::vector<VkFramebuffer> createFramebuffers(VkDevice device, VkRenderPass pass,
    const std::vector<VkImageView>& views, VkImageView depthView, VkExtent2D extent)
{
    FramebufferRecords records(pass, depthView, extent);
    std::vector<VkFramebuffer> framebuffers;
    framebuffers.reserve(views.size());
    try {
        for (VkImageView view : views) {
            records.attachments[0] = view;
            VkFramebuffer framebuffer = VK_NULL_HANDLE;
            check(table().vkCreateFramebuffer(device, &records.info, nullptr, &framebuffer),
                "vk::Device::createFramebuffer");
            framebuffers.push_back(framebuffer);
        }
    } catch (...) {
        for (VkFramebuffer framebuffer : framebuffers)
            table().vkDestroyFramebuffer(device, framebuffer, nullptr);
        throw;
    }
    return framebuffers;
}

VkPipeline createGraphicsPipeline(VkDevice device, VkPipelineCache cache, ShaderStage vertex,
    ShaderStage fragment, uint32_t stride, const std::vector<VertexAttribute>& attributes,
    VkFrontFace frontFace, bool depthBuffered, VkPipelineLayout layout, VkRenderPass pass)
{
    const GraphicsPipelineRecords records(
        vertex, fragment, stride, attributes, frontFace, depthBuffered, layout, pass);
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result
        = table().vkCreateGraphicsPipelines(device, cache, 1, &records.info, nullptr, &pipeline);
    if (result != VK_PIPELINE_COMPILE_REQUIRED) check(result, "vk::Device::createGraphicsPipeline");
    return pipeline;
}

namespace {

std::vector<SampledImage> sampledImages(const std::vector<const Texture*>& textures)
{
    std::vector<SampledImage> images;
    images.reserve(textures.size());
    for (const Texture* t : textures) images.push_back({t->sampler, t->image->view});
    return images;
}

} // namespace

void updateDescriptorSets(VkDevice device, VkDescriptorSet set, const std::vector<BufferBinding>& buffers,
    const std::vector<const Texture*>& textures, uint32_t firstBinding)
{
    const DescriptorWriteRecords records(set, buffers, sampledImages(textures), firstBinding);
    table().vkUpdateDescriptorSets(
        device, static_cast<uint32_t>(records.writes.size()), records.writes.data(), 0, nullptr);
}

void updateDescriptorSets(VkDevice device, VkDescriptorSet set, const std::vector<BufferBinding>& buffers,
    const Texture& texture, uint32_t firstBinding)
{
    updateDescriptorSets(device, set, buffers, std::vector<const Texture*> {&texture}, firstBinding);
}

} // namespace hv::vkutil
