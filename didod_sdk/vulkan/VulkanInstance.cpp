// Instance creation: the program's one creation through the process-wide table (and the plain
// helper over it), the owned twin through a loader context.
#include "didod_sdk/vulkan/VulkanInstance.h"

#include <stdexcept>

#include "didod_sdk/vulkan/VulkanLoader.h"
#include "didod_sdk/vulkan/VulkanOwned.h"

namespace hv::vkutil {

namespace {

std::vector<const char*> namePointers(const std::vector<std::string>& names)
{
    std::vector<const char*> pointers;
    pointers.reserve(names.size());
    for (const std::string& name : names) pointers.push_back(name.c_str());
    return pointers;
}

VkApplicationInfo applicationInfo(const char* applicationName, const char* engineName, uint32_t apiVersion)
{
    VkApplicationInfo info {};
    info.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    info.pApplicationName = applicationName;
    info.applicationVersion = 1;
    info.pEngineName = engineName;
    info.engineVersion = 1;
    info.apiVersion = apiVersion;
    return info;
}

} // namespace

std::vector<const char*> extensionNamePointers(const std::vector<std::string>& names)
{
    return namePointers(names);
}

std::vector<const char*> layerNamePointers(const std::vector<std::string>& names)
{
    return namePointers(names);
}

VkInstanceCreateInfo instanceCreateInfo(const VkApplicationInfo& application,
    const std::vector<const char*>& layers, const std::vector<const char*>& extensions)
{
    VkInstanceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &application;
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    return info;
}

VkResult createInstance(const VkInstanceCreateInfo& info, VkInstance& instance)
{
    instance = VK_NULL_HANDLE;
    if (!hv::didod_sdk::loadVulkanLibrary(true)) return VK_ERROR_INITIALIZATION_FAILED;
    const VkResult result = VULKAN_HPP_DEFAULT_DISPATCHER.vkCreateInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS) {
        instance = VK_NULL_HANDLE;
        return result;
    }
    // The process-wide table now answers this instance's entry points.
    VULKAN_HPP_DEFAULT_DISPATCHER.init(vk::Instance(instance));
    return VK_SUCCESS;
}

VkPhysicalDevice choosePhysicalDevice(
    const std::vector<VkPhysicalDevice>& devices, const std::vector<VkPhysicalDeviceType>& types)
{
    for (size_t i = 0; i < devices.size() && i < types.size(); ++i)
        if (types[i] == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return devices[i];
    return devices.empty() ? VK_NULL_HANDLE : devices[0];
}

VkPhysicalDevice choosePhysicalDevice(VkInstance instance)
{
    uint32_t count = 0;
    if (VULKAN_HPP_DEFAULT_DISPATCHER.vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    std::vector<VkPhysicalDevice> devices(count);
    const VkResult listed
        = VULKAN_HPP_DEFAULT_DISPATCHER.vkEnumeratePhysicalDevices(instance, &count, devices.data());
    if (listed != VK_SUCCESS && listed != VK_INCOMPLETE) return VK_NULL_HANDLE;
    devices.resize(count);
    std::vector<VkPhysicalDeviceType> types;
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties {};
        VULKAN_HPP_DEFAULT_DISPATCHER.vkGetPhysicalDeviceProperties(device, &properties);
        types.push_back(properties.deviceType);
    }
    return choosePhysicalDevice(devices, types);
}

VkResult createInstance(const InstanceRequest& request, VkInstance& instance)
{
    VkInstanceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pNext = request.next;
    info.pApplicationInfo = request.application;
    info.enabledLayerCount = static_cast<uint32_t>(request.layers.size());
    info.ppEnabledLayerNames = request.layers.empty() ? nullptr : request.layers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(request.extensions.size());
    info.ppEnabledExtensionNames = request.extensions.empty() ? nullptr : request.extensions.data();
    return createInstance(info, instance);
}

VkInstance createInstance(const std::string& applicationName, const std::string& engineName,
    const std::vector<std::string>& layers, const std::vector<std::string>& extensions, uint32_t apiVersion)
{
    const VkApplicationInfo application
        = applicationInfo(applicationName.c_str(), engineName.c_str(), apiVersion);
    InstanceRequest request;
    request.application = &application;
    request.layers = layerNamePointers(layers);
    request.extensions = extensionNamePointers(extensions);
    VkInstance instance = VK_NULL_HANDLE;
    const VkResult result = createInstance(request, instance);
    if (result == VK_ERROR_INITIALIZATION_FAILED && !hv::didod_sdk::loadVulkanLibrary(false))
        throw std::runtime_error(hv::didod_sdk::vulkanLoadErrors().join(" ").buf());
    vk::resultCheck(static_cast<vk::Result>(result), "vk::createInstance");
    return instance;
}

vk::raii::Instance owned::createInstance(const vk::raii::Context& context, const char* applicationName,
    const char* engineName, const std::vector<std::string>& layers,
    const std::vector<std::string>& extensions, uint32_t apiVersion)
{
    const VkApplicationInfo application = applicationInfo(applicationName, engineName, apiVersion);
    const std::vector<const char*> layerPointers = layerNamePointers(layers);
    const std::vector<const char*> extensionPointers = extensionNamePointers(extensions);
    const VkInstanceCreateInfo info = instanceCreateInfo(application, layerPointers, extensionPointers);
    return vk::raii::Instance(context, vk::InstanceCreateInfo(info));
}

} // namespace hv::vkutil
