#pragma once
// A reference-counted snapshot of nodes with a cursor.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class INodeIterator : public hv::IRefCounted {
public:
    virtual unsigned long count() const = 0;
    virtual bool contains(INode* node) const = 0;
    // Null when empty; otherwise moves the cursor to 0 and answers node 0.
    virtual INode* first() = 0;
    // Advances the cursor; null (and the cursor back at -1) after the last node.
    virtual INode* next() = 0;
};

} // namespace hv::didod_sdk::interfaces
