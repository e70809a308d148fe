// The EM application drawn headless: its console transcript, menus, tool bar, demo window, the
// viewport's font scale and its preferences section.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "didod_gui/em/DidodEM.h"
#include "didod_gui/loop/Backend.h"
#include "didod_gui/theme/Fonts.h"
#include "didod_gui/theme/UiScale.h"
#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"

namespace {

using namespace hv::didod_gui;
using guitest::GuiHarness;
namespace fs = std::filesystem;

const fs::path& userDir()
{
    static const fs::path dir = guitest::processUserDir("didod_gui_em");
    return dir;
}

// The application as a loop starts it, without a native window.
struct Em {
    hv::Args args {hv::StringVector {"didod", "-em"}};
    em::DidodEM app {(userDir(), &args)};
    Em()
    {
        app.installCallbacks(nullptr, nullptr);
        app.applyPrefs();
        app.start();
    }
    void frames(GuiHarness& gui, int n)
    {
        gui.frames(n, [&] { app.drawUi(); });
    }
};

ImGuiWindow* activeWindow(const char* name)
{
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
}

// Moves the pointer down the menu's window until the submenu opens (its window named next).
bool openFirstSubmenu(GuiHarness& gui, Em& em, const char* menu, const char* next)
{
    const ImGuiWindow* w = activeWindow(menu);
    if (!w) return false;
    const ImRect r = w->Rect();
    for (float y = r.Min.y + 2; y < r.Max.y; y += 3) {
        gui.mouseMove(ImVec2(r.Min.x + 20, y));
        em.frames(gui, 2);
        if (activeWindow(next)) return true;
    }
    return false;
}

// The ids hovered, in order and each once, with the pointer moved along the line from a to b.
std::vector<ImGuiID> hoveredAlong(GuiHarness& gui, Em& em, ImVec2 a, ImVec2 b, float stepPx)
{
    std::vector<ImGuiID> ids;
    const float length = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    for (float t = 0; t <= length; t += stepPx) {
        const float f = length > 0 ? t / length : 0;
        gui.mouseMove(ImVec2(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f));
        em.frames(gui, 1);
        const ImGuiID id = gui.hoveredId();
        if (id != 0 && (ids.empty() || ids.back() != id)) ids.push_back(id);
    }
    return ids;
}

std::string text(const Console& console)
{
    const_cast<Console&>(console).syncShownText();
    return console.shownText();
}

TEST(DidodEM, TheConsoleShowsTheBannerThenEachTestTypesName)
{
    GuiHarness gui;
    Em em;
    const std::string shown = text(em.app.console);
    const size_t banner = shown.find("DIDOD ");
    ASSERT_NE(banner, std::string::npos) << shown;
    const size_t separator = shown.find(std::string(80, '=') + "\n", banner);
    ASSERT_NE(separator, std::string::npos) << shown;
    EXPECT_NE(shown.find(" -em\n", banner), std::string::npos) << "the command line";
    size_t at = separator;
    for (const char* type : em::testNodeTypes) {
        const size_t found = shown.find(std::string("] ") + type + "\n", at);
        EXPECT_NE(found, std::string::npos) << type << "\n" << shown;
        if (found != std::string::npos) at = found;
    }
    // No library defines them: no input or output lines, and one banner only.
    EXPECT_EQ(shown.find("  input: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("  output: "), std::string::npos);
    EXPECT_EQ(shown.find("DIDOD ", banner + 1), std::string::npos) << shown;
    EXPECT_EQ(em.app.ctx.status, "Here is the status.");
    EXPECT_EQ(em.app.panels.size(), 5u);
}

TEST(DidodEM, RecurseShowsTheFileMenuInsideItself)
{
    GuiHarness gui;
    Em em;
    em.frames(gui, 2);
    gui.click(ImVec2(20, 18), [&] { em.app.drawUi(); });
    em.frames(gui, 1);
    ASSERT_NE(activeWindow("##Menu_00"), nullptr) << "the File menu";
    ASSERT_TRUE(openFirstSubmenu(gui, em, "##Menu_00", "##Menu_01")) << "Open Recent";
    ASSERT_TRUE(openFirstSubmenu(gui, em, "##Menu_01", "##Menu_02")) << "More..";
    ASSERT_TRUE(openFirstSubmenu(gui, em, "##Menu_02", "##Menu_03")) << "Recurse..";
    // The File menu again, one level deeper, with its own Open Recent.
    EXPECT_EQ(activeWindow("##Menu_03")->Size.x, activeWindow("##Menu_00")->Size.x);
    EXPECT_EQ(activeWindow("##Menu_03")->Size.y, activeWindow("##Menu_00")->Size.y);
    ASSERT_TRUE(openFirstSubmenu(gui, em, "##Menu_03", "##Menu_04")) << "Open Recent inside Recurse..";
    EXPECT_EQ(activeWindow("##Menu_04")->Size.y, activeWindow("##Menu_01")->Size.y);
}

TEST(DidodEM, ThePanelsMenuAndTheToolbarListThePanelsInTheirOrder)
{
    GuiHarness gui;
    Em em;
    em.frames(gui, 2);
    const std::vector<std::string> order {"Nodes", "Node Editor", "Console", "Viewport", "Histogram", "Demo"};
    // The Panels menu: its items in order, by their ids in the menu's window.
    const ImRect bar = gui.windowRect("##MainMenuBar");
    const std::vector<ImGuiID> menus
        = hoveredAlong(gui, em, ImVec2(2, bar.GetCenter().y), ImVec2(300, bar.GetCenter().y), 2);
    ASSERT_GE(menus.size(), 3u);
    float panelsX = 0;
    for (float x = 2; x < 300 && panelsX == 0; x += 2) {
        gui.mouseMove(ImVec2(x, bar.GetCenter().y));
        em.frames(gui, 1);
        if (gui.hoveredId() == menus[2]) panelsX = x;
    }
    // The toolbar, right of the menus: one toggle per panel, in the order above.
    // Each item's span along the bar, right of the menus.
    std::vector<std::pair<ImGuiID, std::pair<float, float>>> spans;
    const float y = bar.GetCenter().y;
    for (float x = panelsX + 60; x < GuiHarness::width; x += 2) {
        gui.mouseMove(ImVec2(x, y));
        em.frames(gui, 1);
        const ImGuiID id = gui.hoveredId();
        if (id == 0 || std::find(menus.begin(), menus.end(), id) != menus.end()) continue;
        if (spans.empty() || spans.back().first != id) spans.push_back({id, {x, x}});
        spans.back().second.second = x;
    }
    // The toggles' ids: their labels in the toolbar's table of the menu bar.
    const ImGuiWindow* barWindow = ImGui::FindWindowByName("##MainMenuBar");
    const ImGuiID table = ImHashStr("toolbarTable", 0, ImHashStr("##menubar", 0, barWindow->ID));
    std::vector<ImGuiID> expectedToggles, toggles;
    for (const std::string& label : order) expectedToggles.push_back(ImHashStr(label.c_str(), 0, table));
    for (const auto& span : spans) toggles.push_back(span.first);
    EXPECT_EQ(toggles, expectedToggles);
    // A click on each flips its panel's flag, in the same order.
    const std::vector<bool*> flags {&em.app.nodeList.open, &em.app.nodeEditor.open, &em.app.console.open,
        &em.app.viewport.open, &em.app.histogram.open, &em.app.demoOpen};
    std::vector<std::string> flipped;
    for (const auto& [id, span] : spans) {
        std::vector<bool> before;
        for (bool* f : flags) before.push_back(*f);
        gui.click(ImVec2(0.5f * (span.first + span.second), y), [&] { em.app.drawUi(); });
        for (size_t i = 0; i < flags.size(); ++i)
            if (*flags[i] != before[i]) {
                flipped.push_back(order[i]);
                *flags[i] = before[i];
            }
        em.frames(gui, 2);
    }
    EXPECT_EQ(flipped, order);

    // The Panels menu: its items in order, by their ids in the menu's window.
    gui.click(ImVec2(panelsX + 4, bar.GetCenter().y), [&] { em.app.drawUi(); });
    em.frames(gui, 1);
    ImGuiWindow* menu = activeWindow("##Menu_00");
    ASSERT_NE(menu, nullptr);
    std::vector<ImGuiID> expected;
    for (const std::string& label : order) expected.push_back(menu->GetID(label.c_str()));
    const ImRect r = menu->Rect();
    std::vector<ImGuiID> items
        = hoveredAlong(gui, em, ImVec2(r.Min.x + 20, r.Min.y + 2), ImVec2(r.Min.x + 20, r.Max.y - 2), 2);
    // The menu bar's Panels item stays hovered until the pointer is over the menu's first item.
    if (!items.empty() && items.front() == menus[2]) items.erase(items.begin());
    EXPECT_EQ(items, expected);
}

TEST(DidodEM, TheDemoWindowShowsWhileItsFlagIsSet)
{
    GuiHarness gui;
    Em em;
    em.frames(gui, 2);
    EXPECT_EQ(activeWindow("Dear ImGui Demo"), nullptr);
    em.app.demoOpen = true;
    em.frames(gui, 2);
    EXPECT_NE(activeWindow("Dear ImGui Demo"), nullptr);
    em.app.demoOpen = false;
    em.frames(gui, 1);
    EXPECT_EQ(activeWindow("Dear ImGui Demo"), nullptr);
}

TEST(DidodEM, TheFontScaleFieldAtTwoDoublesBarsPaddingsAndTextAtTheNextFrame)
{
    GuiHarness gui;
    Em em;
    em.frames(gui, 3);
    const float menuHeight = gui.windowRect("##MainMenuBar").GetHeight();
    const float textHeight = mainFont()->FontSize;
    EXPECT_EQ(em.app.statusBarHeight, 28);
    // The drag field in the viewport's frame (below the tab bar): a click types into it.
    const ImRect view = gui.windowRect("Viewport");
    ASSERT_GT(view.GetWidth(), 0);
    ImVec2 at;
    for (float y = view.Min.y; y < view.Min.y + 120 && at.y == 0; y += 2) {
        gui.mouseMove(ImVec2(view.Min.x + 30, y));
        em.frames(gui, 1);
        const ImGuiWindow* hovered = gui.context()->HoveredWindow;
        if (gui.hoveredId() != 0 && hovered
            && std::string(hovered->Name).find("viewportFrame") != std::string::npos)
            at = ImVec2(view.Min.x + 30, y);
    }
    ASSERT_GT(at.y, 0) << "the font scale field";
    gui.click(at, [&] { em.app.drawUi(); });
    em.frames(gui, 1);
    gui.keyDown(GLFW_KEY_LEFT_CONTROL);
    gui.keyDown(GLFW_KEY_A);
    em.frames(gui, 1);
    gui.keyUp(GLFW_KEY_A);
    gui.keyUp(GLFW_KEY_LEFT_CONTROL);
    gui.text("2");
    em.frames(gui, 1);
    gui.keyDown(GLFW_KEY_ENTER);
    em.frames(gui, 1);
    gui.keyUp(GLFW_KEY_ENTER);
    em.frames(gui, 1);
    EXPECT_FLOAT_EQ(fontScaleMain(), 2.0f);
    EXPECT_TRUE(fontsDirty) << "the flush request";
    // What the loop does at the next frame's start: fonts rebuilt, the icon cache flushed.
    EXPECT_TRUE(rebuildFontsWhenDirty());
    EXPECT_FALSE(fontsDirty);
    em.frames(gui, 2);
    EXPECT_EQ(em.app.statusBarHeight, 56);
    EXPECT_FLOAT_EQ(gui.windowRect("##MainMenuBar").GetHeight(), 2 * menuHeight);
    EXPECT_FLOAT_EQ(mainFont()->FontSize, 2 * textHeight);
    setFontScaleMain(1.0f);
    rebuildFontsWhenDirty();
}

TEST(DidodEM, ThePreferencesSectionListsThePanelsThenTheDemoAndReadsBack)
{
    GuiHarness gui;
    Em em;
    ImGuiTextBuffer buffer;
    em.app.writeWindowData(&buffer);
    const std::string section = buffer.c_str();
    const std::string tail
        = "consoleOpen=1\nnodeListOpen=1\nnodeEditorOpen=1\nhistogramOpen=1\nviewportOpen=1\ndemoOpen=0\n";
    ASSERT_GE(section.size(), tail.size());
    EXPECT_EQ(section.substr(0, section.find('\n')), "[WindowData][Didod-EM]");
    EXPECT_EQ(section.substr(section.size() - tail.size()), tail);
    em.app.readPrefsLine("histogramOpen=0");
    em.app.readPrefsLine("demoOpen=1");
    em.app.readPrefsLine("unknownOpen=0");
    EXPECT_FALSE(em.app.histogram.open);
    EXPECT_TRUE(em.app.demoOpen);
    EXPECT_TRUE(em.app.console.open);
}

} // namespace
