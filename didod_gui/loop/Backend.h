#pragma once
// What the two main loops share: the process-wide flags of the back end that runs (the GUI
// textures choose their upload by them), the request to rebuild the fonts, and the GLFW error
// callbacks and queries the loops go through (tests replace the seams).
struct GLFWwindow;

namespace hv::didod_gui {

// Set while a loop runs with its back end.
extern bool vulkanActive;
extern bool openGlActive;
bool isVulkanActive();
bool isOpenGlActive();

// The textures kept above the loops (the icon cache) go when the fonts were rebuilt and before a
// back end shuts down: the layer that keeps them installs their release when it keeps the first,
// and the loops call releaseKeptTextures (nothing without one).
using TextureRelease = void (*)();
void setTextureRelease(TextureRelease release);
void releaseKeptTextures();

// Set by a control that changes the GUI scale; the loop rebuilds the fonts at the start of the
// next frame.
extern bool fontsDirty;
// True when the fonts were rebuilt at this frame's start (fontsDirty, or a scale that differs
// from the fonts'); the back end then uploads the atlas again. The kept textures are released too.
bool rebuildFontsWhenDirty();

// The loops' queries that tests replace.
struct LoopSeams {
    // GLFW's iconified attribute of the window.
    int (*iconified)(GLFWwindow* window);
    // The OpenGL function lookup.
    void* (*glProcAddress)(const char* name);
    // Waits for events, at most the given seconds.
    void (*waitEvents)(double seconds);
};
LoopSeams& loopSeams();
void resetLoopSeams();

// The caller's close request, asked by a loop once per iteration: non-zero closes the window as
// its close box does (the command line answers from its Ctrl-C flag). Null asks nothing.
using CloseQuery = int (*)();
// The longest wait for events while the window is minimised, so that a close request is seen.
constexpr double minimisedWaitSeconds = 0.25;
// The start of each loop iteration: true when the window is to close (its close box, or the
// close request, which sets the window's close flag); else, while minimised, waits for events.
// A frame is due when it returns false with drawFrame true.
bool loopShouldEnd(GLFWwindow* window, CloseQuery closeRequested, bool& drawFrame);

} // namespace hv::didod_gui
