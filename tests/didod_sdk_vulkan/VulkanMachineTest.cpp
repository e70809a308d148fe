// The device information of the machine ctest runs on: lavapipe alone, or a loader without a
// driver; a loader that does not open and a 1.0-only loader through the enumeration's seams.
#include <gtest/gtest.h>

#include "didod_sdk/vulkan/VulkanGather.h"
#include "didod_sdk/vulkan/VulkanInfo.h"
#include "didod_sdk/vulkan/VulkanLoader.h"
#include "tests/didod_sdk_vulkan/VulkanTestSupport.h"

using namespace hv::didod_sdk;

namespace {

const char* const emptyReport
    = "  layer properties:\n\n\n  global extension properties:\n\n\n  device groups:\n";

std::string machineState()
{
    const std::string state = hv::test::vulkanMachineState();
    EXPECT_TRUE(state == "lavapipe" || state == "nodriver")
        << "DIDOD_VULKAN_TEST_STATE is not set: run through ctest";
    return state;
}

bool startsWith(const hv::String& text, const char* prefix)
{
    return strncmp(text.buf(), prefix, strlen(prefix)) == 0;
}

bool contains(const hv::String& text, const char* part) { return strstr(text.buf(), part) != nullptr; }

} // namespace

TEST(VulkanMachine, GathersTheMachineOfItsState)
{
    const std::string state = machineState();
    const VulkanInfo info;
    if (state == "lavapipe") {
        EXPECT_TRUE(info.errors().empty()) << info.errors().join("\n").buf();
        ASSERT_EQ(info.deviceGroups().size(), 1u);
        const DeviceGroup group = info.deviceGroups()[0];
        EXPECT_EQ(group.index().value(), 0u);
        ASSERT_EQ(group.physicalDevices().size(), 1u);
        const PhysicalDevice device = group.physicalDevices()[0];
        EXPECT_STREQ(device.deviceTypeName().buf(), "VK_PHYSICAL_DEVICE_TYPE_CPU");
        EXPECT_TRUE(device.isCpu());
        EXPECT_EQ(device.score(), 0u);
        EXPECT_EQ(group.score(), 0u);
        EXPECT_TRUE(group.bestDevice().isNullHandle());
        ASSERT_EQ(device.queueFamilies().size(), 1u);
        const QueueFamily family = device.queueFamilies()[0];
        EXPECT_TRUE(family.supportsGraphics().value());
        EXPECT_TRUE(family.supportsCompute().value());
        EXPECT_TRUE(family.supportsTransfer().value());
        EXPECT_EQ(family.queueCount().value(), 1u);
        EXPECT_EQ(device.computeAndGraphicsQueue(), family);
        EXPECT_TRUE(device.computeOnlyQueue().isNullHandle());
        EXPECT_TRUE(info.bestDeviceGroup().isNullHandle());
        EXPECT_FALSE(info.hasSuitableGpu());
        EXPECT_GT(device.deviceLocalMemorySize(), 0u);
        EXPECT_TRUE(contains(info.gpuInfo(), "llvmpipe")) << info.gpuInfo().buf();
        EXPECT_EQ(info.gpuInfo(), device.description());
        EXPECT_FALSE(info.extensionProperties().empty());
        EXPECT_TRUE(contains(info.report("  "), "      device 0 (score 0)\n"));
    } else {
        ASSERT_EQ(info.errors().size(), 1u);
        EXPECT_TRUE(startsWith(info.errors()[0], "vk::SystemError: ")) << info.errors()[0].buf();
        EXPECT_TRUE(contains(info.errors()[0], "vkCreateInstance")) << info.errors()[0].buf();
        EXPECT_TRUE(info.deviceGroups().empty());
        EXPECT_TRUE(info.extensionProperties().empty());
        EXPECT_TRUE(info.layerProperties().empty());
        EXPECT_FALSE(info.hasSuitableGpu());
        EXPECT_TRUE(info.gpuInfo().isEmpty());
        EXPECT_STREQ(info.report("  ").buf(), emptyReport);
    }
}

TEST(VulkanMachine, TwoDescriptionsHoldTwoInstances)
{
    const std::string state = machineState();
    const VulkanInfo first;
    const VulkanInfo second;
    const auto* a = static_cast<const impl::VulkanInfo*>(first.impl());
    const auto* b = static_cast<const impl::VulkanInfo*>(second.impl());
    ASSERT_TRUE(a->context && b->context);
    EXPECT_EQ(a->instance != nullptr, state == "lavapipe");
    if (a->instance && b->instance) {
        EXPECT_NE(
            static_cast<VkInstance>(*a->instance->instance), static_cast<VkInstance>(*b->instance->instance));
    }
    EXPECT_EQ(first.deviceGroups().size(), second.deviceGroups().size());
}

TEST(VulkanMachine, LoaderThatDoesNotOpen)
{
    impl::GatherSeams seams;
    seams.openContext = []() -> std::unique_ptr<vk::raii::Context> {
        vk::DynamicLoader missing("libdidod-missing-vulkan-loader.so.1");
        return nullptr;
    };
    const VulkanInfo info(new impl::VulkanInfo(seams));
    ASSERT_EQ(info.errors().size(), 1u);
    EXPECT_STREQ(info.errors()[0].buf(), "std::exception: Failed to load vulkan library!");
    const auto* p = static_cast<const impl::VulkanInfo*>(info.impl());
    EXPECT_FALSE(p->context);
    EXPECT_FALSE(p->instance);
    EXPECT_TRUE(info.deviceGroups().empty());
    EXPECT_STREQ(info.report("  ").buf(), emptyReport);
}

// The instance asks for Vulkan 1.1 only when the loader offers it; on a 1.0 loader the
// 1.1 command is never called and its absence is recorded.
TEST(VulkanMachine, LoaderOfVulkanOneZero)
{
    const std::string state = machineState();
    impl::GatherSeams seams;
    seams.instanceVersion = [](const vk::raii::Context&) -> uint32_t { return VK_API_VERSION_1_0; };
    const VulkanInfo info(new impl::VulkanInfo(seams));
    ASSERT_EQ(info.errors().size(), 1u);
    const char* operation
        = state == "lavapipe" ? "vk::Instance::enumeratePhysicalDeviceGroups" : "vkCreateInstance";
    EXPECT_TRUE(contains(info.errors()[0], operation)) << info.errors()[0].buf();
    EXPECT_TRUE(info.deviceGroups().empty());
    EXPECT_EQ(static_cast<const impl::VulkanInfo*>(info.impl())->instance != nullptr, state == "lavapipe");
}

TEST(VulkanMachine, LoaderReportsItsInstanceVersion)
{
    const vk::raii::Context context;
    EXPECT_GE(impl::loaderInstanceVersion(context), VK_API_VERSION_1_1);
}

// ---- Process-wide loader access ------------------------------------------------------------

TEST(VulkanLoaderAccess, ProcessLoaderOpensAndFillsTheTable)
{
    EXPECT_STREQ(vulkanLibraryName.buf(), "vulkan-1.so");
    ASSERT_TRUE(loadVulkanLibrary(true)) << vulkanLoadErrors().join(" ").buf();
    EXPECT_TRUE(loadVulkanLibrary(false));
    EXPECT_TRUE(vulkanLoadErrors().empty());
    EXPECT_NE(vulkanLibraryHandle(), nullptr);
    EXPECT_NE(VULKAN_HPP_DEFAULT_DISPATCHER.vkCreateInstance, nullptr);
    EXPECT_NE(VULKAN_HPP_DEFAULT_DISPATCHER.vkEnumerateInstanceVersion, nullptr);
}

TEST(VulkanLoaderAccess, FailedAttemptsKeepOnlyTheLastMessage)
{
    impl::VulkanLoader loader("libdidod-missing-a.so", "libdidod-missing-b.so", false);
    EXPECT_FALSE(loader.load(false));
    EXPECT_TRUE(loader.errors().empty());
    EXPECT_FALSE(loader.load(true));
    EXPECT_FALSE(loader.load(true));
    const hv::StringVector errors = loader.errors();
    ASSERT_EQ(errors.size(), 1u);
    // The first name, with the system's text of the last attempt.
    EXPECT_TRUE(startsWith(errors[0], "Failed to load libdidod-missing-a.so: ")) << errors[0].buf();
    EXPECT_TRUE(contains(errors[0], "libdidod-missing-b.so")) << errors[0].buf();
    EXPECT_EQ(loader.handle(), nullptr);
}

TEST(VulkanLoaderAccess, FallbackNameOpensWhenTheFirstDoesNot)
{
    impl::VulkanLoader loader("libdidod-missing-a.so", "libvulkan.so.1", false);
    EXPECT_TRUE(loader.load(true));
    EXPECT_TRUE(loader.load(false));
    EXPECT_TRUE(loader.errors().empty());
    EXPECT_NE(loader.handle(), nullptr);
}

TEST(VulkanLoaderAccess, LoaderBesideTheExecutableIsFoundThroughTheRunPath)
{
    // The build links "lib/libdidod-test-vulkan.so" beside this executable to the loader.
    impl::VulkanLoader loader("libdidod-test-vulkan.so", "", false);
    EXPECT_TRUE(loader.load(true)) << loader.errors().join(" ").buf();
}

TEST(VulkanLoaderAccess, GuiExtensionList)
{
    const struct {
        std::vector<const char*> names;
        bool ok;
        const char* error;
        unsigned long kept;
    } cases[] = {
        {{"VK_KHR_surface", "VK_KHR_xcb_surface"}, true, "", 2},
        {{"vk_khr_SURFACE"}, true, "", 1},
        {{nullptr, "", "VK_KHR_xlib_surface"}, false, "Failed to find required VK_KHR_surface extension.", 1},
        {{}, false, "Failed to get required Vulkan instance extensions.", 0},
    };
    for (const auto& c : cases) {
        hv::StringVector list;
        hv::String error;
        EXPECT_EQ(impl::collectGuiExtensions(c.names.empty() ? nullptr : c.names.data(),
                      static_cast<uint32_t>(c.names.size()), list, error),
            c.ok);
        EXPECT_STREQ(error.buf(), c.error);
        EXPECT_EQ(list.size(), c.kept);
    }
}
