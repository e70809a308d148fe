#pragma once
// Metadata of one attribute: default, limits, display settings, labels, help, enum items.
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/DataType.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class IAttrInfo : public hv::IRefCounted {
public:
    virtual AttrType type() const = 0;
    virtual AttrType arrayType() const = 0;
    virtual hv::DataType bufferType() const = 0;

    virtual bool accepts(hv::String typeName) const = 0;
    virtual bool accepts(INode* node) const = 0;
    virtual hv::StringVector accepted() const = 0;
    virtual bool setAccepted(hv::StringVector types) = 0;

    virtual hv::String label(hv::String lang) const = 0;
    virtual bool setLabel(hv::String text, hv::String lang) = 0;
    virtual hv::String help(hv::String lang) const = 0;
    virtual bool setHelp(hv::String text, hv::String lang) = 0;

    virtual unsigned long precision() const = 0;
    virtual bool setPrecision(unsigned long precision) = 0;
    virtual double step() const = 0;
    virtual bool setStep(double step) = 0;
    virtual bool realtime() const = 0;
    virtual bool setRealtime(bool realtime) = 0;
    virtual hv::String units() const = 0;
    virtual bool setUnits(hv::String units) = 0;

    // Items are borrowed: the list keeps its reference.
    virtual bool isEnum() const = 0;
    virtual unsigned long enumItemCount() const = 0;
    virtual IEnumItem* enumItem(unsigned long index) const = 0;
    virtual IEnumItem* findEnumItem(long value) const = 0;
    virtual IEnumItem* findEnumItem(double value) const = 0;
    virtual IEnumItem* findEnumItem(hv::String value) const = 0;
    virtual IEnumItem* addEnumItem(long value, hv::String label, hv::String help, hv::String lang) = 0;
    virtual IEnumItem* addEnumItem(double value, hv::String label, hv::String help, hv::String lang) = 0;
    virtual IEnumItem* addEnumItem(hv::String value, hv::String label, hv::String help, hv::String lang) = 0;

    HV_DECL_META_OPERATIONS
};

} // namespace hv::didod_sdk::interfaces
