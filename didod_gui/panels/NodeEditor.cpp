#include "didod_gui/panels/NodeEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <imgui_internal.h>

#include "didod_gui/app/AppCtx.h"
#include "didod_gui/texture/IconTextures.h"
#include "didod_gui/theme/Fonts.h"
#include "didod_gui/theme/UiScale.h"
#include "didod_gui/widgets/Widgets.h"
#include "didod_sdk/interfaces/IInput.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui {

namespace sdk = hv::didod_sdk;

namespace {

constexpr const char* glyphBack = "\xef\x82\xa8";     // U+F0A8
constexpr const char* glyphNext = "\xef\x82\xa9";     // U+F0A9
constexpr const char* glyphLocked = "\xef\x80\xa3";   // U+F023
constexpr const char* glyphUnlocked = "\xef\x82\x9c"; // U+F09C
constexpr const char* glyphLink = "\xef\x83\x81";     // U+F0C1, when the SVG icon cannot draw
constexpr const char* glyphCross = "\xef\x80\x8d";    // U+F00D, when the SVG icon cannot draw

bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// The SVG icon button; the icon font's glyph in its place when the icon cannot be drawn (no back
// end), so the action stays at hand.
bool iconOrGlyphButton(const hv::String& id, const char* icon, const char* glyph, int size)
{
    Texture* texture = nullptr;
    if (namedIconTexture(hv::String(icon), size, texture) && texture) return textureButton(id, texture);
    pushId(id);
    const bool pressed = glyphButton(glyph, true, ImVec2(static_cast<float>(size), static_cast<float>(size)));
    popId();
    return pressed;
}

// "%.<precision>f <units>", a percent sign of the units doubled so that it is shown, not read.
hv::String dragFormat(const sdk::Input& input)
{
    hv::String units = input.units();
    std::string escaped;
    for (unsigned long i = 0; i < units.len(); ++i) {
        escaped.push_back(units[i]);
        if (units[i] == '%') escaped.push_back('%');
    }
    const unsigned long precision = std::min(input.precision(), 20ul);
    return hv::String::format("%%.%luf %s", precision, escaped.c_str());
}

void drawCandidate(const sdk::Node& candidate, sdk::Input& input, sdk::AttrType inputType);

void drawConnectionMenu(AppCtx* ctx, const sdk::Node& node, sdk::Input& input, const hv::String& path)
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10 * s, 6 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 2.5f * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 2.5f * s);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 0.075f));
    const hv::String popupId = path + "popup";
    if (iconOrGlyphButton(path + "##3", "output-link", glyphLink, static_cast<int>(13 * s)))
        ImGui::OpenPopup(popupId.c_str());
    if (ImGui::BeginPopup(popupId.c_str())) {
        const sdk::AttrType inputType = input.type();
        // The candidates are found once, when the menu opens, and drawn through a clipper: a
        // scene of many nodes would otherwise cost more than a frame while the menu is open.
        if (ImGui::IsWindowAppearing() || ctx->connectionMenuPath != path) {
            ctx->connectionMenuPath = path;
            ctx->connectionMenuCandidates = connectionCandidates(ctx, node, input);
        }
        const sdk::NodeVector candidates = ctx->connectionMenuCandidates;
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(candidates.size()), -1.0f);
        while (clipper.Step())
            for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
                const sdk::Node candidate = candidates[static_cast<unsigned long>(k)];
                if (!ctx->holds(candidate)) {
                    ImGui::TextDisabled("%s", candidate.displayName().c_str()); // removed meanwhile
                    continue;
                }
                drawCandidate(candidate, input, inputType);
            }
        clipper.End();
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(6);
}

void drawCandidate(const sdk::Node& candidate, sdk::Input& input, sdk::AttrType inputType)
{
    const sdk::OutputVector outputs = candidate.outputs();
    nodeIcon(candidate, 22, true);
    pushId(candidate.id());
    if (ImGui::BeginMenu(candidate.displayName().c_str())) {
        for (const sdk::Output& out : outputs) {
            if (!inputsCompatible(inputType, out.type())) continue;
            pushId(out.path());
            if (ImGui::MenuItem(out.label("auto").c_str())) input |= out;
            popId();
        }
        ImGui::EndMenu();
    }
    popId();
}

} // namespace

double dragSpeed(double step, double softMin, double softMax, double width)
{
    const double r = softMax - softMin;
    double speed = std::max(step, 0.1 * r);
    if (!finitePositive(speed) || !std::isfinite(r)) {
        if (finitePositive(step)) return step;
        if (finitePositive(0.1 * std::fabs(r))) return 0.1 * std::fabs(r);
        return 1;
    }
    if (width > 0 && r != 0) {
        const double range = std::fabs(r);
        for (int i = 0; i < 64 && width * speed < range; ++i) speed *= 2;
        speed *= 0.5;
        for (int i = 0; i < 64 && range <= width * speed; ++i) speed *= 0.5;
        if (!finitePositive(speed)) return finitePositive(step) ? step : 1;
    }
    return speed;
}

bool inputsCompatible(sdk::AttrType input, sdk::AttrType output)
{
    const int i = static_cast<int>(input);
    const int o = static_cast<int>(output);
    if (i == o) return true;
    if (o >= 1 && o <= 3) return i >= 1 && i <= 4;
    if (o == 4) return i >= 2 && i <= 11;
    if (o >= 5 && o <= 11) return i >= 5 && i <= 11;
    if (o == 12 || o == 13) return i == 12 || i == 13;
    return false;
}

static bool hasCompatibleOutput(const sdk::Node& candidate, sdk::AttrType inputType)
{
    const sdk::OutputVector outputs = candidate.outputs();
    for (const sdk::Output& out : outputs)
        if (inputsCompatible(inputType, out.type())) return true;
    return false;
}

sdk::NodeVector connectionCandidates(AppCtx* ctx, const sdk::Node& node, const sdk::Input& input)
{
    const sdk::AttrType inputType = input.type();
    sdk::NodeVector out;
    const sdk::NodeVector nodes = ctx->nodes();
    for (const sdk::Node& candidate : nodes)
        if (candidate != node && hasCompatibleOutput(candidate, inputType)) out.push_back(candidate);
    return out;
}

RealLimits realLimits(const sdk::Input& input)
{
    RealLimits l;
    const sdk::interfaces::IInput* in = input.impl();
    if (!in) return l;
    if (!in->minReal(l.min)) l.min = 0;
    if (!in->maxReal(l.max)) l.max = 0;
    if (!in->softMinReal(l.softMin)) l.softMin = 0;
    if (!in->softMaxReal(l.softMax)) l.softMax = 0;
    return l;
}

void displayNameField(sdk::Node& node)
{
    const hv::String display = node.displayName();
    char buffer[1025];
    const unsigned long n = std::min(display.len(), 1024ul);
    std::memcpy(buffer, display.c_str(), n);
    buffer[n] = '\0';
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::InputText("##displayname", buffer, sizeof buffer)) node.setDisplayName(hv::String(buffer));
    const hv::String id = node.id();
    if (id != display && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", id.c_str());
}

NodeEditor::NodeEditor(hv::String name, hv::String title, AppCtx* ctx) : Panel(name, title, ctx) { }

int NodeEditor::pushStyle()
{
    const float s = uiScale();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4 * s, 4 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * s, 3 * s));
    return 2;
}

bool NodeEditor::locked() const { return !lockHistory.empty() && !lockHistory.back().isNullHandle(); }

void NodeEditor::drawContents()
{
    const float s = uiScale();
    if (placeAtMouse && name != "nodeEditor") {
        placeAtMouse = false;
        const ImVec2 mouse = ImGui::GetMousePos();
        ImGui::SetWindowSize(ImVec2(400 * s, 600 * s), ImGuiCond_Always);
        ImGui::SetWindowPos(ImVec2(mouse.x - 200 * s, mouse.y - 20 * s), ImGuiCond_Always);
    }
    // Nodes that left the scene leave the lock's trail; an emptied trail follows the selection.
    if (!lockHistory.empty()) {
        sdk::NodeVector kept;
        for (const sdk::Node& n : lockHistory)
            if (ctx->holds(n)) kept.push_back(n);
        if (kept.size() != lockHistory.size()) lockHistory = kept;
    }
    const bool wasLocked = locked();
    sdk::Node node;
    if (wasLocked) {
        node = lockHistory.back();
    } else {
        const sdk::NodeVector selected = ctx->selectedNodes();
        if (selected.empty()) return;
        node = selected.front();
        const hv::String nodeName = node.name();
        if (nodeName != ctx->lastSelectedName) {
            ctx->lastSelectedName = nodeName;
            hv::logInfo("selected %s", nodeName.c_str());
        }
    }
    drawTable(node.id() + "outertable", wasLocked ? 5 : 6, [&] { drawHeader(node); });
    drawNodeInputs(ctx, node, locked());
    if (!lockHistory.empty() && lockHistory.back() != node) lockHistory.push_back(node);
}

void NodeEditor::drawHeader(sdk::Node& node)
{
    const float s = uiScale();
    const bool isLocked = locked();
    ImGui::TableSetupColumn("icon", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("gap", ImGuiTableColumnFlags_WidthFixed, 2 * s);
    ImGui::TableSetupColumn("back", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    if (!isLocked) ImGui::TableSetupColumn("next", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    ImGui::TableSetupColumn("lock", ImGuiTableColumnFlags_WidthFixed, 26 * s);
    const ImVec2 size(26 * s, 26 * s);

    ImGui::TableNextColumn();
    if (nodeIcon(node, static_cast<int>(26 * s - 2), false) && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", node.label("auto").c_str());
    ImGui::TableNextColumn();
    displayNameField(node);
    ImGui::TableNextColumn();
    ImGui::TableNextColumn();
    const bool canBack = isLocked ? lockHistory.size() > 1 : ctx->canGoBack();
    if (glyphButton(glyphBack, canBack, size)) {
        if (isLocked) {
            lockHistory.pop_back();
            node = lockHistory.back();
        } else {
            ctx->goBack();
        }
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Back.");
    if (!isLocked) {
        ImGui::TableNextColumn();
        if (glyphButton(glyphNext, ctx->canGoNext(), size)) ctx->goNext();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Next.");
    }
    ImGui::TableNextColumn();
    bool lockOn = isLocked;
    if (glyphToggle(lockOn ? glyphLocked : glyphUnlocked, &lockOn, !node.isNullHandle(), size)) {
        if (lockOn)
            lockHistory = sdk::NodeVector {node};
        else
            lockHistory = sdk::NodeVector();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Lock the editor to this node.");
}

void NodeEditor::drawNodeInputs(AppCtx* ctx, sdk::Node& node, bool navigateInPlace, bool fitRows)
{
    const float s = uiScale();
    ImGui::PushFont(smallFont());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(s, s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * s, 4 * s));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(0, 1));
    const sdk::InputVector inputs = node.inputs();
    ImVec2 outer(0, 0);
    if (fitRows) {
        int rows = 0;
        for (const sdk::Input& input : inputs) rows += input.isReal() || input.isNode() ? 1 : 0;
        const float row = ImGui::GetFrameHeight() + 2 + s;
        outer.y = std::min(static_cast<float>(std::max(rows, 1)) * row + 2, 400 * s);
    }
    const hv::String tableId = node.id() + "table";
    if (ImGui::BeginTable(tableId.c_str(), 3, ImGuiTableFlags_ScrollY, outer, 0.0f)) {
        const float labelWidth = std::min(0.5f * ImGui::GetWindowWidth(), 130.0f) * s;
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, labelWidth);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("link", ImGuiTableColumnFlags_WidthFixed, 24 * s);
        sdk::Node target; // a followed link
        for (sdk::Input input : inputs) {
            if (!input.isReal() && !input.isNode()) continue;
            const hv::String path = input.path();
            pushId(path);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const hv::String label = input.label("auto");
            alignRight(label, 12 * s);
            ImGui::SetNextItemWidth(124 * s);
            ImGui::TextUnformatted(label.c_str(), label.c_str() + label.len());
            if (ImGui::IsItemHovered()) ctx->setStatus("%s", input.help("auto").c_str());

            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-FLT_MIN);
            const bool connected = input.connected();
            if (connected) {
                const sdk::Output out = input.output();
                const sdk::Node source = out.node();
                if (textLink(source.displayName() + " : " + out.label("auto"))) target = source;
            } else if (input.isNode()) {
                const sdk::Node value = input.asNode(false, nullptr);
                if (value.isNullHandle()) {
                    if (textLink("Select node")) ctx->setStatus("Browse node for %s", path.c_str());
                } else if (textLink(value.displayName())) {
                    target = value;
                }
            } else {
                float value = static_cast<float>(input.asReal(false, nullptr));
                const RealLimits limits = realLimits(input);
                const double speed
                    = dragSpeed(input.step(), limits.softMin, limits.softMax, ImGui::GetWindowWidth());
                const hv::String format = dragFormat(input);
                pushId(path + "##1");
                const bool changed
                    = ImGui::DragFloat("", &value, static_cast<float>(speed), static_cast<float>(limits.min),
                        static_cast<float>(limits.max), format.c_str(), ImGuiSliderFlags_None);
                // A drag, or the text typed after Ctrl+click or a double click, is one undo step.
                if (ImGui::IsItemActivated()) ctx->openFieldGroup(ImGui::GetItemID());
                if (changed) input.setReal(value);
                popId();
                // The changes of one left-button press, here or anywhere else, are one undo step.
                if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsMouseDown(ImGuiMouseButton_Left))
                    ctx->openPressGroup();
                if (ctx->pressGroupOpen() && ImGui::IsMouseReleased(ImGuiMouseButton_Left))
                    ctx->closePressGroup();
            }

            // A right click on the value opens the connection menu of the link column.
            if (!connected)
                ImGui::OpenPopupOnItemClick((path + "popup").c_str(), ImGuiPopupFlags_MouseButtonRight);
            ImGui::TableNextColumn();
            if (!connected) {
                drawConnectionMenu(ctx, node, input, path);
            } else if (iconOrGlyphButton(path + "##2", "x", glyphCross, static_cast<int>(14 * s))) {
                input.disconnect();
            }
            popId();
        }
        ImGui::EndTable();
        if (!target.isNullHandle()) {
            if (navigateInPlace)
                node = target;
            else if (ctx->holds(target))
                ctx->selectOnly(target);
        }
    }
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
}

} // namespace hv::didod_gui
