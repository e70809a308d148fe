#pragma once
// The dock layer over plain ImGui windows, in place of the docking of ImGui's docking branch,
// which ImGui 1.86 lacks. Each frame the window's dock space rectangle is cut along the tree
// (dock/DockTree.h); every docked panel's window is placed on its leaf without title bar, move
// or resize; a leaf with several open panels shows ImGui tabs above them and only the selected
// panel draws. The tree is kept in the preferences file as a section of its own,
// "[DockLayout][MainDockSpace]", written before the window's section.
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "didod_gui/dock/DockTree.h"

namespace hv::didod_gui::dock {

class DockSpace {
public:
    DockSpace();
    ~DockSpace();
    DockSpace(const DockSpace&) = delete;
    DockSpace& operator=(const DockSpace&) = delete;

    DockTree tree;
    // Tells whether a panel (by title) is open; set by the window that owns the dock space.
    std::function<bool(const std::string&)> isOpen;
    // Tells whether a panel's place is written with the layout; the panels it refuses are left
    // out of the written section (they float again at the next start). Null writes every one.
    std::function<bool(const std::string&)> savesWindow;
    // The preferences file being read, for the warning about an invalid section.
    std::string sourceFile;

    // The settings handler of the section; added to the ImGui context before the window's own.
    ImGuiSettingsHandler handler;
    // A valid section was read.
    bool loaded() const { return m_loaded; }

    // Lays the leaves out over [min, max] for this frame and draws the tab bars of the leaves
    // with several panels.
    void arrange(ImVec2 min, ImVec2 max);
    // For a panel about to begin its window: false when it is a tab behind another (it draws
    // nothing); true otherwise, the window placed on its leaf and flags extended when docked.
    bool placeWindow(const std::string& title, ImGuiWindowFlags& flags);
    // Where a floating panel's title bar, dragged over a leaf, would dock it.
    enum class Target { None, Centre, Left, Right, Up, Down };
    static Target targetAt(ImVec2 mouse, ImVec2 min, ImVec2 max);
    // The leaves of this frame.
    const std::vector<DockLeaf>& leaves() const { return m_leaves; }

    // Section lines, as the settings handler reads and writes them.
    void readLine(const char* line);
    void applyRead();
    void write(ImGuiTextBuffer* buffer) const;

private:
    void dragSplitters();
    void drawTabBar(DockLeaf& leaf);
    void dropFloatingWindow();
    bool isPanel(const std::string& title) const;

    std::vector<DockLeaf> m_leaves;
    std::vector<DockSplitter> m_splitters;
    std::vector<std::string> m_readLines;
    // A tab dragged out floats where it was let go; a floating panel being moved, and the leaf
    // and target under the mouse.
    std::string m_floatTitle;
    ImVec2 m_floatAt;
    std::string m_moving;
    ImGuiID m_targetLeaf = 0;
    Target m_target = Target::None;
    float m_bounds[4] = {};
    // The titles of the panels that asked for their place (floating ones included).
    std::vector<std::string> m_panels;
    bool m_reading = false;
    bool m_loaded = false;
};

} // namespace hv::didod_gui::dock
