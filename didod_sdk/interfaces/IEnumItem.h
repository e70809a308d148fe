#pragma once
// One choice of an enumerated attribute; read-only once added.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class IEnumItem : public hv::IRefCounted {
public:
    virtual long index() const = 0;
    virtual bool isValid() const = 0;
    virtual long intValue() const = 0;
    virtual double realValue() const = 0;
    virtual hv::String strValue() const = 0;
    virtual hv::String label(hv::String lang) const = 0;
    virtual hv::String help(hv::String lang) const = 0;
};

} // namespace hv::didod_sdk::interfaces
