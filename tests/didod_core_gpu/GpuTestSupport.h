#pragma once
// What the GPU tests share: lavapipe opened through the context's internal opening, and small
// host-visible buffers to feed and read the programs.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/didod_sdk_vulkan/VulkanTestSupport.h"
#include "didod/core/gpu/GpuBuffer.h"
#include "didod/core/gpu/VulkanContext.h"

namespace hv::test {

// Opens lavapipe (group 0, device 0, family 0). Under the no-driver run the opening must fail
// and the caller checks that instead: true only when the context is ready.
inline bool openLavapipe(hv::didod::VulkanContext& context)
{
    const std::string state = vulkanMachineState();
    EXPECT_TRUE(state == "lavapipe" || state == "nodriver")
        << "DIDOD_VULKAN_TEST_STATE is not set: run through ctest";
    const bool opened = context.open(0, 0, 0, {});
    EXPECT_EQ(opened, state == "lavapipe");
    if (!opened) {
        EXPECT_EQ(context.device.logicalDevice, VK_NULL_HANDLE);
    }
    return opened && context.device.commandBuffer != VK_NULL_HANDLE;
}

// A host-visible, coherent storage buffer, mapped for its life.
struct HostStorage {
    HostStorage(hv::didod::VulkanContext& context, size_t bytes, const void* data = nullptr)
        : context(context)
    {
        context.device.createBuffer(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT
                | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, buffer, bytes, data);
        EXPECT_EQ(buffer.map(context.device.logicalDevice), VK_SUCCESS);
    }
    ~HostStorage()
    {
        buffer.unmap(context.device.logicalDevice);
        buffer.destroy(context.device.logicalDevice);
    }
    template <class T>
    T* as()
    {
        return static_cast<T*>(buffer.mapped);
    }
    hv::didod::VulkanContext& context;
    hv::didod::GpuBuffer buffer;
};

} // namespace hv::test
