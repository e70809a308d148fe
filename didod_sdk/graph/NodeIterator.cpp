#include "didod_sdk/graph/NodeIterator.h"

#include <algorithm>
#include <mutex>
#include <cstdint>

#include "didod_sdk/graph/GraphAccess.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

namespace {

struct Edge {
    INode* from;
    INode* to;
};

// The dependencies an input names, in input order: its node value (or, for arrays and
// objects, those of its children), then the node whose output feeds it.
void collectEdges(IInput* input, std::vector<Edge>& out)
{
    if (!input) return;
    INode* owner = input->node();
    if (input->type() == AttrType::Node) {
        INode* ref = storedNode(input);
        if (ref && owner) out.push_back(Edge {owner, ref});
    } else if (isContainer(input)) {
        const unsigned long n = input->inputCount();
        for (unsigned long i = 0; i < n; ++i) collectEdges(inputAt(input, i), out);
    }
    if (INode* source = sourceNode(input))
        if (owner) out.push_back(Edge {owner, source});
}

// Entries in discovery order (node, mark) and the dependency edges between them, all in flat
// vectors: the edges are grouped by entry once, before the walk.
class DependencyGraph {
public:
    long find(INode* node) const { return index.find(node); }
    unsigned long ensure(INode* node)
    {
        long i = find(node);
        if (i >= 0) return static_cast<unsigned long>(i);
        nodes.push_back(node);
        index.insert(node, nodes.size() - 1);
        return nodes.size() - 1;
    }
    // Repeats are dropped when the walk sorts an entry's list (a search here is quadratic in a
    // node's fan-out: a group of 10,000 children).
    void addDependency(INode* node, INode* dependency)
    {
        const unsigned long i = ensure(node);
        const unsigned long d = ensure(dependency);
        if (i != d) edges.push_back({i, d});
    }
    // Discovery, depth first: each node's inputs in order, a newly found node explored fully
    // before the next input. An explicit stack keeps long chains off the call stack.
    void addGraphNode(INode* root)
    {
        struct Frame {
            std::vector<Edge> edges;
            unsigned long next = 0;
        };
        auto open = [this](INode* node, Frame& frame) {
            ensure(node);
            frame.edges.clear();
            frame.next = 0;
            const unsigned long n = node->inputCount();
            for (unsigned long i = 0; i < n; ++i) collectEdges(inputAt(node, i), frame.edges);
        };
        // Frames past the top are kept for their edge buffers.
        std::vector<Frame> stack(1);
        unsigned long depth = 1;
        open(root, stack[0]);
        while (depth > 0) {
            Frame& frame = stack[depth - 1];
            if (frame.next >= frame.edges.size()) {
                --depth;
                continue;
            }
            const Edge edge = frame.edges[frame.next];
            if (find(edge.to) < 0) {
                if (stack.size() == depth) stack.emplace_back();
                open(edge.to, stack[depth++]); // the edge is added on the way back
                continue;
            }
            addDependency(edge.from, edge.to);
            ++frame.next;
        }
    }

    // Post-order walk of the entries from firstRoot on; false when a cycle was found.
    bool order(std::vector<INode*>& out, unsigned long firstRoot = 0)
    {
        groupEdges();
        out.reserve(out.size() + nodes.size());
        bool cycle = false;
        unsigned long nextRoot = firstRoot;
        for (;;) {
            // Roots in entry order; entries before nextRoot are all visited.
            while (nextRoot < nodes.size() && marks[nextRoot] != 0) ++nextRoot;
            if (nextRoot >= nodes.size()) break;
            visit(nextRoot, out, cycle);
            if (cycle) break;
        }
        return !cycle;
    }

private:
    struct Dependency {
        unsigned long from, to;
    };
    struct Frame {
        unsigned long at;
        unsigned long next; // index into targets
    };

    // Each entry's dependencies as one range of targets, entries in order (a counting sort).
    void groupEdges()
    {
        const unsigned long n = nodes.size();
        marks.assign(n, 0);
        begins.assign(n + 1, 0);
        for (const Dependency& e : edges) ++begins[e.from + 1];
        for (unsigned long i = 0; i < n; ++i) begins[i + 1] += begins[i];
        ends.assign(begins.begin(), begins.end() - 1);
        targets.resize(edges.size());
        for (const Dependency& e : edges) targets[ends[e.from]++] = e.to;
        edges.clear();
    }

    // Post-order from one root with an explicit stack, each node's dependencies in entry
    // order; a node met again while in progress is a cycle.
    void visit(unsigned long root, std::vector<INode*>& out, bool& cycle)
    {
        auto open = [this](unsigned long at) {
            marks[at] = 1;
            unsigned long* first = targets.data() + begins[at];
            unsigned long* last = targets.data() + ends[at];
            std::sort(first, last);
            ends[at] = static_cast<unsigned long>(std::unique(first, last) - targets.data());
            return Frame {at, begins[at]};
        };
        if (marks[root] == 2) return;
        if (marks[root] == 1) {
            cycle = true;
            return;
        }
        stack.clear();
        stack.push_back(open(root));
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= ends[frame.at]) {
                marks[frame.at] = 2;
                out.push_back(nodes[frame.at]);
                stack.pop_back();
                continue;
            }
            const unsigned long d = targets[frame.next++];
            if (marks[d] == 2) continue;
            if (marks[d] == 1) {
                cycle = true;
                return;
            }
            stack.push_back(open(d));
        }
    }

    std::vector<Dependency> edges;
    std::vector<unsigned long> begins, ends, targets; // targets[begins[i], ends[i]): entry i's
    std::vector<unsigned char> marks;                 // 0 unvisited, 1 in progress, 2 done
    std::vector<Frame> stack;

public:
    std::vector<INode*> nodes;
    NodeIndex index;
};

bool passesTypes(INode* node, const hv::StringVector& types)
{
    return types.size() == 0 || node->isTypeOf(types);
}

} // namespace

std::vector<INode*> orderByDependencies(const std::vector<INode*>& nodes, const hv::StringVector& types)
{
    DependencyGraph graph;
    for (INode* node : nodes) {
        if (!node || !passesTypes(node, types) || graph.find(node) >= 0) continue;
        graph.addGraphNode(node);
    }
    std::vector<INode*> ordered;
    std::vector<INode*> result;
    if (graph.order(ordered)) {
        for (INode* node : ordered)
            if (passesTypes(node, types)) result.push_back(node);
    } else {
        hv::logError("Dependency cycle detected, failure to link nodes may occur.");
        for (INode* node : nodes)
            if (node && passesTypes(node, types)) result.push_back(node);
    }
    return result;
}

std::vector<INode*> orderedDependenciesOf(INode* root)
{
    std::vector<INode*> result;
    if (!root) return result;
    DependencyGraph graph;
    graph.addGraphNode(root); // the root is entry 0; its dependencies follow in discovery order
    if (graph.order(result, 1)) return result;
    hv::logError("Dependency cycle detected, failure to link nodes may occur.");
    result.clear();
    result.assign(graph.nodes.begin() + 1, graph.nodes.end());
    return result;
}

const hv::StringVector& definitionCategoryNames()
{
    static const hv::StringVector names = [] {
        hv::StringVector v;
        for (const char* n :
            {"environment", "camera", "light", "geometry", "material", "texture", "maths", "path", "pass"})
            v.push_back(n);
        return v;
    }();
    return names;
}

const std::vector<hv::StringVector>& definitionCategoryTypes()
{
    static const std::vector<hv::StringVector> types = [] {
        const std::vector<std::vector<const char*>> table = {
            {"environment", "location", "dateTime", "groundPlane"},
            {"camera", "lens", "region", "sensor", "lensFilter", "tonemapping"},
            {"light"},
            {"xform", "geometry", "renderFlags", "modifier"},
            {"material", "layer", "thinFilm", "scattering", "filterCaustics", "emitterProjector", "spectrum",
                "bevel"},
            {"texture"},
            {"maths", "texform"},
            {"path", "dir"},
            {"renderPass"},
        };
        std::vector<hv::StringVector> out;
        for (const auto& row : table) {
            hv::StringVector v;
            for (const char* n : row) v.push_back(n);
            out.push_back(v);
        }
        return out;
    }();
    return types;
}

NodeIterator::NodeIterator() = default;

NodeIterator::NodeIterator(const std::vector<INode*>& all, const hv::StringVector& types, bool ordered)
{
    std::vector<INode*> listed;
    if (ordered) {
        listed = orderByDependencies(all, types);
    } else {
        for (INode* node : all)
            if (passesTypes(node, types)) listed.push_back(node);
    }
    hold(listed);
}

NodeIterator::NodeIterator(const std::vector<INode*>& nodes, bool ordered, bool withDependencies)
{
    if (!ordered) {
        hold(nodes);
        return;
    }
    const std::vector<INode*> sorted = orderByDependencies(nodes, hv::StringVector());
    if (withDependencies) {
        hold(sorted);
        return;
    }
    std::vector<INode*> listed;
    for (INode* node : sorted)
        if (std::find(nodes.begin(), nodes.end(), node) != nodes.end()) listed.push_back(node);
    hold(listed);
}

NodeIterator::NodeIterator(const std::vector<INode*>& defs, const hv::String& category, bool dependencyOrder)
{
    if (category.isEmpty()) {
        hold(dependencyOrder ? orderByDependencies(defs, hv::StringVector()) : defs);
    } else {
        const hv::StringVector& names = definitionCategoryNames();
        const auto& types = definitionCategoryTypes();
        std::vector<std::vector<INode*>> groups(types.size());
        std::vector<bool> used(types.size(), false);
        std::vector<INode*> uncategorised;
        for (INode* def : defs) {
            bool placed = false;
            for (unsigned long c = 0; c < types.size() && !placed; ++c)
                if (def->isTypeOf(types[c])) {
                    groups[c].push_back(def);
                    used[c] = true;
                    placed = true;
                }
            if (!placed) uncategorised.push_back(def);
        }
        const std::vector<INode*>* selection = &uncategorised;
        for (unsigned long c = 0; c < names.size(); ++c)
            if (used[c] && names[c] == category) selection = &groups[c];
        if (dependencyOrder) {
            hold(orderByDependencies(*selection, hv::StringVector()));
        } else {
            std::vector<INode*> sorted = *selection;
            std::sort(sorted.begin(), sorted.end(), [](INode* a, INode* b) { return a->name() < b->name(); });
            hold(sorted);
        }
    }
}

void NodeIterator::hold(const std::vector<INode*>& nodes)
{
    m_nodes.reserve(nodes.size());
    for (INode* node : nodes) m_nodes.push_back(hv::Ref<INode>::retain(node));
}

NodeIterator::~NodeIterator() = default;

bool NodeIterator::contains(INode* node) const
{
    return std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

INode* NodeIterator::first()
{
    if (m_nodes.empty()) return nullptr;
    m_cursor = 0;
    return m_nodes[0].get();
}

INode* NodeIterator::next()
{
    ++m_cursor;
    if (m_cursor >= static_cast<long>(m_nodes.size())) {
        m_cursor = -1;
        return nullptr;
    }
    return m_nodes[static_cast<unsigned long>(m_cursor)].get();
}

} // namespace hv::didod_sdk::impl
