// The compute context: device choice through the device layer, instance, logical device,
// command pool and buffer, all through the process-wide entry-point table.
#include "didod/core/gpu/VulkanContext.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <vulkan/vulkan.hpp>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "hv_core/log/Log.h"
#include "didod_sdk/vulkan/VulkanInfo.h"
#include "didod_sdk/vulkan/VulkanInstance.h"
#include "didod_sdk/vulkan/VulkanLoader.h"

namespace hv::didod {

namespace {

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

std::mutex& familyMutex()
{
    static std::mutex mutex;
    return mutex;
}

QueueFamilyIndices& familyIndices()
{
    static QueueFamilyIndices indices;
    return indices;
}

hv::Optional<uint32_t> unsignedOf(const hv::Optional<int32_t>& value)
{
    return value.isSet() ? hv::Optional<uint32_t>(static_cast<uint32_t>(value.value()))
                         : hv::Optional<uint32_t>();
}

hv::Optional<int32_t> signedOf(const hv::Optional<uint32_t>& value)
{
    return value.isSet() ? hv::Optional<int32_t>(static_cast<int32_t>(value.value()))
                         : hv::Optional<int32_t>();
}

} // namespace

void setQueueFamilyIndices(const hv::Optional<uint32_t>& first, const hv::Optional<uint32_t>& second)
{
    std::lock_guard<std::mutex> lock(familyMutex());
    familyIndices().first = first;
    familyIndices().second = second;
}

QueueFamilyIndices queueFamilyIndices()
{
    std::lock_guard<std::mutex> lock(familyMutex());
    return {familyIndices().first, familyIndices().second, {}};
}

bool checkVkResult(VkResult result, const char* message)
{
    if (result == VK_SUCCESS) return true;
    hv::logWarning("%s", message);
    return false;
}

void logVkError(const char* message) { hv::logError("%s", message); }

VKAPI_ATTR VkBool32 VKAPI_CALL validationCallback(VkDebugUtilsMessageSeverityFlagBitsEXT,
    VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    const char* text = data && data->pMessage ? data->pMessage : "";
    std::cerr << "\n ::Validation layer:: " << text << std::endl;
    hv::logInfo("%s", text);
    return VK_FALSE;
}

void populateDebugMessengerCreateInfo(VkDebugUtilsMessengerCreateInfoEXT& info)
{
    info = {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = validationCallback;
}

VkResult createDebugUtilsMessenger(VkInstance instance, const VkDebugUtilsMessengerCreateInfoEXT* info,
    const VkAllocationCallbacks* allocator, VkDebugUtilsMessengerEXT* messenger)
{
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        table().vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
    return create ? create(instance, info, allocator, messenger) : VK_ERROR_EXTENSION_NOT_PRESENT;
}

void destroyDebugUtilsMessenger(
    VkInstance instance, VkDebugUtilsMessengerEXT messenger, const VkAllocationCallbacks* allocator)
{
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        table().vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, allocator);
}

bool deviceExtensionsSupported(VkPhysicalDevice device, const std::vector<const char*>& names)
{
    uint32_t count = 0;
    if (table().vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr) != VK_SUCCESS)
        return false;
    std::vector<VkExtensionProperties> available(count);
    if (table().vkEnumerateDeviceExtensionProperties(device, nullptr, &count, available.data()) != VK_SUCCESS)
        return false;
    std::set<std::string> wanted(names.begin(), names.end());
    for (uint32_t i = 0; i < count; ++i) wanted.erase(available[i].extensionName);
    return wanted.empty();
}

// ---- Logical device -------------------------------------------------------------------------

bool VulkanDevice::createDevice(VkPhysicalDevice physicalDevice, const std::vector<uint32_t>& families,
    bool enableValidation, const std::vector<const char*>& layers, const std::vector<const char*>& extensions,
    const void* chain, const VkPhysicalDeviceFeatures& features)
{
    const float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queues;
    for (uint32_t family : families) {
        VkDeviceQueueCreateInfo q {};
        q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        q.queueFamilyIndex = family;
        q.queueCount = 1;
        q.pQueuePriorities = &priority;
        queues.push_back(q);
    }
    VkDeviceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.pNext = chain;
    info.queueCreateInfoCount = static_cast<uint32_t>(queues.size());
    info.pQueueCreateInfos = queues.data();
    if (enableValidation) {
        info.enabledLayerCount = static_cast<uint32_t>(layers.size());
        info.ppEnabledLayerNames = layers.data();
    }
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.pEnabledFeatures = &features;
    if (table().vkCreateDevice(physicalDevice, &info, nullptr, &logicalDevice) != VK_SUCCESS) {
        logicalDevice = VK_NULL_HANDLE;
        logVkError("Failed to create logical device!");
        return false;
    }
    table().vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    createCommandPool();
    allocateCommandBuffer();
    return true;
}

bool VulkanDevice::createLogicalDevice(VkPhysicalDevice physicalDevice, bool enableValidation,
    const std::vector<const char*>& layers, const std::vector<const char*>& extensions, bool atomicFloat,
    VkPhysicalDeviceFeatures features)
{
    {
        std::lock_guard<std::mutex> lock(familyMutex());
        thirdFamily.reset();
        firstFamily = familyIndices().first;
        secondFamily = familyIndices().second;
    }
    if (!firstFamily.isSet() || !secondFamily.isSet()) throw std::bad_optional_access();
    const std::set<uint32_t> distinct {firstFamily.value(), secondFamily.value()};
    VkPhysicalDeviceShaderAtomicFloatFeaturesEXT atomics {};
    atomics.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_FLOAT_FEATURES_EXT;
    atomics.shaderBufferFloat32AtomicAdd = VK_TRUE;
    return createDevice(physicalDevice, std::vector<uint32_t>(distinct.begin(), distinct.end()),
        enableValidation, layers, extensions, atomicFloat ? &atomics : nullptr, features);
}

bool VulkanDevice::createLogicalDeviceBasic(VkPhysicalDevice physicalDevice, bool enableValidation,
    const std::vector<const char*>& layers, const std::vector<const char*>& extensions,
    VkPhysicalDeviceFeatures features)
{
    std::set<uint32_t> distinct;
    for (const hv::Optional<uint32_t>* family : {&firstFamily, &secondFamily, &thirdFamily})
        if (family->isSet()) distinct.insert(family->value());
    return createDevice(physicalDevice, std::vector<uint32_t>(distinct.begin(), distinct.end()),
        enableValidation, layers, extensions, nullptr, features);
}

void VulkanDevice::createCommandPool()
{
    if (!secondFamily.isSet()) throw std::bad_optional_access();
    VkCommandPoolCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = secondFamily.value();
    if (!checkVkResult(table().vkCreateCommandPool(logicalDevice, &info, nullptr, &commandPool),
            "Failed to create command pool!"))
        commandPool = VK_NULL_HANDLE;
}

void VulkanDevice::allocateCommandBuffer()
{
    VkCommandBufferAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = commandPool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    if (!commandPool
        || !checkVkResult(table().vkAllocateCommandBuffers(logicalDevice, &info, &commandBuffer),
            "Failed to allocate command buffers!"))
        commandBuffer = VK_NULL_HANDLE;
}

// ---- Context --------------------------------------------------------------------------------

VulkanContext::~VulkanContext() { release(); }

void VulkanContext::release()
{
    if (device.logicalDevice) {
        table().vkDeviceWaitIdle(device.logicalDevice);
        if (device.commandBuffer)
            table().vkFreeCommandBuffers(device.logicalDevice, device.commandPool, 1, &device.commandBuffer);
        if (device.commandPool)
            table().vkDestroyCommandPool(device.logicalDevice, device.commandPool, nullptr);
        table().vkDestroyDevice(device.logicalDevice, nullptr);
    }
    device.commandBuffer = VK_NULL_HANDLE;
    device.commandPool = VK_NULL_HANDLE;
    device.logicalDevice = VK_NULL_HANDLE;
    if (debugMessenger) destroyDebugUtilsMessenger(instance, debugMessenger, nullptr);
    debugMessenger = VK_NULL_HANDLE;
    if (instance) table().vkDestroyInstance(instance, nullptr);
    instance = VK_NULL_HANDLE;
    physicalDevice = VK_NULL_HANDLE;
    graphicsQueue = computeQueue = VK_NULL_HANDLE;
}

bool VulkanContext::init()
{
    try {
        release();
        validationLayers.clear();
        enableValidation = false;
        groupIndex.reset();
        deviceIndex.reset();
        computeAndGraphicsFamily.reset();
        computeOnlyFamily.reset();
        setQueueFamilyIndices({}, {});
        if (!hv::didod_sdk::loadVulkanLibrary(true)) return false;
        const hv::didod_sdk::VulkanInfo info;
        if (!info.hasSuitableGpu()) return false;
        const hv::didod_sdk::DeviceGroup group = info.bestDeviceGroup();
        const hv::didod_sdk::PhysicalDevice best = group.bestDevice();
        const hv::didod_sdk::QueueFamily both = best.computeAndGraphicsQueue();
        const hv::didod_sdk::QueueFamily computeOnly = best.computeOnlyQueue();
        enableValidation = !validationLayers.empty();
        if (!group.index().isSet() || !best.index().isSet() || !both.index().isSet() || !best.isDiscreteGpu())
            return false;
        return open(static_cast<int32_t>(group.index().value()), static_cast<int32_t>(best.index().value()),
            static_cast<int32_t>(both.index().value()), signedOf(computeOnly.index()));
    } catch (const std::exception& e) {
        hv::logError("Vulkan compute context: %s", e.what());
    } catch (...) {
        hv::logError("Vulkan compute context: unknown error");
    }
    release();
    return false;
}

bool VulkanContext::open(
    int32_t group, int32_t deviceNumber, int32_t family, const hv::Optional<int32_t>& computeOnly)
{
    try {
        release();
        if (!hv::didod_sdk::loadVulkanLibrary(true)) return false;
        groupIndex = group;
        deviceIndex = deviceNumber;
        computeAndGraphicsFamily = family;
        computeOnlyFamily = computeOnly;
        setQueueFamilyIndices(unsignedOf(computeAndGraphicsFamily), unsignedOf(computeAndGraphicsFamily));
        if (!createInstance()) return false;
        setupDebugMessenger();
        if (!pickPhysicalDevice()) {
            release();
            return false;
        }
        VkPhysicalDeviceFeatures features {};
        table().vkGetPhysicalDeviceFeatures(physicalDevice, &features);
        std::vector<const char*> extensions;
        atomicFloat = deviceExtensionsSupported(physicalDevice, {"VK_EXT_shader_atomic_float"});
        if (atomicFloat) extensions.push_back("VK_EXT_shader_atomic_float");
        const bool created = device.createLogicalDevice(
            physicalDevice, enableValidation, validationLayers, extensions, atomicFloat, features);
        if (created) {
            const uint32_t queueFamily = unsignedOf(computeAndGraphicsFamily).valueOr(0);
            table().vkGetDeviceQueue(device.logicalDevice, queueFamily, 0, &graphicsQueue);
            table().vkGetDeviceQueue(device.logicalDevice, queueFamily, 0, &computeQueue);
        }
        return created;
    } catch (const std::exception& e) {
        hv::logError("Vulkan compute context: %s", e.what());
    } catch (...) {
        hv::logError("Vulkan compute context: unknown error");
    }
    release();
    return false;
}

std::vector<const char*> VulkanContext::requiredInstanceExtensions() const
{
    std::vector<const char*> extensions;
    uint32_t count = 0;
    // GLFW answers nothing (and reports "not initialized") until someone started it.
    GLFWerrorfun previous = glfwSetErrorCallback(nullptr);
    const char** names = glfwGetRequiredInstanceExtensions(&count);
    glfwSetErrorCallback(previous);
    if (names) extensions.assign(names, names + count);
    if (enableValidation) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    return extensions;
}

VkInstanceCreateInfo instanceCreateInfo(const VkApplicationInfo& application,
    const std::vector<const char*>& extensions, bool enableValidation, const std::vector<const char*>& layers,
    VkDebugUtilsMessengerCreateInfoEXT& debug)
{
    VkInstanceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (enableValidation) {
        info.enabledLayerCount = static_cast<uint32_t>(layers.size());
        info.ppEnabledLayerNames = layers.data();
        populateDebugMessengerCreateInfo(debug);
        info.pNext = &debug;
    }
    return info;
}

bool VulkanContext::createInstance()
{
    VkApplicationInfo application {};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "Vulkan App";
    application.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    application.pEngineName = "No Engine";
    application.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    application.apiVersion = VK_API_VERSION_1_2;
    const std::vector<const char*> extensions = requiredInstanceExtensions();
    VkDebugUtilsMessengerCreateInfoEXT debug {};
    const VkInstanceCreateInfo info
        = instanceCreateInfo(application, extensions, enableValidation, validationLayers, debug);
    if (hv::vkutil::createInstance(info, instance) != VK_SUCCESS) {
        logVkError("vkCreateInstance failed.");
        return false;
    }
    return true;
}

void setupDebugMessenger(VkInstance instance, bool enableValidation, VkDebugUtilsMessengerEXT& messenger)
{
    if (!enableValidation) return;
    VkDebugUtilsMessengerCreateInfoEXT info;
    populateDebugMessengerCreateInfo(info);
    if (createDebugUtilsMessenger(instance, &info, nullptr, &messenger) != VK_SUCCESS)
        throw std::runtime_error("Failed to set up debug messenger!");
}

void VulkanContext::setupDebugMessenger()
{
    hv::didod::setupDebugMessenger(instance, enableValidation, debugMessenger);
}

bool VulkanContext::pickPhysicalDevice()
{
    uint32_t count = 0;
    if (table().vkEnumeratePhysicalDeviceGroups(instance, &count, nullptr) != VK_SUCCESS) return false;
    VkPhysicalDeviceGroupProperties prototype {};
    prototype.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
    std::vector<VkPhysicalDeviceGroupProperties> groups(count, prototype);
    if (table().vkEnumeratePhysicalDeviceGroups(instance, &count, groups.data()) != VK_SUCCESS) return false;
    groups.resize(count);
    const int32_t g = groupIndex.valueOr(0);
    const int32_t d = deviceIndex.valueOr(0);
    if (g < 0 || static_cast<uint32_t>(g) >= groups.size()) return false;
    if (d < 0 || static_cast<uint32_t>(d) >= groups[g].physicalDeviceCount) return false;
    physicalDevice = groups[g].physicalDevices[d];
    return true;
}

void VulkanContext::printAvailableExtensions() const
{
    uint32_t count = 0;
    table().vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    table().vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
    std::cout << "available extensions:" << std::endl;
    for (uint32_t i = 0; i < count; ++i) std::cout << '\t' << extensions[i].extensionName << std::endl;
}

void VulkanContext::destroyDevice()
{
    if (device.logicalDevice) table().vkDestroyDevice(device.logicalDevice, nullptr);
}

void VulkanContext::destroyDeviceAndReset()
{
    destroyDevice();
    device.logicalDevice = VK_NULL_HANDLE;
    device.commandPool = VK_NULL_HANDLE;
    device.commandBuffer = VK_NULL_HANDLE;
}

void VulkanContext::reset()
{
    destroyDeviceAndReset();
    physicalDevice = VK_NULL_HANDLE;
}

} // namespace hv::didod
