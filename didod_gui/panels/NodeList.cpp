#include "didod_gui/panels/NodeList.h"

#include <algorithm>
#include <cstring>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/widgets/Widgets.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_gui {

namespace sdk = hv::didod_sdk;

namespace {

constexpr const char* glyphBack = "\xef\x82\xa8";   // U+F0A8
constexpr const char* glyphNext = "\xef\x82\xa9";   // U+F0A9
constexpr const char* glyphPencil = "\xef\x81\x80"; // U+F040

int renameTabCallback(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCompletion) ++*static_cast<int*>(data->UserData);
    return 0;
}

void pushPopupStyle()
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 6 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 2.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 2.5f * s);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 0.075f));
    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    ImGui::PushStyleColor(ImGuiCol_PopupBg, background);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
}

void popPopupStyle()
{
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(6);
}

} // namespace

bool nodeMatchesFilter(const sdk::Node& node, const hv::String& filter)
{
    if (node.name().contains(filter, true) || node.type().contains(filter, true)) return true;
    const hv::StringVector bases = node.bases();
    for (unsigned long i = 0; i < bases.size(); ++i)
        if (bases[i].contains(filter, true)) return true;
    return false;
}

SelectionList matchEntries(const SelectionList& entries, const hv::String& filter)
{
    SelectionList out;
    if (filter.isEmpty()) return out;
    for (unsigned long i = 0; i < entries.size; ++i)
        if (nodeMatchesFilter(entries.data[i].node, filter)) out.push_back(entries.data[i]);
    return out;
}

bool drawListHeader(AppCtx* ctx, const char* tableId, char (&filter)[1024], SelectionList& matched)
{
    const float s = uiScale();
    bool changed = false;
    drawTable(tableId, 4, [&] {
        ImGui::TableSetupColumn("filter", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("gap", ImGuiTableColumnFlags_WidthFixed, 2 * s);
        ImGui::TableSetupColumn("back", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableSetupColumn("next", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::InputTextWithHint("##filter", "filter", filter, sizeof filter)) {
            changed = true;
            matched = matchEntries(ctx->selection, hv::String(filter));
        }
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        const ImVec2 size(26 * s, 26 * s);
        if (glyphButton(glyphBack, ctx->canGoBack(), size)) ctx->goBack();
        ImGui::TableNextColumn();
        if (glyphButton(glyphNext, ctx->canGoNext(), size)) ctx->goNext();
    });
    return changed;
}

NodeList::NodeList(hv::String name, hv::String title, AppCtx* ctx) : Panel(name, title, ctx) { }

NodeList::~NodeList() { endRename(); }

int NodeList::pushStyle()
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    return 1;
}

void NodeList::endFrame()
{
    if (!renamingNode.isNullHandle() && m_renameDrawnFrame != ImGui::GetFrameCount()) endRename();
}

void NodeList::endRename()
{
    if (renamingNode.isNullHandle()) return;
    renamingNode = sdk::Node();
    ctx->engine.scene().popUndoGroup(hv::String(), hv::String());
}

void NodeList::startRename(const sdk::Node& node)
{
    renamingNode = node;
    m_renameDrawnFrame = ImGui::GetFrameCount();
    ctx->engine.scene().pushUndoGroup();
}

NodeSelection* NodeList::contextEntry(const sdk::Node& node, unsigned long hint)
{
    SelectionList& entries = ctx->selection;
    if (hint < entries.size && entries.data[hint].node == node) return &entries.data[hint];
    for (unsigned long i = 0; i < entries.size; ++i)
        if (entries.data[i].node == node) return &entries.data[i];
    return nullptr;
}

void NodeList::drawContents()
{
    const float s = uiScale();
    drawListHeader(ctx, "nodeeditoroutertable", filter, matchedEntries);

    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0.11f, 0.25f, 0.42f, 0.70f));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0.11f, 0.25f, 0.42f, 0.75f));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0.11f, 0.25f, 0.42f, 0.80f));
    if (ImGui::BeginListBox("##Nodes", ImVec2(-0.1f, -0.1f))) {
        // Drawing the rows changes flags only, never the list's length.
        const SelectionList& rows = filter[0] != '\0' ? matchedEntries : ctx->selection;
        bool clicked = false;
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, s));
        if (ImGui::BeginTable("nodelistoutertable", 3, ImGuiTableFlags_BordersInnerV, ImVec2(0, 0), 0.0f)) {
            ImGui::TableSetupColumn("icon", ImGuiTableColumnFlags_WidthFixed, 26 * s);
            ImGui::TableSetupColumn("popup", ImGuiTableColumnFlags_WidthFixed, 23 * s);
            ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
            ImGuiListClipper clipper;
            clipper.Begin(static_cast<int>(rows.size), -1.0f);
            while (clipper.Step())
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                    drawRow(i, rows.data[i], clicked, rows);
            clipper.End();
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        if (clicked) ctx->commitSelection();
        ImGui::EndListBox();
    }
    ImGui::PopStyleColor(3);
}

void NodeList::drawRow(int i, const NodeSelection& row, bool& clicked, const SelectionList& rows)
{
    const float s = uiScale();
    const sdk::Node node = row.node;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    nodeIcon(node, static_cast<int>(22 * s), true);

    ImGui::TableNextColumn();
    pushPopupStyle();
    ImGui::SetNextWindowSizeConstraints(ImVec2(340 * s, 0), ImVec2(340 * s, FLT_MAX));
    const hv::String popupId = indexedLabel(node.id(), i);
    if (ImGui::BeginPopup(popupId.c_str())) {
        drawPopupEditor();
        ImGui::EndPopup();
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(s, s));
    shiftRight(s);
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    if (glyphButton(glyphPencil, i, true, ImVec2(20 * s, 20 * s))) {
        popupHistory = sdk::NodeVector {node};
        ImGui::OpenPopup(popupId.c_str());
    }
    ImGui::PopItemFlag();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show popup editor.");
    ImGui::PopStyleVar();
    popPopupStyle();

    ImGui::TableNextColumn();
    shiftRight(4 * s);
    if (!renamingNode.isNullHandle() && renamingNode == node) {
        drawRenameField(i, rows);
        return;
    }
    NodeSelection* entry = contextEntry(node, filter[0] != '\0' ? ~0ul : static_cast<unsigned long>(i));
    pushId(node.id());
    bool selected = entry && entry->selected;
    const hv::String display = node.displayName();
    const bool pressed = ImGui::Selectable(display.isEmpty() ? "##row" : (display + "##row").c_str(),
        &selected, ImGuiSelectableFlags_SelectOnClick, ImVec2(0, 0));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && node.name() != display) ImGui::SetTooltip("ID: %s", node.name().c_str());
    popId();
    if (pressed && entry) {
        clicked = true;
        const ImGuiIO& io = ImGui::GetIO();
        if (io.KeyShift) {
            entry->selected = !entry->selected;
            if (anchorIndex >= 0) {
                const int lo = std::min(anchorIndex, i);
                const int hi = std::max(anchorIndex, i);
                for (int k = lo; k < hi && k < static_cast<int>(rows.size); ++k)
                    if (NodeSelection* e = contextEntry(
                            rows.data[k].node, filter[0] != '\0' ? ~0ul : static_cast<unsigned long>(k)))
                        e->selected = true;
            }
        } else if (io.KeyCtrl) {
            entry->selected = !entry->selected;
            anchorIndex = i;
        } else {
            ctx->clearSelection(false);
            entry->selected = true;
            anchorIndex = i;
        }
    }
    if (renamingNode.isNullHandle() && hovered && entry) {
        const bool ctrlR = ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_R, true);
        if (ctrlR || ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) startRename(node);
    }
}

void NodeList::drawRenameField(int i, const SelectionList& rows)
{
    const float s = uiScale();
    sdk::Node node = renamingNode;
    m_renameDrawnFrame = ImGui::GetFrameCount();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, s));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.07f, 0.07f, 0.07f, 1.0f));
    pushId(node.id());
    const hv::String display = node.displayName();
    char buffer[1025];
    const unsigned long n = std::min(display.len(), 1024ul);
    std::memcpy(buffer, display.c_str(), n);
    buffer[n] = '\0';
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The focus stays on the field while the rename lasts.
    if (ImGui::GetActiveID() != ImGui::GetID("##rename")) ImGui::SetKeyboardFocusHere(0);
    m_tabs = 0;
    if (ImGui::InputText("##rename", buffer, sizeof buffer,
            ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CallbackCompletion, &renameTabCallback,
            &m_tabs))
        node.setDisplayName(hv::String(buffer));
    const bool hovered = ImGui::IsItemHovered();
    popId();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    if (m_tabs == 0) {
        const bool keyEnd = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)
            || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)
            || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
        if (keyEnd || (anyMouseButtonDown() && !hovered)) endRename();
        return;
    }
    if (NodeSelection* e = contextEntry(node, filter[0] != '\0' ? ~0ul : static_cast<unsigned long>(i)))
        e->selected = false;
    endRename();
    if (i + 1 < static_cast<int>(rows.size)) startRename(rows.data[i + 1].node);
}

void NodeList::drawPopupEditor()
{
    const float s = uiScale();
    // Nodes that left the scene leave the trail; an emptied trail closes the popup.
    if (!popupHistory.empty()) {
        sdk::NodeVector kept;
        for (const sdk::Node& n : popupHistory)
            if (ctx->holds(n)) kept.push_back(n);
        if (kept.size() != popupHistory.size()) popupHistory = kept;
    }
    if (popupHistory.empty()) {
        ImGui::CloseCurrentPopup();
        return;
    }
    sdk::Node node = popupHistory.back();
    // Not the input table's "<id>table": one ID for both would make them one table.
    const hv::String tableId = node.id() + "headertable";
    if (ImGui::BeginTable(tableId.c_str(), 4, ImGuiTableFlags_None, ImVec2(0, 0), 0.0f)) {
        ImGui::TableSetupColumn("icon", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("gap", ImGuiTableColumnFlags_WidthFixed, 2 * s);
        ImGui::TableSetupColumn("back", ImGuiTableColumnFlags_WidthFixed, 26 * s);
        ImGui::TableNextColumn();
        if (nodeIcon(node, static_cast<int>(26 * s - 2), false) && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", node.label("auto").c_str());
        ImGui::TableNextColumn();
        displayNameField(node);
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        if (glyphButton(glyphBack, popupHistory.size() > 1, ImVec2(26 * s, 26 * s))) {
            popupHistory.pop_back();
            node = popupHistory.back();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Back.");
        ImGui::EndTable();
    }
    const sdk::Node shown = node;
    NodeEditor::drawNodeInputs(ctx, node, true, true);
    if (node != shown) popupHistory.push_back(node);
}

} // namespace hv::didod_gui
