// Scores of queue families, devices and groups, and the choice of the best group and device.
// Only discrete GPUs score above 0. All arithmetic is unsigned 32-bit and wraps.
#include "didod_sdk/vulkan/VulkanRecords.h"

namespace hv::didod_sdk {

namespace impl {

uint32_t QueueFamily::score() const
{
    return supportsComputeAndGraphics || supportsComputeOnly ? queueCount.valueOr(0) : 0;
}

uint32_t PhysicalDevice::score() const
{
    if (!isDiscreteGpu) return 0;
    const uint32_t gib = static_cast<uint32_t>(deviceLocalMemorySize >> 30);
    return (160u + computeAndGraphicsQueue.score() + computeOnlyQueue.score()) * gib;
}

uint32_t DeviceGroup::score() const
{
    uint32_t sum = 0;
    for (const didod_sdk::PhysicalDevice& device : physicalDevices) sum += device.score();
    return sum;
}

DeviceGroup* makeDeviceGroup(uint32_t index, bool subsetAllocation, const PhysicalDeviceVector& devices)
{
    auto* group = new DeviceGroup;
    group->index = index;
    group->subsetAllocation = subsetAllocation;
    uint32_t best = 0;
    for (const didod_sdk::PhysicalDevice& handle : devices) {
        group->physicalDevices.push_back(handle);
        const auto* device = static_cast<const PhysicalDevice*>(handle.impl());
        if (!device || !device->index.isSet()) continue;
        const uint32_t score = device->score();
        if (score > best) {
            group->bestDevice = handle;
            best = score;
        }
    }
    return group;
}

didod_sdk::DeviceGroup VulkanInfo::bestDeviceGroup() const
{
    didod_sdk::DeviceGroup result;
    uint32_t best = 0;
    for (unsigned long i = 0; i < deviceGroups.size(); ++i) {
        didod_sdk::DeviceGroup group = deviceGroups[i];
        if (group.isNullHandle() || !group.index().isSet()) continue;
        const uint32_t score = group.score();
        if (score > best) {
            result = group;
            best = score;
        }
    }
    return result;
}

hv::StringVector VulkanInfo::gpuInfoList() const
{
    const hv::String best = bestDeviceGroup().bestDevice().description();
    hv::StringVector list;
    for (const didod_sdk::DeviceGroup& group : deviceGroups) {
        for (const didod_sdk::PhysicalDevice& device : group.physicalDevices()) {
            const hv::String line = device.description();
            if (line == best)
                list.insert(0, line);
            else
                list.push_back(line);
        }
    }
    return list;
}

} // namespace impl

uint32_t QueueFamily::score() const
{
    const auto* p = static_cast<const impl::QueueFamily*>(impl());
    return p ? p->score() : 0;
}

uint32_t PhysicalDevice::score() const
{
    const auto* p = static_cast<const impl::PhysicalDevice*>(impl());
    return p ? p->score() : 0;
}

uint32_t DeviceGroup::score() const
{
    const auto* p = static_cast<const impl::DeviceGroup*>(impl());
    return p ? p->score() : 0;
}

DeviceGroup VulkanInfo::bestDeviceGroup() const
{
    const auto* p = static_cast<const impl::VulkanInfo*>(impl());
    return p ? p->bestDeviceGroup() : DeviceGroup();
}

bool VulkanInfo::hasSuitableGpu() const
{
    return !bestDeviceGroup().bestDevice().computeAndGraphicsQueue().isNullHandle();
}

bool VulkanInfo::hasComputeOnlyQueue() const
{
    return !bestDeviceGroup().bestDevice().computeOnlyQueue().isNullHandle();
}

hv::StringVector VulkanInfo::gpuInfoList() const
{
    const auto* p = static_cast<const impl::VulkanInfo*>(impl());
    return p ? p->gpuInfoList() : hv::StringVector();
}

hv::String VulkanInfo::gpuInfo() const { return gpuInfoList().join(", "); }

} // namespace hv::didod_sdk
