#include "didod_gui/ws/PanelApp.h"

#include <imgui_internal.h>

#include "didod_gui/theme/Theme.h"

namespace hv::didod_gui::ws {

Viewport::Viewport(hv::String name, hv::String title, AppCtx* ctx, bool hello)
    : Panel(name, title, ctx), hello(hello)
{ }

void Viewport::drawContents()
{
    if (hello) {
        static const ImGuiID frameId = static_cast<ImGuiID>(hv::String::hash("viewportFrame") & 0xFFFFFFFFul);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, themeColor(ThemeColor::DockingEmptyBg));
        if (ImGui::BeginChild(frameId, ImVec2(0, 0), false, 0)) {
            ImGui::Button("hello viewport");
            fontScaleDrag();
        }
        ImGui::EndChild();
        ImGui::PopStyleColor();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, themeColor(ThemeColor::DockingEmptyBg));
    if (ImGui::BeginChild("viewportFrame", ImVec2(0, 0), false, 0)) fontScaleDrag();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

void Histogram::drawContents() { ImGui::Button("hello histogram"); }

PanelApp::PanelApp(const hv::Args* args) : Window(args)
{
    dock.isOpen = [this](const std::string& title) { return panelOpen(panels, title.c_str()); };
}

void PanelApp::readPrefsLine(const char* line) { readPanelPrefs(panels, line, &demoOpen); }
void PanelApp::writePrefs(ImGuiTextBuffer* buffer) { writePanelPrefs(panels, buffer, demoOpen); }
void PanelApp::onStart() { startPanels(panels); }

void PanelApp::drawMenus()
{
    drawFileMenu(fileMenuOptions);
    drawEditMenu();
    drawPanelsMenu(menuOrder, &demoOpen);
}

void PanelApp::drawToolbar() { drawPanelToggles(menuOrder, &demoOpen); }
void PanelApp::drawStatusBar() { ImGui::Text("%s", ctx.status.c_str()); }

int PanelApp::drawFrame()
{
    drawPanels();
    if (demoOpen) ImGui::ShowDemoWindow(&demoOpen);
    return 0;
}

void PanelApp::drawPanels()
{
    for (Panel* panel : panels) panel->draw();
}

FivePanelApp::FivePanelApp(const hv::Args* args, bool helloViewport)
    : PanelApp(args), viewport("viewport", "Viewport", &ctx, helloViewport)
{
    panels = {&console, &nodeList, &nodeEditor, &histogram, &viewport};
    menuOrder = {&nodeList, &nodeEditor, &console, &viewport, &histogram};
}

void FivePanelApp::buildDockLayout(ImGuiID dockSpaceId)
{
    ImGuiID left = 0, right = 0, bottom = 0, centre = 0, rest = dockSpaceId;
    dock.tree.splitNode(rest, dock::DockDir::Left, 0.2f, &left, &rest);
    dock.tree.splitNode(rest, dock::DockDir::Right, 0.25f, &right, &rest);
    dock.tree.splitNode(rest, dock::DockDir::Down, 0.2f, &bottom, &centre);
    dock.tree.dockWindow(nodeEditor.title.c_str(), right);
    dock.tree.dockWindow(nodeList.title.c_str(), left);
    dock.tree.dockWindow(console.title.c_str(), bottom);
    dock.tree.dockWindow(viewport.title.c_str(), centre);
    dock.tree.dockWindow(histogram.title.c_str(), centre);
}

} // namespace hv::didod_gui::ws
