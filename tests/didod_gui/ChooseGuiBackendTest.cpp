// The back-end choice with the probe and the loops replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod_gui/run/ChooseGuiBackend.h"
#include "didod_gui/window/Window.h"
#include "tests/didod_gui/GuiTestSupport.h"

namespace {

using namespace hv::didod_gui;

struct ChoiceWindow : Window {
    ChoiceWindow() : Window((guitest::processUserDir("didod_gui_choice"), nullptr)) { }
    hv::String title() override { return "Choice Test"; }
    hv::String prefsFileName() override { return "gui-choice-test.ini"; }
};

struct Calls {
    int probes = 0;
    int vulkan = 0;
    int openGl = 0;
    bool supported = false;
    CloseQuery query = nullptr;
    Window* app = nullptr;
};
Calls g_calls;

int stopFlag() { return 0; }

class ChooseGuiBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_calls = Calls();
        backendChoiceSeams() = BackendChoiceSeams {[](hv::String& error) {
                                                       ++g_calls.probes;
                                                       if (!g_calls.supported)
                                                           error = "Failed to find Vulkan loader and/or ICD.";
                                                       return g_calls.supported;
                                                   },
            [](Window& app, CloseQuery q) {
                ++g_calls.vulkan;
                g_calls.app = &app;
                g_calls.query = q;
                return 11;
            },
            [](Window& app, CloseQuery q) {
                ++g_calls.openGl;
                g_calls.app = &app;
                g_calls.query = q;
                return 22;
            }};
    }
    void TearDown() override { resetBackendChoiceSeams(); }
};

hv::Args argsOf(const std::vector<const char*>& words)
{
    hv::StringVector list;
    for (const char* w : words) list.push_back(hv::String(w));
    hv::Args args(list);
    args.add("gl", "opengl", "", "Render GUI using OpenGL.");
    args.add("vk", "vulkan", "", "Render GUI using Vulkan.");
    return args;
}

TEST_F(ChooseGuiBackendTest, EachCaseRunsItsLoopWithTheCloseQueryAndReturnsItsResult)
{
    struct Case {
        const char* name;
        std::vector<const char*> words;
        bool supported;
        int probes, vulkan, openGl, result;
        bool fallback;
    };
    const Case cases[] = {
        {"gl given: no probe", {"didod", "-ws", "-gl"}, true, 0, 0, 1, 22, false},
        {"long form, any case", {"didod", "-ws", "--OpenGL"}, false, 0, 0, 1, 22, false},
        {"Vulkan usable", {"didod", "-ws"}, true, 1, 1, 0, 11, false},
        {"vk is not consulted", {"didod", "-ws", "-vk"}, true, 1, 1, 0, 11, false},
        {"Vulkan unusable", {"didod", "-ws"}, false, 1, 0, 1, 22, true},
        {"vk does not stop the fallback", {"didod", "-ws", "-vk"}, false, 1, 0, 1, 22, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls = Calls();
        g_calls.supported = c.supported;
        ChoiceWindow app;
        guitest::LogRecorder log;
        testing::internal::CaptureStdout();
        EXPECT_EQ(chooseGuiBackend(argsOf(c.words), app, &stopFlag), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_calls.probes, c.probes);
        EXPECT_EQ(g_calls.vulkan, c.vulkan);
        EXPECT_EQ(g_calls.openGl, c.openGl);
        EXPECT_EQ(g_calls.app, &app);
        EXPECT_EQ(g_calls.query, &stopFlag);
        const std::string line = "Failed to find Vulkan loader and/or ICD. (falling back to OpenGL backend)";
        EXPECT_EQ(out, c.fallback ? line + "\n" : "");
        EXPECT_EQ(log.contains(hv::LogType::Warning, line), c.fallback);
    }
}

TEST_F(ChooseGuiBackendTest, TheFallbackLineCarriesTheProbesText)
{
    EXPECT_STREQ(openGlFallbackMessage("No Vulkan.").buf(), "No Vulkan. (falling back to OpenGL backend)");
    EXPECT_STREQ(openGlFallbackMessage("").buf(), " (falling back to OpenGL backend)");
}

} // namespace
