#pragma once
// The GPU compute layer's hold on one Vulkan device: the best group's best device as the
// device layer chooses it (a discrete GPU only), an instance of its own, a logical device
// with one queue, a command pool and one primary command buffer. Every Vulkan call goes
// through the process-wide entry-point table of the device layer. No exception leaves init:
// a failure is logged, what was made is released, and init answers false.
#include <cstdint>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "hv_core/base/Optional.h"

namespace hv::didod {

struct GpuBuffer;
struct GpuTexture;

// The process-wide queue-family indices (first, second; the third is always unset).
struct QueueFamilyIndices {
    hv::Optional<uint32_t> first;
    hv::Optional<uint32_t> second;
    hv::Optional<uint32_t> third;
};
void setQueueFamilyIndices(const hv::Optional<uint32_t>& first, const hv::Optional<uint32_t>& second);
QueueFamilyIndices queueFamilyIndices();

// True for VK_SUCCESS; otherwise logs message as a warning.
bool checkVkResult(VkResult result, const char* message);
void logVkError(const char* message);
VKAPI_ATTR VkBool32 VKAPI_CALL validationCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT types, const VkDebugUtilsMessengerCallbackDataEXT* data, void* user);
void populateDebugMessengerCreateInfo(VkDebugUtilsMessengerCreateInfoEXT& info);
// The instance's creation record over the caller's application record and names; with validation
// on, the layers and the debug messenger record (filled here, kept by the caller) are chained in.
VkInstanceCreateInfo instanceCreateInfo(const VkApplicationInfo& application,
    const std::vector<const char*>& extensions, bool enableValidation, const std::vector<const char*>& layers,
    VkDebugUtilsMessengerCreateInfoEXT& debug);
// Installs the debug messenger when validation is on; throws when the driver refuses it.
void setupDebugMessenger(VkInstance instance, bool enableValidation, VkDebugUtilsMessengerEXT& messenger);
VkResult createDebugUtilsMessenger(VkInstance instance, const VkDebugUtilsMessengerCreateInfoEXT* info,
    const VkAllocationCallbacks* allocator, VkDebugUtilsMessengerEXT* messenger);
void destroyDebugUtilsMessenger(
    VkInstance instance, VkDebugUtilsMessengerEXT messenger, const VkAllocationCallbacks* allocator);
// Every name is among the device's extensions.
bool deviceExtensionsSupported(VkPhysicalDevice device, const std::vector<const char*>& names);

struct VulkanDevice {
    hv::Optional<uint32_t> firstFamily;
    hv::Optional<uint32_t> secondFamily;
    hv::Optional<uint32_t> thirdFamily;
    VkPhysicalDeviceMemoryProperties memoryProperties {};
    VkDevice logicalDevice = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;

    // One queue per distinct family of the process-wide indices; raises std::bad_optional_access
    // when one is unset.
    bool createLogicalDevice(VkPhysicalDevice physicalDevice, bool enableValidation,
        const std::vector<const char*>& layers, const std::vector<const char*>& extensions, bool atomicFloat,
        VkPhysicalDeviceFeatures features);
    // The same without the feature chain, over every set family.
    bool createLogicalDeviceBasic(VkPhysicalDevice physicalDevice, bool enableValidation,
        const std::vector<const char*>& layers, const std::vector<const char*>& extensions,
        VkPhysicalDeviceFeatures features);
    void createCommandPool();
    void allocateCommandBuffer();

    // Memory, buffers and textures (GpuBuffer.cpp).
    // The first memory type allowed by typeBits with every wanted property. None: with found,
    // sets it false and answers 0; without, raises std::runtime_error.
    uint32_t memoryTypeIndex(
        uint32_t typeBits, VkMemoryPropertyFlags properties, bool* found = nullptr) const;
    // Creates, allocates, fills from data (the first size bytes) and binds. A failed creation or
    // allocation answers its result and leaves the rest undone.
    VkResult createBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags properties, VkDeviceSize size,
        VkBuffer* buffer, VkDeviceMemory* memory, const void* data = nullptr);
    VkResult createBuffer(VkBufferUsageFlags usage, VkMemoryPropertyFlags properties, GpuBuffer& buffer,
        VkDeviceSize size, const void* data = nullptr);
    void createTexture(VkQueue queue, VkCommandPool pool, GpuTexture& texture,
        const VkImageCreateInfo& imageInfo, VkImageUsageFlags usage, VkImageLayout layout);
    void createTexture2D(VkQueue queue, VkCommandPool pool, GpuTexture& texture, uint32_t width,
        uint32_t height, VkFormat format, VkImageUsageFlags usage, VkImageLayout layout);

private:
    bool createDevice(VkPhysicalDevice physicalDevice, const std::vector<uint32_t>& families,
        bool enableValidation, const std::vector<const char*>& layers,
        const std::vector<const char*>& extensions, const void* chain,
        const VkPhysicalDeviceFeatures& features);
};

struct VulkanContext {
    VulkanContext() = default;
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;
    // Destroys command buffer, pool, device, messenger and instance, in that order.
    ~VulkanContext();

    // Opens the best group's best device when it is a discrete GPU; a second call releases the first.
    bool init();
    // Steps after the choice: instance, the given group, device and family, logical device,
    // pool, command buffer and queues. False for indices outside the new enumeration.
    bool open(int32_t group, int32_t deviceIndex, int32_t family, const hv::Optional<int32_t>& computeOnly);
    bool createInstance();
    void setupDebugMessenger();
    std::vector<const char*> requiredInstanceExtensions() const;
    bool pickPhysicalDevice();
    void printAvailableExtensions() const;
    void destroyDevice();
    void destroyDeviceAndReset();
    void reset();
    // Everything this context made, in reverse order of making.
    void release();

    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VulkanDevice device;
    VkInstance instance = VK_NULL_HANDLE;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    VkQueue computeQueue = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    bool atomicFloat = false;
    std::vector<const char*> validationLayers;
    bool enableValidation = false;
    hv::Optional<int32_t> groupIndex;
    hv::Optional<int32_t> deviceIndex;
    hv::Optional<int32_t> computeAndGraphicsFamily;
    hv::Optional<int32_t> computeOnlyFamily;
};

} // namespace hv::didod
