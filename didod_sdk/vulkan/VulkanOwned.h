#pragma once
// The owning twins of the helper library, over Vulkan-Hpp's owning-handle layer: each object
// holds its handle and the entry-point table it was made through, and destroys itself.
#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan_raii.hpp>

namespace hv::vkutil::owned {

// An instance made through the loader context's vkCreateInstance, with its own entry points;
// raises the Vulkan-Hpp error of a failed result ("vkCreateInstance").
vk::raii::Instance createInstance(const vk::raii::Context& context, const char* applicationName,
    const char* engineName, const std::vector<std::string>& layers,
    const std::vector<std::string>& extensions, uint32_t apiVersion);

} // namespace hv::vkutil::owned
