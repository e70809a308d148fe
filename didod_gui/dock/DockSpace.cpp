#include "didod_gui/dock/DockSpace.h"

#include <algorithm>

#include "didod_gui/theme/Theme.h"
#include "didod_gui/theme/UiScale.h"
#include "hv_core/log/Log.h"

namespace hv::didod_gui::dock {

namespace {

DockSpace* g_current = nullptr;

void handlerReadInit(ImGuiContext*, ImGuiSettingsHandler* h) { static_cast<DockSpace*>(h->UserData)->readLine(nullptr); }
void* handlerReadOpen(ImGuiContext*, ImGuiSettingsHandler* h, const char*) { return h->UserData; }
void handlerReadLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line)
{
    static_cast<DockSpace*>(entry)->readLine(line);
}
void handlerApplyAll(ImGuiContext*, ImGuiSettingsHandler* h) { static_cast<DockSpace*>(h->UserData)->applyRead(); }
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

DockSpace::~DockSpace()
{
    if (g_current == this) g_current = nullptr;
}

DockSpace* DockSpace::current() { return g_current; }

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
        hv::logWarning("The dock layout in %s is dropped (%s); the default layout is built.", sourceFile.c_str(),
            error.c_str());
    }
    m_readLines.clear();
    m_reading = false;
}

void DockSpace::write(ImGuiTextBuffer* buffer) const
{
    if (tree.empty()) return;
    buffer->appendf("[DockLayout][MainDockSpace]\n%s\n", tree.serialize().c_str());
}

void DockSpace::arrange(ImVec2 min, ImVec2 max)
{
    g_current = this;
    m_leaves = tree.layout(min, max, isOpen ? isOpen : [](const std::string&) { return true; }, &m_splitters);
    dragSplitters();
    for (DockLeaf& leaf : m_leaves) {
        if (leaf.tabs.size() < 2 && (tree.flags() & DockNodeFlags_AutoHideTabBar)) continue;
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
            for (size_t i = 0; i < leaf.tabs.size(); ++i)
                if (ImGui::BeginTabItem(leaf.tabs[i].c_str())) {
                    leaf.selected = int(i);
                    ImGui::EndTabItem();
                }
            ImGui::EndTabBar();
        }
        ImGui::End();
        ImGui::PopStyleVar(2);
        leaf.min.y += barHeight;
    }
}

// Each splitter is a thin window over the cut, kept above the panels: dragging it moves the
// split's ratio with the mouse (the layout follows at the next frame).
void DockSpace::dragSplitters()
{
    const float s = uiScale();
    const float grab = std::max(dockingSeparatorSize() * s, 1.0f) + 4 * s;
    for (const DockSplitter& split : m_splitters) {
        const ImVec2 pos = split.vertical ? ImVec2(split.min.x, split.at - grab * 0.5f) : ImVec2(split.at - grab * 0.5f, split.min.y);
        const ImVec2 size = split.vertical ? ImVec2(split.max.x - split.min.x, grab) : ImVec2(grab, split.max.y - split.min.y);
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
        const std::string name = "##dockSplit" + std::to_string(split.id);
        ImGui::Begin(name.c_str(), nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
                | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        ImGui::InvisibleButton("split", size);
        if (ImGui::IsItemActive()) {
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            const float extent = split.vertical ? split.max.y - split.min.y : split.max.x - split.min.x;
            if (extent > 0)
                tree.setRatio(split.id, ((split.vertical ? mouse.y - split.min.y : mouse.x - split.min.x)) / extent);
        }
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(split.vertical ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }
}

bool DockSpace::placeWindow(const std::string& title, ImGuiWindowFlags& flags) const
{
    for (const DockLeaf& leaf : m_leaves)
        for (size_t i = 0; i < leaf.tabs.size(); ++i) {
            if (leaf.tabs[i] != title) continue;
            if (int(i) != leaf.selected) return false;
            ImGui::SetNextWindowPos(leaf.min);
            ImGui::SetNextWindowSize(ImVec2(leaf.max.x - leaf.min.x, leaf.max.y - leaf.min.y));
            flags |= ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove
                | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
            return true;
        }
    return true;
}

} // namespace hv::didod_gui::dock
