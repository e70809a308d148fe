#pragma once
// One item of a node kind's display layout tree.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class ILayout : public hv::IRefCounted {
public:
    virtual int type() const = 0;
    virtual hv::String name() const = 0;
    virtual hv::String path() const = 0;
    virtual hv::String label(hv::String lang) const = 0;
    virtual bool expand() const = 0;
    virtual AttrType attrType() const = 0;
    virtual AttrType arrayType() const = 0;
    virtual unsigned long layoutCount() const = 0;
    // Borrowed; null for an index past the children.
    virtual ILayout* layout(unsigned long index) const = 0;
    virtual bool isInvalid() const = 0;
    virtual bool isLayout() const = 0;
    virtual bool isHeader() const = 0;
    virtual bool isInput() const = 0;
    virtual bool isObject() const = 0;
    virtual bool isObjectArray() const = 0;
    virtual bool isSeparator() const = 0;
};

} // namespace hv::didod_sdk::interfaces
