// Scores and the choice of the best group and device over a table of made-up machines.
#include <gtest/gtest.h>

#include "tests/didod_sdk_vulkan/FakeMachine.h"

using namespace hv::didod_sdk;
using namespace hv::test;

namespace {

FakeDevice discrete(const char* name, uint64_t memory, std::vector<FakeFamily> families)
{
    FakeDevice d;
    d.name = name;
    d.localHeaps = {memory};
    d.families = std::move(families);
    return d;
}

FakeDevice integrated(const char* name, uint64_t memory)
{
    FakeDevice d = discrete(name, memory, {{graphicsCompute, 1}});
    d.type = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    return d;
}

} // namespace

TEST(VulkanScore, MachineTable)
{
    const std::vector<FakeFamily> both = {{graphicsCompute, 16}, {computeOnly, 8}};
    const uint64_t almost24 = uint64_t(23.9 * double(GiB));
    const struct {
        const char* what;
        std::vector<std::vector<FakeDevice>> groups;
        uint32_t bestScore; // of the best group's best device; 0 for none
        int bestGroup;      // -1 for none
        bool suitable;
        bool computeOnlyQueue;
        const char* gpuInfo;
    } machines[] = {
        {"only an integrated GPU", {{integrated("iGPU", 2 * GiB)}}, 0, -1, false, false, "iGPU 2GB"},
        {"discrete 24 GiB, 16 + 8 queues", {{discrete("dGPU", 24 * GiB, both)}}, 4416, 0, true, true,
            "dGPU 24GB"},
        {"discrete 23.9 GiB", {{discrete("dGPU", almost24, both)}}, 4232, 0, true, true, "dGPU 23GB"},
        {"discrete 512 MiB", {{discrete("small", 512 * MiB, both)}}, 0, -1, false, false, "small 0GB"},
        {"compute-only families", {{discrete("compute", 4 * GiB, {{computeOnly, 4}})}}, (160 + 4) * 4, 0,
            false, true, "compute 4GB"},
        {"two equal groups", {{discrete("twin", 8 * GiB, both)}, {discrete("twin", 8 * GiB, both)}}, 184 * 8,
            0, true, true, "twin 8GB, twin 8GB"},
        {"a group of 0 devices", {{}}, 0, -1, false, false, ""},
        {"discrete and integrated in two groups",
            {{integrated("iGPU", 2 * GiB)}, {discrete("dGPU", 24 * GiB, both)}}, 4416, 1, true, true,
            "dGPU 24GB, iGPU 2GB"},
    };
    for (const auto& m : machines) {
        SCOPED_TRACE(m.what);
        const VulkanInfo info = makeMachine(m.groups);
        const DeviceGroup best = info.bestDeviceGroup();
        if (m.bestGroup < 0) {
            EXPECT_TRUE(best.isNullHandle());
        } else {
            EXPECT_EQ(best, info.deviceGroups()[m.bestGroup]);
            EXPECT_EQ(best.bestDevice().score(), m.bestScore);
            EXPECT_EQ(best.score(), m.bestScore * static_cast<uint32_t>(m.groups[m.bestGroup].size()));
        }
        EXPECT_EQ(info.bestDeviceGroup(), best); // recomputed, same group
        EXPECT_EQ(info.hasSuitableGpu(), m.suitable);
        EXPECT_EQ(info.hasComputeOnlyQueue(), m.computeOnlyQueue);
        EXPECT_STREQ(info.gpuInfo().buf(), m.gpuInfo);
    }
}

TEST(VulkanScore, GroupOfNoDevicesAndEqualDevicesInOneGroup)
{
    const std::vector<FakeFamily> both = {{graphicsCompute, 2}};
    const VulkanInfo info = makeMachine({{}, {discrete("a", 4 * GiB, both), discrete("b", 4 * GiB, both)}});
    const DeviceGroup empty = info.deviceGroups()[0];
    EXPECT_TRUE(empty.physicalDevices().empty());
    EXPECT_TRUE(empty.bestDevice().isNullHandle());
    EXPECT_EQ(empty.score(), 0u);
    EXPECT_EQ(empty.index().value(), 0u);

    // Of two equal devices the first is chosen; each group's devices count from 0.
    const DeviceGroup pair = info.deviceGroups()[1];
    EXPECT_EQ(pair.index().value(), 1u);
    EXPECT_EQ(pair.bestDevice(), pair.physicalDevices()[0]);
    EXPECT_EQ(pair.physicalDevices()[1].index().value(), 1u);
    EXPECT_EQ(pair.score(), 2 * 162u * 4);
    EXPECT_STREQ(info.gpuInfo().buf(), "a 4GB, b 4GB");
}

TEST(VulkanScore, ScoresWrapInThirtyTwoBits)
{
    // (160 + 1) x 2^27 GiB does not fit in 32 bits.
    FakeDevice huge = discrete("huge", uint64_t(1) << 57, {{graphicsCompute, 1}});
    const PhysicalDevice d = makeDevice(0, huge);
    EXPECT_EQ(d.score(), static_cast<uint32_t>(161u * (1u << 27)));
}
