#pragma once
// The implementation objects behind the Vulkan device records, and the functions that build
// them from Vulkan structures. The enumeration feeds these functions with what the driver
// answers; tests feed them made-up machines.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan_core.h>

#include "didod_sdk/vulkan/VulkanInfo.h"

namespace hv::didod_sdk::impl {

// Reference counting for one record interface.
template <class I>
using Record = hv::Counted<I>;

class LayerProperty final : public Record<ILayerProperty> {
public:
    OptionalU32 index;
    hv::String layerName;
    OptionalU32 specVersion;
    OptionalU32 implementationVersion;
};

class ExtensionProperty final : public Record<IExtensionProperty> {
public:
    OptionalU32 index;
    hv::String extensionName;
    OptionalU32 specVersion;
};

class QueueFamily final : public Record<IQueueFamily> {
public:
    uint32_t score() const;

    OptionalU32 index;
    OptionalBool supportsGraphics;
    OptionalBool supportsCompute;
    OptionalBool supportsTransfer;
    OptionalBool supportsSparseBinding;
    OptionalBool supportsProtected;
    bool supportsComputeAndGraphics = false;
    bool supportsComputeOnly = false;
    OptionalU32 queueCount;
    OptionalU32 timestampValidBits;
};

class PhysicalDevice final : public Record<IPhysicalDevice> {
public:
    uint32_t score() const;
    hv::String description() const;

    OptionalU32 index;
    OptionalU32 apiVersion;
    OptionalU32 driverVersion;
    OptionalU32 vendorID;
    OptionalU32 deviceID;
    hv::Optional<int32_t> deviceType;
    hv::String deviceTypeName;
    hv::String deviceName;
    hv::String pipelineCacheUUID;
    uint64_t deviceLocalMemorySize = 0;
    ExtensionPropertyVector extensionProperties;
    QueueFamilyVector queueFamilies;
    didod_sdk::QueueFamily computeAndGraphicsQueue;
    didod_sdk::QueueFamily computeOnlyQueue;
    bool isOther = false;
    bool isIntegratedGpu = false;
    bool isDiscreteGpu = false;
    bool isVirtualGpu = false;
    bool isCpu = false;
};

class DeviceGroup final : public Record<IDeviceGroup> {
public:
    uint32_t score() const;

    OptionalU32 index;
    OptionalBool subsetAllocation;
    PhysicalDeviceVector physicalDevices;
    didod_sdk::PhysicalDevice bestDevice;
};

struct VulkanContext;  // the opened loader library with its global entry points
struct VulkanInstance; // the instance with its own entry points
struct GatherSeams;    // replaceable steps of the enumeration (VulkanGather.h)

class VulkanInfo final : public Record<IVulkanInfo> {
public:
    // An empty description: no loader, no instance, nothing gathered.
    struct Empty { };
    explicit VulkanInfo(Empty);
    // Gathers the machine; failures end up in errors.
    VulkanInfo();
    explicit VulkanInfo(const GatherSeams& seams);
    // The instance goes first, then the loader, then the lists.
    ~VulkanInfo() override;

    didod_sdk::DeviceGroup bestDeviceGroup() const;
    hv::StringVector gpuInfoList() const;

    hv::StringVector errors;
    DeviceGroupVector deviceGroups;
    ExtensionPropertyVector extensionProperties;
    LayerPropertyVector layerProperties;
    std::unique_ptr<VulkanContext> context;
    std::unique_ptr<VulkanInstance> instance;

private:
    void gather(const GatherSeams& seams);
};

// ---- Records from Vulkan structures ---------------------------------------------------------

// A name from a fixed-size Vulkan field: at most 255 characters, a missing zero tolerated.
hv::String fixedName(const char* field);
// "VK_PHYSICAL_DEVICE_TYPE_..." for 0 to 4, "unknown type" for any other number.
hv::String deviceTypeText(int32_t type);

LayerProperty* makeLayerProperty(uint32_t index, const VkLayerProperties& properties);
ExtensionProperty* makeExtensionProperty(uint32_t index, const VkExtensionProperties& properties);
QueueFamily* makeQueueFamily(uint32_t index, const VkQueueFamilyProperties& properties);
// Every field of a device, its two chosen queue families included.
PhysicalDevice* makePhysicalDevice(uint32_t index, const VkPhysicalDeviceProperties& properties,
    const std::vector<VkExtensionProperties>& extensions,
    const std::vector<VkQueueFamilyProperties>& families, const VkPhysicalDeviceMemoryProperties& memory);
// A group of the given devices, with its best device chosen.
DeviceGroup* makeDeviceGroup(uint32_t index, bool subsetAllocation, const PhysicalDeviceVector& devices);

// The first family with the largest queue count among those that pass; empty when every
// candidate has 0 queues.
didod_sdk::QueueFamily chooseQueueFamily(
    const QueueFamilyVector& families, bool (*passes)(const QueueFamily&));

// ---- The two-call enumeration ---------------------------------------------------------------

// Raises the Vulkan-Hpp error of the result, naming the operation.
[[noreturn]] void throwVulkanResult(VkResult result, const char* operation);

// Asks call(&count, nullptr) for the count, then call(&count, items) for the items, again
// while the driver answers VK_INCOMPLETE. Items start as copies of prototype (for sType).
template <class T, class Call>
std::vector<T> enumerateTwoCall(Call&& call, const char* operation, const T& prototype = T {})
{
    std::vector<T> items;
    uint32_t count = 0;
    VkResult result;
    do {
        result = call(&count, nullptr);
        if (result == VK_SUCCESS && count != 0) {
            items.assign(count, prototype);
            result = call(&count, items.data());
        }
    } while (result == VK_INCOMPLETE);
    if (result != VK_SUCCESS) throwVulkanResult(result, operation);
    items.resize(count, prototype);
    return items;
}

// "null" for an unset optional, else the value in decimal ("true"/"false" for bools).
hv::String optionalText(const OptionalU32& value);
hv::String optionalText(const OptionalBool& value);

} // namespace hv::didod_sdk::impl
