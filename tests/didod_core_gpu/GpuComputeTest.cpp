// The GPU compute component's start-up messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "didod/core/gpu/GpuCompute.h"
#include "didod/core/gpu/opencl/OpenClLoader.h"
#include "hv_core/log/Log.h"
#include "tests/didod_core/LogCapture.h"

using namespace hv::didod;

namespace {

struct LogLines : LogCapture {
    bool has(const std::string& text) { return contains(text); }
};

} // namespace

TEST(GpuCompute, VulkanStartUpMessagesAndResult)
{
    // The developer log is read once per process; this executable turns it on here first.
    setenv("DIDOD_LOG_DEV", "1", 1);
    GpuCompute compute;
    hv::String error("stale");
    LogLines log;
    // lavapipe is no discrete GPU, and without a driver there is nothing: the CPU path.
    EXPECT_FALSE(compute.initVulkanCompute(error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(log.has("Initializing Vulkan."));
    EXPECT_TRUE(log.has("Error initializing vulkan!"));
    EXPECT_FALSE(log.has("Vulkan initialized correctly"));
    EXPECT_EQ(compute.vulkan.instance, VK_NULL_HANDLE);
}

TEST(GpuCompute, OpenClReportGoesToTheDeveloperLogOnlyOnSuccess)
{
    setenv("DIDOD_LOG_DEV", "1", 1);
    GpuCompute compute;
    hv::String message;
    LogLines log;
    EXPECT_FALSE(compute.reportOpenClDevices(message));
    EXPECT_EQ(std::string(message.buf()), "no opencl platforms found.");
    EXPECT_FALSE(log.has("Platforms found"));
}
