#include "didod_gui/run/ChooseGuiBackend.h"

#include <cstdio>

#include "didod_gui/loop/OpenGlLoop.h"
#include "didod_gui/vulkan/VulkanLoop.h"
#include "didod_sdk/vulkan/VulkanLoader.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

namespace {

BackendChoiceSeams defaultSeams()
{
    return BackendChoiceSeams {&hv::didod_sdk::vulkanSupportedForGui, &runVulkanLoop, &runOpenGlLoop};
}

BackendChoiceSeams g_seams = defaultSeams();

} // namespace

BackendChoiceSeams& backendChoiceSeams() { return g_seams; }
void resetBackendChoiceSeams() { g_seams = defaultSeams(); }

hv::String openGlFallbackMessage(const hv::String& error)
{
    return hv::String::format("%s (falling back to OpenGL backend)", error.buf());
}

int chooseGuiBackend(const hv::Args& args, Window& app, CloseQuery closeRequested)
{
    if (args.have("gl")) return g_seams.runOpenGl(app, closeRequested);
    hv::String error;
    if (g_seams.vulkanSupported(error)) return g_seams.runVulkan(app, closeRequested);
    const hv::String message = openGlFallbackMessage(error);
    std::fprintf(stdout, "%s\n", message.buf());
    std::fflush(stdout);
    hv::logWarning("%s", message.buf());
    return g_seams.runOpenGl(app, closeRequested);
}

} // namespace hv::didod_gui
