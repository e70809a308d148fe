// The Vulkan device records: building them from Vulkan structures, and the handle accessors.
#include "didod_sdk/vulkan/VulkanRecords.h"

#include <cstring>

namespace hv::didod_sdk {

namespace impl {

hv::String fixedName(const char* field)
{
    const unsigned long n = strnlen(field, 255);
    return hv::String::build(n, [field, n](char* out) { memcpy(out, field, n); });
}

hv::String deviceTypeText(int32_t type)
{
    static const char* const names[] = {"VK_PHYSICAL_DEVICE_TYPE_OTHER",
        "VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU", "VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU",
        "VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU", "VK_PHYSICAL_DEVICE_TYPE_CPU"};
    return type >= 0 && type <= 4 ? hv::String(names[type]) : hv::String("unknown type");
}

hv::String optionalText(const OptionalU32& value)
{
    return value.isSet() ? hv::String::format(value.value(), hv::String::Decimal) : hv::String("null");
}

hv::String optionalText(const OptionalBool& value)
{
    return value.isSet() ? hv::String::format(value.value()) : hv::String("null");
}

LayerProperty* makeLayerProperty(uint32_t index, const VkLayerProperties& properties)
{
    auto* layer = new LayerProperty;
    layer->index = index;
    layer->layerName = fixedName(properties.layerName);
    layer->specVersion = properties.specVersion;
    layer->implementationVersion = properties.implementationVersion;
    return layer;
}

ExtensionProperty* makeExtensionProperty(uint32_t index, const VkExtensionProperties& properties)
{
    auto* extension = new ExtensionProperty;
    extension->index = index;
    extension->extensionName = fixedName(properties.extensionName);
    extension->specVersion = properties.specVersion;
    return extension;
}

QueueFamily* makeQueueFamily(uint32_t index, const VkQueueFamilyProperties& properties)
{
    auto* family = new QueueFamily;
    const VkQueueFlags flags = properties.queueFlags;
    const bool graphics = flags & VK_QUEUE_GRAPHICS_BIT;
    const bool compute = flags & VK_QUEUE_COMPUTE_BIT;
    family->index = index;
    family->supportsGraphics = graphics;
    family->supportsCompute = compute;
    family->supportsTransfer = (flags & VK_QUEUE_TRANSFER_BIT) != 0;
    family->supportsSparseBinding = (flags & VK_QUEUE_SPARSE_BINDING_BIT) != 0;
    family->supportsProtected = (flags & VK_QUEUE_PROTECTED_BIT) != 0;
    family->supportsComputeAndGraphics = graphics && compute;
    family->supportsComputeOnly = compute && !graphics;
    family->queueCount = properties.queueCount;
    family->timestampValidBits = properties.timestampValidBits;
    return family;
}

didod_sdk::QueueFamily chooseQueueFamily(
    const QueueFamilyVector& families, bool (*passes)(const QueueFamily&))
{
    didod_sdk::QueueFamily choice;
    uint32_t most = 0;
    for (const didod_sdk::QueueFamily& handle : families) {
        const auto* family = static_cast<const impl::QueueFamily*>(handle.impl());
        if (!family || !family->index.isSet() || !passes(*family)) continue;
        const uint32_t count = family->queueCount.valueOr(0);
        if (count > most) {
            choice = handle;
            most = count;
        }
    }
    return choice;
}

PhysicalDevice* makePhysicalDevice(uint32_t index, const VkPhysicalDeviceProperties& properties,
    const std::vector<VkExtensionProperties>& extensions,
    const std::vector<VkQueueFamilyProperties>& families, const VkPhysicalDeviceMemoryProperties& memory)
{
    std::unique_ptr<PhysicalDevice> device(new PhysicalDevice);
    device->index = index;
    device->apiVersion = properties.apiVersion;
    device->driverVersion = properties.driverVersion;
    device->vendorID = properties.vendorID;
    device->deviceID = properties.deviceID;
    const int32_t type = static_cast<int32_t>(properties.deviceType);
    device->deviceType = type;
    device->deviceName = fixedName(properties.deviceName);
    device->isOther = type == 0;
    device->isIntegratedGpu = type == 1;
    device->isDiscreteGpu = type == 2;
    device->isVirtualGpu = type == 3;
    device->isCpu = type == 4;
    device->deviceTypeName = deviceTypeText(type);
    device->pipelineCacheUUID = hv::String::build(2 * VK_UUID_SIZE, [&](char* out) {
        static const char digits[] = "0123456789abcdef";
        for (unsigned i = 0; i < VK_UUID_SIZE; ++i) {
            out[2 * i] = digits[properties.pipelineCacheUUID[i] >> 4];
            out[2 * i + 1] = digits[properties.pipelineCacheUUID[i] & 15];
        }
    });
    for (uint32_t i = 0; i < extensions.size(); ++i)
        device->extensionProperties.push_back(
            didod_sdk::ExtensionProperty(makeExtensionProperty(i, extensions[i])));
    for (uint32_t i = 0; i < families.size(); ++i)
        device->queueFamilies.push_back(didod_sdk::QueueFamily(makeQueueFamily(i, families[i])));
    device->computeAndGraphicsQueue = chooseQueueFamily(
        device->queueFamilies, [](const impl::QueueFamily& f) { return f.supportsComputeAndGraphics; });
    device->computeOnlyQueue = chooseQueueFamily(
        device->queueFamilies, [](const impl::QueueFamily& f) { return f.supportsComputeOnly; });
    const uint32_t heaps
        = memory.memoryHeapCount < VK_MAX_MEMORY_HEAPS ? memory.memoryHeapCount : VK_MAX_MEMORY_HEAPS;
    for (uint32_t i = 0; i < heaps; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            device->deviceLocalMemorySize += memory.memoryHeaps[i].size;
    return device.release();
}

hv::String PhysicalDevice::description() const
{
    if (deviceName.isEmpty()) return "No suitable GPU found.";
    return hv::String::format("%s %dGB", deviceName.buf(), static_cast<int>(deviceLocalMemorySize >> 30));
}

} // namespace impl

// ---- Handle accessors: each reads one field, an empty handle answers the empty value -------

namespace {

template <class Impl, class Handle>
const Impl* of(const Handle& handle)
{
    return static_cast<const Impl*>(handle.impl());
}

bool hasNamedExtension(const ExtensionPropertyVector& list, const hv::String& name)
{
    for (const ExtensionProperty& e : list)
        if (e.extensionName().compareNoCase(name) == 0) return true;
    return false;
}

const OptionalBool& setFalse()
{
    static const OptionalBool value(false);
    return value;
}

} // namespace

#define HV_FIELD(Handle, Type, name, empty)                                                                  \
    Type Handle::name() const                                                                                \
    {                                                                                                        \
        const auto* p = of<impl::Handle>(*this);                                                             \
        return p ? Type(p->name) : Type empty;                                                               \
    }

HV_FIELD(LayerProperty, OptionalU32, index, ())
HV_FIELD(LayerProperty, hv::String, layerName, ())
HV_FIELD(LayerProperty, OptionalU32, specVersion, ())
HV_FIELD(LayerProperty, OptionalU32, implementationVersion, ())

hv::String LayerProperty::toString(hv::String indent) const
{
    const auto* p = of<impl::LayerProperty>(*this);
    if (!p) return {};
    return hv::String::format("%s%-5s%-44s specVersion=%s implementationVersion=%s", indent.buf(),
        impl::optionalText(p->index).buf(), p->layerName.buf(), impl::optionalText(p->specVersion).buf(),
        impl::optionalText(p->implementationVersion).buf());
}

HV_FIELD(ExtensionProperty, OptionalU32, index, ())
HV_FIELD(ExtensionProperty, hv::String, extensionName, ())
HV_FIELD(ExtensionProperty, OptionalU32, specVersion, ())

hv::String ExtensionProperty::toString(hv::String indent) const
{
    const auto* p = of<impl::ExtensionProperty>(*this);
    if (!p) return {};
    return hv::String::format("%s%-5s%-44s specVersion=%s", indent.buf(), impl::optionalText(p->index).buf(),
        p->extensionName.buf(), impl::optionalText(p->specVersion).buf());
}

HV_FIELD(QueueFamily, OptionalU32, index, ())
HV_FIELD(QueueFamily, OptionalBool, supportsGraphics, (setFalse()))
HV_FIELD(QueueFamily, OptionalBool, supportsCompute, (setFalse()))
HV_FIELD(QueueFamily, OptionalBool, supportsTransfer, (setFalse()))
HV_FIELD(QueueFamily, OptionalBool, supportsSparseBinding, (setFalse()))
HV_FIELD(QueueFamily, OptionalBool, supportsProtected, (setFalse()))
HV_FIELD(QueueFamily, bool, supportsComputeAndGraphics, (false))
HV_FIELD(QueueFamily, bool, supportsComputeOnly, (false))
HV_FIELD(QueueFamily, OptionalU32, queueCount, ())
HV_FIELD(QueueFamily, OptionalU32, timestampValidBits, ())

HV_FIELD(PhysicalDevice, OptionalU32, index, ())
HV_FIELD(PhysicalDevice, OptionalU32, apiVersion, ())
HV_FIELD(PhysicalDevice, OptionalU32, driverVersion, ())
HV_FIELD(PhysicalDevice, OptionalU32, vendorID, ())
HV_FIELD(PhysicalDevice, OptionalU32, deviceID, ())
HV_FIELD(PhysicalDevice, hv::Optional<int32_t>, deviceType, ())
HV_FIELD(PhysicalDevice, hv::String, deviceTypeName, ())
HV_FIELD(PhysicalDevice, hv::String, deviceName, ())
HV_FIELD(PhysicalDevice, hv::String, pipelineCacheUUID, ())
HV_FIELD(PhysicalDevice, uint64_t, deviceLocalMemorySize, (0))
HV_FIELD(PhysicalDevice, ExtensionPropertyVector, extensionProperties, ())
HV_FIELD(PhysicalDevice, QueueFamilyVector, queueFamilies, ())
HV_FIELD(PhysicalDevice, QueueFamily, computeAndGraphicsQueue, ())
HV_FIELD(PhysicalDevice, QueueFamily, computeOnlyQueue, ())
HV_FIELD(PhysicalDevice, bool, isOther, (false))
HV_FIELD(PhysicalDevice, bool, isIntegratedGpu, (false))
HV_FIELD(PhysicalDevice, bool, isDiscreteGpu, (false))
HV_FIELD(PhysicalDevice, bool, isVirtualGpu, (false))
HV_FIELD(PhysicalDevice, bool, isCpu, (false))

hv::String PhysicalDevice::description() const
{
    const auto* p = of<impl::PhysicalDevice>(*this);
    return p ? p->description() : hv::String();
}

bool PhysicalDevice::hasExtension(hv::String name) const
{
    const auto* p = of<impl::PhysicalDevice>(*this);
    return p && hasNamedExtension(p->extensionProperties, name);
}

HV_FIELD(DeviceGroup, OptionalU32, index, ())
HV_FIELD(DeviceGroup, OptionalBool, subsetAllocation, ())
HV_FIELD(DeviceGroup, PhysicalDeviceVector, physicalDevices, ())
HV_FIELD(DeviceGroup, PhysicalDevice, bestDevice, ())

HV_FIELD(VulkanInfo, hv::StringVector, errors, ())
HV_FIELD(VulkanInfo, DeviceGroupVector, deviceGroups, ())
HV_FIELD(VulkanInfo, ExtensionPropertyVector, extensionProperties, ())
HV_FIELD(VulkanInfo, LayerPropertyVector, layerProperties, ())

#undef HV_FIELD

bool VulkanInfo::hasExtension(hv::String name) const
{
    const auto* p = of<impl::VulkanInfo>(*this);
    return p && hasNamedExtension(p->extensionProperties, name);
}

} // namespace hv::didod_sdk
