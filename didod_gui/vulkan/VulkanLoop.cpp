#include "didod_gui/vulkan/VulkanLoop.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <vulkan/vulkan.hpp>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/vulkan/GuiVulkan.h"
#include "didod_gui/vulkan/VulkanCheck.h"
#include "didod_gui/window/Window.h"
#include "didod_sdk/vulkan/VulkanInstance.h"
#include "didod_sdk/vulkan/VulkanLoader.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

bool swapChainRebuild = false;
int swapChainRebuilds = 0;

namespace {

const ::vk::DispatchLoaderDynamic& d() { return VULKAN_HPP_DEFAULT_DISPATCHER; }

bool realPresentSupport(VkPhysicalDevice device, uint32_t family, VkSurfaceKHR surface)
{
    VkBool32 supported = VK_FALSE;
    return d().vkGetPhysicalDeviceSurfaceSupportKHR(device, family, surface, &supported) == VK_SUCCESS
        && supported;
}

VulkanSeams g_seams;

bool refused(VulkanSetupStep s) { return g_seams.fail == s; }

void printGlfwError(int code, const char* description)
{
    std::fprintf(stderr, "GLFW Error %d: %s\n", code, description);
}

// What the loop set up, torn down in reverse.
struct SetUp {
    GLFWwindow* window = nullptr;
    bool glfw = false, imgui = false, glfwBackend = false, deviceObjects = false;

    void tearDown()
    {
        vk::GuiVulkan& g = vk::gui();
        releaseKeptTextures();
        if (glfwBackend) ImGui_ImplGlfw_Shutdown();
        if (g.device) {
            if (deviceObjects) vk::destroyDeviceObjects();
            vk::destroyWindow();
            if (g.descriptorPool) d().vkDestroyDescriptorPool(g.device, g.descriptorPool, nullptr);
            vk::liveObjectsAtDeviceDestroy = g.counts.live();
            d().vkDestroyDevice(g.device, nullptr);
        }
        if (imgui) ImGui::DestroyContext();
        if (g.surface) d().vkDestroySurfaceKHR(g.instance, g.surface, nullptr);
        if (g.instance) d().vkDestroyInstance(g.instance, nullptr);
        g = vk::GuiVulkan {};
        if (window) glfwDestroyWindow(window);
        if (glfw) glfwTerminate();
        vulkanActive = false;
    }
    int fail(const char* message)
    {
        std::fprintf(stderr, "[ERROR] %s\n", message);
        hv::logError("%s", message);
        tearDown();
        return 1;
    }
};

bool ok(VkResult r) { return r == VK_SUCCESS || checkVkResult(r); }

bool createInstance()
{
    uint32_t count = 0;
    const char** required = glfwGetRequiredInstanceExtensions(&count);
    std::vector<const char*> extensions(required, required + count);
    uint32_t available = 0;
    d().vkEnumerateInstanceExtensionProperties(nullptr, &available, nullptr);
    std::vector<VkExtensionProperties> properties(available);
    d().vkEnumerateInstanceExtensionProperties(nullptr, &available, properties.data());
    for (const VkExtensionProperties& p : properties)
        if (std::string(p.extensionName) == VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME)
            extensions.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
    hv::vkutil::InstanceRequest request;
    request.extensions = std::move(extensions);
    return ok(hv::vkutil::createInstance(request, vk::gui().instance));
}

// The device and a graphics family; false without one.
bool chooseDevice()
{
    vk::GuiVulkan& g = vk::gui();
    g.physicalDevice = hv::vkutil::choosePhysicalDevice(g.instance);
    if (!g.physicalDevice) return false;
    d().vkGetPhysicalDeviceProperties(g.physicalDevice, &g.deviceProperties);
    d().vkGetPhysicalDeviceMemoryProperties(g.physicalDevice, &g.memoryProperties);
    return true;
}

// The first graphics family that can present to the surface.
bool choosePresentingFamily()
{
    vk::GuiVulkan& g = vk::gui();
    uint32_t count = 0;
    d().vkGetPhysicalDeviceQueueFamilyProperties(g.physicalDevice, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    d().vkGetPhysicalDeviceQueueFamilyProperties(g.physicalDevice, &count, families.data());
    for (uint32_t i = 0; i < count; ++i)
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)
            && (g_seams.presentSupport ? g_seams.presentSupport : &realPresentSupport)(
                g.physicalDevice, i, g.surface)) {
            g.queueFamily = i;
            return true;
        }
    return false;
}

bool createDevice()
{
    vk::GuiVulkan& g = vk::gui();
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue {};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = g.queueFamily;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    const char* extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo info {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &extension;
    if (!ok(d().vkCreateDevice(g.physicalDevice, &info, nullptr, &g.device))) return false;
    d().vkGetDeviceQueue(g.device, g.queueFamily, 0, &g.queue);
    VkDescriptorPoolSize size {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1280};
    VkDescriptorPoolCreateInfo pool {};
    pool.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool.maxSets = 1280;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    return ok(d().vkCreateDescriptorPool(g.device, &pool, nullptr, &g.descriptorPool));
}

bool chooseSurfaceFormat()
{
    vk::GuiVulkan& g = vk::gui();
    uint32_t count = 0;
    d().vkGetPhysicalDeviceSurfaceFormatsKHR(g.physicalDevice, g.surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    d().vkGetPhysicalDeviceSurfaceFormatsKHR(g.physicalDevice, g.surface, &count, formats.data());
    g.surfaceFormat = vk::chooseSurfaceFormat(formats);
    g.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    return g.surfaceFormat.format != VK_FORMAT_UNDEFINED;
}

void frameRender(ImDrawData* data)
{
    vk::GuiVulkan& g = vk::gui();
    VkSemaphore acquired = g.semaphores[g.semaphoreIndex].imageAcquired;
    VkSemaphore complete = g.semaphores[g.semaphoreIndex].renderComplete;
    const VkResult r = d().vkAcquireNextImageKHR(
        g.device, g.swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &g.frameIndex);
    if (resultAsksRebuild(r)) swapChainRebuild = true;
    if (r == VK_ERROR_OUT_OF_DATE_KHR) return;
    if (r != VK_SUBOPTIMAL_KHR && r != VK_SUCCESS) checkVkResult(r);
    vk::Frame& f = g.frames[g.frameIndex];
    ok(d().vkWaitForFences(g.device, 1, &f.fence, VK_TRUE, UINT64_MAX));
    ok(d().vkResetFences(g.device, 1, &f.fence));
    ok(d().vkResetCommandPool(g.device, f.commandPool, 0));
    VkCommandBufferBeginInfo begin {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ok(d().vkBeginCommandBuffer(f.commandBuffer, &begin));
    VkRenderPassBeginInfo pass {};
    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    pass.renderPass = g.renderPass;
    pass.framebuffer = f.framebuffer;
    pass.renderArea.extent = g.extent;
    pass.clearValueCount = 1;
    pass.pClearValues = &g.clearValue;
    d().vkCmdBeginRenderPass(f.commandBuffer, &pass, VK_SUBPASS_CONTENTS_INLINE);
    vk::renderDrawData(data, f.commandBuffer, f);
    d().vkCmdEndRenderPass(f.commandBuffer);
    ok(d().vkEndCommandBuffer(f.commandBuffer));
    const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired;
    submit.pWaitDstStageMask = &wait;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &f.commandBuffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &complete;
    ok(d().vkQueueSubmit(g.queue, 1, &submit, f.fence));
}

void framePresent()
{
    vk::GuiVulkan& g = vk::gui();
    VkSemaphore complete = g.semaphores[g.semaphoreIndex].renderComplete;
    VkPresentInfoKHR info {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &complete;
    info.swapchainCount = 1;
    info.pSwapchains = &g.swapchain;
    info.pImageIndices = &g.frameIndex;
    const VkResult r = d().vkQueuePresentKHR(g.queue, &info);
    if (resultAsksRebuild(r)) swapChainRebuild = true;
    if (r == VK_ERROR_OUT_OF_DATE_KHR) return;
    if (r != VK_SUBOPTIMAL_KHR && r != VK_SUCCESS) checkVkResult(r);
    g.semaphoreIndex = (g.semaphoreIndex + 1) % static_cast<uint32_t>(g.semaphores.size());
}

} // namespace

VulkanSeams& vulkanSeams() { return g_seams; }

void renderVulkanFrame(GLFWwindow* window)
{
    Window* app = static_cast<Window*>(glfwGetWindowUserPointer(window));
    if (!app) return;
    vk::GuiVulkan& g = vk::gui();
    if (rebuildFontsWhenDirty()) vk::uploadFonts();
    if (swapChainRebuild) {
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        if (rebuildNow(swapChainRebuild, width, height)) {
            g.minImageCount = 2;
            vk::createOrResizeWindow(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
            g.frameIndex = 0;
            swapChainRebuild = false;
            ++swapChainRebuilds;
        }
    }
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app->drawUi();
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    const bool minimised = data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0;
    const float* c = app->clearColor;
    g.clearValue.color = {{c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]}};
    if (!minimised && !g.frames.empty()) {
        frameRender(data);
        if (!swapChainRebuild) framePresent();
    }
    app->firstFrameDrawn = true;
}

int runVulkanLoop(Window& app) { return runVulkanLoop(app, nullptr); }

int runVulkanLoop(Window& app, CloseQuery closeRequested)
{
    SetUp s;
    vulkanActive = true;
    swapChainRebuild = false;
    hv::String error;
    if (refused(VulkanSetupStep::Supported)) error = "Failed to find Vulkan loader and/or ICD.";
    if (!error.isEmpty() || !hv::didod_sdk::vulkanSupportedForGui(error)) return s.fail(error.c_str());
    glfwSetErrorCallback(&printGlfwError);
    s.glfw = !refused(VulkanSetupStep::GlfwInit) && glfwInit();
    if (!s.glfw) return s.fail("Failed to initialize GLFW.");
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    // The smallest size X11 accepts; the window stays transparent until the back ends are up.
    s.window = refused(VulkanSetupStep::Window) ? nullptr : glfwCreateWindow(1, 1, "Didod", nullptr, nullptr);
    if (!s.window) return s.fail("Failed to create window.");
    glfwSetWindowOpacity(s.window, 0);
    if (refused(VulkanSetupStep::GlfwVulkan) || !glfwVulkanSupported())
        return s.fail("Failed to find Vulkan loader and/or ICD.");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    s.imgui = true;
    int workX = 0, workY = 0, workWidth = 0, workHeight = 0;
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
        glfwGetMonitorWorkarea(primary, &workX, &workY, &workWidth, &workHeight);
    } else {
        const char* warning = "Failed to get primary monitor (we may be running on remote desktop).";
        std::fprintf(stdout, "[WARN] %s\n", warning);
        hv::logWarning("%s", warning);
    }
    app.installCallbacks(s.window, &renderVulkanFrame);
    app.applyPrefs();
    const VkExtent2D size = initialSwapChainSize(workWidth, workHeight, app.windowSize[0], app.windowSize[1]);

    vk::GuiVulkan& g = vk::gui();
    createInstance();
    VkResult surface = VK_ERROR_INITIALIZATION_FAILED;
    if (g.instance && !refused(VulkanSetupStep::Surface))
        surface = glfwCreateWindowSurface(g.instance, s.window, nullptr, &g.surface);
    if (surface != VK_SUCCESS) {
        checkVkResult(surface);
        g.surface = VK_NULL_HANDLE;
        s.tearDown();
        return 1;
    }
    if (!chooseDevice()) return s.fail("No Vulkan device found.");
    if (!choosePresentingFamily()) {
        std::fprintf(stderr, "Error no WSI support on physical device 0\n");
        s.tearDown();
        return 255;
    }
    createDevice();
    chooseSurfaceFormat();
    vk::createOrResizeWindow(size.width, size.height);

    s.glfwBackend = !refused(VulkanSetupStep::GlfwBackend) && ImGui_ImplGlfw_InitForVulkan(s.window, true);
    if (!s.glfwBackend) return s.fail("imgui failed to initialize GLFW for Vulkan.");
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "didod_vulkan";
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    s.deviceObjects = true;
    if (refused(VulkanSetupStep::Renderer) || !g.device || !g.swapchain || !vk::createDeviceObjects()
        || !vk::uploadFonts())
        return s.fail("imgui Failed to initialize Vulkan.");
    glfwSetWindowOpacity(s.window, 1);
    glfwSetWindowSizeLimits(s.window, minWindowWidth, minWindowHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
    app.start();

    bool drawFrame = false;
    while (!loopShouldEnd(s.window, closeRequested, drawFrame))
        if (drawFrame) renderVulkanFrame(s.window);

    app.savePrefs();
    app.glfwWindow = nullptr;
    app.frameFn = nullptr;
    if (const VkResult idle = d().vkDeviceWaitIdle(g.device); idle != VK_SUCCESS) {
        checkVkResult(idle);
        return 1;
    }
    s.tearDown();
    return 0;
}

} // namespace hv::didod_gui
