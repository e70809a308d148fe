#include "didod_gui/dock/DockSpace.h"

#include <algorithm>
#include <cmath>

#include "didod_gui/theme/Theme.h"
#include "didod_gui/theme/UiScale.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui::dock {

namespace {

void handlerReadInit(ImGuiContext*, ImGuiSettingsHandler* h)
{
    static_cast<DockSpace*>(h->UserData)->readLine(nullptr);
}
void* handlerReadOpen(ImGuiContext*, ImGuiSettingsHandler* h, const char*) { return h->UserData; }
void handlerReadLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line)
{
    static_cast<DockSpace*>(entry)->readLine(line);
}
void handlerApplyAll(ImGuiContext*, ImGuiSettingsHandler* h)
{
    static_cast<DockSpace*>(h->UserData)->applyRead();
}
void handlerWriteAll(ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* buffer)
{
    static_cast<DockSpace*>(h->UserData)->write(buffer);
}

constexpr const char* kTabBarPrefix = "##dockTabs";

} // namespace

DockSpace::DockSpace()
{
    handler.TypeName = "DockLayout";
    handler.TypeHash = ImHashStr("DockLayout");
    handler.ReadInitFn = &handlerReadInit;
    handler.ReadOpenFn = &handlerReadOpen;
    handler.ReadLineFn = &handlerReadLine;
    handler.ApplyAllFn = &handlerApplyAll;
    handler.WriteAllFn = &handlerWriteAll;
    handler.UserData = this;
}

DockSpace::~DockSpace() = default;

void DockSpace::readLine(const char* line)
{
    if (!line) { // a new read begins
        m_readLines.clear();
        m_reading = false;
        return;
    }
    m_reading = true;
    m_readLines.push_back(line);
}

void DockSpace::applyRead()
{
    if (!m_reading) return;
    std::string error;
    DockTree read;
    if (read.parse(m_readLines, &error)) {
        tree = read;
        m_loaded = true;
    } else {
        hv::logWarning("The dock layout in %s is dropped (%s); the default layout is built.",
            sourceFile.c_str(), error.c_str());
    }
    m_readLines.clear();
    m_reading = false;
}

void DockSpace::write(ImGuiTextBuffer* buffer) const
{
    if (tree.empty()) return;
    std::string lines;
    if (savesWindow) {
        DockTree saved = tree;
        saved.undockWindowsIf([this](const std::string& title) { return !savesWindow(title); });
        lines = saved.serialize();
    } else {
        lines = tree.serialize();
    }
    buffer->appendf("[DockLayout][MainDockSpace]\n%s\n", lines.c_str());
}

void DockSpace::arrange(ImVec2 min, ImVec2 max)
{
    m_bounds[0] = min.x;
    m_bounds[1] = min.y;
    m_bounds[2] = max.x;
    m_bounds[3] = max.y;
    m_leaves = tree.layout(
        min, max, isOpen ? isOpen : [](const std::string&) { return true; }, &m_splitters);
    dragSplitters();
    dropFloatingWindow();
    for (DockLeaf& leaf : m_leaves) {
        if (leaf.tabs.size() < 2 && (tree.flags() & DockNodeFlags_AutoHideTabBar)) continue;
        drawTabBar(leaf);
    }
}

void DockSpace::drawTabBar(DockLeaf& leaf)
{
    const float barHeight = ImGui::GetFrameHeight();
    ImGui::SetNextWindowPos(leaf.min);
    ImGui::SetNextWindowSize(ImVec2(leaf.max.x - leaf.min.x, barHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    const std::string name = kTabBarPrefix + std::to_string(leaf.id);
    ImGui::Begin(name.c_str(), nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
            | ImGuiWindowFlags_NoFocusOnAppearing);
    if (ImGui::BeginTabBar("tabs")) {
        for (size_t i = 0; i < leaf.tabs.size(); ++i) {
            if (ImGui::BeginTabItem(leaf.tabs[i].c_str())) {
                leaf.selected = int(i);
                ImGui::EndTabItem();
            }
            // A tab dragged away from the bar by more than its height floats its panel.
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)
                && (mouse.y > leaf.min.y + 2 * barHeight || mouse.y < leaf.min.y - barHeight)) {
                m_floatTitle = leaf.tabs[i];
                m_floatAt = ImVec2(mouse.x - 20, mouse.y - 10);
            }
        }
        ImGui::EndTabBar();
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    leaf.min.y += barHeight;
    if (!m_floatTitle.empty()) tree.undockWindow(m_floatTitle);
}

DockSpace::Target DockSpace::targetAt(ImVec2 mouse, ImVec2 min, ImVec2 max)
{
    const float w = max.x - min.x, h = max.y - min.y;
    if (w <= 0 || h <= 0 || mouse.x < min.x || mouse.x >= max.x || mouse.y < min.y || mouse.y >= max.y)
        return Target::None;
    const float u = (mouse.x - min.x) / w, v = (mouse.y - min.y) / h;
    if (std::fabs(u - 0.5f) < 1.0f / 6 && std::fabs(v - 0.5f) < 1.0f / 6) return Target::Centre;
    const float d[4] = {u, 1 - u, v, 1 - v};
    const int nearest = int(std::min_element(d, d + 4) - d);
    if (d[nearest] >= 0.25f) return Target::None;
    const Target edges[4] = {Target::Left, Target::Right, Target::Up, Target::Down};
    return edges[nearest];
}

// A floating panel moved by its title bar shows the target under the mouse in the docking
// preview colour, and docks there when the mouse is let go.
void DockSpace::dropFloatingWindow()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* moving = g.MovingWindow;
    if (!moving && !m_moving.empty()) { // let go: dock at the target of the last frame
        if (m_target == Target::Centre) {
            tree.dockWindow(m_moving, m_targetLeaf);
        } else if (m_target != Target::None) {
            const DockDir dirs[] = {DockDir::Left, DockDir::Right, DockDir::Up, DockDir::Down};
            ImGuiID side = 0, rest = 0;
            tree.splitNode(m_targetLeaf, dirs[int(m_target) - int(Target::Left)], 0.5f, &side, &rest);
            tree.dockWindow(m_moving, side);
        }
        m_moving.clear();
        m_target = Target::None;
        m_leaves = tree.layout(
            ImVec2(m_bounds[0], m_bounds[1]), ImVec2(m_bounds[2], m_bounds[3]),
            isOpen ? isOpen : [](const std::string&) { return true; }, &m_splitters);
        return;
    }
    m_moving.clear();
    m_target = Target::None;
    if (!moving || tree.leafOf(moving->Name) != 0 || !isPanel(moving->Name)) return;
    m_moving = moving->Name;
    const ImVec2 mouse = g.IO.MousePos;
    for (const DockLeaf& leaf : m_leaves) {
        const Target t = targetAt(mouse, leaf.min, leaf.max);
        if (t == Target::None) continue;
        m_target = t;
        m_targetLeaf = leaf.id;
        ImVec2 a = leaf.min, b = leaf.max;
        const float mx = (a.x + b.x) * 0.5f, my = (a.y + b.y) * 0.5f;
        if (t == Target::Left) b.x = mx;
        if (t == Target::Right) a.x = mx;
        if (t == Target::Up) b.y = my;
        if (t == Target::Down) a.y = my;
        ImGui::GetForegroundDrawList()->AddRectFilled(
            a, b, ImGui::ColorConvertFloat4ToU32(themeColor(ThemeColor::DockingPreview)));
        break;
    }
}

// Each splitter is a thin window over the cut, kept above the panels: dragging it moves the
// split's ratio with the mouse (the layout follows at the next frame).
void DockSpace::dragSplitters()
{
    const float s = uiScale();
    const float grab = std::max(dockingSeparatorSize() * s, 1.0f) + 4 * s;
    // An open popup (a menu, a combo, a context menu) stays above them and takes the mouse.
    const bool popupOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    for (const DockSplitter& split : m_splitters) {
        const ImVec2 pos = split.vertical ? ImVec2(split.min.x, split.at - grab * 0.5f)
                                          : ImVec2(split.at - grab * 0.5f, split.min.y);
        const ImVec2 size = split.vertical ? ImVec2(split.max.x - split.min.x, grab)
                                           : ImVec2(grab, split.max.y - split.min.y);
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
        const std::string name = "##dockSplit" + std::to_string(split.id);
        ImGui::Begin(name.c_str(), nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav
                | (popupOpen ? ImGuiWindowFlags_NoMouseInputs : 0));
        if (!popupOpen) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::InvisibleButton("split", size);
        if (ImGui::IsItemActive()) {
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            const float extent = split.vertical ? split.max.y - split.min.y : split.max.x - split.min.x;
            if (extent > 0)
                tree.setRatio(
                    split.id, ((split.vertical ? mouse.y - split.min.y : mouse.x - split.min.x)) / extent);
        }
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(split.vertical ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
}

bool DockSpace::isPanel(const std::string& title) const
{
    return std::find(m_panels.begin(), m_panels.end(), title) != m_panels.end();
}

bool DockSpace::placeWindow(const std::string& title, ImGuiWindowFlags& flags)
{
    if (!isPanel(title)) m_panels.push_back(title);
    if (title == m_floatTitle) { // just dragged out of its tab bar
        ImGui::SetNextWindowPos(m_floatAt);
        ImGui::SetNextWindowSize(ImVec2(400, 300), ImGuiCond_Always);
        ImGui::SetNextWindowFocus();
        m_floatTitle.clear();
        return true;
    }
    for (const DockLeaf& leaf : m_leaves)
        for (size_t i = 0; i < leaf.tabs.size(); ++i) {
            if (leaf.tabs[i] != title) continue;
            if (int(i) != leaf.selected) return false;
            ImGui::SetNextWindowPos(leaf.min);
            ImGui::SetNextWindowSize(ImVec2(leaf.max.x - leaf.min.x, leaf.max.y - leaf.min.y));
            // Docked windows stay below the floating ones (they never overlap each other).
            flags |= ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove
                | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing;
            return true;
        }
    return true;
}

} // namespace hv::didod_gui::dock
