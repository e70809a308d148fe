#include "didod_gui/panels/PanelEdits.h"

#include <imgui.h>

#include "didod_gui/panels/NodeList.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

namespace {
struct PressGroup {
    bool open = false;
    hv::didod_sdk::Scene scene {nullptr};
};
PressGroup& pressGroup()
{
    static PressGroup group;
    return group;
}
} // namespace

void openPressGroup(hv::didod_sdk::Scene scene)
{
    PressGroup& g = pressGroup();
    if (g.open) return;
    g.open = true;
    g.scene = scene;
    g.scene.pushUndoGroup();
    hv::logInfo("mouse pressed");
}

void closePressGroup()
{
    PressGroup& g = pressGroup();
    if (!g.open) return;
    g.open = false;
    g.scene.popUndoGroup(hv::String(), hv::String());
    g.scene = hv::didod_sdk::Scene(nullptr);
    hv::logInfo("mouse released");
}

bool pressGroupOpen() { return pressGroup().open; }

void endPanelFrame()
{
    if (pressGroupOpen() && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) closePressGroup();
    NodeList::endUndrawnRenames();
}

} // namespace hv::didod_gui
