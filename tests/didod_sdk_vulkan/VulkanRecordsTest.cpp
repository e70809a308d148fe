// Device records built from Vulkan structures, empty handles, and the two-call enumeration.
#include <gtest/gtest.h>

#include <vulkan/vulkan.hpp>

#include "tests/didod_sdk_vulkan/FakeMachine.h"

using namespace hv::didod_sdk;
using namespace hv::test;

TEST(VulkanRecords, EmptyHandlesAnswerTheirEmptyValues)
{
    const QueueFamily family;
    EXPECT_FALSE(family.index().isSet());
    EXPECT_FALSE(family.queueCount().isSet());
    EXPECT_FALSE(family.timestampValidBits().isSet());
    for (const hv::Optional<bool>& flag : {family.supportsGraphics(), family.supportsCompute(),
             family.supportsTransfer(), family.supportsSparseBinding(), family.supportsProtected()}) {
        ASSERT_TRUE(flag.isSet());
        EXPECT_FALSE(flag.value());
    }
    EXPECT_EQ(family.score(), 0u);

    const DeviceGroup group;
    EXPECT_FALSE(group.index().isSet());
    EXPECT_FALSE(group.subsetAllocation().isSet());
    EXPECT_TRUE(group.bestDevice().isNullHandle());
    EXPECT_TRUE(group.physicalDevices().empty());
    EXPECT_EQ(group.score(), 0u);

    const PhysicalDevice device;
    EXPECT_TRUE(device.description().isEmpty());
    EXPECT_EQ(device.deviceLocalMemorySize(), 0u);
    EXPECT_FALSE(device.hasExtension("VK_KHR_swapchain"));
    EXPECT_TRUE(device.queueFamilies().empty());

    const VulkanInfo info(nullptr);
    EXPECT_TRUE(info.errors().empty());
    EXPECT_TRUE(info.bestDeviceGroup().isNullHandle());
    EXPECT_FALSE(info.hasSuitableGpu());
    EXPECT_TRUE(info.gpuInfo().isEmpty());
    EXPECT_FALSE(info.hasExtension("VK_KHR_surface"));
}

TEST(VulkanRecords, DeviceFromItsStructures)
{
    FakeDevice fake;
    fake.name = "Made-up GPU";
    fake.localHeaps = {8 * GiB, 256 * MiB};
    fake.hostHeaps = {32 * GiB};
    fake.families = {{VK_QUEUE_TRANSFER_BIT, 2}, {graphicsCompute | VK_QUEUE_SPARSE_BINDING_BIT, 1},
        {computeOnly, 8}, {computeOnly, 8}};
    fake.extensions = {{"VK_KHR_swapchain", 70}, {"VK_EXT_shader_atomic_float", 1}};
    const PhysicalDevice device = makeDevice(3, fake);

    EXPECT_EQ(device.index().value(), 3u);
    EXPECT_EQ(device.deviceLocalMemorySize(), 8858370048u);
    EXPECT_STREQ(device.description().buf(), "Made-up GPU 8GB");
    EXPECT_STREQ(device.deviceTypeName().buf(), "VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU");
    EXPECT_TRUE(device.isDiscreteGpu());
    EXPECT_FALSE(device.isCpu() || device.isOther() || device.isIntegratedGpu() || device.isVirtualGpu());
    EXPECT_STREQ(device.pipelineCacheUUID().buf(), "00112233445566778899aabbccddeeff");
    EXPECT_TRUE(device.hasExtension("vk_ext_SHADER_atomic_float"));
    EXPECT_FALSE(device.hasExtension("VK_KHR_surface"));

    // The chosen families are the very records of the list; of two equal compute-only
    // families the first one wins.
    const QueueFamilyVector families = device.queueFamilies();
    ASSERT_EQ(families.size(), 4u);
    EXPECT_EQ(device.computeAndGraphicsQueue(), families[1]);
    EXPECT_EQ(device.computeOnlyQueue(), families[2]);
    EXPECT_TRUE(families[1].supportsSparseBinding().value());
    EXPECT_TRUE(families[1].supportsComputeAndGraphics());
    EXPECT_FALSE(families[1].supportsComputeOnly());
    EXPECT_TRUE(families[2].supportsComputeOnly());
    EXPECT_EQ(families[0].score(), 0u);
    EXPECT_EQ(families[2].score(), 8u);
}

TEST(VulkanRecords, FamiliesWithoutQueuesAreNeverChosen)
{
    FakeDevice fake;
    fake.families = {{graphicsCompute, 0}, {computeOnly, 0}};
    const PhysicalDevice device = makeDevice(0, fake);
    EXPECT_TRUE(device.computeAndGraphicsQueue().isNullHandle());
    EXPECT_TRUE(device.computeOnlyQueue().isNullHandle());
}

TEST(VulkanRecords, TypeNamesAndFlags)
{
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "VK_PHYSICAL_DEVICE_TYPE_OTHER"}, {1, "VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU"},
        {2, "VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU"}, {3, "VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU"},
        {4, "VK_PHYSICAL_DEVICE_TYPE_CPU"}, {7, "unknown type"}};
    for (const auto& c : cases) {
        FakeDevice fake;
        fake.type = static_cast<VkPhysicalDeviceType>(c.type);
        const PhysicalDevice d = makeDevice(0, fake);
        EXPECT_STREQ(d.deviceTypeName().buf(), c.name);
        EXPECT_EQ(d.deviceType().value(), c.type);
        const bool flags[]
            = {d.isOther(), d.isIntegratedGpu(), d.isDiscreteGpu(), d.isVirtualGpu(), d.isCpu()};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(flags[i], i == c.type) << c.type;
    }
}

TEST(VulkanRecords, DescriptionsAndNames)
{
    FakeDevice fake;
    fake.name = "";
    fake.localHeaps = {8 * GiB};
    EXPECT_STREQ(makeDevice(0, fake).description().buf(), "No suitable GPU found.");
    fake.name = "G";
    fake.localHeaps = {GiB - 1};
    EXPECT_STREQ(makeDevice(0, fake).description().buf(), "G 0GB");

    // A name that fills its whole field without a terminating zero keeps 255 characters.
    VkExtensionProperties full;
    memset(full.extensionName, 'x', sizeof full.extensionName);
    full.specVersion = 1;
    const ExtensionProperty e(impl::makeExtensionProperty(11, full));
    EXPECT_EQ(e.extensionName().len(), 255u);
    EXPECT_EQ(e.toString("").len(), 5 + 255 + strlen(" specVersion=1"));
    EXPECT_STREQ(
        e.toString(">").buf(), (std::string(">11   ") + std::string(255, 'x') + " specVersion=1").c_str());
}

TEST(VulkanRecords, DeviceOutlivesItsDescription)
{
    FakeDevice fake;
    fake.name = "Kept";
    fake.localHeaps = {2 * GiB};
    fake.families = {{graphicsCompute, 1}};
    PhysicalDevice kept;
    {
        VulkanInfo info = makeMachine({{fake}});
        kept = info.deviceGroups()[0].physicalDevices()[0];
    }
    EXPECT_STREQ(kept.description().buf(), "Kept 2GB");
    EXPECT_EQ(kept.queueFamilies().size(), 1u);
    EXPECT_EQ(kept.computeAndGraphicsQueue().queueCount().value(), 1u);
}

TEST(VulkanRecords, VectorsAnswerAllBitsForAnAbsentRecord)
{
    const QueueFamilyVector families {QueueFamily(impl::makeQueueFamily(0, {}))};
    EXPECT_EQ(static_cast<unsigned long>(families.find(QueueFamily(impl::makeQueueFamily(0, {})))), ~0ul);
    EXPECT_EQ(families.find(families[0]), 0);
}

TEST(VulkanRecords, TwoCallEnumerationStartsAgainAfterIncomplete)
{
    // The first fill reports VK_INCOMPLETE (a device appeared meanwhile); the second round
    // sees three items.
    int calls = 0;
    uint32_t available = 2;
    auto fake = [&](uint32_t* count, int* items) {
        ++calls;
        if (!items) {
            *count = available;
            return VK_SUCCESS;
        }
        const uint32_t n = std::min(*count, available + (calls == 2 ? 1 : 0));
        for (uint32_t i = 0; i < n; ++i) items[i] = int(i) + 10;
        *count = n;
        if (calls == 2) {
            available = 3;
            return VK_INCOMPLETE;
        }
        return VK_SUCCESS;
    };
    const std::vector<int> items = impl::enumerateTwoCall<int>(fake, "op");
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(items, (std::vector<int> {10, 11, 12}));

    auto none = [](uint32_t* count, int*) {
        *count = 0;
        return VK_SUCCESS;
    };
    EXPECT_TRUE(impl::enumerateTwoCall<int>(none, "op").empty());

    auto failing = [](uint32_t*, int*) { return VK_ERROR_OUT_OF_HOST_MEMORY; };
    try {
        impl::enumerateTwoCall<int>(failing, "vk::enumerateInstanceLayerProperties");
        FAIL() << "no error raised";
    } catch (const vk::SystemError& e) {
        EXPECT_NE(std::string(e.what()).find("vk::enumerateInstanceLayerProperties"), std::string::npos);
    }
}
