// The node-editing application in a real window: the mouse's back and forward buttons (X buttons
// 8 and 9, GLFW's buttons 4 and 5) step through the selection history.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <GLFW/glfw3.h>

#include "didod_gui/loop/OpenGlLoop.h"
#include "didod_gui/ws/Vadevodo.h"
#include "tests/LogCapture.h"
#include "tests/didod_gui/window/LoopTestWindow.h"

namespace {

using namespace guitest;
using namespace hv::didod_gui;

// The Vadevodo with a script run after each frame's panels, given the frame's number.
struct ScriptedVadevodo : ws::Vadevodo {
    ScriptedVadevodo() : Vadevodo((loopUserDir(), nullptr)) { }
    std::function<void(int frame)> script;
    int frame = 0;
    XTool x;
    unsigned long window = 0;
    int drawFrame() override
    {
        const int result = Vadevodo::drawFrame();
        if (!window) {
            syncGlfwDisplay();
            window = x.find(title().c_str());
        }
        if (window && script) script(frame);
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

} // namespace
