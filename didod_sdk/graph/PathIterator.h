#pragma once
// The paths below a start transform, depth first, to nodes of given types or to one node.
#include <atomic>
#include <vector>

#include "didod_sdk/interfaces/IPathIterator.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

class Path;

class PathIterator final : public hv::Counted<interfaces::IPathIterator> {
public:
    // Paths to nodes of the types (every node when the list is empty).
    PathIterator(interfaces::INode* start, const hv::StringVector& types, bool visibleOnly, bool firstOnly);
    // Paths to one node.
    PathIterator(interfaces::INode* start, interfaces::INode* target, bool visibleOnly, bool firstOnly);
    ~PathIterator() override;

    unsigned long count() const override { return m_paths.size(); }
    bool contains(interfaces::IPath* path) const override;
    bool containsNode(interfaces::INode* node) const override;
    interfaces::IPath* first() override;
    interfaces::IPath* next() override;

private:
    void search(interfaces::INode* start, interfaces::INode* target, bool firstOnly);
    void filterVisible();

    hv::StringVector m_types;
    std::vector<hv::Ref<Path>> m_paths;
    long m_cursor = -1;
};

} // namespace hv::didod_sdk::impl

// Number of live path iterators.
extern "C" long impl_pathiteratorInstanceCount();
