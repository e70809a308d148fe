// The node-editing application in a real window: the mouse's back and forward buttons (X buttons
// 8 and 9, GLFW's buttons 4 and 5) step through the selection history.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <GLFW/glfw3.h>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/loop/OpenGlLoop.h"
#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/vulkan/VulkanLoop.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/ws/Vadevodo.h"
#include "tests/LogCapture.h"
#include "tests/didod_gui/PanelTestSupport.h"
#include "tests/didod_gui/window/LoopTestWindow.h"

namespace {

using namespace guitest;
using namespace hv::didod_gui;

// The Vadevodo with a script run before each frame's panels (after the frame's start, when the
// loop rebuilt what a scale change asked for), given the frame's number.
struct ScriptedVadevodo : ws::Vadevodo {
    ScriptedVadevodo() : Vadevodo((loopUserDir(), nullptr)) { }
    std::function<void(int frame)> script;
    int frame = 0;
    XTool x;
    unsigned long window = 0;
    int drawFrame() override
    {
        if (!window) {
            syncGlfwDisplay();
            window = x.find(title().c_str());
        }
        if (window && script) script(frame);
        const int result = Vadevodo::drawFrame();
        // A script that never closes the window fails instead of hanging.
        if (++frame > 600) {
            ADD_FAILURE() << "the window was not closed";
            glfwSetWindowShouldClose(glfwWindow, 1);
        }
        return result;
    }
};

TEST(AppWindow, TheMouseBackAndForwardButtonsStepTheSelectionOncePerRelease)
{
    ScriptedVadevodo app;
    hvtest::LogCapture log(true);
    const hv::didod_sdk::NodeVector nodes = app.ctx.nodes();
    ASSERT_GE(nodes.size(), 3u);
    // Steps: select three nodes and click back; once the second is selected, click forward;
    // once the third is selected again, close. Each press and release in frames of their own.
    int step = 0;
    app.script = [&](int) {
        switch (step++) {
        case 0:
            for (int i = 0; i < 3; ++i) app.ctx.selectOnly(nodes[i]);
            app.x.pointerMove(app.window, 400, 300);
            app.x.button(8, true);
            break;
        case 1:
            app.x.button(8, false);
            break;
        case 2:
            if (!app.ctx.isSelected(nodes[1]))
                --step;
            else
                app.x.button(9, true);
            break;
        case 3:
            app.x.button(9, false);
            break;
        case 4:
            if (!app.ctx.isSelected(nodes[2]))
                --step;
            else
                app.x.close(app.window);
            break;
        default:
            app.x.close(app.window);
        }
    };
    EXPECT_EQ(runOpenGlLoop(app), 0);
    EXPECT_GE(step, 5) << "both steps were seen";
    EXPECT_TRUE(app.ctx.isSelected(nodes[2]));
    EXPECT_EQ(log.countExactly("back"), 1);
    EXPECT_EQ(log.countExactly("next"), 1);
}

// The viewport's "font scale" dragged by the mouse from 1 to 2: at the next frame's start the
// icon cache is empty (flushed with the fonts' rebuild), the status bar 56 px high and the text
// twice as tall; the icons are then drawn again at the new size.
void expectTheFontScaleDragRebuildsBeforeTheNextFrame(int (*loop)(hv::didod_gui::Window&))
{
    ScriptedVadevodo app;
    ImVec2 at;
    int step = 0, changes = 0, iconsKept = 0;
    float textBefore = 0, textAfter = 0, seen = 1.0f;
    long rasterisedBefore = 0;
    app.script = [&](int) {
        // A frame that sees a new scale began with the rebuild it asked for: no icon is cached.
        if (fontScaleMain() != seen) {
            seen = fontScaleMain();
            ++changes;
            iconsKept += cachedIconTextures() != 0;
        }
        switch (step++) {
        case 0: {
            // Once the node list has drawn its icons.
            ImGuiWindow* frame = childWindow("Viewport", "viewportFrame");
            if (cachedIconTextures() == 0 || !frame) {
                --step;
                break;
            }
            textBefore = ImGui::GetFontSize();
            rasterisedBefore = iconRasterisations();
            at = ImVec2(frame->Pos.x + 20, frame->Pos.y + 0.5f * ImGui::GetFrameHeight());
            app.x.pointerMove(app.window, int(at.x), int(at.y));
            break;
        }
        case 1:
            app.x.button(1, true);
            break;
        case 2:
            app.x.pointerMove(app.window, int(at.x) + 50, int(at.y));
            break;
        case 3:
            app.x.pointerMove(app.window, int(at.x) + 100, int(at.y));
            break;
        case 4:
            app.x.button(1, false);
            break;
        case 5:
            if (fontScaleMain() < 1.99f || fontsDirty) --step;
            break;
        case 6:
            textAfter = ImGui::GetFontSize();
            break;
        default:
            app.x.close(app.window);
        }
    };
    fontsDirty = false;
    setFontScaleMain(1.0f);
    EXPECT_EQ(loop(app), 0);
    EXPECT_GE(step, 7);
    EXPECT_NEAR(fontScaleMain(), 2.0f, 0.011f);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(iconsKept, 0) << "flushed at the start of each frame after a change";
    EXPECT_GT(iconRasterisations(), rasterisedBefore) << "drawn again at the new size";
    EXPECT_EQ(app.statusBarHeight, 56.0f);
    EXPECT_EQ(textAfter, 2 * textBefore);
    setFontScaleMain(1.0f);
}

TEST(AppWindow, TheFontScaleDragRebuildsTheFontsAndFlushesTheIconsBeforeTheNextFrame)
{
    expectTheFontScaleDragRebuildsBeforeTheNextFrame(&runOpenGlLoop);
}

TEST(AppWindow, UnderVulkanTheFontScaleDragRebuildsTheFontsAndFlushesTheIconsBeforeTheNextFrame)
{
    expectTheFontScaleDragRebuildsBeforeTheNextFrame(&runVulkanLoop);
}

} // namespace
