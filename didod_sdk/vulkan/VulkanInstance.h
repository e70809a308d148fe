#pragma once
// Vulkan instance creation of the helper library: name lists into what Vulkan takes, and the
// plain instance creation over the process-wide entry-point table (VulkanLoader.h). The
// owning twin is in VulkanOwned.h.
#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan_core.h>

namespace hv::vkutil {

// Pointers to the strings' character data, in order; valid while the strings live.
std::vector<const char*> extensionNamePointers(const std::vector<std::string>& names);
std::vector<const char*> layerNamePointers(const std::vector<std::string>& names);
// A create-info pointing into the arguments, which must outlive it.
VkInstanceCreateInfo instanceCreateInfo(const VkApplicationInfo& application,
    const std::vector<const char*>& layers, const std::vector<const char*>& extensions);
// A new instance owned by the caller; raises the Vulkan-Hpp error of a failed result
// ("vk::createInstance"), or std::runtime_error when the loader does not open.
VkInstance createInstance(const std::string& applicationName, const std::string& engineName,
    const std::vector<std::string>& layers, const std::vector<std::string>& extensions, uint32_t apiVersion);

} // namespace hv::vkutil
