// Instance creation: the plain flavour through the process-wide table, the owned one through
// a loader context.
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

VkInstance createInstance(const std::string& applicationName, const std::string& engineName,
    const std::vector<std::string>& layers, const std::vector<std::string>& extensions, uint32_t apiVersion)
{
    if (!hv::didod_sdk::loadVulkanLibrary(true))
        throw std::runtime_error(hv::didod_sdk::vulkanLoadErrors().join(" ").buf());
    const VkApplicationInfo application
        = applicationInfo(applicationName.c_str(), engineName.c_str(), apiVersion);
    const std::vector<const char*> layerPointers = layerNamePointers(layers);
    const std::vector<const char*> extensionPointers = extensionNamePointers(extensions);
    const VkInstanceCreateInfo info = instanceCreateInfo(application, layerPointers, extensionPointers);
    VkInstance instance = VK_NULL_HANDLE;
    const VkResult result = VULKAN_HPP_DEFAULT_DISPATCHER.vkCreateInstance(&info, nullptr, &instance);
    vk::resultCheck(static_cast<vk::Result>(result), "vk::createInstance");
    // The process-wide table now answers this instance's entry points.
    VULKAN_HPP_DEFAULT_DISPATCHER.init(vk::Instance(instance));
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
