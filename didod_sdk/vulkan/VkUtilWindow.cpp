// Helper functions: instance extensions, device, GLFW window and surface, swapchain, UUID text.
#include <iomanip>
#include <mutex>
#include <stdexcept>

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VkUtilDispatch.h"
#include "didod_sdk/vulkan/VulkanCallbacks.h"

namespace hv::vkutil {

using detail::check;
using detail::table;

VkDebugUtilsMessengerCreateInfoEXT debugMessengerCreateInfo()
{
    VkDebugUtilsMessengerCreateInfoEXT info {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity
        = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT
        | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = vulkanDebugCallback;
    return info;
}

std::vector<std::string> instanceExtensions() { return {"VK_KHR_surface"}; }

std::vector<std::string> deviceExtensions() { return {"VK_KHR_swapchain"}; }

bool hasExtension(const std::vector<VkExtensionProperties>& extensions, const std::string& name)
{
    for (const VkExtensionProperties& e : extensions)
        if (name == e.extensionName) return true;
    return false;
}

VkDevice createDevice(VkPhysicalDevice physicalDevice, uint32_t family,
    const std::vector<std::string>& extensions, const VkPhysicalDeviceFeatures* features, const void* chain)
{
    const DeviceRecords records(family, extensions, features, chain);
    VkDevice device = VK_NULL_HANDLE;
    check(table().vkCreateDevice(physicalDevice, &records.info, nullptr, &device),
        "vk::PhysicalDevice::createDevice");
    return device;
}

uint32_t findGraphicsQueueFamily(const std::vector<VkQueueFamilyProperties>& families)
{
    for (uint32_t i = 0; i < families.size(); ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) return i;
    return static_cast<uint32_t>(families.size());
}

std::pair<uint32_t, uint32_t> chooseGraphicsAndPresentQueueFamilies(
    const std::vector<VkQueueFamilyProperties>& families, const std::vector<bool>& presents)
{
    const uint32_t graphics = findGraphicsQueueFamily(families);
    if (graphics < families.size()) {
        if (presents[graphics]) return {graphics, graphics};
        for (uint32_t i = 0; i < families.size(); ++i)
            if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents[i]) return {i, i};
        for (uint32_t i = 0; i < families.size(); ++i)
            if (presents[i]) return {graphics, i};
    }
    throw std::runtime_error("Could not find queues for both graphics or present -> terminating");
}

std::pair<uint32_t, uint32_t> queryGraphicsAndPresentQueueFamilies(
    const std::vector<VkQueueFamilyProperties>& families, const std::function<bool(uint32_t)>& supports)
{
    // No support query without a graphics family.
    if (findGraphicsQueueFamily(families) == families.size())
        throw std::runtime_error("Could not find queues for both graphics or present -> terminating");
    std::vector<bool> presents(families.size());
    for (uint32_t i = 0; i < families.size(); ++i) presents[i] = supports(i);
    return chooseGraphicsAndPresentQueueFamilies(families, presents);
}

std::pair<uint32_t, uint32_t> findGraphicsAndPresentQueueFamilies(
    VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    uint32_t count = 0;
    table().vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    table().vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    families.resize(count);
    return queryGraphicsAndPresentQueueFamilies(families, [&](uint32_t i) {
        VkBool32 supported = VK_FALSE;
        check(table().vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, i, surface, &supported),
            "vk::PhysicalDevice::getSurfaceSupportKHR");
        return supported == VK_TRUE;
    });
}

// ---- Window ---------------------------------------------------------------------------------

namespace {

// GLFW starts once per process; a start that throws is retried by the next caller.
void startGlfw()
{
    static std::once_flag started;
    std::call_once(started, [] {
        glfwInit();
        glfwSetErrorCallback(glfwErrorCallback);
        atexit(glfwTerminateAtExit);
    });
}

} // namespace

Window::Window(GLFWwindow* handle, std::string name, VkExtent2D extent)
    : handle(handle), name(std::move(name)), extent(extent)
{ }

Window::Window(Window&& other) noexcept
{
    std::swap(handle, other.handle);
    std::swap(name, other.name);
    std::swap(extent, other.extent);
}

Window& Window::operator=(Window&& other) noexcept
{
    Window taken(std::move(other));
    std::swap(handle, taken.handle);
    std::swap(name, taken.name);
    std::swap(extent, taken.extent);
    return *this;
}

Window::~Window()
{
    if (handle) glfwDestroyWindow(handle);
}

Window createWindow(const std::string& name, VkExtent2D extent)
{
    startGlfw();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWwindow* handle = glfwCreateWindow(
        static_cast<int>(extent.width), static_cast<int>(extent.height), name.c_str(), nullptr, nullptr);
    return Window(handle, name, extent);
}

WindowSurface::WindowSurface(VkInstance instance, const std::string& name, VkExtent2D extent)
    : extent(extent), window(createWindow(name, extent))
{
    if (!window.handle || glfwCreateWindowSurface(instance, window.handle, nullptr, &surface) != VK_SUCCESS)
        throw std::runtime_error("Failed to create window!"); // the window goes with the member
}

// ---- Swapchain ------------------------------------------------------------------------------

VkSurfaceFormatKHR pickSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    if (formats.empty()) throw std::runtime_error("pickSurfaceFormat: the surface offers no format");
    if (formats.size() == 1) {
        if (formats[0].format == VK_FORMAT_UNDEFINED)
            return {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
        return formats[0];
    }
    for (VkFormat wanted :
        {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8_UNORM})
        for (const VkSurfaceFormatKHR& f : formats)
            if (f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
    return formats[0];
}

VkPresentModeKHR pickPresentMode(const std::vector<VkPresentModeKHR>& modes)
{
    VkPresentModeKHR chosen = VK_PRESENT_MODE_FIFO_KHR;
    for (VkPresentModeKHR mode : modes) {
        if (mode == VK_PRESENT_MODE_MAILBOX_KHR) return mode;
        if (mode == VK_PRESENT_MODE_IMMEDIATE_KHR) chosen = mode;
    }
    return chosen;
}

VkResult createSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain,
    std::vector<VkImage>& images)
{
    swapchain = VK_NULL_HANDLE;
    images.clear();
    VkResult result = table().vkCreateSwapchainKHR(device, &info, nullptr, &swapchain);
    if (result != VK_SUCCESS) {
        swapchain = VK_NULL_HANDLE;
        return result;
    }
    // The count, then the images, again while the images come back incomplete.
    uint32_t count = 0;
    do {
        result = table().vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
        if (result != VK_SUCCESS) break;
        images.resize(count);
        result = table().vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
    } while (result == VK_INCOMPLETE);
    if (result == VK_SUCCESS) {
        images.resize(count);
        return VK_SUCCESS;
    }
    table().vkDestroySwapchainKHR(device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    images.clear();
    return result;
}

Swapchain::Swapchain(VkPhysicalDevice physicalDevice, VkDevice device, VkSurfaceKHR surface,
    VkExtent2D extent, VkImageUsageFlags usage, VkSwapchainKHR old, uint32_t graphicsFamily,
    uint32_t presentFamily)
{
    const auto formats = detail::enumerateTwoCall<VkSurfaceFormatKHR>(
        [&](uint32_t* n, VkSurfaceFormatKHR* p) {
            return table().vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, n, p);
        },
        "vk::PhysicalDevice::getSurfaceFormatsKHR");
    VkSurfaceCapabilitiesKHR capabilities {};
    check(table().vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities),
        "vk::PhysicalDevice::getSurfaceCapabilitiesKHR");
    const auto modes = detail::enumerateTwoCall<VkPresentModeKHR>(
        [&](uint32_t* n, VkPresentModeKHR* p) {
            return table().vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, n, p);
        },
        "vk::PhysicalDevice::getSurfacePresentModesKHR");
    const SwapchainRecords records(
        surface, formats, capabilities, modes, extent, usage, old, graphicsFamily, presentFamily);
    colorFormat = records.format.format;
    check(createSwapchain(device, records.info, swapchain, images), "vk::Device::createSwapchainKHR");
    try {
        imageViews.reserve(images.size());
        for (VkImage image : images) {
            const VkImageViewCreateInfo info
                = imageViewCreateInfo(image, colorFormat, VK_IMAGE_ASPECT_COLOR_BIT);
            VkImageView view = VK_NULL_HANDLE;
            check(table().vkCreateImageView(device, &info, nullptr, &view), "vk::Device::createImageView");
            imageViews.push_back(view);
        }
    } catch (...) {
        for (VkImageView view : imageViews) table().vkDestroyImageView(device, view, nullptr);
        table().vkDestroySwapchainKHR(device, swapchain, nullptr);
        throw;
    }
}

Uuid::Uuid(const uint8_t* source) { std::copy(source, source + 16, bytes); }

std::ostream& operator<<(std::ostream& out, const Uuid& uuid)
{
    out << std::hex << std::setfill('0');
    for (int i = 0; i < 16; ++i) {
        out << std::setw(2) << static_cast<unsigned>(uuid.bytes[i]);
        if (i == 3 || i == 5 || i == 7 || i == 9) out << '-';
    }
    return out << std::setfill(' ') << std::dec;
}

} // namespace hv::vkutil
