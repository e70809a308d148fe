// The owning twins of the helper functions: the plain twins' records, the parent's table.
#include <stdexcept>

#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VkUtilDispatch.h"
#include "didod_sdk/vulkan/VulkanOwned.h"

namespace hv::vkutil::owned {

std::unique_ptr<vk::raii::PhysicalDevice> firstPhysicalDevice(const vk::raii::Instance& instance)
{
    vk::raii::PhysicalDevices devices(instance);
    if (devices.empty())
        throw std::runtime_error("vkEnumeratePhysicalDevices: the instance has no physical device");
    return std::make_unique<vk::raii::PhysicalDevice>(std::move(devices.front()));
}

std::unique_ptr<vk::raii::Device> createDevice(const vk::raii::PhysicalDevice& physicalDevice,
    uint32_t family, const std::vector<std::string>& extensions, const VkPhysicalDeviceFeatures* features,
    const void* chain)
{
    const DeviceRecords records(family, extensions, features, chain);
    return std::make_unique<vk::raii::Device>(physicalDevice, vk::DeviceCreateInfo(records.info));
}

vk::raii::DebugUtilsMessengerEXT createDebugMessenger(const vk::raii::Instance& instance)
{
    const VkDebugUtilsMessengerCreateInfoEXT info = debugMessengerCreateInfo();
    return vk::raii::DebugUtilsMessengerEXT(instance, vk::DebugUtilsMessengerCreateInfoEXT(info));
}

std::pair<uint32_t, uint32_t> findGraphicsAndPresentQueueFamilies(
    const vk::raii::PhysicalDevice& physicalDevice, const vk::raii::SurfaceKHR& surface)
{
    const auto* table = physicalDevice.getDispatcher();
    const VkPhysicalDevice device = static_cast<VkPhysicalDevice>(*physicalDevice);
    uint32_t count = 0;
    table->vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    table->vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    families.resize(count);
    return queryGraphicsAndPresentQueueFamilies(families, [&](uint32_t i) {
        VkBool32 supported = VK_FALSE;
        detail::check(table->vkGetPhysicalDeviceSurfaceSupportKHR(
                          device, i, static_cast<VkSurfaceKHR>(*surface), &supported),
            "vk::PhysicalDevice::getSurfaceSupportKHR");
        return supported == VK_TRUE;
    });
}

vk::raii::DeviceMemory allocateDeviceMemory(const vk::raii::Device& device,
    const VkPhysicalDeviceMemoryProperties& properties, const VkMemoryRequirements& requirements,
    VkMemoryPropertyFlags wanted)
{
    const VkMemoryAllocateInfo info = memoryAllocateInfo(properties, requirements, wanted);
    return vk::raii::DeviceMemory(device, vk::MemoryAllocateInfo(info));
}

vk::raii::Image createImage(const vk::raii::Device& device)
{
    // The image records without the sampled usage: a transfer source only.
    VkImageCreateInfo info = imageCreateInfo(
        VK_FORMAT_B8G8R8A8_UNORM, {640, 640}, VK_IMAGE_TILING_LINEAR, 0, VK_IMAGE_LAYOUT_UNDEFINED);
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    return vk::raii::Image(device, vk::ImageCreateInfo(info));
}

void setImageLayout(const vk::raii::CommandBuffer& commands, VkImage image, VkFormat format,
    VkImageLayout oldLayout, VkImageLayout newLayout)
{
    const LayoutBarrier b = layoutBarrier(image, format, oldLayout, newLayout);
    commands.getDispatcher()->vkCmdPipelineBarrier(static_cast<VkCommandBuffer>(*commands), b.sourceStage,
        b.destinationStage, 0, 0, nullptr, 0, nullptr, 1, &b.barrier);
}

VkFormat pickDepthFormat(const vk::raii::PhysicalDevice& physicalDevice)
{
    return chooseDepthFormat(
        [](void* context, VkFormat format) {
            const auto& device = *static_cast<const vk::raii::PhysicalDevice*>(context);
            VkFormatProperties p {};
            device.getDispatcher()->vkGetPhysicalDeviceFormatProperties(
                static_cast<VkPhysicalDevice>(*device), format, &p);
            return p;
        },
        const_cast<vk::raii::PhysicalDevice*>(&physicalDevice));
}

vk::raii::CommandPool createCommandPool(const vk::raii::Device& device, uint32_t family)
{
    const VkCommandPoolCreateInfo info = commandPoolCreateInfo(family);
    return vk::raii::CommandPool(device, vk::CommandPoolCreateInfo(info));
}

vk::raii::CommandBuffer allocateCommandBuffer(
    const vk::raii::Device& device, const vk::raii::CommandPool& pool)
{
    const vk::CommandBufferAllocateInfo info(*pool, vk::CommandBufferLevel::ePrimary, 1);
    vk::raii::CommandBuffers buffers(device, info);
    return std::move(buffers.front());
}

void submitAndWait(
    const vk::raii::Device& device, const vk::raii::Queue& queue, const vk::raii::CommandBuffer& commands)
{
    const VkFenceCreateInfo fenceInfo = fenceCreateInfo();
    const vk::raii::Fence fence(device, vk::FenceCreateInfo(fenceInfo));
    const VkCommandBuffer handle = static_cast<VkCommandBuffer>(*commands);
    VkSubmitInfo submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &handle;
    const VkFence vkFence = static_cast<VkFence>(*fence);
    detail::check(queue.getDispatcher()->vkQueueSubmit(static_cast<VkQueue>(*queue), 1, &submit, vkFence),
        "vk::Queue::submit");
    VkResult result;
    while ((result = device.getDispatcher()->vkWaitForFences(
                static_cast<VkDevice>(*device), 1, &vkFence, VK_TRUE, 100000000))
        == VK_TIMEOUT) { }
    detail::check(result, "vk::Device::waitForFences");
}

vk::raii::DescriptorPool createDescriptorPool(
    const vk::raii::Device& device, const std::vector<VkDescriptorPoolSize>& sizes)
{
    const VkDescriptorPoolCreateInfo info = descriptorPoolCreateInfo(sizes);
    return vk::raii::DescriptorPool(device, vk::DescriptorPoolCreateInfo(info));
}

vk::raii::DescriptorSetLayout createDescriptorSetLayout(const vk::raii::Device& device,
    const std::vector<LayoutBinding>& bindings, VkDescriptorSetLayoutCreateFlags flags)
{
    const DescriptorSetLayoutRecords records(bindings, flags);
    return vk::raii::DescriptorSetLayout(device, vk::DescriptorSetLayoutCreateInfo(records.info));
}

vk::raii::DescriptorSet allocateDescriptorSet(const vk::raii::Device& device,
    const vk::raii::DescriptorPool& pool, const vk::raii::DescriptorSetLayout& layout)
{
    const vk::DescriptorSetLayout layouts[1] = {*layout};
    const vk::DescriptorSetAllocateInfo info(*pool, 1, layouts);
    vk::raii::DescriptorSets sets(device, info);
    return std::move(sets.front());
}

vk::raii::PipelineLayout createPipelineLayout(
    const vk::raii::Device& device, const vk::raii::DescriptorSetLayout& layout)
{
    const vk::DescriptorSetLayout layouts[1] = {*layout};
    const vk::PipelineLayoutCreateInfo info({}, 1, layouts);
    return vk::raii::PipelineLayout(device, info);
}

vk::raii::RenderPass createRenderPass(const vk::raii::Device& device, VkFormat color, VkFormat depth,
    VkAttachmentLoadOp load, VkImageLayout colorFinalLayout)
{
    const RenderPassRecords records(color, depth, load, colorFinalLayout);
    return vk::raii::RenderPass(device, vk::RenderPassCreateInfo(records.info));
}

vk::raii::Pipeline createGraphicsPipeline(const vk::raii::Device& device,
    const vk::raii::PipelineCache& cache, ShaderStage vertex, ShaderStage fragment, uint32_t stride,
    const std::vector<VertexAttribute>& attributes, VkFrontFace frontFace, bool depthBuffered,
    const vk::raii::PipelineLayout& layout, const vk::raii::RenderPass& pass)
{
    const GraphicsPipelineRecords records(vertex, fragment, stride, attributes, frontFace, depthBuffered,
        static_cast<VkPipelineLayout>(*layout), static_cast<VkRenderPass>(*pass));
    return vk::raii::Pipeline(device, cache, vk::GraphicsPipelineCreateInfo(records.info));
}

std::vector<std::unique_ptr<vk::raii::Framebuffer>> createFramebuffers(const vk::raii::Device& device,
    const vk::raii::RenderPass& pass, const std::vector<const vk::raii::ImageView*>& views,
    const vk::raii::ImageView* depthView, VkExtent2D extent)
{
    FramebufferRecords records(static_cast<VkRenderPass>(*pass),
        depthView ? static_cast<VkImageView>(**depthView) : VK_NULL_HANDLE, extent);
    std::vector<std::unique_ptr<vk::raii::Framebuffer>> framebuffers;
    framebuffers.reserve(views.size());
    for (const vk::raii::ImageView* view : views) {
        records.attachments[0] = static_cast<VkImageView>(**view);
        framebuffers.push_back(
            std::make_unique<vk::raii::Framebuffer>(device, vk::FramebufferCreateInfo(records.info)));
    }
    return framebuffers;
}

void updateDescriptorSets(const vk::raii::Device& device, const vk::raii::DescriptorSet& set,
    const std::vector<BufferBinding>& buffers, const std::vector<const Texture*>& textures,
    uint32_t firstBinding)
{
    // Each buffer view handle is held in storage of its own until the update returns.
    std::vector<VkBufferView> views(buffers.size());
    std::vector<vkutil::BufferBinding> plain;
    plain.reserve(buffers.size());
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (buffers[i].view) views[i] = static_cast<VkBufferView>(**buffers[i].view);
        plain.push_back({buffers[i].type, static_cast<VkBuffer>(*buffers[i].buffer),
            buffers[i].view ? &views[i] : nullptr});
    }
    std::vector<SampledImage> images;
    images.reserve(textures.size());
    for (const Texture* t : textures)
        images.push_back({static_cast<VkSampler>(**t->sampler), static_cast<VkImageView>(**t->view)});
    const DescriptorWriteRecords records(static_cast<VkDescriptorSet>(*set), plain, images, firstBinding);
    device.getDispatcher()->vkUpdateDescriptorSets(static_cast<VkDevice>(*device),
        static_cast<uint32_t>(records.writes.size()), records.writes.data(), 0, nullptr);
}

void updateDescriptorSets(const vk::raii::Device& device, const vk::raii::DescriptorSet& set,
    const std::vector<BufferBinding>& buffers, const Texture& texture, uint32_t firstBinding)
{
    updateDescriptorSets(device, set, buffers, std::vector<const Texture*> {&texture}, firstBinding);
}

} // namespace hv::vkutil::owned
