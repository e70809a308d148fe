#pragma once
// Snapshot of node pointers with a cursor; holds one reference on every listed node.
#include <atomic>
#include <vector>

#include "didod_sdk/interfaces/INodeIterator.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class NodeIterator final : public interfaces::INodeIterator {
public:
    // Form 1: the nodes (a scene's node list) of the types (all when empty), in list order or
    // dependency order.
    NodeIterator(const std::vector<interfaces::INode*>& all, const hv::StringVector& types, bool ordered);
    // Form 2: the given nodes as they are, or in dependency order; withDependencies keeps the
    // nodes the list depends on.
    NodeIterator(const std::vector<interfaces::INode*>& nodes, bool ordered, bool withDependencies);
    // Form 3: the definitions (a scene's definition list) of a category (see definitionCategories).
    NodeIterator(
        const std::vector<interfaces::INode*>& defs, const hv::String& category, bool dependencyOrder);
    // An empty iterator.
    NodeIterator();

    void incRef() override;
    void decRef() override;
    ~NodeIterator() override;

    unsigned long count() const override { return m_nodes.size(); }
    bool contains(interfaces::INode* node) const override;
    interfaces::INode* first() override;
    interfaces::INode* next() override;

private:
    // Lists the nodes, one reference on each.
    void hold(const std::vector<interfaces::INode*>& nodes);

    std::atomic<int32_t> m_refCount {1};
    std::vector<hv::Ref<interfaces::INode>> m_nodes;
    long m_cursor = -1;
};

// Every node after the nodes it depends on (node-valued inputs and connected outputs);
// a cycle logs an error and answers the input list, filtered.
std::vector<interfaces::INode*> orderByDependencies(
    const std::vector<interfaces::INode*>& nodes, const hv::StringVector& types);

// What root depends on (not root itself), each node after the nodes it depends on: the order
// orderByDependencies gives the nodes root reaches, found in one walk. A cycle logs an error and
// answers them in the order found (depth first, inputs in order).
std::vector<interfaces::INode*> orderedDependenciesOf(interfaces::INode* root);

// The nine definition categories and their type lists, in order.
const hv::StringVector& definitionCategoryNames();
const std::vector<hv::StringVector>& definitionCategoryTypes();

} // namespace hv::didod_sdk::impl
