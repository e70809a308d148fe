#include "didod_gui/widgets/Widgets.h"

#include <algorithm>

#include <imgui_internal.h>

#include "didod_gui/theme/Fonts.h"
#include "didod_gui/theme/Theme.h"

namespace hv::didod_gui {

void drawTable(const hv::String& id, int columns, const std::function<void()>& body)
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * s, 2 * s));
    if (ImGui::BeginTable(id.c_str(), columns, ImGuiTableFlags_None, ImVec2(0, 0), 0.0f)) {
        body();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar(2);
}

hv::String indexedLabel(const hv::String& name, int index)
{
    if (index < 0) return name;
    return hv::String::format("%s###%d", name.c_str(), index);
}

void pushId(const hv::String& text) { ImGui::PushID(text.c_str(), text.c_str() + text.len()); }
void pushId(const hv::String& prefix, int n) { pushId(hv::String::format("%s%d", prefix.c_str(), n)); }
void pushId(int n) { ImGui::PushID(n); }
void popId() { ImGui::PopID(); }

void toggleSwitch(const char* id, bool* value)
{
    const float s = uiScale();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    const float w = 1.55f * h;
    const float r = 0.5f * h;

    ImGui::InvisibleButton(id, ImVec2(w, h), ImGuiButtonFlags_None);
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) *value = !*value;

    float t = *value ? 1.0f : 0.0f;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.LastActiveId == ImGui::GetID(id)) {
        const float anim = std::clamp(12.5f * g.LastActiveIdTimer, 0.0f, 1.0f);
        t = *value ? anim : 1.0f - anim;
    }
    const ImVec4 track = ImGui::IsItemHovered(ImGuiHoveredFlags_None)
        ? ImVec4(0.78f - 0.14f * t, 0.78f + 0.05f * t, 0.78f - 0.44f * t, 1.0f)
        : ImVec4(0.85f - 0.29f * t, 0.85f - 0.02f * t, 0.85f - 0.59f * t, 1.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(p, ImVec2(p.x + w, p.y + h), ImGui::GetColorU32(track), 0.5f * h);
    draw->AddCircleFilled(
        ImVec2(p.x + r + t * (w - 2 * r), p.y + r), r - 1.5f * s, IM_COL32(255, 255, 255, 255));
}

bool toggleButton(const char* label, bool* value, const ImVec2& size)
{
    ImGui::PushStyleColor(
        ImGuiCol_Button, ImGui::GetColorU32(*value ? ImGuiCol_ButtonHovered : ImGuiCol_Button, 1.0f));
    const bool clicked = ImGui::Button(label, size);
    if (clicked) *value = !*value;
    ImGui::PopStyleColor();
    return clicked;
}

bool toggleButtonInRow(const char* label, bool* value, const ImVec2& size)
{
    const bool clicked = toggleButton(label, value, size);
    ImGui::SameLine(0, -1);
    return clicked;
}

bool buttonInRow(const char* label, bool enabled, const ImVec2& size)
{
    if (!enabled) ImGui::BeginDisabled(true);
    const bool clicked = ImGui::Button(label, size);
    ImGui::SameLine(0, -1);
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

bool dimmedButton(const char* label, bool enabled, const ImVec2& size)
{
    if (!enabled) ImGui::BeginDisabled(true);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.6f));
    const bool clicked = ImGui::Button(label, size);
    ImGui::PopStyleColor();
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

bool glyphButton(const char* label, bool enabled, const ImVec2& refSize)
{
    ImGui::PushFont(monoFont());
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 0.6f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.134f * refSize.x, 0.115f * refSize.y));
    if (!enabled) ImGui::BeginDisabled(true);
    const bool clicked = ImGui::Button(label, ImVec2(0, 0));
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    return clicked;
}

bool glyphButton(const char* name, int index, bool enabled, const ImVec2& refSize)
{
    return glyphButton(indexedLabel(name, index).c_str(), enabled, refSize);
}

bool glyphToggle(const char* label, bool* value, bool enabled, const ImVec2& refSize)
{
    const bool clicked = glyphButton(label, enabled, refSize);
    if (clicked) *value = !*value;
    return clicked;
}

bool textLink(const hv::String& text)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID("##textlink");
    const char* begin = text.c_str();
    const char* end = begin + text.len();
    const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + ImMax(size.y, ImGui::GetTextLineHeight())));
    ImGui::ItemSize(bb, 0.0f);
    if (!ImGui::ItemAdd(bb, id)) return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_None);
    const ImU32 col = ImGui::GetColorU32(themeColor(ThemeColor::TextLink));
    window->DrawList->AddText(pos, col, begin, end);
    if (hovered) {
        const float y = bb.Max.y - 1.0f;
        window->DrawList->AddLine(ImVec2(bb.Min.x, y), ImVec2(bb.Max.x, y), col, 1.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return pressed;
}

bool mouseInTableCell()
{
    ImGuiTable* table = ImGui::GetCurrentTable();
    if (!table || table->CurrentColumn < 0) return false;
    const ImRect cell = ImGui::TableGetCellBgRect(table, table->CurrentColumn);
    const ImVec2 m = ImGui::GetMousePos();
    return m.x >= cell.Min.x && m.x < cell.Max.x && m.y >= cell.Min.y && m.y < cell.Max.y;
}

bool anyMouseButtonDown()
{
    return ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseDown(ImGuiMouseButton_Right)
        || ImGui::IsMouseDown(ImGuiMouseButton_Middle);
}

unsigned int activeItemId() { return ImGui::GetActiveID(); }

void moveWindow(float dx, float dy)
{
    const ImVec2 pos = ImGui::GetWindowPos();
    ImGui::SetWindowPos(ImVec2(pos.x + dx, pos.y + dy), ImGuiCond_None);
}
void moveWindowX(float dx) { moveWindow(dx, 0); }
void moveWindowY(float dy) { moveWindow(0, dy); }

float alignRight(const hv::String& text, float margin)
{
    const float x0 = ImGui::GetCursorPosX();
    const float available = ImGui::GetContentRegionAvail().x;
    const float width = ImGui::CalcTextSize(text.c_str(), text.c_str() + text.len(), false).x;
    const float x = x0 + std::max(0.0f, available - width - margin);
    ImGui::SetCursorPosX(x);
    return x;
}

void shiftRight(float x) { ImGui::SetCursorPosX(ImGui::GetCursorPosX() + x); }

} // namespace hv::didod_gui
