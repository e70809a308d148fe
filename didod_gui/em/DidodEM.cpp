#include "didod_gui/em/DidodEM.h"

#include <imgui.h>

#include "didod_gui/theme/Theme.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui::em {

const char* const testNodeTypes[4] = {"qemChecker", "qemChecker3d", "qoptChecker", "qoptChecker3d"};

void Viewport::drawContents()
{
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, themeColor(ThemeColor::DockingEmptyBg));
    if (ImGui::BeginChild("viewportFrame", ImVec2(0, 0), false)) ws::fontScaleDrag();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
}

void Histogram::drawContents() { ImGui::Button("hello histogram"); }

DidodEM::DidodEM(const hv::Args* args) : Window(args)
{
    panels.reserve(2);
    panels.push_back(&console);
    panels.push_back(&nodeList);
    panels.push_back(&nodeEditor);
    panels.push_back(&histogram);
    panels.push_back(&viewport);
    menuOrder = {&nodeList, &nodeEditor, &console, &viewport, &histogram};
    // A closed panel gives its leaf's space, or its tab, to the others.
    dock.isOpen = [this](const std::string& title) { return ws::panelOpen(panels, title.c_str()); };
    logSessionInfo();
    hv::didod_sdk::Scene scene = ctx.engine.scene();
    scene.loadDefs("");
    // No node library defines these types: the nodes are made all the same (they stay in the
    // scene), and only a defined type's inputs and outputs are listed (an undefined one has the
    // SDK's own "name" input alone).
    for (const char* type : testNodeTypes) {
        const bool defined = !scene.findDef(type).isNullHandle();
        const hv::didod_sdk::Node node = scene.createNode(type, "", "");
        hv::logInfo("%s", type);
        if (!defined) continue;
        for (const hv::didod_sdk::Input& input : node.inputs())
            hv::logInfo("  input: %s", input.name().c_str());
        for (const hv::didod_sdk::Output& output : node.outputs())
            hv::logInfo("  output: %s", output.name().c_str());
    }
}

// The members go in reverse order of declaration (histogram first, the console last), then the
// window base with the context.
DidodEM::~DidodEM() = default;

void DidodEM::logSessionInfo() { logStartupReport(true); }

void DidodEM::readPrefsLine(const char* line) { ws::readPanelPrefs(panels, line, &demoOpen); }

void DidodEM::writePrefs(ImGuiTextBuffer* buffer) { ws::writePanelPrefs(panels, buffer, demoOpen); }

void DidodEM::onStart() { ws::startPanels(panels); }

void DidodEM::drawMenus()
{
    ws::drawFileMenu();
    ws::drawEditMenu();
    ws::drawPanelsMenu(menuOrder, &demoOpen);
}

void DidodEM::drawToolbar() { ws::drawPanelToggles(menuOrder, &demoOpen); }

void DidodEM::drawStatusBar() { ImGui::Text("%s", ctx.status.c_str()); }

void DidodEM::buildDockLayout(ImGuiID dockSpaceId)
{
    ImGuiID left = 0, right = 0, bottom = 0, centre = 0, rest = dockSpaceId;
    dock.tree.splitNode(rest, dock::DockDir::Left, 0.2f, &left, &rest);
    dock.tree.splitNode(rest, dock::DockDir::Right, 0.25f, &right, &rest);
    dock.tree.splitNode(rest, dock::DockDir::Down, 0.2f, &bottom, &centre);
    dock.tree.dockWindow("Node Editor", right);
    dock.tree.dockWindow("Nodes", left);
    dock.tree.dockWindow("Console", bottom);
    dock.tree.dockWindow("Viewport", centre);
    dock.tree.dockWindow("Histogram", centre);
}

int DidodEM::drawFrame()
{
    for (Panel* p : panels) p->draw();
    if (demoOpen) ImGui::ShowDemoWindow(&demoOpen);
    return 0;
}

} // namespace hv::didod_gui::em
