#pragma once
// Vulkan instance creation of the program: name lists into what Vulkan takes, the plain
// instance creation over the process-wide entry-point table (VulkanLoader.h) and the choice of a
// window's device. The owning twin is in VulkanOwned.h.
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

// What a user of Vulkan asks an instance for: its application record (null: none), layers,
// extensions and a chain for the create-info (a debug messenger's record, say).
struct InstanceRequest {
    const VkApplicationInfo* application = nullptr;
    std::vector<const char*> layers;
    std::vector<const char*> extensions;
    const void* next = nullptr;
};
// The one instance creation of the program (the renderer's compute context and presentation
// window, the GUI, the helpers above): opens the loader at run time, creates the instance through
// the process-wide entry-point table and points the table at it. VK_ERROR_INITIALIZATION_FAILED
// when the loader does not open; instance stays null on every failure. The second form takes a
// create-info its caller made (which must point at live records).
VkResult createInstance(const InstanceRequest& request, VkInstance& instance);
VkResult createInstance(const VkInstanceCreateInfo& info, VkInstance& instance);

// The device a window of the program runs on: the first discrete GPU, else the first device; null
// for none. The second form takes the instance's devices, their types in the same order.
VkPhysicalDevice choosePhysicalDevice(VkInstance instance);
VkPhysicalDevice choosePhysicalDevice(
    const std::vector<VkPhysicalDevice>& devices, const std::vector<VkPhysicalDeviceType>& types);

} // namespace hv::vkutil
