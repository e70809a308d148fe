#include <gtest/gtest.h>

#include <string>

#include "tests/didod_gui/GuiHarness.h"
#include "didod_gui/window/Panel.h"

namespace {

using guitest::GuiHarness;
using hv::didod_gui::Panel;

// A panel at a fixed place with a button at the top and tall content below it.
struct TallPanel : Panel {
    TallPanel() : Panel("console", "Console", nullptr) { }
    int contents = 0;
    bool pressed = false;
    void drawContents() override
    {
        ++contents;
        pressed |= ImGui::Button("Press", ImVec2(100, 30));
        ImGui::Dummy(ImVec2(100, 2000));
    }
    void place()
    {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
    }
};

TEST(Panel, PreferencesLinesMatchTheOwnKeyOnly)
{
    const struct {
        const char* name;
        bool before;
        const char* line;
        bool after;
    } cases[] = {
        {"console", true, "consoleOpen=0", false},
        {"console", false, "consoleOpen=1", true},
        {"console", false, "consoleOpen=0x10", true},
        {"console", false, "consoleOpen=010", true},
        {"console", true, "consoleOpen=x", true},
        {"console", true, "consoleopen=0", true},
        {"console", true, "consoleOpen=", true},
        {"nodeEditor2", false, "nodeEditorOpen=1", false},
        {"nodeEditor", true, "nodeEditor2Open=0", true},
        {"console", true, "demoOpen=0", true},
        {"console", true, "", true},
    };
    for (const auto& c : cases) {
        Panel panel(c.name, "Title", nullptr);
        panel.open = c.before;
        panel.readPrefsLine(c.line);
        EXPECT_EQ(panel.open, c.after) << c.name << " / " << c.line;
    }
}

TEST(Panel, AClosedPanelPushesAndDrawsNothingButStillWritesItsLine)
{
    GuiHarness gui;
    TallPanel panel;
    panel.open = false;
    gui.frame([&] {
        const guitest::StackSizes before = GuiHarness::stacks();
        panel.draw();
        EXPECT_TRUE(GuiHarness::stacks() == before);
    });
    EXPECT_EQ(panel.contents, 0);
    EXPECT_EQ(ImGui::FindWindowByName("Console"), nullptr);
    ImGuiTextBuffer buffer;
    panel.writePrefs(&buffer);
    panel.open = true;
    panel.writePrefs(&buffer);
    EXPECT_STREQ(buffer.c_str(), "consoleOpen=0\nconsoleOpen=1\n");
}

TEST(Panel, BeginFalsePopsWhatWasPushedAndEndsTheWindow)
{
    struct Coloured : TallPanel {
        bool hasBackgroundColor() override { return true; }
        ImVec4 backgroundColor() override { return ImVec4(1, 0, 0, 1); }
    } panel;
    // Collapsed stands in for a tab behind another: Begin returns false.
    panel.flags &= ~ImGuiWindowFlags_NoCollapse;
    GuiHarness gui;
    auto body = [&] {
        const guitest::StackSizes before = GuiHarness::stacks();
        ImGui::SetNextWindowCollapsed(true);
        panel.draw();
        EXPECT_TRUE(GuiHarness::stacks() == before);
    };
    gui.frames(4, body); // a new window shows its first frames whatever it is asked
    panel.contents = 0;
    gui.frames(2, body);
    EXPECT_EQ(panel.contents, 0);
    EXPECT_TRUE(panel.open);
}

TEST(Panel, TheWindowStyleAndTheBackgroundApplyInsideTheWindow)
{
    struct Probe : Panel {
        Probe() : Panel("probe", "Probe", nullptr) { }
        ImVec2 spacing, padding;
        ImVec4 child;
        bool hasBackgroundColor() override { return true; }
        ImVec4 backgroundColor() override { return ImVec4(0.1f, 0.2f, 0.3f, 1); }
        void drawContents() override
        {
            spacing = ImGui::GetStyle().ItemSpacing;
            padding = ImGui::GetStyle().WindowPadding;
            child = ImGui::GetStyle().Colors[ImGuiCol_ChildBg];
        }
    } panel;
    GuiHarness gui;
    gui.frames(2, [&] { panel.draw(); });
    EXPECT_EQ(panel.spacing.x, 5.0f);
    EXPECT_EQ(panel.padding.y, 0.0f);
    EXPECT_EQ(panel.child.z, 0.3f);
    EXPECT_EQ(ImGui::FindWindowByName("Probe")->Flags & ImGuiWindowFlags_NoScrollWithMouse,
        ImGuiWindowFlags_NoScrollWithMouse);
}

TEST(Panel, ADragOnEmptySpaceScrollsByTheMouseMovementOneOnAButtonDoesNot)
{
    GuiHarness gui;
    TallPanel panel;
    auto body = [&] {
        panel.place();
        panel.draw();
    };
    gui.mouseMove(ImVec2(1000, 700));
    gui.frames(2, body);
    ImGuiWindow* window = ImGui::FindWindowByName("Console");
    ASSERT_NE(window, nullptr);

    // From empty space: down, then three moves up by 30 pixels.
    gui.mouseMove(ImVec2(250, 250));
    gui.mouseDown();
    gui.frame(body);
    gui.frame(body);
    for (int step = 1; step <= 3; ++step) {
        gui.mouseMove(ImVec2(250, 250 - 30.0f * step));
        gui.frame(body);
        gui.frame(body); // ImGui applies a scroll request at the next frame
        EXPECT_FLOAT_EQ(window->Scroll.y, 30.0f * step) << step;
    }
    gui.mouseUp();
    gui.frame(body);
    gui.mouseMove(ImVec2(250, 300));
    gui.frame(body);
    EXPECT_FLOAT_EQ(window->Scroll.y, 90.0f) << "released: no more scrolling";

    // From the button.
    window->Scroll.y = 0;
    gui.frame(body);
    const ImVec2 button(110 + 10, 100 + 10);
    gui.mouseMove(button);
    gui.frame(body);
    gui.mouseDown();
    gui.frame(body);
    for (int step = 1; step <= 3; ++step) {
        gui.mouseMove(ImVec2(button.x, button.y - 20.0f * step));
        gui.frame(body);
        gui.frame(body);
        EXPECT_FLOAT_EQ(window->Scroll.y, 0.0f) << step;
    }
    gui.mouseUp();
    gui.frame(body);
}

} // namespace
