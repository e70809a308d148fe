// The device report of made-up machines against texts written out in full, every blank included.
#include <gtest/gtest.h>

#include "tests/didod_sdk_vulkan/FakeMachine.h"

using namespace hv::didod_sdk;
using namespace hv::test;

namespace {

VkLayerProperties layer(const char* name, uint32_t spec, uint32_t version)
{
    VkLayerProperties p {};
    snprintf(p.layerName, sizeof p.layerName, "%s", name);
    p.specVersion = spec;
    p.implementationVersion = version;
    return p;
}

} // namespace

TEST(VulkanReport, DiscreteMachineWithLayersAndExtensions)
{
    FakeDevice gpu;
    gpu.name = "Test GPU";
    gpu.localHeaps = {24 * GiB};
    gpu.families = {{graphicsCompute, 16}, {computeOnly, 8}};
    gpu.extensions = {{"VK_KHR_swapchain", 70}};
    gpu.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);
    gpu.driverVersion = 7;
    gpu.vendorID = 4318;
    gpu.deviceID = 8196;
    VulkanInfo info = makeMachine({{gpu}});
    auto* p = static_cast<impl::VulkanInfo*>(info.impl());
    p->layerProperties.push_back(
        LayerProperty(impl::makeLayerProperty(0, layer("VK_LAYER_TEST_one", 4206830, 1))));
    p->layerProperties.push_back(LayerProperty(impl::makeLayerProperty(
        1, layer("VK_LAYER_TEST_a_very_long_layer_name_of_fifty_chars", 4206592, 2))));
    p->extensionProperties.push_back(
        ExtensionProperty(impl::makeExtensionProperty(0, extension("VK_KHR_surface", 25))));

    const char* expected = "  layer properties:\n"
                           "\n"
                           "    0    VK_LAYER_TEST_one                            specVersion=4206830 "
                           "implementationVersion=1\n"
                           "    1    VK_LAYER_TEST_a_very_long_layer_name_of_fifty_chars specVersion=4206592 "
                           "implementationVersion=2\n"
                           "\n"
                           "  global extension properties:\n"
                           "\n"
                           "    0    VK_KHR_surface                               specVersion=25\n"
                           "\n"
                           "  device groups:\n"
                           "\n"
                           "    group 0 (score 4416)\n"
                           "\n"
                           "      device 0 (score 4416)\n"
                           "\n"
                           "        apiVersion:                 4206592\n"
                           "        driverVersion:              7\n"
                           "        vendorID:                   4318\n"
                           "        deviceID:                   8196\n"
                           "        deviceType:                 VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU\n"
                           "        deviceName:                 Test GPU\n"
                           "        description:                Test GPU 24GB\n"
                           "        pipelineCacheUUID:          00112233445566778899aabbccddeeff\n"
                           "        deviceLocalMemorySize:      24 GB (25769803776)\n"
                           "        computeAndGraphicsQueue:    0\n"
                           "        computeOnlyQueue:           1\n"
                           "\n"
                           "        1 extension properties:\n"
                           "\n"
                           "          0    VK_KHR_swapchain                             specVersion=70\n"
                           "\n"
                           "        2 queue families:\n"
                           "\n"
                           "          index 0 (score 16)\n"
                           "\n"
                           "            supportsGraphics:           true\n"
                           "            supportsCompute:            true\n"
                           "            supportsTransfer:           true\n"
                           "            supportsSparseBinding:      false\n"
                           "            supportsProtected:          false\n"
                           "            supportsComputeAndGraphics: true\n"
                           "            supportsComputeOnly:        false\n"
                           "            queueCount:                 16\n"
                           "            timestampValidBits:         64\n"
                           "\n"
                           "          index 1 (score 8)\n"
                           "\n"
                           "            supportsGraphics:           false\n"
                           "            supportsCompute:            true\n"
                           "            supportsTransfer:           true\n"
                           "            supportsSparseBinding:      false\n"
                           "            supportsProtected:          false\n"
                           "            supportsComputeAndGraphics: false\n"
                           "            supportsComputeOnly:        true\n"
                           "            queueCount:                 8\n"
                           "            timestampValidBits:         64\n"
                           "\n"
                           "\n";
    EXPECT_STREQ(info.report("  ").buf(), expected);
}

TEST(VulkanReport, NamelessCpuDeviceWithoutFamiliesAtColumnZero)
{
    FakeDevice cpu;
    cpu.type = VK_PHYSICAL_DEVICE_TYPE_CPU;
    cpu.name = "";
    cpu.localHeaps = {1 * GiB};
    VulkanInfo info = makeMachine({{cpu}});
    const char* expected = "layer properties:\n"
                           "\n"
                           "\n"
                           "global extension properties:\n"
                           "\n"
                           "\n"
                           "device groups:\n"
                           "\n"
                           "  group 0 (score 0)\n"
                           "\n"
                           "    device 0 (score 0)\n"
                           "\n"
                           "      apiVersion:                 0\n"
                           "      driverVersion:              0\n"
                           "      vendorID:                   0\n"
                           "      deviceID:                   0\n"
                           "      deviceType:                 VK_PHYSICAL_DEVICE_TYPE_CPU\n"
                           "      deviceName:                 \n"
                           "      description:                No suitable GPU found.\n"
                           "      pipelineCacheUUID:          00112233445566778899aabbccddeeff\n"
                           "      deviceLocalMemorySize:      1 GB (1073741824)\n"
                           "      computeAndGraphicsQueue:    null\n"
                           "      computeOnlyQueue:           null\n"
                           "\n"
                           "      0 extension properties:\n"
                           "\n"
                           "\n"
                           "      0 queue families:\n"
                           "\n"
                           "\n";
    EXPECT_STREQ(info.report("").buf(), expected);
}

TEST(VulkanReport, EmptyDescriptionAndEmptyHandles)
{
    VulkanInfo empty = makeMachine({});
    EXPECT_STREQ(empty.report("  ").buf(),
        "  layer properties:\n\n\n  global extension properties:\n\n\n  device groups:\n");
    EXPECT_TRUE(VulkanInfo(nullptr).report("  ").isEmpty());
    EXPECT_TRUE(DeviceGroup().report("  ").isEmpty());
    EXPECT_TRUE(PhysicalDevice().report("  ").isEmpty());
    EXPECT_TRUE(QueueFamily().report("  ").isEmpty());
    EXPECT_TRUE(LayerProperty().toString("  ").isEmpty());
    EXPECT_TRUE(ExtensionProperty().toString("  ").isEmpty());
}
