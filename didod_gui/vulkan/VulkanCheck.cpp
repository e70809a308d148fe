#include "didod_gui/vulkan/VulkanCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "hv_core/log/Log.h"

namespace hv::didod_gui {

const char* vkResultName(VkResult result)
{
    switch (result) {
#define HV_NAME(code)                                                                                        \
    case code:                                                                                               \
        return #code;
        HV_NAME(VK_NOT_READY)
        HV_NAME(VK_TIMEOUT)
        HV_NAME(VK_EVENT_SET)
        HV_NAME(VK_EVENT_RESET)
        HV_NAME(VK_INCOMPLETE)
        HV_NAME(VK_SUBOPTIMAL_KHR)
        HV_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
        HV_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
        HV_NAME(VK_ERROR_OUT_OF_DATE_KHR)
        HV_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        HV_NAME(VK_ERROR_SURFACE_LOST_KHR)
        HV_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
        HV_NAME(VK_ERROR_TOO_MANY_OBJECTS)
        HV_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
        HV_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
        HV_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
        HV_NAME(VK_ERROR_LAYER_NOT_PRESENT)
        HV_NAME(VK_ERROR_MEMORY_MAP_FAILED)
        HV_NAME(VK_ERROR_DEVICE_LOST)
        HV_NAME(VK_ERROR_INITIALIZATION_FAILED)
        HV_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        HV_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
#undef HV_NAME
    default:
        return nullptr;
    }
}

bool checkVkResult(VkResult result)
{
    if (const char* name = vkResultName(result)) {
        std::fprintf(stderr, "[ERROR] Vulkan error: %s (%d)\n", name, static_cast<int>(result));
        hv::logError("Vulkan error: %s (%d)", name, static_cast<int>(result));
    }
    return false;
}

VkExtent2D initialSwapChainSize(int workWidth, int workHeight, int windowWidth, int windowHeight)
{
    auto side = [](int work, int window, int least) {
        const int16_t a = static_cast<int16_t>(work), b = static_cast<int16_t>(window);
        const int v = a < b ? a : std::max<int>(b, least);
        return static_cast<uint32_t>(std::max(v, 0));
    };
    return {side(workWidth, windowWidth, 1280), side(workHeight, windowHeight, 720)};
}

bool resultAsksRebuild(VkResult result)
{
    return result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR;
}

bool rebuildNow(bool flag, int framebufferWidth, int framebufferHeight)
{
    return flag && framebufferWidth > 0 && framebufferHeight > 0;
}

} // namespace hv::didod_gui
