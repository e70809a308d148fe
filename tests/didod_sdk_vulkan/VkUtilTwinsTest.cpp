// The owned twins pass Vulkan the very records of their plain twins: both are run on lavapipe
// with the create call replaced by one that keeps what it was given and fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VkUtilDispatch.h"
#include "didod_sdk/vulkan/VulkanOwned.h"
#include "tests/didod_sdk_vulkan/VulkanTestSupport.h"

using namespace hv::vkutil;

namespace {

template <class T>
std::string bytes(const T* items, uint32_t count)
{
    return items ? std::string(reinterpret_cast<const char*>(items), sizeof(T) * count) : std::string("null");
}

// The contents of a record with the pointers it holds followed (the pointers themselves differ).
std::string describe(const VkRenderPassCreateInfo& info)
{
    std::string out = bytes(info.pAttachments, info.attachmentCount);
    for (uint32_t i = 0; i < info.subpassCount; ++i) {
        const VkSubpassDescription& s = info.pSubpasses[i];
        out += bytes(&s.pipelineBindPoint, 1) + bytes(s.pColorAttachments, s.colorAttachmentCount)
            + bytes(s.pDepthStencilAttachment, 1) + bytes(s.pInputAttachments, s.inputAttachmentCount);
    }
    return out + bytes(&info.flags, 1) + bytes(&info.dependencyCount, 1);
}

std::string describe(const VkDeviceCreateInfo& info)
{
    std::string out = bytes(&info.queueCreateInfoCount, 1);
    for (uint32_t i = 0; i < info.queueCreateInfoCount; ++i) {
        const VkDeviceQueueCreateInfo& q = info.pQueueCreateInfos[i];
        out += bytes(&q.queueFamilyIndex, 1) + bytes(q.pQueuePriorities, q.queueCount);
    }
    for (uint32_t i = 0; i < info.enabledExtensionCount; ++i)
        out += std::string(info.ppEnabledExtensionNames[i]) + ";";
    return out + bytes(&info.enabledLayerCount, 1) + bytes(info.pEnabledFeatures, 1);
}

std::string describe(const VkGraphicsPipelineCreateInfo& info)
{
    std::string out;
    for (uint32_t i = 0; i < info.stageCount; ++i)
        out += bytes(&info.pStages[i].stage, 1) + bytes(&info.pStages[i].module, 1) + info.pStages[i].pName;
    const auto& v = *info.pVertexInputState;
    out += bytes(v.pVertexBindingDescriptions, v.vertexBindingDescriptionCount)
        + bytes(v.pVertexAttributeDescriptions, v.vertexAttributeDescriptionCount);
    out += bytes(&info.pInputAssemblyState->topology, 1) + bytes(&info.pViewportState->viewportCount, 1);
    out += bytes(&info.pRasterizationState->polygonMode, 5) + bytes(&info.pRasterizationState->lineWidth, 1);
    out += bytes(&info.pDepthStencilState->depthTestEnable, 1) + bytes(&info.pDepthStencilState->front, 2);
    out += bytes(info.pColorBlendState->pAttachments, info.pColorBlendState->attachmentCount);
    out += bytes(info.pDynamicState->pDynamicStates, info.pDynamicState->dynamicStateCount);
    return out + bytes(&info.layout, 1) + bytes(&info.renderPass, 1);
}

std::string s_captured;

VkResult VKAPI_CALL captureRenderPass(
    VkDevice, const VkRenderPassCreateInfo* info, const VkAllocationCallbacks*, VkRenderPass*)
{
    s_captured = describe(*info);
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

VkResult VKAPI_CALL captureDevice(
    VkPhysicalDevice, const VkDeviceCreateInfo* info, const VkAllocationCallbacks*, VkDevice*)
{
    s_captured = describe(*info);
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

VkResult VKAPI_CALL capturePipeline(VkDevice, VkPipelineCache, uint32_t,
    const VkGraphicsPipelineCreateInfo* info, const VkAllocationCallbacks*, VkPipeline*)
{
    s_captured = describe(*info);
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// Runs call, which must raise a Vulkan error naming operation; answers what was captured.
template <class Call>
std::string captured(Call call, const char* operation)
{
    s_captured.clear();
    try {
        call();
        ADD_FAILURE() << "no error raised";
    } catch (const vk::SystemError& e) {
        EXPECT_NE(std::string(e.what()).find(operation), std::string::npos) << e.what();
    }
    return s_captured;
}

// A plain instance (known to the process-wide table) and an owned one, each with a device.
struct TwoFlavours : testing::Test {
    void SetUp() override
    {
        ASSERT_EQ(hv::test::vulkanMachineState(), "lavapipe");
        instance = createInstance("Didod", "Didod", {}, {}, VK_API_VERSION_1_1);
        uint32_t count = 1;
        detail::table().vkEnumeratePhysicalDevices(instance, &count, &physicalDevice);
        device = hv::vkutil::createDevice(physicalDevice, 0, {});
        ownedInstance = std::make_unique<vk::raii::Instance>(
            owned::createInstance(context, "Didod", "Didod", {}, {}, VK_API_VERSION_1_1));
        ownedPhysicalDevice = owned::firstPhysicalDevice(*ownedInstance);
        ownedDevice = owned::createDevice(*ownedPhysicalDevice, 0, {});
    }
    void TearDown() override
    {
        if (device) detail::table().vkDestroyDevice(device, nullptr);
        if (instance) detail::table().vkDestroyInstance(instance, nullptr);
    }
    vk::DispatchLoaderDynamic& table() { return const_cast<vk::DispatchLoaderDynamic&>(detail::table()); }
    vk::raii::DeviceDispatcher& ownedTable()
    {
        return *const_cast<vk::raii::DeviceDispatcher*>(ownedDevice->getDispatcher());
    }

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    vk::raii::Context context;
    std::unique_ptr<vk::raii::Instance> ownedInstance;
    std::unique_ptr<vk::raii::PhysicalDevice> ownedPhysicalDevice;
    std::unique_ptr<vk::raii::Device> ownedDevice;
};

} // namespace

TEST_F(TwoFlavours, RenderPassRecordsMatch)
{
    for (VkFormat depth : {VK_FORMAT_UNDEFINED, VK_FORMAT_D32_SFLOAT}) {
        const auto savedPlain = table().vkCreateRenderPass;
        const auto savedOwned = ownedTable().vkCreateRenderPass;
        table().vkCreateRenderPass = captureRenderPass;
        ownedTable().vkCreateRenderPass = captureRenderPass;
        const std::string plain = captured(
            [&] {
                createRenderPass(device, VK_FORMAT_B8G8R8A8_UNORM, depth, VK_ATTACHMENT_LOAD_OP_CLEAR,
                    VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
            },
            "vk::Device::createRenderPass");
        const std::string twin = captured(
            [&] {
                owned::createRenderPass(*ownedDevice, VK_FORMAT_B8G8R8A8_UNORM, depth,
                    VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
            },
            "vkCreateRenderPass");
        table().vkCreateRenderPass = savedPlain;
        ownedTable().vkCreateRenderPass = savedOwned;
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(plain, twin);
    }
}

TEST_F(TwoFlavours, DeviceRecordsMatch)
{
    VkPhysicalDeviceFeatures features {};
    auto& ownedInstanceTable
        = *const_cast<vk::raii::InstanceDispatcher*>(ownedPhysicalDevice->getDispatcher());
    const auto savedPlain = table().vkCreateDevice;
    const auto savedOwned = ownedInstanceTable.vkCreateDevice;
    table().vkCreateDevice = captureDevice;
    ownedInstanceTable.vkCreateDevice = captureDevice;
    const std::string plain
        = captured([&] { hv::vkutil::createDevice(physicalDevice, 0, deviceExtensions(), &features); },
            "vk::PhysicalDevice::createDevice");
    const std::string twin
        = captured([&] { owned::createDevice(*ownedPhysicalDevice, 0, deviceExtensions(), &features); },
            "vkCreateDevice");
    table().vkCreateDevice = savedPlain;
    ownedInstanceTable.vkCreateDevice = savedOwned;
    EXPECT_NE(plain.find("VK_KHR_swapchain;"), std::string::npos);
    EXPECT_EQ(plain, twin);
}

TEST_F(TwoFlavours, PipelineRecordsMatch)
{
    const vk::raii::PipelineCache cache(*ownedDevice, vk::PipelineCacheCreateInfo());
    const vk::raii::RenderPass pass = owned::createRenderPass(*ownedDevice, VK_FORMAT_B8G8R8A8_UNORM,
        VK_FORMAT_UNDEFINED, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    const vk::raii::DescriptorSetLayout setLayout = owned::createDescriptorSetLayout(*ownedDevice, {});
    const vk::raii::PipelineLayout layout = owned::createPipelineLayout(*ownedDevice, setLayout);
    const std::vector<VertexAttribute> attributes
        = {{VK_FORMAT_R32G32B32_SFLOAT, 0}, {VK_FORMAT_R32G32_SFLOAT, 12}};
    const auto savedPlain = table().vkCreateGraphicsPipelines;
    const auto savedOwned = ownedTable().vkCreateGraphicsPipelines;
    table().vkCreateGraphicsPipelines = capturePipeline;
    ownedTable().vkCreateGraphicsPipelines = capturePipeline;
    const std::string plain = captured(
        [&] {
            createGraphicsPipeline(device, VK_NULL_HANDLE, {}, {}, 20, attributes, VK_FRONT_FACE_CLOCKWISE,
                true, static_cast<VkPipelineLayout>(*layout), static_cast<VkRenderPass>(*pass));
        },
        "vk::Device::createGraphicsPipeline");
    const std::string twin = captured(
        [&] {
            owned::createGraphicsPipeline(
                *ownedDevice, cache, {}, {}, 20, attributes, VK_FRONT_FACE_CLOCKWISE, true, layout, pass);
        },
        "vkCreateGraphicsPipelines");
    table().vkCreateGraphicsPipelines = savedPlain;
    ownedTable().vkCreateGraphicsPipelines = savedOwned;
    EXPECT_FALSE(plain.empty());
    EXPECT_EQ(plain, twin);
}

TEST_F(TwoFlavours, OwnedObjectsOnLavapipe)
{
    const vk::raii::Image image = owned::createImage(*ownedDevice);
    VkMemoryRequirements requirements {};
    ownedDevice->getDispatcher()->vkGetImageMemoryRequirements(
        static_cast<VkDevice>(**ownedDevice), static_cast<VkImage>(*image), &requirements);
    VkPhysicalDeviceMemoryProperties memory {};
    ownedPhysicalDevice->getDispatcher()->vkGetPhysicalDeviceMemoryProperties(
        static_cast<VkPhysicalDevice>(**ownedPhysicalDevice), &memory);
    const vk::raii::DeviceMemory bound = owned::allocateDeviceMemory(*ownedDevice, memory, requirements, 0);
    EXPECT_NE(static_cast<VkDeviceMemory>(*bound), VK_NULL_HANDLE);
    image.bindMemory(*bound, 0);
    const VkFormat depth = owned::pickDepthFormat(*ownedPhysicalDevice);
    EXPECT_EQ(depth, hv::vkutil::pickDepthFormat(physicalDevice));

    const vk::raii::CommandPool pool = owned::createCommandPool(*ownedDevice, 0);
    const vk::raii::CommandBuffer commands = owned::allocateCommandBuffer(*ownedDevice, pool);
    commands.begin(vk::CommandBufferBeginInfo());
    owned::setImageLayout(commands, static_cast<VkImage>(*image), VK_FORMAT_B8G8R8A8_UNORM,
        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    commands.end();
    const vk::raii::Queue queue(*ownedDevice, 0, 0);
    owned::submitAndWait(*ownedDevice, queue, commands);

    const vk::raii::DescriptorPool descriptors
        = owned::createDescriptorPool(*ownedDevice, {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}});
    const vk::raii::DescriptorSetLayout layout = owned::createDescriptorSetLayout(
        *ownedDevice, {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT}}, 0);
    const vk::raii::DescriptorSet set = owned::allocateDescriptorSet(*ownedDevice, descriptors, layout);
    const vk::raii::Buffer buffer(
        *ownedDevice, vk::BufferCreateInfo({}, 256, vk::BufferUsageFlagBits::eUniformBuffer));
    ownedDevice->getDispatcher()->vkGetBufferMemoryRequirements(
        static_cast<VkDevice>(**ownedDevice), static_cast<VkBuffer>(*buffer), &requirements);
    const vk::raii::DeviceMemory bufferMemory
        = owned::allocateDeviceMemory(*ownedDevice, memory, requirements, 0);
    buffer.bindMemory(*bufferMemory, 0);
    owned::updateDescriptorSets(*ownedDevice, set, {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, buffer, nullptr}},
        std::vector<const owned::Texture*> {}, 0);
}
