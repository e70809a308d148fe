// The node-editing and image applications built from arguments and drawn in the headless harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "didod_gui/dr/Vozidezu.h"
#include "didod_gui/loop/Backend.h"
#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/ws/Vadevodo.h"
#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "tests/didod_gui/PanelTestSupport.h"

namespace {

using namespace hv::didod_gui;
using guitest::GuiHarness;
namespace fs = std::filesystem;
namespace sdk = hv::didod_sdk;

fs::path userDir()
{
    static const fs::path dir = guitest::processUserDir("didod_gui_apps");
    return dir;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class App>
const char* prefsName();
template <>
const char* prefsName<hv::didod_gui::ws::Vadevodo>()
{
    return "workshop.ini";
}
template <>
const char* prefsName<hv::didod_gui::dr::Vozidezu>()
{
    return "darkroom.ini";
}

// An application on a first start (no preferences file), started as a loop starts it and
// drawn one harness frame at a time.
template <class App>
struct Running {
    GuiHarness gui;
    std::string out; // what the constructor printed
    std::unique_ptr<App> app;
    explicit Running(bool firstStart = true)
    {
        userDir();
        if (firstStart) fs::remove(prefsFile());
        testing::internal::CaptureStdout();
        app = std::make_unique<App>(nullptr);
        out = testing::internal::GetCapturedStdout();
        app->installCallbacks(nullptr, nullptr);
        app->applyPrefs();
        app->start();
        frames(2);
    }
    ~Running() { app.reset(); }
    fs::path prefsFile() const { return userDir() / "config" / prefsName<App>(); }
    std::function<void()> draw()
    {
        return [this] { app->drawUi(); };
    }
    void frames(int n) { gui.frames(n, draw()); }
    void click(ImVec2 at) { gui.click(at, draw()); }
    std::string section()
    {
        ImGuiTextBuffer buffer;
        app->writeWindowData(&buffer);
        return buffer.c_str();
    }
};

// An item under the mouse along a line: its extent, its ID, whether it is disabled.
struct Span {
    float from = 0, to = 0;
    ImGuiID id = 0;
    bool disabled = false;
    float mid() const { return 0.5f * (from + to); }
};

// The items met moving the mouse from a to b in steps of one pixel (one frame each), in order.
template <class App>
std::vector<Span> spansAlong(Running<App>& r, ImVec2 a, ImVec2 b)
{
    const bool horizontal = a.y == b.y;
    const float length = horizontal ? b.x - a.x : b.y - a.y;
    std::vector<Span> out;
    bool inside = false;
    for (float t = 0; t <= length; t += 1) {
        const ImVec2 p = horizontal ? ImVec2(a.x + t, a.y) : ImVec2(a.x, a.y + t);
        r.gui.mouseMove(p);
        r.frames(1);
        const ImGuiContext& g = *r.gui.context();
        // ImGui 1.86 sets the hovered ID of a disabled item too, and flags it.
        const bool hovered = g.HoveredId != 0;
        const float at = horizontal ? p.x : p.y;
        if (hovered && (!inside || out.back().id != g.HoveredId)) {
            out.push_back(Span {at, at, g.HoveredId, g.HoveredIdDisabled});
        } else if (hovered) {
            out.back().to = at;
        }
        inside = hovered;
    }
    r.gui.mouseMove(ImVec2(-100, -100));
    r.frames(1);
    return out;
}

// The items of the main menu bar (the menus, then the toolbar), scanned once per application.
template <class App>
std::vector<Span> menuBarSpans(Running<App>& r)
{
    const ImRect bar = r.gui.windowRect("##MainMenuBar");
    const float y = 0.5f * (bar.Min.y + bar.Max.y);
    return spansAlong(r, ImVec2(bar.Min.x, y), ImVec2(bar.Max.x - 1, y));
}

// The items of the open menu, top to bottom, at x within it; the menu is closed afterwards (a
// click on the status bar).
template <class App>
std::vector<Span> openMenuSpans(Running<App>& r, float& x)
{
    ImGuiContext& g = *r.gui.context();
    EXPECT_FALSE(g.OpenPopupStack.empty());
    if (g.OpenPopupStack.empty()) return {};
    ImGuiWindow* w = g.OpenPopupStack.back().Window;
    x = w->Pos.x + 0.3f * w->Size.x;
    std::vector<Span> spans = spansAlong(r, ImVec2(x, w->Pos.y + 1), ImVec2(x, w->Pos.y + w->Size.y - 2));
    r.click(ImVec2(GuiHarness::width * 0.5f, GuiHarness::height - 4));
    r.frames(1);
    EXPECT_TRUE(g.OpenPopupStack.empty());
    return spans;
}

// Whether the item at the point is disabled (hovered there for one frame).
template <class App>
bool disabledAt(Running<App>& r, ImVec2 p)
{
    r.gui.mouseMove(p);
    r.frames(1);
    const bool disabled = r.gui.context()->HoveredIdDisabled;
    r.gui.mouseMove(ImVec2(-100, -100));
    r.frames(1);
    return disabled;
}

// Opens the menu (closing first a menu left open, as a click on a disabled item leaves it).
template <class App>
void openMenu(Running<App>& r, const Span& menu)
{
    if (!r.gui.context()->OpenPopupStack.empty()) {
        r.click(ImVec2(GuiHarness::width * 0.5f, GuiHarness::height - 4));
        r.frames(1);
    }
    const ImRect bar = r.gui.windowRect("##MainMenuBar");
    r.click(ImVec2(menu.mid(), 0.5f * (bar.Min.y + bar.Max.y)));
    r.frames(1);
}

template <class App>
ImVec2 barPoint(Running<App>& r, const Span& s)
{
    const ImRect bar = r.gui.windowRect("##MainMenuBar");
    return ImVec2(s.mid(), 0.5f * (bar.Min.y + bar.Max.y));
}

std::vector<bool*> flagsOf(const ws::PanelList& panels, bool* demo)
{
    std::vector<bool*> out;
    for (Panel* p : panels) out.push_back(&p->open);
    out.push_back(demo);
    return out;
}

// Clicking each of the spans flips exactly the flag of the same position, and a second click
// flips it back. open reopens the menu before each click when the spans are menu items.
template <class App>
void expectEachFlipsItsFlag(Running<App>& r, const std::vector<Span>& spans, const std::vector<bool*>& flags,
    const std::function<ImVec2(const Span&)>& point, const std::function<void()>& open = {})
{
    ASSERT_EQ(spans.size(), flags.size());
    for (size_t k = 0; k < spans.size(); ++k) {
        SCOPED_TRACE(k);
        for (int round = 0; round < 2; ++round) {
            std::vector<bool> before;
            for (bool* f : flags) before.push_back(*f);
            if (open) open();
            r.click(point(spans[k]));
            r.frames(1);
            for (size_t j = 0; j < flags.size(); ++j)
                EXPECT_EQ(*flags[j], j == k ? !before[j] : before[j]) << j;
        }
    }
}

// ---- The node-editing application --------------------------------------------------------------

using Vadevodo = ws::Vadevodo;

// Menu bar spans of the Vadevodo: File, Edit, Panels, then Undo, Redo, Back, Next, the six
// toggles and the new-editor button.
enum VadevodoSpan {
    File,
    Edit,
    PanelsMenu,
    Undo,
    Redo,
    Back,
    Next,
    FirstToggle,
    NewEditor = FirstToggle + 6
};

TEST(Vadevodo, StartsOnThePreviewSceneAndPrintsTheIconCheck)
{
    Running<Vadevodo> r;
    EXPECT_EQ(r.app->title(), "Didod Vadevodo");
    EXPECT_GT(r.app->ctx.nodes().size(), 0u) << "the preview scene";
    std::string expected;
    for (const char* name : {"greenDot", "skyDome"}) {
        const sdk::Svg icon = sdk::Scene::renderSvg(name, 30, 30, 0, false);
        expected += std::string(name) + (name[0] == 'g' ? ": " : ":  ") + icon.status().c_str() + "\n";
    }
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), expected.size())), expected) << r.out;
}

TEST(Vadevodo, TheToolbarUndoesRedoesAndStepsOneStepPerClick)
{
    Running<Vadevodo> r;
    Vadevodo& app = *r.app;
    const std::vector<Span> bar = menuBarSpans(r);
    ASSERT_EQ(bar.size(), size_t(NewEditor + 1));
    for (int k : {Undo, Redo, Back, Next}) EXPECT_TRUE(bar[k].disabled) << k << ": nothing to undo or walk";
    auto disabled = [&](int k) { return disabledAt(r, barPoint(r, bar[k])); };
    auto click = [&](int k) { r.click(barPoint(r, bar[k])); };
    sdk::Scene scene = app.ctx.engine.scene();

    // A disabled Undo does nothing; one edit enables it.
    click(Undo);
    guitest::makeNode(scene, "xform", "editOne");
    EXPECT_FALSE(disabled(Undo));
    guitest::makeNode(scene, "xform", "editTwo");
    const size_t steps = scene.undoList().size();
    ASSERT_GE(steps, 2u);
    EXPECT_TRUE(disabled(Redo));

    // One click: exactly one step back, and Redo enabled; one Redo click: one step forward.
    click(Undo);
    EXPECT_EQ(scene.undoList().size(), steps - 1);
    EXPECT_TRUE(scene.findNode("editTwo").isNullHandle());
    EXPECT_FALSE(scene.findNode("editOne").isNullHandle());
    EXPECT_FALSE(disabled(Redo));
    EXPECT_FALSE(disabled(Undo));
    click(Redo);
    EXPECT_EQ(scene.undoList().size(), steps);
    EXPECT_FALSE(scene.findNode("editTwo").isNullHandle());
    EXPECT_TRUE(disabled(Redo));

    // Back and Next follow the selection history.
    const sdk::NodeVector nodes = app.ctx.nodes();
    ASSERT_GE(nodes.size(), 3u);
    for (int i = 0; i < 3; ++i) app.ctx.selectOnly(nodes[i]);
    EXPECT_FALSE(disabled(Back));
    EXPECT_TRUE(disabled(Next));
    click(Back);
    EXPECT_TRUE(app.ctx.isSelected(nodes[1]));
    EXPECT_FALSE(app.ctx.isSelected(nodes[2]));
    EXPECT_FALSE(disabled(Next));
    click(Back);
    EXPECT_TRUE(app.ctx.isSelected(nodes[0]));
    EXPECT_TRUE(disabled(Back)) << "the oldest step";
    click(Back);
    EXPECT_TRUE(app.ctx.isSelected(nodes[0]));
    click(Next);
    EXPECT_TRUE(app.ctx.isSelected(nodes[1]));
    click(Next);
    EXPECT_TRUE(app.ctx.isSelected(nodes[2]));
    EXPECT_TRUE(disabled(Next));
}

// The node editor showing the camera's numbers takes every press as the start of an edit; the
// toolbar, drawn before it, still undoes and redoes one step per click.
TEST(Vadevodo, TheToolbarUndoesAndRedoesWhileTheNodeEditorShowsNumbers)
{
    Running<Vadevodo> r;
    Vadevodo& app = *r.app;
    const std::vector<Span> bar = menuBarSpans(r);
    ASSERT_EQ(bar.size(), size_t(NewEditor + 1));
    sdk::Scene scene = app.ctx.engine.scene();
    sdk::Node camera = scene.findNode("camera");
    ASSERT_FALSE(camera.isNullHandle());
    app.ctx.selectOnly(camera);
    r.frames(2);
    const double ev = camera["ev"].asReal(false, nullptr);
    camera["ev"].setReal(ev + 2);
    guitest::LogRecorder log;
    r.click(barPoint(r, bar[Undo]));
    EXPECT_DOUBLE_EQ(camera["ev"].asReal(false, nullptr), ev);
    r.click(barPoint(r, bar[Redo]));
    EXPECT_DOUBLE_EQ(camera["ev"].asReal(false, nullptr), ev + 2);
    EXPECT_EQ(log.count("mouse pressed"), 2) << "the node editor saw both presses";
    EXPECT_FALSE(scene.inUndoGroup());
}

TEST(Vadevodo, TheMouseBackAndForwardButtonsStepOncePerRelease)
{
    Running<Vadevodo> r;
    Vadevodo& app = *r.app;
    const sdk::NodeVector nodes = app.ctx.nodes();
    ASSERT_GE(nodes.size(), 3u);
    for (int i = 0; i < 3; ++i) app.ctx.selectOnly(nodes[i]);
    guitest::LogRecorder log(true);
    r.gui.mouseMove(ImVec2(640, 400));
    // Held over several frames: nothing until the release, then one step.
    r.gui.mouseDown(ws::mouseBackButton);
    r.frames(3);
    EXPECT_TRUE(app.ctx.isSelected(nodes[2]));
    r.gui.mouseUp(ws::mouseBackButton);
    r.frames(3);
    EXPECT_TRUE(app.ctx.isSelected(nodes[1]));
    EXPECT_EQ(log.countExactly("back"), 1);
    r.gui.mouseDown(ws::mouseForwardButton);
    r.frames(1);
    r.gui.mouseUp(ws::mouseForwardButton);
    r.frames(3);
    EXPECT_TRUE(app.ctx.isSelected(nodes[2]));
    EXPECT_EQ(log.countExactly("next"), 1);
    EXPECT_EQ(log.countExactly("back"), 1);
}

TEST(Vadevodo, AddedEditorsAreNumberedByAdditionFloatAtTheMouseAndAreNeverSaved)
{
    Running<Vadevodo> r;
    Vadevodo& app = *r.app;
    const std::vector<Span> bar = menuBarSpans(r);
    ASSERT_EQ(bar.size(), size_t(NewEditor + 1));
    const ImVec2 button = barPoint(r, bar[NewEditor]);
    r.click(button);
    r.frames(1);
    ASSERT_EQ(app.extraPanels.size(), 1u);
    NodeEditor& first = *app.extraPanels[0];
    EXPECT_EQ(first.name, "nodeEditor1");
    EXPECT_EQ(first.title, hv::String("nodeEditor1").titleCased(true));
    // Floating, under the mouse, on no leaf of the layout.
    const ImRect at = r.gui.windowRect(first.title.c_str());
    EXPECT_NEAR(at.Min.x, button.x - 200, 1);
    EXPECT_NEAR(at.Min.y, button.y - 20, 1);
    EXPECT_EQ(app.dock.tree.leafOf(first.title.c_str()), 0u);
    // It covers the button: moved away, as a user would.
    auto moveAway = [&](const NodeEditor& editor) {
        r.gui.frame([&] {
            app.drawUi();
            ImGui::SetWindowPos(editor.title.c_str(), ImVec2(300, 200));
        });
    };
    moveAway(first);
    r.frames(1);

    // The second is closed; the third is still number 3 and the closed one stays listed.
    r.click(button);
    ASSERT_EQ(app.extraPanels.size(), 2u);
    app.extraPanels[1]->open = false;
    r.frames(1);
    r.click(button);
    r.frames(1);
    ASSERT_EQ(app.extraPanels.size(), 3u);
    EXPECT_EQ(app.extraPanels[1]->name, "nodeEditor2");
    EXPECT_FALSE(app.extraPanels[1]->open);
    EXPECT_EQ(app.extraPanels[2]->name, "nodeEditor3");
    EXPECT_EQ(ImGui::FindWindowByName(app.extraPanels[1]->title.c_str())->Active, false);

    // Docked by the user, the first takes a place, but neither its place nor its flag is written.
    app.dock.tree.dockWindow(first.title.c_str(), app.dock.tree.leafOf("Viewport"));
    r.frames(2);
    EXPECT_NE(app.dock.tree.leafOf(first.title.c_str()), 0u);
    ASSERT_TRUE(app.savePrefs());
    const std::string saved = readFile(r.prefsFile());
    EXPECT_EQ(saved.find("nodeEditor1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(first.title.c_str()), std::string::npos) << saved;
    EXPECT_NE(saved.find("Tabs=Viewport\n"), std::string::npos) << saved;
    EXPECT_NE(app.dock.tree.leafOf(first.title.c_str()), 0u) << "the running layout keeps it";

    // A restart reads the file: no added editor, and the layout from the file.
    const std::string title = first.title.c_str();
    r.app.reset();
    Running<Vadevodo> again(false);
    EXPECT_TRUE(again.app->extraPanels.empty());
    EXPECT_EQ(again.app->dock.tree.leafOf(title), 0u);
    EXPECT_NE(again.app->dock.tree.leafOf("Viewport"), 0u);
}

TEST(Vadevodo, TheFirstStartLayoutAndTheTwelvePreferenceLines)
{
    Running<Vadevodo> r;
    Vadevodo& app = *r.app;
    EXPECT_EQ(app.dock.leaves().size(), 5u);
    const ImRect c = ImGui::FindWindowByName("MainDockSpace")->InnerRect;
    const ImRect hierarchy = r.gui.windowRect("Hierarchy");
    EXPECT_NEAR(hierarchy.Max.x, c.Min.x + 0.2f * c.GetWidth(), 2);
    const ImRect list = r.gui.windowRect("Node List"), editor = r.gui.windowRect("Node Editor");
    EXPECT_NEAR(list.Min.x, c.Max.x - 0.25f * 0.8f * c.GetWidth(), 2);
    EXPECT_NEAR(editor.Min.y, c.Max.y - 0.65f * c.GetHeight(), 2);
    EXPECT_NEAR(r.gui.windowRect("Console").Min.y, c.Max.y - 0.2f * c.GetHeight(), 2);
    EXPECT_NE(app.dock.tree.leafOf("Viewport"), 0u);

    EXPECT_EQ(r.section(),
        "[WindowData][Didod Vadevodo]\nhavePrefs=1\nmaximized=1\nwindowPos=200 200\nwindowSize=1024 720\n"
        "fontScaleMain=1.000000\nconsoleOpen=1\nnodeListOpen=1\nhierarchyOpen=1\nnodeEditorOpen=1\n"
        "viewportOpen=1\ndemoOpen=0\n");
    ASSERT_TRUE(app.savePrefs());
    const std::string saved = readFile(r.prefsFile());
    EXPECT_NE(saved.find("[DockLayout][MainDockSpace]\n"), std::string::npos);
    EXPECT_EQ(saved.substr(saved.find("[WindowData]")), r.section());

    // Read back: the flags, and no default layout over the saved one.
    app.console.open = false;
    app.demoOpen = true;
    ASSERT_TRUE(app.savePrefs());
    r.app.reset();
    Running<Vadevodo> again(false);
    EXPECT_TRUE(again.app->havePrefs);
    EXPECT_FALSE(again.app->console.open);
    EXPECT_TRUE(again.app->demoOpen);
    EXPECT_TRUE(again.app->hierarchy.open);
    EXPECT_NE(ImGui::FindWindowByName("Dear ImGui Demo"), nullptr);
}

TEST(Vadevodo, ThePanelsMenuAndTheToolbarTogglesBindTheFlagsInTheirOrder)
{
    Running<Vadevodo> r;
    Vadevodo& app = *r.app;
    const std::vector<bool*> flags = flagsOf(
        {&app.nodeList, &app.hierarchy, &app.nodeEditor, &app.console, &app.viewport}, &app.demoOpen);
    const std::vector<Span> bar = menuBarSpans(r);
    ASSERT_EQ(bar.size(), size_t(NewEditor + 1));
    const std::vector<Span> toggles(bar.begin() + FirstToggle, bar.begin() + NewEditor);
    expectEachFlipsItsFlag(r, toggles, flags, [&](const Span& s) { return barPoint(r, s); });
    openMenu(r, bar[PanelsMenu]);
    float x = 0;
    const std::vector<Span> items = openMenuSpans(r, x);
    expectEachFlipsItsFlag(
        r, items, flags, [&](const Span& s) { return ImVec2(x, s.mid()); },
        [&] { openMenu(r, bar[PanelsMenu]); });
}

// The File menu's items, and its "Recurse.." submenu (Open Recent > More.. > Recurse..), which
// repeats them inside itself.
TEST(Vadevodo, TheFileMenuRepeatsItselfInsideRecurse)
{
    Running<Vadevodo> r;
    const std::vector<Span> bar = menuBarSpans(r);
    ASSERT_GE(bar.size(), 3u);
    openMenu(r, bar[File]);
    float x = 0;
    const std::vector<Span> file = openMenuSpans(r, x);
    ASSERT_EQ(file.size(), 10u) << "New, Open, Open Recent, Save, Save As.., Options, Colors, Disabled, "
                                   "Checked, Quit (the second Options appends to the first)";
    EXPECT_TRUE(file[7].disabled) << "Disabled";
    openMenu(r, bar[File]);
    // Hovers the item, waits for its submenu and answers the submenu's items.
    ImGuiContext& g = *r.gui.context();
    // The submenu of the item of the menu at that depth of the popup stack (1 for File).
    auto enter = [&](int depth, float atX, const Span& item, float& innerX) {
        r.gui.mouseMove(ImVec2(atX, item.mid()));
        r.frames(3);
        EXPECT_EQ(g.OpenPopupStack.Size, depth + 1);
        if (g.OpenPopupStack.Size != depth + 1) return std::vector<Span> {};
        ImGuiWindow* w = g.OpenPopupStack[depth].Window;
        innerX = w->Pos.x + 0.3f * w->Size.x;
        std::vector<Span> spans
            = spansAlong(r, ImVec2(innerX, w->Pos.y + 1), ImVec2(innerX, w->Pos.y + w->Size.y - 2));
        EXPECT_GE(g.OpenPopupStack.Size, depth + 1) << "the scan keeps it open";
        return spans;
    };
    float x1 = 0, x2 = 0, x3 = 0;
    const std::vector<Span> recent = enter(1, x, file[2], x1);
    ASSERT_EQ(recent.size(), 4u) << "fish_hat.c, fish_hat.inl, fish_hat.h, More..";
    const std::vector<Span> more = enter(2, x1, recent[3], x2);
    ASSERT_EQ(more.size(), 3u) << "Hello, Sailor, Recurse..";
    const std::vector<Span> recurse = enter(3, x2, more[2], x3);
    ASSERT_EQ(recurse.size(), file.size());
    for (size_t k = 0; k < file.size(); ++k) EXPECT_EQ(recurse[k].disabled, file[k].disabled) << k;
}

// ---- The image application ----------------------------------------------------------------------

using Vozidezu = dr::Vozidezu;

TEST(Vozidezu, HasOnlyThePanelTogglesInThePartsOrderAndNoHistoryKeys)
{
    Running<Vozidezu> r;
    Vozidezu& app = *r.app;
    EXPECT_EQ(app.title(), "Didod Vozidezu");
    EXPECT_EQ(r.out.find("greenDot"), std::string::npos);
    const std::vector<Span> bar = menuBarSpans(r);
    ASSERT_EQ(bar.size(), 3u + 6u) << "three menus and six toggles: no undo, redo, back or next";
    for (const Span& s : bar) EXPECT_FALSE(s.disabled);
    const std::vector<bool*> flags = flagsOf(
        {&app.nodeList, &app.nodeEditor, &app.console, &app.viewport, &app.histogram}, &app.demoOpen);
    const std::vector<Span> toggles(bar.begin() + 3, bar.end());
    expectEachFlipsItsFlag(r, toggles, flags, [&](const Span& s) { return barPoint(r, s); });
    openMenu(r, bar[2]);
    float x = 0;
    const std::vector<Span> items = openMenuSpans(r, x);
    expectEachFlipsItsFlag(
        r, items, flags, [&](const Span& s) { return ImVec2(x, s.mid()); }, [&] { openMenu(r, bar[2]); });

    // The mouse's back and forward buttons step nothing.
    const sdk::NodeVector nodes = app.ctx.nodes();
    ASSERT_GE(nodes.size(), 2u);
    app.ctx.selectOnly(nodes[0]);
    app.ctx.selectOnly(nodes[1]);
    for (int button : {ws::mouseBackButton, ws::mouseForwardButton}) {
        r.gui.mouseDown(button);
        r.frames(1);
        r.gui.mouseUp(button);
        r.frames(1);
    }
    EXPECT_TRUE(app.ctx.isSelected(nodes[1]));
    EXPECT_TRUE(app.ctx.canGoBack());
}

TEST(Vozidezu, TheEditItemsDoNothing)
{
    Running<Vozidezu> r;
    Vozidezu& app = *r.app;
    sdk::Scene scene = app.ctx.engine.scene();
    guitest::makeNode(scene, "xform", "edited");
    const sdk::NodeVector nodes = app.ctx.nodes();
    app.ctx.selectOnly(nodes[0]);
    const size_t steps = scene.undoList().size();
    const std::vector<Span> bar = menuBarSpans(r);
    ASSERT_EQ(bar.size(), 9u);
    openMenu(r, bar[1]);
    float x = 0;
    const std::vector<Span> items = openMenuSpans(r, x);
    ASSERT_EQ(items.size(), 5u) << "Undo, Redo, Cut, Copy, Paste";
    EXPECT_TRUE(items[1].disabled) << "Redo";
    const std::string before = r.section();
    for (size_t k = 0; k < items.size(); ++k) {
        SCOPED_TRACE(k);
        openMenu(r, bar[1]);
        r.click(ImVec2(x, items[k].mid()));
        r.frames(1);
        EXPECT_EQ(scene.undoList().size(), steps);
        EXPECT_FALSE(scene.findNode("edited").isNullHandle());
        EXPECT_TRUE(app.ctx.isSelected(nodes[0]));
        EXPECT_EQ(r.section(), before);
    }
}

TEST(Vozidezu, TheFirstStartLayoutAndThePreferenceKeysInTheirOrder)
{
    Running<Vozidezu> r;
    Vozidezu& app = *r.app;
    EXPECT_EQ(app.dock.leaves().size(), 4u);
    const ImGuiID centre = app.dock.tree.leafOf("Viewport");
    EXPECT_EQ(app.dock.tree.leafOf("Histogram"), centre);
    for (const dock::DockLeaf& leaf : app.dock.leaves())
        if (leaf.id == centre) {
            EXPECT_EQ(leaf.tabs, (std::vector<std::string> {"Viewport", "Histogram"}));
        }
    const ImRect c = ImGui::FindWindowByName("MainDockSpace")->InnerRect;
    EXPECT_NEAR(r.gui.windowRect("Nodes").Max.x, c.Min.x + 0.2f * c.GetWidth(), 2);
    EXPECT_NEAR(r.gui.windowRect("Node Editor").Min.x, c.Max.x - 0.25f * 0.8f * c.GetWidth(), 2);
    EXPECT_NEAR(r.gui.windowRect("Console").Min.y, c.Max.y - 0.2f * c.GetHeight(), 2);
    EXPECT_EQ(ImGui::FindWindowByName("Histogram"), nullptr) << "behind the viewport's tab";

    const std::string section = r.section();
    EXPECT_EQ(section.substr(section.find("consoleOpen")),
        "consoleOpen=1\nnodeListOpen=1\nnodeEditorOpen=1\nhistogramOpen=1\nviewportOpen=1\ndemoOpen=0\n");
    EXPECT_EQ(section.rfind("[WindowData][Didod Vozidezu]\nhavePrefs=1\n", 0), 0u) << section;
    ASSERT_TRUE(app.savePrefs());
    const std::string saved = readFile(r.prefsFile());
    EXPECT_EQ(saved.substr(saved.find("[WindowData]")), section);
}

// ---- Both: the viewports' font scale ------------------------------------------------------------

// The "font scale" drag of the viewport's frame (the first or second item of the frame), dragged
// from 1 to 2; then, at the next frame (after the loop's rebuild), the frame is twice as large.
template <class App>
void expectFontScaleDragDoublesTheFrame(int dragItem)
{
    setFontScaleMain(1.0f);
    fontsDirty = false;
    Running<App> r;
    ImGuiWindow* frame = guitest::childWindow("Viewport", "");
    ASSERT_NE(frame, nullptr);
    const float x = frame->Pos.x + 20;
    const std::vector<Span> items
        = spansAlong(r, ImVec2(x, frame->Pos.y), ImVec2(x, frame->Pos.y + 4 * ImGui::GetFrameHeight()));
    ASSERT_EQ(items.size(), size_t(dragItem + 1));
    float textBefore = 0;
    r.gui.frame([&] {
        r.app->drawUi();
        textBefore = ImGui::CalcTextSize("X").y;
    });
    const float menuBarBefore = r.gui.windowRect("##MainMenuBar").GetHeight();
    EXPECT_EQ(r.app->statusBarHeight, 28.0f);

    r.gui.mouseMove(ImVec2(x, items[dragItem].mid()));
    r.gui.mouseDown(0);
    r.frames(1);
    r.gui.mouseMove(ImVec2(x + 100, items[dragItem].mid()));
    r.frames(1);
    r.gui.mouseUp(0);
    r.frames(1);
    EXPECT_FLOAT_EQ(fontScaleMain(), 2.0f);
    EXPECT_TRUE(fontsDirty) << "the flush request";

    // The loop's frame start: fonts rebuilt and the icon cache flushed.
    EXPECT_TRUE(rebuildFontsWhenDirty());
    EXPECT_FALSE(fontsDirty);
    EXPECT_EQ(cachedIconTextures(), 0);
    float text = 0;
    r.gui.frame([&] {
        r.app->drawUi();
        text = ImGui::CalcTextSize("X").y;
    });
    EXPECT_EQ(r.app->statusBarHeight, 56.0f);
    EXPECT_FLOAT_EQ(r.gui.windowRect("STATUSBAR").GetHeight(), 56.0f);
    EXPECT_NEAR(text, 2 * textBefore, 1);
    // The menu bar: the font's height and the frame padding of 8 s above and below, doubled.
    EXPECT_NEAR(r.gui.windowRect("##MainMenuBar").GetHeight(), 2 * menuBarBefore, 1);
    EXPECT_FLOAT_EQ(r.app->toolbarHeight, 2 * (menuBarBefore + 10));
    EXPECT_NE(r.section().find("fontScaleMain=2.000000\n"), std::string::npos);
    setFontScaleMain(1.0f);
    fontsDirty = false;
}

TEST(Vadevodo, TheViewportsFontScaleDoublesTheFrameAtTheNextFrame)
{
    expectFontScaleDragDoublesTheFrame<Vadevodo>(0);
}

TEST(Vozidezu, TheViewportsFontScaleDoublesTheFrameAtTheNextFrame)
{
    expectFontScaleDragDoublesTheFrame<Vozidezu>(1);
}

} // namespace
