#pragma once
// The machine's Vulkan set-up as it was found once: instance layers and extensions, device
// groups, their physical devices with extensions and queue families, the scores that pick
// the device the renderer would use, and the device report. Every record is a read-only,
// reference-counted handle; a handle that refers to nothing answers the empty value of
// each accessor. Building a VulkanInfo never throws: failures end up in errors().
#include <cstdint>

#include "hv_core/base/Optional.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/api/HandleVector.h"

namespace hv::didod_sdk {

class IVulkanInfo : public hv::IRefCounted { };
class IDeviceGroup : public hv::IRefCounted { };
class IPhysicalDevice : public hv::IRefCounted { };
class IQueueFamily : public hv::IRefCounted { };
class ILayerProperty : public hv::IRefCounted { };
class IExtensionProperty : public hv::IRefCounted { };

class LayerPropertyVector;
class ExtensionPropertyVector;
class QueueFamilyVector;
class PhysicalDeviceVector;
class DeviceGroupVector;

using OptionalU32 = hv::Optional<uint32_t>;
using OptionalBool = hv::Optional<bool>;

#define HV_VULKAN_RECORD_HANDLE(Class, Interface)                                                            \
    Class() = default;                                                                                       \
    explicit Class(Interface* impl) : RefersTo(impl) { }                                                     \
    Class(const Class& other) = default;                                                                     \
    Class& operator=(const Class& other) = default;                                                          \
    ~Class() override = default;                                                                             \
    bool operator==(const Class& other) const { return m_impl == other.m_impl; }                             \
    bool operator!=(const Class& other) const { return m_impl != other.m_impl; }

// One instance layer.
class LayerProperty : public hv::RefersTo<ILayerProperty> {
public:
    HV_VULKAN_RECORD_HANDLE(LayerProperty, ILayerProperty)
    OptionalU32 index() const;
    hv::String layerName() const;
    OptionalU32 specVersion() const;
    OptionalU32 implementationVersion() const;
    // "<indent><index:-5><name:-44> specVersion=<v> implementationVersion=<v>", no line feed.
    hv::String toString(hv::String indent) const;
};

// One instance or device extension.
class ExtensionProperty : public hv::RefersTo<IExtensionProperty> {
public:
    HV_VULKAN_RECORD_HANDLE(ExtensionProperty, IExtensionProperty)
    OptionalU32 index() const;
    hv::String extensionName() const;
    OptionalU32 specVersion() const;
    // "<indent><index:-5><name:-44> specVersion=<v>", no line feed.
    hv::String toString(hv::String indent) const;
};

// One queue family of a device.
class QueueFamily : public hv::RefersTo<IQueueFamily> {
public:
    HV_VULKAN_RECORD_HANDLE(QueueFamily, IQueueFamily)
    OptionalU32 index() const;
    // An empty handle answers a set optional holding false.
    OptionalBool supportsGraphics() const;
    OptionalBool supportsCompute() const;
    OptionalBool supportsTransfer() const;
    OptionalBool supportsSparseBinding() const;
    OptionalBool supportsProtected() const;
    bool supportsComputeAndGraphics() const;
    bool supportsComputeOnly() const;
    OptionalU32 queueCount() const;
    OptionalU32 timestampValidBits() const;
    // The queue count when the family runs compute work, else 0.
    uint32_t score() const;
    hv::String report(hv::String indent) const;
};

// One physical device, with its index inside its group.
class PhysicalDevice : public hv::RefersTo<IPhysicalDevice> {
public:
    HV_VULKAN_RECORD_HANDLE(PhysicalDevice, IPhysicalDevice)
    OptionalU32 index() const;
    OptionalU32 apiVersion() const;
    OptionalU32 driverVersion() const;
    OptionalU32 vendorID() const;
    OptionalU32 deviceID() const;
    hv::Optional<int32_t> deviceType() const;
    hv::String deviceTypeName() const;
    hv::String deviceName() const;
    hv::String pipelineCacheUUID() const;
    // "<name> <whole GiB>GB", or "No suitable GPU found." without a name.
    hv::String description() const;
    uint64_t deviceLocalMemorySize() const;
    ExtensionPropertyVector extensionProperties() const;
    QueueFamilyVector queueFamilies() const;
    QueueFamily computeAndGraphicsQueue() const;
    QueueFamily computeOnlyQueue() const;
    bool isOther() const;
    bool isIntegratedGpu() const;
    bool isDiscreteGpu() const;
    bool isVirtualGpu() const;
    bool isCpu() const;
    // Discrete GPUs only: (160 + the two chosen families' scores) x whole GiB, wrapping.
    uint32_t score() const;
    // Letter case ignored.
    bool hasExtension(hv::String name) const;
    hv::String report(hv::String indent) const;
};

// One physical-device group.
class DeviceGroup : public hv::RefersTo<IDeviceGroup> {
public:
    HV_VULKAN_RECORD_HANDLE(DeviceGroup, IDeviceGroup)
    OptionalU32 index() const;
    OptionalBool subsetAllocation() const;
    PhysicalDeviceVector physicalDevices() const;
    // The first device with the largest score above 0; empty when none scores.
    PhysicalDevice bestDevice() const;
    // The sum of the device scores.
    uint32_t score() const;
    hv::String report(hv::String indent) const;
};

// The whole description, gathered by the constructor.
class VulkanInfo : public hv::RefersTo<IVulkanInfo> {
public:
    // Opens the Vulkan loader, creates an instance and enumerates the machine.
    VulkanInfo();
    explicit VulkanInfo(IVulkanInfo* impl) : RefersTo(impl) { }
    VulkanInfo(const VulkanInfo& other) = default;
    VulkanInfo& operator=(const VulkanInfo& other) = default;
    ~VulkanInfo() override = default;

    hv::StringVector errors() const;
    DeviceGroupVector deviceGroups() const;
    ExtensionPropertyVector extensionProperties() const;
    LayerPropertyVector layerProperties() const;
    bool hasExtension(hv::String name) const;
    // The first group with the largest score above 0, computed on each call.
    DeviceGroup bestDeviceGroup() const;
    // The best group's best device has a compute-and-graphics family.
    bool hasSuitableGpu() const;
    bool hasComputeOnlyQueue() const;
    // Every device's description, the best device's first.
    hv::StringVector gpuInfoList() const;
    hv::String gpuInfo() const;
    hv::String report(hv::String indent) const;
};

#undef HV_VULKAN_RECORD_HANDLE

#define HV_VULKAN_VECTOR(Class, Element)                                                                     \
    class Class : public HandleVector<Class, Element> {                                                      \
    public:                                                                                                  \
        using HandleVector::HandleVector;                                                                    \
    };
HV_VULKAN_VECTOR(LayerPropertyVector, LayerProperty)
HV_VULKAN_VECTOR(ExtensionPropertyVector, ExtensionProperty)
HV_VULKAN_VECTOR(QueueFamilyVector, QueueFamily)
HV_VULKAN_VECTOR(PhysicalDeviceVector, PhysicalDevice)
HV_VULKAN_VECTOR(DeviceGroupVector, DeviceGroup)
#undef HV_VULKAN_VECTOR

} // namespace hv::didod_sdk
