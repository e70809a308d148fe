// The presentation application: window, swap chain, storage-image presentation, screenshot.
#include "didod/core/gpu/PresentationApp.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include <vulkan/vulkan.hpp>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "didod/core/gpu/GpuBuffer.h"
#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VulkanInstance.h"
#include "didod_sdk/vulkan/VulkanLoader.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

void require(bool ok, const char* message)
{
    if (!ok) throw std::runtime_error(message);
}

} // namespace

// ---- Swap chain -----------------------------------------------------------------------------

SwapChainSupport querySwapChainSupport(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    SwapChainSupport support;
    table().vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &support.capabilities);
    uint32_t count = 0;
    table().vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, nullptr);
    support.formats.resize(count);
    table().vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &count, support.formats.data());
    support.formats.resize(count);
    count = 0;
    table().vkGetPhysicalDeviceSurfacePresentModesKHR(physicalDevice, surface, &count, nullptr);
    support.presentModes.resize(count);
    table().vkGetPhysicalDeviceSurfacePresentModesKHR(
        physicalDevice, surface, &count, support.presentModes.data());
    support.presentModes.resize(count);
    return support;
}

VkSurfaceFormatKHR chooseSwapSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED)
        return {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    for (const VkSurfaceFormatKHR& f : formats)
        if (f.format == VK_FORMAT_B8G8R8A8_UNORM && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
            return f;
    return formats.empty() ? VkSurfaceFormatKHR {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}
                           : formats[0];
}

VkPresentModeKHR chooseSwapPresentMode(const std::vector<VkPresentModeKHR>& modes)
{
    if (std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end())
        return VK_PRESENT_MODE_MAILBOX_KHR;
    if (std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end())
        return VK_PRESENT_MODE_IMMEDIATE_KHR;
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities, GLFWwindow* window)
{
    if (capabilities.currentExtent.width != std::numeric_limits<uint32_t>::max())
        return capabilities.currentExtent;
    int width = 0, height = 0;
    if (window) glfwGetFramebufferSize(window, &width, &height);
    return {std::clamp(static_cast<uint32_t>(std::max(width, 0)), capabilities.minImageExtent.width,
                capabilities.maxImageExtent.width),
        std::clamp(static_cast<uint32_t>(std::max(height, 0)), capabilities.minImageExtent.height,
            capabilities.maxImageExtent.height)};
}

uint32_t swapChainImageCount(const VkSurfaceCapabilitiesKHR& capabilities)
{
    uint32_t count = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount > 0 && count > capabilities.maxImageCount)
        count = capabilities.maxImageCount;
    return count;
}

hv::Optional<uint32_t> findPresentationFamily(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface)
{
    uint32_t count = 0;
    table().vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    table().vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
    hv::Optional<uint32_t> any;
    for (uint32_t i = 0; i < count; ++i) {
        VkBool32 present = VK_FALSE;
        table().vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, i, surface, &present);
        if (!present) continue;
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) return i;
        if (!any.isSet()) any = i;
    }
    return any;
}

bool isDeviceSuitable(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
    const std::vector<const char*>& extensions, const QueueFamilyIndices& families)
{
    if (!families.first.isSet() || !families.second.isSet() || !families.third.isSet()) return false;
    if (!deviceExtensionsSupported(physicalDevice, extensions) || !surface) return false;
    const SwapChainSupport support = querySwapChainSupport(physicalDevice, surface);
    return !support.formats.empty() && !support.presentModes.empty();
}

void SwapChain::create(SwapChain& chain, VkPhysicalDevice physicalDevice, VkDevice device,
    VkSurfaceKHR surface, GLFWwindow* window, bool storage, const hv::Optional<uint32_t>& graphicsFamily,
    const hv::Optional<uint32_t>& presentFamily)
{
    const SwapChainSupport support = querySwapChainSupport(physicalDevice, surface);
    const VkSurfaceFormatKHR format = chooseSwapSurfaceFormat(support.formats);
    const VkPresentModeKHR mode = chooseSwapPresentMode(support.presentModes);
    const VkExtent2D extent = chooseSwapExtent(support.capabilities, window);
    if (storage && !(support.capabilities.supportedUsageFlags & VK_IMAGE_USAGE_STORAGE_BIT))
        throw std::runtime_error("Swap chain doesn't support VK_IMAGE_USAGE_STORAGE BIT !");
    if (!graphicsFamily.isSet() || !presentFamily.isSet()) throw std::bad_optional_access();
    const uint32_t families[2] = {graphicsFamily.value(), presentFamily.value()};
    VkSwapchainCreateInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface;
    info.minImageCount = swapChainImageCount(support.capabilities);
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // Transfer source too: the screenshot reads swap-chain images.
    info.imageUsage = storage
        ? VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT
        : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (families[0] != families[1]) {
        info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        info.queueFamilyIndexCount = 2;
        info.pQueueFamilyIndices = families;
    } else {
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }
    info.preTransform = support.capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = chain.swapChain;
    VkSwapchainKHR created = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    require(hv::vkutil::createSwapchain(device, info, created, images) == VK_SUCCESS,
        "failed to create swap chain!");
    if (chain.swapChain) table().vkDestroySwapchainKHR(device, chain.swapChain, nullptr);
    chain.logicalDevice = device;
    chain.swapChain = created;
    chain.images = std::move(images);
    chain.imageFormat = format.format;
    chain.extent = extent;
}

void SwapChain::createImageViews(
    SwapChain& chain, VkPhysicalDevice physicalDevice, VkDevice device, bool depth)
{
    chain.logicalDevice = device;
    chain.imageViews.assign(chain.images.size(), VK_NULL_HANDLE);
    for (size_t i = 0; i < chain.images.size(); ++i) {
        VkImageViewCreateInfo info {};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        info.image = chain.images[i];
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = chain.imageFormat;
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        require(table().vkCreateImageView(device, &info, nullptr, &chain.imageViews[i]) == VK_SUCCESS,
            "Failed to create image views!");
    }
    if (!depth) return;
    const VkFormat format = findDepthFormat(physicalDevice);
    createImage(chain.depthImage, chain.depthImageMemory, physicalDevice, chain.extent.width,
        chain.extent.height, device, format, VK_IMAGE_TILING_OPTIMAL,
        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    chain.depthImageView = createImageView(device, chain.depthImage, format, VK_IMAGE_ASPECT_DEPTH_BIT);
}

void SwapChain::resizeFramebuffers(SwapChain& chain)
{
    chain.framebuffers.resize(chain.imageViews.size(), VK_NULL_HANDLE);
}

void SwapChain::cleanup(SwapChain& chain)
{
    const VkDevice device = chain.logicalDevice;
    if (device) {
        for (VkFramebuffer framebuffer : chain.framebuffers)
            if (framebuffer) table().vkDestroyFramebuffer(device, framebuffer, nullptr);
        for (VkImageView view : chain.imageViews)
            if (view) table().vkDestroyImageView(device, view, nullptr);
        if (chain.swapChain) table().vkDestroySwapchainKHR(device, chain.swapChain, nullptr);
        if (chain.depthImageView) table().vkDestroyImageView(device, chain.depthImageView, nullptr);
        if (chain.depthImage) table().vkDestroyImage(device, chain.depthImage, nullptr);
        if (chain.depthImageMemory) table().vkFreeMemory(device, chain.depthImageMemory, nullptr);
    }
    chain.framebuffers.clear();
    chain.imageViews.clear();
    chain.images.clear();
    chain.swapChain = VK_NULL_HANDLE;
    chain.depthImageView = VK_NULL_HANDLE;
    chain.depthImage = VK_NULL_HANDLE;
    chain.depthImageMemory = VK_NULL_HANDLE;
}

SwapChain::~SwapChain() { cleanup(*this); }

VkResult queuePresent(const SwapChain& chain, VkQueue queue, uint32_t imageIndex, VkSemaphore wait)
{
    VkPresentInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.swapchainCount = 1;
    info.pSwapchains = &chain.swapChain;
    info.pImageIndices = &imageIndex;
    if (wait) {
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &wait;
    }
    return table().vkQueuePresentKHR(queue, &info);
}

// ---- Application ----------------------------------------------------------------------------

PresentationApp::PresentationApp() = default;

PresentationApp::~PresentationApp() { cleanup(); }

std::vector<const char*> PresentationApp::requiredInstanceExtensions() const
{
    std::vector<const char*> extensions;
    uint32_t count = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&count);
    if (names) extensions.assign(names, names + count);
    if (enableValidation) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    return extensions;
}

void PresentationApp::setupDebugMessenger()
{
    hv::didod::setupDebugMessenger(instance, enableValidation, debugMessenger);
}

void PresentationApp::createSurface()
{
    require(glfwCreateWindowSurface(instance, window, nullptr, &surface) == VK_SUCCESS,
        "Failed to create window surface!");
}

void PresentationApp::createPipelineCache()
{
    VkPipelineCacheCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    require(table().vkCreatePipelineCache(device.logicalDevice, &info, nullptr, &pipelineCache) == VK_SUCCESS,
        "Failed to create pipeline cache!");
}

void PresentationApp::createCommandPool()
{
    const QueueFamilyIndices families = queueFamilyIndices();
    if (!families.first.isSet()) throw std::bad_optional_access();
    VkCommandPoolCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.queueFamilyIndex = families.first.value();
    require(table().vkCreateCommandPool(device.logicalDevice, &info, nullptr, &commandPool) == VK_SUCCESS,
        "Failed to create command pool!");
}

void PresentationApp::createCommandBuffers()
{
    drawCommandBuffers.assign(swapChain.framebuffers.size(), VK_NULL_HANDLE);
    if (drawCommandBuffers.empty()) return;
    VkCommandBufferAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = commandPool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = static_cast<uint32_t>(drawCommandBuffers.size());
    require(table().vkAllocateCommandBuffers(device.logicalDevice, &info, drawCommandBuffers.data())
            == VK_SUCCESS,
        "Failed to allocate command buffers!");
}

void PresentationApp::createSyncObjects()
{
    imageAvailableSemaphores.assign(maxFramesInFlight, VK_NULL_HANDLE);
    renderFinishedSemaphores.assign(maxFramesInFlight, VK_NULL_HANDLE);
    inFlightFences.assign(maxFramesInFlight, VK_NULL_HANDLE);
    VkSemaphoreCreateInfo semaphore {};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkFenceCreateInfo fence {};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    const VkDevice d = device.logicalDevice;
    for (uint32_t i = 0; i < maxFramesInFlight; ++i)
        require(table().vkCreateSemaphore(d, &semaphore, nullptr, &imageAvailableSemaphores[i]) == VK_SUCCESS
                && table().vkCreateSemaphore(d, &semaphore, nullptr, &renderFinishedSemaphores[i])
                    == VK_SUCCESS
                && table().vkCreateFence(d, &fence, nullptr, &inFlightFences[i]) == VK_SUCCESS,
            "Failed to create synchronization objects for a frame!");
    checkVkResult(table().vkCreateSemaphore(d, &semaphore, nullptr, &presentComplete),
        "Failed to create synchronization object!");
    checkVkResult(table().vkCreateSemaphore(d, &semaphore, nullptr, &renderComplete),
        "Failed to create synchronization object!");
    submitInfo = {};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.waitSemaphoreCount = 1;
    submitInfo.pWaitSemaphores = &presentComplete;
    submitInfo.pWaitDstStageMask = &submitPipelineStages;
    submitInfo.signalSemaphoreCount = 1;
    submitInfo.pSignalSemaphores = &renderComplete;
}

void PresentationApp::recreateSwapChain()
{
    int width = 0, height = 0;
    for (;;) {
        glfwGetFramebufferSize(window, &width, &height);
        if (width != 0 && height != 0) break;
        glfwWaitEvents();
    }
    table().vkDeviceWaitIdle(device.logicalDevice);
    freeCommandBuffers();
    SwapChain::create(swapChain, physicalDevice, device.logicalDevice, surface, window, false,
        queueFamilyIndices().first, presentFamily);
    SwapChain::createImageViews(swapChain, physicalDevice, device.logicalDevice, true);
    SwapChain::resizeFramebuffers(swapChain);
    createCommandBuffers();
}

void PresentationApp::freeCommandBuffers()
{
    if (!drawCommandBuffers.empty())
        table().vkFreeCommandBuffers(device.logicalDevice, commandPool,
            static_cast<uint32_t>(drawCommandBuffers.size()), drawCommandBuffers.data());
    drawCommandBuffers.clear();
    if (renderPass) table().vkDestroyRenderPass(device.logicalDevice, renderPass, nullptr);
    renderPass = VK_NULL_HANDLE;
}

void PresentationApp::uploadToMemory(const void* data, VkDeviceMemory memory, VkDeviceSize bytes)
{
    void* mapped = nullptr;
    require(table().vkMapMemory(device.logicalDevice, memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS,
        "Failed to map memory for storage buffer !");
    std::memcpy(mapped, data, bytes);
    table().vkUnmapMemory(device.logicalDevice, memory);
}

VkCommandBuffer PresentationApp::beginSingleTimeCommands(VkCommandBufferLevel level, bool begin)
{
    VkCommandBufferAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = commandPool;
    info.level = level;
    info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (!checkVkResult(table().vkAllocateCommandBuffers(device.logicalDevice, &info, &commands),
            "Failed to allocated command buffers!"))
        return VK_NULL_HANDLE;
    if (begin) {
        VkCommandBufferBeginInfo beginInfo {};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        checkVkResult(table().vkBeginCommandBuffer(commands, &beginInfo), "Failed to begin command buffer!");
    }
    return commands;
}

void PresentationApp::endSingleTimeCommands(VkCommandBuffer commands, VkQueue queue, bool free)
{
    flushCommandBuffer(commands, device.logicalDevice, commandPool, queue, free);
}

void PresentationApp::recordStorageImageBarriers(
    VkImage storageImage, VkCommandBuffer commands, uint32_t imageIndex)
{
    const VkImageMemoryBarrier barriers[3] = {colourImageBarrier(storageImage, VK_IMAGE_LAYOUT_UNDEFINED,
                                                  VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_SHADER_WRITE_BIT, 0),
        colourImageBarrier(storageImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, 0),
        colourImageBarrier(swapChainImages[imageIndex], VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT, 0)};
    table().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 3, barriers);
}

void PresentationApp::recordPresentBarrier(VkCommandBuffer commands, uint32_t imageIndex)
{
    const VkImageMemoryBarrier barrier = colourImageBarrier(swapChainImages[imageIndex],
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_ACCESS_MEMORY_READ_BIT, VK_QUEUE_FAMILY_IGNORED);
    table().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
        VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

void PresentationApp::copyToSwapChainImage(
    VkImage source, VkCommandBuffer commands, VkExtent2D extent, uint32_t imageIndex)
{
    VkImageCopy region {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {extent.width, extent.height, 1};
    table().vkCmdCopyImage(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        swapChainImages[imageIndex], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

void PresentationApp::takeScreenshot(std::vector<Rgb8>& pixels, VkPhysicalDevice physical,
    VulkanDevice& owner, VkQueue queue, uint32_t imageIndex)
{
    const VkDevice d = owner.logicalDevice;
    const VkImage source = swapChainImages[imageIndex];
    const uint32_t width = swapChain.extent.width, height = swapChain.extent.height;
    VkFormatProperties swapFormat {}, rgbaFormat {};
    table().vkGetPhysicalDeviceFormatProperties(physical, swapChain.imageFormat, &swapFormat);
    table().vkGetPhysicalDeviceFormatProperties(physical, VK_FORMAT_R8G8B8A8_UNORM, &rgbaFormat);
    const bool blit = (swapFormat.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT)
        && (rgbaFormat.linearTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT);

    const VkImageCreateInfo info = image2dInfo(
        width, height, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_LINEAR, VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    VkImage target = VK_NULL_HANDLE;
    if (!checkVkResult(table().vkCreateImage(d, &info, nullptr, &target), "Failed to create image!")) return;
    VkMemoryRequirements requirements {};
    table().vkGetImageMemoryRequirements(d, target, &requirements);
    VkMemoryAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = owner.memoryTypeIndex(requirements.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    checkVkResult(table().vkAllocateMemory(d, &allocation, nullptr, &memory), "Failed to allocate memory!");
    checkVkResult(table().vkBindImageMemory(d, target, memory, 0), "Failed to bind image memory!");

    VkCommandBuffer commands = beginSingleTimeCommands(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true);
    const VkImageMemoryBarrier before[2]
        = {colourImageBarrier(target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
               VK_ACCESS_TRANSFER_WRITE_BIT, VK_QUEUE_FAMILY_IGNORED),
            colourImageBarrier(source, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_ACCESS_MEMORY_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_QUEUE_FAMILY_IGNORED)};
    table().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
        0, nullptr, 0, nullptr, 2, before);
    if (blit) {
        VkImageBlit region {};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.srcOffsets[1] = {static_cast<int32_t>(width), static_cast<int32_t>(height), 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstOffsets[1] = region.srcOffsets[1];
        table().vkCmdBlitImage(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
    } else {
        VkImageCopy region {};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.extent = {width, height, 1};
        table().vkCmdCopyImage(commands, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    const VkImageMemoryBarrier after[2]
        = {colourImageBarrier(target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
               VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_QUEUE_FAMILY_IGNORED),
            colourImageBarrier(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_QUEUE_FAMILY_IGNORED)};
    table().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
        0, nullptr, 0, nullptr, 2, after);
    endSingleTimeCommands(commands, queue, true);

    const VkImageSubresource subresource {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout {};
    table().vkGetImageSubresourceLayout(d, target, &subresource, &layout);
    void* mapped = nullptr;
    if (checkVkResult(
            table().vkMapMemory(d, memory, 0, VK_WHOLE_SIZE, 0, &mapped), "Failed to map memory!")) {
        const uint8_t* row = static_cast<const uint8_t*>(mapped) + layout.offset;
        const VkFormat f = swapChain.imageFormat;
        const bool swizzle = !blit
            && (f == VK_FORMAT_B8G8R8A8_SRGB || f == VK_FORMAT_B8G8R8A8_UNORM
                || f == VK_FORMAT_B8G8R8A8_SNORM);
        pixels.assign(size_t(width) * height, Rgb8 {});
        for (uint32_t y = 0; y < height; ++y, row += layout.rowPitch)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + 4 * x;
                pixels[size_t(y) * width + x] = swizzle ? Rgb8 {p[2], p[1], p[0]} : Rgb8 {p[0], p[1], p[2]};
            }
        std::cout << "Screenshot saved to disk" << std::endl;
        table().vkUnmapMemory(d, memory);
    }
    table().vkFreeMemory(d, memory, nullptr);
    table().vkDestroyImage(d, target, nullptr);
}

void PresentationApp::open(uint32_t width, uint32_t height, const char* title)
{
    require(hv::didod_sdk::loadVulkanLibrary(true), "Vulkan library not found!");
    if (!glfwStarted) {
        require(glfwInit() == GLFW_TRUE, "Failed to create window!");
        glfwStarted = true;
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    window = glfwCreateWindow(static_cast<int>(width), static_cast<int>(height), title, nullptr, nullptr);
    require(window != nullptr, "Failed to create window!");

    VkApplicationInfo application {};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = title;
    application.pEngineName = "No Engine";
    application.apiVersion = VK_API_VERSION_1_1;
    const std::vector<const char*> extensions = requiredInstanceExtensions();
    VkDebugUtilsMessengerCreateInfoEXT debug {};
    const VkInstanceCreateInfo info
        = instanceCreateInfo(application, extensions, enableValidation, validationLayers, debug);
    require(hv::vkutil::createInstance(info, instance) == VK_SUCCESS, "vkCreateInstance failed.");
    setupDebugMessenger();
    createSurface();

    physicalDevice = hv::vkutil::choosePhysicalDevice(instance);
    require(physicalDevice != VK_NULL_HANDLE, "Failed to find a GPU!");
    presentFamily = findPresentationFamily(physicalDevice, surface);
    uint32_t familyCount = 0;
    table().vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    table().vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    hv::Optional<uint32_t> graphics;
    for (uint32_t i = 0; i < familyCount && !graphics.isSet(); ++i)
        if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) graphics = i;
    if (!graphics.isSet() || !presentFamily.isSet()) throw std::bad_optional_access();
    setQueueFamilyIndices(graphics, graphics);
    const QueueFamilyIndices indices {graphics, graphics, presentFamily};
    require(isDeviceSuitable(physicalDevice, surface, deviceExtensions, indices),
        "Failed to find a suitable GPU!");

    VkPhysicalDeviceFeatures features {};
    table().vkGetPhysicalDeviceFeatures(physicalDevice, &features);
    device.firstFamily = graphics;
    device.secondFamily = graphics;
    device.thirdFamily = presentFamily;
    require(device.createLogicalDeviceBasic(
                physicalDevice, enableValidation, validationLayers, deviceExtensions, features),
        "Failed to create logical device!");
    table().vkGetDeviceQueue(device.logicalDevice, graphics.value(), 0, &graphicsQueue);
    table().vkGetDeviceQueue(device.logicalDevice, presentFamily.value(), 0, &presentQueue);
    createPipelineCache();
    createCommandPool();
    SwapChain::create(
        swapChain, physicalDevice, device.logicalDevice, surface, window, true, graphics, presentFamily);
    swapChainImages = swapChain.images;
    SwapChain::createImageViews(swapChain, physicalDevice, device.logicalDevice, false);
    SwapChain::resizeFramebuffers(swapChain);
    createCommandBuffers();
    createSyncObjects();
}

uint32_t PresentationApp::presentStorageImage(VkImage storageImage, std::vector<Rgb8>* screenshot)
{
    uint32_t index = 0;
    checkVkResult(table().vkAcquireNextImageKHR(device.logicalDevice, swapChain.swapChain, UINT64_MAX,
                      presentComplete, VK_NULL_HANDLE, &index),
        "Failed to acquire swap chain image!");
    VkCommandBuffer commands = drawCommandBuffers[index];
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    table().vkBeginCommandBuffer(commands, &begin);
    recordStorageImageBarriers(storageImage, commands, index);
    copyToSwapChainImage(storageImage, commands, swapChain.extent, index);
    recordPresentBarrier(commands, index);
    table().vkEndCommandBuffer(commands);
    VkSubmitInfo submit = submitInfo;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    checkVkResult(
        table().vkQueueSubmit(graphicsQueue, 1, &submit, VK_NULL_HANDLE), "Failed to submit queue!");
    table().vkQueueWaitIdle(graphicsQueue);
    if (screenshot) takeScreenshot(*screenshot, physicalDevice, device, graphicsQueue, index);
    checkVkResult(queuePresent(swapChain, presentQueue, index, renderComplete), "Failed to present queue!");
    table().vkQueueWaitIdle(presentQueue);
    table().vkQueueWaitIdle(graphicsQueue);
    return index;
}

void PresentationApp::cleanup()
{
    const VkDevice d = device.logicalDevice;
    if (d) {
        table().vkDeviceWaitIdle(d);
        swapChain.logicalDevice = d;
        SwapChain::cleanup(swapChain);
        freeCommandBuffers();
        for (uint32_t i = 0; i < imageAvailableSemaphores.size(); ++i) {
            if (imageAvailableSemaphores[i])
                table().vkDestroySemaphore(d, imageAvailableSemaphores[i], nullptr);
            if (renderFinishedSemaphores[i])
                table().vkDestroySemaphore(d, renderFinishedSemaphores[i], nullptr);
            if (inFlightFences[i]) table().vkDestroyFence(d, inFlightFences[i], nullptr);
        }
        if (presentComplete) table().vkDestroySemaphore(d, presentComplete, nullptr);
        if (renderComplete) table().vkDestroySemaphore(d, renderComplete, nullptr);
        if (pipelineCache) table().vkDestroyPipelineCache(d, pipelineCache, nullptr);
        if (commandPool) table().vkDestroyCommandPool(d, commandPool, nullptr);
        if (device.commandPool) table().vkDestroyCommandPool(d, device.commandPool, nullptr);
        table().vkDestroyDevice(d, nullptr);
    }
    imageAvailableSemaphores.clear();
    renderFinishedSemaphores.clear();
    inFlightFences.clear();
    swapChainImages.clear();
    presentComplete = renderComplete = VK_NULL_HANDLE;
    pipelineCache = VK_NULL_HANDLE;
    commandPool = VK_NULL_HANDLE;
    device.logicalDevice = VK_NULL_HANDLE;
    device.commandPool = VK_NULL_HANDLE;
    device.commandBuffer = VK_NULL_HANDLE;
    if (instance) {
        if (debugMessenger) destroyDebugUtilsMessenger(instance, debugMessenger, nullptr);
        if (surface) table().vkDestroySurfaceKHR(instance, surface, nullptr);
        table().vkDestroyInstance(instance, nullptr);
    }
    debugMessenger = VK_NULL_HANDLE;
    surface = VK_NULL_HANDLE;
    instance = VK_NULL_HANDLE;
    if (window) glfwDestroyWindow(window);
    window = nullptr;
    if (glfwStarted) glfwTerminate();
    glfwStarted = false;
}

} // namespace hv::didod
