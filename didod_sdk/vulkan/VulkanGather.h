#pragma once
// The enumeration's hold on Vulkan, and its replaceable steps (for tests of made-up loaders).
#include <memory>

#include <vulkan/vulkan_raii.hpp>

#include "didod_sdk/vulkan/VulkanRecords.h"

namespace hv::didod_sdk::impl {

struct VulkanContext {
    std::unique_ptr<vk::raii::Context> context;
};

struct VulkanInstance {
    vk::raii::Instance instance;
};

struct GatherSeams {
    // Opens the loader; by default Vulkan-Hpp's own ("libvulkan.so", then "libvulkan.so.1").
    std::unique_ptr<vk::raii::Context> (*openContext)() = nullptr;
    // The loader's instance version; by default vkEnumerateInstanceVersion (1.0 without it).
    uint32_t (*instanceVersion)(const vk::raii::Context& context) = nullptr;
};

// The loader's instance version, 1.0 when it has no vkEnumerateInstanceVersion.
uint32_t loaderInstanceVersion(const vk::raii::Context& context);

// One device record from the driver's answers.
PhysicalDevice* queryPhysicalDevice(
    const vk::raii::InstanceDispatcher& table, uint32_t index, VkPhysicalDevice device);

} // namespace hv::didod_sdk::impl
