// The helper library's pure choices and create-info records, on made-up inputs.
#include <gtest/gtest.h>

#include <sstream>

#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VkUtilDispatch.h"

using namespace hv::vkutil;

TEST(VkUtilChoices, SurfaceFormats)
{
    const VkColorSpaceKHR srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    const VkColorSpaceKHR other = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
    const struct {
        std::vector<VkSurfaceFormatKHR> list;
        VkSurfaceFormatKHR expected;
    } cases[] = {
        {{{VK_FORMAT_UNDEFINED, other}}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
        {{{VK_FORMAT_R16G16B16A16_SFLOAT, other}}, {VK_FORMAT_R16G16B16A16_SFLOAT, other}},
        {{{VK_FORMAT_R8G8B8A8_UNORM, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
            {VK_FORMAT_B8G8R8A8_UNORM, srgb}},
        {{{VK_FORMAT_B8G8R8A8_UNORM, other}, {VK_FORMAT_R8G8B8_UNORM, srgb}}, {VK_FORMAT_R8G8B8_UNORM, srgb}},
        {{{VK_FORMAT_R16G16B16A16_SFLOAT, srgb}, {VK_FORMAT_B8G8R8A8_UNORM, other}},
            {VK_FORMAT_R16G16B16A16_SFLOAT, srgb}},
    };
    for (const auto& c : cases) {
        const VkSurfaceFormatKHR f = pickSurfaceFormat(c.list);
        EXPECT_EQ(f.format, c.expected.format);
        EXPECT_EQ(f.colorSpace, c.expected.colorSpace);
    }
    EXPECT_THROW(pickSurfaceFormat({}), std::runtime_error);
}

TEST(VkUtilChoices, PresentModesExtentsAndCompositeAlpha)
{
    EXPECT_EQ(pickPresentMode(
                  {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}),
        VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(pickPresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR}),
        VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(pickPresentMode({}), VK_PRESENT_MODE_FIFO_KHR);

    VkSurfaceCapabilitiesKHR caps {};
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    caps.minImageExtent = {64, 32};
    caps.maxImageExtent = {1024, 512};
    EXPECT_EQ(swapchainExtent(caps, {10, 10}).width, 64u);
    EXPECT_EQ(swapchainExtent(caps, {10, 10}).height, 32u);
    EXPECT_EQ(swapchainExtent(caps, {4096, 4096}).width, 1024u);
    EXPECT_EQ(swapchainExtent(caps, {4096, 300}).height, 300u);
    caps.currentExtent = {800, 600};
    EXPECT_EQ(swapchainExtent(caps, {10, 10}).width, 800u);
    EXPECT_EQ(swapchainExtent(caps, {10, 10}).height, 600u);

    EXPECT_EQ(pickCompositeAlpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR | VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR),
        VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR);
    EXPECT_EQ(pickCompositeAlpha(VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR), VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
}

TEST(VkUtilChoices, SwapchainRecordsShareAcrossTwoFamilies)
{
    VkSurfaceCapabilitiesKHR caps {};
    caps.minImageCount = 3;
    caps.currentExtent = {640, 480};
    caps.supportedTransforms = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
    caps.currentTransform = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
    caps.supportedCompositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    const SwapchainRecords same(VK_NULL_HANDLE,
        {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}, caps, {VK_PRESENT_MODE_FIFO_KHR},
        {1, 1}, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_NULL_HANDLE, 0, 0);
    EXPECT_EQ(same.info.minImageCount, 3u);
    EXPECT_EQ(same.info.imageSharingMode, VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_EQ(same.info.queueFamilyIndexCount, 0u);
    EXPECT_EQ(same.info.preTransform, VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR);
    EXPECT_EQ(same.info.imageExtent.width, 640u);
    EXPECT_EQ(same.info.clipped, VK_TRUE);
    const SwapchainRecords two(VK_NULL_HANDLE,
        {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}}, caps, {VK_PRESENT_MODE_FIFO_KHR},
        {1, 1}, 0, VK_NULL_HANDLE, 2, 5);
    EXPECT_EQ(two.info.imageSharingMode, VK_SHARING_MODE_CONCURRENT);
    ASSERT_EQ(two.info.queueFamilyIndexCount, 2u);
    EXPECT_EQ(two.info.pQueueFamilyIndices[0], 2u);
    EXPECT_EQ(two.info.pQueueFamilyIndices[1], 5u);
}

TEST(VkUtilChoices, QueueFamiliesForGraphicsAndPresent)
{
    const VkQueueFamilyProperties transfer {VK_QUEUE_TRANSFER_BIT, 1, 0, {}};
    const VkQueueFamilyProperties graphics {VK_QUEUE_GRAPHICS_BIT, 1, 0, {}};
    const std::vector<VkQueueFamilyProperties> families = {transfer, graphics, graphics, transfer};
    EXPECT_EQ(findGraphicsQueueFamily(families), 1u);
    EXPECT_EQ(findGraphicsQueueFamily({transfer}), 1u);
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(chooseGraphicsAndPresentQueueFamilies(families, {false, true, true, false}), P(1, 1));
    EXPECT_EQ(chooseGraphicsAndPresentQueueFamilies(families, {false, false, true, false}), P(2, 2));
    EXPECT_EQ(chooseGraphicsAndPresentQueueFamilies(families, {false, false, false, true}), P(1, 3));
    for (const auto& [list, presents] : {std::pair {families, std::vector<bool>(4, false)},
             std::pair {std::vector {transfer}, std::vector {true}}}) {
        try {
            chooseGraphicsAndPresentQueueFamilies(list, presents);
            ADD_FAILURE() << "no error raised";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Could not find queues for both graphics or present -> terminating");
        }
    }
}

TEST(VkUtilChoices, UuidTextAndExtensionLists)
{
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i);
    std::ostringstream out;
    out << Uuid(bytes) << ' ' << 255;
    EXPECT_EQ(out.str(), "00010203-0405-0607-0809-0a0b0c0d0e0f 255");
    EXPECT_EQ(instanceExtensions(), std::vector<std::string> {"VK_KHR_surface"});
    EXPECT_EQ(deviceExtensions(), std::vector<std::string> {"VK_KHR_swapchain"});
    VkExtensionProperties e {};
    snprintf(e.extensionName, sizeof e.extensionName, "VK_KHR_swapchain");
    EXPECT_TRUE(hasExtension({e}, "VK_KHR_swapchain"));
    EXPECT_FALSE(hasExtension({e}, "vk_khr_swapchain"));
    EXPECT_TRUE(extensionNamePointers({}).empty());
    EXPECT_TRUE(layerNamePointers({}).empty());
    const VkDebugUtilsMessengerCreateInfoEXT debug = debugMessengerCreateInfo();
    EXPECT_EQ(debug.messageSeverity,
        VkDebugUtilsMessageSeverityFlagsEXT(
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT));
    EXPECT_EQ(debug.messageType, 7u);
}

TEST(VkUtilChoices, MemoryTypes)
{
    VkPhysicalDeviceMemoryProperties p {};
    p.memoryTypeCount = 4;
    p.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    p.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    p.memoryTypes[3].propertyFlags
        = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags host
        = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    EXPECT_EQ(findMemoryType(p, 0b1010, host), 3u);
    EXPECT_EQ(findMemoryType(p, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(findMemoryType(p, 0b1100, 0), 2u);
    EXPECT_EQ(findMemoryType(p, 0b0001, host), 0xFFFFFFFFu);
    VkMemoryRequirements r {4096, 16, 0b0001};
    try {
        memoryAllocateInfo(p, r, host);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to find suitable memory type!");
    }
    r.memoryTypeBits = 0b1000;
    EXPECT_EQ(memoryAllocateInfo(p, r, host).memoryTypeIndex, 3u);
    EXPECT_EQ(memoryAllocateInfo(p, r, host).allocationSize, 4096u);
}

TEST(VkUtilChoices, DepthFormatsAndTexturePlans)
{
    auto only = [](VkFormat supported) {
        static VkFormat s_supported;
        s_supported = supported;
        return chooseDepthFormat(
            [](void*, VkFormat f) {
                VkFormatProperties p {};
                if (f == s_supported)
                    p.optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
                return p;
            },
            nullptr);
    };
    EXPECT_EQ(only(VK_FORMAT_D32_SFLOAT_S8_UINT), VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(only(VK_FORMAT_D24_UNORM_S8_UINT), VK_FORMAT_D24_UNORM_S8_UINT);
    try {
        only(VK_FORMAT_D16_UNORM);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to find supported format!");
    }

    const TexturePlan direct = planTexture({8, 8}, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0, 0, false);
    EXPECT_FALSE(direct.needsStaging);
    EXPECT_EQ(direct.tiling, VK_IMAGE_TILING_LINEAR);
    EXPECT_EQ(direct.initialLayout, VK_IMAGE_LAYOUT_PREINITIALIZED);
    EXPECT_EQ(direct.memory,
        VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
    const TexturePlan staged = planTexture({8, 8}, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0, 0, true);
    EXPECT_TRUE(staged.needsStaging);
    EXPECT_EQ(staged.stagingSize, 256u);
    EXPECT_EQ(staged.tiling, VK_IMAGE_TILING_OPTIMAL);
    EXPECT_EQ(staged.initialLayout, VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(staged.usage, VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_DST_BIT));
    EXPECT_EQ(
        imageCreateInfo(VK_FORMAT_R8G8B8A8_UNORM, {8, 8}, staged.tiling, staged.usage, staged.initialLayout)
            .usage,
        VkImageUsageFlags(VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT));
    // A missing required feature in linear tiling asks for staging.
    EXPECT_TRUE(planTexture(
        {8, 8}, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, false)
                    .needsStaging);
    // The staging size does not wrap in 32 bits.
    EXPECT_EQ(planTexture({32768, 32768}, 0, 0, 0, false).stagingSize, 4294967296u);
}

TEST(VkUtilChoices, LayoutBarriers)
{
    const LayoutBarrier depth = layoutBarrier(VK_NULL_HANDLE, VK_FORMAT_D24_UNORM_S8_UINT,
        VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(depth.barrier.subresourceRange.aspectMask,
        VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
    EXPECT_EQ(depth.sourceStage, VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT));
    EXPECT_EQ(depth.destinationStage, VkPipelineStageFlags(VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT));
    EXPECT_EQ(depth.barrier.srcAccessMask, 0u);
    EXPECT_EQ(layoutBarrier(VK_NULL_HANDLE, VK_FORMAT_D32_SFLOAT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL)
                  .barrier.subresourceRange.aspectMask,
        VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
    const LayoutBarrier read = layoutBarrier(VK_NULL_HANDLE, VK_FORMAT_R8G8B8A8_UNORM,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(read.barrier.srcAccessMask, VkAccessFlags(VK_ACCESS_TRANSFER_WRITE_BIT));
    EXPECT_EQ(read.barrier.dstAccessMask, VkAccessFlags(VK_ACCESS_SHADER_READ_BIT));
    EXPECT_EQ(read.sourceStage, VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT));
    EXPECT_EQ(read.destinationStage, VkPipelineStageFlags(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT));
    EXPECT_EQ(read.barrier.subresourceRange.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
    EXPECT_EQ(read.barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_THROW(layoutBarrier(VK_NULL_HANDLE, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_LAYOUT_UNDEFINED,
                     VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL),
        std::runtime_error);
    EXPECT_THROW(layoutBarrier(VK_NULL_HANDLE, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                     VK_IMAGE_LAYOUT_GENERAL),
        std::runtime_error);
}

TEST(VkUtilChoices, PoolsLayoutsAndRenderPasses)
{
    const std::vector<VkDescriptorPoolSize> sizes
        = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3}};
    EXPECT_EQ(descriptorPoolCreateInfo(sizes).maxSets, 5u);
    EXPECT_EQ(descriptorPoolCreateInfo({}).maxSets, 0u);
    EXPECT_EQ(descriptorPoolCreateInfo({}).poolSizeCount, 0u);

    const DescriptorSetLayoutRecords layout(
        {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT},
            {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}},
        0);
    ASSERT_EQ(layout.info.bindingCount, 2u);
    EXPECT_EQ(layout.info.pBindings[0].binding, 0u);
    EXPECT_EQ(layout.info.pBindings[1].binding, 1u);
    EXPECT_EQ(layout.info.pBindings[1].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);

    const RenderPassRecords colorOnly(VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_UNDEFINED,
        VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    EXPECT_EQ(colorOnly.info.attachmentCount, 1u);
    EXPECT_EQ(colorOnly.subpass.pDepthStencilAttachment, nullptr);
    const RenderPassRecords withDepth(VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_D32_SFLOAT,
        VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    ASSERT_EQ(withDepth.info.attachmentCount, 2u);
    EXPECT_EQ(withDepth.info.pAttachments[1].storeOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    EXPECT_EQ(withDepth.info.pAttachments[1].finalLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(withDepth.info.pAttachments[0].finalLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    ASSERT_NE(withDepth.subpass.pDepthStencilAttachment, nullptr);
    EXPECT_EQ(withDepth.subpass.pDepthStencilAttachment->attachment, 1u);

    VkImageView depthView = reinterpret_cast<VkImageView>(uintptr_t(9));
    EXPECT_EQ(FramebufferRecords(VK_NULL_HANDLE, depthView, {4, 4}).info.attachmentCount, 2u);
    EXPECT_EQ(FramebufferRecords(VK_NULL_HANDLE, depthView, {4, 4}).attachments[1], depthView);
    EXPECT_EQ(FramebufferRecords(VK_NULL_HANDLE, VK_NULL_HANDLE, {4, 4}).info.attachmentCount, 1u);
}

TEST(VkUtilChoices, PipelineState)
{
    const GraphicsPipelineRecords none({}, {}, 0, {{VK_FORMAT_R32G32B32_SFLOAT, 0}}, VK_FRONT_FACE_CLOCKWISE,
        false, VK_NULL_HANDLE, VK_NULL_HANDLE);
    EXPECT_EQ(none.vertexInput.vertexBindingDescriptionCount, 0u);
    EXPECT_EQ(none.vertexInput.vertexAttributeDescriptionCount, 0u);
    EXPECT_EQ(none.depthStencil.depthTestEnable, VK_FALSE);
    EXPECT_EQ(none.depthStencil.depthCompareOp, VK_COMPARE_OP_LESS_OR_EQUAL);

    const GraphicsPipelineRecords p({}, {}, 12, {{VK_FORMAT_R32G32B32_SFLOAT, 0}},
        VK_FRONT_FACE_COUNTER_CLOCKWISE, true, VK_NULL_HANDLE, VK_NULL_HANDLE);
    ASSERT_EQ(p.vertexInput.vertexBindingDescriptionCount, 1u);
    EXPECT_EQ(p.vertexInput.pVertexBindingDescriptions[0].stride, 12u);
    ASSERT_EQ(p.vertexInput.vertexAttributeDescriptionCount, 1u);
    EXPECT_EQ(p.vertexInput.pVertexAttributeDescriptions[0].location, 0u);
    EXPECT_EQ(p.depthStencil.depthTestEnable, VK_TRUE);
    EXPECT_EQ(p.depthStencil.depthWriteEnable, VK_TRUE);
    EXPECT_EQ(p.rasterization.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
    EXPECT_EQ(p.rasterization.cullMode, VkCullModeFlags(VK_CULL_MODE_BACK_BIT));
    EXPECT_EQ(p.info.pDynamicState->dynamicStateCount, 2u);
    EXPECT_EQ(p.info.pDynamicState->pDynamicStates[0], VK_DYNAMIC_STATE_VIEWPORT);
    EXPECT_EQ(p.info.pDynamicState->pDynamicStates[1], VK_DYNAMIC_STATE_SCISSOR);
    EXPECT_EQ(p.info.pColorBlendState->blendConstants[3], 1.0f);
    EXPECT_STREQ(p.info.pStages[1].pName, "main");
    EXPECT_EQ(p.info.pStages[1].stage, VK_SHADER_STAGE_FRAGMENT_BIT);
}

TEST(VkUtilChoices, DescriptorWrites)
{
    VkBufferView view = reinterpret_cast<VkBufferView>(uintptr_t(7));
    const std::vector<BufferBinding> buffers = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_NULL_HANDLE, nullptr},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_NULL_HANDLE, nullptr},
        {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, VK_NULL_HANDLE, &view}};
    const DescriptorWriteRecords list(VK_NULL_HANDLE, buffers, {{}, {}}, 4);
    ASSERT_EQ(list.writes.size(), 4u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.writes[i].dstBinding, 4 + i);
        EXPECT_EQ(list.writes[i].descriptorCount, 1u);
        EXPECT_EQ(list.writes[i].pBufferInfo, &list.bufferInfos[i]);
        EXPECT_EQ(list.bufferInfos[i].range, VK_WHOLE_SIZE);
    }
    EXPECT_EQ(list.writes[2].pTexelBufferView, &view);
    EXPECT_EQ(list.writes[3].dstBinding, 7u);
    EXPECT_EQ(list.writes[3].descriptorCount, 2u);
    EXPECT_EQ(list.writes[3].descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(list.imageInfos[1].imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(DescriptorWriteRecords(VK_NULL_HANDLE, buffers, {}, 0).writes.size(), 3u);
}

TEST(VkUtilChoices, Fillers)
{
    const uint8_t c0[3] = {1, 2, 3};
    const uint8_t c1[3] = {9, 8, 7};
    std::vector<uint8_t> pixels(32 * 32 * 4);
    CheckerboardFill(c0, c1)(pixels.data(), {32, 32});
    auto at = [&](int row, int column) { return pixels[(row * 32 + column) * 4]; };
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(16, 16), 1);
    EXPECT_EQ(at(0, 16), 9);
    EXPECT_EQ(at(16, 0), 9);
    EXPECT_EQ(pixels[3], 255);

    const SolidColorFill solid(c1);
    solid(pixels.data(), {32, 32});
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i], 9);
        EXPECT_EQ(pixels[i + 3], 255);
    }

    // The copy reads only what its source holds and writes at most width x height x 4 bytes.
    const std::vector<uint8_t> source(2 * 2 * 3, 0xAB);
    std::vector<uint8_t> destination(64, 0);
    PixelCopyFill({2, 2}, 3, source.data())(destination.data(), {4, 4});
    EXPECT_EQ(std::count(destination.begin(), destination.end(), 0xAB), 12);
    const std::vector<uint8_t> big(8 * 8 * 4, 0xCD);
    std::vector<uint8_t> small(2 * 2 * 4 + 4, 0);
    PixelCopyFill({8, 8}, 4, big.data())(small.data(), {2, 2});
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xCD), 16);
    EXPECT_EQ(small[16], 0);
}

namespace {

int s_waits = 0;
int s_destroyed = 0;
VkResult VKAPI_CALL fakeCreateFence(
    VkDevice, const VkFenceCreateInfo*, const VkAllocationCallbacks*, VkFence* fence)
{
    *fence = reinterpret_cast<VkFence>(uintptr_t(1));
    return VK_SUCCESS;
}
VkResult VKAPI_CALL fakeSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) { return VK_SUCCESS; }
VkResult VKAPI_CALL fakeWait(VkDevice, uint32_t, const VkFence*, VkBool32, uint64_t timeout)
{
    EXPECT_EQ(timeout, 100000000u);
    return ++s_waits < 3 ? VK_TIMEOUT : VK_SUCCESS;
}
void VKAPI_CALL fakeDestroyFence(VkDevice, VkFence, const VkAllocationCallbacks*) { ++s_destroyed; }

} // namespace

TEST(VkUtilChoices, SubmitAndWaitWaitsInSlicesAndDestroysTheFenceOnce)
{
    auto& table = const_cast<vk::DispatchLoaderDynamic&>(hv::vkutil::detail::table());
    const vk::DispatchLoaderDynamic saved = table;
    table.vkCreateFence = fakeCreateFence;
    table.vkQueueSubmit = fakeSubmit;
    table.vkWaitForFences = fakeWait;
    table.vkDestroyFence = fakeDestroyFence;
    submitAndWait(VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE);
    table = saved;
    EXPECT_EQ(s_waits, 3);
    EXPECT_EQ(s_destroyed, 1);
}
