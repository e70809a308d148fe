#pragma once
// The owning twins of the helper library, over Vulkan-Hpp's owning-handle layer: each call
// goes through the entry-point table of its parent object, each result is an owning object
// that destroys its handle, and each twin passes the create-info records of its plain twin
// (VkUtilRecords.h). A failure raises Vulkan-Hpp's error with the entry point as message.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan_raii.hpp>

#include "didod_sdk/vulkan/VkUtilRecords.h"

namespace hv::vkutil::owned {

// An instance made through the loader context's vkCreateInstance ("vkCreateInstance").
vk::raii::Instance createInstance(const vk::raii::Context& context, const char* applicationName,
    const char* engineName, const std::vector<std::string>& layers,
    const std::vector<std::string>& extensions, uint32_t apiVersion);
// Raises std::runtime_error when the instance has no device.
std::unique_ptr<vk::raii::PhysicalDevice> firstPhysicalDevice(const vk::raii::Instance& instance);
std::unique_ptr<vk::raii::Device> createDevice(const vk::raii::PhysicalDevice& physicalDevice,
    uint32_t family, const std::vector<std::string>& extensions,
    const VkPhysicalDeviceFeatures* features = nullptr, const void* chain = nullptr);
vk::raii::DebugUtilsMessengerEXT createDebugMessenger(const vk::raii::Instance& instance);
std::pair<uint32_t, uint32_t> findGraphicsAndPresentQueueFamilies(
    const vk::raii::PhysicalDevice& physicalDevice, const vk::raii::SurfaceKHR& surface);
vk::raii::DeviceMemory allocateDeviceMemory(const vk::raii::Device& device,
    const VkPhysicalDeviceMemoryProperties& properties, const VkMemoryRequirements& requirements,
    VkMemoryPropertyFlags wanted);
// A 640 x 640 B8G8R8A8_UNORM linear image for transfers.
vk::raii::Image createImage(const vk::raii::Device& device);
void setImageLayout(const vk::raii::CommandBuffer& commands, VkImage image, VkFormat format,
    VkImageLayout oldLayout, VkImageLayout newLayout);
VkFormat pickDepthFormat(const vk::raii::PhysicalDevice& physicalDevice);
vk::raii::CommandPool createCommandPool(const vk::raii::Device& device, uint32_t family);
vk::raii::CommandBuffer allocateCommandBuffer(
    const vk::raii::Device& device, const vk::raii::CommandPool& pool);
void submitAndWait(
    const vk::raii::Device& device, const vk::raii::Queue& queue, const vk::raii::CommandBuffer& commands);
vk::raii::DescriptorPool createDescriptorPool(
    const vk::raii::Device& device, const std::vector<VkDescriptorPoolSize>& sizes);
vk::raii::DescriptorSetLayout createDescriptorSetLayout(const vk::raii::Device& device,
    const std::vector<LayoutBinding>& bindings, VkDescriptorSetLayoutCreateFlags flags = 0);
vk::raii::DescriptorSet allocateDescriptorSet(const vk::raii::Device& device,
    const vk::raii::DescriptorPool& pool, const vk::raii::DescriptorSetLayout& layout);
vk::raii::PipelineLayout createPipelineLayout(
    const vk::raii::Device& device, const vk::raii::DescriptorSetLayout& layout);
vk::raii::RenderPass createRenderPass(const vk::raii::Device& device, VkFormat color, VkFormat depth,
    VkAttachmentLoadOp load, VkImageLayout colorFinalLayout);
// VK_PIPELINE_COMPILE_REQUIRED is no failure: the pipeline keeps that result code.
vk::raii::Pipeline createGraphicsPipeline(const vk::raii::Device& device,
    const vk::raii::PipelineCache& cache, ShaderStage vertex, ShaderStage fragment, uint32_t stride,
    const std::vector<VertexAttribute>& attributes, VkFrontFace frontFace, bool depthBuffered,
    const vk::raii::PipelineLayout& layout, const vk::raii::RenderPass& pass);
// One framebuffer per colour view; depthView may be null.
std::vector<std::unique_ptr<vk::raii::Framebuffer>> createFramebuffers(const vk::raii::Device& device,
    const vk::raii::RenderPass& pass, const std::vector<const vk::raii::ImageView*>& views,
    const vk::raii::ImageView* depthView, VkExtent2D extent);

// A buffer binding of an owned descriptor update; view may be null.
struct BufferBinding {
    VkDescriptorType type;
    const vk::raii::Buffer& buffer;
    const vk::raii::BufferView* view;
};
// The owned flavour of a texture: its sampler and image view are owning objects.
struct Texture {
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkExtent2D extent {};
    bool needsStaging = false;
    std::unique_ptr<vk::raii::Sampler> sampler;
    std::unique_ptr<vk::raii::ImageView> view;
};
void updateDescriptorSets(const vk::raii::Device& device, const vk::raii::DescriptorSet& set,
    const std::vector<BufferBinding>& buffers, const std::vector<const Texture*>& textures,
    uint32_t firstBinding);
void updateDescriptorSets(const vk::raii::Device& device, const vk::raii::DescriptorSet& set,
    const std::vector<BufferBinding>& buffers, const Texture& texture, uint32_t firstBinding);

} // namespace hv::vkutil::owned
