#pragma once
// Runs an application's main loop on the back end the command line and the machine allow: OpenGL
// when asked for ("gl"), else Vulkan when it can serve the windows, else OpenGL after a fallback
// line on standard output and in the log.
#include "didod_gui/loop/Backend.h"
#include "hv_core/cli/Args.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

class Window;

// The loop's result; the close request is passed to the loop (see CloseQuery).
int chooseGuiBackend(const hv::Args& args, Window& app, CloseQuery closeRequested = nullptr);

// The fallback line for the probe's error text, without its newline.
hv::String openGlFallbackMessage(const hv::String& error);

// The probe and the two loops, which tests replace.
struct BackendChoiceSeams {
    bool (*vulkanSupported)(hv::String& error);
    int (*runVulkan)(Window& app, CloseQuery closeRequested);
    int (*runOpenGl)(Window& app, CloseQuery closeRequested);
};
BackendChoiceSeams& backendChoiceSeams();
void resetBackendChoiceSeams();

} // namespace hv::didod_gui
