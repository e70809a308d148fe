#pragma once
// The result check of the GUI's Vulkan calls.
#include <vulkan/vulkan_core.h>

namespace hv::didod_gui {

// Writes "[ERROR] Vulkan error: <name> (<value>)" on standard error and the same, without the
// prefix, as an error in the log, for the codes it knows; any other code is silent. Returns
// false for every code: callers go on only on VK_SUCCESS.
bool checkVkResult(VkResult result);
// The name checkVkResult writes; null for a code it does not know.
const char* vkResultName(VkResult result);

// The swap chain's size at start: per side, the work area's when smaller than the remembered
// window's, else the larger of the window's and 1280 × 720 (compared as 16-bit values).
VkExtent2D initialSwapChainSize(int workWidth, int workHeight, int windowWidth, int windowHeight);
// An acquire's or a present's result: true when the swap chain must be made anew.
bool resultAsksRebuild(VkResult result);
// Whether a frame recreates the swap chain now: the flag set and a framebuffer of positive size.
bool rebuildNow(bool flag, int framebufferWidth, int framebufferHeight);

} // namespace hv::didod_gui
