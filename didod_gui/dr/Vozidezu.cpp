#include "didod_gui/dr/Vozidezu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "didod_gui/theme/Theme.h"

namespace hv::didod_gui::dr {

void Viewport::drawContents()
{
    static const ImGuiID frameId = static_cast<ImGuiID>(hv::String::hash("viewportFrame") & 0xFFFFFFFFul);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, themeColor(ThemeColor::DockingEmptyBg));
    if (ImGui::BeginChild(frameId, ImVec2(0, 0), false, 0)) {
        ImGui::Button("hello viewport");
        ws::fontScaleDrag();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void Histogram::drawContents() { ImGui::Button("hello histogram"); }

Vozidezu::Vozidezu(const hv::Args* args) : Window(args)
{
    panels = {&console, &nodeList, &nodeEditor, &histogram, &viewport};
    menuOrder = {&nodeList, &nodeEditor, &console, &viewport, &histogram};
    dock.isOpen = [this](const std::string& title) { return ws::panelOpen(panels, title.c_str()); };
    logStartupReport();
    ws::loadPreviewScene(ctx);
}

void Vozidezu::readPrefsLine(const char* line) { ws::readPanelPrefs(panels, line, &demoOpen); }
void Vozidezu::writePrefs(ImGuiTextBuffer* buffer) { ws::writePanelPrefs(panels, buffer, demoOpen); }
void Vozidezu::onStart() { ws::startPanels(panels); }

void Vozidezu::drawMenus()
{
    ws::drawFileMenu();
    ws::drawEditMenu();
    ws::drawPanelsMenu(menuOrder, &demoOpen);
}

void Vozidezu::drawToolbar() { ws::drawPanelToggles(menuOrder, &demoOpen); }

void Vozidezu::drawStatusBar() { ImGui::Text("%s", ctx.status.c_str()); }

void Vozidezu::buildDockLayout(ImGuiID d)
{
    ImGuiID l = 0, r = 0, b = 0, m = 0;
    dock.tree.splitNode(d, dock::DockDir::Left, 0.2f, &l, &d);
    dock.tree.splitNode(d, dock::DockDir::Right, 0.25f, &r, &d);
    dock.tree.splitNode(d, dock::DockDir::Down, 0.2f, &b, &m);
    dock.tree.dockWindow(nodeEditor.title.c_str(), r);
    dock.tree.dockWindow(nodeList.title.c_str(), l);
    dock.tree.dockWindow(console.title.c_str(), b);
    dock.tree.dockWindow(viewport.title.c_str(), m);
    dock.tree.dockWindow(histogram.title.c_str(), m);
}

int Vozidezu::drawFrame()
{
    for (Panel* panel : panels) panel->draw();
    if (demoOpen) ImGui::ShowDemoWindow(&demoOpen);
    return 0;
}

} // namespace hv::didod_gui::dr
