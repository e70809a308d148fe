#pragma once
// The OpenGL 3 main loop: one application window with ImGui's GLFW and OpenGL 3 back ends, on
// the calling (main) thread until the window is closed.
#include "didod_gui/loop/Backend.h"

struct GLFWwindow;

namespace hv::didod_gui {

class Window;

// 0 after a normal close; 1 when GLFW, the window or the OpenGL functions cannot be set up.
// The close request is asked once per iteration (see CloseQuery).
int runOpenGlLoop(Window& app);
int runOpenGlLoop(Window& app, CloseQuery closeRequested);
// One frame (the events are polled by the loop, never here: the move and resize hooks call it
// from inside the event poll).
void renderOpenGlFrame(GLFWwindow* window);

} // namespace hv::didod_gui
