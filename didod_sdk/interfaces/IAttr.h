#pragma once
// What inputs and outputs share: name, type, path, type tests and attribute information.
#include "hv_core/ds/DataType.h"
#include "didod_sdk/interfaces/AttrDecls.h"

#define HV_IATTR_TEST_DECL(A, Name, ...) virtual bool is##Name() const = 0;

// The overrides every attribute implementation declares alike (name, type, path, the direction
// tests and attrInfo are its own): the type tests compare `typeOf` with each type.
#define HV_IATTR_TEST_ROW(typeOf, Name, ...)                                                                 \
    bool is##Name() const override { return (typeOf) == AttrType::Name; }
#define HV_IATTR_OVERRIDES(typeOf)                                                                           \
    hv::String typeString() const override;                                                                  \
    hv::String desc() const override;                                                                        \
    interfaces::INode* node() const override;                                                                \
    unsigned long index() const override;                                                                    \
    HV_ATTR_TESTED_ROWS(HV_IATTR_TEST_ROW, typeOf)                                                           \
    bool isBuffer(hv::DataType type) const override;                                                         \
    bool setAttrInfo(interfaces::IAttrInfo* info) override;                                                  \
    bool accepts(hv::String typeName) const override;                                                        \
    bool accepts(interfaces::INode* node) const override;                                                    \
    hv::StringVector accepted() const override;                                                              \
    bool setAccepted(hv::StringVector types) override;                                                       \
    hv::String label(hv::String lang) const override;                                                        \
    bool setLabel(hv::String text, hv::String lang) override;                                                \
    hv::String help(hv::String lang) const override;                                                         \
    bool setHelp(hv::String text, hv::String lang) override;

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
    // isBool to isNode: a test per type but the buffer, whose test takes its element type.
    HV_ATTR_TESTED_ROWS(HV_IATTR_TEST_DECL, _)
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
