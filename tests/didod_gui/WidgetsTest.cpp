#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/didod_gui/GuiHarness.h"
#include "didod_gui/widgets/Widgets.h"

namespace {

using namespace hv::didod_gui;
using guitest::GuiHarness;
using guitest::StackSizes;

constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize
    | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;

// A fixed window at the origin, 400 x 300, around the body.
void inWindow(const std::function<void()>& body)
{
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    if (ImGui::Begin("Widgets", nullptr, kFixed)) body();
    ImGui::End();
}

// Runs the helper and checks that ImGui's stacks are as before.
void balanced(const char* what, const std::function<void()>& helper)
{
    const StackSizes before = GuiHarness::stacks();
    helper();
    EXPECT_TRUE(GuiHarness::stacks() == before) << what << " leaves a push behind";
}

TEST(Widgets, IndexedLabelsAndIdScopesGiveTheExpectedIds)
{
    EXPECT_STREQ(indexedLabel("Open", -1).c_str(), "Open");
    EXPECT_STREQ(indexedLabel("Open", 3).c_str(), "Open###3");
    GuiHarness gui;
    gui.frame([] {
        inWindow([] {
            EXPECT_EQ(ImGui::GetID(indexedLabel("Open", 3).c_str()),
                ImGui::GetID(indexedLabel("Close", 3).c_str()));
            EXPECT_NE(
                ImGui::GetID(indexedLabel("Open", 3).c_str()), ImGui::GetID(indexedLabel("Open", 4).c_str()));
            const struct {
                std::function<void()> push;
                const char* same;
            } cases[] = {
                {[] { pushId("row", 12); }, "row12"},
                {[] { pushId(hv::String("row12")); }, "row12"},
                {[] { pushId(hv::String("row1")); }, nullptr},
            };
            for (const auto& c : cases) {
                balanced("pushId and popId", [&] {
                    c.push();
                    const ImGuiID id = ImGui::GetID("x");
                    popId();
                    if (c.same) {
                        ImGui::PushID(c.same);
                        EXPECT_EQ(id, ImGui::GetID("x")) << c.same;
                        ImGui::PopID();
                    } else {
                        ImGui::PushID("row12");
                        EXPECT_NE(id, ImGui::GetID("x")) << "another text, another ID";
                        ImGui::PopID();
                    }
                });
            }
            pushId(7);
            const ImGuiID seven = ImGui::GetID("x");
            popId();
            ImGui::PushID(7);
            EXPECT_EQ(seven, ImGui::GetID("x"));
            ImGui::PopID();
        });
    });
}

TEST(Widgets, AlignRightPlacesTheTextEndAtTheMarginAndNeverMovesLeft)
{
    GuiHarness gui;
    gui.frame([] {
        inWindow([] {
            const float x0 = ImGui::GetCursorPosX();
            const float available = ImGui::GetContentRegionAvail().x;
            const hv::String text("Ready##suffix");
            const float w = ImGui::CalcTextSize(text.c_str(), nullptr, false).x;
            float x = 0;
            balanced("alignRight", [&] { x = alignRight(text, 10); });
            EXPECT_FLOAT_EQ(x, x0 + available - w - 10);
            EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), x);
            ImGui::NewLine();
            const float start = ImGui::GetCursorPosX();
            const float wide = alignRight(hv::String(std::string(200, 'W').c_str()), 0);
            EXPECT_FLOAT_EQ(wide, start) << "too wide a text leaves the cursor";
            EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), start);
            ImGui::NewLine();
            shiftRight(25);
            EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), start + 25);
        });
    });
}

// The knob's centre and the track's colour of a switch drawn in this frame.
struct SwitchDraw {
    ImVec2 origin;
    float knobX = 0;
    ImU32 track = 0;
    float height = 0;
};

SwitchDraw drawSwitch(bool* value)
{
    SwitchDraw d;
    d.origin = ImGui::GetCursorScreenPos();
    d.height = ImGui::GetFrameHeight();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int first = list->VtxBuffer.Size;
    balanced("toggleSwitch", [&] { toggleSwitch("switch", value); });
    const ImRect knob = guitest::vertexBounds(list, first, IM_COL32(255, 255, 255, 255));
    d.knobX = knob.GetCenter().x;
    d.track = guitest::firstVertexColor(list, first, IM_COL32(255, 255, 255, 255));
    return d;
}

TEST(Widgets, ToggleSwitchFlipsInTheClickFrameAndItsKnobCrossesIn80Milliseconds)
{
    GuiHarness gui;
    bool value = false;
    SwitchDraw d;
    auto body = [&] { inWindow([&] { d = drawSwitch(&value); }); };
    gui.mouseMove(ImVec2(390, 290));
    gui.frames(2, body);
    const float h = d.height;
    const float w = 1.55f * h;
    const float left = d.origin.x + 0.5f * h;
    const float right = d.origin.x + w - 0.5f * h;
    EXPECT_NEAR(d.knobX, left, 0.51f);
    EXPECT_EQ(d.track, ImGui::ColorConvertFloat4ToU32(ImVec4(0.85f, 0.85f, 0.85f, 1))) << "off, not hovered";

    gui.mouseMove(ImVec2(d.origin.x + 5, d.origin.y + 5));
    gui.mouseDown();
    gui.frame(body);
    EXPECT_TRUE(value) << "flipped in the click's frame";
    gui.mouseUp();
    std::vector<float> path;
    for (int frame = 0; frame < 8; ++frame) {
        gui.frame(body);
        path.push_back(d.knobX);
    }
    for (size_t i = 1; i < path.size(); ++i) EXPECT_GE(path[i], path[i - 1]) << i;
    EXPECT_GT(path[1], left + 1) << "moving after two frames";
    EXPECT_LT(path[2], right - 1) << "still moving after 0.05 s";
    EXPECT_NEAR(path[5], right, 0.51f) << "across by 0.1 s";
    EXPECT_EQ(d.track, ImGui::ColorConvertFloat4ToU32(ImVec4(0.64f, 0.83f, 0.34f, 1))) << "on, hovered";

    gui.mouseMove(ImVec2(390, 290));
    gui.frame(body);
    EXPECT_EQ(d.track, ImGui::ColorConvertFloat4ToU32(ImVec4(0.56f, 0.83f, 0.26f, 1))) << "on, not hovered";
}

TEST(Widgets, SwitchStaysCentredInItsTrackAtEveryScale)
{
    for (float scale : {1.0f, 2.0f}) {
        setFontScaleMain(scale);
        GuiHarness gui;
        bool value = true;
        SwitchDraw d;
        ImRect knob;
        gui.frames(2, [&] {
            inWindow([&] {
                ImDrawList* list = ImGui::GetWindowDrawList();
                const int first = list->VtxBuffer.Size;
                d = drawSwitch(&value);
                knob = guitest::vertexBounds(list, first, IM_COL32(255, 255, 255, 255));
            });
        });
        SCOPED_TRACE(scale);
        EXPECT_NEAR(knob.GetCenter().y, d.origin.y + 0.5f * d.height, 0.51f);
        EXPECT_NEAR(knob.GetCenter().x, d.origin.x + 1.05f * d.height, 0.51f) << "at the right end";
        EXPECT_NEAR(knob.GetWidth(), d.height - 3 * scale, 1.5f);
    }
    setFontScaleMain(1.0f);
}

TEST(Widgets, ButtonsShowTheirStateAndDisabledOnesIgnoreClicks)
{
    GuiHarness gui;
    bool on = true, off = false, glyph = false;
    bool glyphClicked = true, dimmedClicked = true, rowClicked = true;
    ImU32 onColor = 0, offColor = 0, glyphAlpha = 0;
    ImVec2 glyphAt, dimmedAt, rowAt;
    auto body = [&] {
        inWindow([&] {
            ImDrawList* list = ImGui::GetWindowDrawList();
            int first = list->VtxBuffer.Size;
            balanced("toggleButton", [&] { toggleButton("On", &on, ImVec2(60, 0)); });
            onColor = list->VtxBuffer[first].col;
            first = list->VtxBuffer.Size;
            balanced("toggleButtonInRow", [&] { toggleButtonInRow("Off", &off, ImVec2(60, 0)); });
            offColor = list->VtxBuffer[first].col;
            ImGui::NewLine();
            first = list->VtxBuffer.Size;
            balanced("glyphToggle", [&] {
                glyphAt = ImGui::GetCursorScreenPos();
                glyphClicked = glyphToggle("\xef\x82\xa8", &glyph, false, ImVec2(26, 26));
            });
            glyphAlpha = 0;
            for (int i = first; i < list->VtxBuffer.Size; ++i)
                glyphAlpha = std::max<ImU32>(glyphAlpha, list->VtxBuffer[i].col >> IM_COL32_A_SHIFT);
            balanced("dimmedButton", [&] {
                dimmedAt = ImGui::GetCursorScreenPos();
                dimmedClicked = dimmedButton("Dim", false, ImVec2(60, 0));
            });
            balanced("buttonInRow", [&] {
                rowAt = ImGui::GetCursorScreenPos();
                rowClicked = buttonInRow("Row", false, ImVec2(60, 0));
            });
            EXPECT_GT(ImGui::GetCursorScreenPos().x, rowAt.x) << "the line stays open";
        });
    };
    gui.mouseMove(ImVec2(390, 290));
    gui.frames(2, body);
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(onColor, ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_ButtonHovered]))
        << "true, not hovered";
    EXPECT_EQ(offColor, ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Button]));
    EXPECT_LE(glyphAlpha, ImU32(0.6f * style.DisabledAlpha * 255 + 1)) << "drawn at the disabled alpha";
    EXPECT_GT(glyphAlpha, 0u);

    for (ImVec2 at : {glyphAt, dimmedAt, rowAt}) {
        gui.click(ImVec2(at.x + 6, at.y + 6), body);
        EXPECT_FALSE(glyphClicked || dimmedClicked || rowClicked);
    }
    EXPECT_FALSE(glyph) << "a disabled glyph toggle keeps its value";

    // An enabled toggle flips on a click.
    ImVec2 toggleAt;
    bool flag = false, clicked = false;
    auto enabled = [&] {
        inWindow([&] {
            toggleAt = ImGui::GetCursorScreenPos();
            clicked |= glyphToggle("\xef\x82\xa8", &flag, true, ImVec2(26, 26));
        });
    };
    gui.frame(enabled);
    gui.click(ImVec2(toggleAt.x + 6, toggleAt.y + 6), enabled);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(flag);
}

TEST(Widgets, MouseInTableCellHoldsInsideTheCellOnly)
{
    GuiHarness gui;
    ImRect cell;
    bool outside = true;
    std::vector<bool> answers;
    std::vector<ImVec2> probes;
    auto body = [&] {
        inWindow([&] {
            outside = mouseInTableCell();
            drawTable("cells", 2, [&] {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                ImGui::Text("left");
                ImGui::TableSetColumnIndex(1);
                ImGui::Text("right");
                cell = ImGui::TableGetCellBgRect(ImGui::GetCurrentTable(), 1);
                answers.push_back(mouseInTableCell());
            });
        });
    };
    gui.frames(2, body);
    ASSERT_GT(cell.GetWidth(), 1.0f);
    const struct {
        ImVec2 at;
        bool inside;
    } cases[] = {
        {cell.Min, true},
        {ImVec2(cell.Max.x - 1, cell.Max.y - 1), true},
        {ImVec2(cell.Max.x, cell.Min.y + 1), false},
        {ImVec2(cell.Min.x + 1, cell.Max.y), false},
        {ImVec2(cell.Min.x - 1, cell.Min.y + 1), false},
    };
    for (const auto& c : cases) {
        gui.mouseMove(c.at);
        answers.clear();
        gui.frame(body);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], c.inside) << c.at.x << ", " << c.at.y;
        EXPECT_FALSE(outside) << "outside any table";
    }
}

TEST(Widgets, DrawTableRunsItsBodyWithThePaddingsAndNoneWhenClipped)
{
    GuiHarness gui;
    int bodies = 0;
    ImVec2 framePadding, cellPadding;
    gui.frame([&] {
        inWindow([&] {
            balanced("drawTable", [&] {
                drawTable("shown", 1, [&] {
                    ++bodies;
                    framePadding = ImGui::GetStyle().FramePadding;
                    cellPadding = ImGui::GetStyle().CellPadding;
                });
            });
        });
    });
    EXPECT_EQ(bodies, 1);
    // A table in a window that shows nothing (collapsed) is clipped away.
    int clipped = 0;
    bool shown = true;
    auto collapsed = [&] {
        ImGui::SetNextWindowCollapsed(true);
        shown = ImGui::Begin("Collapsed");
        balanced("clipped drawTable", [&] { drawTable("clipped", 1, [&] { ++clipped; }); });
        ImGui::End();
    };
    gui.frames(4, collapsed); // a new window shows its first frames whatever it is asked
    clipped = 0;
    gui.frames(2, collapsed);
    EXPECT_FALSE(shown);
    EXPECT_EQ(clipped, 0);
    EXPECT_EQ(framePadding.x, 4.0f);
    EXPECT_EQ(framePadding.y, 2.0f);
    EXPECT_EQ(cellPadding.x, 0.0f);
    EXPECT_EQ(cellPadding.y, 1.0f);
}

TEST(Widgets, WindowNudgesAndMouseButtons)
{
    GuiHarness gui;
    bool down = false;
    auto body = [&](float dx, float dy) {
        ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_Once);
        ImGui::Begin("Nudged", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (dx != 0 && dy != 0)
            moveWindow(dx, dy);
        else if (dx != 0)
            moveWindowX(dx);
        else if (dy != 0)
            moveWindowY(dy);
        down = anyMouseButtonDown();
        ImGui::End();
    };
    gui.frame([&] { body(0, 0); });
    gui.frame([&] { body(10.7f, 0); });
    gui.frame([&] { body(0, -20); });
    gui.frame([&] { body(5, 5); });
    EXPECT_EQ(gui.windowRect("Nudged").Min.x, 115.0f) << "whole pixels";
    EXPECT_EQ(gui.windowRect("Nudged").Min.y, 85.0f);
    EXPECT_FALSE(down);
    for (int button : {0, 1, 2}) {
        gui.mouseDown(button);
        gui.frame([&] { body(0, 0); });
        EXPECT_TRUE(down) << button;
        gui.mouseUp(button);
    }
}

} // namespace
