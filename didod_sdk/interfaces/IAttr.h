#pragma once
// What inputs and outputs share: name, type, path, type tests and attribute information.
#include "hv_core/ds/DataType.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class IAttr {
public:
    virtual hv::String name() const = 0;
    virtual AttrType type() const = 0;
    virtual hv::String typeString() const = 0;
    virtual hv::String desc() const = 0;
    virtual INode* node() const = 0;
    virtual hv::String path() const = 0;
    virtual unsigned long index() const = 0;
    virtual bool isInput() const = 0;
    virtual bool isOutput() const = 0;
    virtual bool isBool() const = 0;
    virtual bool isInt() const = 0;
    virtual bool isUInt() const = 0;
    virtual bool isReal() const = 0;
    virtual bool isVec2() const = 0;
    virtual bool isVec3() const = 0;
    virtual bool isVec4() const = 0;
    virtual bool isPos2() const = 0;
    virtual bool isPos3() const = 0;
    virtual bool isQuat() const = 0;
    virtual bool isRgba() const = 0;
    virtual bool isMat3() const = 0;
    virtual bool isMat4() const = 0;
    virtual bool isString() const = 0;
    virtual bool isNode() const = 0;
    // Null accepts a buffer of any element type.
    virtual bool isBuffer(hv::DataType type) const = 0;
    // Borrowed; null when the attribute has none.
    virtual IAttrInfo* attrInfo() const = 0;
    // Takes a reference on the new information and releases the old one.
    virtual bool setAttrInfo(IAttrInfo* info) = 0;
    virtual bool accepts(hv::String typeName) const = 0;
    virtual bool accepts(INode* node) const = 0;
    virtual hv::StringVector accepted() const = 0;
    virtual bool setAccepted(hv::StringVector types) = 0;
    virtual hv::String label(hv::String lang) const = 0;
    virtual bool setLabel(hv::String text, hv::String lang) = 0;
    virtual hv::String help(hv::String lang) const = 0;
    virtual bool setHelp(hv::String text, hv::String lang) = 0;

protected:
    ~IAttr() = default;
};

} // namespace hv::didod_sdk::interfaces
