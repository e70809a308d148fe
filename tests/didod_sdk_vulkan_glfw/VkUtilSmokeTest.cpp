// The helper library end to end on lavapipe under a virtual X server: surface, device,
// swapchain, render pass, framebuffers, a pipeline of two tiny shaders, a texture, one
// frame drawn with submitAndWait and presented, everything destroyed again.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "didod_sdk/vulkan/VkUtil.h"
#include "didod_sdk/vulkan/VkUtilDispatch.h"
#include "didod_sdk/vulkan/VulkanLoader.h"

using namespace hv::vkutil;
using hv::vkutil::detail::check;
using hv::vkutil::detail::table;

namespace {

std::vector<uint32_t> readSpirv(const char* name)
{
    std::ifstream in(std::string(DIDOD_TEST_SHADER_DIR) + "/" + name, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

VkShaderModule shaderModule(VkDevice device, const char* name)
{
    const std::vector<uint32_t> code = readSpirv(name);
    EXPECT_FALSE(code.empty()) << name;
    VkShaderModuleCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = code.size() * 4;
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(table().vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule");
    return module;
}

} // namespace

TEST(VkUtilSmoke, OneFrameUnderXvfb)
{
    hv::String error;
    ASSERT_TRUE(hv::didod_sdk::vulkanSupportedForGui(error)) << error.buf();
    std::vector<std::string> extensions;
    for (const hv::String& name : hv::didod_sdk::vulkanGuiInstanceExtensions())
        extensions.emplace_back(name.buf());
    const VkInstance instance = createInstance("Didod", "Didod", {}, extensions, VK_API_VERSION_1_1);
    {
        const VkExtent2D extent {64, 48};
        WindowSurface window(instance, "smoke", extent);
        ASSERT_NE(window.surface, VK_NULL_HANDLE);
        uint32_t count = 1;
        VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
        table().vkEnumeratePhysicalDevices(instance, &count, &physicalDevice);
        ASSERT_NE(physicalDevice, VK_NULL_HANDLE);
        const auto [graphics, present] = findGraphicsAndPresentQueueFamilies(physicalDevice, window.surface);
        const VkDevice device = createDevice(physicalDevice, graphics, deviceExtensions());
        VkQueue queue = VK_NULL_HANDLE;
        table().vkGetDeviceQueue(device, graphics, 0, &queue);
        {
            Swapchain swapchain(physicalDevice, device, window.surface, extent,
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_NULL_HANDLE, graphics, present);
            ASSERT_FALSE(swapchain.images.empty());
            EXPECT_EQ(swapchain.imageViews.size(), swapchain.images.size());
            const VkFormat depthFormat = pickDepthFormat(physicalDevice);
            const VkRenderPass pass = createRenderPass(device, swapchain.colorFormat, depthFormat,
                VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
            DepthImage depth(physicalDevice, device, depthFormat, extent);
            const std::vector<VkFramebuffer> framebuffers
                = createFramebuffers(device, pass, swapchain.imageViews, depth.view, extent);
            ASSERT_EQ(framebuffers.size(), swapchain.images.size());

            // A direct texture is filled through its mapped memory; a staged one stays undefined.
            Texture texture(physicalDevice, device, {16, 16});
            VkImageLayout textureLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            if (!texture.needsStaging) {
                VkImageSubresource whole {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
                VkSubresourceLayout layout {};
                table().vkGetImageSubresourceLayout(device, texture.image->image, &whole, &layout);
                void* mapped = nullptr;
                check(
                    table().vkMapMemory(device, texture.image->memory, 0, VK_WHOLE_SIZE, 0, &mapped), "map");
                const uint8_t orange[3] = {255, 128, 0};
                const SolidColorFill fill(orange);
                fill(static_cast<uint8_t*>(mapped) + layout.offset,
                    {static_cast<uint32_t>(layout.rowPitch / 4), 16});
                table().vkUnmapMemory(device, texture.image->memory);
                textureLayout = VK_IMAGE_LAYOUT_PREINITIALIZED;
            }

            const VkDescriptorSetLayout setLayout = createDescriptorSetLayout(
                device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT}});
            VkPipelineLayoutCreateInfo layoutInfo {};
            layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
            layoutInfo.setLayoutCount = 1;
            layoutInfo.pSetLayouts = &setLayout;
            VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
            check(table().vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout), "layout");
            const VkDescriptorPool descriptorPool
                = createDescriptorPool(device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1}});
            VkDescriptorSetAllocateInfo setInfo {};
            setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
            setInfo.descriptorPool = descriptorPool;
            setInfo.descriptorSetCount = 1;
            setInfo.pSetLayouts = &setLayout;
            VkDescriptorSet set = VK_NULL_HANDLE;
            check(table().vkAllocateDescriptorSets(device, &setInfo, &set), "set");
            updateDescriptorSets(device, set, {}, texture, 0);

            const VkShaderModule vertex = shaderModule(device, "triangle.vert.spv");
            const VkShaderModule fragment = shaderModule(device, "texture.frag.spv");
            const VkPipeline pipeline = createGraphicsPipeline(device, VK_NULL_HANDLE, {vertex}, {fragment},
                0, {}, VK_FRONT_FACE_COUNTER_CLOCKWISE, true, pipelineLayout, pass);
            ASSERT_NE(pipeline, VK_NULL_HANDLE);

            const VkFenceCreateInfo fenceInfo = fenceCreateInfo();
            VkFence acquired = VK_NULL_HANDLE;
            check(table().vkCreateFence(device, &fenceInfo, nullptr, &acquired), "fence");
            uint32_t imageIndex = 0;
            check(table().vkAcquireNextImageKHR(
                      device, swapchain.swapchain, UINT64_MAX, VK_NULL_HANDLE, acquired, &imageIndex),
                "acquire");
            check(table().vkWaitForFences(device, 1, &acquired, VK_TRUE, UINT64_MAX), "wait");

            const VkCommandPool pool = createCommandPool(device, graphics);
            VkCommandBufferAllocateInfo commandInfo {};
            commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
            commandInfo.commandPool = pool;
            commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            commandInfo.commandBufferCount = 1;
            VkCommandBuffer commands = VK_NULL_HANDLE;
            check(table().vkAllocateCommandBuffers(device, &commandInfo, &commands), "commands");
            VkCommandBufferBeginInfo begin {};
            begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
            table().vkBeginCommandBuffer(commands, &begin);
            if (textureLayout == VK_IMAGE_LAYOUT_UNDEFINED) {
                setImageLayout(commands, texture.image->image, texture.format, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
                textureLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            }
            setImageLayout(commands, texture.image->image, texture.format, textureLayout,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            VkClearValue clears[2] {};
            clears[1].depthStencil = {1.0f, 0};
            VkRenderPassBeginInfo passBegin {};
            passBegin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
            passBegin.renderPass = pass;
            passBegin.framebuffer = framebuffers[imageIndex];
            passBegin.renderArea.extent = extent;
            passBegin.clearValueCount = 2;
            passBegin.pClearValues = clears;
            table().vkCmdBeginRenderPass(commands, &passBegin, VK_SUBPASS_CONTENTS_INLINE);
            table().vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            const VkViewport viewport {0, 0, float(extent.width), float(extent.height), 0, 1};
            const VkRect2D scissor {{0, 0}, extent};
            table().vkCmdSetViewport(commands, 0, 1, &viewport);
            table().vkCmdSetScissor(commands, 0, 1, &scissor);
            table().vkCmdBindDescriptorSets(
                commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout, 0, 1, &set, 0, nullptr);
            table().vkCmdDraw(commands, 3, 1, 0, 0);
            table().vkCmdEndRenderPass(commands);
            table().vkEndCommandBuffer(commands);
            submitAndWait(device, queue, commands);

            VkPresentInfoKHR presentInfo {};
            presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
            presentInfo.swapchainCount = 1;
            presentInfo.pSwapchains = &swapchain.swapchain;
            presentInfo.pImageIndices = &imageIndex;
            VkQueue presentQueue = VK_NULL_HANDLE;
            table().vkGetDeviceQueue(device, present, 0, &presentQueue);
            EXPECT_EQ(table().vkQueuePresentKHR(presentQueue, &presentInfo), VK_SUCCESS);
            table().vkDeviceWaitIdle(device);

            table().vkDestroyCommandPool(device, pool, nullptr);
            table().vkDestroyFence(device, acquired, nullptr);
            table().vkDestroyPipeline(device, pipeline, nullptr);
            table().vkDestroyShaderModule(device, vertex, nullptr);
            table().vkDestroyShaderModule(device, fragment, nullptr);
            table().vkDestroyDescriptorPool(device, descriptorPool, nullptr);
            table().vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
            table().vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
            table().vkDestroySampler(device, texture.sampler, nullptr);
            for (ImageWithMemory* image : {texture.image.get(), static_cast<ImageWithMemory*>(&depth)}) {
                table().vkDestroyImageView(device, image->view, nullptr);
                table().vkDestroyImage(device, image->image, nullptr);
                table().vkFreeMemory(device, image->memory, nullptr);
            }
            if (texture.stagingBuffer) {
                table().vkDestroyBuffer(device, texture.stagingBuffer->buffer, nullptr);
                table().vkFreeMemory(device, texture.stagingBuffer->memory, nullptr);
            }
            for (VkFramebuffer framebuffer : framebuffers)
                table().vkDestroyFramebuffer(device, framebuffer, nullptr);
            table().vkDestroyRenderPass(device, pass, nullptr);
            for (VkImageView view : swapchain.imageViews) table().vkDestroyImageView(device, view, nullptr);
            table().vkDestroySwapchainKHR(device, swapchain.swapchain, nullptr);
        }
        table().vkDestroyDevice(device, nullptr);
        table().vkDestroySurfaceKHR(instance, window.surface, nullptr);
    }
    table().vkDestroyInstance(instance, nullptr);
}

// GLFW cannot start without a display: the window is null and no surface is asked for.
TEST(VkUtilSmoke, NullWindowWithoutDisplay)
{
    try {
        WindowSurface window(VK_NULL_HANDLE, "none", {64, 64});
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to create window!");
    }
}
