#pragma once
// The solver's GPU compute component: its Vulkan compute context and its OpenCL probe, and the
// start-up messages of both (one place for them).
#include "didod/core/gpu/VulkanContext.h"
#include "didod/core/gpu/opencl/OpenClProbe.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// Empties error and initialises the context between "Initializing Vulkan." and "Vulkan initialized
// correctly" or "Error initializing vulkan!" in the developer log; its result.
bool initVulkanCompute(VulkanContext& vulkan, hv::String& error);

struct GpuCompute {
    VulkanContext vulkan;
    OpenClProbe openCl;

    // initVulkanCompute on this component's context.
    bool initVulkanCompute(hv::String& error) { return hv::didod::initVulkanCompute(vulkan, error); }
    // Initialises the OpenCL probe with argument as its error text and, when that succeeds,
    // writes the probe's report to the developer log as one line; the probe's result.
    bool reportOpenClDevices(hv::String& argument);
};

} // namespace hv::didod
