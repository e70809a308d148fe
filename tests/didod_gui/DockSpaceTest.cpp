#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "tests/didod_gui/GuiHarness.h"
#include "didod_gui/app/AppCtx.h"
#include "didod_gui/dock/DockSpace.h"
#include "didod_gui/window/Panel.h"

namespace {

using namespace hv::didod_gui;
using namespace hv::didod_gui::dock;
using guitest::GuiHarness;

// A left quarter "A" and the rest "B" over the whole display.
struct TwoPanels {
    DockSpace space;
    AppCtx ctx;
    Panel a {"a", "A", &ctx};
    Panel b {"b", "B", &ctx};
    TwoPanels()
    {
        ctx.dockSpace = &space;
        space.tree.addNode(1, DockNodeFlags_AutoHideTabBar);
        ImGuiID left = 0, rest = 0;
        space.tree.splitNode(1, DockDir::Left, 0.25f, &left, &rest);
        space.tree.dockWindow("A", left);
        space.tree.dockWindow("B", rest);
        space.isOpen = [this](const std::string& t) { return t == "A" ? a.open : b.open; };
    }
    void frame()
    {
        space.arrange(ImVec2(0, 0), ImVec2(GuiHarness::width, GuiHarness::height));
        a.draw();
        b.draw();
    }
};

TEST(DockSpace, DraggingASplitterMovesTheRatio)
{
    GuiHarness gui;
    TwoPanels p;
    auto body = [&] { p.frame(); };
    gui.mouseMove(ImVec2(1000, 700));
    gui.frames(2, body);
    EXPECT_NEAR(gui.windowRect("A").GetWidth(), 320, 2);
    EXPECT_NEAR(gui.windowRect("B").Min.x, 320, 2);
    gui.mouseMove(ImVec2(320, 400));
    gui.frame(body);
    gui.mouseDown();
    gui.frame(body);
    gui.mouseMove(ImVec2(640, 400));
    gui.frame(body);
    gui.mouseUp();
    gui.frames(2, body);
    EXPECT_NEAR(gui.windowRect("A").GetWidth(), 640, 2);
    EXPECT_NEAR(gui.windowRect("B").Min.x, 640, 2);
}

TEST(DockSpace, AClosedPanelGivesItsLeafToItsSiblingAndTheSectionReloadsTheSameRectangles)
{
    GuiHarness gui;
    TwoPanels p;
    auto body = [&] { p.frame(); };
    p.a.open = false;
    gui.frames(2, body);
    EXPECT_NEAR(gui.windowRect("B").GetWidth(), GuiHarness::width, 1);
    p.a.open = true;
    gui.frames(2, body);
    const ImRect a = gui.windowRect("A"), b = gui.windowRect("B");

    ImGuiTextBuffer saved;
    p.space.write(&saved);
    std::istringstream in(saved.c_str());
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "[DockLayout][MainDockSpace]");
    TwoPanels reloaded;
    reloaded.space.tree.removeNode(1);
    reloaded.space.readLine(nullptr);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) reloaded.space.readLine(line.c_str());
    reloaded.space.applyRead();
    EXPECT_TRUE(reloaded.space.loaded());
    const auto leaves = reloaded.space.tree.layout(
        ImVec2(0, 0), ImVec2(GuiHarness::width, GuiHarness::height), [](const std::string&) { return true; });
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0].min.x, a.Min.x);
    EXPECT_EQ(leaves[0].max.x, a.Max.x);
    EXPECT_EQ(leaves[1].min.x, b.Min.x);
    EXPECT_EQ(leaves[1].max.y, b.Max.y);
}

TEST(DockSpace, ATabBehindAnotherDrawsNothingAndPushesNothing)
{
    GuiHarness gui;
    DockSpace space;
    AppCtx ctx;
    ctx.dockSpace = &space;
    space.tree.addNode(1, DockNodeFlags_AutoHideTabBar);
    space.tree.dockWindow("Viewport", 1);
    space.tree.dockWindow("Histogram", 1);
    struct Counting : Panel {
        using Panel::Panel;
        int drawn = 0;
        void drawContents() override { ++drawn; }
    } viewport {"viewport", "Viewport", &ctx}, histogram {"histogram", "Histogram", &ctx};
    gui.frames(3, [&] {
        space.arrange(ImVec2(0, 40), ImVec2(GuiHarness::width, GuiHarness::height));
        const guitest::StackSizes before = GuiHarness::stacks();
        viewport.draw();
        histogram.draw();
        EXPECT_TRUE(GuiHarness::stacks() == before);
    });
    EXPECT_EQ(viewport.drawn, 3);
    EXPECT_EQ(histogram.drawn, 0);
    ASSERT_EQ(space.leaves().size(), 1u);
    EXPECT_EQ(space.leaves()[0].tabs.size(), 2u);
    EXPECT_GT(gui.windowRect("Viewport").Min.y, 40.0f) << "below the tab bar";
    EXPECT_EQ(ImGui::FindWindowByName("Viewport")->Flags & ImGuiWindowFlags_NoTitleBar,
        ImGuiWindowFlags_NoTitleBar);
}

} // namespace

namespace {

// Two tabs on a leaf of the left half and one panel on the right half.
struct Tabs {
    DockSpace space;
    AppCtx ctx;
    Panel viewport {"viewport", "Viewport", &ctx};
    Panel histogram {"histogram", "Histogram", &ctx};
    Panel console {"console", "Console", &ctx};
    ImGuiID left = 0, right = 0;
    Tabs()
    {
        ctx.dockSpace = &space;
        space.tree.addNode(1, DockNodeFlags_AutoHideTabBar);
        space.tree.splitNode(1, DockDir::Left, 0.5f, &left, &right);
        space.tree.dockWindow("Viewport", left);
        space.tree.dockWindow("Histogram", left);
        space.tree.dockWindow("Console", right);
    }
    void frame()
    {
        space.arrange(ImVec2(0, 0), ImVec2(GuiHarness::width, GuiHarness::height));
        viewport.draw();
        histogram.draw();
        console.draw();
    }
};

// Presses at from, moves in steps to to and lets go, a frame per step.
void drag(GuiHarness& gui, ImVec2 from, ImVec2 to, const std::function<void()>& body)
{
    gui.mouseMove(from);
    gui.frame(body);
    gui.mouseDown();
    gui.frame(body);
    for (int i = 1; i <= 6; ++i) {
        gui.mouseMove(ImVec2(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6));
        gui.frame(body);
    }
    gui.mouseUp();
    gui.frames(2, body);
}

TEST(DockSpace, ATabDraggedOutFloatsAndATitleBarDroppedOnALeafDocksIt)
{
    GuiHarness gui;
    Tabs t;
    auto body = [&] { t.frame(); };
    gui.mouseMove(ImVec2(1200, 780));
    gui.frames(3, body);
    ASSERT_EQ(t.space.tree.leafOf("Viewport"), t.left);

    // The first tab, dragged down out of its bar.
    drag(gui, ImVec2(20, 10), ImVec2(300, 400), body);
    EXPECT_EQ(t.space.tree.leafOf("Viewport"), 0u) << "floating";
    ImGuiWindow* floating = ImGui::FindWindowByName("Viewport");
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->Flags & ImGuiWindowFlags_NoTitleBar, 0) << "a title bar and a close box";
    EXPECT_NEAR(gui.windowRect("Histogram").GetWidth(), 640, 2) << "the leaf's other panel stays";

    // Its title bar onto the centre of the right leaf: a tab there.
    ImRect r = gui.windowRect("Viewport");
    drag(gui, ImVec2(r.Min.x + 30, r.Min.y + 8), ImVec2(960, 400), body);
    EXPECT_EQ(t.space.tree.leafOf("Viewport"), t.right);

    // The right leaf's first tab (Console) out again, then onto that leaf's bottom edge: a split
    // in half.
    gui.frames(2, body);
    drag(gui, ImVec2(640 + 20, 10), ImVec2(900, 300), body);
    ASSERT_EQ(t.space.tree.leafOf("Console"), 0u);
    r = gui.windowRect("Console");
    drag(gui, ImVec2(r.Min.x + 30, r.Min.y + 8), ImVec2(960, 760), body);
    const ImGuiID leaf = t.space.tree.leafOf("Console");
    EXPECT_NE(leaf, 0u);
    EXPECT_NE(leaf, t.right);
    gui.frames(2, body);
    EXPECT_NEAR(gui.windowRect("Console").Min.y, 400, 2) << "the lower half";
    EXPECT_NEAR(gui.windowRect("Viewport").Max.y, 400, 2);
}

TEST(DockSpace, TargetsAreTheCentreAndTheFourEdges)
{
    const ImVec2 min(0, 0), max(300, 300);
    using T = DockSpace::Target;
    const struct {
        ImVec2 at;
        T target;
    } cases[] = {
        {{150, 150}, T::Centre},
        {{10, 150}, T::Left},
        {{290, 150}, T::Right},
        {{150, 10}, T::Up},
        {{150, 290}, T::Down},
        {{80, 80}, T::None},
        {{300, 150}, T::None},
        {{-1, 150}, T::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DockSpace::targetAt(c.at, min, max), c.target) << c.at.x << ", " << c.at.y;
}

} // namespace

namespace {

// A popup over a splitter takes the mouse there; with the popup closed, the splitter does.
TEST(DockSpace, AnOpenPopupOverASplitterTakesItsMouse)
{
    GuiHarness gui;
    TwoPanels p;
    bool popup = false;
    auto body = [&] {
        p.frame();
        if (popup) ImGui::OpenPopup("over");
        ImGui::SetNextWindowPos(ImVec2(200, 300));
        if (ImGui::BeginPopup("over")) {
            ImGui::Button("inside", ImVec2(240, 100));
            ImGui::EndPopup();
        }
    };
    gui.mouseMove(ImVec2(320, 350));
    gui.frames(2, body);
    ASSERT_NE(gui.context()->HoveredWindow, nullptr);
    EXPECT_EQ(std::string(gui.context()->HoveredWindow->Name).rfind("##dockSplit", 0), 0u);
    popup = true;
    gui.frames(3, body);
    ASSERT_NE(gui.context()->HoveredWindow, nullptr);
    EXPECT_EQ(std::string(gui.context()->HoveredWindow->Name).rfind("##Popup_", 0), 0u)
        << "the popup, not the splitter";
}

} // namespace
