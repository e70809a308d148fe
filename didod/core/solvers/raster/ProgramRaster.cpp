// The raster preview program: set-up, the recorded draw and the per-frame read-back.
#include "didod/core/solvers/raster/ProgramRaster.h"

#include <cstring>
#include <exception>
#include <optional>

#include <vulkan/vulkan.hpp>

#include "didod/core/scene/Scene.h"
#include "didod/core/gpu/BuiltinShaders.h"
#include "didod/core/gpu/ViewportMatrix.h"
#include "didod/core/gpu/VulkanContext.h"
#include "didod_sdk/vulkan/VkUtilRecords.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod::jupiter {

namespace {

const vk::DispatchLoaderDynamic& table() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

bool createCache(VkDevice device, VkPipelineCache& cache)
{
    VkPipelineCacheCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    if (table().vkCreatePipelineCache(device, &info, nullptr, &cache) == VK_SUCCESS) return true;
    cache = VK_NULL_HANDLE;
    hv::logError("Failed to create pipeline cache!");
    return false;
}

void colourBarrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to,
    VkAccessFlags fromAccess, VkAccessFlags toAccess, VkPipelineStageFlags fromStage,
    VkPipelineStageFlags toStage)
{
    const VkImageMemoryBarrier barrier = colourImageBarrier(image, from, to, fromAccess, toAccess);
    table().vkCmdPipelineBarrier(commands, fromStage, toStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

} // namespace

// ---- Program base -----------------------------------------------------------------------------

bool ZudadozProgram::init()
{
    descriptors.logicalDevice = context ? context->device.logicalDevice : VK_NULL_HANDLE;
    initialise();
    return createPipelineCache();
}

bool ZudadozProgram::createPipelineCache()
{
    if (!context || !context->device.logicalDevice) return false;
    return createCache(context->device.logicalDevice, pipelineCache);
}

void ZudadozProgram::releaseTextures()
{
    for (uint64_t i = 0; i < textures.size; ++i) textures[i].destroy();
    textures.release();
}

// ---- Raster program ---------------------------------------------------------------------------

VkDevice ProgramRaster::logicalDevice() const
{
    return context ? context->device.logicalDevice : VK_NULL_HANDLE;
}

bool ProgramRaster::setup(uint32_t imageWidth, uint32_t imageHeight)
{
    try {
        destroy(); // a second set-up starts afresh
        const VkDevice d = logicalDevice();
        if (!d || !context->graphicsQueue) {
            hv::logError("Raster preview: the Vulkan context is not open.");
            return false;
        }
        VkPhysicalDeviceProperties properties {};
        table().vkGetPhysicalDeviceProperties(context->physicalDevice, &properties);
        if (imageWidth == 0 || imageHeight == 0 || imageWidth > properties.limits.maxFramebufferWidth
            || imageHeight > properties.limits.maxFramebufferHeight) {
            hv::logError("Raster preview: an image of %u x %u pixels cannot be drawn on this device.",
                imageWidth, imageHeight);
            return false;
        }
        width = imageWidth;
        height = imageHeight;
        descriptors.logicalDevice = d;
        VulkanDevice& owner = context->device;

        VkCommandPoolCreateInfo poolInfo {};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        poolInfo.queueFamilyIndex
            = owner.secondFamily.isSet() ? owner.secondFamily.value() : throw std::bad_optional_access();
        if (!checkVkResult(table().vkCreateCommandPool(d, &poolInfo, nullptr, &commandPool),
                "Failed to create command pool!"))
            return false;
        for (RasterPipeline& entry : pipelines)
            if (!createCache(d, entry.cache)) return false;

        colourTarget.device = &owner;
        owner.createTexture2D(context->graphicsQueue, commandPool, colourTarget, width, height, colourFormat,
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_GENERAL);
        if (!colourTarget.image || !colourTarget.view) return false;
        // Coherent, so the host reads the copy without an invalidation.
        if (owner.createBuffer(VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, readback,
                pixelBytes())
            != VK_SUCCESS)
            return false;

        if (!scene.createUniformBuffer(renderScene, &owner) || !buildScene() || !scene.createDescriptors())
            return false;
        const VkCommandBuffer upload = beginCommandBuffer(d, commandPool);
        if (!upload
            || !scene.meshBuffers.upload(owner, upload, commandPool, context->graphicsQueue, scene.vertices,
                scene.indices, stagingUpload))
            return false;
        if (!describeVertexInput()) return false;
        scene.updateCamera();

        if (!createCommandBuffer()) return false;
        if (!createRasterLayouts(d, uniformSetLayout, samplerSetLayout, pipelineLayout)) return false;
        if (!createRenderPass() || !createPipelines() || !createTargets() || !recordDraw()) return false;
        ready = true;
        return true;
    } catch (const std::exception& e) {
        hv::logError("Raster preview set-up: %s", e.what());
    }
    return false;
}

bool ProgramRaster::buildScene()
{
    if (!renderScene) {
        hv::logError("Raster preview: no render scene.");
        return false;
    }
    return scene.build(*renderScene, pipelines);
}

bool ProgramRaster::describeVertexInput()
{
    vertexBindings.release();
    vertexAttributes.release();
    vertexInputState = {};
    if (!vertexBindings.allocate(1) || !vertexAttributes.allocate(4)) {
        hv::os::logOutOfMemory(LogType::Error, "cannot describe the raster preview's vertices");
        return false;
    }
    vertexBindings[0] = {vertexBinding, sizeof(RasterVertex), VK_VERTEX_INPUT_RATE_VERTEX};
    vertexAttributes[0] = {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(RasterVertex, position)};
    vertexAttributes[1] = {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(RasterVertex, normal)};
    vertexAttributes[2] = {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(RasterVertex, uv)};
    vertexAttributes[3] = {3, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(RasterVertex, colour)};
    vertexInputState = {};
    vertexInputState.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInputState.vertexBindingDescriptionCount = 1;
    vertexInputState.pVertexBindingDescriptions = vertexBindings.data;
    vertexInputState.vertexAttributeDescriptionCount = 4;
    vertexInputState.pVertexAttributeDescriptions = vertexAttributes.data;
    return true;
}

bool ProgramRaster::createCommandBuffer()
{
    VkCommandBufferAllocateInfo allocation {};
    allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocation.commandPool = commandPool;
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    if (table().vkAllocateCommandBuffers(logicalDevice(), &allocation, &commandBuffer) == VK_SUCCESS)
        return true;
    commandBuffer = VK_NULL_HANDLE;
    hv::logError("Failed to allocate command buffers!");
    return false;
}

bool ProgramRaster::createRenderPass()
{
    VkAttachmentDescription attachments[2] {};
    attachments[0].format = colourFormat;
    attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_GENERAL;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_GENERAL;
    attachments[1].format = depthFormat;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[1].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    const VkAttachmentReference colour {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth {1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour;
    subpass.pDepthStencilAttachment = &depth;
    VkSubpassDependency dependency {};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.srcAccessMask = 0;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    if (table().vkCreateRenderPass(logicalDevice(), &info, nullptr, &renderPass) == VK_SUCCESS) return true;
    renderPass = VK_NULL_HANDLE;
    hv::logError("failed to create render pass!");
    return false;
}

bool ProgramRaster::createPipelines()
{
    const VkDevice d = logicalDevice();
    const VkShaderModule vertex = createShaderModule(d, getRasterShaderCode(BuiltinRasterShader::Vertex));
    const VkShaderModule fragment = createShaderModule(d, getRasterShaderCode(BuiltinRasterShader::Fragment));
    VkPhysicalDeviceFeatures features {};
    table().vkGetPhysicalDeviceFeatures(context->physicalDevice, &features);
    if (!features.fillModeNonSolid)
        hv::logWarning("Raster preview: the device draws no wireframes; they are filled.");

    // The helper library's records (dynamic viewport and scissor, depth test and write), with the
    // preview's state: its own vertex input, no culling, LESS, blending off with factors ONE and ZERO.
    hv::vkutil::GraphicsPipelineRecords records(
        {vertex}, {fragment}, 0, {}, VK_FRONT_FACE_CLOCKWISE, true, pipelineLayout, renderPass);
    records.info.pVertexInputState = &vertexInputState;
    records.info.basePipelineIndex = -1;
    records.rasterization.cullMode = VK_CULL_MODE_NONE;
    records.multisample.minSampleShading = 1.0f;
    records.depthStencil.depthCompareOp = VK_COMPARE_OP_LESS;
    records.depthStencil.maxDepthBounds = 1.0f;
    records.blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    records.blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    records.blend.logicOp = VK_LOGIC_OP_COPY;
    for (float& constant : records.blend.blendConstants) constant = 0.0f;

    bool made = true;
    for (uint32_t i = 0; i < kRasterPipelineCount; ++i) {
        records.inputAssembly.topology
            = i == 2 ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        records.rasterization.polygonMode
            = i == 1 && features.fillModeNonSolid ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
        if (!checkVkResult(table().vkCreateGraphicsPipelines(
                               d, pipelines[i].cache, 1, &records.info, nullptr, &pipelines[i].pipeline),
                "Failed to create graphic pipelines!")) {
            pipelines[i].pipeline = VK_NULL_HANDLE;
            made = false;
        }
    }
    table().vkDestroyShaderModule(d, vertex, nullptr);
    table().vkDestroyShaderModule(d, fragment, nullptr);
    return made;
}

bool ProgramRaster::createTargets()
{
    VulkanDevice& owner = context->device;
    depthTarget.device = &owner;
    const VkImageCreateInfo image = image2dInfo(width, height, depthFormat, VK_IMAGE_TILING_OPTIMAL,
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT
            | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    owner.createTexture(context->graphicsQueue, commandPool, depthTarget, image,
        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_GENERAL);
    depthTarget.width = width;
    depthTarget.height = height;
    if (!depthTarget.image || !depthTarget.view) return false;
    const VkImageView views[2] = {colourTarget.view, depthTarget.view};
    VkFramebufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = renderPass;
    info.attachmentCount = 2;
    info.pAttachments = views;
    info.width = width;
    info.height = height;
    info.layers = 1;
    if (checkVkResult(table().vkCreateFramebuffer(logicalDevice(), &info, nullptr, &framebuffer),
            "Failed to create framebuffer!"))
        return true;
    framebuffer = VK_NULL_HANDLE;
    return false;
}

bool ProgramRaster::recordDraw()
{
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_SIMULTANEOUS_USE_BIT;
    if (!checkVkResult(
            table().vkBeginCommandBuffer(commandBuffer, &begin), "Failed to begin recording command buffer!"))
        return false;
    VkClearValue clears[2] {};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo pass {};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = renderPass;
    pass.framebuffer = framebuffer;
    pass.renderArea = {{0, 0}, {width, height}};
    pass.clearValueCount = 2;
    pass.pClearValues = clears;
    table().vkCmdBeginRenderPass(commandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport = makeViewport(0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f);
    const VkRect2D scissor = makeRect2D(int32_t(width), int32_t(height), 0, 0);
    table().vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    table().vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
    scene.recordDraws(commandBuffer);
    table().vkCmdEndRenderPass(commandBuffer);
    if (table().vkEndCommandBuffer(commandBuffer) == VK_SUCCESS) return true;
    hv::logError("failed to record command buffer!");
    return false;
}

bool ProgramRaster::render(uint8_t* pixels, size_t bytes)
{
    if (!ready || !pixels || bytes < pixelBytes()) return false;
    const VkDevice d = logicalDevice();
    const VkQueue queue = context->graphicsQueue;
    VkSubmitInfo submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    if (!checkVkResult(table().vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "Failed to submit queue!"))
        return false;

    const VkCommandBuffer copy = beginCommandBuffer(d, commandPool);
    if (!copy) {
        checkVkResult(table().vkQueueWaitIdle(queue), "Failed to wait queue!");
        return false;
    }
    // The draw's colour writes before the copy reads them; the copy's writes before the host reads.
    colourBarrier(copy, colourTarget.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    table().vkCmdCopyImageToBuffer(
        copy, colourTarget.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
    colourBarrier(copy, colourTarget.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
        VK_ACCESS_TRANSFER_READ_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    VkBufferMemoryBarrier toHost {};
    toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = readback.buffer;
    toHost.size = VK_WHOLE_SIZE;
    table().vkCmdPipelineBarrier(copy, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
        nullptr, 1, &toHost, 0, nullptr);
    checkVkResult(table().vkEndCommandBuffer(copy), "Failed to end command buffer!");
    submit.pCommandBuffers = &copy;
    const bool submitted
        = checkVkResult(table().vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "Failed to submit queue!");
    checkVkResult(table().vkQueueWaitIdle(queue), "Failed to wait queue!");
    table().vkFreeCommandBuffers(d, commandPool, 1, &copy);
    if (!submitted) return false;

    if (!checkVkResult(readback.map(d, pixelBytes(), 0), "Failed to map memory!")) {
        readback.mapped = nullptr;
        return false;
    }
    std::memcpy(pixels, readback.mapped, pixelBytes());
    readback.unmap(d);
    return true;
}

void ProgramRaster::destroy()
{
    ready = false;
    const VkDevice d = logicalDevice();
    if (d) {
        // Nothing of the program may be in use while it goes.
        if (context->graphicsQueue) table().vkQueueWaitIdle(context->graphicsQueue);
        destroyRasterLayouts(d, uniformSetLayout, samplerSetLayout, pipelineLayout);
    }
    scene.destroy();
    if (d) {
        readback.unmap(d);
        readback.destroy(d);
    }
    depthTarget.destroy();
    colourTarget.destroy();
    if (d) {
        for (RasterPipeline& entry : pipelines) {
            if (entry.pipeline) table().vkDestroyPipeline(d, entry.pipeline, nullptr);
            if (entry.cache) table().vkDestroyPipelineCache(d, entry.cache, nullptr);
            entry = {};
        }
        if (pipelineCache) table().vkDestroyPipelineCache(d, pipelineCache, nullptr);
        if (framebuffer) table().vkDestroyFramebuffer(d, framebuffer, nullptr);
        if (renderPass) table().vkDestroyRenderPass(d, renderPass, nullptr);
        if (commandBuffer) table().vkFreeCommandBuffers(d, commandPool, 1, &commandBuffer);
        if (commandPool) table().vkDestroyCommandPool(d, commandPool, nullptr);
    }
    pipelineCache = VK_NULL_HANDLE;
    framebuffer = VK_NULL_HANDLE;
    renderPass = VK_NULL_HANDLE;
    commandBuffer = VK_NULL_HANDLE;
    commandPool = VK_NULL_HANDLE;
    vertexBindings.release();
    vertexAttributes.release();
    vertexInputState = {};
    releaseTextures();
    descriptors.bindings.clear();
    descriptors.sets.clear();
}

} // namespace hv::didod::jupiter
