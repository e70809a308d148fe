#pragma once
// A windowed Vulkan frame on the compute layer's device record: a GLFW window with a surface, a
// swap chain with image views, an optional depth image and framebuffer slots, per-frame
// synchronisation, command buffers, the copy of a compute-written storage image into a
// swap-chain image for presentation, and a screenshot of a swap-chain image into host memory.
// The renderer does not create one. Creation failures raise std::runtime_error with fixed texts.
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "didod/core/base/Types.h"
#include "didod/core/gpu/VulkanContext.h"

struct GLFWwindow;

namespace hv::didod {

struct SwapChainSupport {
    VkSurfaceCapabilitiesKHR capabilities {};
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> presentModes;
};

struct SwapChain {
    VkDevice logicalDevice = VK_NULL_HANDLE;
    VkSwapchainKHR swapChain = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkExtent2D extent {0, 0};
    std::vector<VkImage> images;
    VkImage depthImage = VK_NULL_HANDLE;
    VkImageView depthImageView = VK_NULL_HANDLE;
    VkDeviceMemory depthImageMemory = VK_NULL_HANDLE;
    std::vector<VkImageView> imageViews;
    std::vector<VkFramebuffer> framebuffers;

    SwapChain() = default;
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;
    ~SwapChain();

    // The graphics and presentation families must both be set (std::bad_optional_access).
    static void create(SwapChain& chain, VkPhysicalDevice physicalDevice, VkDevice device,
        VkSurfaceKHR surface, GLFWwindow* window, bool storage, const hv::Optional<uint32_t>& graphicsFamily,
        const hv::Optional<uint32_t>& presentFamily);
    static void createImageViews(
        SwapChain& chain, VkPhysicalDevice physicalDevice, VkDevice device, bool depth);
    static void resizeFramebuffers(SwapChain& chain);
    static void cleanup(SwapChain& chain);
};

SwapChainSupport querySwapChainSupport(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
VkSurfaceFormatKHR chooseSwapSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
VkPresentModeKHR chooseSwapPresentMode(const std::vector<VkPresentModeKHR>& modes);
// The current extent unless its width is the largest 32-bit value; else the window's framebuffer
// size clamped to the allowed extents.
VkExtent2D chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities, GLFWwindow* window);
// Minimum + 1, lowered to the maximum when there is one (0: none).
uint32_t swapChainImageCount(const VkSurfaceCapabilitiesKHR& capabilities);
// The first graphics family that can present to the surface, else any family that can; unset
// when none can.
hv::Optional<uint32_t> findPresentationFamily(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface);
bool isDeviceSuitable(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
    const std::vector<const char*>& extensions, const QueueFamilyIndices& families);
VkResult queuePresent(
    const SwapChain& chain, VkQueue queue, uint32_t imageIndex, VkSemaphore wait = VK_NULL_HANDLE);

struct PresentationApp {
    PresentationApp();
    PresentationApp(const PresentationApp&) = delete;
    PresentationApp& operator=(const PresentationApp&) = delete;
    ~PresentationApp();

    // Window, instance, messenger, surface, the first device, its graphics and presentation
    // families, logical device, pool, swap chain (storage usage) with views and framebuffer slots,
    // command buffers and synchronisation objects. Raises std::runtime_error on failure.
    void open(uint32_t width, uint32_t height, const char* title);
    void cleanup();
    std::vector<const char*> requiredInstanceExtensions() const;
    void setupDebugMessenger();
    void createSurface();
    void createPipelineCache();
    void createCommandPool();
    void createCommandBuffers();
    void createSyncObjects();
    void recreateSwapChain();
    void freeCommandBuffers();
    void uploadToMemory(const void* data, VkDeviceMemory memory, VkDeviceSize bytes);
    VkCommandBuffer beginSingleTimeCommands(VkCommandBufferLevel level, bool begin);
    void endSingleTimeCommands(VkCommandBuffer commands, VkQueue queue, bool free);
    void recordStorageImageBarriers(VkImage storageImage, VkCommandBuffer commands, uint32_t imageIndex);
    void recordPresentBarrier(VkCommandBuffer commands, uint32_t imageIndex);
    void copyToSwapChainImage(
        VkImage source, VkCommandBuffer commands, VkExtent2D extent, uint32_t imageIndex);
    // The swap-chain image (in the present layout) as width x height RGB triples.
    void takeScreenshot(std::vector<Rgb8>& pixels, VkPhysicalDevice physical, VulkanDevice& device,
        VkQueue queue, uint32_t imageIndex);
    // Copies the storage image into the next swap-chain image and presents it; the image index.
    // With a screenshot, the swap-chain image is read back while still acquired, before presenting.
    uint32_t presentStorageImage(VkImage storageImage, std::vector<Rgb8>* screenshot = nullptr);

    bool pendingFlag = false;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VulkanDevice device;
    SwapChain swapChain;
    uint64_t spareHandle = 0;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSubmitInfo submitInfo {};
    std::vector<VkImage> swapChainImages;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> drawCommandBuffers;
    std::vector<VkSemaphore> imageAvailableSemaphores;
    std::vector<VkSemaphore> renderFinishedSemaphores;
    std::vector<VkFence> inFlightFences;
    VkSemaphore presentComplete = VK_NULL_HANDLE;
    VkSemaphore renderComplete = VK_NULL_HANDLE;
    uint32_t currentFrame = 0;
    GLFWwindow* window = nullptr;
    bool enableValidation = true;
    std::vector<const char*> validationLayers {"VK_LAYER_KHRONOS_validation"};
    std::vector<const char*> deviceExtensions {"VK_KHR_swapchain"};
    VkPipelineStageFlags submitPipelineStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    uint32_t maxFramesInFlight = 2;
    // The family the swap chain presents from (found by open).
    hv::Optional<uint32_t> presentFamily;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    VkQueue presentQueue = VK_NULL_HANDLE;

private:
    bool glfwStarted = false;
};

} // namespace hv::didod
