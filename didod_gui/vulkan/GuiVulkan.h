#pragma once
// Our renderer of ImGui draw data on Vulkan, with its window record, in place of ImGui 1.86's
// Vulkan back end and window helpers: that back end calls Vulkan by prototype (the program never
// links the loader; every call here goes through the process-wide entry-point table) and draws
// every command with the font image, whatever its texture. Here each draw command binds its own
// texture's descriptor set (the font atlas or a GUI texture).
//
// One window per process: instance, device (the first discrete GPU, else the first), a graphics
// queue family that can present, the descriptor pool, the surface and swap chain (the first of
// B8G8R8A8, R8G8B8A8, B8G8R8 and R8G8B8 UNORM in sRGB non-linear colour space; FIFO; at least
// two images), one frame per swap-chain image (command pool and buffer, fence, framebuffer,
// vertex and index buffers) and one semaphore pair per image.
#include <cstdint>
#include <vector>

#include <imgui.h>
#include <vulkan/vulkan_core.h>

#include "didod_sdk/vulkan/VulkanInstance.h"

namespace hv::didod_gui::vk {

// A sampled RGBA8 image with its descriptor set (what ImGui draws it with).
struct TextureRecord {
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    int width = 0, height = 0, channels = 0;
    VkImageView view = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkBuffer uploadBuffer = VK_NULL_HANDLE;
    VkDeviceMemory uploadMemory = VK_NULL_HANDLE;
};

struct Frame {
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkImage backbuffer = VK_NULL_HANDLE;
    VkImageView backbufferView = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkBuffer vertexBuffer = VK_NULL_HANDLE, indexBuffer = VK_NULL_HANDLE;
    VkDeviceMemory vertexMemory = VK_NULL_HANDLE, indexMemory = VK_NULL_HANDLE;
    VkDeviceSize vertexSize = 0, indexSize = 0;
};

struct FrameSemaphores {
    VkSemaphore imageAcquired = VK_NULL_HANDLE;
    VkSemaphore renderComplete = VK_NULL_HANDLE;
};

// Counts of the objects the renderer made and destroyed (images, memory, views, samplers,
// buffers, descriptor sets, command buffers), for the tests.
struct ObjectCounts {
    long created = 0;
    long destroyed = 0;
    long live() const { return created - destroyed; }
};

struct GuiVulkan {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queueFamily = UINT32_MAX;
    VkQueue queue = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties {};
    VkPhysicalDeviceProperties deviceProperties {};

    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSurfaceFormatKHR surfaceFormat {};
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkExtent2D extent {};
    uint32_t minImageCount = 2;
    std::vector<Frame> frames;
    std::vector<FrameSemaphores> semaphores;
    uint32_t frameIndex = 0;
    uint32_t semaphoreIndex = 0;
    VkClearValue clearValue {};

    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    TextureRecord fonts;
    ObjectCounts counts;
};

// The process's renderer.
GuiVulkan& gui();
// The renderer's live objects when the loop last destroyed its device (-1 before).
extern long liveObjectsAtDeviceDestroy;

// The surface format of the list: the first available of the preferred four in sRGB
// non-linear space, else the list's first.
VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& available);
// The device: the first discrete GPU, else the first; null for none (the device layer's choice).
using hv::vkutil::choosePhysicalDevice;

// Swap chain, render pass, frames and semaphores for that size (the surface's current extent
// wins where it reports one); the old ones are destroyed. False, with the reason checked, on a
// failed call.
bool createOrResizeWindow(uint32_t width, uint32_t height);
void destroyWindow();
// The pipeline and its layouts over the render pass.
bool createDeviceObjects();
void destroyDeviceObjects();
// Uploads the current ImGui font atlas as the fonts texture (the old one released) and sets
// it as the atlas's texture identifier.
bool uploadFonts();
// Records the draw data into the command buffer (inside the render pass).
void renderDrawData(ImDrawData* data, VkCommandBuffer commands, Frame& frame);

// Uploads RGBA8 pixels into a new texture record (image, memory, view, sampler, descriptor set,
// upload buffer); the upload's command buffer comes from the current frame's pool and is freed
// after the wait. Stops at the first failed step, destroys what it made and returns false.
bool uploadTexture(const uint8_t* pixels, int width, int height, TextureRecord& out);
void destroyTexture(TextureRecord& record);
// The device's largest 2D image side; 0 before the device exists.
uint32_t maxImageSize();

// The test seam of the upload: the step number (1 image, 2 its memory, 3 binding, 4 view,
// 5 sampler, 6 descriptor set, 7 upload buffer, 8 its memory, 9 mapping, 10 command buffer,
// 11 submission) that fails as if Vulkan had refused it; 0 for none.
extern int failUploadStep;

} // namespace hv::didod_gui::vk
