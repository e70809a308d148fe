#include "didod_gui/loop/OpenGlLoop.h"

#include <cstdio>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/loop/GlFunctions.h"
#include "didod_gui/window/Window.h"

namespace hv::didod_gui {

namespace {

void printGlfwError(int code, const char* description)
{
    std::fprintf(stderr, "Glfw Error %d: %s\n", code, description);
}

} // namespace

void renderOpenGlFrame(GLFWwindow* window)
{
    Window* app = static_cast<Window*>(glfwGetWindowUserPointer(window));
    if (!app) return;
    if (rebuildFontsWhenDirty()) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app->drawUi();
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    const gl::Functions& f = gl::functions();
    f.Viewport(0, 0, width, height);
    const float* c = app->clearColor;
    f.ClearColor(c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]);
    f.Clear(gl::COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    app->firstFrameDrawn = true;
}

int runOpenGlLoop(Window& app) { return runOpenGlLoop(app, nullptr); }

int runOpenGlLoop(Window& app, CloseQuery closeRequested)
{
    openGlActive = true;
    glfwSetErrorCallback(&printGlfwError);
    if (!glfwInit()) {
        openGlActive = false;
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // The smallest size X11 accepts; the window stays transparent until the back ends are up.
    GLFWwindow* window = glfwCreateWindow(1, 1, "Didod", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        openGlActive = false;
        return 1;
    }
    glfwSetWindowOpacity(window, 0);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    if (!gl::load(loopSeams().glProcAddress)) {
        std::fprintf(stderr, "Failed to initialize OpenGL loader!\n");
        glfwDestroyWindow(window);
        glfwTerminate();
        openGlActive = false;
        return 1;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    app.installCallbacks(window, &renderOpenGlFrame);
    app.applyPrefs();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    glfwSetWindowOpacity(window, 1);
    glfwSetWindowSizeLimits(window, minWindowWidth, minWindowHeight, GLFW_DONT_CARE, GLFW_DONT_CARE);
    app.start();

    bool drawFrame = false;
    while (!loopShouldEnd(window, closeRequested, drawFrame))
        if (drawFrame) renderOpenGlFrame(window);

    app.savePrefs();
    // The icon textures go while their back end still lives.
    releaseKeptTextures();
    app.glfwWindow = nullptr;
    app.frameFn = nullptr;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    gl::unload();
    glfwDestroyWindow(window);
    glfwTerminate();
    openGlActive = false;
    return 0;
}

} // namespace hv::didod_gui
