// Start-up of the solver's GPU compute component.
#include "didod/core/gpu/GpuCompute.h"

#include "didod/core/devlog/DevLog.h"

namespace hv::didod {

bool initVulkanCompute(VulkanContext& vulkan, hv::String& error)
{
    error = "";
    logInfoDev("Initializing Vulkan.");
    const bool ready = vulkan.init();
    logInfoDev(ready ? "Vulkan initialized correctly" : "Error initializing vulkan!");
    return ready;
}

bool GpuCompute::reportOpenClDevices(hv::String& argument)
{
    if (!openCl.init(argument)) return false;
    hv::String text;
    openCl.report(text);
    logInfoDev("%s", text.buf());
    return true;
}

} // namespace hv::didod
