#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "didod_gui/dock/DockTree.h"

namespace {

using namespace hv::didod_gui::dock;

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Console and Nodes on the left fifth, the Viewport above a bottom third holding the Node Editor
// and the Hierarchy as two tabs.
struct Layout {
    DockTree tree;
    ImGuiID left = 0, rest = 0, bottom = 0, centre = 0;
    Layout()
    {
        tree.removeNode(7);
        tree.addNode(7,
            DockNodeFlags_NoDockingOverCentralNode | DockNodeFlags_PassthruCentralNode
                | DockNodeFlags_AutoHideTabBar);
        tree.setNodeSize(7, ImVec2(1280, 700));
        tree.splitNode(7, DockDir::Left, 0.2f, &left, &rest);
        tree.splitNode(rest, DockDir::Down, 0.3f, &bottom, &centre);
        tree.dockWindow("Console", left);
        tree.dockWindow("Viewport", centre);
        tree.dockWindow("Node Editor", bottom);
        tree.dockWindow("Hierarchy", bottom);
        tree.finish(7);
    }
};

const DockLeaf* leafWith(const std::vector<DockLeaf>& leaves, const std::string& title)
{
    for (const DockLeaf& l : leaves)
        for (const std::string& t : l.tabs)
            if (t == title) return &l;
    return nullptr;
}

void expectRect(const DockLeaf* leaf, float x0, float y0, float x1, float y1)
{
    ASSERT_NE(leaf, nullptr);
    EXPECT_NEAR(leaf->min.x, x0, 2);
    EXPECT_NEAR(leaf->min.y, y0, 2);
    EXPECT_NEAR(leaf->max.x, x1, 2);
    EXPECT_NEAR(leaf->max.y, y1, 2);
}

auto allOpen = [](const std::string&) { return true; };

TEST(DockTree, TheLayoutCutsTheRectangleByTheRatiosOfTheSplits)
{
    Layout l;
    const ImVec2 min(0, 40), max(1280, 772);
    const auto leaves = l.tree.layout(min, max, allOpen);
    ASSERT_EQ(leaves.size(), 3u);
    const float xCut = 1280 * 0.2f;
    const float yCut = 40 + (772 - 40) * 0.7f;
    expectRect(leafWith(leaves, "Console"), 0, 40, xCut, 772);
    expectRect(leafWith(leaves, "Viewport"), xCut, 40, 1280, yCut);
    expectRect(leafWith(leaves, "Hierarchy"), xCut, yCut, 1280, 772);
    const DockLeaf* tabs = leafWith(leaves, "Node Editor");
    ASSERT_EQ(tabs->tabs.size(), 2u);
    EXPECT_EQ(tabs->tabs[0], "Node Editor");
    EXPECT_EQ(tabs->selected, 0);
    EXPECT_EQ(l.tree.leafOf("Hierarchy"), l.bottom);
    EXPECT_EQ(l.tree.flags() & DockNodeFlags_AutoHideTabBar, DockNodeFlags_AutoHideTabBar);
}

TEST(DockTree, ALeafWithoutAnOpenWindowGivesItsSpaceToItsSiblingAndTakesItBackOnReopening)
{
    Layout l;
    std::set<std::string> closed = {"Console"};
    auto isOpen = [&](const std::string& t) { return !closed.count(t); };
    auto leaves = l.tree.layout(ImVec2(0, 0), ImVec2(1000, 500), isOpen);
    ASSERT_EQ(leaves.size(), 2u);
    expectRect(leafWith(leaves, "Viewport"), 0, 0, 1000, 350);
    closed = {"Node Editor"};
    leaves = l.tree.layout(ImVec2(0, 0), ImVec2(1000, 500), isOpen);
    ASSERT_EQ(leafWith(leaves, "Hierarchy")->tabs.size(), 1u) << "one tab left";
    closed = {"Node Editor", "Hierarchy", "Viewport"};
    leaves = l.tree.layout(ImVec2(0, 0), ImVec2(1000, 500), isOpen);
    ASSERT_EQ(leaves.size(), 1u);
    expectRect(leafWith(leaves, "Console"), 0, 0, 1000, 500);
    closed.clear();
    leaves = l.tree.layout(ImVec2(0, 0), ImVec2(1000, 500), isOpen);
    expectRect(leafWith(leaves, "Console"), 0, 0, 200, 500);
    EXPECT_EQ(l.tree.leafOf("Console"), l.left) << "a reopened window returns to its leaf";
}

TEST(DockTree, TheSectionRoundTripsToTheSameRectangles)
{
    Layout l;
    const std::string text = l.tree.serialize();
    DockTree copy;
    std::string error;
    ASSERT_TRUE(copy.parse(lines(text), &error)) << error << "\n" << text;
    EXPECT_EQ(copy.serialize(), text);
    const auto a = l.tree.layout(ImVec2(0, 0), ImVec2(900, 600), allOpen);
    const auto b = copy.layout(ImVec2(0, 0), ImVec2(900, 600), allOpen);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].min.x, b[i].min.x);
        EXPECT_EQ(a[i].max.y, b[i].max.y);
        EXPECT_EQ(a[i].tabs, b[i].tabs);
    }
}

TEST(DockTree, AnInvalidSectionIsRefusedAndLeavesTheTreeAsItWas)
{
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"a cycle",
            "Split=1 Parent=0 Axis=X Ratio=0.5 First=2 Second=3 Flags=0\nSplit=2 Parent=1 Axis=Y Ratio=0.5 "
            "First=1 Second=3\nLeaf=3 Parent=1 Selected=0 Tabs=A\n"},
        {"an unknown node",
            "Split=1 Parent=0 Axis=X Ratio=0.5 First=2 Second=9 Flags=0\nLeaf=2 Parent=1 Selected=0 "
            "Tabs=A\n"},
        {"an unknown parent",
            "Leaf=1 Parent=0 Selected=0 Tabs=A Flags=0\nLeaf=2 Parent=5 Selected=0 Tabs=B\n"},
        {"a ratio of 1.5",
            "Split=1 Parent=0 Axis=X Ratio=1.5 First=2 Second=3 Flags=0\nLeaf=2 Parent=1 Selected=0 "
            "Tabs=A\nLeaf=3 Parent=1 Selected=0 Tabs=B\n"},
        {"a ratio of nan",
            "Split=1 Parent=0 Axis=X Ratio=nan First=2 Second=3 Flags=0\nLeaf=2 Parent=1 Selected=0 "
            "Tabs=A\nLeaf=3 Parent=1 Selected=0 Tabs=B\n"},
        {"a title twice",
            "Split=1 Parent=0 Axis=X Ratio=0.5 First=2 Second=3 Flags=0\nLeaf=2 Parent=1 Selected=0 "
            "Tabs=A\nLeaf=3 Parent=1 Selected=0 Tabs=B|A\n"},
        {"a node twice", "Leaf=1 Parent=0 Selected=0 Tabs=A Flags=0\nLeaf=1 Parent=0 Selected=0 Tabs=B\n"},
        {"junk", "[Window][x]\nPos=1,1\n"},
        {"an id beyond 32 bits", "Leaf=99999999999 Parent=0 Selected=0 Tabs=A Flags=0\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        Layout l;
        const std::string before = l.tree.serialize();
        std::string error;
        EXPECT_FALSE(l.tree.parse(lines(c.text), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(l.tree.serialize(), before) << c.what;
    }
}

} // namespace

namespace {

// Windows left out of a written layout (the added editors): their tabs go, the selected tab
// stays selected by its title, and a leaf emptied so stays in the tree without taking space.
TEST(DockTree, WindowsTakenOffByAPredicateKeepTheSelectedTabAndTheTree)
{
    DockTree tree;
    std::string error;
    ASSERT_TRUE(tree.parse(lines("Split=1 Parent=0 Axis=X Ratio=0.5 First=2 Second=3 Flags=76\n"
                                 "Leaf=2 Parent=1 Selected=2 Tabs=Console|Extra 1|Viewport\n"
                                 "Leaf=3 Parent=1 Selected=0 Tabs=Extra 2\n"),
        &error))
        << error;
    tree.undockWindowsIf([](const std::string& title) { return title.rfind("Extra", 0) == 0; });
    EXPECT_EQ(tree.serialize(),
        "Split=1 Parent=0 Axis=X Ratio=0.500000 First=2 Second=3 Flags=76\n"
        "Leaf=2 Parent=1 Selected=1 Tabs=Console|Viewport\n"
        "Leaf=3 Parent=1 Selected=0 Tabs=\n");
    const auto leaves = tree.layout(ImVec2(0, 0), ImVec2(800, 600), allOpen);
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].max.x, 800) << "the emptied leaf gives its space";
    EXPECT_EQ(leaves[0].selected, 1);
}

} // namespace
