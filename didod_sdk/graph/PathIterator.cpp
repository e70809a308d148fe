#include "didod_sdk/graph/PathIterator.h"

#include <algorithm>
#include <vector>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/graph/Path.h"
#include "hv_core/log/Log.h"

namespace {
std::atomic<int32_t> pathIteratorInstances {0};
}

extern "C" long impl_pathiteratorInstanceCount() { return pathIteratorInstances.load(); }

namespace hv::didod_sdk::impl {

namespace {

// Which nodes are on the search's chain: a flag per node met, found by node. The index does not
// hash into a container of the standard library, whose bucket walks follow the addresses.
class ChainNodes {
public:
    bool contains(INode* node) const
    {
        const long i = m_index.find(node);
        return i >= 0 && m_on[static_cast<unsigned long>(i)];
    }
    void set(INode* node, bool on)
    {
        long i = m_index.find(node);
        if (i < 0) {
            i = static_cast<long>(m_on.size());
            m_index.insert(node, m_on.size());
            m_on.push_back(0);
        }
        m_on[static_cast<unsigned long>(i)] = on;
    }

private:
    NodeIndex m_index;
    std::vector<unsigned char> m_on;
};

} // namespace

PathIterator::PathIterator(INode* start, const hv::StringVector& types, bool visibleOnly, bool firstOnly)
    : m_types(types)
{
    pathIteratorInstances.fetch_add(1);
    if (start) {
        const auto held = hv::Ref<INode>::retain(start);
        search(start, nullptr, firstOnly);
        if (visibleOnly) filterVisible();
    }
}

PathIterator::PathIterator(INode* start, INode* target, bool visibleOnly, bool firstOnly)
{
    pathIteratorInstances.fetch_add(1);
    if (target) m_types.push_back(target->type());
    if (start && target) {
        const auto heldStart = hv::Ref<INode>::retain(start);
        const auto heldTarget = hv::Ref<INode>::retain(target);
        search(start, target, firstOnly);
        if (visibleOnly) filterVisible();
    }
}

PathIterator::~PathIterator()
{
    m_paths.clear();
    pathIteratorInstances.fetch_sub(1);
}

void PathIterator::search(INode* start, INode* target, bool firstOnly)
{
    if (!start->isTypeOf("xform")) return;
    // Depth first with an explicit stack, so deep hierarchies cannot exhaust the call stack. The
    // stack holds one chain of nodes from the start; a path is made only for a match, so a deep
    // chain costs memory in proportion to its depth. A transform already on the chain is not
    // entered again: a hierarchy that is its own child ends there, with a warning.
    struct Frame {
        INode* node;
        unsigned long next = 0;
        IInput* children = nullptr;
    };
    auto childrenOf = [](INode* node) -> IInput* {
        IInput* children = childNamed(node, "children");
        if (!children || !children->isArray(AttrType::Node)) return nullptr;
        return children;
    };
    auto done = [&]() { return firstOnly && !m_paths.empty(); };

    std::vector<Frame> stack;
    std::vector<INode*> chain;
    ChainNodes onChain;
    stack.push_back(Frame {start, 0, childrenOf(start)});
    chain.push_back(start);
    onChain.set(start, true);
    bool warned = false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (done() || !frame.children || frame.next >= frame.children->inputCount()) {
            onChain.set(frame.node, false);
            chain.pop_back();
            stack.pop_back();
            continue;
        }
        IInput* element = inputAt(frame.children, frame.next++);
        INode* child = inputNode(element, false);
        if (!child) continue;
        const bool matches = target ? child == target : (m_types.size() == 0 || child->isTypeOf(m_types));
        const bool isXform = child->isTypeOf("xform");
        if (isXform && onChain.contains(child)) {
            if (!warned)
                hv::logWarning(
                    "Transform '%s' is its own child; the path search stops there.", child->name().buf());
            warned = true;
            continue;
        }
        if (matches) {
            chain.push_back(child);
            m_paths.push_back(hv::Ref<Path>::adopt(Path::fromChain(chain)));
            chain.pop_back();
        }
        if (!isXform || done()) continue;
        stack.push_back(Frame {child, 0, childrenOf(child)});
        chain.push_back(child);
        onChain.set(child, true);
    }
}

void PathIterator::filterVisible()
{
    std::vector<hv::Ref<Path>> kept;
    for (hv::Ref<Path>& path : m_paths)
        if (path->visible()) kept.push_back(std::move(path));
    kept.shrink_to_fit();
    m_paths.swap(kept);
}

bool PathIterator::contains(interfaces::IPath* path) const
{
    return path && std::find(m_paths.begin(), m_paths.end(), static_cast<Path*>(path)) != m_paths.end();
}

bool PathIterator::containsNode(INode* node) const
{
    if (!node) return false;
    for (const hv::Ref<Path>& path : m_paths)
        if (path->contains(node)) return true;
    return false;
}

interfaces::IPath* PathIterator::first()
{
    if (m_paths.empty()) return nullptr;
    m_cursor = 0;
    return m_paths[0].get();
}

interfaces::IPath* PathIterator::next()
{
    ++m_cursor;
    if (m_cursor >= static_cast<long>(m_paths.size())) {
        m_cursor = -1;
        return nullptr;
    }
    return m_paths[static_cast<unsigned long>(m_cursor)].get();
}

} // namespace hv::didod_sdk::impl
