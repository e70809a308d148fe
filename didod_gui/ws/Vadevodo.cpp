#include "didod_gui/ws/Vadevodo.h"

#include <cstdio>

#include <imgui.h>

#include "didod_gui/widgets/Widgets.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui::ws {

namespace {

// The toolbar's icon-font glyphs.
constexpr const char* glyphUndo = "\xef\x83\xa2";      // U+F0E2
constexpr const char* glyphRedo = "\xef\x80\x9e";      // U+F01E
constexpr const char* glyphBack = "\xef\x82\xa8";      // U+F0A8
constexpr const char* glyphNext = "\xef\x82\xa9";      // U+F0A9
constexpr const char* glyphNewEditor = "\xef\x81\x95"; // U+F055

// A toolbar button with its tooltip; the next item follows on the same line.
bool toolbarButton(const char* glyph, bool enabled, const char* tooltip)
{
    const bool clicked = dimmedButton(glyph, enabled, ImVec2(0, 0));
    ImGui::SameLine();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

} // namespace

void printIconCheck()
{
    for (const char* line : {"greenDot: %s\n", "skyDome:  %s\n"}) {
        const char* name = line[0] == 'g' ? "greenDot" : "skyDome";
        const hv::didod_sdk::Svg icon = hv::didod_sdk::Scene::renderSvg(name, 30, 30, 0, false);
        std::printf(line, icon.status().c_str());
    }
    std::fflush(stdout);
}

Vadevodo::Vadevodo(const hv::Args* args) : PanelApp(args)
{
    panels = {&console, &nodeList, &hierarchy, &nodeEditor, &viewport};
    menuOrder = {&nodeList, &hierarchy, &nodeEditor, &console, &viewport};
    dock.isOpen = [this](const std::string& title) {
        if (panelOpen(panels, title.c_str())) return true;
        for (const auto& editor : extraPanels)
            if (editor->open && editor->title == title.c_str()) return true;
        return false;
    };
    // The added editors float again at the next start.
    dock.savesWindow = [this](const std::string& title) { return holdsPanel(panels, title.c_str()); };
    logStartupReport();
    loadPreviewScene(ctx);
    printIconCheck();
}

Vadevodo::~Vadevodo() = default;

NodeEditor& Vadevodo::addNodeEditor()
{
    const hv::String name = hv::String::format("nodeEditor%d", static_cast<int>(extraPanels.size()) + 1);
    extraPanels.push_back(std::make_unique<NodeEditor>(name, name.titleCased(true), &ctx));
    NodeEditor& editor = *extraPanels.back();
    editor.flags |= ImGuiWindowFlags_NoSavedSettings;
    editor.start();
    return editor;
}

void Vadevodo::drawToolbar()
{
    if (toolbarButton(glyphUndo, ctx.canUndo(), "Undo")) ctx.undo(1);
    if (toolbarButton(glyphRedo, ctx.canRedo(), "Redo")) ctx.redo(1);
    ImGui::Spacing();
    if (toolbarButton(glyphBack, ctx.canGoBack(), "Back")) ctx.goBack();
    if (toolbarButton(glyphNext, ctx.canGoNext(), "Next")) ctx.goNext();
    ImGui::Spacing();
    drawPanelToggles(menuOrder, &demoOpen);
    if (toolbarButton(glyphNewEditor, true, "Create a new node editor panel")) addNodeEditor();
    ImGui::Spacing();
}

void Vadevodo::drawStatusBar() { ImGui::LabelText("", "%s", ctx.status.c_str()); }

void Vadevodo::buildDockLayout(ImGuiID d)
{
    ImGuiID l = 0, r = 0, rb = 0, b = 0, m = 0;
    dock.tree.splitNode(d, dock::DockDir::Left, 0.2f, &l, &d);
    dock.tree.splitNode(d, dock::DockDir::Right, 0.25f, &r, &d);
    dock.tree.splitNode(r, dock::DockDir::Down, 0.65f, &rb, &r);
    dock.tree.splitNode(d, dock::DockDir::Down, 0.2f, &b, &m);
    dock.tree.dockWindow(hierarchy.title.c_str(), l);
    dock.tree.dockWindow(nodeEditor.title.c_str(), rb);
    dock.tree.dockWindow(nodeList.title.c_str(), r);
    dock.tree.dockWindow(console.title.c_str(), b);
    dock.tree.dockWindow(viewport.title.c_str(), m);
}

void Vadevodo::drawPanels()
{
    PanelApp::drawPanels();
    for (const auto& editor : extraPanels) editor->draw();
}

int Vadevodo::drawFrame()
{
    PanelApp::drawFrame();
    if (ImGui::IsMouseReleased(mouseBackButton)) {
        hv::logInfo("back");
        ctx.goBack();
    } else if (ImGui::IsMouseReleased(mouseForwardButton)) {
        hv::logInfo("next");
        ctx.goNext();
    }
    return 0;
}

} // namespace hv::didod_gui::ws
