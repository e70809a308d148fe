#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "tests/didod_gui/PanelScene.h"
#include "tests/didod_gui/PanelTestSupport.h"
#include "didod_gui/panels/Hierarchy.h"
#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/panels/NodeList.h"
#include "didod_gui/window/PanelEdits.h"

namespace {

namespace sdk = hv::didod_sdk;
using guitest::GuiHarness;
using hv::didod_gui::NodeList;

struct ListView : guitest::PanelScene {
    GuiHarness gui;
    NodeList list {"nodeList", "Node List", &ctx};
    hv::didod_gui::NodeEditor editor {"nodeEditor", "Node Editor", &ctx};
    std::vector<sdk::Node> nodes;
    std::vector<float> rowY;
    float height = 600;

    explicit ListView(int count = 10, const char* type = "gtProbe")
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = "node" + std::to_string(i);
            const std::string display = "Display " + std::to_string(i);
            nodes.push_back(make(type, name.c_str(), display.c_str()));
        }
    }
    void draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, height));
        list.draw();
        ImGui::SetNextWindowPos(ImVec2(500, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 600));
        editor.draw();
        hv::didod_gui::endPanelFrame(ctx);
    }
    std::function<void()> body()
    {
        return [this] { draw(); };
    }
    void frame() { gui.frame(body()); }
    void frames(int n) { gui.frames(n, body()); }
    ImGuiWindow* listBox() const { return guitest::childWindow("Node List"); }
    float nameX() const { return listBox()->Pos.x + 150.0f; }
    // The rows' centres, found by hovering down the list.
    void findRows()
    {
        frame();
        ASSERT_NE(listBox(), nullptr);
        rowY = guitest::hoveredRows(gui, body(), nameX(), listBox()->Rect());
        gui.mouseMove(ImVec2(1200, 790));
        frame();
    }
    void clickRow(int i, int modifier = 0)
    {
        if (modifier) gui.keyDown(modifier);
        gui.click(ImVec2(nameX(), rowY.at(static_cast<size_t>(i))), body());
        if (modifier) gui.keyUp(modifier);
        frame();
    }
    std::vector<bool> flags() const
    {
        std::vector<bool> out;
        for (const sdk::Node& n : nodes) out.push_back(ctx.isSelected(n));
        return out;
    }
    void typeKey(int key)
    {
        gui.keyDown(key);
        frame();
        gui.keyUp(key);
        frames(2);
    }
    void typeText(const char* text)
    {
        gui.text(text);
        frames(2);
    }
};

std::vector<bool> only(std::initializer_list<int> rows, int count = 10)
{
    std::vector<bool> out(static_cast<size_t>(count), false);
    for (int r : rows) out[static_cast<size_t>(r)] = true;
    return out;
}

TEST(NodeList, ShiftExtendsFromTheAnchorAndCtrlTogglesOneRow)
{
    ListView v;
    v.findRows();
    ASSERT_EQ(v.rowY.size(), 10u);
    v.clickRow(3);
    EXPECT_EQ(v.flags(), only({3}));
    v.clickRow(7, GLFW_KEY_LEFT_SHIFT);
    EXPECT_EQ(v.flags(), only({3, 4, 5, 6, 7}));
    v.clickRow(1, GLFW_KEY_LEFT_SHIFT);
    EXPECT_EQ(v.flags(), only({1, 2, 3, 4, 5, 6, 7})) << "rows 1 and 2 by the range, row 1 toggled on";
    EXPECT_EQ(v.list.anchorIndex, 3);
    v.clickRow(5, GLFW_KEY_LEFT_CONTROL);
    EXPECT_EQ(v.flags(), only({1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(v.list.anchorIndex, 5);
    const unsigned long steps = v.ctx.backHistory.size;
    v.clickRow(0);
    EXPECT_EQ(v.flags(), only({0}));
    EXPECT_EQ(v.ctx.backHistory.size, steps + 1) << "each click records one step";
}

TEST(NodeList, AShiftClickBeforeAnyAnchorOnlyTogglesItsRow)
{
    ListView v;
    v.findRows();
    v.clickRow(4, GLFW_KEY_LEFT_SHIFT);
    EXPECT_EQ(v.flags(), only({4}));
    EXPECT_EQ(v.list.anchorIndex, -1);
}

TEST(NodeList, DoubleClickTypingAndThreeTabsRenameThreeNodesInThreeSteps)
{
    ListView v;
    v.findRows();
    const unsigned long before = v.undoSteps();
    v.clickRow(2);
    v.clickRow(2); // the second press within the double-click time
    ASSERT_EQ(v.list.renamingNode, v.nodes[2]);
    v.frames(2);
    v.typeText("First");
    v.typeKey(GLFW_KEY_TAB);
    ASSERT_EQ(v.list.renamingNode, v.nodes[3]);
    v.frames(2);
    v.typeText("Second");
    v.typeKey(GLFW_KEY_TAB);
    v.frames(2);
    v.typeText("Third");
    v.typeKey(GLFW_KEY_TAB);
    EXPECT_EQ(v.list.renamingNode, v.nodes[5]);
    v.typeKey(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(v.list.renamingNode.isNullHandle());
    EXPECT_STREQ(v.nodes[2].displayName().c_str(), "First");
    EXPECT_STREQ(v.nodes[3].displayName().c_str(), "Second");
    EXPECT_STREQ(v.nodes[4].displayName().c_str(), "Third");
    EXPECT_FALSE(v.scene.inUndoGroup());
    EXPECT_EQ(v.undoSteps(), before + 3);
    v.ctx.undo(1);
    EXPECT_STREQ(v.nodes[4].displayName().c_str(), "Display 4");
    EXPECT_STREQ(v.nodes[3].displayName().c_str(), "Second");
}

TEST(NodeList, CtrlRStartsARenameAndAClickElsewhereEndsItKeepingTheName)
{
    ListView v;
    v.findRows();
    v.gui.mouseMove(ImVec2(v.nameX(), v.rowY[1]));
    v.frame();
    v.gui.keyDown(GLFW_KEY_LEFT_CONTROL);
    v.typeKey(GLFW_KEY_R);
    v.gui.keyUp(GLFW_KEY_LEFT_CONTROL);
    ASSERT_EQ(v.list.renamingNode, v.nodes[1]);
    v.frames(2);
    v.typeText("Renamed");
    v.gui.click(ImVec2(1200, 700), v.body());
    v.frame();
    EXPECT_TRUE(v.list.renamingNode.isNullHandle());
    EXPECT_STREQ(v.nodes[1].displayName().c_str(), "Renamed");
    EXPECT_FALSE(v.scene.inUndoGroup());
}

TEST(NodeList, TheFilterMatchesNameTypeOrABaseTypeAndAFilteredClickSelectsForTheEditor)
{
    ListView v(3);
    const sdk::Node lamp = v.make("gtLamp", "lampA");
    const sdk::Node spot = v.make("gtSpotLight", "spotB");
    const sdk::Node sun = v.make("gtBlank", "sunLight");
    v.frame();
    v.gui.click(guitest::headerFilterField("Node List"), v.body());
    v.typeText("light");
    ASSERT_STREQ(v.list.filter, "light");
    ASSERT_EQ(v.list.matchedEntries.size, 3u);
    EXPECT_EQ(v.list.matchedEntries.data[0].node, lamp);
    EXPECT_EQ(v.list.matchedEntries.data[1].node, spot);
    EXPECT_EQ(v.list.matchedEntries.data[2].node, sun);
    v.findRows();
    ASSERT_EQ(v.rowY.size(), 3u);
    guitest::LogRecorder log;
    v.clickRow(1);
    ASSERT_EQ(v.ctx.selectedNodes().size(), 1u);
    EXPECT_EQ(v.ctx.selectedNodes()[0], spot);
    v.frame();
    EXPECT_EQ(log.count("selected spotB"), 1) << "the node editor shows it";
}

TEST(NodeList, ThePopupEditorWalksBackAlongItsTrail)
{
    ListView v(0);
    sdk::Node a = v.make("gtProbe", "a", "Alpha node");
    sdk::Node b = v.make("gtProbe", "b", "Bravo node");
    sdk::Node c = v.make("gtProbe", "c", "Charlie node");
    a["ref"].setNode(b);
    b["ref"].setNode(c);
    v.findRows();
    ASSERT_EQ(v.rowY.size(), 3u);
    // The pencil of row 0, in the second column.
    v.gui.click(ImVec2(v.listBox()->Pos.x + 26 + 12, v.rowY[0]), v.body());
    v.frames(3);
    ImGuiContext& g = *v.gui.context();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ASSERT_EQ(v.list.popupHistory.size(), 1u);
    ImGuiWindow* popup = g.OpenPopupStack[0].Window;
    ImGuiWindow* table = nullptr;
    for (ImGuiWindow* w : g.Windows)
        if (w->ParentWindow == popup && (w->Flags & ImGuiWindowFlags_ChildWindow)) table = w;
    ASSERT_NE(table, nullptr);
    const float labelRight = table->Pos.x + 130.0f - 14.0f;
    const std::vector<float> y
        = guitest::statusRows(v.gui, v.ctx, v.body(), labelRight, table->Rect(), {"ref help"});
    ASSERT_GT(y[0], 0);
    const ImVec2 link(table->Pos.x + 134.0f, y[0]);
    v.gui.click(link, v.body());
    v.frames(2); // the new node's table settles in its first frame
    v.gui.click(link, v.body());
    v.frames(2);
    ASSERT_EQ(v.list.popupHistory.size(), 3u);
    EXPECT_EQ(v.list.popupHistory.back(), c);
    const ImVec2 back(popup->ContentRegionRect.Max.x - 13.0f, popup->ContentRegionRect.Min.y + 12.0f);
    v.gui.click(back, v.body());
    v.frames(2);
    EXPECT_EQ(v.list.popupHistory.back(), b);
    v.gui.click(back, v.body());
    v.frames(2);
    ASSERT_EQ(v.list.popupHistory.size(), 1u);
    EXPECT_EQ(v.list.popupHistory.back(), a);

    // A node removed from the trail leaves it; the popup goes on with the rest.
    v.gui.click(link, v.body());
    v.frames(2);
    ASSERT_EQ(v.list.popupHistory.size(), 2u);
    ASSERT_TRUE(v.scene.removeNode(b));
    v.frames(2);
    ASSERT_EQ(v.list.popupHistory.size(), 1u);
    EXPECT_EQ(v.list.popupHistory.back(), a);
}

// A rename whose field is not drawn ends after the frame's panels and closes its group.
TEST(NodeList, ARenameWhoseFieldIsNotDrawnEnds)
{
    const char* ways[] = {"row clipped away", "filter changed", "node removed", "panel closed"};
    for (int way = 0; way < 4; ++way) {
        ListView v(way == 0 ? 60 : 10);
        v.height = 300;
        v.findRows();
        // Row 2: the list clipper always draws row 0, to measure it.
        v.gui.mouseMove(ImVec2(v.nameX(), v.rowY[2]));
        v.frame();
        v.gui.keyDown(GLFW_KEY_LEFT_CONTROL);
        v.typeKey(GLFW_KEY_R);
        v.gui.keyUp(GLFW_KEY_LEFT_CONTROL);
        ASSERT_EQ(v.list.renamingNode, v.nodes[2]) << ways[way];
        v.frames(2);
        v.typeText("Kept");
        ASSERT_TRUE(v.scene.inUndoGroup());
        switch (way) {
        case 0:
            // ImGui's clipper keeps the focused field's row: scrolled away, and the keyboard
            // focus taken by another window.
            v.gui.mouseMove(ImVec2(v.nameX(), v.rowY[3]));
            ImGui::GetIO().MouseWheel = -20.0f;
            v.frame();
            ImGui::FocusWindow(ImGui::FindWindowByName("Node Editor"));
            break;
        case 1:
            std::strcpy(v.list.filter, "node5");
            v.list.matchedEntries = hv::didod_gui::matchEntries(v.ctx.selection, "node5");
            break;
        case 2:
            ASSERT_TRUE(v.scene.removeNode(v.nodes[2]));
            break;
        default:
            v.list.open = false;
        }
        v.frames(3);
        EXPECT_TRUE(v.list.renamingNode.isNullHandle()) << ways[way];
        EXPECT_FALSE(v.scene.inUndoGroup()) << ways[way];
        if (way != 2) {
            EXPECT_STREQ(v.nodes[2].displayName().c_str(), "Kept") << ways[way];
        }
    }
}

TEST(NodeList, ARowWhoseNodeLeftTheContextChangesNothingWhenClicked)
{
    ListView v(4);
    std::strcpy(v.list.filter, "node");
    v.list.matchedEntries = hv::didod_gui::matchEntries(v.ctx.selection, "node");
    v.findRows();
    ASSERT_EQ(v.rowY.size(), 4u);
    v.clickRow(0);
    ASSERT_TRUE(v.scene.removeNode(v.nodes[2]));
    v.clickRow(2);
    EXPECT_TRUE(v.ctx.isSelected(v.nodes[0]));
    EXPECT_EQ(v.ctx.selectedNodes().size(), 1u);
    // Its popup and a double click do nothing either.
    v.clickRow(2);
    EXPECT_TRUE(v.list.renamingNode.isNullHandle());
}

TEST(Hierarchy, TheFilterChangesNothingDrawnAndBackAndNextWalkTheHistory)
{
    guitest::PanelScene s;
    GuiHarness gui;
    hv::didod_gui::Hierarchy panel("hierarchy", "Hierarchy", &s.ctx);
    sdk::Node a = s.make("gtLamp", "a");
    sdk::Node b = s.make("gtBlank", "b");
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 500));
        panel.draw();
    };
    gui.frame(draw);
    ImGuiWindow* box = guitest::childWindow("Hierarchy");
    ASSERT_NE(box, nullptr) << "the empty list frame, with nodes in the scene";
    const int emptyVertices = box->DrawList->VtxBuffer.Size;
    gui.click(guitest::headerFilterField("Hierarchy"), draw);
    gui.text("lamp");
    gui.frames(2, draw);
    EXPECT_STREQ(panel.filter, "lamp");
    EXPECT_EQ(panel.matchedEntries.size, 1u);
    EXPECT_EQ(box->DrawList->VtxBuffer.Size, emptyVertices) << "the list stays empty";

    s.ctx.selectOnly(a);
    s.ctx.selectOnly(b);
    gui.frame(draw);
    gui.click(guitest::headerCellFromRight("Hierarchy", 1), draw);
    EXPECT_TRUE(s.ctx.isSelected(a));
    EXPECT_FALSE(s.ctx.isSelected(b));
    gui.click(guitest::headerCellFromRight("Hierarchy", 0), draw);
    EXPECT_TRUE(s.ctx.isSelected(b));
    EXPECT_FALSE(s.ctx.canGoNext());
}

} // namespace
