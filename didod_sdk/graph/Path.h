#pragma once
// A chain of nodes from a root transform to a leaf, with the leaf's world transform at a
// shutter time (motion steps, instancers), visibility, material and subdivision.
#include <atomic>
#include <vector>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/interfaces/IPath.h"
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

struct MotionStep {
    double time;
    Mat4d matrix;
};

class Path final : public hv::Counted<interfaces::IPath> {
public:
    Path();
    ~Path() override;

    // Takes a reference on the node and appends it.
    void append(interfaces::INode* node);
    void updateText();
    // A new path with the same nodes, step cache and text; one reference.
    Path* copy() const;
    // A new path of the nodes in order, its text built once; one reference.
    static Path* fromChain(const std::vector<interfaces::INode*>& nodes);

    hv::String path() const override { return m_text; }
    unsigned long hash() const override { return m_text.hash(); }
    bool dirty() const override;
    interfaces::INodeIterator* nodes() const override;
    unsigned long count() const override { return m_nodes.size(); }
    bool contains(interfaces::INode* node) const override;
    interfaces::INode* root() const override { return m_nodes.empty() ? nullptr : m_nodes.front().get(); }
    interfaces::INode* leaf() const override { return m_nodes.empty() ? nullptr : m_nodes.back().get(); }
    interfaces::INode* parent(unsigned long i) const override;
    hv::math::Mat4d transform(double time, unsigned long instance) const override;
    bool visible() const override;
    interfaces::INode* material() const override;
    interfaces::INode* subdivision() const override;

    // World transforms of every instance that the instancers along the path produce.
    static std::vector<Mat4d> transformSteps(const Path& path);

private:
    void gatherSteps() const;
    interfaces::INode* assigned(const char* input) const;

    std::vector<hv::Ref<interfaces::INode>> m_nodes;
    mutable std::vector<std::vector<MotionStep>> m_steps;
    hv::String m_text;
};

} // namespace hv::didod_sdk::impl

// Number of live paths.
extern "C" long impl_pathInstanceCount();
