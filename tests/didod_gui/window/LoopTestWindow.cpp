#include "tests/didod_gui/window/LoopTestWindow.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

// GLFW's X11 display, declared here: its native header needs the RandR headers.
extern "C" struct _XDisplay* glfwGetX11Display(void);

#include <GLFW/glfw3.h>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/theme/Fonts.h"
#include "tests/didod_gui/GuiTestSupport.h"

namespace guitest {

namespace {

ImU32 opaque(ImGuiCol col)
{
    ImVec4 c = ImGui::GetStyle().Colors[col];
    c.w = 1;
    return ImGui::ColorConvertFloat4ToU32(c);
}

ImFont* fontOf(int i)
{
    return i == 0 ? hv::didod_gui::mainFont()
        : i == 1  ? hv::didod_gui::smallFont()
                  : hv::didod_gui::monoFont();
}
const char* const kLine = "The quick brown fox 0123";

} // namespace

PictureBox pictureRect(int index)
{
    static const ImGuiCol cols[pictureRects] = {ImGuiCol_Button, ImGuiCol_CheckMark, ImGuiCol_TitleBgActive};
    const float x = 100 + 140.0f * index;
    return {ImVec2(x, 120), ImVec2(x + 120, 220), opaque(cols[index])};
}

PictureBox textBackground() { return {ImVec2(100, 250), ImVec2(700, 400), opaque(ImGuiCol_WindowBg)}; }

ImRect textLineBox(int font)
{
    ImFont* f = fontOf(font);
    const ImVec2 at(110, 260 + 45.0f * font);
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, kLine);
    return ImRect(at, ImVec2(at.x + size.x, at.y + f->FontSize));
}

ImVec2 patternOrigin() { return ImVec2(760, 120); }

uint32_t patternTexel(int x, int y)
{
    const uint32_t r = 40u + 60u * static_cast<uint32_t>(x), g = 220u - 50u * static_cast<uint32_t>(y);
    const uint32_t b = (x + y) % 2 ? 230u : 20u;
    return 0xFF000000u | (b << 16) | (g << 8) | r;
}

void patternPixels(uint8_t out[4 * 4 * 4])
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t t = patternTexel(x, y);
            for (int c = 0; c < 4; ++c) out[(y * 4 + x) * 4 + c] = static_cast<uint8_t>(t >> (8 * c));
        }
}

LoopTestWindow::LoopTestWindow() : Window((loopUserDir(), nullptr)) { }

int LoopTestWindow::drawFrame()
{
    if (!window) window = findTestWindow(x);
    if (script) script(frame);
    if (closing) x.close(window);
    // A script that never closes the window fails instead of hanging.
    if (++frame > 600) {
        ADD_FAILURE() << "the test window was not closed";
        glfwSetWindowShouldClose(glfwWindow, 1);
    }
    ImDrawList* d = ImGui::GetForegroundDrawList();
    for (int i = 0; i < pictureRects; ++i)
        d->AddRectFilled(pictureRect(i).min, pictureRect(i).max, pictureRect(i).color);
    const PictureBox bg = textBackground();
    d->AddRectFilled(bg.min, bg.max, bg.color);
    for (int i = 0; i < 3; ++i) {
        ImFont* f = fontOf(i);
        d->AddText(f, f->FontSize, textLineBox(i).Min, IM_COL32(255, 255, 255, 255), kLine);
    }
    if (pattern) {
        const ImVec2 o = patternOrigin();
        // Half a pixel in: each cell's centre pixel samples its texel's centre exactly.
        d->AddImage(pattern, ImVec2(o.x + 0.5f, o.y + 0.5f), ImVec2(o.x + 64.5f, o.y + 64.5f));
    }
    return 0;
}

std::string loopUserDir()
{
    static const std::string dir = guitest::processUserDir("didod_gui_loop").string();
    return dir;
}

std::string loopPrefsFile() { return loopUserDir() + "/config/gui-loop-test.ini"; }

void expectPicture(const Screenshot& shot, bool withPattern)
{
    ASSERT_GE(shot.width, 900);
    ASSERT_GE(shot.height, 420);
    auto near = [](const uint8_t* p, ImU32 c, int tolerance) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(int(p[k]) - int((c >> (8 * k)) & 0xFF)) > tolerance) return false;
        return true;
    };
    for (int i = 0; i < pictureRects; ++i) {
        const PictureBox r = pictureRect(i);
        int wrong = 0;
        for (int y = int(r.min.y) + 1; y < int(r.max.y) - 1; ++y)
            for (int x = int(r.min.x) + 1; x < int(r.max.x) - 1; ++x)
                wrong += !near(shot.at(x, y), r.color, 1);
        EXPECT_EQ(wrong, 0) << "rectangle " << i;
    }
    const PictureBox bg = textBackground();
    int outside = 0, inside[3] = {0, 0, 0};
    for (int y = int(bg.min.y) + 1; y < int(bg.max.y) - 1; ++y)
        for (int x = int(bg.min.x) + 1; x < int(bg.max.x) - 1; ++x) {
            if (near(shot.at(x, y), bg.color, 1)) continue;
            bool in = false;
            for (int f = 0; f < 3; ++f) {
                const ImRect b = textLineBox(f);
                if (x >= b.Min.x - 1 && x <= b.Max.x + 1 && y >= b.Min.y - 1 && y <= b.Max.y + 1) {
                    ++inside[f];
                    in = true;
                }
            }
            outside += !in;
        }
    EXPECT_EQ(outside, 0) << "text pixels outside the lines' boxes";
    for (int f = 0; f < 3; ++f) EXPECT_GT(inside[f], 200) << "font " << f;
    if (!withPattern) return;
    const ImVec2 o = patternOrigin();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(near(shot.at(int(o.x) + 16 * x + 8, int(o.y) + 16 * y + 8), patternTexel(x, y), 1))
                << "texel " << x << " " << y;
}

void syncGlfwDisplay() { XTool::syncDisplay(glfwGetX11Display()); }

unsigned long findTestWindow(const XTool& x)
{
    syncGlfwDisplay();
    return x.find("Gui Loop Test");
}

} // namespace guitest

namespace guitest {

void expectACloseWhileMinimisedEndsTheLoop(int (*loop)(hv::didod_gui::Window&))
{
    LoopTestWindow app;
    static bool minimised = false;
    minimised = false;
    hv::didod_gui::loopSeams().iconified = [](GLFWwindow*) { return minimised ? 1 : 0; };
    app.script = [&](int frame) {
        if (frame == 2) {
            minimised = true;
            app.x.close(app.window);
        }
    };
    EXPECT_EQ(loop(app), 0);
    EXPECT_EQ(app.frame, 3) << "no frame is drawn while minimised";
    hv::didod_gui::resetLoopSeams();
}

namespace {

struct CloseRequestState {
    bool minimised = false;
    bool requesting = false;
    int waits = 0;
    int queries = 0;
    double longestWait = 0;
};
CloseRequestState g_close;

} // namespace

void expectACloseRequestEndsTheLoop(
    int (*loop)(hv::didod_gui::Window&, hv::didod_gui::CloseQuery), bool minimised)
{
    std::filesystem::remove(loopPrefsFile());
    g_close = CloseRequestState();
    hv::didod_gui::loopSeams().iconified = [](GLFWwindow*) { return g_close.minimised ? 1 : 0; };
    hv::didod_gui::loopSeams().waitEvents = [](double seconds) {
        ++g_close.waits;
        if (seconds > g_close.longestWait) g_close.longestWait = seconds;
        glfwWaitEventsTimeout(seconds);
    };
    LoopTestWindow app;
    app.script = [&](int frame) {
        if (frame == 2) {
            g_close.minimised = minimised;
            g_close.requesting = true;
        }
    };
    const hv::didod_gui::CloseQuery query = [] {
        ++g_close.queries;
        if (!g_close.requesting) return 0;
        return !g_close.minimised || g_close.waits >= 3 ? 1 : 0;
    };
    EXPECT_EQ(loop(app, query), 0);
    EXPECT_EQ(app.frame, 3) << "no frame after the request";
    EXPECT_GE(g_close.queries, app.frame + 1) << "asked every iteration";
    if (minimised) {
        EXPECT_EQ(g_close.waits, 3);
        EXPECT_DOUBLE_EQ(g_close.longestWait, hv::didod_gui::minimisedWaitSeconds);
        EXPECT_EQ(hv::didod_gui::minimisedWaitSeconds, 0.25);
    } else {
        EXPECT_EQ(g_close.waits, 0);
    }
    hv::didod_gui::resetLoopSeams();
    expectPreferencesWritten();
}

void expectPreferencesWritten()
{
    std::ifstream in(loopPrefsFile(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("[WindowData][Gui Loop Test]\nhavePrefs=1\n"), std::string::npos) << text;
}

} // namespace guitest
