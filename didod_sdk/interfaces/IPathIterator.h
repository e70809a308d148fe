#pragma once
// A reference-counted list of paths with a cursor.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/GraphDecls.h"

namespace hv::didod_sdk::interfaces {

class IPathIterator : public hv::IRefCounted {
public:
    virtual unsigned long count() const = 0;
    virtual bool contains(impl::Path* path) const = 0;
    virtual bool containsNode(impl::Node* node) const = 0;
    virtual impl::Path* first() = 0;
    virtual impl::Path* next() = 0;
};

} // namespace hv::didod_sdk::interfaces
