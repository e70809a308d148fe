// Whether the GUI may use its Vulkan back end: loader, GLFW, Vulkan support, surface extension.
#include <mutex>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "didod_sdk/vulkan/VulkanCallbacks.h"
#include "didod_sdk/vulkan/VulkanLoader.h"

namespace hv::didod_sdk {

namespace {

struct ProbeState {
    std::mutex mutex;
    bool supported = false;
    hv::StringVector extensions;
};

ProbeState& probeState()
{
    static ProbeState state;
    return state;
}

// Puts the error callback that was installed before the probe back on every way out.
class ProbeCallback {
public:
    ProbeCallback() : m_previous(glfwSetErrorCallback(hv::vkutil::glfwProbeErrorCallback)) { }
    ~ProbeCallback() { glfwSetErrorCallback(m_previous); }

private:
    GLFWerrorfun m_previous;
};

} // namespace

bool impl::collectGuiExtensions(
    const char* const* names, uint32_t count, hv::StringVector& list, hv::String& error)
{
    if (!names || count == 0) {
        error = "Failed to get required Vulkan instance extensions.";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (names[i] && names[i][0]) list.push_back(names[i]);
    if (!list.contains("VK_KHR_surface", true)) {
        error = "Failed to find required VK_KHR_surface extension.";
        return false;
    }
    return true;
}

bool vulkanSupportedForGui(hv::String& error)
{
    ProbeState& state = probeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.supported) return true;
    ProbeCallback callback;
    if (!loadVulkanLibrary(true)) {
        error = vulkanLoadErrors().join(" ");
        return false;
    }
    if (glfwInit() != GLFW_TRUE) {
        error = "Failed to initialize Glfw.";
        return false;
    }
    if (glfwVulkanSupported() != GLFW_TRUE) {
        error = "Failed to find Vulkan loader and/or ICD.";
        return false;
    }
    state.extensions.clear();
    uint32_t count = 0;
    const char** names = glfwGetRequiredInstanceExtensions(&count);
    if (!impl::collectGuiExtensions(names, count, state.extensions, error)) return false;
    state.supported = true;
    return true;
}

hv::StringVector vulkanGuiInstanceExtensions()
{
    ProbeState& state = probeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.extensions.dup();
}

bool vulkanGuiHasInstanceExtension(hv::String name, bool ignoreCase)
{
    ProbeState& state = probeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.extensions.contains(name, ignoreCase);
}

} // namespace hv::didod_sdk
