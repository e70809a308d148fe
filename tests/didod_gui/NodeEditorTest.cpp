#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "tests/didod_gui/PanelScene.h"
#include "tests/didod_gui/PanelTestSupport.h"
#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/window/PanelEdits.h"

namespace {

namespace sdk = hv::didod_sdk;
using guitest::GuiHarness;
using hv::didod_gui::NodeEditor;

bool sameNodes(const sdk::NodeVector& got, std::initializer_list<sdk::Node> expected)
{
    if (got.size() != expected.size()) return false;
    unsigned long i = 0;
    for (const sdk::Node& n : expected)
        if (got[i++] != n) return false;
    return true;
}

TEST(NodeEditorDragSpeed, FollowsTheSoftRangeAndEveryBadInputGivesAFinitePositiveSpeed)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double step, softMin, softMax, width, expected;
    } cases[] = {
        {"soft 0..10, 500 wide, step 0.01", 0.01, 0, 10, 500, 0.015625},
        {"no soft limits: the step", 0.01, 0, 0, 500, 0.01},
        {"a narrow window doubles", 0.01, 0, 10, 2, 4},
        {"no width: the start", 0.01, 0, 10, 0, 1},
        {"step 0, soft maximum below minimum", 0, 5, 1, 500, 0.4},
        {"NaN soft minimum", 0.1, nan, 1, 500, 0.1},
        {"NaN limits and step 0", 0, nan, nan, 500, 1},
        {"range overflowing to infinity", 0.01, -1.7e308, 1.7e308, 500, 0.01},
        {"infinite range, step 0", 0, -1.7e308, 1.7e308, 500, 1},
        {"the largest limits, step 0", 0, -std::numeric_limits<double>::max(),
            std::numeric_limits<double>::max(), 500, 1},
        {"infinite limit", 0.5, 0, inf, 500, 0.5},
        {"infinite step", inf, 0, 10, 500, 1},
    };
    for (const auto& c : cases) {
        const double speed = hv::didod_gui::dragSpeed(c.step, c.softMin, c.softMax, c.width);
        EXPECT_TRUE(std::isfinite(speed) && speed > 0) << c.what;
        EXPECT_DOUBLE_EQ(speed, c.expected) << c.what;
    }
}

TEST(NodeEditorConnections, TheCompatibilityTableAsAFunction)
{
    // Per output type (by number), the input types that accept it besides its own.
    const std::vector<std::vector<int>> extra = {{}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4},
        {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {5, 6, 7, 8, 9, 10, 11}, {5, 6, 7, 8, 9, 10, 11},
        {5, 6, 7, 8, 9, 10, 11}, {5, 6, 7, 8, 9, 10, 11}, {5, 6, 7, 8, 9, 10, 11}, {5, 6, 7, 8, 9, 10, 11},
        {5, 6, 7, 8, 9, 10, 11}, {12, 13}, {12, 13}, {}, {}, {}, {}, {}};
    for (int o = 0; o <= 18; ++o)
        for (int i = 0; i <= 18; ++i) {
            bool expected = i == o;
            for (int e : extra[o]) expected |= e == i;
            EXPECT_EQ(
                hv::didod_gui::inputsCompatible(static_cast<sdk::AttrType>(i), static_cast<sdk::AttrType>(o)),
                expected)
                << "input " << i << " output " << o;
        }
}

struct EditorView : guitest::PanelScene {
    GuiHarness gui;
    NodeEditor editor {"nodeEditor", "Node Editor", &ctx};
    bool endFrame = true;
    // Undo and Redo buttons drawn before the editor, as a window's toolbar is.
    bool toolbar = false;
    ImVec2 undoButton, redoButton;
    void draw()
    {
        if (toolbar) {
            ImGui::SetNextWindowPos(ImVec2(600, 0));
            ImGui::SetNextWindowSize(ImVec2(200, 100));
            ImGui::Begin("Tools");
            if (ImGui::Button("Undo")) ctx.undo(1);
            undoButton = ImVec2(ImGui::GetItemRectMin().x + 5, ImGui::GetItemRectMin().y + 5);
            if (ImGui::Button("Redo")) ctx.redo(1);
            redoButton = ImVec2(ImGui::GetItemRectMin().x + 5, ImGui::GetItemRectMin().y + 5);
            ImGui::End();
        }
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 600));
        editor.draw();
        if (endFrame) hv::didod_gui::endPanelFrame(ctx);
    }
    std::function<void()> body()
    {
        return [this] { draw(); };
    }
    void frame() { gui.frame(body()); }
    void frames(int n) { gui.frames(n, body()); }
    void click(ImVec2 at, int button = 0) { gui.click(at, body(), button); }
    ImGuiWindow* inputsTable() const { return guitest::childWindow("Node Editor", "table"); }
    // Row centres of the shown node's inputs, by their help texts.
    std::vector<float> rows(const std::vector<std::string>& helps)
    {
        frame();
        ImGuiWindow* t = inputsTable();
        EXPECT_NE(t, nullptr);
        if (!t) return std::vector<float>(helps.size(), -1);
        const float labelRight = t->Pos.x + std::min(0.5f * 500.0f, 130.0f) - 14.0f;
        return guitest::statusRows(gui, ctx, body(), labelRight, t->Rect(), helps);
    }
    float valueX() const { return inputsTable()->Pos.x + 130.0f + 40.0f; }
    float linkTextX() const { return inputsTable()->Pos.x + 134.0f; }
    float linkX() const { return inputsTable()->Rect().Max.x - 12.0f; }
};

TEST(NodeEditor, ADragOverThirtyFramesIsOneUndoStepAndUndoRestoresTheValue)
{
    EditorView v;
    sdk::Node a = v.make("gtProbe", "a");
    a["gain"].setReal(2.0);
    v.ctx.selectOnly(a);
    const std::vector<float> y = v.rows({"gain help"});
    ASSERT_GT(y[0], 0);
    const unsigned long before = v.undoSteps();
    v.gui.mouseMove(ImVec2(v.valueX(), y[0]));
    v.frame();
    v.gui.mouseDown();
    v.frame();
    for (int f = 0; f < 30; ++f) {
        v.gui.mouseMove(ImVec2(v.valueX() + 3.0f * static_cast<float>(f + 1), y[0]));
        v.frame();
    }
    v.gui.mouseUp();
    v.frame();
    const double dragged = a["gain"].asReal(false, nullptr);
    EXPECT_NE(dragged, 2.0);
    EXPECT_NEAR(dragged, 2.0 + 90 * 0.015625, 0.2) << "the speed follows the soft range";
    EXPECT_EQ(v.undoSteps(), before + 1);
    EXPECT_FALSE(v.scene.inUndoGroup());
    v.ctx.undo(1);
    EXPECT_DOUBLE_EQ(a["gain"].asReal(false, nullptr), 2.0);
}

// However a number is edited, the edit is one undo step, closed when the field is left; the
// toolbar's Undo, pressed while the editor shows the field, takes it back and Redo again.
TEST(NodeEditor, EveryWayOfEditingANumberIsOneStepThatTheToolbarUndoesAndRedoes)
{
    enum class Way { Drag, CtrlClickTypeEnter, DoubleClickTypeEnter, CtrlClickTypeClickElsewhere };
    const struct {
        const char* what;
        Way way;
    } cases[] = {
        {"drag", Way::Drag},
        {"Ctrl+click, digits, Enter", Way::CtrlClickTypeEnter},
        {"double click, digits, Enter", Way::DoubleClickTypeEnter},
        {"Ctrl+click, digits, a click elsewhere", Way::CtrlClickTypeClickElsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorView v;
        v.toolbar = true;
        sdk::Node a = v.make("gtProbe", "a");
        a["gain"].setReal(2.0);
        v.ctx.selectOnly(a);
        const std::vector<float> y = v.rows({"gain help"});
        ASSERT_GT(y[0], 0);
        const ImVec2 field(v.valueX(), y[0]);
        const unsigned long before = v.undoSteps();
        guitest::LogRecorder log;
        auto press = [&](int key) {
            v.gui.keyDown(key);
            v.frame();
            v.gui.keyUp(key);
            v.frame();
        };
        if (c.way == Way::Drag) {
            v.gui.mouseMove(field);
            v.gui.mouseDown();
            v.frame();
            for (int f = 1; f <= 10; ++f) {
                v.gui.mouseMove(ImVec2(field.x + 3.0f * static_cast<float>(f), field.y));
                v.frame();
            }
            v.gui.mouseUp();
            v.frame();
        } else {
            if (c.way == Way::DoubleClickTypeEnter) {
                v.click(field);
                v.click(field);
            } else {
                v.gui.keyDown(GLFW_KEY_LEFT_CONTROL);
                v.click(field);
                v.gui.keyUp(GLFW_KEY_LEFT_CONTROL);
            }
            v.frame();
            for (const char* digit : {"5", "4"}) {
                v.gui.text(digit);
                v.frame();
            }
            EXPECT_DOUBLE_EQ(a["gain"].asReal(false, nullptr), 54.0) << "typed digits apply at once";
            if (c.way == Way::CtrlClickTypeClickElsewhere)
                v.click(ImVec2(900, 700));
            else
                press(GLFW_KEY_ENTER);
        }
        const double edited = a["gain"].asReal(false, nullptr);
        if (c.way == Way::Drag)
            EXPECT_GT(edited, 2.0);
        else
            EXPECT_DOUBLE_EQ(edited, 54.0);
        EXPECT_FALSE(v.scene.inUndoGroup());
        EXPECT_EQ(v.undoSteps(), before + 1);

        v.click(v.undoButton);
        EXPECT_DOUBLE_EQ(a["gain"].asReal(false, nullptr), 2.0);
        v.click(v.redoButton);
        EXPECT_DOUBLE_EQ(a["gain"].asReal(false, nullptr), edited);
        v.click(v.undoButton);
        EXPECT_DOUBLE_EQ(a["gain"].asReal(false, nullptr), 2.0);
        EXPECT_FALSE(v.scene.inUndoGroup());
        EXPECT_EQ(log.count("Cannot undo while an undo group is open."), 0);
        EXPECT_EQ(log.count("Cannot redo while an undo group is open."), 0);
    }
}

TEST(NodeEditor, APressElsewhereOpensAndClosesOneGroup)
{
    EditorView v;
    sdk::Node a = v.make("gtProbe", "a");
    v.ctx.selectOnly(a);
    v.frame();
    guitest::LogRecorder log;
    const unsigned long before = v.undoSteps();
    v.gui.mouseMove(ImVec2(900, 700));
    v.gui.mouseDown();
    v.frame();
    EXPECT_TRUE(v.scene.inUndoGroup());
    a["amount"].setReal(4.0);
    a["floor"].setReal(-0.5);
    v.gui.mouseUp();
    v.frame();
    EXPECT_FALSE(v.scene.inUndoGroup());
    EXPECT_EQ(v.undoSteps(), before + 1) << "both edits are one step";
    v.ctx.undo(1);
    EXPECT_NE(a["amount"].asReal(false, nullptr), 4.0);
    EXPECT_NE(a["floor"].asReal(false, nullptr), -0.5);
    EXPECT_EQ(log.count("mouse pressed"), 1);
    EXPECT_EQ(log.count("mouse released"), 1);
}

TEST(NodeEditor, APressThatHidesTheInputsLeavesNoGroupOpen)
{
    for (const bool closeBox : {true, false}) {
        EditorView v;
        sdk::Node a = v.make("gtProbe", "a");
        v.ctx.selectOnly(a);
        v.frame();
        ImGuiWindow* w = ImGui::FindWindowByName("Node Editor");
        const ImRect title = w->TitleBarRect();
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 box(title.Max.x - style.FramePadding.x - 0.5f * ImGui::GetFontSize(),
            title.Min.y + style.FramePadding.y + 0.5f * ImGui::GetFontSize());
        v.gui.mouseMove(closeBox ? box : ImVec2(900, 700));
        v.gui.mouseDown();
        v.frame();
        ASSERT_TRUE(v.scene.inUndoGroup());
        if (!closeBox) v.ctx.clearSelection(false); // the editor draws no inputs from now on
        v.gui.mouseUp();
        v.frames(2);
        EXPECT_EQ(v.editor.open, !closeBox);
        EXPECT_FALSE(v.scene.inUndoGroup()) << (closeBox ? "close box" : "cleared selection");
        const unsigned long before = v.undoSteps();
        a["amount"].setReal(7.0);
        EXPECT_EQ(v.undoSteps(), before + 1) << "a later edit is a step of its own";
        v.ctx.undo(1);
        EXPECT_NE(a["amount"].asReal(false, nullptr), 7.0);
    }
}

TEST(NodeEditor, TheConnectionMenuListsCompatibleOthersAndChoosingConnectsUndoDisconnects)
{
    EditorView v;
    sdk::Node a = v.make("gtProbe", "a");
    sdk::Node blank = v.make("gtBlank", "blank");
    sdk::Node vec = v.make("gtVecSource", "vec");
    sdk::Node b = v.make("gtProbe", "b");
    sdk::Node mat = v.make("gtMatSource", "mat");
    v.ctx.selectOnly(a);
    const std::vector<float> y = v.rows({"gain help"});
    ASSERT_GT(y[0], 0);
    v.click(ImVec2(v.valueX(), y[0]), 1);
    v.frame();
    ImGuiContext& g = *v.gui.context();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ImGuiWindow* popup = g.OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    // b alone: a is the node itself, blank has no output, vec3 and mat4 do not fit a real.
    EXPECT_TRUE(sameNodes(hv::didod_gui::connectionCandidates(&v.ctx, a, a["gain"]), {b}));
    // A real output and a vec3 output fit an rgba input; a mat4 output does not.
    EXPECT_TRUE(sameNodes(hv::didod_gui::connectionCandidates(&v.ctx, a, a["tint"]), {vec, b}));
    const float line = ImGui::GetTextLineHeightWithSpacing();
    v.gui.mouseMove(
        ImVec2(popup->ContentRegionRect.Min.x + 20, popup->ContentRegionRect.Min.y + 0.5f * line));
    v.frames(3);
    ASSERT_EQ(g.OpenPopupStack.Size, 2) << "the candidate's sub-menu";
    ImGuiWindow* menu = g.OpenPopupStack[1].Window;
    const unsigned long before = v.undoSteps();
    v.click(ImVec2(menu->ContentRegionRect.Min.x + 20, menu->ContentRegionRect.Min.y + 0.5f * line));
    ASSERT_TRUE(a["gain"].connected());
    EXPECT_EQ(a["gain"].output().node(), b);
    EXPECT_EQ(v.undoSteps(), before + 1);
    v.ctx.undo(1);
    EXPECT_FALSE(a["gain"].connected());
    (void)blank;
    (void)mat;
}

TEST(NodeEditor, TheCrossDisconnects)
{
    EditorView v;
    sdk::Node a = v.make("gtProbe", "a");
    sdk::Node b = v.make("gtProbe", "b");
    a["gain"] |= b.output(hv::String("out"));
    ASSERT_TRUE(a["gain"].connected());
    v.ctx.selectOnly(a);
    const std::vector<float> y = v.rows({"gain help"});
    ASSERT_GT(y[0], 0);
    v.click(ImVec2(v.linkX(), y[0]));
    EXPECT_FALSE(a["gain"].connected());
}

TEST(NodeEditor, LinksSelectUnlockedAppendLockedAndBackReturns)
{
    EditorView v;
    sdk::Node a = v.make("gtProbe", "a", "Alpha node");
    sdk::Node b = v.make("gtProbe", "b", "Bravo node");
    sdk::Node c = v.make("gtProbe", "c", "Charlie node");
    a["ref"].setNode(b);
    b["ref"].setNode(c);
    v.ctx.selectOnly(a);
    std::vector<float> y = v.rows({"ref help"});
    ASSERT_GT(y[0], 0);
    // Unlocked, the link selects its node.
    v.click(ImVec2(v.linkTextX(), y[0]));
    ASSERT_EQ(v.ctx.selectedNodes().size(), 1u);
    EXPECT_EQ(v.ctx.selectedNodes()[0], b);

    // Locked on a, two links append b and c; Back twice returns to a.
    v.ctx.selectOnly(a);
    v.frame();
    v.click(guitest::headerCellFromRight("Node Editor", 0));
    ASSERT_TRUE(v.editor.locked());
    v.click(ImVec2(v.linkTextX(), y[0]));
    v.frame();
    v.click(ImVec2(v.linkTextX(), y[0]));
    v.frame();
    ASSERT_EQ(v.editor.lockHistory.size(), 3u);
    EXPECT_EQ(v.editor.lockHistory.back(), c);
    EXPECT_EQ(v.ctx.selectedNodes()[0], a) << "the selection stays";
    // Locked: icon, name, gap, Back, lock.
    v.click(guitest::headerCellFromRight("Node Editor", 1));
    v.frame();
    v.click(guitest::headerCellFromRight("Node Editor", 1));
    v.frame();
    ASSERT_EQ(v.editor.lockHistory.size(), 1u);
    EXPECT_EQ(v.editor.lockHistory.back(), a);
}

TEST(NodeEditor, SelectedIsLoggedOncePerChangeAndNeverWhileLocked)
{
    EditorView v;
    sdk::Node a = v.make("gtProbe", "nodeA");
    sdk::Node b = v.make("gtProbe", "nodeB");
    guitest::LogRecorder log;
    v.ctx.selectOnly(a);
    v.frames(3);
    EXPECT_EQ(log.count("selected nodeA"), 1);
    v.ctx.selectOnly(b);
    v.frames(3);
    EXPECT_EQ(log.count("selected nodeB"), 1);
    v.editor.lockHistory = sdk::NodeVector {a};
    v.frames(3);
    EXPECT_EQ(log.count("selected nodeA"), 1) << "locked: nothing";
}

TEST(NodeEditor, AnExtraEditorFirstOpensUnderTheMouseAndThenStays)
{
    guitest::PanelScene s;
    GuiHarness gui;
    NodeEditor extra("nodeEditor2", "Node Editor 2", &s.ctx);
    NodeEditor main("nodeEditor", "Node Editor", &s.ctx);
    gui.mouseMove(ImVec2(600, 400));
    gui.frame([&] {
        extra.draw();
        ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
        main.draw();
    });
    gui.frame([&] { extra.draw(); });
    ImRect r = gui.windowRect("Node Editor 2");
    EXPECT_FLOAT_EQ(r.Min.x, 400);
    EXPECT_FLOAT_EQ(r.Min.y, 380);
    EXPECT_FLOAT_EQ(r.GetWidth(), 400);
    EXPECT_FLOAT_EQ(r.GetHeight(), 600);
    EXPECT_FALSE(extra.placeAtMouse);
    EXPECT_TRUE(main.placeAtMouse) << "the main editor is never moved";
    gui.mouseMove(ImVec2(100, 100));
    gui.frames(2, [&] { extra.draw(); });
    r = gui.windowRect("Node Editor 2");
    EXPECT_FLOAT_EQ(r.Min.x, 400) << "later frames leave it";
}

TEST(NodeEditor, BadInputDrawsWithoutHarm)
{
    EditorView v;
    sdk::Node blank = v.make("gtBlank", "blank");
    v.ctx.selectOnly(blank);
    v.frames(2); // a node without inputs

    // A display name of 2,000 bytes is shown cut and rewritten only on an edit.
    sdk::Node a = v.make("gtProbe", "a");
    const std::string longName(2000, 'x');
    a.setDisplayName(hv::String(longName.c_str()));
    sdk::Node empty = v.make("gtProbe", "e");
    empty["gain"].setLabel(hv::String(), hv::String("auto"));
    empty["gain"].setHelp(hv::String(), hv::String("auto"));
    v.ctx.selectOnly(a);
    v.frames(3);
    EXPECT_EQ(a.displayName().len(), 2000u);
    ImGuiWindow* w = ImGui::FindWindowByName("Node Editor");
    v.click(ImVec2(w->ContentRegionRect.Min.x + 60, w->ContentRegionRect.Min.y + 12));
    v.frame();
    EXPECT_EQ(v.gui.context()->InputTextState.CurLenA, 1024) << "the field holds the first 1024 bytes";
    EXPECT_EQ(a.displayName().len(), 2000u) << "focusing is no edit";
    v.gui.keyDown(GLFW_KEY_BACKSPACE); // the buffer is full: an edit deletes
    v.frame();
    v.gui.keyUp(GLFW_KEY_BACKSPACE);
    v.frames(2);
    EXPECT_EQ(a.displayName().len(), 1023u) << "an edit writes the field's text";
    v.gui.keyDown(GLFW_KEY_ESCAPE);
    v.frame();
    v.gui.keyUp(GLFW_KEY_ESCAPE);
    v.frame();
    v.ctx.selectOnly(empty);
    v.frames(2);

    // Removed while shown, and while locked.
    v.ctx.selectOnly(a);
    v.frame();
    ASSERT_TRUE(v.scene.removeNode(a));
    v.frames(2);
    EXPECT_TRUE(v.ctx.selectedNodes().empty());
    v.editor.lockHistory = sdk::NodeVector {empty};
    v.frame();
    ASSERT_TRUE(v.scene.removeNode(empty));
    v.frames(2);
    EXPECT_FALSE(v.editor.locked()) << "a removed node leaves the lock's trail";
}

} // namespace
