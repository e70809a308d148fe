#pragma once
// A reference-counted list of paths with a cursor.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class IPathIterator : public hv::IRefCounted {
public:
    virtual unsigned long count() const = 0;
    virtual bool contains(IPath* path) const = 0;
    virtual bool containsNode(INode* node) const = 0;
    virtual IPath* first() = 0;
    virtual IPath* next() = 0;
};

} // namespace hv::didod_sdk::interfaces

// Number of live path iterators.
extern "C" long impl_pathiteratorInstanceCount();
