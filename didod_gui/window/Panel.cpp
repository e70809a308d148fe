#include "didod_gui/window/Panel.h"

#include <cstdio>
#include <cstring>

#include <imgui_internal.h>

#include "didod_gui/app/AppCtx.h"
#include "didod_gui/dock/DockSpace.h"
#include "didod_gui/theme/UiScale.h"

namespace hv::didod_gui {

Panel::Panel(hv::String name, hv::String title, AppCtx* ctx) : ctx(ctx), name(name), title(title)
{
    if (ctx) ctx->addPanel(this);
}

Panel::~Panel()
{
    if (ctx) ctx->removePanel(this);
}

int Panel::pushStyle()
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5 * s, 5 * s));
    return 2;
}

void Panel::draw()
{
    if (!open) return;
    ImGuiWindowFlags windowFlags = flags;
    dock::DockSpace* space = ctx ? ctx->dockSpace : nullptr;
    if (space && !space->placeWindow(title.c_str(), windowFlags)) return; // a tab behind another
    const bool background = hasBackgroundColor();
    if (background) ImGui::PushStyleColor(ImGuiCol_ChildBg, backgroundColor());
    const int styles = pushStyle();
    if (ImGui::Begin(title.c_str(), &open, windowFlags)) {
        drawContents();
        dragScroll();
    }
    if (styles != 0) ImGui::PopStyleVar(styles);
    if (background) ImGui::PopStyleColor();
    ImGui::End();
}

void Panel::dragScroll()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID lastHeldKey = ImGui::GetID("##lastheldstate");
    const bool wasHeld = storage->GetBool(lastHeldKey, false);
    bool held = false;
    if (g.HoveredId == 0) {
        const ImGuiID id = ImGui::GetID("##scrolldraggingoverlay");
        bool hovered = false;
        ImGui::ButtonBehavior(ImRect(window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x,
                                  window->Pos.y + window->Size.y),
            id, &hovered, &held, 0);
        const float dy = ImGui::GetIO().MouseDelta.y;
        if (wasHeld && held && dy != 0) ImGui::SetScrollY(window, window->Scroll.y - dy);
    }
    storage->SetBool(lastHeldKey, held);
}

void Panel::readPrefsLine(const char* line)
{
    // The key is compared as text (never used as a format); the number is read as %i reads it.
    const hv::String key = hv::String::format("%sOpen=", name.c_str());
    if (std::strncmp(line, key.c_str(), key.len()) != 0) return;
    int value = 0;
    if (std::sscanf(line + key.len(), "%i", &value) == 1) open = value != 0;
}

void Panel::writePrefs(ImGuiTextBuffer* buffer) const
{
    buffer->appendf("%sOpen=%i\n", name.c_str(), open ? 1 : 0);
}

} // namespace hv::didod_gui
