// The back-end choice with the real probe and loops under a virtual X server: lavapipe for
// Vulkan, or Vulkan driver files that name nothing, when the OpenGL loop (llvmpipe) takes over.
#include <gtest/gtest.h>

#include <string>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/run/ChooseGuiBackend.h"
#include "tests/didod_gui/window/LoopTestWindow.h"

namespace {

using namespace guitest;
using namespace hv::didod_gui;

hv::Args workshopArgs()
{
    hv::Args args(hv::StringVector {"didod", "-ws"});
    args.add("gl", "opengl", "", "Render GUI using OpenGL.");
    return args;
}

// Runs the chooser with a window closed at frame 2; the back end active at frame 0 goes to
// vulkan, the standard output to out.
int runChosen(bool& vulkan, std::string& out)
{
    LoopTestWindow app;
    app.script = [&](int frame) {
        if (frame == 0) vulkan = isVulkanActive() && !isOpenGlActive();
        if (frame == 2) app.requestClose();
    };
    testing::internal::CaptureStdout();
    const int result = chooseGuiBackend(workshopArgs(), app);
    out = testing::internal::GetCapturedStdout();
    EXPECT_GE(app.frame, 3);
    return result;
}

TEST(ChooseGuiBackend, WithAUsableVulkanDriverTheVulkanLoopRuns)
{
    bool vulkan = false;
    std::string out;
    EXPECT_EQ(runChosen(vulkan, out), 0);
    EXPECT_TRUE(vulkan);
    EXPECT_EQ(out.find("falling back"), std::string::npos) << out;
}

TEST(ChooseGuiBackend, WithDriverFilesNamingNothingTheFallbackLineThenOpenGl)
{
    bool vulkan = true;
    std::string out;
    EXPECT_EQ(runChosen(vulkan, out), 0);
    EXPECT_FALSE(vulkan);
    // The line first, then the log's warning on the console.
    const std::string line = out.substr(0, out.find('\n'));
    const std::string tail = " (falling back to OpenGL backend)";
    ASSERT_GT(line.size(), tail.size()) << out;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << out;
    EXPECT_EQ(line.find("[WARN]"), std::string::npos) << out;
    EXPECT_NE(out.find("[WARN]", line.size()), std::string::npos) << out;
    expectPreferencesWritten();
}

} // namespace
