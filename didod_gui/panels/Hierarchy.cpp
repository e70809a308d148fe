#include "didod_gui/panels/Hierarchy.h"

#include "didod_gui/panels/NodeList.h"
#include "didod_gui/theme/UiScale.h"

namespace hv::didod_gui {

Hierarchy::Hierarchy(hv::String name, hv::String title, AppCtx* ctx) : Panel(name, title, ctx) { }

int Hierarchy::pushStyle()
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    return 1;
}

void Hierarchy::drawContents()
{
    drawListHeader(ctx, "heirarchytable", filter, matchedEntries);
    const ImVec4 grab = ImGui::GetStyle().Colors[ImGuiCol_SliderGrab];
    ImGui::PushStyleColor(ImGuiCol_Header, grab);
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, grab);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, grab);
    if (ImGui::BeginListBox("##Hierarchy", ImVec2(-0.1f, -0.1f))) ImGui::EndListBox();
    ImGui::PopStyleColor(3);
}

} // namespace hv::didod_gui
