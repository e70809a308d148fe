#include "didod_sdk/graph/NodeIterator.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

namespace {

struct DependencyEntry {
    INode* node;
    std::vector<INode*> dependencies;
    int mark = 0; // 0 unvisited, 1 in progress, 2 done
};

class DependencyGraph {
public:
    long find(INode* node) const
    {
        auto it = index.find(node);
        return it == index.end() ? -1 : long(it->second);
    }
    unsigned long ensure(INode* node)
    {
        long i = find(node);
        if (i >= 0)
            return static_cast<unsigned long>(i);
        entries.push_back(DependencyEntry{node, {}, 0});
        index.emplace(node, entries.size() - 1);
        return entries.size() - 1;
    }
    bool addDependency(INode* node, INode* dependency)
    {
        const unsigned long i = ensure(node);
        ensure(dependency);
        if (node == dependency)
            return false;
        auto& deps = entries[i].dependencies;
        if (std::find(deps.begin(), deps.end(), dependency) != deps.end())
            return false;
        deps.push_back(dependency);
        return true;
    }
    void addGraphNode(INode* node)
    {
        ensure(node);
        const unsigned long n = node->inputCount();
        for (unsigned long i = 0; i < n; ++i)
            addInputDependencies(inputAt(node, i));
    }
    void addInputDependencies(IInput* input)
    {
        if (!input)
            return;
        INode* owner = input->node();
        if (input->type() == AttrType::Node) {
            INode* ref = storedNode(input);
            if (ref && owner) {
                if (find(ref) < 0)
                    addGraphNode(ref);
                addDependency(owner, ref);
            }
        } else if (isContainer(input)) {
            const unsigned long n = input->inputCount();
            for (unsigned long i = 0; i < n; ++i)
                addInputDependencies(inputAt(input, i));
        }
        if (INode* source = sourceNode(input)) {
            if (owner) {
                if (find(source) < 0)
                    addGraphNode(source);
                addDependency(owner, source);
            }
        }
    }

    // Post-order walk; false when a cycle was found.
    bool order(std::vector<INode*>& out)
    {
        bool cycle = false;
        unsigned long nextRoot = 0;
        for (;;) {
            // Roots in entry order; entries before nextRoot are all visited.
            while (nextRoot < entries.size() && entries[nextRoot].mark != 0)
                ++nextRoot;
            if (nextRoot >= entries.size())
                break;
            visit(nextRoot, out, cycle);
            if (cycle)
                break;
        }
        return !cycle;
    }

private:
    void visit(unsigned long at, std::vector<INode*>& out, bool& cycle)
    {
        if (entries[at].mark == 2)
            return;
        if (entries[at].mark == 1) {
            cycle = true;
            return;
        }
        entries[at].mark = 1;
        // Dependencies in graph entry order, not in the order the inputs name them.
        std::vector<unsigned long> deps;
        for (INode* dep : entries[at].dependencies)
            deps.push_back(static_cast<unsigned long>(find(dep)));
        std::sort(deps.begin(), deps.end());
        for (unsigned long d : deps) {
            visit(d, out, cycle);
            if (cycle)
                return;
        }
        entries[at].mark = 2;
        out.push_back(entries[at].node);
    }

public:
    std::vector<DependencyEntry> entries;
    std::unordered_map<INode*, unsigned long> index;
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
        if (!node || !passesTypes(node, types) || graph.find(node) >= 0)
            continue;
        graph.addGraphNode(node);
    }
    std::vector<INode*> ordered;
    std::vector<INode*> result;
    if (graph.order(ordered)) {
        for (INode* node : ordered)
            if (passesTypes(node, types))
                result.push_back(node);
    } else {
        hv::logError("Dependency cycle detected, failure to link nodes may occur.");
        for (INode* node : nodes)
            if (node && passesTypes(node, types))
                result.push_back(node);
    }
    return result;
}

const hv::StringVector& definitionCategoryNames()
{
    static const hv::StringVector names = [] {
        hv::StringVector v;
        for (const char* n : {"environment", "camera", "light", "geometry", "material", "texture", "maths", "path", "pass"})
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
            {"material", "layer", "thinFilm", "scattering", "filterCaustics", "emitterProjector", "spectrum", "bevel"},
            {"texture"},
            {"maths", "texform"},
            {"path", "dir"},
            {"renderPass"},
        };
        std::vector<hv::StringVector> out;
        for (const auto& row : table) {
            hv::StringVector v;
            for (const char* n : row)
                v.push_back(n);
            out.push_back(v);
        }
        return out;
    }();
    return types;
}

NodeIterator::NodeIterator() = default;

NodeIterator::NodeIterator(const Scene* scene, const hv::StringVector& types, bool ordered)
{
    if (scene) {
        const std::vector<INode*> all = scene->nodeListSnapshot();
        if (ordered) {
            m_nodes = orderByDependencies(all, types);
        } else {
            for (INode* node : all)
                if (passesTypes(node, types))
                    m_nodes.push_back(node);
        }
    }
    takeReferences();
}

NodeIterator::NodeIterator(const std::vector<INode*>& nodes, bool ordered, bool withDependencies)
{
    if (!ordered) {
        m_nodes = nodes;
    } else {
        std::vector<INode*> sorted = orderByDependencies(nodes, hv::StringVector());
        if (withDependencies) {
            m_nodes = sorted;
        } else {
            for (INode* node : sorted)
                if (std::find(nodes.begin(), nodes.end(), node) != nodes.end())
                    m_nodes.push_back(node);
        }
    }
    takeReferences();
}

NodeIterator::NodeIterator(const Scene* scene, const hv::String& category, bool dependencyOrder)
{
    if (scene) {
        const std::vector<INode*> defs = scene->defListSnapshot();
        if (category.isEmpty()) {
            m_nodes = dependencyOrder ? orderByDependencies(defs, hv::StringVector()) : defs;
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
                if (!placed)
                    uncategorised.push_back(def);
            }
            const std::vector<INode*>* selection = &uncategorised;
            for (unsigned long c = 0; c < names.size(); ++c)
                if (used[c] && names[c] == category)
                    selection = &groups[c];
            if (dependencyOrder) {
                m_nodes = orderByDependencies(*selection, hv::StringVector());
            } else {
                m_nodes = *selection;
                std::sort(m_nodes.begin(), m_nodes.end(),
                          [](INode* a, INode* b) { return a->name() < b->name(); });
            }
        }
    }
    takeReferences();
}

void NodeIterator::takeReferences()
{
    for (INode* node : m_nodes)
        if (node)
            node->incRef();
}

NodeIterator::~NodeIterator()
{
    for (INode* node : m_nodes)
        if (node)
            node->decRef();
}

void NodeIterator::incRef() { m_refCount.fetch_add(1); }

void NodeIterator::decRef()
{
    if (m_refCount.fetch_sub(1) == 1)
        delete this;
}

bool NodeIterator::contains(INode* node) const
{
    return std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

INode* NodeIterator::first()
{
    if (m_nodes.empty())
        return nullptr;
    m_cursor = 0;
    return m_nodes[0];
}

INode* NodeIterator::next()
{
    ++m_cursor;
    if (m_cursor >= static_cast<long>(m_nodes.size())) {
        m_cursor = -1;
        return nullptr;
    }
    return m_nodes[static_cast<unsigned long>(m_cursor)];
}

} // namespace hv::didod_sdk::impl
