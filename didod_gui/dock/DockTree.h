#pragma once
// The dock layer's model. It stands in for the docking of ImGui's docking branch, which ImGui
// 1.86 lacks: one tree per dock space, whose nodes are splits (axis, ratio, two children) or
// leaves (an ordered list of window titles, the tabs, and the selected one). The calls are
// shaped like ImGui's dock builder (remove node, add node, set size, split, dock a window,
// finish), so that the applications' default layouts read as in ImGui. The layout cuts a
// rectangle along the tree; a leaf without an open window takes no space and its sibling grows.
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

namespace hv::didod_gui::dock {

// Node flags, by name.
enum DockNodeFlags : int {
    DockNodeFlags_None = 0,
    DockNodeFlags_NoDockingOverCentralNode = 1 << 2,
    DockNodeFlags_PassthruCentralNode = 1 << 3,
    DockNodeFlags_AutoHideTabBar = 1 << 6, // a leaf with one window shows no tab bar
};

enum class DockDir { Left, Right, Up, Down };

struct DockLeaf {
    ImGuiID id = 0;
    ImVec2 min, max;
    std::vector<std::string> tabs; // the open windows, in tab order
    int selected = 0;              // index into tabs
};

// The boundary between the two children of a split, as laid out: the split's rectangle and
// the coordinate of the cut (x for a left | right split, y for an up / down one).
struct DockSplitter {
    ImGuiID id = 0;
    bool vertical = false;
    ImVec2 min, max;
    float at = 0;
};

class DockTree {
public:
    // ---- Builder-shaped calls ---------------------------------------------------------------
    // Forgets the tree whose root is id (every node of it).
    void removeNode(ImGuiID id);
    // A new root leaf with that id and flags; the tree's other nodes are dropped.
    ImGuiID addNode(ImGuiID id, int flags);
    void setNodeSize(ImGuiID id, ImVec2 size);
    // Splits the node: the part on the given side takes ratio of its extent. The node becomes a
    // split whose two children are new leaves (the node's windows go to the other part); atDir and
    // other receive their ids. Returns the id at the given side; 0 for an unknown node.
    ImGuiID splitNode(ImGuiID id, DockDir dir, float ratio, ImGuiID* atDir, ImGuiID* other);
    // Puts the window on the leaf as its last tab (taking it off any other leaf).
    void dockWindow(const std::string& title, ImGuiID leaf);
    // Takes the window off its leaf: it floats (its leaf stays, and takes no space while empty).
    void undockWindow(const std::string& title);
    // Takes every window for which drop answers true off its leaf.
    void undockWindowsIf(const std::function<bool(const std::string&)>& drop);
    void finish(ImGuiID /*id*/) { }

    // ---- Layout -------------------------------------------------------------------------------
    // The leaves with an open window, each with its rectangle within [min, max] and its open
    // tabs. isOpen tells whether a window is shown.
    std::vector<DockLeaf> layout(ImVec2 min, ImVec2 max,
        const std::function<bool(const std::string&)>& isOpen,
        std::vector<DockSplitter>* splitters = nullptr) const;
    // Sets a split's ratio (kept within [0.05, 0.95]).
    void setRatio(ImGuiID split, float ratio);
    // The leaf holding the window; 0 when none does.
    ImGuiID leafOf(const std::string& title) const;
    bool empty() const { return m_nodes.empty(); }
    int flags() const;

    // ---- Persistence --------------------------------------------------------------------------
    // One line per node, root first: "Split=<id> Parent=<id> Axis=X|Y Ratio=<f> First=<id>
    // Second=<id>" or "Leaf=<id> Parent=<id> Selected=<n> Tabs=<title>|<title>..." (Parent=0 for
    // the root, whose line also carries "Flags=<n>"). The titles may not hold '|' or a line feed.
    std::string serialize() const;
    // Replaces the tree by the lines; false (the tree unchanged, why in error) for an unknown
    // node, a cycle, a ratio outside (0, 1), a title twice or a line that does not parse.
    bool parse(const std::vector<std::string>& lines, std::string* error);

private:
    struct Node {
        ImGuiID id = 0;
        ImGuiID parent = 0;
        bool split = false;
        bool vertical = false; // split axis: false cuts along x (left | right), true along y
        float ratio = 0.5f;    // the first child's share
        ImGuiID children[2] = {0, 0};
        std::vector<std::string> tabs;
        int selected = 0;
    };
    Node* find(ImGuiID id);
    const Node* find(ImGuiID id) const;
    bool hasOpen(const Node& node, const std::function<bool(const std::string&)>& isOpen) const;
    void place(const Node& node, ImVec2 min, ImVec2 max,
        const std::function<bool(const std::string&)>& isOpen, std::vector<DockLeaf>& out,
        std::vector<DockSplitter>* splitters) const;
    ImGuiID newId();

    std::vector<Node> m_nodes; // the root first
    int m_flags = 0;
    ImVec2 m_size;
    ImGuiID m_nextId = 1;
};

} // namespace hv::didod_gui::dock
