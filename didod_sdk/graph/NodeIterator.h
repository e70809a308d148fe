#pragma once
// Snapshot of node pointers with a cursor; holds one reference on every listed node.
#include <atomic>
#include <cstdint>
#include <vector>

#include "didod_sdk/interfaces/INodeIterator.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"

// Keeps a function out of coverage instrumentation (and, so that no instrumented caller takes its
// body in, out of line) where the fuzzing build instruments: for loops whose trip counts follow
// heap addresses, which differ with the process's layout, so the fuzzer's counts would too.
// Nothing in other builds.
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define HV_NO_ADDRESS_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
#endif
#endif
#ifndef HV_NO_ADDRESS_COVERAGE
#define HV_NO_ADDRESS_COVERAGE
#endif

namespace hv::didod_sdk::impl {

class NodeIterator final : public hv::Counted<interfaces::INodeIterator> {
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

    ~NodeIterator() override;

    unsigned long count() const override { return m_nodes.size(); }
    bool contains(interfaces::INode* node) const override;
    interfaces::INode* first() override;
    interfaces::INode* next() override;

private:
    // Lists the nodes, one reference on each.
    void hold(const std::vector<interfaces::INode*>& nodes);

    std::vector<hv::Ref<interfaces::INode>> m_nodes;
    long m_cursor = -1;
};

// Entry index by node: open addressing over a power-of-two table, kept at most half full. The
// probes follow the nodes' addresses: they stay out of the fuzzing build's coverage, and read the
// slots through a plain pointer (the vector's checked subscript is a function of its own there).
class NodeIndex {
public:
    HV_NO_ADDRESS_COVERAGE long find(const interfaces::INode* node) const
    {
        if (m_slots.empty()) return -1;
        const Slot* slots = m_slots.data();
        for (unsigned long i = slotOf(node);; i = (i + 1) & m_mask) {
            if (!slots[i].node) return -1;
            if (slots[i].node == node) return long(slots[i].index);
        }
    }
    // The node must not be held yet.
    void insert(const interfaces::INode* node, unsigned long index)
    {
        if (2 * (m_count + 1) > m_slots.size()) grow();
        place(node, index);
        ++m_count;
    }

private:
    struct Slot {
        const interfaces::INode* node = nullptr;
        unsigned long index = 0;
    };
    unsigned long slotOf(const interfaces::INode* node) const
    {
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(node)) * 0x9E3779B97F4A7C15ull;
        return static_cast<unsigned long>(h >> 32) & m_mask;
    }
    HV_NO_ADDRESS_COVERAGE void place(const interfaces::INode* node, unsigned long index)
    {
        Slot* slots = m_slots.data();
        unsigned long i = slotOf(node);
        while (slots[i].node) i = (i + 1) & m_mask;
        slots[i] = Slot {node, index};
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 32 : 2 * old.size(), Slot {});
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old)
            if (slot.node) place(slot.node, slot.index);
    }

    std::vector<Slot> m_slots;
    unsigned long m_mask = 0, m_count = 0;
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
