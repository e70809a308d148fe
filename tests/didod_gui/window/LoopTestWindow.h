#pragma once
// The application window of the loop tests: it draws a known picture over the frame (rectangles
// of theme colours, a line of text in each font, optionally a texture of a 4 x 4 pattern) and
// runs a script once per frame, given the frame's number.
#include <cstdint>
#include <functional>
#include <string>

#include <imgui.h>

#include "tests/didod_gui/window/XTool.h"
#include "didod_gui/loop/Backend.h"
#include "didod_gui/window/Window.h"

namespace guitest {

// What the picture holds, in window pixels.
struct PictureBox {
    ImVec2 min, max;
    ImU32 color; // opaque
};
constexpr int pictureRects = 3;
PictureBox pictureRect(int index);
// The background of the text lines and the lines' boxes (one per font).
PictureBox textBackground();
ImRect textLineBox(int font);
// Where the texture is drawn (16 px a texel) and its texels.
ImVec2 patternOrigin();
uint32_t patternTexel(int x, int y); // 0xAABBGGRR
void patternPixels(uint8_t out[4 * 4 * 4]);

class LoopTestWindow : public hv::didod_gui::Window {
public:
    LoopTestWindow();
    hv::String title() override { return "Gui Loop Test"; }
    hv::String prefsFileName() override { return "gui-loop-test.ini"; }
    int drawFrame() override;

    std::function<void(int frame)> script;
    ImTextureID pattern = nullptr;
    int frame = 0;
    // The X11 tool and the window it found (looked for again each frame until found).
    XTool x;
    unsigned long window = 0;
    // Sends WM_DELETE_WINDOW now and in every later frame, until the loop ends.
    void requestClose() { closing = true; }

private:
    bool closing = false;
};

// The test's user directory (DIDOD_USER_DIR), made once per process.
std::string loopUserDir();
std::string loopPrefsFile();

// Checks the picture of a screenshot: each rectangle's inner pixels within 1 of its colour,
// the text pixels within the lines' boxes (and some in each), the pattern's cell centres.
void expectPicture(const Screenshot& shot, bool withPattern);

// The GLFW window's X11 display, synchronised: its requests (the last swap) are handled.
void syncGlfwDisplay();
// Runs the loop, reports the window minimised from frame 2 on and closes it then: the loop must
// end with 0 without drawing another frame.
void expectACloseWhileMinimisedEndsTheLoop(int (*loop)(hv::didod_gui::Window&));
// Runs the loop with a close request that answers 1 from frame 2 on (with minimised, the window
// is reported minimised from then on and the request comes after three waits for events): the
// loop ends with 0 without another frame, every wait was at most the minimised wait, and the
// preferences are written as at a close by the close box.
void expectACloseRequestEndsTheLoop(
    int (*loop)(hv::didod_gui::Window&, hv::didod_gui::CloseQuery), bool minimised);
// The preferences file holds the test window's section.
void expectPreferencesWritten();
// The test window, after the sync.
unsigned long findTestWindow(const XTool& x);

} // namespace guitest
