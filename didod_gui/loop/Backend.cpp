#include "didod_gui/loop/Backend.h"

#include <GLFW/glfw3.h>

#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/theme/Fonts.h"

namespace hv::didod_gui {

bool vulkanActive = false;
bool openGlActive = false;
bool fontsDirty = false;

bool isVulkanActive() { return vulkanActive; }
bool isOpenGlActive() { return openGlActive; }

bool rebuildFontsWhenDirty()
{
    if (!fontsDirty && !fontsNeedRebuild()) return false;
    fontsDirty = false;
    rebuildFonts();
    flushIconTextures();
    return true;
}

namespace {

int glfwIconified(GLFWwindow* window) { return glfwGetWindowAttrib(window, GLFW_ICONIFIED); }
void* glfwProc(const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); }

LoopSeams g_seams {&glfwIconified, &glfwProc};

} // namespace

LoopSeams& loopSeams() { return g_seams; }
void resetLoopSeams() { g_seams = LoopSeams {&glfwIconified, &glfwProc}; }

} // namespace hv::didod_gui
