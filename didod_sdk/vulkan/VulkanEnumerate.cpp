// Gathering the machine's Vulkan set-up: one loader context and one instance of its own, the
// device groups with their devices, the instance extensions and layers. The first failure
// ends the gathering and is kept as a message.
#include <stdexcept>

#include "didod_sdk/vulkan/VulkanGather.h"
#include "didod_sdk/vulkan/VulkanOwned.h"

namespace hv::didod_sdk {

namespace impl {

void throwVulkanResult(VkResult result, const char* operation)
{
    vk::throwResultException(static_cast<vk::Result>(result), operation);
}

uint32_t loaderInstanceVersion(const vk::raii::Context& context)
{
    if (!context.getDispatcher()->vkEnumerateInstanceVersion) return VK_API_VERSION_1_0;
    uint32_t version = VK_API_VERSION_1_0;
    if (context.getDispatcher()->vkEnumerateInstanceVersion(&version) != VK_SUCCESS)
        return VK_API_VERSION_1_0;
    return version;
}

PhysicalDevice* queryPhysicalDevice(
    const vk::raii::InstanceDispatcher& table, uint32_t index, VkPhysicalDevice device)
{
    VkPhysicalDeviceProperties properties {};
    table.vkGetPhysicalDeviceProperties(device, &properties);
    const std::vector<VkExtensionProperties> extensions = enumerateTwoCall<VkExtensionProperties>(
        [&](uint32_t* count, VkExtensionProperties* items) {
            return table.vkEnumerateDeviceExtensionProperties(device, nullptr, count, items);
        },
        "vk::PhysicalDevice::enumerateDeviceExtensionProperties");
    uint32_t count = 0;
    table.vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    table.vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    families.resize(count);
    VkPhysicalDeviceMemoryProperties memory {};
    table.vkGetPhysicalDeviceMemoryProperties(device, &memory);
    return makePhysicalDevice(index, properties, extensions, families, memory);
}

VulkanInfo::VulkanInfo(Empty) { }

VulkanInfo::VulkanInfo() { gather(GatherSeams()); }

VulkanInfo::VulkanInfo(const GatherSeams& seams) { gather(seams); }

VulkanInfo::~VulkanInfo()
{
    instance.reset();
    context.reset();
}

void VulkanInfo::gather(const GatherSeams& seams)
{
    try {
        std::unique_ptr<vk::raii::Context> opened
            = seams.openContext ? seams.openContext() : std::make_unique<vk::raii::Context>();
        context.reset(new VulkanContext {std::move(opened)});
        const vk::raii::Context& loader = *context->context;

        // Device groups are a Vulkan 1.1 command: the instance asks for 1.1 when the loader has it.
        const uint32_t loaderVersion
            = seams.instanceVersion ? seams.instanceVersion(loader) : loaderInstanceVersion(loader);
        const bool hasGroups = VK_API_VERSION_MAJOR(loaderVersion) > 1
            || (VK_API_VERSION_MAJOR(loaderVersion) == 1 && VK_API_VERSION_MINOR(loaderVersion) >= 1);
        instance.reset(new VulkanInstance {hv::vkutil::owned::createInstance(
            loader, "Didod", "Didod", {}, {}, hasGroups ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0)});
        const vk::raii::InstanceDispatcher& table = *instance->instance.getDispatcher();
        const VkInstance vkInstance = static_cast<VkInstance>(*instance->instance);

        if (!hasGroups)
            throw std::runtime_error(
                "vk::Instance::enumeratePhysicalDeviceGroups needs Vulkan 1.1; the loader offers only 1.0");
        VkPhysicalDeviceGroupProperties groupPrototype {};
        groupPrototype.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
        const std::vector<VkPhysicalDeviceGroupProperties> groups = enumerateTwoCall(
            [&](uint32_t* count, VkPhysicalDeviceGroupProperties* items) {
                return table.vkEnumeratePhysicalDeviceGroups(vkInstance, count, items);
            },
            "vk::Instance::enumeratePhysicalDeviceGroups", groupPrototype);
        const std::vector<VkExtensionProperties> extensions = enumerateTwoCall<VkExtensionProperties>(
            [&](uint32_t* count, VkExtensionProperties* items) {
                return loader.getDispatcher()->vkEnumerateInstanceExtensionProperties(nullptr, count, items);
            },
            "vk::enumerateInstanceExtensionProperties");
        const std::vector<VkLayerProperties> layers = enumerateTwoCall<VkLayerProperties>(
            [&](uint32_t* count, VkLayerProperties* items) {
                return loader.getDispatcher()->vkEnumerateInstanceLayerProperties(count, items);
            },
            "vk::enumerateInstanceLayerProperties");

        for (uint32_t g = 0; g < groups.size(); ++g) {
            const VkPhysicalDeviceGroupProperties& group = groups[g];
            const uint32_t count = group.physicalDeviceCount < VK_MAX_DEVICE_GROUP_SIZE
                ? group.physicalDeviceCount
                : VK_MAX_DEVICE_GROUP_SIZE;
            PhysicalDeviceVector devices;
            for (uint32_t i = 0; i < count; ++i)
                devices.push_back(
                    didod_sdk::PhysicalDevice(queryPhysicalDevice(table, i, group.physicalDevices[i])));
            deviceGroups.push_back(
                didod_sdk::DeviceGroup(makeDeviceGroup(g, group.subsetAllocation != VK_FALSE, devices)));
        }
        for (uint32_t i = 0; i < extensions.size(); ++i)
            extensionProperties.push_back(
                didod_sdk::ExtensionProperty(makeExtensionProperty(i, extensions[i])));
        for (uint32_t i = 0; i < layers.size(); ++i)
            layerProperties.push_back(didod_sdk::LayerProperty(makeLayerProperty(i, layers[i])));
    } catch (const vk::SystemError& e) {
        errors.push_back(hv::String("vk::SystemError: ") + e.what());
    } catch (const std::exception& e) {
        errors.push_back(hv::String("std::exception: ") + e.what());
    } catch (...) {
        errors.push_back("unknown error");
    }
}

} // namespace impl

VulkanInfo::VulkanInfo() : RefersTo(new impl::VulkanInfo()) { }

} // namespace hv::didod_sdk
