#include "didod_gui/ws/AppMenus.h"

#include <cstdio>
#include <cstring>

#include "didod_gui/loop/Backend.h"
#include "didod_gui/theme/Theme.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/widgets/Widgets.h"
#include "didod_sdk/api/Sdk.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui::ws {

namespace {

void drawColorsMenu()
{
    const float size = ImGui::GetTextLineHeight();
    for (int i = 0; i < themeColorCount; ++i) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + size, p.y + size),
            ImGui::ColorConvertFloat4ToU32(themeColor(static_cast<ThemeColor>(i))));
        ImGui::Dummy(ImVec2(size, size));
        ImGui::SameLine();
        ImGui::MenuItem(themeColorEntry(i).name);
    }
}

} // namespace

void loadPreviewScene(AppCtx& ctx)
{
    const hv::String preview = hv::didod_sdk::previewPath();
    if (!preview.isEmpty() && !ctx.load(preview))
        hv::logWarning("The preview scene %s could not be read; the scene is empty.", preview.c_str());
}

void drawFileMenuItems(FileMenuOptions& options)
{
    const float s = uiScale();
    ImGui::MenuItem("New");
    ImGui::MenuItem("Open", "Ctrl+O");
    if (ImGui::BeginMenu("Open Recent")) {
        ImGui::MenuItem("fish_hat.c");
        ImGui::MenuItem("fish_hat.inl");
        ImGui::MenuItem("fish_hat.h");
        if (ImGui::BeginMenu("More..")) {
            ImGui::MenuItem("Hello");
            ImGui::MenuItem("Sailor");
            if (ImGui::BeginMenu("Recurse..")) {
                drawFileMenuItems(options);
                ImGui::EndMenu();
            }
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    ImGui::MenuItem("Save", "Ctrl+S");
    ImGui::MenuItem("Save As..");
    ImGui::Separator();
    if (ImGui::BeginMenu("Options")) {
        ImGui::MenuItem("Enabled", "", &options.enabled);
        ImGui::BeginChild("child", ImVec2(0, 60 * s), true);
        for (int i = 0; i < 10; ++i) ImGui::Text("Scrolling Text %d", i);
        ImGui::EndChild();
        ImGui::SliderFloat("Value", &options.value, 0.0f, 1.0f, "%.3f");
        ImGui::InputFloat("Input", &options.value, 0.1f, 0.0f, "%.3f");
        ImGui::Combo("Combo", &options.choice, "Yes\0No\0Maybe\0\0");
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Colors")) {
        drawColorsMenu();
        ImGui::EndMenu();
    }
    // The same menu again: its items are appended to the first.
    if (ImGui::BeginMenu("Options")) {
        ImGui::Checkbox("SomeOption", &options.someOption);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Disabled", false)) ImGui::EndMenu();
    ImGui::MenuItem("Checked", nullptr, true);
    ImGui::MenuItem("Quit", "Alt+F4");
}

void drawFileMenu(FileMenuOptions& options)
{
    if (!ImGui::BeginMenu("File")) return;
    drawFileMenuItems(options);
    ImGui::EndMenu();
}

void drawEditMenu()
{
    if (!ImGui::BeginMenu("Edit")) return;
    ImGui::MenuItem("Undo", "CTRL+Z");
    ImGui::MenuItem("Redo", "CTRL+Y", false, false);
    ImGui::Separator();
    ImGui::MenuItem("Cut", "CTRL+X");
    ImGui::MenuItem("Copy", "CTRL+C");
    ImGui::MenuItem("Paste", "CTRL+V");
    ImGui::EndMenu();
}

void drawPanelsMenu(const PanelList& order, bool* demoOpen)
{
    if (!ImGui::BeginMenu("Panels")) return;
    for (Panel* panel : order) ImGui::MenuItem(panel->title.c_str(), nullptr, &panel->open);
    ImGui::MenuItem("Demo", nullptr, demoOpen);
    ImGui::EndMenu();
}

void drawPanelToggles(const PanelList& order, bool* demoOpen)
{
    for (Panel* panel : order) toggleButtonInRow(panel->title.c_str(), &panel->open, ImVec2(0, 0));
    toggleButtonInRow("Demo", demoOpen, ImVec2(0, 0));
}

void startPanels(const PanelList& panels)
{
    for (Panel* panel : panels) panel->start();
}

void readPanelPrefs(const PanelList& panels, const char* line, bool* demoOpen)
{
    for (Panel* panel : panels) panel->readPrefsLine(line);
    int value = 0;
    if (std::sscanf(line, "demoOpen=%i", &value) == 1) *demoOpen = value != 0;
}

void writePanelPrefs(const PanelList& panels, ImGuiTextBuffer* buffer, bool demoOpen)
{
    for (const Panel* panel : panels) panel->writePrefs(buffer);
    buffer->appendf("demoOpen=%i\n", demoOpen ? 1 : 0);
}

bool holdsPanel(const PanelList& panels, const char* title)
{
    for (const Panel* panel : panels)
        if (std::strcmp(panel->title.c_str(), title) == 0) return true;
    return false;
}

bool panelOpen(const PanelList& panels, const char* title)
{
    for (const Panel* panel : panels)
        if (panel->open && std::strcmp(panel->title.c_str(), title) == 0) return true;
    return false;
}

bool fontScaleDrag()
{
    float scale = fontScaleMain();
    if (!ImGui::DragFloat("font scale", &scale, 0.01f, 0.0f, 4.0f, "%.3f")) return false;
    setFontScaleMain(scale);
    fontsDirty = true;
    return true;
}

} // namespace hv::didod_gui::ws
