#include "didod_gui/window/PanelEdits.h"

#include <imgui.h>

#include "didod_gui/app/AppCtx.h"
#include "didod_gui/widgets/Widgets.h"
#include "didod_gui/window/Panel.h"

namespace hv::didod_gui {

void endPanelFrame(AppCtx& ctx)
{
    if (ctx.fieldGroupItem() != 0 && activeItemId() != ctx.fieldGroupItem()) ctx.closeFieldGroup();
    if (ctx.pressGroupOpen() && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) ctx.closePressGroup();
    // A panel's frame end may not remove panels.
    const hv::ds::Vector<Panel*>& panels = ctx.panels();
    for (unsigned long i = 0; i < panels.size; ++i) panels.data[i]->endFrame();
}

} // namespace hv::didod_gui
