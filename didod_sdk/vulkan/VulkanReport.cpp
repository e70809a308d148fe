// The device report: every list in stored order, each group, device and queue family with
// the score the selection uses.
#include "hv_core/text/StringIO.h"
#include "didod_sdk/vulkan/VulkanRecords.h"

namespace hv::didod_sdk {

namespace {

using impl::optionalText;

const char* boolText(bool value) { return value ? "true" : "false"; }

hv::String indexText(const QueueFamily& family) { return optionalText(family.index()); }

void line(hv::StringIO& out, const hv::String& text) { out.writeLn(text); }

} // namespace

hv::String QueueFamily::report(hv::String indent) const
{
    const auto* p = static_cast<const impl::QueueFamily*>(impl());
    if (!p) return {};
    const char* q = indent.buf();
    hv::StringIO out;
    line(out, hv::String::format("%sindex %s (score %d)", q, optionalText(p->index).buf(), p->score()));
    out.writeLn("");
    line(out,
        hv::String::format("%s  supportsGraphics:           %s", q, optionalText(p->supportsGraphics).buf()));
    line(out,
        hv::String::format("%s  supportsCompute:            %s", q, optionalText(p->supportsCompute).buf()));
    line(out,
        hv::String::format("%s  supportsTransfer:           %s", q, optionalText(p->supportsTransfer).buf()));
    line(out,
        hv::String::format(
            "%s  supportsSparseBinding:      %s", q, optionalText(p->supportsSparseBinding).buf()));
    line(out,
        hv::String::format(
            "%s  supportsProtected:          %s", q, optionalText(p->supportsProtected).buf()));
    line(out,
        hv::String::format("%s  supportsComputeAndGraphics: %s", q, boolText(p->supportsComputeAndGraphics)));
    line(out, hv::String::format("%s  supportsComputeOnly:        %s", q, boolText(p->supportsComputeOnly)));
    line(out, hv::String::format("%s  queueCount:                 %s", q, optionalText(p->queueCount).buf()));
    line(out,
        hv::String::format(
            "%s  timestampValidBits:         %s", q, optionalText(p->timestampValidBits).buf()));
    return hv::String(out.buf());
}

hv::String PhysicalDevice::report(hv::String indent) const
{
    const auto* p = static_cast<const impl::PhysicalDevice*>(impl());
    if (!p) return {};
    const char* d = indent.buf();
    const int gib = static_cast<int>(p->deviceLocalMemorySize >> 30);
    hv::StringIO out;
    line(out, hv::String::format("%sdevice %s (score %d)", d, optionalText(p->index).buf(), p->score()));
    out.writeLn("");
    line(out, hv::String::format("%s  apiVersion:                 %s", d, optionalText(p->apiVersion).buf()));
    line(out,
        hv::String::format("%s  driverVersion:              %s", d, optionalText(p->driverVersion).buf()));
    line(out, hv::String::format("%s  vendorID:                   %s", d, optionalText(p->vendorID).buf()));
    line(out, hv::String::format("%s  deviceID:                   %s", d, optionalText(p->deviceID).buf()));
    line(out, hv::String::format("%s  deviceType:                 %s", d, p->deviceTypeName.buf()));
    line(out, hv::String::format("%s  deviceName:                 %s", d, p->deviceName.buf()));
    line(out, hv::String::format("%s  description:                %s", d, p->description().buf()));
    line(out, hv::String::format("%s  pipelineCacheUUID:          %s", d, p->pipelineCacheUUID.buf()));
    line(out,
        hv::String::format("%s  deviceLocalMemorySize:      %d GB (%llu)", d, gib,
            static_cast<unsigned long long>(p->deviceLocalMemorySize)));
    line(out,
        hv::String::format(
            "%s  computeAndGraphicsQueue:    %s", d, indexText(p->computeAndGraphicsQueue).buf()));
    line(out,
        hv::String::format("%s  computeOnlyQueue:           %s", d, indexText(p->computeOnlyQueue).buf()));
    out.writeLn("");
    line(out,
        hv::String::format(
            "%s  %d extension properties:", d, static_cast<int>(p->extensionProperties.size())));
    out.writeLn("");
    const hv::String inner = indent + "    ";
    for (const ExtensionProperty& e : p->extensionProperties) line(out, e.toString(inner));
    out.writeLn("");
    line(out, hv::String::format("%s  %d queue families:", d, static_cast<int>(p->queueFamilies.size())));
    out.writeLn("");
    for (const QueueFamily& f : p->queueFamilies) line(out, f.report(inner));
    return hv::String(out.buf());
}

hv::String DeviceGroup::report(hv::String indent) const
{
    const auto* p = static_cast<const impl::DeviceGroup*>(impl());
    if (!p) return {};
    hv::StringIO out;
    line(out,
        hv::String::format("%sgroup %s (score %d)", indent.buf(), optionalText(p->index).buf(), p->score()));
    const hv::String inner = indent + "  ";
    for (const PhysicalDevice& device : p->physicalDevices) {
        out.writeLn("");
        out << device.report(inner);
    }
    return hv::String(out.buf());
}

hv::String VulkanInfo::report(hv::String indent) const
{
    const auto* p = static_cast<const impl::VulkanInfo*>(impl());
    if (!p) return {};
    const hv::String inner = indent + "  ";
    hv::StringIO out;
    line(out, indent + "layer properties:");
    out.writeLn("");
    for (const LayerProperty& layer : p->layerProperties) line(out, layer.toString(inner));
    out.writeLn("");
    line(out, indent + "global extension properties:");
    out.writeLn("");
    for (const ExtensionProperty& e : p->extensionProperties) line(out, e.toString(inner));
    out.writeLn("");
    line(out, indent + "device groups:");
    for (const DeviceGroup& group : p->deviceGroups) {
        out.writeLn("");
        line(out, group.report(inner));
    }
    return hv::String(out.buf());
}

} // namespace hv::didod_sdk
