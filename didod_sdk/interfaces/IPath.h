#pragma once
// A chain of nodes from a root transform down to a leaf.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class INodeIterator;

class IPath : public hv::IRefCounted {
public:
    virtual hv::String path() const = 0;
    virtual unsigned long hash() const = 0;
    virtual bool dirty() const = 0;
    // A new iterator over the chain, root first; the caller owns its reference.
    virtual INodeIterator* nodes() const = 0;
    virtual unsigned long count() const = 0;
    virtual bool contains(INode* node) const = 0;
    virtual INode* root() const = 0;
    virtual INode* leaf() const = 0;
    // The i-th ancestor of the leaf; parent(0) is its direct parent.
    virtual INode* parent(unsigned long i) const = 0;
    // World transform of the leaf at a time; instance ~0ul selects no instance.
    virtual hv::math::Mat4d transform(double time, unsigned long instance) const = 0;
    virtual bool visible() const = 0;
    virtual INode* material() const = 0;
    virtual INode* subdivision() const = 0;
};

} // namespace hv::didod_sdk::interfaces

// Number of live paths.
extern "C" long impl_pathInstanceCount();
