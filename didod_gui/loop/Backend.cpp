#include "didod_gui/loop/Backend.h"

#include <GLFW/glfw3.h>

#include "didod_gui/theme/Fonts.h"

namespace hv::didod_gui {

bool vulkanActive = false;
bool openGlActive = false;
bool fontsDirty = false;

namespace {
TextureRelease g_textureRelease = nullptr;
} // namespace

void setTextureRelease(TextureRelease release) { g_textureRelease = release; }

void releaseKeptTextures()
{
    if (g_textureRelease) g_textureRelease();
}

bool isVulkanActive() { return vulkanActive; }
bool isOpenGlActive() { return openGlActive; }

bool rebuildFontsWhenDirty()
{
    if (!fontsDirty && !fontsNeedRebuild()) return false;
    fontsDirty = false;
    rebuildFonts();
    releaseKeptTextures();
    return true;
}

namespace {

int glfwIconified(GLFWwindow* window) { return glfwGetWindowAttrib(window, GLFW_ICONIFIED); }
void* glfwProc(const char* name) { return reinterpret_cast<void*>(glfwGetProcAddress(name)); }

void glfwWait(double seconds) { glfwWaitEventsTimeout(seconds); }

LoopSeams g_seams {&glfwIconified, &glfwProc, &glfwWait};

} // namespace

LoopSeams& loopSeams() { return g_seams; }
void resetLoopSeams() { g_seams = LoopSeams {&glfwIconified, &glfwProc, &glfwWait}; }

bool loopShouldEnd(GLFWwindow* window, CloseQuery closeRequested, bool& drawFrame)
{
    drawFrame = false;
    if (closeRequested && closeRequested() != 0) glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (glfwWindowShouldClose(window)) return true;
    if (g_seams.iconified(window)) {
        g_seams.waitEvents(minimisedWaitSeconds);
        return false;
    }
    glfwPollEvents();
    drawFrame = true;
    return false;
}

} // namespace hv::didod_gui
