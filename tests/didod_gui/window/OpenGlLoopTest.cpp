// The OpenGL loop in a real window under a virtual X server (llvmpipe); each case runs as a
// process of its own (GLFW's state is process-wide).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

#include "tests/didod_gui/window/LoopTestWindow.h"
#include "tests/didod_gui/window/XTool.h"
#include "didod_gui/loop/Backend.h"
#include "didod_gui/loop/GlFunctions.h"
#include "didod_gui/loop/OpenGlLoop.h"
#include "didod_gui/texture/GuiTexture.h"
#include "didod_gui/texture/IconTextures.h"
#include "tests/didod_gui/window/TextureChecks.h"

namespace {

using namespace guitest;
using namespace hv::didod_gui;

TEST(OpenGlLoop, ACloseEndsTheLoopWithZeroAndWritesThePreferences)
{
    std::filesystem::remove(loopPrefsFile());
    LoopTestWindow app;
    ASSERT_TRUE(app.x.ok());
    bool checked = false;
    GuiTexture pattern;
    app.script = [&](int frame) {
        if (frame == 0) {
            EXPECT_TRUE(isOpenGlActive());
            uint8_t pixels[64];
            patternPixels(pixels);
            ASSERT_TRUE(pattern.loadPixels(pixels, 4, 4, 4));
            EXPECT_EQ(pattern.kind, 2);
            EXPECT_EQ(pattern.vulkanId, 0u);
            EXPECT_EQ(
                pattern.imguiId(), reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(pattern.openGlId)));
            app.pattern = pattern.imguiId();
        } else if (frame == 1) {
            checkTexturesInLoop(loopUserDir());
            // 1,000 load and release cycles leave no texture name behind.
            const long live = liveOpenGlTextures();
            const uint8_t px[16] = {};
            std::vector<uint32_t> names;
            for (int i = 0; i < 1000; ++i) {
                GuiTexture t;
                ASSERT_TRUE(t.loadPixels(px, 2, 2, 4));
                names.push_back(t.openGlId);
            }
            EXPECT_EQ(liveOpenGlTextures(), live);
            int alive = 0;
            for (uint32_t name : names) alive += hv::didod_gui::gl::functions().IsTexture(name) ? 1 : 0;
            EXPECT_EQ(alive, 0) << "every old texture name deleted";
            // A scale change: the next frame's start rebuilds the atlas and flushes the icons.
            EXPECT_GT(cachedIconTextures(), 0);
            fontsDirty = true;
        } else if (frame == 2) {
            EXPECT_FALSE(fontsDirty);
            EXPECT_EQ(cachedIconTextures(), 0);
        } else if (frame >= 4 && app.window && !checked) {
            syncGlfwDisplay();
            Screenshot shot;
            ASSERT_TRUE(app.x.screenshot(app.window, shot));
            expectPicture(shot, true);
            pattern.reset();
            app.pattern = nullptr;
            checked = true;
            app.requestClose();
        }
    };
    EXPECT_EQ(runOpenGlLoop(app), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(cachedIconTextures(), 0) << "flushed before the back end went";
    EXPECT_EQ(liveOpenGlTextures(), 0);
    EXPECT_FALSE(isOpenGlActive());
    expectPreferencesWritten();
}

TEST(OpenGlLoop, ClosingWhileMinimisedEndsTheLoopWithZero)
{
    expectACloseWhileMinimisedEndsTheLoop(&runOpenGlLoop);
}

TEST(OpenGlLoop, ACloseRequestEndsTheLoopAsTheCloseBoxDoes)
{
    expectACloseRequestEndsTheLoop(&runOpenGlLoop, false);
}

TEST(OpenGlLoop, ACloseRequestWhileMinimisedIsSeenWithinOneShortWait)
{
    expectACloseRequestEndsTheLoop(&runOpenGlLoop, true);
}

TEST(OpenGlLoop, WithoutADisplayGlfwReportsAndTheLoopGivesOne)
{
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    LoopTestWindow app;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runOpenGlLoop(app), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Glfw Error ", 0), 0u) << err;
    EXPECT_EQ(app.frame, 0);
}

TEST(OpenGlLoop, AMissingGlFunctionGivesTheLoaderMessageAndOne)
{
    loopSeams().glProcAddress = [](const char* name) -> void* {
        return std::string(name) == "glClear" ? nullptr : reinterpret_cast<void*>(glfwGetProcAddress(name));
    };
    LoopTestWindow app;
    testing::internal::CaptureStderr();
    EXPECT_EQ(runOpenGlLoop(app), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to initialize OpenGL loader!\n");
    EXPECT_EQ(app.frame, 0);
    resetLoopSeams();
}

} // namespace
