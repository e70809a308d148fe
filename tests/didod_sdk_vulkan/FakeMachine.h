#pragma once
// Made-up machines: device records built from Vulkan structures filled by the test.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "didod_sdk/vulkan/VulkanRecords.h"

namespace hv::test {

constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr uint64_t MiB = uint64_t(1) << 20;

struct FakeFamily {
    VkQueueFlags flags;
    uint32_t queues;
};

struct FakeDevice {
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    const char* name = "GPU";
    std::vector<uint64_t> localHeaps;
    std::vector<uint64_t> hostHeaps;
    std::vector<FakeFamily> families;
    std::vector<std::pair<const char*, uint32_t>> extensions;
    uint32_t apiVersion = 0;
    uint32_t driverVersion = 0;
    uint32_t vendorID = 0;
    uint32_t deviceID = 0;
};

constexpr VkQueueFlags graphicsCompute = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
constexpr VkQueueFlags computeOnly = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;

inline VkExtensionProperties extension(const char* name, uint32_t version)
{
    VkExtensionProperties e {};
    snprintf(e.extensionName, sizeof e.extensionName, "%s", name);
    e.specVersion = version;
    return e;
}

inline didod_sdk::PhysicalDevice makeDevice(uint32_t index, const FakeDevice& fake)
{
    VkPhysicalDeviceProperties properties {};
    properties.deviceType = fake.type;
    snprintf(properties.deviceName, sizeof properties.deviceName, "%s", fake.name);
    properties.apiVersion = fake.apiVersion;
    properties.driverVersion = fake.driverVersion;
    properties.vendorID = fake.vendorID;
    properties.deviceID = fake.deviceID;
    for (unsigned i = 0; i < VK_UUID_SIZE; ++i)
        properties.pipelineCacheUUID[i] = static_cast<uint8_t>(i * 17);
    std::vector<VkExtensionProperties> extensions;
    for (const auto& [name, version] : fake.extensions) extensions.push_back(extension(name, version));
    std::vector<VkQueueFamilyProperties> families;
    for (const FakeFamily& f : fake.families) {
        VkQueueFamilyProperties p {};
        p.queueFlags = f.flags;
        p.queueCount = f.queues;
        p.timestampValidBits = 64;
        families.push_back(p);
    }
    VkPhysicalDeviceMemoryProperties memory {};
    for (uint64_t size : fake.localHeaps)
        memory.memoryHeaps[memory.memoryHeapCount++] = {size, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    for (uint64_t size : fake.hostHeaps) memory.memoryHeaps[memory.memoryHeapCount++] = {size, 0};
    return didod_sdk::PhysicalDevice(
        didod_sdk::impl::makePhysicalDevice(index, properties, extensions, families, memory));
}

// One group per list of devices, in order.
inline didod_sdk::VulkanInfo makeMachine(const std::vector<std::vector<FakeDevice>>& groups)
{
    auto* info = new didod_sdk::impl::VulkanInfo(didod_sdk::impl::VulkanInfo::Empty {});
    for (uint32_t g = 0; g < groups.size(); ++g) {
        didod_sdk::PhysicalDeviceVector devices;
        for (uint32_t i = 0; i < groups[g].size(); ++i) devices.push_back(makeDevice(i, groups[g][i]));
        info->deviceGroups.push_back(
            didod_sdk::DeviceGroup(didod_sdk::impl::makeDeviceGroup(g, false, devices)));
    }
    return didod_sdk::VulkanInfo(info);
}

} // namespace hv::test
