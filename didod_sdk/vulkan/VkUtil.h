#pragma once
// The plain Vulkan helper library for window and graphics set-ups: raw handles owned by the
// caller, calls through the process-wide entry-point table (VulkanLoader.h; the table knows
// the instance made by hv::vkutil::createInstance). A failed Vulkan call raises Vulkan-Hpp's
// error for its result with the operation as message; other failures raise
// std::runtime_error with a fixed text. The renderer's presentation window and the GUI call these.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "didod_sdk/vulkan/VkUtilRecords.h"
#include "didod_sdk/vulkan/VulkanInstance.h"

struct GLFWwindow;

namespace hv::vkutil {

// ---- Instance, device, window and swapchain ---------------------------------------------------

// Warnings and errors of every type, to vulkanDebugCallback.
VkDebugUtilsMessengerCreateInfoEXT debugMessengerCreateInfo();
std::vector<std::string> instanceExtensions();
std::vector<std::string> deviceExtensions();
bool hasExtension(const std::vector<VkExtensionProperties>& extensions, const std::string& name);
VkDevice createDevice(VkPhysicalDevice physicalDevice, uint32_t family,
    const std::vector<std::string>& extensions, const VkPhysicalDeviceFeatures* features = nullptr,
    const void* chain = nullptr);
// The first family with graphics; the list's length when none has it.
uint32_t findGraphicsQueueFamily(const std::vector<VkQueueFamilyProperties>& families);
// (graphics family, present family); raises std::runtime_error "Could not find queues for
// both graphics or present -> terminating" (before any support query without a graphics family).
std::pair<uint32_t, uint32_t> findGraphicsAndPresentQueueFamilies(
    VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
// The choice of findGraphicsAndPresentQueueFamilies over answers of the support query.
std::pair<uint32_t, uint32_t> chooseGraphicsAndPresentQueueFamilies(
    const std::vector<VkQueueFamilyProperties>& families, const std::vector<bool>& presents);
// Asks supports(family) for every family, unless none has graphics, then chooses.
std::pair<uint32_t, uint32_t> queryGraphicsAndPresentQueueFamilies(
    const std::vector<VkQueueFamilyProperties>& families, const std::function<bool(uint32_t)>& supports);

// A GLFW window; moved, never copied.
struct Window {
    Window() = default;
    Window(GLFWwindow* handle, std::string name, VkExtent2D extent);
    Window(Window&& other) noexcept;
    Window& operator=(Window&& other) noexcept;
    ~Window();
    GLFWwindow* handle = nullptr;
    std::string name;
    VkExtent2D extent {};
};
Window createWindow(const std::string& name, VkExtent2D extent);

// A window with its surface; the caller destroys the surface before the instance.
struct WindowSurface {
    // Raises std::runtime_error "Failed to create window!" (no surface call for a null window).
    WindowSurface(VkInstance instance, const std::string& name, VkExtent2D extent);
    VkExtent2D extent {};
    Window window;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
};

// Raises std::runtime_error for an empty list.
VkSurfaceFormatKHR pickSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
VkPresentModeKHR pickPresentMode(const std::vector<VkPresentModeKHR>& modes);

// The one swapchain creation of the program (the helpers' Swapchain below, the renderer's
// presentation window, the GUI): the swapchain its caller's create-info describes (each user picks
// its own format, image count and modes) and its images. On a failure nothing is left: swapchain
// null, images empty. The caller destroys the swapchain, and the one it replaces.
VkResult createSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain,
    std::vector<VkImage>& images);

// A swapchain with one view per image; the caller destroys the views, then the swapchain.
// A failure destroys what was made.
struct Swapchain {
    Swapchain(VkPhysicalDevice physicalDevice, VkDevice device, VkSurfaceKHR surface, VkExtent2D extent,
        VkImageUsageFlags usage, VkSwapchainKHR old, uint32_t graphicsFamily, uint32_t presentFamily);
    VkFormat colorFormat = VK_FORMAT_UNDEFINED;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    std::vector<VkImageView> imageViews;
};

struct Uuid {
    explicit Uuid(const uint8_t* bytes);
    uint8_t bytes[16];
};
// 8-4-4-4-12 lower-case hexadecimal digits.
std::ostream& operator<<(std::ostream& out, const Uuid& uuid);

// ---- Memory, buffers, images and textures ------------------------------------------------------

// The first type allowed by the mask that has every wanted flag; 0xFFFFFFFF for none.
uint32_t findMemoryType(
    const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits, VkMemoryPropertyFlags wanted);
// Raises std::runtime_error "failed to find suitable memory type!" before allocating.
VkDeviceMemory allocateDeviceMemory(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
    const VkMemoryRequirements& requirements, VkMemoryPropertyFlags wanted);

struct BufferWithMemory {
    BufferWithMemory(VkPhysicalDevice physicalDevice, VkDevice device, VkDeviceSize size,
        VkBufferUsageFlags usage, VkMemoryPropertyFlags wanted);
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

struct ImageWithMemory {
    ImageWithMemory(VkPhysicalDevice physicalDevice, VkDevice device, VkFormat format, VkExtent2D extent,
        VkImageTiling tiling, VkImageUsageFlags usage, VkImageLayout initialLayout,
        VkMemoryPropertyFlags wanted, VkImageAspectFlags aspect);
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

struct DepthImage : ImageWithMemory {
    DepthImage(VkPhysicalDevice physicalDevice, VkDevice device, VkFormat format, VkExtent2D extent);
};

// The first of D32_SFLOAT, D32_SFLOAT_S8_UINT, D24_UNORM_S8_UINT that is an optimal-tiling
// depth attachment; raises std::runtime_error "failed to find supported format!".
VkFormat pickDepthFormat(VkPhysicalDevice physicalDevice);
VkFormat chooseDepthFormat(VkFormatProperties (*properties)(void* context, VkFormat format), void* context);

// How a texture is made, from the linear-tiling features of R8G8B8A8_UNORM.
struct TexturePlan {
    bool needsStaging;
    VkDeviceSize stagingSize; // width x height x 4, in 64 bits
    VkImageTiling tiling;
    VkImageUsageFlags usage;
    VkImageLayout initialLayout;
    VkMemoryPropertyFlags memory;
};
TexturePlan planTexture(VkExtent2D extent, VkFormatFeatureFlags linearFeatures, VkImageUsageFlags usage,
    VkFormatFeatureFlags required, bool forceStaging);

// A sampled R8G8B8A8_UNORM texture, with a staging buffer when the linear tiling cannot serve.
struct Texture {
    Texture(VkPhysicalDevice physicalDevice, VkDevice device, VkExtent2D extent, VkImageUsageFlags usage = 0,
        VkFormatFeatureFlags required = 0, bool anisotropy = false, bool forceStaging = false);
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkExtent2D extent {};
    bool needsStaging = false;
    std::unique_ptr<BufferWithMemory> stagingBuffer;
    std::unique_ptr<ImageWithMemory> image;
    VkSampler sampler = VK_NULL_HANDLE;
};

// RGBA8 fillers: rows of the extent's width, top to bottom, 4 bytes per pixel.
struct CheckerboardFill {
    CheckerboardFill(const uint8_t (&c0)[3], const uint8_t (&c1)[3]) : c0(c0), c1(c1) { }
    void operator()(void* destination, VkExtent2D extent) const;
    const uint8_t (&c0)[3];
    const uint8_t (&c1)[3];
};
struct SolidColorFill {
    explicit SolidColorFill(const uint8_t (&color)[3]) : color(color) { }
    void operator()(void* destination, VkExtent2D extent) const;
    const uint8_t (&color)[3];
};
// Copies the source's bytes in one block: no more than the source holds (its extent times its
// channel count) and no more than width x height x 4 bytes of the destination.
struct PixelCopyFill {
    PixelCopyFill(VkExtent2D extent, uint32_t channels, const uint8_t* source)
        : extent(extent), channels(channels), source(source)
    { }
    void operator()(void* destination, VkExtent2D destinationExtent) const;
    VkExtent2D extent;
    uint32_t channels;
    const uint8_t* source;
};

void setImageLayout(VkCommandBuffer commands, VkImage image, VkFormat format, VkImageLayout oldLayout,
    VkImageLayout newLayout);
// Submits the commands and waits in slices of 100 ms; the fence is destroyed on every way out.
void submitAndWait(VkDevice device, VkQueue queue, VkCommandBuffer commands);

// ---- Render passes, pipelines and descriptors --------------------------------------------------

VkCommandPool createCommandPool(VkDevice device, uint32_t family);
VkDescriptorPool createDescriptorPool(VkDevice device, const std::vector<VkDescriptorPoolSize>& sizes);
VkDescriptorSetLayout createDescriptorSetLayout(
    VkDevice device, const std::vector<LayoutBinding>& bindings, VkDescriptorSetLayoutCreateFlags flags = 0);
VkRenderPass createRenderPass(
    VkDevice device, VkFormat color, VkFormat depth, VkAttachmentLoadOp load, VkImageLayout colorFinalLayout);
// One framebuffer per colour view; a failure destroys the ones already made.
std::vector<VkFramebuffer> createFramebuffers(VkDevice device, VkRenderPass pass,
    const std::vector<VkImageView>& views, VkImageView depthView, VkExtent2D extent);
VkPipeline createGraphicsPipeline(VkDevice device, VkPipelineCache cache, ShaderStage vertex,
    ShaderStage fragment, uint32_t stride, const std::vector<VertexAttribute>& attributes,
    VkFrontFace frontFace, bool depthBuffered, VkPipelineLayout layout, VkRenderPass pass);
void updateDescriptorSets(VkDevice device, VkDescriptorSet set, const std::vector<BufferBinding>& buffers,
    const std::vector<const Texture*>& textures, uint32_t firstBinding);
void updateDescriptorSets(VkDevice device, VkDescriptorSet set, const std::vector<BufferBinding>& buffers,
    const Texture& texture, uint32_t firstBinding);

} // namespace hv::vkutil
