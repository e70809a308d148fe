#include "didod_gui/vulkan/GuiVulkan.h"

#include <algorithm>
#include <cstring>

#include <vulkan/vulkan.hpp>

#include "didod_gui/vulkan/VulkanCheck.h"
#include "didod_sdk/vulkan/VkUtil.h"
#include "hv_core/base/Embedded.h"

HV_DECLARE_EMBEDDED(didodShader_Gui_vert)
HV_DECLARE_EMBEDDED(didodShader_Gui_frag)

namespace hv::didod_gui::vk {

int failUploadStep = 0;
long liveObjectsAtDeviceDestroy = -1;

namespace {

const ::vk::DispatchLoaderDynamic& d() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

GuiVulkan g_gui;

bool ok(VkResult r) { return r == VK_SUCCESS || checkVkResult(r); }

// A step of the texture upload: its result, or a refusal in its place (the call not made) where
// the seam says so.
#define HV_STEP(number, call)                                                                                \
    ok((number) != 0 && (number) == failUploadStep ? VK_ERROR_OUT_OF_DEVICE_MEMORY : (call))

uint32_t memoryType(uint32_t bits, VkMemoryPropertyFlags wanted)
{
    const VkPhysicalDeviceMemoryProperties& p = g_gui.memoryProperties;
    for (uint32_t i = 0; i < p.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (p.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return UINT32_MAX;
}

VkResult allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags wanted, VkDeviceMemory& out)
{
    const uint32_t type = memoryType(req.memoryTypeBits, wanted);
    if (type == UINT32_MAX) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    VkMemoryAllocateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = req.size;
    info.memoryTypeIndex = type;
    return d().vkAllocateMemory(g_gui.device, &info, nullptr, &out);
}

void destroyBuffer(VkBuffer& buffer, VkDeviceMemory& memory)
{
    if (buffer) d().vkDestroyBuffer(g_gui.device, buffer, nullptr), ++g_gui.counts.destroyed;
    if (memory) d().vkFreeMemory(g_gui.device, memory, nullptr), ++g_gui.counts.destroyed;
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
}

bool createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory,
    int bufferStep = 0, int memoryStep = 0)
{
    VkBufferCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!HV_STEP(bufferStep, d().vkCreateBuffer(g_gui.device, &info, nullptr, &buffer))) return false;
    ++g_gui.counts.created;
    VkMemoryRequirements req;
    d().vkGetBufferMemoryRequirements(g_gui.device, buffer, &req);
    if (!HV_STEP(memoryStep,
            allocate(
                req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, memory))) {
        memory = VK_NULL_HANDLE;
        destroyBuffer(buffer, memory);
        return false;
    }
    ++g_gui.counts.created;
    if (!ok(d().vkBindBufferMemory(g_gui.device, buffer, memory, 0))) {
        destroyBuffer(buffer, memory);
        return false;
    }
    return true;
}

VkShaderModule shaderModule(const std::string& code)
{
    VkShaderModuleCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Copied into words: SPIR-V is read 32 bits at a time.
    std::vector<uint32_t> words((code.size() + 3) / 4);
    std::memcpy(words.data(), code.data(), code.size());
    info.codeSize = code.size();
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    return ok(d().vkCreateShaderModule(g_gui.device, &info, nullptr, &module)) ? module : VK_NULL_HANDLE;
}

void destroyFrames()
{
    GuiVulkan& g = g_gui;
    for (Frame& f : g.frames) {
        if (f.fence) d().vkDestroyFence(g.device, f.fence, nullptr);
        if (f.commandBuffer) d().vkFreeCommandBuffers(g.device, f.commandPool, 1, &f.commandBuffer);
        if (f.commandPool) d().vkDestroyCommandPool(g.device, f.commandPool, nullptr);
        if (f.framebuffer) d().vkDestroyFramebuffer(g.device, f.framebuffer, nullptr);
        if (f.backbufferView) d().vkDestroyImageView(g.device, f.backbufferView, nullptr);
        destroyBuffer(f.vertexBuffer, f.vertexMemory);
        destroyBuffer(f.indexBuffer, f.indexMemory);
    }
    g.frames.clear();
    for (FrameSemaphores& s : g.semaphores) {
        if (s.imageAcquired) d().vkDestroySemaphore(g.device, s.imageAcquired, nullptr);
        if (s.renderComplete) d().vkDestroySemaphore(g.device, s.renderComplete, nullptr);
    }
    g.semaphores.clear();
}

} // namespace

GuiVulkan& gui() { return g_gui; }

uint32_t maxImageSize() { return g_gui.device ? g_gui.deviceProperties.limits.maxImageDimension2D : 0; }

VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& available)
{
    const VkFormat preferred[] = {
        VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8_UNORM, VK_FORMAT_R8G8B8_UNORM};
    // A single undefined entry lets us choose.
    if (available.size() == 1 && available[0].format == VK_FORMAT_UNDEFINED)
        return {preferred[0], VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    for (VkFormat f : preferred)
        for (const VkSurfaceFormatKHR& a : available)
            if (a.format == f && a.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return a;
    return available.empty() ? VkSurfaceFormatKHR {} : available[0];
}

bool createOrResizeWindow(uint32_t width, uint32_t height)
{
    GuiVulkan& g = g_gui;
    if (!ok(d().vkDeviceWaitIdle(g.device))) return false;
    destroyFrames();
    if (g.renderPass) d().vkDestroyRenderPass(g.device, g.renderPass, nullptr);
    g.renderPass = VK_NULL_HANDLE;
    VkSwapchainKHR old = g.swapchain;
    g.swapchain = VK_NULL_HANDLE;

    VkSurfaceCapabilitiesKHR caps;
    if (!ok(d().vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g.physicalDevice, g.surface, &caps))) {
        if (old) d().vkDestroySwapchainKHR(g.device, old, nullptr);
        return false;
    }
    uint32_t images = std::max(g.minImageCount, caps.minImageCount);
    if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);
    if (caps.currentExtent.width != UINT32_MAX) {
        width = caps.currentExtent.width;
        height = caps.currentExtent.height;
    }
    g.extent = {width, height};
    VkSwapchainCreateInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = g.surface;
    info.minImageCount = images;
    info.imageFormat = g.surfaceFormat.format;
    info.imageColorSpace = g.surfaceFormat.colorSpace;
    info.imageExtent = g.extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
        ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
        : caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = g.presentMode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    std::vector<VkImage> backbuffers;
    const VkResult made = hv::vkutil::createSwapchain(g.device, info, g.swapchain, backbuffers);
    if (old) d().vkDestroySwapchainKHR(g.device, old, nullptr);
    if (!ok(made)) return false;

    VkAttachmentDescription attachment {};
    attachment.format = g.surfaceFormat.format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference colorRef {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colorRef;
    VkSubpassDependency dependency {};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo pass {};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass.attachmentCount = 1;
    pass.pAttachments = &attachment;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = 1;
    pass.pDependencies = &dependency;
    if (!ok(d().vkCreateRenderPass(g.device, &pass, nullptr, &g.renderPass))) return false;

    const uint32_t count = static_cast<uint32_t>(backbuffers.size());
    g.frames.resize(count);
    g.semaphores.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Frame& f = g.frames[i];
        f.backbuffer = backbuffers[i];
        VkImageViewCreateInfo view {};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = f.backbuffer;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = g.surfaceFormat.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (!ok(d().vkCreateImageView(g.device, &view, nullptr, &f.backbufferView))) return false;
        VkFramebufferCreateInfo fb {};
        fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        fb.renderPass = g.renderPass;
        fb.attachmentCount = 1;
        fb.pAttachments = &f.backbufferView;
        fb.width = g.extent.width;
        fb.height = g.extent.height;
        fb.layers = 1;
        if (!ok(d().vkCreateFramebuffer(g.device, &fb, nullptr, &f.framebuffer))) return false;
        VkCommandPoolCreateInfo poolInfo {};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        poolInfo.queueFamilyIndex = g.queueFamily;
        if (!ok(d().vkCreateCommandPool(g.device, &poolInfo, nullptr, &f.commandPool))) return false;
        VkCommandBufferAllocateInfo alloc {};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = f.commandPool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (!ok(d().vkAllocateCommandBuffers(g.device, &alloc, &f.commandBuffer))) return false;
        VkFenceCreateInfo fence {};
        fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        if (!ok(d().vkCreateFence(g.device, &fence, nullptr, &f.fence))) return false;
        VkSemaphoreCreateInfo sem {};
        sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        if (!ok(d().vkCreateSemaphore(g.device, &sem, nullptr, &g.semaphores[i].imageAcquired))) return false;
        if (!ok(d().vkCreateSemaphore(g.device, &sem, nullptr, &g.semaphores[i].renderComplete)))
            return false;
    }
    g.frameIndex = 0;
    g.semaphoreIndex = 0;
    return true;
}

void destroyWindow()
{
    GuiVulkan& g = g_gui;
    if (!g.device) return;
    destroyFrames();
    if (g.renderPass) d().vkDestroyRenderPass(g.device, g.renderPass, nullptr);
    if (g.swapchain) d().vkDestroySwapchainKHR(g.device, g.swapchain, nullptr);
    g.renderPass = VK_NULL_HANDLE;
    g.swapchain = VK_NULL_HANDLE;
}

bool createDeviceObjects()
{
    GuiVulkan& g = g_gui;
    VkDescriptorSetLayoutBinding binding {};
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo setInfo {};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = 1;
    setInfo.pBindings = &binding;
    if (!ok(d().vkCreateDescriptorSetLayout(g.device, &setInfo, nullptr, &g.setLayout))) return false;
    VkPushConstantRange push {VK_SHADER_STAGE_VERTEX_BIT, 0, 4 * sizeof(float)};
    VkPipelineLayoutCreateInfo layoutInfo {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &g.setLayout;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    if (!ok(d().vkCreatePipelineLayout(g.device, &layoutInfo, nullptr, &g.pipelineLayout))) return false;

    VkShaderModule modules[2] = {shaderModule(HV_EMBEDDED_TEXT(didodShader_Gui_vert)),
        shaderModule(HV_EMBEDDED_TEXT(didodShader_Gui_frag))};
    VkPipelineShaderStageCreateInfo stages[2] = {};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = modules[0];
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = modules[1];
    stages[1].pName = "main";
    VkVertexInputBindingDescription vertexBinding {0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(offsetof(ImDrawVert, col))},
    };
    VkPipelineVertexInputStateCreateInfo vertexInput {};
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &vertexBinding;
    vertexInput.vertexAttributeDescriptionCount = 3;
    vertexInput.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly {};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport {};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster {};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample {};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState blend {};
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT
        | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blendState {};
    blendState.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blendState.attachmentCount = 1;
    blendState.pAttachments = &blend;
    VkPipelineDepthStencilStateCreateInfo depth {};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic {};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;
    VkGraphicsPipelineCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blendState;
    info.pDynamicState = &dynamic;
    info.layout = g.pipelineLayout;
    info.renderPass = g.renderPass;
    const bool made = modules[0] && modules[1]
        && ok(d().vkCreateGraphicsPipelines(g.device, VK_NULL_HANDLE, 1, &info, nullptr, &g.pipeline));
    for (VkShaderModule m : modules)
        if (m) d().vkDestroyShaderModule(g.device, m, nullptr);
    return made;
}

void destroyDeviceObjects()
{
    GuiVulkan& g = g_gui;
    destroyTexture(g.fonts);
    if (g.pipeline) d().vkDestroyPipeline(g.device, g.pipeline, nullptr);
    if (g.pipelineLayout) d().vkDestroyPipelineLayout(g.device, g.pipelineLayout, nullptr);
    if (g.setLayout) d().vkDestroyDescriptorSetLayout(g.device, g.setLayout, nullptr);
    g.pipeline = VK_NULL_HANDLE;
    g.pipelineLayout = VK_NULL_HANDLE;
    g.setLayout = VK_NULL_HANDLE;
}

bool uploadFonts()
{
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    destroyTexture(g_gui.fonts);
    if (!uploadTexture(pixels, width, height, g_gui.fonts)) return false;
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(g_gui.fonts.descriptorSet));
    return true;
}

bool uploadTexture(const uint8_t* pixels, int width, int height, TextureRecord& out)
{
    GuiVulkan& g = g_gui;
    TextureRecord r;
    r.width = width;
    r.height = height;
    r.channels = 4;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkCommandPool pool = g.frames.empty() ? VK_NULL_HANDLE : g.frames[g.frameIndex].commandPool;
    auto fail = [&] {
        if (commands) d().vkFreeCommandBuffers(g.device, pool, 1, &commands), ++g.counts.destroyed;
        destroyTexture(r);
        return false;
    };
    if (!g.device || !pool || width <= 0 || height <= 0) return false;
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;

    VkImageCreateInfo image {};

    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!HV_STEP(1, d().vkCreateImage(g.device, &image, nullptr, &r.image)))
        return r.image = VK_NULL_HANDLE, fail();
    ++g.counts.created;
    VkMemoryRequirements req;
    d().vkGetImageMemoryRequirements(g.device, r.image, &req);
    if (!HV_STEP(2, allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, r.memory)))
        return r.memory = VK_NULL_HANDLE, fail();
    ++g.counts.created;
    if (!HV_STEP(3, d().vkBindImageMemory(g.device, r.image, r.memory, 0))) return fail();

    VkImageViewCreateInfo view {};

    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = r.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = VK_FORMAT_R8G8B8A8_UNORM;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (!HV_STEP(4, d().vkCreateImageView(g.device, &view, nullptr, &r.view)))
        return r.view = VK_NULL_HANDLE, fail();
    ++g.counts.created;

    VkSamplerCreateInfo sampler {};

    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    sampler.minLod = -1000;
    sampler.maxLod = 1000;
    sampler.maxAnisotropy = 1.0f;
    if (!HV_STEP(5, d().vkCreateSampler(g.device, &sampler, nullptr, &r.sampler)))
        return r.sampler = VK_NULL_HANDLE, fail();
    ++g.counts.created;

    VkDescriptorSetAllocateInfo setAlloc {};

    setAlloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setAlloc.descriptorPool = g.descriptorPool;
    setAlloc.descriptorSetCount = 1;
    setAlloc.pSetLayouts = &g.setLayout;
    if (!HV_STEP(6, d().vkAllocateDescriptorSets(g.device, &setAlloc, &r.descriptorSet)))
        return r.descriptorSet = VK_NULL_HANDLE, fail();
    ++g.counts.created;
    VkDescriptorImageInfo imageInfo {r.sampler, r.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = r.descriptorSet;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &imageInfo;
    d().vkUpdateDescriptorSets(g.device, 1, &write, 0, nullptr);

    if (!createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, r.uploadBuffer, r.uploadMemory, 7, 8))
        return fail();
    void* mapped = nullptr;
    if (!HV_STEP(9, d().vkMapMemory(g.device, r.uploadMemory, 0, bytes, 0, &mapped))) return fail();
    std::memcpy(mapped, pixels, static_cast<size_t>(bytes));
    d().vkUnmapMemory(g.device, r.uploadMemory);

    VkCommandBufferAllocateInfo alloc {};

    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    if (!HV_STEP(10, d().vkAllocateCommandBuffers(g.device, &alloc, &commands)))
        return commands = VK_NULL_HANDLE, fail();
    ++g.counts.created;
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!ok(d().vkBeginCommandBuffer(commands, &begin))) return fail();
    VkImageMemoryBarrier barrier {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = r.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    d().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
        nullptr, 0, nullptr, 1, &barrier);
    VkBufferImageCopy region {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = image.extent;
    d().vkCmdCopyBufferToImage(
        commands, r.uploadBuffer, r.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    d().vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        0, 0, nullptr, 0, nullptr, 1, &barrier);
    if (!ok(d().vkEndCommandBuffer(commands))) return fail();
    VkSubmitInfo submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    if (!HV_STEP(11, d().vkQueueSubmit(g.queue, 1, &submit, VK_NULL_HANDLE))) return fail();
    const bool idle = ok(d().vkDeviceWaitIdle(g.device));
    d().vkFreeCommandBuffers(g.device, pool, 1, &commands);
    ++g.counts.destroyed;
    commands = VK_NULL_HANDLE;
    // The staging buffer has served once the copy is done.
    destroyBuffer(r.uploadBuffer, r.uploadMemory);
    if (!idle) return fail();
    out = r;
    return true;
}

void destroyTexture(TextureRecord& r)
{
    GuiVulkan& g = g_gui;
    if (!g.device) {
        r = TextureRecord {};
        return;
    }
    // A frame in flight may still draw with it.
    if (r.descriptorSet || r.image) d().vkDeviceWaitIdle(g.device);
    if (r.descriptorSet)
        d().vkFreeDescriptorSets(g.device, g.descriptorPool, 1, &r.descriptorSet), ++g.counts.destroyed;
    if (r.sampler) d().vkDestroySampler(g.device, r.sampler, nullptr), ++g.counts.destroyed;
    if (r.view) d().vkDestroyImageView(g.device, r.view, nullptr), ++g.counts.destroyed;
    if (r.image) d().vkDestroyImage(g.device, r.image, nullptr), ++g.counts.destroyed;
    if (r.memory) d().vkFreeMemory(g.device, r.memory, nullptr), ++g.counts.destroyed;
    destroyBuffer(r.uploadBuffer, r.uploadMemory);
    r = TextureRecord {};
}

void renderDrawData(ImDrawData* data, VkCommandBuffer commands, Frame& frame)
{
    GuiVulkan& g = g_gui;
    const float fbWidth = data->DisplaySize.x * data->FramebufferScale.x;
    const float fbHeight = data->DisplaySize.y * data->FramebufferScale.y;
    if (fbWidth <= 0 || fbHeight <= 0 || data->TotalVtxCount == 0) return;
    const VkDeviceSize vertexBytes = static_cast<VkDeviceSize>(data->TotalVtxCount) * sizeof(ImDrawVert);
    const VkDeviceSize indexBytes = static_cast<VkDeviceSize>(data->TotalIdxCount) * sizeof(ImDrawIdx);
    if (frame.vertexSize < vertexBytes) {
        destroyBuffer(frame.vertexBuffer, frame.vertexMemory);
        frame.vertexSize = 0;
        if (!createBuffer(
                vertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, frame.vertexBuffer, frame.vertexMemory))
            return;
        frame.vertexSize = vertexBytes;
    }
    if (frame.indexSize < indexBytes) {
        destroyBuffer(frame.indexBuffer, frame.indexMemory);
        frame.indexSize = 0;
        if (!createBuffer(indexBytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, frame.indexBuffer, frame.indexMemory))
            return;
        frame.indexSize = indexBytes;
    }
    void *vertices = nullptr, *indices = nullptr;
    if (!ok(d().vkMapMemory(g.device, frame.vertexMemory, 0, vertexBytes, 0, &vertices))) return;
    if (!ok(d().vkMapMemory(g.device, frame.indexMemory, 0, indexBytes, 0, &indices))) {
        d().vkUnmapMemory(g.device, frame.vertexMemory);
        return;
    }
    auto* v = static_cast<ImDrawVert*>(vertices);
    auto* ix = static_cast<ImDrawIdx*>(indices);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        std::memcpy(v, list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        std::memcpy(ix, list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        v += list->VtxBuffer.Size;
        ix += list->IdxBuffer.Size;
    }
    d().vkUnmapMemory(g.device, frame.vertexMemory);
    d().vkUnmapMemory(g.device, frame.indexMemory);

    d().vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, g.pipeline);
    const VkDeviceSize offset = 0;
    d().vkCmdBindVertexBuffers(commands, 0, 1, &frame.vertexBuffer, &offset);
    d().vkCmdBindIndexBuffer(
        commands, frame.indexBuffer, 0, sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    const VkViewport viewport {0, 0, fbWidth, fbHeight, 0, 1};
    d().vkCmdSetViewport(commands, 0, 1, &viewport);
    const float transform[4] = {2.0f / data->DisplaySize.x, 2.0f / data->DisplaySize.y,
        -1.0f - data->DisplayPos.x * 2.0f / data->DisplaySize.x,
        -1.0f - data->DisplayPos.y * 2.0f / data->DisplaySize.y};
    d().vkCmdPushConstants(
        commands, g.pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof transform, transform);

    const ImVec2 clipOff = data->DisplayPos, clipScale = data->FramebufferScale;
    int vertexOffset = 0, indexOffset = 0;
    VkDescriptorSet bound = VK_NULL_HANDLE;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                continue;
            }
            const float x0 = std::max((cmd.ClipRect.x - clipOff.x) * clipScale.x, 0.0f);
            const float y0 = std::max((cmd.ClipRect.y - clipOff.y) * clipScale.y, 0.0f);
            const float x1 = std::min((cmd.ClipRect.z - clipOff.x) * clipScale.x, fbWidth);
            const float y1 = std::min((cmd.ClipRect.w - clipOff.y) * clipScale.y, fbHeight);
            if (x1 <= x0 || y1 <= y0) continue;
            const VkRect2D scissor {{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
                {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)}};
            d().vkCmdSetScissor(commands, 0, 1, &scissor);
            VkDescriptorSet set = reinterpret_cast<VkDescriptorSet>(cmd.TextureId);
            if (!set) set = g.fonts.descriptorSet;
            if (set != bound) {
                d().vkCmdBindDescriptorSets(
                    commands, VK_PIPELINE_BIND_POINT_GRAPHICS, g.pipelineLayout, 0, 1, &set, 0, nullptr);
                bound = set;
            }
            d().vkCmdDrawIndexed(commands, cmd.ElemCount, 1,
                cmd.IdxOffset + static_cast<uint32_t>(indexOffset),
                static_cast<int32_t>(cmd.VtxOffset) + vertexOffset, 0);
        }
        indexOffset += list->IdxBuffer.Size;
        vertexOffset += list->VtxBuffer.Size;
    }
}

} // namespace hv::didod_gui::vk
