#include "didod_gui/dock/DockTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "hv_core/base/Check.h"

namespace hv::didod_gui::dock {

DockTree::Node* DockTree::find(ImGuiID id)
{
    for (Node& n : m_nodes)
        if (n.id == id) return &n;
    return nullptr;
}

const DockTree::Node* DockTree::find(ImGuiID id) const { return const_cast<DockTree*>(this)->find(id); }

ImGuiID DockTree::newId()
{
    while (find(m_nextId) || m_nextId == 0) ++m_nextId;
    HV_DCHECK_NE(m_nextId, 0u);
    return m_nextId++;
}

void DockTree::removeNode(ImGuiID id)
{
    if (!m_nodes.empty() && m_nodes.front().id == id) m_nodes.clear();
}

ImGuiID DockTree::addNode(ImGuiID id, int flags)
{
    m_nodes.clear();
    Node root;
    root.id = id;
    m_nodes.push_back(root);
    m_flags = flags;
    return id;
}

void DockTree::setNodeSize(ImGuiID id, ImVec2 size)
{
    if (find(id)) m_size = size;
}

int DockTree::flags() const { return m_flags; }

ImGuiID DockTree::splitNode(ImGuiID id, DockDir dir, float ratio, ImGuiID* atDir, ImGuiID* other)
{
    Node* node = find(id);
    if (!node || node->split) return 0;
    // The layout cuts at the ratio: outside (0, 1) a side would get no space or more than all.
    HV_DCHECK_GT(ratio, 0.0f);
    HV_DCHECK_LT(ratio, 1.0f);
    Node a, b; // a: the part at the given side
    a.id = newId();
    b.id = newId();
    a.parent = b.parent = id;
    b.tabs = node->tabs;
    b.selected = node->selected;
    node = find(id);
    node->tabs.clear();
    node->split = true;
    node->vertical = dir == DockDir::Up || dir == DockDir::Down;
    const bool aFirst = dir == DockDir::Left || dir == DockDir::Up;
    node->ratio = aFirst ? ratio : 1.0f - ratio;
    node->children[0] = aFirst ? a.id : b.id;
    node->children[1] = aFirst ? b.id : a.id;
    m_nodes.push_back(a);
    m_nodes.push_back(b);
    if (atDir) *atDir = a.id;
    if (other) *other = b.id;
    return a.id;
}

void DockTree::dockWindow(const std::string& title, ImGuiID leaf)
{
    Node* target = find(leaf);
    if (!target || target->split) return;
    for (Node& n : m_nodes) {
        auto it = std::find(n.tabs.begin(), n.tabs.end(), title);
        if (it != n.tabs.end()) n.tabs.erase(it);
    }
    target = find(leaf);
    target->tabs.push_back(title);
    HV_DCHECK_EQ(leafOf(title), leaf);
}

void DockTree::undockWindow(const std::string& title)
{
    for (Node& n : m_nodes) {
        auto it = std::find(n.tabs.begin(), n.tabs.end(), title);
        if (it == n.tabs.end()) continue;
        n.tabs.erase(it);
        if (n.selected >= int(n.tabs.size())) n.selected = 0;
    }
}

void DockTree::undockWindowsIf(const std::function<bool(const std::string&)>& drop)
{
    for (Node& n : m_nodes) {
        const std::string selected = n.selected < int(n.tabs.size()) ? n.tabs[n.selected] : std::string();
        n.tabs.erase(std::remove_if(n.tabs.begin(), n.tabs.end(), drop), n.tabs.end());
        const auto it = std::find(n.tabs.begin(), n.tabs.end(), selected);
        n.selected = it == n.tabs.end() ? 0 : int(it - n.tabs.begin());
    }
}

ImGuiID DockTree::leafOf(const std::string& title) const
{
    for (const Node& n : m_nodes)
        if (std::find(n.tabs.begin(), n.tabs.end(), title) != n.tabs.end()) return n.id;
    return 0;
}

bool DockTree::hasOpen(const Node& node, const std::function<bool(const std::string&)>& isOpen) const
{
    if (!node.split) return std::any_of(node.tabs.begin(), node.tabs.end(), isOpen);
    for (ImGuiID c : node.children)
        if (const Node* child = find(c); child && hasOpen(*child, isOpen)) return true;
    return false;
}

void DockTree::place(const Node& node, ImVec2 min, ImVec2 max,
    const std::function<bool(const std::string&)>& isOpen, std::vector<DockLeaf>& out,
    std::vector<DockSplitter>* splitters) const
{
    if (!node.split) {
        DockLeaf leaf;
        leaf.id = node.id;
        leaf.min = min;
        leaf.max = max;
        for (size_t i = 0; i < node.tabs.size(); ++i) {
            if (!isOpen(node.tabs[i])) continue;
            if (int(i) == node.selected) leaf.selected = int(leaf.tabs.size());
            leaf.tabs.push_back(node.tabs[i]);
        }
        HV_DCHECK(leaf.tabs.empty() || leaf.selected < int(leaf.tabs.size()));
        if (!leaf.tabs.empty()) out.push_back(leaf);
        return;
    }
    // A split names two nodes of the tree (splitNode makes both, parse refuses a tree without).
    const Node* first = find(node.children[0]);
    const Node* second = find(node.children[1]);
    HV_DCHECK(first != nullptr);
    HV_DCHECK(second != nullptr);
    const bool firstOpen = first && hasOpen(*first, isOpen);
    const bool secondOpen = second && hasOpen(*second, isOpen);
    if (!firstOpen || !secondOpen) {
        if (firstOpen) place(*first, min, max, isOpen, out, splitters);
        if (secondOpen) place(*second, min, max, isOpen, out, splitters);
        return;
    }
    HV_DCHECK_GT(node.ratio, 0.0f);
    HV_DCHECK_LT(node.ratio, 1.0f);
    // The cut lies within the rectangle (half a pixel of rounding either way).
    ImVec2 cutMax = max, cutMin = min;
    if (node.vertical) {
        cutMax.y = cutMin.y = std::round(min.y + (max.y - min.y) * node.ratio);
        HV_DCHECK_LE(std::abs(cutMin.y - (min.y + max.y) / 2), std::abs(max.y - min.y) / 2 + 0.5f);
    } else {
        cutMax.x = cutMin.x = std::round(min.x + (max.x - min.x) * node.ratio);
        HV_DCHECK_LE(std::abs(cutMin.x - (min.x + max.x) / 2), std::abs(max.x - min.x) / 2 + 0.5f);
    }
    if (splitters)
        splitters->push_back({node.id, node.vertical, min, max, node.vertical ? cutMin.y : cutMin.x});
    place(*first, min, cutMax, isOpen, out, splitters);
    place(*second, cutMin, max, isOpen, out, splitters);
}

std::vector<DockLeaf> DockTree::layout(ImVec2 min, ImVec2 max,
    const std::function<bool(const std::string&)>& isOpen, std::vector<DockSplitter>* splitters) const
{
    std::vector<DockLeaf> out;
    if (splitters) splitters->clear();
    if (!m_nodes.empty()) place(m_nodes.front(), min, max, isOpen, out, splitters);
    return out;
}

void DockTree::setRatio(ImGuiID split, float ratio)
{
    Node* node = find(split);
    if (node && node->split && ratio == ratio) node->ratio = std::clamp(ratio, 0.05f, 0.95f);
    HV_DCHECK(!node || !node->split || (node->ratio > 0.0f && node->ratio < 1.0f));
}

std::string DockTree::serialize() const
{
    std::ostringstream out;
    for (const Node& n : m_nodes) {
        if (n.split) {
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%.6f", n.ratio);
            out << "Split=" << n.id << " Parent=" << n.parent << " Axis=" << (n.vertical ? "Y" : "X")
                << " Ratio=" << ratio << " First=" << n.children[0] << " Second=" << n.children[1];
        } else {
            out << "Leaf=" << n.id << " Parent=" << n.parent << " Selected=" << n.selected << " Tabs=";
            for (size_t i = 0; i < n.tabs.size(); ++i) out << (i ? "|" : "") << n.tabs[i];
        }
        if (n.parent == 0) out << " Flags=" << m_flags;
        out << "\n";
    }
    return out.str();
}

namespace {

// The value after "key=" up to the next blank (or the line's end when last).
bool field(const std::string& line, const std::string& key, std::string& value, bool toEnd = false)
{
    const std::string tag = key + "=";
    size_t at = line.rfind(" " + tag, std::string::npos);
    if (line.rfind(tag, 0) == 0)
        at = 0;
    else if (at == std::string::npos)
        return false;
    else
        ++at;
    const size_t from = at + tag.size();
    const size_t end = toEnd ? line.size() : line.find(' ', from);
    value = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
}

bool number(const std::string& text, unsigned long& out)
{
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    out = std::stoul(text);
    return out <= 0xFFFFFFFFul;
}

} // namespace

bool DockTree::parse(const std::vector<std::string>& lines, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<Node> nodes;
    int flags = 0;
    std::set<std::string> titles;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        Node n;
        std::string v;
        unsigned long u = 0;
        n.split = line.rfind("Split=", 0) == 0;
        if (!n.split && line.rfind("Leaf=", 0) != 0) return fail("unknown line \"" + line + "\"");
        if (!field(line, n.split ? "Split" : "Leaf", v) || !number(v, u) || u == 0)
            return fail("bad node id");
        n.id = ImGuiID(u);
        if (!field(line, "Parent", v) || !number(v, u)) return fail("bad parent");
        n.parent = ImGuiID(u);
        if (n.parent == 0 && field(line, "Flags", v) && number(v, u)) flags = int(u);
        if (n.split) {
            if (!field(line, "Axis", v) || (v != "X" && v != "Y")) return fail("bad axis");
            n.vertical = v == "Y";
            if (!field(line, "Ratio", v)) return fail("no ratio");
            char* end = nullptr;
            const float r = std::strtof(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !(r > 0.0f && r < 1.0f))
                return fail("ratio " + v + " outside (0, 1)");
            n.ratio = r;
            unsigned long a = 0, b = 0;
            if (!field(line, "First", v) || !number(v, a) || !field(line, "Second", v) || !number(v, b))
                return fail("bad children");
            n.children[0] = ImGuiID(a);
            n.children[1] = ImGuiID(b);
        } else {
            if (field(line, "Selected", v) && number(v, u)) n.selected = int(u);
            const size_t flagsAt = line.find(" Flags=");
            const std::string body = flagsAt == std::string::npos ? line : line.substr(0, flagsAt);
            if (field(body, "Tabs", v, true) && !v.empty()) {
                std::stringstream in(v);
                for (std::string t; std::getline(in, t, '|');) {
                    if (!titles.insert(t).second) return fail("the window \"" + t + "\" twice");
                    n.tabs.push_back(t);
                }
            }
        }
        for (const Node& other : nodes)
            if (other.id == n.id) return fail("node " + std::to_string(n.id) + " twice");
        nodes.push_back(n);
    }
    if (nodes.empty() || nodes.front().parent != 0) return fail("no root");
    std::map<ImGuiID, const Node*> byId;
    for (const Node& n : nodes) byId[n.id] = &n;
    // Every node but the root is the child of its parent split, and the walk from the root
    // reaches each node once (no cycle, nothing left over).
    for (const Node& n : nodes) {
        if (n.parent == 0) {
            if (&n != &nodes.front()) return fail("two roots");
            continue;
        }
        auto p = byId.find(n.parent);
        if (p == byId.end() || !p->second->split) return fail("unknown node " + std::to_string(n.parent));
        if (p->second->children[0] != n.id && p->second->children[1] != n.id)
            return fail("a child its parent does not name");
    }
    std::set<ImGuiID> seen;
    std::vector<ImGuiID> stack {nodes.front().id};
    while (!stack.empty()) {
        const ImGuiID id = stack.back();
        stack.pop_back();
        auto it = byId.find(id);
        if (it == byId.end()) return fail("unknown node " + std::to_string(id));
        if (!seen.insert(id).second) return fail("a cycle through node " + std::to_string(id));
        if (it->second->split)
            for (ImGuiID c : it->second->children) stack.push_back(c);
    }
    if (seen.size() != nodes.size()) return fail("nodes outside the tree");
    HV_CHECK_EQ(nodes.front().parent, 0u);
    m_nodes = nodes;
    m_flags = flags;
    m_nextId = 1;
    return true;
}

} // namespace hv::didod_gui::dock
